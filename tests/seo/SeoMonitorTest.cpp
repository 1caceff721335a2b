#include "seo/SeoMonitor.h"
#include "seo/SeoFetchMarks.h"
#include "FakeClock.h"
#include "FakeEngines.h"
#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/WorkerThreads.h"
#include "seo/SeoMonitorRunner.h"
#include "seo/SeoRecord.h"

#include <gtest/gtest.h>

#include <mutex>

#include <future>

namespace norvex {
namespace {

using test::EnginePage;

class FakeWindow : public WindowTarget {
public:
    void ArmTimer(int id, int ms) override {
        std::lock_guard lock(mutex);
        armed.emplace_back(id, ms);
    }
    void KillTimerQueued(int) override {}
    void Invalidate() override {}
    void PostMessage(unsigned, intptr_t, intptr_t) override {}
    std::vector<std::pair<int, int>> Armed() {
        std::lock_guard lock(mutex);
        return armed;
    }

    std::mutex mutex;
    std::vector<std::pair<int, int>> armed;
};

class SeoMonitorTest : public ::testing::Test {
protected:
    SeoMonitorTest() : scoped(clock), window(&fakeWindow) {
        std::tm t{};
        t.tm_hour = 9;
        t.tm_min = 5;
        t.tm_sec = 3;
        clock.SetLocal(t);
        target.window = window;
        target.notices = queue;
    }
    ~SeoMonitorTest() override {
        window.Detach();
        AppSettings.Replace(SettingsRecord{});
    }
    void SetSites(std::map<std::string, std::string> sites, int autoSeo = 1, int delay = 10) {
        SettingsRecord rec;
        rec.SeoSites = std::move(sites);
        rec.AutoSeo = autoSeo;
        rec.AutoSeoDelay = delay;
        AppSettings.Replace(rec);
    }
    std::string Stored(const char *section, const char *key) {
        std::string v;
        CInitFile().ReadString(section, key, "<absent>", v);
        return v;
    }
    std::vector<NoticeItem> Notices() {
        std::vector<NoticeItem> out;
        while (auto n = queue->Take())
            out.push_back(*n);
        return out;
    }
    int Pass() {
        std::stop_source never;
        return SeoMonitorProc(target, never.get_token());
    }

    test::FakeEngines engines;
    test::FakeClock clock;
    test::ScopedClock scoped;
    FakeWindow fakeWindow;
    WindowHandle window;
    std::shared_ptr<NoticeQueue> queue = std::make_shared<NoticeQueue>();
    SeoMonitorTarget target;
};

TEST_F(SeoMonitorTest, FirstPassReportsEveryCountFromZero) {
    SetSites({{"url_0", "example.com"}});
    test::ServeTypicalPages(engines);
    EXPECT_EQ(Pass(), 0);
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].title, "[example.com] 搜索引擎收录");
    EXPECT_EQ(notices[0].content, "[9：5：3] SEO数据变化情况如下：<br/>"
                                  "☆ 百度收录由 0 到 1,230,000；<br/>"
                                  "☆ 谷歌收录由 0 到 1,230；<br/>"
                                  "☆ live收录由 0 到 12,345；<br/>"
                                  "☆ 搜搜收录由 0 到 2,100；<br/>"
                                  "☆ 搜狗收录由 0 到 7,890；<br/>"
                                  "☆ 雅虎收录由 0 到 12,300；<br/>"
                                  "☆ 有道收录由 0 到 123,456,789；<br/>");
    EXPECT_EQ(notices[0].detail, "");
    EXPECT_EQ(notices[1].title, "[example.com] 反向链接");
    // No live line in a backlink report.
    EXPECT_EQ(notices[1].content, "[9：5：3] SEO数据变化情况如下：<br/>"
                                  "☆ 百度反链由 0 到 8,100；<br/>"
                                  "☆ 谷歌反链由 0 到 310；<br/>"
                                  "☆ 搜搜反链由 0 到 33；<br/>"
                                  "☆ 搜狗反链由 0 到 22；<br/>"
                                  "☆ 雅虎反链由 0 到 456；<br/>"
                                  "☆ 有道反链由 0 到 44；<br/>");
    EXPECT_EQ(Stored("RESULT", "url_0"), "1,230,000|1,230|12,345|2,100|7,890|12,300|123,456,789");
    EXPECT_EQ(Stored("LINKS", "url_0"), "8,100|310|0|33|22|456|44");
    EXPECT_EQ(engines.TotalRequests(), 13u);
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)}));
    EXPECT_EQ(fakeWindow.Armed(), (std::vector<std::pair<int, int>>{{1001, 600000}}));
}

TEST_F(SeoMonitorTest, ChangedCountsAreReportedAndFreshZerosKeepTheStoredCount) {
    SetSites({{"url_0", "example.com"}});
    CInitFile ini;
    ini.WriteString("RESULT", "url_0", "1,230|1,230|0|ABC|0|0|0");
    ini.WriteString("LINKS", "url_0", "5|5|77|5|5|5|5");
    engines.SetPage("seo.google", 0, EnginePage(test::GoogleFragment("1,250", 0)));
    engines.SetPage("seo.soso", 0, EnginePage(test::SosoFragment("abc")));
    Pass();
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].content,
              "[9：5：3] SEO数据变化情况如下：<br/>☆ 谷歌收录由 1,230 到 1,250；<br/>");
    // "abc" is no count: the stored text stays.
    EXPECT_EQ(Stored("RESULT", "url_0"), "1,230|1,250|0|ABC|0|0|0");
    // Nothing obtained: the stored counts stay, the backlink live becomes "0".
    EXPECT_EQ(Stored("LINKS", "url_0"), "5|5|0|5|5|5|5");
}

TEST_F(SeoMonitorTest, AStoredRecordOfBarsOnlyIsReadByTheRules) {
    SetSites({{"url_0", "example.com"}});
    CInitFile().WriteString("RESULT", "url_0", std::string(255, '|').c_str());
    engines.SetPage("seo.google", 0, EnginePage(test::GoogleFragment("1,250", 0)));
    Pass();
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    // The value comes back cut to 254 bytes: six empty fields and 248 bars for yodao,
    // which a fresh "0" keeps.
    EXPECT_EQ(notices[0].content,
              "[9：5：3] SEO数据变化情况如下：<br/>☆ 谷歌收录由  到 1,250；<br/>");
    EXPECT_NE(
        engines.Dir().Read("norvex.ini").find("url_0=|1,250|||||" + std::string(248, '|') + "\r\n"),
        std::string::npos);
}

TEST_F(SeoMonitorTest, KeysOfSlotsWithoutASiteAreDeleted) {
    SetSites({{"url_0", "example.com"}, {"url_1", ""}});
    CInitFile ini;
    ini.WriteString("RESULT", "url_0", "1|1|1|1|1|1|1");
    ini.WriteString("RESULT", "url_5", "2|2|2|2|2|2|2");
    ini.WriteString("LINKS", "url_1", "3|3|3|3|3|3|3");
    ini.WriteString("LINKS", "url_7", "3|3|3|3|3|3|3");
    Pass();
    EXPECT_EQ(Stored("RESULT", "url_0"), "1|1|1|1|1|1|1");
    EXPECT_EQ(Stored("RESULT", "url_5"), "<absent>");
    EXPECT_EQ(Stored("LINKS", "url_1"), "<absent>");
    EXPECT_EQ(Stored("LINKS", "url_7"), "<absent>");
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(AppSettings.Snapshot().SeoSites.size(), 10u);
}

TEST_F(SeoMonitorTest, WithoutSitesAPassOnlyDeletesKeysAndRearms) {
    SetSites({}, 1, 15);
    CInitFile().WriteString("LINKS", "url_9", "3|3|3|3|3|3|3");
    Pass();
    EXPECT_EQ(Stored("LINKS", "url_9"), "<absent>");
    EXPECT_EQ(engines.TotalRequests(), 0u);
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_EQ(fakeWindow.Armed(), (std::vector<std::pair<int, int>>{{1001, 900000}}));
}

TEST_F(SeoMonitorTest, TimerIsRearmedOnlyWhileAutoSeoIsOn) {
    SetSites({}, 0);
    Pass();
    EXPECT_TRUE(fakeWindow.Armed().empty());

    // Turned off while the pass runs: that pass is the last.
    SetSites({{"url_0", "example.com"}}, 1);
    engines.Server("seo.baidu").On("/s", [](const test::TestRequest &) {
        std::lock_guard lock(AppSettings.Mutex());
        AppSettings.AutoSeo = 0;
        return test::TestResponse{};
    });
    Pass();
    EXPECT_TRUE(fakeWindow.Armed().empty());
}

TEST_F(SeoMonitorTest, StopMidPassStoresNothingMoreAndLeavesTheTimer) {
    SetSites({{"url_0", "a.com"}, {"url_1", "b.com"}});
    test::ServeTypicalPages(engines);
    std::stop_source stop;
    engines.Server("seo.baidu").On("/s", [&stop](const test::TestRequest &) {
        stop.request_stop();
        return test::TestResponse{};
    });
    EXPECT_EQ(SeoMonitorProc(target, stop.get_token()), 0);
    EXPECT_EQ(Stored("RESULT", "url_0"), "<absent>");
    EXPECT_TRUE(Notices().empty());
    EXPECT_TRUE(fakeWindow.Armed().empty());
    for (const auto &r : engines.Server("seo.google").Requests())
        EXPECT_EQ(r.target.find("b.com"), std::string::npos);
}

TEST(SeoMonitorWorker, RunsOnTheWorkerFacilityAndStopsAtShutdown) {
    test::FakeEngines engines;
    test::ServeTypicalPages(engines);
    FakeWindow fakeWindow;
    WindowHandle window(&fakeWindow);
    auto queue = std::make_shared<NoticeQueue>();
    SettingsRecord rec;
    rec.SeoSites = {{"url_0", "example.com"}};
    AppSettings.Replace(rec);
    test::FakeClock clock;
    test::ScopedClock scoped(clock);
    SeoMonitorRunner runner(window, queue);

    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(WorkerThreads::Instance().JoinAll(std::chrono::seconds(60)));
    EXPECT_EQ(queue->Size(), 2u);
    EXPECT_EQ(fakeWindow.Armed().size(), 1u);
    EXPECT_FALSE(runner.Running());

    // A pass blocked in a request ends promptly when the program stops.
    CInitFile().WriteString("RESULT", nullptr, nullptr);
    std::promise<void> asked;
    auto askedOnce = std::make_shared<std::once_flag>();
    engines.Server("seo.baidu").On("/s", [&asked, askedOnce](const test::TestRequest &) {
        std::call_once(*askedOnce, [&] { asked.set_value(); });
        test::TestResponse r;
        r.hang = true;
        return r;
    });
    ASSERT_TRUE(runner.Start());
    asked.get_future().wait();
    WorkerThreads::Instance().RequestStopAll();
    EXPECT_TRUE(WorkerThreads::Instance().JoinAll(std::chrono::seconds(20)));
    std::string v;
    CInitFile().ReadString("RESULT", "url_0", "<absent>", v);
    EXPECT_EQ(v, "<absent>");
    EXPECT_EQ(fakeWindow.Armed().size(), 1u);
    EXPECT_FALSE(runner.Start());
    WorkerThreads::Instance().ResetForTests();
    window.Detach();
    AppSettings.Replace(SettingsRecord{});
}

TEST(SeoMonitorCompare, AppendChangeRules) {
    struct Case {
        int kind;
        std::string oldCount, newCount, keptNew, line;
    };
    const Case cases[] = {
        {0, "1,230", "1,250", "1,250", "☆ 谷歌收录由 1,230 到 1,250；<br/>"},
        {1, "1,230", "1,250", "1,250", "☆ 谷歌反链由 1,230 到 1,250；<br/>"},
        {0, "1,230", "0", "1,230", ""},
        {0, "0", "0", "0", ""},
        {0, "0", "5", "5", "☆ 谷歌收录由 0 到 5；<br/>"},
        {0, "ABC", "abc", "abc", ""},
        // Text comparison: a different grouping is a change.
        {0, "1230", "1,230", "1,230", "☆ 谷歌收录由 1230 到 1,230；<br/>"},
        {0, "", "0", "", ""},
    };
    for (const Case &c : cases) {
        std::string report = "x";
        std::string fresh = c.newCount;
        AppendChange(c.kind, "谷歌", c.oldCount, fresh, report);
        EXPECT_EQ(fresh, c.keptNew) << c.oldCount << " -> " << c.newCount;
        EXPECT_EQ(report, "x" + c.line) << c.oldCount << " -> " << c.newCount;
    }
}


// An engine a definitions file added: its change since the last count known is reported
// with the seven's; its first count has nothing to compare with.
TEST_F(SeoMonitorTest, AnAddedEnginesChangeIsReportedToo) {
    SetSites({{"url_0", "example.com"}});
    test::ServeTypicalPages(engines);
    std::mutex countMutex; // the server's thread reads it
    std::string count = "4,321";
    engines.Server("seo.baidu").On("/added", [&](const test::TestRequest &) {
        std::lock_guard lock(countMutex);
        test::TestResponse r;
        r.body = EnginePage("找到约 " + count + " 条结果");
        return r;
    });
    engines.Dir().Write("engines.json",
                        Cp936ToUtf8(R"({"engines":[{"name":"added","label":"新引擎","site":{"base":")" +
                                    engines.Server("seo.baidu").Base() +
                                    R"(","path":"/added?q=%s","markers":["找到约 "],"end":" 条结果"}}]})"));
    SeoFetchMarks::Instance().Clear();
    Pass();
    auto notices = Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].content.find("新引擎"), std::string::npos);
    {
        std::lock_guard lock(countMutex);
        count = "4,400";
    }
    Pass();
    notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].content,
              "[9：5：3] SEO数据变化情况如下：<br/>☆ 新引擎收录由 4,321 到 4,400；<br/>");
    SeoFetchMarks::Instance().Clear();
}

} // namespace
} // namespace norvex
