#pragma once
// Conversions between code page 936 (the program's 8-bit text) and Unicode, over
// glibc iconv.  What code page 936 cannot hold becomes "?"; bytes that are not valid
// code page 936 become U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>

namespace norvex {

std::string Cp936ToUtf8(std::string_view text);
std::string Utf8ToCp936(std::string_view text);
std::u16string Cp936ToUtf16(std::string_view text);
std::string Utf16ToCp936(std::u16string_view text);

// The code page 936 form of every BMP code unit, worked out once from iconv (the page is
// stateless): a value below 0x100 is one byte, kCp936NoForm means none ('?'), any other
// is lead byte << 8 | trail byte.  Surrogates have no form.
inline constexpr uint16_t kCp936NoForm = 0xFFFF;
const uint16_t *Cp936UnitTable();

} // namespace norvex
