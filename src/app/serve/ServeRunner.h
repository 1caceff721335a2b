#pragma once
// `norvex-cli serve`: the monitors without a window.  The window's schedule
// (MainSchedule) drives the SEO and server monitors through timers of ServeTimers; the
// site watch runs when its checks are due; the passes of ServePasses() run on their own
// periods.  Every observation goes through the ServeSink (history and metrics); every
// alert is logged and handed to `onAlert`.  Run() returns when SIGTERM or SIGINT
// arrives (SIGHUP re-reads the settings), after the passes under way have ended or
// been abandoned.
#include "alerts/AlertMessage.h"
#include "app/serve/ServePasses.h"
#include "app/serve/ServeSink.h"
#include "app/serve/ServeTimers.h"
#include "core/NoticeQueue.h"
#include "core/WindowHandle.h"
#include "health/SiteCheck.h"
#include "nettools/ServerMonitor.h"
#include "ui/MainSchedule.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class HealthWatcher;
class SeoMonitorRunner;

class HistoryRecorder;

struct ServeOptions {
    std::string settingsPath;
    // The history the passes read back from (may be null).
    std::shared_ptr<HistoryRecorder> history;
    std::shared_ptr<ServeSink> sink;
    std::function<void(const AlertMessage &)> onAlert;
    // After SIGHUP re-read the settings (alert channels, metrics access).
    std::function<void()> onReload;
    // Called on the loop's thread at every wake (the alert outbox's retries).
    std::function<void()> onTick;
    // Options of every site check (tests trust their own authority here).
    SiteCheckOptions checkOptions;
    // How long the passes under way get to end after a stop request.
    std::chrono::milliseconds stopWait{4000};
};

class ServeRunner : public MainScheduleHost, public WindowTarget {
public:
    explicit ServeRunner(ServeOptions opt);
    ~ServeRunner() override;

    // Runs until a stop signal arrives on `signalFd` (a signalfd for SIGTERM, SIGINT and
    // SIGHUP); returns 0 after a clean stop.
    int Run(int signalFd);

    // MainScheduleHost
    void SetTimer(int id, int ms) override;
    void KillTimer(int id) override;
    void RunUpdateCheck() override;
    void StartSeoPass() override;
    void RestartSeoPass() override;
    void StopSeoPass() override;
    void StartServerPass() override;
    void RestartServerPass() override;
    void ResetServerAlert() override;
    bool NoticesWaiting() override;
    void PopupStep() override;
    std::optional<std::string> ServerAlertToShow(bool autoPingAndPrompt) override;
    void ShowServerAlert(const std::string &cp936) override;
    // No box here: an alert is sent on as soon as it is due.
    bool ServerAlertOpen() override { return false; }

    // WindowTarget: what the monitors' workers reach instead of a window.
    void ArmTimer(int id, int ms) override;
    void KillTimerQueued(int id) override;
    void Invalidate() override {}
    void PostMessage(unsigned, intptr_t, intptr_t) override {}

private:
    struct ExtraPass {
        ServePass pass;
        int period = 0; // seconds, read at the start and on SIGHUP; 0: not run
        // Set by the loop when a pass starts, moved later by a pass that asks to wait.
        std::shared_ptr<std::atomic<uint64_t>> nextMs = std::make_shared<std::atomic<uint64_t>>(0);
        std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    };

    void Reload();
    void StartWatch();
    void StopWatch();
    void MaybeRunWatch(uint64_t now);
    void MaybeRunPasses(uint64_t now, const SettingsRecord &s);
    // Whether and how often each pass runs: the settings file is read for it only at the
    // start and on SIGHUP, not at every wake.
    void ReadPassPeriods(const SettingsRecord &s);
    int64_t NextWaitMs(uint64_t now) const;
    void DrainNotices();
    void Alert(const AlertMessage &m);
    void Shutdown();

    struct Inbox;

    ServeOptions opt_;
    // Shared with the workers, which may end after the runner when they overrun the stop.
    std::shared_ptr<ServeTimers> timers_ = std::make_shared<ServeTimers>();
    std::shared_ptr<Inbox> inbox_;
    MainSchedule schedule_{*this};
    WindowHandle handle_;
    std::shared_ptr<NoticeQueue> notices_ = std::make_shared<NoticeQueue>();
    std::unique_ptr<SeoMonitorRunner> seo_;
    ServerMonitor server_;
    std::shared_ptr<HealthWatcher> watcher_;
    std::shared_ptr<std::atomic<bool>> watchBusy_ = std::make_shared<std::atomic<bool>>(false);
    std::vector<ExtraPass> passes_;
};

} // namespace norvex
