#include "nettools/ServerMonitor.h"
#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

class RecordingWindow : public WindowTarget {
public:
    void ArmTimer(int id, int ms) override {
        std::lock_guard g(m);
        armed.emplace_back(id, ms);
    }
    void KillTimerQueued(int) override {}
    void Invalidate() override {}
    void PostMessage(unsigned, intptr_t, intptr_t) override {}
    std::vector<std::pair<int, int>> Armed() {
        std::lock_guard g(m);
        return armed;
    }

private:
    std::mutex m;
    std::vector<std::pair<int, int>> armed;
};

// Stands in for PingMonitorRun: a host named "ok..." answers everything and empties
// the text; any other host leaves a log line.
class ServerMonitorPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings(1, 10, "");
        monitor.SetPingRunner(
            [this](const std::string &host, std::string &text, std::mutex &lock, std::stop_token) {
                hosts.push_back(host);
                if (during)
                    during(host);
                std::lock_guard g(lock);
                if (host.rfind("ok", 0) == 0)
                    text.clear();
                else
                    text += "log of " + host + "\r\n";
            });
    }
    void TearDown() override { AppSettings.Replace(SettingsRecord{}); }

    static void Settings(int on, int delay, const std::string &list) {
        SettingsRecord r;
        r.AutoPingAndPrompt = on;
        r.PingDelay = delay;
        r.PingAddress = list;
        AppSettings.Replace(r);
    }
    void Pass(std::stop_token stop = {}) { ServerMonitorPass(monitor.SharedState(), handle, stop); }

    test::FakeClock clock;
    test::ScopedClock scoped{clock};
    RecordingWindow window;
    WindowHandle handle{&window};
    ServerMonitor monitor;
    std::vector<std::string> hosts;
    std::function<void(const std::string &)> during;
};

TEST(PingAddressSplit, KeepsEveryPiece) {
    struct Case {
        const char *list;
        std::vector<std::string> hosts;
    } cases[] = {
        {"", {""}},
        {"a.com", {"a.com"}},
        {"a.com, b.com", {"a.com", " b.com"}},
        {"a,,b,", {"a", "", "b", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitPingAddress(c.list), c.hosts) << c.list;
}

TEST_F(ServerMonitorPassTest, SecondServerWithoutLossEmptiesTheAlert) {
    Settings(1, 10, "slow.example,ok.example");
    std::optional<std::string> shownDuringPause;
    during = [&](const std::string &host) {
        if (host == "ok.example")
            shownDuringPause = monitor.AlertToShow(true);
    };
    Pass();
    EXPECT_EQ(hosts, (std::vector<std::string>{"slow.example", "ok.example"}));
    ASSERT_TRUE(shownDuringPause.has_value());
    EXPECT_EQ(*shownDuringPause, "服务器网速慢，详细信息：\r\nlog of slow.example\r\n");
    EXPECT_EQ(monitor.AlertText(), "");
    EXPECT_TRUE(monitor.AlertPending());
    EXPECT_FALSE(monitor.AlertToShow(true).has_value()) << "nothing left to show";
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(10),
                                                                      std::chrono::seconds(10)}));
    EXPECT_EQ(window.Armed(), (std::vector<std::pair<int, int>>{{1002, 600000}}));
}

TEST_F(ServerMonitorPassTest, LinesWrittenWhileTheBoxIsOpenAreDropped) {
    Settings(1, 10, "a.example,b.example");
    std::optional<std::string> box;
    during = [&](const std::string &host) {
        if (host == "b.example")
            box = monitor.AlertToShow(true); // the box opens and stays open
    };
    Pass();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(*box, "服务器网速慢，详细信息：\r\nlog of a.example\r\n");
    EXPECT_EQ(monitor.AlertText(), "log of a.example\r\nlog of b.example\r\n");
    monitor.AlertClosed();
    EXPECT_EQ(monitor.AlertText(), "");
    EXPECT_FALSE(monitor.AlertPending());
    EXPECT_FALSE(monitor.AlertToShow(true).has_value());
}

TEST_F(ServerMonitorPassTest, AlertConditionNeedsMonitorTextAndFlag) {
    Settings(1, 10, "a.example");
    EXPECT_FALSE(monitor.AlertToShow(true).has_value()) << "nothing pending yet";
    Pass();
    EXPECT_FALSE(monitor.AlertToShow(false).has_value()) << "monitor switched off";
    EXPECT_TRUE(monitor.AlertToShow(true).has_value());
    monitor.Reset();
    EXPECT_FALSE(monitor.AlertToShow(true).has_value());
}

TEST_F(ServerMonitorPassTest, EmptyListPingsAnEmptyName) {
    Settings(1, 10, "");
    Pass();
    EXPECT_EQ(hosts, (std::vector<std::string>{""}));
    EXPECT_TRUE(monitor.AlertPending());
}

TEST_F(ServerMonitorPassTest, SwitchedOffMidPassDoesNotRearm) {
    Settings(1, 10, "a.example,b.example");
    during = [&](const std::string &host) {
        if (host == "a.example")
            Settings(0, 10, "a.example,b.example");
    };
    Pass();
    EXPECT_EQ(hosts.size(), 2u) << "the pass completes its list";
    EXPECT_TRUE(window.Armed().empty());
    EXPECT_FALSE(monitor.AlertToShow(AppSettings.Snapshot().AutoPingAndPrompt != 0).has_value());
}

TEST_F(ServerMonitorPassTest, DelayIsReadAtTheEnd) {
    Settings(1, 10, "ok.example");
    during = [&](const std::string &) { Settings(1, 25, "ok.example"); };
    Pass();
    EXPECT_EQ(window.Armed(), (std::vector<std::pair<int, int>>{{1002, 25 * 60000}}));
}

TEST_F(ServerMonitorPassTest, StopEndsThePassWithoutRearming) {
    Settings(1, 10, "a.example,b.example");
    std::stop_source src;
    during = [&](const std::string &) { src.request_stop(); };
    Pass(src.get_token());
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.example"}));
    EXPECT_TRUE(window.Armed().empty());
}

TEST_F(ServerMonitorPassTest, StartRunsThePassOnAWorker) {
    Settings(1, 10, "a.example");
    ASSERT_TRUE(monitor.Start(handle));
    ASSERT_TRUE(WorkerThreads::Instance().JoinAll(std::chrono::seconds(30)));
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.example"}));
    EXPECT_EQ(window.Armed(), (std::vector<std::pair<int, int>>{{1002, 600000}}));
    handle.Detach();
}

} // namespace
} // namespace norvex
