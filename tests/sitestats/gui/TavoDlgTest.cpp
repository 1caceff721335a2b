#include "sitestats/gui/TavoDlg.h"
#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "platform/Endpoints.h"
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "support/FakeStatsServices.h"
#include "support/HttpTestServer.h"
#include "ui/gui/QtText.h"
#include "support/QtTestApp.h"

#include <QScreen>
#include <gtest/gtest.h>

namespace norvex {
namespace {

// Runs the event loop until `dlg` has been redrawn after a fetch, at most 10 s.
bool WaitRedrawn(CTavoDlg &dlg) {
    return test::WaitForSignal(&dlg, &CTavoDlg::Redrawn);
}

class TavoDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        WorkerThreads::Instance().ResetForTests();
        ini = dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\n");
        SetSettingsFileOverride(ini);
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\r\nstats.api=" + server.Base() + "\r\n"));
        saved = AppSettings.Snapshot();
        SettingsRecord r = saved;
        r.WebID = 1234;
        r.PWD = "pw";
        AppSettings.Replace(r);
    }
    void TearDown() override {
        WorkerThreads::Instance().RequestStopAll();
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(5));
        WorkerThreads::Instance().ResetForTests();
        AppSettings.Replace(saved);
        SetSettingsFileOverride("");
        SetEndpointsFileOverride("");
    }
    size_t ApiRequests() const {
        size_t n = 0;
        for (const auto &r : server.Requests())
            n += r.path == "/client/get_current_data.php";
        return n;
    }

    test::HttpTestServer server;
    test::TempDir dir;
    std::string ini;
    SettingsRecord saved;
};

TEST_F(TavoDlgTest, ShowsLoadingUntilTheFirstFetchThenTheStoredCounters) {
    server.Serve("/client/get_current_data.php", "321|45");
    CTavoDlg dlg;
    EXPECT_EQ(dlg.size(), QSize(107, 44));
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dlg.IpText(), QStringLiteral("loading."));
    EXPECT_EQ(dlg.PvText(), QStringLiteral("loading."));

    ASSERT_TRUE(WaitRedrawn(dlg));
    EXPECT_EQ(ApiRequests(), 1u);
    EXPECT_EQ(dlg.IpText(), QStringLiteral("45"));  // field 1
    EXPECT_EQ(dlg.PvText(), QStringLiteral("321")); // field 0
    EXPECT_EQ(IniGetString(ini, "TAVO", "IP", ""), "45");
    EXPECT_TRUE(dlg.TimerArmed(1));
    EXPECT_FALSE(dlg.Busy());
    // A window that is shown paints without trouble.
    dlg.show();
    dlg.grab();
}

// Another analytics service in the settings: its figures take the counters' places and a
// strip below shows the visitors online; a failed fetch keeps them.
TEST_F(TavoDlgTest, AnalyticsServiceFillsTheCountersAndTheOnlineLine) {
    test::FakeStatsServices fake(server);
    fake.SetAnalyticsSite({"site-7", 7, 321, 4567});
    SetEndpointsFileOverride(dir.Write("endpoints.ini", "[endpoints]\r\n" + fake.EndpointLines()));
    IniWriteString(ini, "ANALYTICS", "Kind", "matomo");
    IniWriteString(ini, "ANALYTICS", "SiteId", "site-7");
    IniWriteString(ini, "ANALYTICS", "Token", "analytics-token");
    CTavoDlg dlg;
    EXPECT_EQ(dlg.size(), QSize(107, 44));
    ASSERT_TRUE(WaitRedrawn(dlg));
    EXPECT_EQ(ApiRequests(), 0u) << "the statistics account is not asked";
    EXPECT_EQ(dlg.IpText(), QStringLiteral("321"));
    EXPECT_EQ(dlg.PvText(), QStringLiteral("4567"));
    EXPECT_EQ(dlg.OnlineText(), AnsiToQString("在线 7"));
    EXPECT_EQ(dlg.size(), QSize(107, 44 + CTavoDlg::kOnlineHeight));
    EXPECT_TRUE(dlg.TimerArmed(1));
    dlg.show();
    dlg.grab();

    fake.ForceAnalyticsStatus(500);
    dlg.OnTimer(1);
    ASSERT_TRUE(WaitRedrawn(dlg));
    EXPECT_EQ(dlg.IpText(), QStringLiteral("321"));
    EXPECT_EQ(dlg.OnlineText(), AnsiToQString("在线 7"));
}

TEST_F(TavoDlgTest, ErrorAnswerKeepsTheCountersInTheFile) {
    IniWriteString(ini, "TAVO", "IP", "7");
    IniWriteString(ini, "TAVO", "PV", "8");
    server.Serve("/client/get_current_data.php", "ERROR");
    CTavoDlg dlg;
    ASSERT_TRUE(WaitRedrawn(dlg));
    EXPECT_EQ(dlg.IpText(), QStringLiteral("7"));
    EXPECT_EQ(dlg.PvText(), QStringLiteral("8"));
    EXPECT_TRUE(dlg.TimerArmed(1)); // the minute cycle goes on
}

TEST_F(TavoDlgTest, BusyFlagKeepsASecondFetchFromStarting) {
    server.ServeSlow("/client/get_current_data.php", std::chrono::milliseconds(800), "1|2");
    CTavoDlg dlg;
    ASSERT_TRUE(dlg.Busy());
    dlg.OnTimer(1); // timer 1 while the first fetch still runs
    ASSERT_TRUE(WaitRedrawn(dlg));
    EXPECT_EQ(ApiRequests(), 1u);
    // Once it has ended, timer 1 starts the next one.
    dlg.OnTimer(1);
    ASSERT_TRUE(WaitRedrawn(dlg));
    EXPECT_EQ(ApiRequests(), 2u);
}

TEST_F(TavoDlgTest, NoAccountNoRequest) {
    SettingsRecord r = AppSettings.Snapshot();
    r.WebID = 0;
    AppSettings.Replace(r);
    server.Serve("/client/get_current_data.php", "1|2");
    CTavoDlg dlg;
    EXPECT_FALSE(dlg.Busy());
    EXPECT_EQ(ApiRequests(), 0u);
}

TEST_F(TavoDlgTest, PlacedTwentyPixelsFromTopAndRight) {
    CTavoDlg dlg;
    dlg.PlaceOnScreen();
    const QRect screen = dlg.screen()->geometry();
    EXPECT_EQ(dlg.x(), screen.right() + 1 - 20 - 107);
    EXPECT_EQ(dlg.y(), screen.top() + 20);
}

// The main window near the top right: the float window opens beside it, not over its
// minimise and close buttons.
TEST_F(TavoDlgTest, PlacedClearOfTheMainWindowsButtons) {
    CTavoDlg dlg;
    const QRect screen = dlg.screen()->geometry();
    const QRect main(screen.right() + 1 - 637, screen.top() + 10, 637, 469);
    dlg.PlaceOnScreen(main);
    EXPECT_EQ(dlg.x(), main.left() - 8 - 107);
    EXPECT_EQ(dlg.y(), screen.top() + 20);
}

TEST_F(TavoDlgTest, WorkerFinishingAfterTheWindowIsGoneTouchesNothing) {
    server.ServeSlow("/client/get_current_data.php", std::chrono::milliseconds(300), "1|2");
    { CTavoDlg dlg; }
    EXPECT_TRUE(WorkerThreads::Instance().JoinAll(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
}

} // namespace
} // namespace norvex
