// Conversion between wide text (UTF-16) and the system's 8-bit code page, the one place where
// it happens. The code page is UTF-8 unless $KALVO_CODEPAGE names another one known to iconv
// (for example GBK, BIG5 or CP1251). A character the target cannot hold, or a byte sequence that
// is not valid in the source, becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace codepage {

// The iconv name of the system code page in effect ("UTF-8" when $KALVO_CODEPAGE is unset or unknown).
std::string SystemCodePage();

std::string FromWide(std::u16string_view wide);
std::u16string ToWide(std::string_view bytes);

// The same with an explicit code page (an iconv name).
std::string FromWide(std::u16string_view wide, const std::string& codePage);
std::u16string ToWide(std::string_view bytes, const std::string& codePage);

}  // namespace codepage
