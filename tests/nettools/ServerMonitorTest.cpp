#include "nettools/ServerMonitor.h"
#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>

namespace norvex {
namespace {

class RecordingWindow : public WindowTarget {
public:
    // Passes can run on worker threads, so armed timers are recorded under the mutex and read back
    // as a copy.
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

// Stands in for PingMonitorRun: a host named "ok..." answers everything and leaves no
// log; any other host leaves a log line.
class ServerMonitorPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings(1, 10, "");
        // Every host is recorded and the optional during hook runs inside the pass. Only hosts
        // starting with ok return an empty log, standing for a server that answered every echo.
        monitor.SetPingRunner([this](const std::string &host, std::stop_token) {
            hosts.push_back(host);
            if (during)
                during(host);
            return host.rfind("ok", 0) == 0 ? std::string() : "log of " + host + "\r\n";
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
    // A default stop_token can never be stopped, so the pass runs to its end unless a test passes
    // its own token.
    void Pass(std::stop_token stop = {}) { ServerMonitorPass(monitor.SharedState(), handle, stop); }

    test::FakeClock clock;
    // The fake clock stays installed for the fixture's life, so the pass's sleeps are recorded
    // rather than waited.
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

// A server that answers every echo leaves no trace: no text, no flag, and the log of an
// earlier server that lost echoes stays for the window to show.
TEST_F(ServerMonitorPassTest, HealthyServersLeaveNoTrace) {
    struct Case {
        const char *list;
        std::string text;
        bool pending;
    } cases[] = {
        {"ok.a,ok.b", "", false},
        {"slow.example,ok.example", "log of slow.example\r\n", true},
        {"ok.example,slow.example", "log of slow.example\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list);
        // Reset clears the previous case's alert, so each list is judged alone.
        monitor.Reset();
        Settings(1, 10, c.list);
        bool boxDuringPass = false;
        during = [&](const std::string &) {
            // Records whether an alert could be shown while the pass is still running.
            boxDuringPass |= monitor.AlertToShow(true).has_value();
        };
        Pass();
        EXPECT_EQ(monitor.AlertText(), c.text);
        EXPECT_EQ(monitor.AlertPending(), c.pending);
        EXPECT_EQ(monitor.AlertToShow(true).has_value(), c.pending);
        if (std::string(c.list).rfind("ok", 0) == 0) {
            EXPECT_FALSE(boxDuringPass) << "nothing to show before a server lost an echo";
        }
    }
    // Three lists of two servers each give six sleeps of 10 s.
    EXPECT_EQ(clock.Sleeps().size(), 6u) << "10 s after every server";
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
    // The box takes the text as it stood when it opened: a's log under a heading line. b's log,
    // written later, only joins the alert text.
    EXPECT_EQ(*box, "服务器网速慢，详细信息：\r\nlog of a.example\r\n");
    EXPECT_EQ(monitor.AlertText(), "log of a.example\r\nlog of b.example\r\n");
    // Closing the box drops everything, including b's line, which the box never showed.
    monitor.AlertClosed();
    EXPECT_EQ(monitor.AlertText(), "");
    EXPECT_FALSE(monitor.AlertPending());
    EXPECT_FALSE(monitor.AlertToShow(true).has_value());
}

TEST_F(ServerMonitorPassTest, AlertConditionNeedsMonitorTextAndFlag) {
    Settings(1, 10, "a.example");
    EXPECT_FALSE(monitor.AlertToShow(true).has_value()) << "nothing pending yet";
    Pass();
    // AlertToShow takes whether the monitor is on. With it off nothing is offered, even though the
    // pass left a log.
    EXPECT_FALSE(monitor.AlertToShow(false).has_value()) << "monitor switched off";
    EXPECT_TRUE(monitor.AlertToShow(true).has_value());
    monitor.Reset();
    EXPECT_FALSE(monitor.AlertToShow(true).has_value());
}

TEST_F(ServerMonitorPassTest, EmptyListPingsAnEmptyName) {
    Settings(1, 10, "");
    Pass();
    // An empty list still makes one run with the empty name. That name does not start with ok, so
    // its log marks the alert pending.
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
    // The delay set during the pass is the one used: 25 minutes, armed as 25 × 60000 ms.
    EXPECT_EQ(window.Armed(), (std::vector<std::pair<int, int>>{{1002, 25 * 60000}}));
}

TEST_F(ServerMonitorPassTest, StopEndsThePassWithoutRearming) {
    Settings(1, 10, "a.example,b.example");
    std::stop_source src;
    // The stop comes while a.example is running. Its returned log is dropped and b.example is
    // never pinged.
    during = [&](const std::string &) { src.request_stop(); };
    Pass(src.get_token());
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.example"}));
    EXPECT_TRUE(window.Armed().empty());
    EXPECT_EQ(monitor.AlertText(), "") << "a stopped run tells nothing";
}

TEST_F(ServerMonitorPassTest, StartRunsThePassOnAWorker) {
    Settings(1, 10, "a.example");
    ASSERT_TRUE(monitor.Start(handle));
    // Start hands the pass to a worker, and JoinAll waits for it so the runner's effects can be
    // checked.
    ASSERT_TRUE(WorkerThreads::Instance().JoinAll(std::chrono::seconds(30)));
    EXPECT_EQ(hosts, (std::vector<std::string>{"a.example"}));
    // 600000 ms is the 10-minute delay set by Settings.
    EXPECT_EQ(window.Armed(), (std::vector<std::pair<int, int>>{{1002, 600000}}));
    handle.Detach();
}

// Real worker threads: a start while a pass runs starts nothing, and restarts in quick
// succession stop the running pass and run exactly one new pass after it.
TEST_F(ServerMonitorPassTest, OnePassAtATime) {
    Settings(1, 10, "a.example");
    std::mutex m;
    std::condition_variable_any cv;
    int inside = 0, most = 0;
    bool release = false;
    // This runner blocks until release is set or the pass's stop token is requested, so a pass can
    // be held open while other starts arrive.
    monitor.SetPingRunner([&](const std::string &host, std::stop_token stop) {
        std::unique_lock lock(m);
        hosts.push_back(host);
        most = std::max(most, ++inside);
        cv.notify_all();
        // The stop_token overload of wait returns once a stop is requested, which lets a restart
        // end this pass.
        cv.wait(lock, stop, [&] { return release; });
        --inside;
        return std::string("log\r\n");
    });
    ASSERT_TRUE(monitor.Start(handle));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inside == 1; }));
    }
    // A start while a pass runs reports success but begins nothing new.
    EXPECT_TRUE(monitor.Start(handle)) << "the timer firing during a pass";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(monitor.Restart(handle)) << "a quick OK in the settings, " << i;
    {
        std::unique_lock lock(m);
        // hosts reaching 2 with one runner inside means the held pass was stopped and exactly one
        // new pass has entered.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10),
                                [&] { return hosts.size() == 2 && inside == 1; }));
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(monitor.Passes().WaitIdle(std::chrono::seconds(10)));
    // most stays 1, so two runners never ran at once.
    EXPECT_EQ(most, 1);
    EXPECT_EQ(monitor.Passes().MostAtOnce(), 1);
    EXPECT_EQ(monitor.Passes().PassesStarted(), 2) << "the first pass and one restart";
    // Only the new pass's log stays, because the stopped pass's return value is dropped.
    EXPECT_EQ(monitor.AlertText(), "log\r\n") << "the stopped pass adds nothing";
    EXPECT_EQ(window.Armed(), (std::vector<std::pair<int, int>>{{1002, 600000}}))
        << "only the pass that ran to its end re-arms the timer";
    // The pass's worker has ended; join it so that no thread outlives the test.
    EXPECT_TRUE(WorkerThreads::Instance().JoinAll(std::chrono::seconds(10)));
    handle.Detach();
}

} // namespace
} // namespace norvex
