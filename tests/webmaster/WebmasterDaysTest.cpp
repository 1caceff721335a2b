// Dates as the webmaster services write them.
#include "webmaster/WebmasterDays.h"

#include <gtest/gtest.h>

#include <optional>

namespace norvex {
namespace {

// Each row pairs a "/Date(ms[+-hhmm])/" text with the day count it must give, counted from day 0
// at 1970-01-01, or with nothing when the text must be refused.
TEST(WebmasterDays, JsonDatesTakeTheDayOfTheirOffset) {
    // 15233 * 86400 = 1316131200 seconds, which is the start of this day in UTC.
    constexpr int64_t k0916 = 15233; // 2011-09-16
    struct Row {
        const char *text;
        // nullopt marks text that DayOfJsonDate has to reject.
        std::optional<int64_t> day;
    } rows[] = {
        {"/Date(1316156400000-0700)/", k0916}, // local midnight at -07:00
        {"/Date(1316102400000+0800)/", k0916}, // 2011-09-15T16:00Z is the 16th at +08:00
        {"/Date(1316102400000)/", k0916 - 1},  // no offset: the UTC day
        {"/Date(1316102400000+0000)/", k0916 - 1},
        {"/Date(-86400000)/", -1}, // before 1970
        {"/Date(-1+0000)/", -1},
        {"/Date(1316156400000-07)/", std::nullopt}, // offset not hhmm
        {"/Date(1316156400000+2500)/", std::nullopt},
        {"/Date()/", std::nullopt},
        {"/Date(12a)/", std::nullopt},
        {"Date(1316156400000)", std::nullopt},
        {"2011-09-16", std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        // For example, 1316156400000 ms is 1316131200 s + 25200 s, which is day 15233 at 07:00
        // UTC; the -0700 offset takes off 7 hours and lands on local midnight of day 15233. The
        // same offset arithmetic puts 1316102400000+0800 (day 15232 at 16:00 UTC) on day 15233.
        // With no offset, "-1" ms floors to day -1 rather than truncating to day 0.
        EXPECT_EQ(DayOfJsonDate(r.text), r.day);
    }
}

// DayOfIso and IsoOfDay must be inverses over the same day count, and the count must keep going
// below day 0.
TEST(WebmasterDays, IsoDaysRoundTripAndRefuseImpossibleDates) {
    EXPECT_EQ(DayOfIso("2011-09-16"), 15233);
    EXPECT_EQ(IsoOfDay(15233), "2011-09-16");
    EXPECT_EQ(IsoOfDay(-1), "1969-12-31");
    // The leap day has to follow the 28th directly, so February 29 exists in leap years only.
    EXPECT_EQ(DayOfIso("2024-02-29"), DayOfIso("2024-02-28").value() + 1);
    // Only the strict yyyy-mm-dd form of a real calendar date is taken: a 29th in a non-leap
    // February, month 13, an unpadded month, a form without dashes and the empty string all fail.
    for (const char *bad : {"2023-02-29", "2011-13-01", "2011-9-16", "20110916", ""})
        EXPECT_FALSE(DayOfIso(bad)) << bad;
}

} // namespace
} // namespace norvex
