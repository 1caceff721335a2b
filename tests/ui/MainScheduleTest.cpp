#include "ui/MainSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace norvex {
namespace {

// Window timers on a clock of its own: Advance fires what falls due, earliest first,
// the way the window's event loop would, and the log records what the rules did.
class FakeWindow : public MainScheduleHost {
public:
    MainSchedule schedule{*this};
    SettingsRecord settings;
    std::vector<std::string> log;
    bool noticesWaiting = false;
    std::string alert; // empty: none
    bool boxOpen = false;

    void Advance(long ms) {
        const long until = now + ms;
        for (;;) {
            int next = -1;
            for (auto &[id, t] : timers)
                if (t.due <= until && (next < 0 || t.due < timers[next].due))
                    next = id;
            if (next < 0)
                break;
            now = timers[next].due;
            timers[next].due = now + timers[next].period; // repeats until killed
            schedule.OnTimer(next, settings);
        }
        now = until;
    }
    int Period(int id) const {
        auto it = timers.find(id);
        return it == timers.end() ? -1 : static_cast<int>(it->second.period);
    }
    int Count(const std::string &what) const {
        return static_cast<int>(std::count(log.begin(), log.end(), what));
    }

    void SetTimer(int id, int ms) override { timers[id] = {now + ms, ms}; }
    void KillTimer(int id) override { timers.erase(id); }
    void RunUpdateCheck() override { log.push_back("update"); }
    void StartSeoPass() override { log.push_back("seo"); }
    void RestartSeoPass() override { log.push_back("seo-restart"); }
    void StopSeoPass() override { log.push_back("seo-stop"); }
    void StartServerPass() override { log.push_back("ping"); }
    void RestartServerPass() override { log.push_back("ping-restart"); }
    void ResetServerAlert() override {
        log.push_back("alert-reset");
        alert.clear();
    }
    bool NoticesWaiting() override { return noticesWaiting; }
    void PopupStep() override { log.push_back("popup"); }
    std::optional<std::string> ServerAlertToShow(bool on) override {
        return on && !alert.empty() ? std::optional<std::string>(alert) : std::nullopt;
    }
    void ShowServerAlert(const std::string &text) override {
        log.push_back("box " + text);
        boxOpen = true;
    }
    bool ServerAlertOpen() override { return boxOpen; }
    void CloseBox() {
        boxOpen = false;
        alert.clear();
    }

private:
    struct Timer {
        long due, period;
    };
    long now = 0;
    std::map<int, Timer> timers;
};

TEST(MainScheduleTest, StartArmsWhatTheSettingsSwitchOn) {
    struct Case {
        int autoSeo, autoPing;
        std::vector<std::string> started;
        int seoPeriod, pingPeriod;
    };
    for (const Case &c : {Case{0, 0, {}, -1, -1}, Case{1, 0, {"seo"}, 12 * 60000, -1},
                          Case{0, 1, {"ping"}, -1, 15 * 60000},
                          Case{1, 1, {"seo", "ping"}, 12 * 60000, 15 * 60000}}) {
        SCOPED_TRACE(testing::Message() << c.autoSeo << c.autoPing);
        FakeWindow w;
        w.settings.AutoSeo = c.autoSeo;
        w.settings.AutoSeoDelay = 12;
        w.settings.AutoPingAndPrompt = c.autoPing;
        w.settings.PingDelay = 15;
        w.schedule.Start(w.settings);
        EXPECT_EQ(w.log, c.started);
        EXPECT_EQ(w.Period(MainSchedule::kTimerSeoMonitor), c.seoPeriod);
        EXPECT_EQ(w.Period(MainSchedule::kTimerServerMonitor), c.pingPeriod);
        EXPECT_EQ(w.Period(MainSchedule::kTimerUpdateCheck), 100);
        EXPECT_EQ(w.Period(MainSchedule::kTimerHousekeeping), 500);
    }
}

// The update check runs once; a monitor's timer starts one pass and is then off until
// the pass arms it again; housekeeping ticks twice a second for ever.
TEST(MainScheduleTest, TimersOverTime) {
    FakeWindow w;
    w.settings.AutoSeo = 1;
    w.settings.AutoSeoDelay = 1;
    w.settings.AutoPingAndPrompt = 1;
    w.settings.PingDelay = 2;
    w.schedule.Start(w.settings);
    w.log.clear();
    w.Advance(10 * 60000);
    EXPECT_EQ(w.Count("update"), 1);
    EXPECT_EQ(w.Count("seo"), 1);
    EXPECT_EQ(w.Count("ping"), 1);
    EXPECT_EQ(w.Period(MainSchedule::kTimerUpdateCheck), -1);
    EXPECT_EQ(w.Period(MainSchedule::kTimerSeoMonitor), -1);
    EXPECT_EQ(w.Period(MainSchedule::kTimerHousekeeping), 500);
}

TEST(MainScheduleTest, HousekeepingStepsThePopupAndShowsTheAlertOnce) {
    struct Case {
        int autoPrompt;
        bool waiting;
        int popupSteps;
    };
    for (Case c : {Case{1, true, 4}, Case{1, false, 0}, Case{0, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.autoPrompt << c.waiting);
        FakeWindow w;
        w.settings.AutoSeo = 0;
        w.settings.AutoPingAndPrompt = 1;
        w.settings.AutoPrompt = c.autoPrompt;
        w.noticesWaiting = c.waiting;
        w.schedule.Start(w.settings);
        w.alert = "down";
        w.Advance(2000);
        // The box stays open: the popup keeps stepping, no second box comes.
        EXPECT_EQ(w.Count("popup"), c.popupSteps);
        EXPECT_EQ(w.Count("box down"), 1);
        EXPECT_EQ(w.Period(MainSchedule::kTimerHousekeeping), 500);
        w.CloseBox();
        w.alert = "again";
        w.Advance(500);
        EXPECT_EQ(w.Count("box again"), 1);
    }
    // With the server monitor switched off a pending alert stays unshown.
    FakeWindow off;
    off.settings.AutoPingAndPrompt = 0;
    off.schedule.Start(off.settings);
    off.alert = "down";
    off.Advance(2000);
    EXPECT_EQ(off.Count("box down"), 0);
}

TEST(MainScheduleTest, SettingsDialogStopsTheMonitorsAndNewSettingsRestartThem) {
    FakeWindow w;
    w.settings.AutoSeo = 1;
    w.settings.AutoPingAndPrompt = 1;
    w.schedule.Start(w.settings);
    w.Advance(1000);
    w.alert = "down";
    w.log.clear();
    w.schedule.BeforeSettingsDialog();
    EXPECT_EQ(w.Period(MainSchedule::kTimerSeoMonitor), -1);
    EXPECT_EQ(w.Period(MainSchedule::kTimerServerMonitor), -1);
    EXPECT_EQ(w.log, std::vector<std::string>{"alert-reset"});
    EXPECT_TRUE(w.alert.empty());

    struct Case {
        int autoSeo, autoPing, autoUpdate;
        bool updateAsked;
        std::vector<std::string> log;
        int updatePeriod;
    };
    for (const Case &c : {
             Case{1, 0, 1, true, {"alert-reset", "seo-restart"}, 100000},
             Case{0, 1, 1, false, {"alert-reset", "seo-stop", "ping-restart"}, -1},
             Case{0, 0, 0, true, {"alert-reset", "seo-stop"}, -1},
         }) {
        SCOPED_TRACE(testing::Message() << c.autoSeo << c.autoPing << c.autoUpdate);
        w.log.clear();
        w.KillTimer(MainSchedule::kTimerUpdateCheck);
        w.settings.AutoSeo = c.autoSeo;
        w.settings.AutoPingAndPrompt = c.autoPing;
        w.settings.AutoUpdate = c.autoUpdate;
        w.schedule.OnSettingsApplied(w.settings, c.updateAsked);
        EXPECT_EQ(w.log, c.log);
        EXPECT_EQ(w.Period(MainSchedule::kTimerUpdateCheck), c.updatePeriod);
        EXPECT_EQ(w.Period(MainSchedule::kTimerSeoMonitor), c.autoSeo ? 10 * 60000 : -1);
        EXPECT_EQ(w.Period(MainSchedule::kTimerServerMonitor), c.autoPing ? 10 * 60000 : -1);
    }
}

} // namespace
} // namespace norvex
