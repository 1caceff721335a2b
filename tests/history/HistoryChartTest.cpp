#include "history/HistoryChart.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

DailyPoint Day(int64_t day, const std::string &series, std::optional<double> avg, int64_t count = 1,
               int64_t failures = 0) {
    DailyPoint p;
    p.day = day;
    p.series = series;
    p.count = count;
    p.failures = failures;
    p.samples = avg ? 1 : 0;
    p.avg = avg;
    if (avg) {
        p.min = static_cast<int64_t>(*avg) - 2;
        p.max = static_cast<int64_t>(*avg) + 3;
    }
    return p;
}

TEST(HistoryChart, EnginesInTheTableOrderAndOnlyTheShownDays) {
    ChartData d = SeoChart({Day(101, "live", 5), Day(100, "google", 7), Day(99, "baidu", 1),
                            Day(100, "baidu", 2), Day(101, "other", 3), Day(105, "baidu", 9)},
                           100, 105);
    ASSERT_EQ(d.series.size(), 4u);
    EXPECT_EQ(d.series[0].name, "baidu");
    EXPECT_EQ(d.series[1].name, "google");
    EXPECT_EQ(d.series[2].name, "live");
    EXPECT_EQ(d.series[3].name, "other");
    ASSERT_EQ(d.series[0].points.size(), 1u); // days 99 and 105 are outside
    EXPECT_EQ(d.series[0].points[0].day, 100);
    EXPECT_FALSE(d.latency);
    EXPECT_TRUE(SeoChart({}, 100, 105).Empty());
}

TEST(HistoryChart, ValueAxisEndsAtARoundTopInFewSteps) {
    const struct {
        double highest;
        double top, step;
    } cases[] = {
        {0, 1, 1},     {1, 1, 0.2},          {7, 8, 2},
        {10, 10, 2},   {12300, 15000, 5000}, {45600, 50000, 10000},
        {99, 100, 20}, {101, 150, 50},       {1234567, 1500000, 500000},
    };
    for (const auto &c : cases) {
        ChartData d = SeoChart({Day(1, "baidu", c.highest)}, 1, 2);
        ChartAxis a = ValueAxis(d);
        EXPECT_DOUBLE_EQ(a.top, c.top) << c.highest;
        EXPECT_DOUBLE_EQ(a.step, c.step) << c.highest;
        EXPECT_GE(a.top, c.highest);
        EXPECT_LE(a.top / a.step, 6.0 + 1e-9) << c.highest;
    }
    // A server's band counts: the highest round trip of the day sets the top.
    ChartData ping = PingChart("h", {Day(1, "h", 96)}, 1, 2);
    EXPECT_DOUBLE_EQ(ValueAxis(ping).top, 100);
    EXPECT_DOUBLE_EQ(ValueAxis(PingChart("h", {Day(1, "h", 98)}, 1, 2)).top, 150);
}

TEST(HistoryChart, DayUnderTheMouseAndItsText) {
    // 2026-12-01 is day 20788.
    ChartData d = SeoChart({Day(20788, "baidu", 1234567), Day(20788, "google", std::nullopt, 1, 1),
                            Day(20790, "baidu", 10)},
                           20788, 20795);
    EXPECT_EQ(ChartDayText(d, 20788), "2026-12-01\nbaidu: 1,234,567\ngoogle: 未取得");
    EXPECT_EQ(ChartDayText(d, 20789), "");
    EXPECT_EQ(ChartDayAt(d, 0, 600), 20788);
    EXPECT_EQ(ChartDayAt(d, 600, 600), 20794);
    EXPECT_EQ(ChartDayAt(d, 300, 600), 20791);
    EXPECT_EQ(ChartDayAt(d, -50, 600), 20788);
    EXPECT_EQ(ChartDayAt(d, 900, 600), 20794);

    ChartData ping = PingChart("example.com", {Day(20788, "example.com", 40, 4, 1)}, 20788, 20789);
    EXPECT_EQ(ChartDayText(ping, 20788), "2026-12-01\nexample.com: 40 ms (38-43)，失败 25%");
    EXPECT_EQ(ChartDayAt(ping, 123, 600), 20788);
}

} // namespace
} // namespace norvex
