// The site watch against a real HTTP server on loopback: checks run when due on the
// program clock, alerts come once per change, results reach the hooks and the history,
// and the worker answers "check now" and stop.
#include "health/HealthWatcher.h"
#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "health/HealthNotice.h"
#include "support/HttpTestServer.h"
#include "support/RecordingSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace norvex {
namespace {

// One minute in milliseconds, the unit of the program clock that RunDue and NextPassMs use in
// these tests.
constexpr uint64_t kMin = 60 * 1000;

// Records what the hooks report. Every field is guarded by m, and cv is notified only when a
// result arrives, so a test can wait on results but not on alerts or saved state.
struct Seen {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> alerts;
    std::vector<HealthLevel> levels;
    std::string state;
    int results = 0;
};

// The hooks capture seen by reference, so it must outlive the watcher and any worker thread that
// may still call them. Alerts are kept as the plain text of their notice, so they compare without
// the line-break tag that AlertNotice adds. saveState keeps only the latest string, which the
// restart case hands to a new watcher.
HealthWatcherHooks Hooks(Seen &seen) {
    HealthWatcherHooks h;
    h.onResult = [&seen](const SiteCheckResult &, HealthLevel l) {
        std::lock_guard lock(seen.m);
        seen.levels.push_back(l);
        ++seen.results;
        seen.cv.notify_all();
    };
    h.onAlerts = [&seen](const std::vector<HealthAlert> &alerts) {
        std::lock_guard lock(seen.m);
        for (const auto &a : alerts)
            seen.alerts.push_back(PlainText(AlertNotice(a).content));
    };
    h.saveState = [&seen](const std::string &s) {
        std::lock_guard lock(seen.m);
        seen.state = s;
    };
    return h;
}

class HealthWatcherTest : public ::testing::Test {
protected:
    // The handler reads status on every request, so a test can switch the answer between checks
    // without restarting the server. The one watched site is the server's root.
    HealthWatcherTest() {
        server.On("/", [this](const test::TestRequest &) {
            test::TestResponse r;
            r.status = status.load();
            r.body = "page";
            return r;
        });
        WatchedSite site;
        EXPECT_TRUE(ParseWatchedUrl(server.Base() + "/", site));
        sites = {site};
    }
    test::HttpTestServer server;
    // Atomic because the server's thread reads it while the test thread writes it.
    std::atomic<int> status{200};
    std::vector<WatchedSite> sites;
    WatchConfig cfg;
};

TEST_F(HealthWatcherTest, ChecksWhenDueAndAlertsOncePerChange) {
    test::ScopedSink sink;
    Seen seen;
    HealthWatcher w(cfg, sites, Hooks(seen));
    std::stop_source never;
    // at is the program clock in milliseconds, checked is what RunDue must return, and level is
    // the site's level after that call.
    struct Step {
        uint64_t at;
        int status;
        int checked;
        size_t alerts; // alerts so far
        HealthLevel level;
    };
    // At 0 the page answers 200 and is checked. At 1 minute nothing is due. At 5 minutes the first
    // 503 only raises Warning. At 10 minutes the second 503 makes it Failed and sends the first
    // alert. At 15 minutes it stays Failed with no new alert. At 20 minutes a 200 brings it back
    // to Ok with the second alert.
    const Step steps[] = {
        {0, 200, 1, 0, HealthLevel::Ok},
        {1 * kMin, 503, 0, 0, HealthLevel::Ok},
        {5 * kMin, 503, 1, 0, HealthLevel::Warning},
        {10 * kMin, 503, 1, 1, HealthLevel::Failed},
        {15 * kMin, 503, 1, 1, HealthLevel::Failed},
        {20 * kMin, 200, 1, 2, HealthLevel::Ok},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.at / kMin);
        // Set before RunDue, so the check made by that call sees the new status.
        status = st.status;
        EXPECT_EQ(w.RunDue(st.at, never.get_token()), st.checked);
        EXPECT_EQ(seen.alerts.size(), st.alerts);
        EXPECT_EQ(w.Level(sites[0].name), st.level);
    }
    ASSERT_EQ(seen.alerts.size(), 2u);
    EXPECT_EQ(seen.alerts[0], "☆ 网站无法正常访问（网站返回错误状态 503）；");
    EXPECT_EQ(seen.alerts[1], "☆ 网站已恢复正常访问；");
    // Every check is in the history, from the watch.
    auto rows = sink->Health();
    // There are five rows, for the checks at 0, 5, 10, 15 and 20 minutes, because the 1-minute
    // call checked nothing. rows[2] is the 10-minute check and rows[4] the 20-minute one.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].state, "status");
    EXPECT_EQ(rows[2].level, 3);
    EXPECT_EQ(rows[2].source, "watch");
    EXPECT_EQ(rows[4].state, "up");

    // A restart from the saved state: down again is said once, not at the first failure.
    status = 503;
    // Two more failing checks, at 25 and 30 minutes, go through Warning and then Failed again, so
    // exactly one more alert is sent.
    w.RunDue(25 * kMin, never.get_token());
    w.RunDue(30 * kMin, never.get_token());
    ASSERT_EQ(seen.alerts.size(), 3u);
    Seen again;
    // The saved state restores the Failed level, so the first check after the restart, still
    // failing, is no change and sends nothing.
    HealthWatcher restarted(cfg, sites, Hooks(again), seen.state);
    EXPECT_EQ(restarted.Level(sites[0].name), HealthLevel::Failed);
    restarted.RunDue(0, never.get_token());
    // The streamed message is built only when the expectation fails, so front() is never called on
    // an empty vector.
    EXPECT_TRUE(again.alerts.empty()) << again.alerts.front();
    EXPECT_EQ(restarted.Counts(), std::make_pair(1, 0));
}

TEST_F(HealthWatcherTest, WorkerChecksNowAndStops) {
    // Cleared before and after, so threads or state left by other tests do not count in JoinAll.
    WorkerThreads::Instance().ResetForTests();
    Seen seen;
    // Held in a shared_ptr so the worker can keep the watcher alive while a pass runs. The reset
    // below drops the test's share.
    auto watcher = std::make_shared<HealthWatcher>(cfg, sites, Hooks(seen));
    HealthWatcher &w = *watcher;
    ASSERT_TRUE(w.StartPass());
    // wait_for returns false only if 20 seconds pass without the predicate, checked under seen.m,
    // becoming true.
    std::unique_lock lock(seen.m);
    ASSERT_TRUE(
        seen.cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen.results >= 1; }));
    // Released before calling into the watcher, so the worker's onResult, which takes the same
    // mutex, is not held up.
    lock.unlock();
    EXPECT_GT(w.NextPassMs(), 4 * kMin) << "the next HTTP check is 5 minutes away";
    w.CheckNow(sites[0].name); // due again at once, and a pass starts
    lock.lock();
    ASSERT_TRUE(
        seen.cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen.results >= 2; }));
    lock.unlock();
    // After Stop, StartPass refuses. Once the watcher is released, JoinAll must see every worker
    // thread end within 5 seconds.
    w.Stop(std::chrono::seconds(10));
    EXPECT_FALSE(w.StartPass()) << "a stopped watcher stays stopped";
    watcher.reset(); // the worker has let go too: nothing runs on after this
    EXPECT_TRUE(WorkerThreads::Instance().JoinAll(std::chrono::seconds(5)));
    WorkerThreads::Instance().ResetForTests();
}

// A thousand sites on two host names of one loopback server: one pass checks every one
// of them, never more than two at once per host name, many at once overall, and no
// site is left out or dropped past a count.
TEST(HealthWatcherScale, ThousandSitesOnePassPerHostLimit) {
    test::HttpTestServer server;
    std::mutex m;
    std::map<std::string, int> now, most;
    std::set<std::string> asked;
    // Counts requests in flight per Host header and keeps the highest count per host. asked holds
    // host plus query, so 1000 distinct entries means every site was requested.
    server.On("/s", [&](const test::TestRequest &req) {
        auto host = req.headers.find("Host");
        // A request without a Host header would be counted under "?", adding a third key and
        // failing the check on most.size().
        std::string h = host == req.headers.end() ? "?" : host->second;
        {
            std::lock_guard lock(m);
            most[h] = std::max(most[h], ++now[h]);
            asked.insert(h + req.query);
        }
        // The 3 ms pause keeps each request in flight long enough for overlapping requests to show
        // in the counts.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::lock_guard lock(m);
        --now[h];
        test::TestResponse r;
        r.body = "ok";
        return r;
    });
    WatchConfig cfg;
    cfg.seoSites = false;
    // Up to 32 checks may run at once overall, while the asserts below expect at most 2 at once
    // per host name.
    cfg.parallel = 32;
    std::string port = std::to_string(server.Port());
    for (int i = 0; i < 1000; ++i) {
        WatchedSite s;
        std::string host = i % 2 ? "localhost" : "127.0.0.1";
        ASSERT_TRUE(ParseWatchedUrl("http://" + host + ":" + port + "/s?n=" + std::to_string(i), s));
        s.slot = i + 1;
        cfg.userSites.push_back(s);
    }
    // With SEO sites off and an empty settings record, the list must be exactly the 1000 user
    // sites.
    std::vector<WatchedSite> sites = cfg.Sites(SettingsRecord{});
    ASSERT_EQ(sites.size(), 1000u);
    Seen seen;
    HealthWatcher w(cfg, sites, Hooks(seen));
    std::stop_source never;
    EXPECT_EQ(w.RunDue(0, never.get_token()), 1000);
    EXPECT_EQ(asked.size(), 1000u);
    EXPECT_EQ(seen.results, 1000);
    ASSERT_EQ(most.size(), 2u);
    for (const auto &[host, n] : most)
        EXPECT_LE(n, 2) << host;
    CheckPoolReport pass = w.LastPass();
    // Each host alone is held to 2, so 3 or more in flight means both hosts were being checked at
    // the same time.
    EXPECT_GE(pass.maxInFlight, 3u) << "the two hosts were checked side by side";
    EXPECT_EQ(pass.Count(JobOutcome::Finished), 1000u);
    EXPECT_EQ(w.RunDue(60 * 1000, never.get_token()), 0) << "nothing due a minute later";
}

TEST(HealthNotice, TextsInTheLookOfTheSeoNotices) {
    struct Case {
        HealthAlert alert;
        const char *title;
        const char *content;
    };
    // The two numbers of each alert are the days left and the reminder threshold shown in
    // brackets, and the last string is the reason. Every content ends in a line-break tag.
    const Case cases[] = {
        {{"shop.example.com", AlertKind::SiteDown, HealthLevel::Failed, 0, 0,
          "Timeout was reached"},
         "[shop.example.com] 网站访问",
         "☆ 网站无法正常访问（Timeout was reached）；<br/>"},
        {{"a.test", AlertKind::CertExpiring, HealthLevel::Warning, 6, 7, ""},
         "[a.test] 安全证书",
         "☆ SSL 证书还有 6 天到期（提醒：7 天）；<br/>"},
        {{"a.test", AlertKind::CertInvalid, HealthLevel::Failed, 60, 0, "name mismatch: CN=b.test"},
         "[a.test] 安全证书",
         "☆ SSL 证书无效（name mismatch: CN=b.test）；<br/>"},
        {{"a.test", AlertKind::DomainExpiring, HealthLevel::Warning, 29, 30, ""},
         "[a.test] 域名到期",
         "☆ 域名还有 29 天到期，请及时续费（提醒：30 天）；<br/>"},
        {{"a.test", AlertKind::DomainExpired, HealthLevel::Failed, -1, 0, ""},
         "[a.test] 域名到期",
         "☆ 域名已过期，请尽快续费；<br/>"},
    };
    for (const auto &c : cases) {
        NoticeItem n = AlertNotice(c.alert);
        EXPECT_EQ(n.title, c.title);
        EXPECT_EQ(n.content, c.content);
    }
    // A pass with alerts of two checks: one notice, the site's name as the title.
    NoticeItem both = AlertsNotice({cases[0].alert, cases[1].alert});
    EXPECT_EQ(both.title, "[shop.example.com] 网站监控");
    EXPECT_EQ(
        PlainText(both.content),
        "☆ 网站无法正常访问（Timeout was reached）；\n☆ SSL 证书还有 6 天到期（提醒：7 天）；");
    // UTF-8 reasons become program text; what code page 936 lacks turns into '?'.
    HealthAlert utf8{"a.test",
                     AlertKind::CertInvalid,
                     HealthLevel::Failed,
                     1,
                     0,
                     "CN=\xe6\xb5\x8b\xe8\xaf\x95 \xf0\x9f\x98\x80"};
    EXPECT_EQ(AlertNotice(utf8).content, "☆ SSL 证书无效（CN=测试 ?）；<br/>");

    // Going by the expected texts, the second argument is the failed count and the third the
    // warning count. Zero counts are left out, and no sites at all gives its own text.
    EXPECT_EQ(HealthSummary(3, 0, 0), "网站监控：3 个网站正常");
    EXPECT_EQ(HealthSummary(3, 1, 1), "网站监控：3 个网站，1 个故障，1 个警告");
    EXPECT_EQ(HealthSummary(0, 0, 0), "网站监控：未添加网站");
}

} // namespace
} // namespace norvex
