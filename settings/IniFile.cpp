/*
 * Looks up values in INI text that has been decoded to UTF-16. A file lookup fetches the decoded
 * text, from the cache if the file is unchanged, then scans it line by line and returns the value
 * trimmed, unquoted and cut to length. The scan works on views into that text and copies just the
 * result, so the text must outlive the scan. One mutex guards the single cached file; alternating
 * between two paths decodes again at each switch.
 */
#include "settings/IniFile.h"

#include "platform/codepage.h"
#include "platform/fd_io.h"
#include "settings/CodePageString.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace ini {
namespace {

constexpr size_t kMaxFileBytes = size_t(16) << 20;

// Carriage return counts as a blank, so lines ending in CR LF lose it when trimmed. Line feed is
// left out because FindValue splits on it.
bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

std::u16string Finish(std::u16string_view value, size_t maxChars)
{
    // The size check keeps a lone quote from counting as both ends. Quotes go before the cut, so
    // they don't use up maxChars, and blanks inside them survive.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        value.remove_prefix(1);
        value.remove_suffix(1);
    }
    if (value.size() > maxChars) {
        value = value.substr(0, maxChars);
        // Never leave half of a surrogate pair at the end.
        if (!value.empty() && value.back() >= 0xD800 && value.back() < 0xDC00) value.remove_suffix(1);
    }
    return std::u16string(value);
}

}  // namespace

std::u16string ReadFileText(const std::string& path)
{
    std::string bytes;
    if (!fdio::ReadWholeFile(path.c_str(), kMaxFileBytes, bytes)) return {};

    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        // An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 units.
        std::u16string text((bytes.size() - 2) / 2, u'\0');
        std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
        return text;
    }
    std::string_view utf8(bytes);
    if (utf8.size() >= 3 && utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
    return codepage::ToWide(utf8, "UTF-8");
}

std::u16string FindValue(std::u16string_view text, std::u16string_view section, std::u16string_view key,
                         std::u16string_view fallback, size_t maxChars)
{
    section = Trim(section);
    key = Trim(key);
    bool inSection = false;
    while (!text.empty()) {
        size_t end = text.find(u'\n');
        std::u16string_view line = Trim(text.substr(0, end));
        // The text advances before the line is examined, so every continue below makes progress.
        text.remove_prefix(end == std::u16string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == u';') continue;
        if (line.front() == u'[') {
            size_t close = line.find(u']');
            // For "[Lang1]" close is 6, so 5 characters are taken from index 1. Without a closing
            // bracket the rest of the line is the name.
            std::u16string_view name = line.substr(1, close == std::u16string_view::npos ? std::u16string_view::npos : close - 1);
            inSection = EqualNoCase(Trim(name), section);
            continue;
        }
        if (!inSection) continue;
        // The first equals sign splits the line: "a=b=c" gives key "a" and value "b=c".
        size_t equals = line.find(u'=');
        if (equals == std::u16string_view::npos) continue;
        // The first match wins, and a key with nothing after the equals sign gives an empty value,
        // not the fallback.
        if (EqualNoCase(Trim(line.substr(0, equals)), key)) return Finish(Trim(line.substr(equals + 1)), maxChars);
    }
    return Finish(fallback, maxChars);
}

// The decoded text of the file read last, kept while the file's size and modification time stay the
// same; a changed file is read again at the next lookup.
static std::shared_ptr<const std::u16string> CachedFileText(const std::string& path)
{
    struct Entry {
        std::string path;
        struct timespec modified{};
        off_t size = -1;
        ino_t inode = 0;
        std::shared_ptr<const std::u16string> text;
    };
    static std::mutex lock;
    static Entry last;

    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::make_shared<const std::u16string>();
    std::lock_guard<std::mutex> hold(lock);
    // The inode tells apart a file replaced by another of the same size and time.
    if (last.text && last.path == path && last.size == st.st_size && last.inode == st.st_ino && last.modified.tv_sec == st.st_mtim.tv_sec &&
        last.modified.tv_nsec == st.st_mtim.tv_nsec)
        return last.text;
    // The stamps were taken before the read, so a file changed in between normally mismatches at
    // the next lookup and is read again.
    last = Entry{path, st.st_mtim, st.st_size, st.st_ino, std::make_shared<const std::u16string>(ReadFileText(path))};
    return last.text;
}

QString ReadProfileString(const QString& path, const QString& section, const QString& key, const QString& fallback,
                          size_t maxChars)
{
    // This shared pointer keeps the text alive if another thread replaces the cache entry during
    // the scan.
    const auto text = CachedFileText(ToCodePage(path));
    return QString::fromStdU16String(FindValue(*text, section.toStdU16String(), key.toStdU16String(),
                                               fallback.toStdU16String(), maxChars));
}

}  // namespace ini
