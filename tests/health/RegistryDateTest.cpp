/*
 * Checks the reading of registry answers. ParseRegistryDate turns an expiry text into a civil day
 * or nothing, taking an optional day order from the domain (DayOrderFor) or from a format note
 * beside the date (DayOrderFromNote). The CivilDate arithmetic behind day counts is checked on
 * known spans. DecodeAnswer must find the encoding of raw answer bytes and return UTF-8. Utf8To
 * builds those raw bytes with iconv, and Read maps a failed parse to "none" so every expectation
 * is a string compare.
 */
#include "health/RegistryDate.h"

#include "health/AnswerText.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace norvex {
namespace {

// `utf8` in the encoding `to`, as a registry would send it.
std::string Utf8To(const char *to, const std::string &utf8) {
    // The buffer allows four output bytes per input byte plus slack; whatever goes unused is
    // trimmed at the end.
    iconv_t cd = iconv_open(to, "UTF-8");
    std::string out(utf8.size() * 4 + 16, '\0');
    // iconv's POSIX signature takes a non-const char** for the input.
    char *src = const_cast<char *>(utf8.data());
    size_t srcLeft = utf8.size(), dstLeft = out.size();
    char *dst = out.data();
    iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // The call with null input writes the closing shift sequence of stateful encodings such as
    // ISO-2022-JP. Without it, the text would end in the wrong shift state.
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    iconv_close(cd);
    // dstLeft is the untouched tail of the buffer, so only the bytes actually written are kept.
    out.resize(out.size() - dstLeft);
    return out;
}

// The order defaults to Unknown, which means no hint at all.
std::string Read(std::string_view value, DayOrder order = DayOrder::Unknown) {
    auto d = ParseRegistryDate(value, order);
    return d ? d->Iso() : std::string("none");
}

TEST(RegistryDate, ReadsEveryFormatOfTheTable) {
    struct Case {
        const char8_t *value;
        const char *day;
    };
    // Times, zones and trailing text after the day are ignored. The last cases show what is
    // refused: a suffix glued to the month or one that is no suffix, days that do not exist (2027
    // is not a leap year, 2028 is), two-digit years, 1899, dates inside "before" wording, and
    // numbers with extra digits.
    const Case cases[] = {
        {u8"2028-09-14T04:00:00Z", "2028-09-14"},
        {u8"2028-09-14T04:00:00.0Z", "2028-09-14"},
        {u8"2028-09-14T23:30:00-05:00", "2028-09-14"}, // as written, no zone shift
        {u8"2028-09-14 12:00:00+03", "2028-09-14"},
        {u8"2028-09-14", "2028-09-14"},
        {u8"15-Sep-2028", "2028-09-15"},
        {u8"15-sep-2028 10:00:00 UTC", "2028-09-15"},
        {u8"2028/09/14", "2028-09-14"},
        {u8"2028.09.14 13:00:00", "2028-09-14"},
        {u8"2028. 09. 14.", "2028-09-14"},
        {u8"14.09.2028", "2028-09-14"},
        {u8"14.9.2028 16:31:57", "2028-09-14"},
        {u8"20280914", "2028-09-14"},
        {u8"20280914 #12345", "2028-09-14"},
        {u8"Sep 14 2028", "2028-09-14"},
        {u8"September 14, 2028", "2028-09-14"},
        {u8"September 14 2028", "2028-09-14"},
        {u8"14 Sep 2028", "2028-09-14"},
        {u8"14 September 2028", "2028-09-14"},
        {u8"Tue Jun 26 2001", "2001-06-26"},
        {u8"Tuesday, November 14, 2028", "2028-11-14"},
        {u8"Thu Sep 14 04:00:00 GMT 2028", "2028-09-14"},
        {u8"2028-Sep-14.", "2028-09-14"},
        {u8"14-09-2028", "2028-09-14"},
        {u8"2028年09月14日", "2028-09-14"},
        {u8"2028年9月4日", "2028-09-04"},
        {u8"14 septembre 2028", "2028-09-14"},
        {u8"Friday 21st Jan 2028", "2028-01-21"}, // ordinal days
        {u8"Tuesday 2nd Mar 2027", "2027-03-02"},
        {u8"Wednesday 3rd November 2004", "2004-11-03"},
        {u8"February 28th, 2015", "2015-02-28"},
        {u8"28th of February 2015", "2015-02-28"},
        {u8"28-feb-2015", "2015-02-28"},
        {u8"Sat Feb 28 2015", "2015-02-28"},
        {u8"2015-02-28 12:00:00 (GMT+8:00)", "2015-02-28"},
        {u8"2015.02.28 12:00:00", "2015-02-28"},
        {u8"2015년 02월 28일", "2015-02-28"},
        {u8"12 марта 2027 г.", "2027-03-12"},
        {u8"1 квітня 2027", "2027-04-01"},
        {u8"2 janv. 2027", "2027-01-02"},
        {u8"02-gen-2027", "2027-01-02"},
        {u8"14 déc. 2027", "2027-12-14"},
        {u8"21stJan 2028", "none"},
        {u8"21x Jan 2028", "none"},
        {u8"14. März 2028", "none"}, // a day with a dot before a month word: not a format
        {u8"2027-02-29", "none"},    // no such day
        {u8"2028-02-29", "2028-02-29"},
        {u8"2028-13-01", "none"},
        {u8"14-Sep-28", "none"}, // two-digit year: never guessed
        {u8"1899-01-01", "none"},
        {u8"registered before 1 January 1996", "none"},
        {u8"before Aug-1996", "none"},
        {u8"n/a", "none"},
        {u8"", "none"},
        {u8"2028-09-145", "none"},
        {u8"202809140", "none"},
    };
    // u8 literals are char8_t in C++20, so each is cast to char to reach the parser and the
    // failure message.
    for (const Case &c : cases)
        EXPECT_EQ(Read(reinterpret_cast<const char *>(c.value)), c.day)
            << reinterpret_cast<const char *>(c.value);
}

// An all-numeric slashed date is read only when the order is known or certain.
TEST(RegistryDate, SlashedNumbersNeedAKnownOrder) {
    // Both readings are real days, so with no order the date is refused; a known order picks one
    // reading.
    EXPECT_EQ(Read("03/11/2027"), "none");
    EXPECT_EQ(Read("03/11/2027", DayOrder::DayFirst), "2027-11-03");
    EXPECT_EQ(Read("03/11/2027", DayOrder::MonthFirst), "2027-03-11");
    // A part above 12 can only be the day, and 07/07 reads the same either way, so these need no
    // hint.
    EXPECT_EQ(Read("14/09/2028"), "2028-09-14");
    EXPECT_EQ(Read("09/14/2028"), "2028-09-14");
    EXPECT_EQ(Read("07/07/2028"), "2028-07-07");
    // MonthFirst reads 14 as the month, which does not exist.
    EXPECT_EQ(Read("14/09/2028", DayOrder::MonthFirst), "none"); // month 14
    EXPECT_EQ(Read("05-06-2028"), "none");
    // Dashed numbers follow the same rule, and the .hk domain gives day-first. The lines below
    // show that DayOrderFor ignores case and a trailing dot.
    EXPECT_EQ(Read("05-06-2028", DayOrderFor("x.com.hk")), "2028-06-05");
    EXPECT_EQ(Read("25-06-2028"), "2028-06-25");
    EXPECT_EQ(DayOrderFor("pasteis.pt"), DayOrder::DayFirst);
    EXPECT_EQ(DayOrderFor("EXAMPLE.PT."), DayOrder::DayFirst);
    EXPECT_EQ(DayOrderFor("example.com"), DayOrder::Unknown);
}

// A format note beside a date says its order; anything else in brackets says nothing.
TEST(RegistryDate, FormatNotesGiveTheOrder) {
    struct Case {
        const char *note;
        DayOrder order;
    };
    // Day-first notes use the letters of several languages for the day. A year-first note, a time
    // zone, a note with two day fields, a spelled-month note and an empty note give no order.
    const Case cases[] = {
        {"JJ/MM/AAAA", DayOrder::DayFirst},   {"DD/MM/YYYY", DayOrder::DayFirst},
        {"dd.mm.yyyy", DayOrder::DayFirst},   {"TT.MM.JJJJ", DayOrder::DayFirst},
        {"GG/MM/AAAA", DayOrder::DayFirst},   {"D/M/YYYY", DayOrder::DayFirst},
        {"MM/DD/YYYY", DayOrder::MonthFirst}, {"mm-dd-yyyy", DayOrder::MonthFirst},
        {"YYYY-MM-DD", DayOrder::Unknown},    {"GMT", DayOrder::Unknown},
        {"UTC+8", DayOrder::Unknown},         {"GMT+8:00", DayOrder::Unknown},
        {"JST", DayOrder::Unknown},           {"DD/DD/YYYY", DayOrder::Unknown},
        {"MMM DD YYYY", DayOrder::Unknown},   {"", DayOrder::Unknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DayOrderFromNote(c.note), c.order) << c.note;
}

TEST(RegistryDate, CivilDayArithmetic) {
    CivilDate a{2026, 12, 15}, b{2028, 9, 14};
    // From 2026-12-15 to 2027-12-15 is 365 days. Then 17 days reach 2028-01-01 and 257 more reach
    // 2028-09-14 (2028 is a leap year): 365 + 17 + 257 = 639.
    EXPECT_EQ(DaysBetween(a, b), 639);
    EXPECT_EQ(DaysBetween(b, a), -639);
    EXPECT_EQ((CivilDate{1970, 1, 1}).DaysSinceEpoch(), 0);
    // The 30 years to 2000-01-01 are 10957 days, with seven leap days. January plus a leap
    // February add 60, giving 11017.
    EXPECT_EQ((CivilDate{2000, 3, 1}).DaysSinceEpoch(), 11017);
    // 2100 is a century year not divisible by 400, so it has no 29 February; 2000 is divisible by
    // 400.
    EXPECT_FALSE((CivilDate{2100, 2, 29}).Valid());
    EXPECT_TRUE((CivilDate{2000, 2, 29}).Valid());
}

// Answers are decoded from the registry's encoding, whichever it is.
TEST(AnswerText, DetectsTheEncoding) {
    const std::string han = U8(u8"北京某某科技有限公司");
    struct Case {
        std::string raw;
        std::string domain;
        std::string encoding;
        std::string utf8;
    };
    std::string gbk = "Registrar: " + Utf8To("CP936", han) + "\n";
    std::string latin1 = "Owner Name: Past\xE9is de Bel\xE9m, Jo\xE3o Concei\xE7\xE3o\n";
    std::string kr = "Registrant: " + Utf8To("EUC-KR", U8(u8"새끼견본")) + "\n";
    std::string jis = "[Registrant] " + Utf8To("ISO-2022-JP", U8(u8"ラーメン")) + "\n";
    // Each case gives the raw bytes with their domain, the encoding DecodeAnswer must report and
    // the UTF-8 it must return. A leading byte-order mark is dropped and the answer still counts
    // as UTF-8.
    const Case cases[] = {
        {"Registrar: " + han + "\n", "x.com", "UTF-8", "Registrar: " + han + "\n"},
        {"\xEF\xBB\xBFplain\n", "x.com", "UTF-8", "plain\n"},
        {gbk, "x.com", "CP936", "Registrar: " + han + "\n"},
        {latin1, "x.pt", "ISO-8859-1", U8(u8"Owner Name: Pastéis de Belém, João Conceição\n")},
        {"M\xFCller & S\xF6hne\n", "x.de", "ISO-8859-1", U8(u8"Müller & Söhne\n")},
        {"\x80 5\n", "x.de", "ISO-8859-1", U8(u8"€ 5\n")},
        {kr, "x.co.kr", "EUC-KR", U8(u8"Registrant: 새끼견본\n")},
        {jis, "x.jp", "ISO-2022-JP", U8(u8"[Registrant] ラーメン\n")},
    };
    for (const Case &c : cases) {
        DecodedAnswer d = DecodeAnswer(c.raw, c.domain);
        EXPECT_EQ(d.encoding, c.encoding) << c.domain;
        EXPECT_EQ(d.utf8, c.utf8) << c.domain;
    }
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));        // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));    // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE5\x8C"));        // cut short
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80")); // outside the BMP
}

} // namespace
} // namespace norvex
