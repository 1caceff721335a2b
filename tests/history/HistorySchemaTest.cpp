// Every earlier version of the file opens and is migrated forward without losing rows.
#include "history/HistorySchema.h"
#include "history/HistoryQuery.h"
#include "history/HistoryStore.h"
#include "history/SqliteDb.h"
#include "history/SqliteError.h"

#include "HistoryRows.h"
#include "HttpTestServer.h"
#include "TestPaths.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace norvex {
namespace {

using namespace test;

std::string Fixture(int version) {
    std::ifstream in(std::string(NORVEX_TEST_DATA_DIR) + "/history/v" + std::to_string(version) +
                     ".sql");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A file as version `version` left it (0: a file that SQLite made but nothing else).
std::string MakeVersion(const TempDir &dir, int version) {
    std::string path = dir.Path() + "v" + std::to_string(version) + ".db";
    SqliteDb db(path, SqliteDb::Mode::ReadWriteCreate);
    if (version == 0)
        db.Exec("PRAGMA user_version = 0; CREATE TABLE unrelated_probe(x); DROP TABLE "
                "unrelated_probe;");
    else
        db.Exec(Fixture(version));
    return path;
}

TEST(HistorySchema, EveryEarlierVersionOpensAndKeepsItsRows) {
    ASSERT_GE(HistorySchemaVersion(), 1);
    for (int v = 0; v <= HistorySchemaVersion(); ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        TempDir dir;
        if (v > 0) {
            ASSERT_FALSE(Fixture(v).empty()) << "each version keeps a fixture file";
        }
        std::string path = MakeVersion(dir, v);
        {
            HistoryStore s(path);
            EXPECT_FALSE(s.ReadOnly());
            EXPECT_EQ(s.Version(), HistorySchemaVersion());
            EXPECT_EQ(s.Db().QueryText("PRAGMA integrity_check"), "ok");
            if (v >= 1) {
                // The fixture's rows are all there and read as they were written.
                int n = 0;
                ForEachSeo(s, {"example.com", 0, "", {}},
                           [&](const SeoObservation &o, std::optional<int64_t> value) {
                               ++n;
                               if (o.ok) {
                                   EXPECT_EQ(value, 1230000);
                               }
                           });
                EXPECT_EQ(n, 2);
                EXPECT_EQ(s.RolledUntilDay(), 19676);
                EXPECT_TRUE(s.Meta(kMetaImported));
                auto daily = SeoDaily(s, "example.com", 0, 19675, 19676);
                ASSERT_EQ(daily.size(), 1u);
                EXPECT_EQ(daily[0].count, 3);
                EXPECT_DOUBLE_EQ(*daily[0].avg, 1215000.0);
            }
            if (v >= 2) {
                EXPECT_EQ(
                    s.Db().QueryInt("SELECT days_left FROM health WHERE site = 'example.com'"), 12);
                // The check's day was rolled up already (by the migration from 2): one
                // warning, 12 days left.
                EXPECT_EQ(s.Db().QueryText("SELECT day || '/' || checks || '/' || warnings || '/' "
                                           "|| days_left_min FROM health_daily"),
                          "19675/1/1/12");
            }
            if (v >= 5) {
                EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM webmaster"), 1);
                EXPECT_EQ(s.Db().QueryInt("SELECT value FROM webmaster_daily"), 1200);
            }
            if (v >= 6) {
                EXPECT_EQ(s.Db().QueryText("SELECT channel || '/' || state FROM alerts"),
                          "ALERT_1 (webhook)/sent");
            }
            // Every earlier file gets the alerts table, empty or as it was.
            EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM alerts"), v >= 6 ? 1 : 0);
            if (v >= 7) {
                EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM sitefigure"), 2);
                EXPECT_EQ(s.Db().QueryInt("SELECT value FROM sitefigure_daily"), 4321);
            }
            // And the file takes new rows.
            SiteFigureObservation rank;
            rank.time = kJan1;
            rank.site = "example.com";
            rank.service = "tranco";
            rank.metric = "rank";
            rank.ok = rank.hasValue = true;
            rank.value = 99;
            WebmasterObservation figure;
            figure.time = kJan1;
            figure.site = "example.com";
            figure.service = "bing";
            figure.metric = "clicks";
            figure.ok = true;
            s.Add({{Seo(kJan1, "example.com", "baidu", 0, "1")},
                   {Ping(kJan1, "h", 4, 1)},
                   {Stats(kJan1, "1", "2")},
                   {},
                   {figure},
                   {rank}});
        }
        HistoryStore again(path);
        EXPECT_EQ(again.Version(), HistorySchemaVersion());
    }
}

// Two passes that ran at once wrote each row twice.  Opening the file drops the exact
// copies, once, and takes them out of the days already rolled up; a row that differs in
// anything stays, and so do the days' least and greatest values.
TEST(HistorySchema, DoubledRowsAreDroppedOnce) {
    TempDir dir;
    std::string path = MakeVersion(dir, 3);
    {
        SqliteDb db(path, SqliteDb::Mode::ReadWriteCreate);
        // Day 19675 is rolled up: each copy is in its roll-up too, as the roll-up of
        // that day counted it.
        db.Exec(R"sql(
INSERT INTO ping SELECT * FROM ping;
INSERT INTO ping VALUES(1700000100,'127.0.0.1','127.0.0.1',1,4,4,967,968,970,'server-monitor');
UPDATE ping_daily SET runs = runs + 2, sent = sent + 8, received = received + 8,
                      samples = samples + 2, rtt_max = 970, rtt_sum = rtt_sum + 1 + 968;
INSERT INTO ping VALUES(1700090000,'::1','::1',1,4,4,0,0,1,'server-monitor');
INSERT INTO ping VALUES(1700090000,'::1','::1',1,4,4,0,0,1,'server-monitor');
INSERT INTO ping VALUES(1700090000,'::1','::1',1,4,4,0,0,1,'server-monitor');
INSERT INTO seo SELECT * FROM seo WHERE ok = 0;
UPDATE seo_daily SET n = n + 1, failures = failures + 1;
INSERT INTO stats SELECT * FROM stats;
UPDATE stats_daily SET n = n + 1, samples = samples + 1, ip_sum = ip_sum + 120,
                       pv_sum = pv_sum + 450;
INSERT INTO health SELECT * FROM health;
UPDATE health_daily SET checks = checks + 1, warnings = warnings + 1;
)sql");
    }
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open == 0 ? "migrated" : "opened again");
        HistoryStore s(path);
        const SqliteDb &db = s.Db();
        EXPECT_EQ(s.Version(), HistorySchemaVersion());
        EXPECT_EQ(db.QueryText("SELECT group_concat(t || ' ' || host || ' ' || rtt_avg, ', ') "
                               "FROM (SELECT * FROM ping WHERE host != 'h' ORDER BY t, rtt_avg)"),
                  "1700000100 127.0.0.1 1, 1700000100 127.0.0.1 968, 1700090000 ::1 0");
        EXPECT_EQ(db.QueryText("SELECT runs || '/' || sent || '/' || received || '/' || samples "
                               "|| '/' || rtt_min || '/' || rtt_max || '/' || rtt_sum "
                               "FROM ping_daily"),
                  "3/12/11/3/0/970/972.0");
        EXPECT_EQ(db.QueryInt("SELECT count(*) FROM seo"), 3);
        EXPECT_EQ(db.QueryText("SELECT n || '/' || failures || '/' || samples || '/' || vsum "
                               "FROM seo_daily"),
                  "3/1/2/2430000.0");
        EXPECT_EQ(db.QueryInt("SELECT count(*) FROM stats"), 1);
        EXPECT_EQ(db.QueryText("SELECT n || '/' || samples || '/' || ip_sum || '/' || pv_sum "
                               "FROM stats_daily"),
                  "1/1/120.0/450.0");
        EXPECT_EQ(db.QueryInt("SELECT count(*) FROM health"), 1);
        EXPECT_EQ(db.QueryText("SELECT checks || '/' || warnings || '/' || days_left_min "
                               "FROM health_daily"),
                  "1/1/12");
        EXPECT_EQ(db.QueryText("PRAGMA integrity_check"), "ok");
        // Rows written from now on are never judged again, doubled or not.
        if (open == 0)
            s.Add({{}, {Ping(kJan1, "h", 4, 1), Ping(kJan1, "h", 4, 1)}, {}, {}, {}});
        else
            EXPECT_EQ(db.QueryInt("SELECT count(*) FROM ping WHERE host = 'h'"), 2);
    }
}

TEST(HistorySchema, ALaterVersionIsUsedAsItIs) {
    TempDir dir;
    std::string path = MakeVersion(dir, HistorySchemaVersion());
    {
        SqliteDb db(path, SqliteDb::Mode::ReadWriteCreate);
        db.Exec("CREATE TABLE later_table(t INTEGER, site TEXT); PRAGMA user_version = 99;");
    }
    HistoryStore s(path);
    EXPECT_EQ(s.Version(), 99);
    s.Add({{Seo(kJan1, "example.com", "baidu", 0, "1")}, {}, {}, {}, {}});
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM later_table"), 0);
    EXPECT_EQ(s.Db().QueryInt("PRAGMA user_version"), 99);
}

TEST(HistorySchema, ProcessesCreatingTheFileTogetherMigrateItOnce) {
    TempDir dir;
    std::string path = dir.Path() + "history.db";
    std::vector<pid_t> kids;
    for (int i = 0; i < 4; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            int rc = 0;
            try {
                HistoryStore s(path);
                s.Add({{Seo(kJan1 + i, "example.com", "baidu", 0, "1")}, {}, {}, {}, {}});
                rc = s.Version() == HistorySchemaVersion() ? 0 : 3;
            } catch (const SqliteError &e) {
                std::fprintf(stderr, "process %d: %s (%d)\n", i, e.what(), e.code());
                rc = 2;
            } catch (const std::exception &e) {
                std::fprintf(stderr, "process %d: %s\n", i, e.what());
                rc = 2;
            }
            _exit(rc);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    }
    HistoryStore s(path);
    EXPECT_EQ(s.Db().QueryInt("SELECT count(*) FROM seo"), 4);
}

} // namespace
} // namespace norvex
