// The code-page conversion of outside texts (names, overlay lines, log texts) between the 8-bit code page
// and wide text. The first input byte picks the code page (UTF-8, GBK, BIG5, CP1251); the rest is the
// text, read as bytes and, for the other direction, as UTF-16 units.
// Properties: a character never grows into more than one wide unit per byte (two for a four-byte UTF-8
// sequence); text converted to wide converts back and forth to the same wide text; well-formed UTF-8 comes
// back byte for byte (a small reference decoder is the model); any UTF-16, lone surrogates included,
// becomes well-formed UTF-8 of at most three bytes per unit.
#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"

#include <string>
#include <string_view>

using fuzzsupport::Check;

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]` (shortest form, no surrogates, at most
// U+10FFFF), or 0.
size_t Utf8SequenceAt(std::string_view s, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned c = b(0);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
        if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

bool WellFormedUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8SequenceAt(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    static const std::string kCodePages[] = {"UTF-8", "GBK", "BIG5", "CP1251"};
    const std::string& codePage = kCodePages[data[0] % 4];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::u16string wide = codepage::ToWide(bytes, codePage);
    Check(wide.size() <= bytes.size(), "no more wide units than bytes");
    const std::string back = codepage::FromWide(wide, codePage);
    Check(codepage::ToWide(back, codePage) == wide, "converted text converts back to the same wide text");
    if (codePage == "UTF-8" && WellFormedUtf8(bytes)) Check(back == bytes, "well-formed UTF-8 comes back as it was");
    if (codePage == "CP1251") Check(wide.size() == bytes.size(), "a one-byte code page gives one unit per byte");

    std::u16string units((size - 1) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8);
    const std::string utf8 = codepage::FromWide(units, "UTF-8");
    Check(WellFormedUtf8(utf8), "any wide text becomes well-formed UTF-8");
    Check(utf8.size() <= 3 * units.size(), "at most three bytes per wide unit");
    const std::string local = codepage::FromWide(units, codePage);
    Check(local.size() <= 4 * units.size(), "at most four bytes per wide unit in any code page");
    return 0;
}
