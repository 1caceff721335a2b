#include "history/CountValue.h"
#include "platform/Ascii.h"
#include "platform/Text.h"

#include <cmath>
#include <limits>

namespace norvex {
namespace {

// One number at `pos`: digits, "," between digits, at most one "." with digits after.
// False when there is no digit at `pos`.
bool ReadNumber(std::string_view s, size_t &pos, long double &out) {
    if (pos >= s.size() || !IsAsciiDigit(s[pos]))
        return false;
    long double v = 0;
    while (pos < s.size()) {
        if (IsAsciiDigit(s[pos])) {
            v = v * 10 + (s[pos] - '0');
            ++pos;
        } else if (s[pos] == ',' && pos + 1 < s.size() && IsAsciiDigit(s[pos + 1])) {
            ++pos;
        } else {
            break;
        }
    }
    if (pos + 1 < s.size() && s[pos] == '.' && IsAsciiDigit(s[pos + 1])) {
        long double scale = 0.1L;
        for (++pos; pos < s.size() && IsAsciiDigit(s[pos]); ++pos, scale /= 10)
            v += (s[pos] - '0') * scale;
    }
    out = v;
    return true;
}

bool TakeUnit(std::string_view s, size_t &pos, std::string_view unit) {
    size_t p = pos;
    while (p < s.size() && s[p] == ' ')
        ++p;
    if (s.substr(p, unit.size()) != unit)
        return false;
    pos = p + unit.size();
    return true;
}

} // namespace

std::optional<int64_t> CountValue(std::string_view s) {
    // A count with control characters in it was not shown by an engine; ESC[31m is no 31.
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::nullopt;
    // Skip to the first digit, stepping over double-byte characters whole so that a
    // trail byte is never taken for a digit (trail bytes start at 0x40).
    size_t pos = 0;
    while (pos < s.size() && !IsAsciiDigit(s[pos]))
        pos += static_cast<unsigned char>(s[pos]) >= 0x81 ? 2 : 1;
    long double total = 0;
    long double part;
    if (!ReadNumber(s, pos, part))
        return std::nullopt;
    static constexpr std::string_view kYi = "亿";
    static constexpr std::string_view kWan = "万";
    for (;;) {
        if (TakeUnit(s, pos, kYi)) {
            total += part * 1e8L;
        } else if (TakeUnit(s, pos, kWan)) {
            total += part * 1e4L;
        } else {
            total += part;
            break;
        }
        if (!ReadNumber(s, pos, part))
            break;
    }
    constexpr auto kMax = std::numeric_limits<int64_t>::max();
    if (total >= static_cast<long double>(kMax))
        return kMax;
    return static_cast<int64_t>(std::llround(total));
}

} // namespace norvex
