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

// Days sit in the middle of equal slots: a lone day in the middle, the last day half a
// slot from the right edge; labels for every day of a week, fewer when they do not fit.
TEST(HistoryChart, DayPositionsAndLabels) {
    ChartData week = SeoChart({}, 20788, 20795);
    EXPECT_DOUBLE_EQ(ChartDayX(week, 20788, 700), 50);
    EXPECT_DOUBLE_EQ(ChartDayX(week, 20794, 700), 650);
    ChartData one = SeoChart({}, 20788, 20789);
    EXPECT_DOUBLE_EQ(ChartDayX(one, 20788, 600), 300);
    for (int64_t day = 20788; day < 20795; ++day)
        EXPECT_EQ(ChartDayAt(week, ChartDayX(week, day, 700), 700), day);

    EXPECT_EQ(ChartLabelDays(week, 394, 40),
              (std::vector<int64_t>{20788, 20789, 20790, 20791, 20792, 20793, 20794}));
    ChartData month = SeoChart({}, 20765, 20795);
    std::vector<int64_t> labels = ChartLabelDays(month, 394, 40);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back(), 20794) << "the last day always has its label";
    EXPECT_LE(labels.size(), 394u / 40);
    for (size_t i = 1; i < labels.size(); ++i)
        EXPECT_EQ(labels[i] - labels[i - 1], labels[1] - labels[0]) << "evenly spaced";
}

// A site's health: the HTTP check's times as a latency line with its failed share, the
// certificate's and the domain's fewest days left as the day's notes; other days and
// kinds stay out.
TEST(HistoryChart, SiteHealthShowsResponseTimesAndDaysLeft) {
    auto day = [](int64_t d, const char *check, int64_t checks, int64_t failures,
                  std::optional<double> avg, std::optional<int64_t> left) {
        HealthDailyPoint p;
        p.day = d;
        p.check = check;
        p.checks = checks;
        p.failures = failures;
        p.ok = checks - failures;
        p.samples = avg ? checks - failures : 0;
        p.msAvg = avg;
        if (avg) {
            p.msMin = static_cast<int64_t>(*avg) - 10;
            p.msMax = static_cast<int64_t>(*avg) + 30;
        }
        p.daysLeftMin = left;
        return p;
    };
    ChartData d = HealthChart(
        "example.com",
        {day(20788, "http", 4, 1, 120, std::nullopt), day(20788, "cert", 1, 0, std::nullopt, 45),
         day(20788, "domain", 1, 0, std::nullopt, 300),
         day(20789, "http", 2, 2, std::nullopt, std::nullopt),
         day(20790, "cert", 1, 0, std::nullopt, 43), day(20787, "http", 1, 0, 99, std::nullopt),
         day(20795, "cert", 1, 0, std::nullopt, 1)},
        20788, 20795);
    EXPECT_TRUE(d.latency);
    ASSERT_EQ(d.series.size(), 1u);
    ASSERT_EQ(d.series[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(*d.series[0].points[0].high, 150);
    EXPECT_DOUBLE_EQ(d.series[0].points[1].loss, 1.0);
    EXPECT_FALSE(d.series[0].points[1].value);
    EXPECT_EQ(ChartDayText(d, 20788), "2026-12-01\nexample.com: 120 ms (110-150)，失败 25%\n"
                                      "证书剩余 45 天，域名剩余 300 天");
    EXPECT_EQ(ChartDayText(d, 20789), "2026-12-02\nexample.com: 无回应，失败 100%");
    EXPECT_EQ(ChartDayText(d, 20790), "2026-12-03\n证书剩余 43 天");
    EXPECT_EQ(ChartDayText(d, 20791), "");
    EXPECT_TRUE(HealthChart("example.com", {}, 20788, 20795).Empty());
    EXPECT_DOUBLE_EQ(ValueAxis(d).top, 150);
}

} // namespace
} // namespace norvex
