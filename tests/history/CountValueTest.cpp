#include "history/CountValue.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(CountValue, ReadsTheCountsTheEnginesShow) {
    struct Case {
        const char *text;
        std::optional<int64_t> value;
    } cases[] = {
        {"1,230,000", 1230000},
        {"0", 0},
        {"12345", 12345},
        {"约 8,100", 8100},           // text before the number
        {"1亿2345万6789", 123456789}, // both units
        {"3.5万", 35000},
        {"2亿", 200000000},
        {"12 万", 120000},
        {"1,2", 12},           // a stray separator still joins digits
        {"12,", 12},           // a trailing comma is not part of the number
        {"1-10 of 12,345", 1}, // the first number wins (Live's text is cut before)
        {"", std::nullopt},
        {"不支持", std::nullopt},
        {"loading.", std::nullopt},
        {"99999999999999999999999", INT64_MAX},
        {"\x81\x30", std::nullopt},      // a trail byte that looks like a digit is not one
        {"\x1b[31m1,000", std::nullopt}, // an escape sequence's digits are no count
        {"12\r\n", std::nullopt},
        {"1\x7f", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CountValue(c.text), c.value) << c.text;
}

} // namespace
} // namespace norvex
