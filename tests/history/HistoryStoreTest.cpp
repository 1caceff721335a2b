#include "history/HistoryStore.h"
#include "history/HistoryQuery.h"
#include "history/HistorySchema.h"
#include "history/SqliteError.h"
#include "platform/Text.h"

#include "HistoryRows.h"
#include "HttpTestServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norvex {
namespace {

using namespace test;

struct SeoRead {
    SeoObservation o;
    std::optional<int64_t> value;
};

std::vector<SeoRead> ReadSeo(const HistoryStore &s, const std::string &site, int kind,
                             const std::string &engine = "", TimeRange range = {}) {
    std::vector<SeoRead> out;
    ForEachSeo(s, {site, kind, engine, range},
               [&](const SeoObservation &o, std::optional<int64_t> v) {
                   out.push_back({o, v});
               });
    return out;
}

TEST(HistoryStore, KeepsEveryKindOfObservationWithFailuresAsFailures) {
    TempDir dir;
    HistoryStore s(dir.Path() + "history.db");
    HistoryBatch b;
    b.seo = {Seo(kJan1, "example.com", "baidu", 0, "1,230,000", "monitor"),
             Seo(kJan1 + 60, "example.com", "google", 0, "", "monitor"), // failed fetch
             Seo(kJan1 + 120, "example.com", "baidu", 1, "8,100", "window"),
             Seo(kJan1 + 180, "other.com", "baidu", 0, "5", "cli")};
    b.ping = {Ping(kJan1, "example.com", 4, 12), Ping(kJan1 + 10, "example.com", 0, -1)};
    b.stats = {Stats(kJan1, "120", "450"), Stats(kJan1 + 60, "", "")};
    s.Add(b);

    auto inclusion = ReadSeo(s, "example.com", 0);
    ASSERT_EQ(inclusion.size(), 2u);
    EXPECT_TRUE(inclusion[0].o.ok);
    EXPECT_EQ(inclusion[0].o.text, "1,230,000");
    EXPECT_EQ(inclusion[0].value, 1230000);
    EXPECT_EQ(inclusion[0].o.source, "monitor");
    EXPECT_EQ(inclusion[0].o.time, kJan1);
    EXPECT_FALSE(inclusion[1].o.ok); // a failure, not a 0
    EXPECT_EQ(inclusion[1].value, std::nullopt);
    EXPECT_EQ(inclusion[1].o.text, "");
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM seo WHERE value = 0"), 0);

    auto links = ReadSeo(s, "example.com", 1);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].value, 8100);
    EXPECT_EQ(ReadSeo(s, "example.com", 0, "google").size(), 1u);
    EXPECT_EQ(ReadSeo(s, "example.com", 0, "", {kJan1 + 1, kJan1 + 61}).size(), 1u);

    std::vector<PingObservation> pings;
    ForEachPing(s, "example.com", {}, [&](const PingObservation &o) { pings.push_back(o); });
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[0].rttMin, 11);
    EXPECT_EQ(pings[0].rttAvg, 12);
    EXPECT_EQ(pings[0].rttMax, 13);
    EXPECT_EQ(pings[0].received, 4);
    EXPECT_EQ(pings[1].rttAvg, -1); // no replies: no round trip, stored as NULL
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM ping WHERE rtt_avg IS NULL"), 1);

    std::vector<std::pair<StatsObservation, std::optional<int64_t>>> stats;
    ForEachStats(s, {}, [&](const StatsObservation &o, std::optional<int64_t> ip, auto) {
        stats.emplace_back(o, ip);
    });
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].second, 120);
    EXPECT_EQ(stats[0].first.pv, "450");
    EXPECT_FALSE(stats[1].first.ok);
    EXPECT_EQ(stats[1].second, std::nullopt);
}

// Site-health rows: numbers that were not measured stay NULL, UTF-8 details stay as
// they are.
TEST(HistoryStore, KeepsHealthChecks) {
    TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    HistoryBatch b;
    HealthObservation up{1700000000, "a.test", "http", 1, "up", 200, 35, 80, false, 0, "", "watch"};
    HealthObservation cert{1700000001,
                           "a.test",
                           "cert",
                           2,
                           "expiring",
                           -1,
                           -1,
                           -1,
                           true,
                           6,
                           "CN=\xc3\x9c CA, O=\xe6\xb5\x8b",
                           "watch"};
    HealthObservation down{
        1700000002, "a.test", "http", 3, "timeout", -1, -1, 20000, false, 0, "Timeout was reached",
        "watch"};
    b.health = {up, cert, down};
    s.Add(b);
    SqliteStatement st = s.Db().Prepare(
        "SELECT check_kind, level, state, status, first_byte_ms, total_ms, days_left, detail, "
        "source FROM health ORDER BY t");
    std::vector<std::string> rows;
    while (st.Step()) {
        std::string row;
        for (int c = 0; c < 9; ++c)
            row += (c ? "|" : "") + (st.IsNull(c) ? std::string("NULL") : st.Text(c));
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "http|1|up|200|35|80|NULL|NULL|watch",
                        "cert|2|expiring|NULL|NULL|NULL|6|CN=\xc3\x9c CA, O=\xe6\xb5\x8b|watch",
                        "http|3|timeout|NULL|NULL|20000|NULL|Timeout was reached|watch"}));
}

// The newest row of each check and of each engine: what the windows show before this
// run has checked or fetched anything (other sites, kinds and older rows left out).
TEST(HistoryStore, LatestRowsPerCheckAndPerEngine) {
    TempDir dir;
    HistoryStore s(dir.Path() + "h.db");
    auto health = [](int64_t t, const char *site, const char *check, int level, const char *state) {
        HealthObservation o;
        o.time = t;
        o.site = site;
        o.check = check;
        o.level = level;
        o.state = state;
        o.source = "watch";
        return o;
    };
    HistoryBatch b;
    b.health = {
        health(100, "a.test", "http", 1, "up"), health(300, "a.test", "http", 3, "unreachable"),
        health(200, "a.test", "domain", 1, "registered"), health(400, "b.test", "http", 1, "up")};
    b.seo = {Seo(100, "a.test", "baidu", 0, "12"), Seo(200, "a.test", "baidu", 0, ""),
             Seo(200, "a.test", "google", 0, "0"), Seo(300, "a.test", "google", 1, ""),
             Seo(400, "b.test", "baidu", 0, "")};
    s.Add(b);

    std::vector<HealthObservation> latest = LatestHealth(s, "a.test");
    ASSERT_EQ(latest.size(), 2u) << "no certificate row: no certificate entry";
    EXPECT_EQ(latest[0].check, "http");
    EXPECT_EQ(latest[0].time, 300);
    EXPECT_EQ(latest[0].state, "unreachable");
    EXPECT_EQ(latest[1].check, "domain");
    EXPECT_TRUE(LatestHealth(s, "c.test").empty());

    std::vector<SeoObservation> seo = LatestSeo(s, "a.test", 0, {"baidu", "google", "yahoo"});
    ASSERT_EQ(seo.size(), 2u);
    EXPECT_EQ(seo[0].engine, "baidu");
    EXPECT_FALSE(seo[0].ok) << "the newest baidu fetch failed";
    EXPECT_EQ(seo[0].time, 200);
    EXPECT_EQ(seo[1].engine, "google");
    EXPECT_TRUE(seo[1].ok) << "a real 0";
    EXPECT_EQ(seo[1].text, "0");
    ASSERT_EQ(LatestSeo(s, "a.test", 1, {"google"}).size(), 1u);
}

TEST(HistoryStore, TextIsUtf8InTheFileAndBoundNeverPasted) {
    TempDir dir;
    HistoryStore s(dir.Path() + "history.db");
    const std::string site = "例子.中国";
    const std::string hostile = "x'); DROP TABLE seo; --";
    s.Add({{Seo(kJan1, site, "baidu", 0, "约1,000"), Seo(kJan1, hostile, "baidu", 0, hostile)},
           {},
           {},
           {},
           {},
           {}});
    // The file holds UTF-8 (so any SQLite tool shows it), the program gets code page 936.
    EXPECT_EQ(s.Db().QueryText("SELECT site FROM seo WHERE rowid = 1"), U8(u8"例子.中国"));
    auto rows = ReadSeo(s, site, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].o.site, site);
    EXPECT_EQ(rows[0].value, 1000);
    auto odd = ReadSeo(s, hostile, 0);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].o.text, hostile);
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM seo"), 2);
}

TEST(HistoryStore, FileIsInWalModeWithABusyTimeOut) {
    TempDir dir;
    HistoryStore s(dir.Path() + "sub/folder/history.db"); // folders are made
    EXPECT_EQ(s.Db().QueryText("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(s.Db().QueryInt("PRAGMA busy_timeout"), HistoryStore::kBusyTimeoutMs);
    EXPECT_EQ(s.Version(), HistorySchemaVersion());
}

TEST(HistoryStore, AddOnceStoresOnceAcrossConnections) {
    TempDir dir;
    std::string path = dir.Path() + "history.db";
    HistoryStore a(path), b(path);
    HistoryBatch batch{{Seo(kJan1, "example.com", "baidu", 0, "7", "import")}, {}, {}, {}, {}, {}};
    EXPECT_TRUE(a.AddOnce(batch, kMetaImported));
    EXPECT_FALSE(b.AddOnce(batch, kMetaImported));
    EXPECT_FALSE(a.AddOnce(batch, kMetaImported));
    EXPECT_EQ(a.Db().QueryInt("SELECT count(*) FROM seo"), 1);
}

TEST(HistoryStore, AFailedBatchStoresNothingOfIt) {
    TempDir dir;
    std::string path = dir.Path() + "history.db";
    HistoryStore s(path);
    // A trigger that refuses one row stands in for any failure in the middle of a batch.
    s.Db().Exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON seo WHEN NEW.engine = 'bad' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    HistoryBatch batch{{Seo(kJan1, "a.com", "baidu", 0, "1"), Seo(kJan1, "a.com", "bad", 0, "2")},
                       {Ping(kJan1, "a.com", 4, 1)},
                       {},
                       {},
                       {},
                       {}};
    EXPECT_THROW(s.Add(batch), SqliteError);
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM seo"), 0);
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM ping"), 0);
    // The statements are usable again afterwards.
    batch.seo.pop_back();
    s.Add(batch);
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM seo"), 1);
}

} // namespace
} // namespace norvex
