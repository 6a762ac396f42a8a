#include "platform/codepage.h"

#include "platform/little_endian.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

static_assert(std::endian::native == std::endian::little, "char16_t buffers are handed to iconv as UTF-16LE");

namespace codepage {
namespace {

constexpr const char* kWide = "UTF-16LE";

thread_local bool tl_convertersGone = false;  // trivially destructible: readable after the cache is gone

// iconv descriptors are costly to open and not shareable between threads: one cache per thread.
class Converters {
public:
    ~Converters()
    {
        tl_convertersGone = true;
        for (auto& entry : m_open)
            if (entry.second != iconv_t(-1)) iconv_close(entry.second);
    }
    iconv_t Get(const std::string& to, const std::string& from)
    {
        auto key = std::make_pair(to, from);
        auto found = m_open.find(key);
        if (found == m_open.end()) found = m_open.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
        iconv_t cd = found->second;
        if (cd != iconv_t(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return cd;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> m_open;
};

thread_local Converters tl_converters;

// A descriptor for one conversion: from this thread's cache, or, once the cache is gone (a process's exit
// routines run after the exiting thread's), one opened for this conversion alone.
class Descriptor {
public:
    Descriptor(const std::string& to, const std::string& from)
        : m_own(tl_convertersGone), m_cd(m_own ? iconv_open(to.c_str(), from.c_str()) : tl_converters.Get(to, from))
    {
    }
    ~Descriptor()
    {
        if (m_own && m_cd != iconv_t(-1)) iconv_close(m_cd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    iconv_t Get() const { return m_cd; }

private:
    bool m_own;
    iconv_t m_cd;
};

// Converts `in` (characters of `unit` bytes) and puts `replacement` (already in the target form)
// for every character that cannot be converted or is malformed; that character's unit is skipped.
template <typename Out>
Out Convert(iconv_t cd, const char* in, size_t inBytes, size_t unit, const Out& replacement)
{
    using Char = typename Out::value_type;
    Out out;
    char buffer[1024];
    char* inPtr = const_cast<char*>(in);
    while (inBytes > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, &inPtr, &inBytes, &outPtr, &outLeft);
        int error = rc == size_t(-1) ? errno : 0;
        out.append(reinterpret_cast<const Char*>(buffer), (sizeof buffer - outLeft) / sizeof(Char));
        if (rc != size_t(-1) || error == E2BIG) continue;
        out += replacement;
        if (error == EINVAL) break;  // a character cut short by the end of the text
        size_t skip = std::min(unit, inBytes);
        if (unit == 2 && inBytes >= 4) {  // a surrogate pair is one character
            const auto* units = reinterpret_cast<const uint8_t*>(inPtr);
            char16_t first = char16_t(le::u16(units));
            char16_t second = char16_t(le::u16(units + 2));
            if (first >= 0xD800 && first < 0xDC00 && second >= 0xDC00 && second < 0xE000) skip = 4;
        }
        inPtr += skip;
        inBytes -= skip;
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // ends a shift state, if the code page has one
    out.append(reinterpret_cast<const Char*>(buffer), (sizeof buffer - outLeft) / sizeof(Char));
    return out;
}

}  // namespace

std::string SystemCodePage()
{
    const char* name = std::getenv("KALVO_CODEPAGE");
    if (!name || !*name) return "UTF-8";
    std::string chosen(name);
    if (Descriptor(chosen, kWide).Get() == iconv_t(-1)) return "UTF-8";
    return chosen;
}

std::string FromWide(std::u16string_view wide, const std::string& codePage)
{
    const Descriptor descriptor(codePage, kWide);
    iconv_t cd = descriptor.Get();
    if (cd == iconv_t(-1)) return {};
    return Convert<std::string>(cd, reinterpret_cast<const char*>(wide.data()), wide.size() * 2, 2, "?");
}

std::u16string ToWide(std::string_view bytes, const std::string& codePage)
{
    const Descriptor descriptor(kWide, codePage);
    iconv_t cd = descriptor.Get();
    if (cd == iconv_t(-1)) return {};
    return Convert<std::u16string>(cd, bytes.data(), bytes.size(), 1, u"?");
}

std::string FromWide(std::u16string_view wide)
{
    return FromWide(wide, SystemCodePage());
}

std::u16string ToWide(std::string_view bytes)
{
    return ToWide(bytes, SystemCodePage());
}

}  // namespace codepage
