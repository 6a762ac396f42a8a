// Reading values from INI files with the rules of the Windows profile functions: section and key
// names compared without regard to ASCII case, blanks around names and values trimmed, one pair of
// matching surrounding quotes removed from a value, a missing file, section or key giving the
// default. Files are UTF-8 (with or without byte-order mark) or UTF-16LE with byte-order mark.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace ini {

// The whole file as UTF-16; empty when it cannot be read. Files beyond 16 MiB are not read.
std::u16string ReadFileText(const std::string& path);

// The value of `key` in `section` of an INI text, cut to at most `maxChars` units; `fallback` when
// the section or key is missing.
std::u16string FindValue(std::u16string_view text, std::u16string_view section, std::u16string_view key,
                         std::u16string_view fallback = {}, size_t maxChars = 259);

// FindValue over a file. The decoded file is kept between calls while its size and modification
// time stay the same.
QString ReadProfileString(const QString& path, const QString& section, const QString& key,
                          const QString& fallback = {}, size_t maxChars = 259);

}  // namespace ini
