#pragma once
// Conversions between code page 936 (the program's 8-bit text) and Unicode, over
// glibc iconv.  What code page 936 cannot hold becomes "?"; bytes that are not valid
// code page 936 become U+FFFD.
#include <string>
#include <string_view>

namespace norvex {

std::string Cp936ToUtf8(std::string_view text);
std::string Utf8ToCp936(std::string_view text);
std::u16string Cp936ToUtf16(std::string_view text);
std::string Utf16ToCp936(std::u16string_view text);

} // namespace norvex
