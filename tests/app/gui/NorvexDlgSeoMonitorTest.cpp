// The main window's SEO monitor passes against loopback engines: new settings while a
// pass waits on an engine.
#include "app/gui/NorvexDlg.h"
#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/RunnerLock.h"
#include "core/SettingsWriteFailure.h"
#include "core/WorkerThreads.h"
#include "seo/FakeEngines.h"
#include "seo/SeoMonitorRunner.h"
#include "seo/SeoRecord.h"
#include "support/FakeClock.h"
#include "support/QtTestApp.h"
#include "ui/gui/QtText.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace norvex {
namespace {

using namespace std::chrono_literals;

bool PollFor(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    return done();
}

class NorvexDlgSeoMonitorTest : public testing::Test {
protected:
    void SetUp() override {
        test::App();
        WorkerThreads::Instance().ResetForTests();
        SettingsRecord rec;
        rec.IsNew = 0;
        rec.AutoSeo = 1;
        rec.AutoPrompt = 0; // notices stay in the queue, where the test counts them
        rec.AutoPingAndPrompt = 0;
        rec.AutoUpdate = 0;
        rec.AutoBind = 0;
        rec.SeoSites = {{"url_0", "example.com"}};
        AppSettings.Replace(rec);
        CInitFile().WriteString("CONFIG", "IsNew", "0");
    }
    void TearDown() override {
        Release();
        dlg.reset();
        WorkerThreads::Instance().ResetForTests();
        AppSettings.Replace(SettingsRecord{});
    }
    void Release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
    std::string Baidu(int mode) {
        std::lock_guard lock(mutex);
        return test::EnginePage(test::BaiduFragment(mode ? baiduLinks : baiduSite));
    }

    // Before the engines: the held request may still use them while the servers close.
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::string baiduSite = "1,230,000";
    std::string baiduLinks = "8,100";
    int calls = 0;
    test::FakeEngines engines;
    test::FakeClock clock;
    test::ScopedClock scoped{clock};
    std::unique_ptr<CNorvexDlg> dlg;
};

TEST_F(NorvexDlgSeoMonitorTest, NewSettingsStopThePassUnderWayBeforeTheNextStarts) {
    test::ServeTypicalPages(engines);
    // The start-up pass's first request is answered late, with the page of that time.
    auto firstAsked = std::make_shared<std::promise<void>>();
    engines.Server("seo.baidu").On("/s", [this, firstAsked](const test::TestRequest &req) {
        int mode = req.query.find("link%3A") != std::string::npos ? 1 : 0;
        test::TestResponse r;
        r.body = Baidu(mode);
        std::unique_lock lock(mutex);
        if (calls++ == 0) {
            firstAsked->set_value();
            cv.wait_for(lock, 60s, [&] { return released; });
        }
        return r;
    });

    dlg = std::make_unique<CNorvexDlg>();
    dlg->messageBox = [](const QString &) {};
    ASSERT_TRUE(dlg->OnInitDialog());
    ASSERT_EQ(firstAsked->get_future().wait_for(30s), std::future_status::ready);

    // The engine's count grows; the user confirms the settings dialog meanwhile.
    {
        std::lock_guard lock(mutex);
        baiduSite = "2,000,000";
    }
    dlg->OnSettingsApplied(0);
    ASSERT_TRUE(PollFor(
        [&] {
            std::string v;
            CInitFile().ReadString("LINKS", "url_0", "", v);
            return !v.empty();
        },
        60s));
    // Now the late answer arrives; every worker is given time to finish.
    Release();
    ASSERT_TRUE(WorkerThreads::Instance().JoinAll(60s));

    SeoData stored = ReadSeoRecord(CInitFile(), "RESULT", "url_0");
    EXPECT_EQ(stored.baidu, "2,000,000");
    EXPECT_EQ(stored.google, "1,230");
    // One pass's notices, each change once: inclusion and backlinks.
    EXPECT_EQ(dlg->Notices().Size(), 2u);
    // The stopped pass asked one engine; the new pass asked 7 + 6.
    EXPECT_EQ(engines.TotalRequests(), 14u);
}

TEST_F(NorvexDlgSeoMonitorTest, AReadOnlySettingsFileIsToldOnceAndNothingIsReported) {
    test::ServeTypicalPages(engines);
    ResetSettingsWriteFailures();
    const std::string path = engines.SettingsPath();
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string before = engines.Dir().Read("norvex.ini");
    std::vector<std::string> boxes;
    dlg = std::make_unique<CNorvexDlg>();
    dlg->messageBox = [&boxes](const QString &text) { boxes.push_back(QStringToAnsi(text)); };
    ASSERT_TRUE(dlg->OnInitDialog());
    ASSERT_TRUE(test::WaitFor([&] { return !boxes.empty(); }, 30000));
    // A second pass fails the same way and says nothing more.
    ASSERT_TRUE(PollFor([&] { return !dlg->SeoMonitor().Running(); }, 30s));
    dlg->OnSettingsApplied(0);
    ASSERT_TRUE(PollFor([&] { return dlg->SeoMonitor().PassesStarted() == 2; }, 30s));
    ASSERT_TRUE(PollFor([&] { return !dlg->SeoMonitor().Running(); }, 30s));
    test::WaitFor([] { return false; }, 200);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("只读"), std::string::npos);
    EXPECT_NE(boxes[0].find(path), std::string::npos);
    EXPECT_EQ(dlg->Notices().Size(), 0u);
    EXPECT_EQ(engines.Dir().Read("norvex.ini"), before);
    EXPECT_EQ(engines.TotalRequests(), 26u);
}

// `norvex-cli serve` holds the runner lock of the settings file: the window runs no pass
// of its own until the service has ended, then takes the monitors over.
TEST_F(NorvexDlgSeoMonitorTest, TheServiceRunsTheMonitorsAndTheWindowTakesOverAfterIt) {
    test::ServeTypicalPages(engines);
    auto service = std::make_unique<RunnerLock::Result>(
        RunnerLock::TryAcquire(engines.SettingsPath(), RunnerRole::Service));
    ASSERT_EQ(service->outcome, RunnerLock::Outcome::Acquired);
    dlg = std::make_unique<CNorvexDlg>();
    dlg->messageBox = [](const QString &) {};
    ASSERT_TRUE(dlg->OnInitDialog());
    EXPECT_TRUE(dlg->MonitorsElsewhere());
    std::this_thread::sleep_for(1500ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(engines.TotalRequests(), 0u) << "nothing is checked twice";
    dlg->RetryRunnerLock();
    EXPECT_TRUE(dlg->MonitorsElsewhere()) << "the service still runs";

    service.reset();
    dlg->RetryRunnerLock();
    EXPECT_FALSE(dlg->MonitorsElsewhere());
    EXPECT_EQ(RunnerLock::Holder(engines.SettingsPath()), RunnerRole::Desktop);
    ASSERT_TRUE(PollFor([&] { return engines.TotalRequests() >= 13u; }, 60s));
    ASSERT_TRUE(WorkerThreads::Instance().JoinAll(60s));
}

} // namespace
} // namespace norvex
