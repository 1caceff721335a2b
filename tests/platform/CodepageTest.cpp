#include "platform/Codepage.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(Codepage, ChineseRoundTrips) {
    EXPECT_EQ(Utf8ToCp936(U8(u8"你好")), "\xC4\xE3\xBA\xC3");
    EXPECT_EQ(Cp936ToUtf8("\xC4\xE3\xBA\xC3"), U8(u8"你好"));
    EXPECT_EQ(Cp936ToUtf16("你好abc"), u"你好abc");
    EXPECT_EQ(Utf16ToCp936(u"你好abc"), "你好abc");
    EXPECT_EQ(Cp936ToUtf8("32位(大):"), U8(u8"32位(大):"));
}

TEST(Codepage, EmptyAndAscii) {
    EXPECT_EQ(Utf8ToCp936(""), "");
    EXPECT_EQ(Cp936ToUtf8(""), "");
    EXPECT_EQ(Utf16ToCp936(u""), "");
    EXPECT_EQ(Utf8ToCp936("plain <b>ascii</b>\n"), "plain <b>ascii</b>\n");
}

TEST(Codepage, UnmappableBecomesQuestionMark) {
    // An emoji and a Hangul syllable have no code page 936 form.
    EXPECT_EQ(Utf8ToCp936(U8(u8"a😀b한c")), "a?b?c");
    EXPECT_EQ(Utf16ToCp936(u"a😀b"), "a?b");
    // A lone surrogate is not a character either.
    std::u16string lone = u"x";
    lone += char16_t(0xD800);
    lone += u'y';
    EXPECT_EQ(Utf16ToCp936(lone), "x?y");
    EXPECT_EQ(Utf16ToCp936(std::u16string(1, char16_t(0xDC00)) + u"z"), "?z");
}

TEST(Codepage, BrokenInputNeverStopsConversion) {
    // Malformed UTF-8 in the middle and a cut-short sequence at the end.
    EXPECT_EQ(Utf8ToCp936("a\xFF"
                          "b\xE4\xBD"),
              "a?b?");
    EXPECT_EQ(Utf8ToCp936("\xE4"
                          "abc"),
              "?abc");
    // A lead byte with an invalid trail byte, and a lead byte at the very end.
    EXPECT_EQ(Cp936ToUtf8("a\x81\x20"
                          "b\xC4"),
              U8(u8"a\uFFFD b\uFFFD"));
}

// Every double-byte character of the code page comes back as itself through UTF-16
// (apart from the few code points that two codes share).
TEST(Codepage, EveryDoubleByteCharacterRoundTrips) {
    int checked = 0;
    int shared = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            std::string gbk(bytes, 2);
            std::u16string u = Cp936ToUtf16(gbk);
            if (u.size() != 1 || u[0] == 0xFFFD)
                continue;
            ++checked;
            std::string back = Utf16ToCp936(u);
            if (back != gbk) {
                ++shared;
                EXPECT_EQ(Utf16ToCp936(Cp936ToUtf16(back)), back);
            }
        }
    }
    EXPECT_GT(checked, 21000);
    EXPECT_LT(shared, 100);
}

TEST(Codepage, LongTextGrowsOutput) {
    std::string gbk;
    for (int i = 0; i < 5000; ++i)
        gbk += "你好";
    std::string utf8 = Cp936ToUtf8(gbk);
    EXPECT_EQ(utf8.size(), 5000u * 6);
    EXPECT_EQ(Utf8ToCp936(utf8), gbk);
}

} // namespace
} // namespace norvex
