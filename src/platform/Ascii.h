#pragma once
// Byte-wise ASCII helpers for text in any encoding (UTF-8 included, whose bytes past
// 0x7F are never ASCII): host names, labels, keys.  Code page 936 program text keeps
// MbLower, which steps over double-byte characters.
#include <string>
#include <string_view>

namespace norvex {

inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = AsciiLower(c);
    return out;
}

inline bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Space or tab (and the rarer vertical tab and form feed): blanks inside a line.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

} // namespace norvex
