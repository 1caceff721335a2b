/*
 * Tests the retention step against a real HistoryStore in a temporary file. RollUpNextDay folds
 * one finished day of raw seo, ping, stats and health rows into the daily tables and moves
 * RolledUntilDay on; PruneStep deletes rolled-up raw rows that are older than the retention, one
 * chunk at a time; MaintainHistory runs both and reports how many days it rolled up, how many rows
 * it deleted and whether it finished. SeoDaily and PingDaily combine the roll-ups with the raw
 * rows of days not yet rolled up, so a chart can be compared before and after pruning.
 */
#include "history/HistoryRetention.h"
#include "history/HistoryQuery.h"
#include "history/HistoryStore.h"

#include "HistoryRows.h"
#include "HttpTestServer.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

using namespace test;

// Times are seconds counted from kJan1, and a day number is t / 86400, as in the query-plan
// statements below; kJan1Day + n is the day that starts at kJan1 + n * kDay.
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

int64_t Count(const HistoryStore &s, const char *sql) {
    return s.Db().QueryInt(sql);
}

// Three days of baidu counts for one site (day 0: 100, 200, failure; day 1: 300; day 3:
// 400; nothing on day 2), a ping and a statistics row per day.
void AddThreeDays(HistoryStore &s) {
    HistoryBatch b;
    b.seo = {Seo(kJan1 + 1 * kHour, "a.com", "baidu", 0, "100"),
             Seo(kJan1 + 2 * kHour, "a.com", "baidu", 0, "200"),
             Seo(kJan1 + 3 * kHour, "a.com", "baidu", 0, ""),
             Seo(kJan1 + 4 * kHour, "a.com", "google", 0, "9"),
             Seo(kJan1 + kDay + kHour, "a.com", "baidu", 0, "300"),
             Seo(kJan1 + 3 * kDay + kHour, "a.com", "baidu", 0, "400")};
    b.ping = {Ping(kJan1 + kHour, "h", 4, 10), Ping(kJan1 + 2 * kHour, "h", 2, 30),
              Ping(kJan1 + 3 * kHour, "h", 0, -1)};
    b.stats = {Stats(kJan1 + kHour, "10", "40"), Stats(kJan1 + 2 * kHour, "30", "60")};
    s.Add(b);
}

// `now` falls five hours into day 3, so days 0 and 1 are finished, day 2 has no rows and day 3 is
// still open. The third call returns false, yet RolledUntilDay reaches kJan1Day + 3: the empty day
// is skipped without a roll-up row.
TEST(HistoryRetention, RollsUpEachFinishedDayOnceSkippingEmptyDays) {
    TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    AddThreeDays(s);
    int64_t now = kJan1 + 3 * kDay + 5 * kHour; // day 3 is not finished
    EXPECT_TRUE(RollUpNextDay(s, now));         // day 0
    EXPECT_EQ(s.RolledUntilDay(), kJan1Day + 1);
    EXPECT_TRUE(RollUpNextDay(s, now));  // day 1
    EXPECT_FALSE(RollUpNextDay(s, now)); // day 2 is empty, day 3 is today
    EXPECT_EQ(s.RolledUntilDay(), kJan1Day + 3);
    EXPECT_EQ(Count(s, "SELECT count(*) FROM seo_daily"), 3); // baidu d0, google d0, baidu d1

    auto days = SeoDaily(s, "a.com", 0, kJan1Day, kJan1Day + 4);
    ASSERT_EQ(days.size(), 4u); // 3 roll-ups + today's raw baidu row
    // Baidu on day 0 is 100, 200 and a failure: count 3, failures 1, samples 2, min 100, max 200,
    // avg (100 + 200) / 2 = 150. The result is sorted by day and then series, so google's day-0
    // row follows it.
    const DailyPoint &d0 = days[0];
    EXPECT_EQ(d0.day, kJan1Day);
    EXPECT_EQ(d0.series, "baidu");
    EXPECT_EQ(d0.count, 3);
    EXPECT_EQ(d0.failures, 1);
    EXPECT_EQ(d0.samples, 2);
    EXPECT_EQ(d0.min, 100);
    EXPECT_EQ(d0.max, 200);
    EXPECT_DOUBLE_EQ(*d0.avg, 150.0);
    EXPECT_EQ(days[1].series, "google");
    EXPECT_EQ(days[2].day, kJan1Day + 1);
    EXPECT_EQ(days[3].day, kJan1Day + 3);
    EXPECT_DOUBLE_EQ(*days[3].avg, 400.0);

    // Three pings on day 0 give count 3 but only 2 samples, because the third ping failed. The
    // stats row joins ip_min 10, ip_max 30, two samples and pv_max 60, taken from the rows
    // ("10","40") and ("30","60").
    auto ping = PingDaily(s, "h", kJan1Day, kJan1Day + 1);
    ASSERT_EQ(ping.size(), 1u);
    EXPECT_EQ(ping[0].count, 3);
    EXPECT_EQ(ping[0].samples, 2);
    EXPECT_EQ(ping[0].min, 9);
    EXPECT_EQ(ping[0].max, 31);
    EXPECT_DOUBLE_EQ(*ping[0].avg, 20.0);
    EXPECT_EQ(s.Db().QueryText("SELECT ip_min || '/' || ip_max || '/' || samples || '/' || "
                               "pv_max FROM stats_daily"),
              "10/30/2/60");
}

// Site-health checks roll up like the counts: ok, warnings and failures of the day, the
// HTTP times and the fewest days left; the raw rows then go with the others.
TEST(HistoryRetention, HealthChecksRollUpAndTheirRawRowsArePruned) {
    TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    HistoryBatch b;
    // Level 1 counts as ok and gives state "up", level 2 counts as a warning and level 3 as a
    // failure. A time of -1 means no HTTP time was measured, and a daysLeft of -1 sets hasDays to
    // false.
    auto check = [](int64_t t, const char *kind, int level, long ms, int daysLeft) {
        HealthObservation h;
        h.time = t;
        h.site = "a.com";
        h.check = kind;
        h.level = level;
        h.state = level == 1 ? "up" : "down";
        h.totalMs = ms;
        h.hasDays = daysLeft >= 0;
        h.daysLeft = daysLeft;
        h.source = "watch";
        return h;
    };
    b.health = {
        check(kJan1 + kHour, "http", 1, 100, -1), check(kJan1 + 2 * kHour, "http", 3, -1, -1),
        check(kJan1 + 3 * kHour, "http", 1, 300, -1), check(kJan1 + 4 * kHour, "cert", 2, -1, 9),
        check(kJan1 + kDay + kHour, "cert", 2, -1, 8)};
    s.Add(b);
    // With `now` 500 days on and 30 days of raw rows kept, both days are rolled up and every raw
    // health row is deleted. The http day-0 roll-up is 3 checks (2 ok, 1 failure), 2 timed samples
    // from 100 to 300 ms with a sum of 400, and no days left; the cert checks are warnings with
    // only days_left_min.
    int64_t now = kJan1 + 500 * kDay;
    MaintenanceResult r = MaintainHistory(s, now, 30);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.daysRolledUp, 2);
    EXPECT_EQ(Count(s, "SELECT count(*) FROM health"), 0);
    EXPECT_EQ(s.Db().QueryText(
                  "SELECT group_concat(check_kind || ':' || (day - " + std::to_string(kJan1Day) +
                  ") || ':' || checks || '/' || ok || '/' || warnings || '/' || failures || ':' || "
                  "samples || '/' || ifnull(ms_min, '-') || '/' || ifnull(ms_max, '-') || '/' || "
                  "ms_sum || ':' || ifnull(days_left_min, '-'), ' ') FROM (SELECT * FROM "
                  "health_daily ORDER BY day, check_kind)"),
              "cert:0:1/0/1/0:0/-/-/0.0:9 http:0:3/2/0/1:2/100/300/400.0:- "
              "cert:1:1/0/1/0:0/-/-/0.0:8");
    // A late check of a rolled-up day joins its roll-up.
    HistoryBatch late;
    // The late http warning of 50 ms on day 0 joins its roll-up: checks 3 to 4, warnings 0 to 1,
    // ms_min 100 to 50, ms_sum 400 to 450.
    late.health = {check(kJan1 + 5 * kHour, "http", 2, 50, -1)};
    s.Add(late);
    EXPECT_EQ(s.Db().QueryText("SELECT checks || '/' || warnings || '/' || ms_min || '/' || ms_sum "
                               "FROM health_daily WHERE check_kind = 'http'"),
              "4/1/50/450.0");
}

TEST(HistoryRetention, PruningKeepsTheChartTheSame) {
    TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    AddThreeDays(s);
    int64_t now = kJan1 + 3 * kDay + 5 * kHour;
    auto before = SeoDaily(s, "a.com", 0, kJan1Day, kJan1Day + 4); // all from raw rows
    // Keep one day of raw rows: days 0 and 1 go once rolled up; day 3 stays.
    MaintenanceResult r = MaintainHistory(s, now, 1);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.daysRolledUp, 2);
    EXPECT_EQ(r.rowsDeleted, 5 + 3 + 2);
    EXPECT_EQ(Count(s, "SELECT count(*) FROM seo"), 1);
    EXPECT_EQ(Count(s, "SELECT count(*) FROM ping"), 0);
    auto after = SeoDaily(s, "a.com", 0, kJan1Day, kJan1Day + 4);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].day, before[i].day);
        EXPECT_EQ(after[i].series, before[i].series);
        EXPECT_EQ(after[i].count, before[i].count);
        EXPECT_EQ(after[i].failures, before[i].failures);
        EXPECT_EQ(after[i].min, before[i].min);
        EXPECT_EQ(after[i].max, before[i].max);
        EXPECT_EQ(after[i].avg, before[i].avg);
    }
    // A second run has nothing to do.
    r = MaintainHistory(s, now, 1);
    EXPECT_EQ(r.daysRolledUp, 0);
    EXPECT_EQ(r.rowsDeleted, 0);
}

TEST(HistoryRetention, RawRowsWithinTheRetentionStay) {
    TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    AddThreeDays(s);
    // By day 10 every day up to day 10 is rolled up, yet all 6 seo rows stay, because rolling up a
    // day does not remove its raw rows while they are within the retention.
    MaintainHistory(s, kJan1 + 10 * kDay, kDefaultRawDays);
    EXPECT_EQ(Count(s, "SELECT count(*) FROM seo"), 6);
    EXPECT_EQ(s.RolledUntilDay(), kJan1Day + 10);
}

TEST(HistoryRetention, ALateRowIsMergedIntoItsRolledUpDay) {
    TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    AddThreeDays(s);
    MaintainHistory(s, kJan1 + 500 * kDay, 1); // every raw row is gone
    ASSERT_EQ(Count(s, "SELECT count(*) FROM seo"), 0);
    // A row for day 0 arrives late (another process's clock, say).
    s.Add({{Seo(kJan1 + 5 * kHour, "a.com", "baidu", 0, "50"),
            Seo(kJan1 + 6 * kHour, "b.com", "baidu", 0, "")},
           {Ping(kJan1 + 5 * kHour, "h", 4, 2)},
           {Stats(kJan1 + 5 * kHour, "5", "7")},
           {},
           {},
           {}});
    auto day0 = SeoDaily(s, "a.com", 0, kJan1Day, kJan1Day + 1);
    ASSERT_EQ(day0.size(), 2u);
    // a.com baidu on day 0 becomes count 3 + 1 = 4, samples 2 + 1 = 3, min 50 and avg (100 + 200 +
    // 50) / 3. b.com has only a failure, so its min and avg stay empty rather than zero.
    EXPECT_EQ(day0[0].count, 4);
    EXPECT_EQ(day0[0].samples, 3);
    EXPECT_EQ(day0[0].min, 50);
    EXPECT_EQ(day0[0].max, 200);
    EXPECT_DOUBLE_EQ(*day0[0].avg, 350.0 / 3);
    auto b = SeoDaily(s, "b.com", 0, kJan1Day, kJan1Day + 1);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].failures, 1);
    EXPECT_EQ(b[0].min, std::nullopt);
    EXPECT_EQ(b[0].avg, std::nullopt);
    auto ping = PingDaily(s, "h", kJan1Day, kJan1Day + 1);
    ASSERT_EQ(ping.size(), 1u);
    EXPECT_EQ(ping[0].count, 4);
    EXPECT_EQ(ping[0].min, 1);
    // The late stats row lowers ip_min from 10 to 5 and brings n from 2 to 3.
    EXPECT_EQ(s.Db().QueryText("SELECT ip_min || '/' || n FROM stats_daily WHERE day = " +
                               std::to_string(kJan1Day)),
              "5/3");
}

TEST(HistoryRetention, PruningGoesInSmallStepsAndStopsWhenAsked) {
    TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    HistoryBatch b;
    // 12,000 rows one second apart fit inside day 0, so the roll-up loop ends after a single day,
    // and the first PruneStep deletes exactly one chunk.
    for (int i = 0; i < 12000; ++i)
        b.seo.push_back(Seo(kJan1 + i, "a.com", "baidu", 0, "1"));
    s.Add(b);
    int64_t now = kJan1 + 100 * kDay;
    while (RollUpNextDay(s, now)) {
    }
    EXPECT_EQ(PruneStep(s, now, 1), kPruneChunkRows);
    EXPECT_EQ(Count(s, "SELECT count(*) FROM seo"), 12000 - kPruneChunkRows);
    int calls = 0;
    // The callback returns true on its first two calls and false on the third, so MaintainHistory
    // stops after one more chunk and reports it has not finished. A run with no callback then
    // deletes the rest.
    MaintenanceResult r = MaintainHistory(s, now, 1, [&] { return ++calls < 3; });
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.rowsDeleted, kPruneChunkRows); // roll-up check, one prune step, stop
    r = MaintainHistory(s, now, 1);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(Count(s, "SELECT count(*) FROM seo"), 0);
}

TEST(HistoryRetention, ChartReadsUseIndexesNotScans) {
    TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    AddThreeDays(s);
    // The statements SeoDaily and PingDaily run, as the query planner sees them.
    for (const char *sql :
         {"EXPLAIN QUERY PLAN SELECT day, engine FROM seo_daily WHERE site = 'a' AND kind = 0 "
          "AND day >= 1 AND day < 2 ORDER BY day, engine",
          "EXPLAIN QUERY PLAN SELECT t / 86400 AS d, engine, count(*) FROM seo WHERE site = 'a' "
          "AND kind = 0 AND t >= 1 AND t < 2 GROUP BY d, engine ORDER BY d, engine",
          "EXPLAIN QUERY PLAN SELECT day FROM ping_daily WHERE host = 'h' AND day >= 1 AND day < "
          "2 ORDER BY day",
          "EXPLAIN QUERY PLAN SELECT min(t) FROM seo WHERE t >= 5"}) {
        // Each EXPLAIN QUERY PLAN row carries its detail text in column 3. SEARCH means an index
        // was used and SCAN means a full pass over a table; the plan depends on the schema and its
        // indexes, not on the rows, so the literal values need not match the data.
        SqliteStatement st = s.Db().Prepare(sql);
        std::string plan;
        while (st.Step())
            plan += st.Text(3) + "\n";
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << "\n" << plan;
        EXPECT_NE(plan.find("SEARCH"), std::string::npos) << sql << "\n" << plan;
    }
}

} // namespace
} // namespace norvex
