#include "history/HistoryCsv.h"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace {

// A cell is quoted exactly when a reader would otherwise split it or end the row there.
TEST(HistoryCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"example.com", "example.com"},
        {"1,230,000", "\"1,230,000\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"\"", "\"\"\"\""},
        {"\xE7\xBD\x91\xE7\xAB\x99 site", "\xE7\xBD\x91\xE7\xAB\x99 site"}, // UTF-8 kept
        {"semi;colon\ttab", "semi;colon\ttab"},
        // A cell a spreadsheet would run as a formula starts with an apostrophe.
        {"=HYPERLINK(\"http://127.0.0.1/\"&A1,\"x\")",
         "\"'=HYPERLINK(\"\"http://127.0.0.1/\"\"&A1,\"\"x\"\")\""},
        {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
        {"+1", "'+1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tlead", "'\tlead"},
        {"\rlead", "\"'\rlead\""},
        {"a=b", "a=b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;
}

} // namespace
} // namespace norvex
