#pragma once
// The number in a count as the engines and the statistics service show it: digits
// with "," between groups, optionally with 万 (10^4) and 亿 (10^8) parts
// ("1亿2,000万", "3.5万").  Text before the first digit is skipped.
#include <cstdint>
#include <optional>
#include <string_view>

namespace norvex {

// nullopt when the text holds no digit, or holds a control character (an escape
// sequence's digits are no count).  Saturates at the largest 64-bit value.
std::optional<int64_t> CountValue(std::string_view cp936);

} // namespace norvex
