/*
 * Runs the monitors without a window: the shared schedule drives the SEO and server monitors
 * through ServeRunner's timer callbacks, while the site watch and the ServePasses() rows run on
 * workers whenever they are due. Run() is a single-threaded loop that fires due timers, sends on
 * queued alerts, starts due passes and then sleeps in poll() on the signalfd and the timers' wake
 * fd. Workers never call Alert themselves: they push into the shared Inbox or NoticeQueue and wake
 * the loop, which drains both on its own thread. Passes, the watch and their callbacks hold
 * shared_ptrs to the timers, sink, inbox and busy flags, so a worker that outlives the stop wait
 * still finds them.
 */
#include "app/serve/ServeRunner.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/WorkerThreads.h"
#include "health/HealthNotice.h"
#include "health/HealthWatcher.h"
#include "health/WatchConfig.h"
#include "health/WatchState.h"
#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/Text.h"
#include "seo/SeoMonitor.h"
#include "seo/SeoMonitorRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <deque>
#include <utility>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace norvex {

// Alerts made on workers, waiting for the loop's thread.
struct ServeRunner::Inbox {
    // Guards `alerts`, which workers push to while the loop takes them.
    std::mutex mutex;
    std::deque<AlertMessage> alerts;
    void Push(AlertMessage m) {
        std::lock_guard lock(mutex);
        alerts.push_back(std::move(m));
    }
    std::deque<AlertMessage> TakeAll() {
        std::lock_guard lock(mutex);
        // Swaps the whole queue out under the lock, so Alert and its onAlert callback run
        // afterwards without holding the mutex.
        return std::exchange(alerts, {});
    }
};

namespace {

constexpr int64_t kLongestWaitMs = 60000;
constexpr int kHousekeepingMs = 5000;

// Every kind not named here, including any added later, is reported as a certificate event.
AlertEvent EventOf(AlertKind kind) {
    switch (kind) {
    case AlertKind::SiteDown:
        return AlertEvent::SiteDown;
    case AlertKind::SiteUp:
        return AlertEvent::SiteUp;
    case AlertKind::DomainExpiring:
    case AlertKind::DomainExpired:
    case AlertKind::DomainRenewed:
        return AlertEvent::Domain;
    default:
        return AlertEvent::Certificate;
    }
}

// "\r\n" and lone "\r" become "\n".
std::string Lines(std::string_view text) {
    std::string out;
    // For example "a\r\nb\rc" becomes "a\nb\nc": a CR followed by LF yields one newline, because
    // the LF is skipped.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Folds a text into one log-friendly line: "x\r\ny\r\n" becomes "x y", with trailing line ends
// dropped rather than turned into spaces.
std::string Oneline(std::string_view text) {
    std::string out = Lines(text);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

} // namespace

ServeRunner::ServeRunner(ServeOptions opt)
    : opt_(std::move(opt)), inbox_(std::make_shared<Inbox>()), handle_(this) {}

ServeRunner::~ServeRunner() {
    handle_.Detach();
}

void ServeRunner::SetTimer(int id, int ms) {
    // The window's half-second tick shows its boxes; here it only sends on what the
    // monitors left, and a pass that ends wakes the loop anyway.
    if (id == MainSchedule::kTimerHousekeeping)
        ms = kHousekeepingMs;
    // Whatever delay the schedule asked for, the housekeeping timer is re-armed every 5000 ms.
    timers_->Arm(id, ms);
}

void ServeRunner::ReadPassPeriods(const SettingsRecord &s) {
    for (ExtraPass &p : passes_)
        p.period = p.pass.periodSeconds(s);
}

void ServeRunner::KillTimer(int id) {
    timers_->Kill(id);
}

void ServeRunner::ArmTimer(int id, int ms) {
    // A monitor re-arms its timer when its pass has ended: that pass's log line.
    if (id == kSeoMonitorTimer) {
        // Taking the counts also resets them to zero, so each log line covers only the pass that
        // just ended; ms / 60000 truncates, so 90000 ms prints as 1 min.
        ServeSink::PassCounts c = opt_.sink->TakeSeoCounts();
        opt_.sink->Metrics().Add("norvex_passes_total", {{"kind", "seo"}});
        LogInfo("serve", Format("SEO pass done: %d of %d queries answered; next in %d min",
                                c.answered, c.asked, ms / 60000));
    } else if (id == kServerMonitorTimer) {
        // For pings the pair is (hosts pinged, hosts with loss), which is why `asked` and
        // `answered` are printed as hosts and lossy hosts.
        ServeSink::PassCounts c = opt_.sink->TakePingCounts();
        opt_.sink->Metrics().Add("norvex_passes_total", {{"kind", "ping"}});
        LogInfo("serve", Format("server pass done: %d hosts, %d with loss; next in %d min", c.asked,
                                c.answered, ms / 60000));
    }
    timers_->Arm(id, ms);
}

void ServeRunner::KillTimerQueued(int id) {
    timers_->Kill(id);
}

void ServeRunner::RunUpdateCheck() {
    // A service is updated by its package manager, not by itself.
}

void ServeRunner::StartSeoPass() {
    // The SEO runner is created on first use and kept, sharing notices_ so that its findings reach
    // DrainNotices.
    if (!seo_)
        seo_ = std::make_unique<SeoMonitorRunner>(handle_, notices_);
    if (!seo_->Running())
        LogInfo("serve", "SEO pass started");
    // Start is called even when a pass is already running; only the log line is skipped in that
    // case.
    seo_->Start();
}

void ServeRunner::RestartSeoPass() {
    if (!seo_)
        seo_ = std::make_unique<SeoMonitorRunner>(handle_, notices_);
    LogInfo("serve", "SEO pass started (new settings)");
    seo_->Restart();
}

void ServeRunner::StopSeoPass() {
    if (seo_)
        seo_->Stop();
}

void ServeRunner::StartServerPass() {
    LogInfo("serve", "server pass started");
    // Throws away counts left over from an earlier pass, so the next "server pass done" line
    // counts this pass alone.
    opt_.sink->TakePingCounts();
    if (!server_.Start(handle_))
        LogWarning("serve", "server pass not started: stopping");
}

void ServeRunner::RestartServerPass() {
    LogInfo("serve", "server pass started (new settings)");
    opt_.sink->TakePingCounts();
    if (!server_.Restart(handle_))
        LogWarning("serve", "server pass not started: stopping");
}

void ServeRunner::ResetServerAlert() {
    server_.Reset();
}

bool ServeRunner::NoticesWaiting() {
    return !notices_->Empty();
}

void ServeRunner::PopupStep() {
    DrainNotices();
}

std::optional<std::string> ServeRunner::ServerAlertToShow(bool autoPingAndPrompt) {
    return server_.AlertToShow(autoPingAndPrompt);
}

void ServeRunner::ShowServerAlert(const std::string &cp936) {
    // The first line of the alert text becomes the title and the rest the body; with no newline,
    // the whole text is the title and the body stays empty.
    std::string text = Lines(cp936);
    size_t nl = text.find('\n');
    AlertMessage m;
    m.event = AlertEvent::ServerLoss;
    m.title = text.substr(0, nl);
    m.body = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    m.time = UtcNowSeconds();
    Alert(m);
    // There is no box to close here, so the monitor is told straight away that its alert was
    // closed.
    server_.AlertClosed();
}

void ServeRunner::DrainNotices() {
    // SEO notices are sent first, then the alerts that workers queued in the inbox.
    while (std::optional<NoticeItem> n = notices_->Take()) {
        AlertMessage m;
        m.event = AlertEvent::SeoChange;
        m.title = n->title;
        m.body = Lines(PlainText(n->content));
        m.time = UtcNowSeconds();
        Alert(m);
    }
    for (AlertMessage &m : inbox_->TakeAll())
        Alert(m);
}

void ServeRunner::Alert(const AlertMessage &m) {
    LogWarning("alert", std::string(AlertEventName(m.event)) + ": " + Oneline(m.title) + " - " +
                            Oneline(m.body));
    if (opt_.onAlert)
        opt_.onAlert(m);
}

void ServeRunner::StartWatch() {
    // Stopping first means a reload never leaves two watchers running over the same sites.
    StopWatch();
    WatchConfig cfg = ReadWatchConfig(opt_.settingsPath);
    std::vector<WatchedSite> sites = cfg.Sites(AppSettings.Snapshot());
    if (!cfg.enabled || sites.empty()) {
        LogInfo("serve", "site watch off (no sites or switched off)");
        return;
    }
    HealthWatcherHooks hooks;
    std::shared_ptr<ServeSink> sink = opt_.sink;
    std::shared_ptr<Inbox> inbox = inbox_;
    std::shared_ptr<ServeTimers> timers = timers_;
    // The hooks capture shared_ptrs and not `this`, so a watch worker that runs past the runner's
    // lifetime still reaches live objects.
    hooks.onResult = [sink](const SiteCheckResult &r, HealthLevel) { sink->RecordSite(r); };
    hooks.onAlerts = [inbox, timers](const std::vector<HealthAlert> &alerts) {
        for (const HealthAlert &a : alerts) {
            NoticeItem n = AlertNotice(a);
            AlertMessage m;
            m.event = EventOf(a.kind);
            m.subject = a.host;
            m.title = n.title;
            m.body = PlainText(n.content);
            m.time = UtcNowSeconds();
            inbox->Push(std::move(m));
        }
        // Wakes poll so the queued alerts are sent on this wake rather than after the next
        // timeout.
        timers->Wake();
    };
    std::string ini = opt_.settingsPath;
    hooks.saveState = [ini](const std::string &state) {
        if (!SaveWatchState(ini, state))
            LogError("serve", "the site watch's alert state could not be stored in " + ini);
    };
    // The watcher resumes from the alert state saved by the previous run, which saveState keeps
    // writing to the settings file.
    watcher_ = std::make_shared<HealthWatcher>(cfg, sites, std::move(hooks), LoadWatchState(ini),
                                               opt_.checkOptions);
    LogInfo("serve", Format("site watch: %d sites", static_cast<int>(sites.size())));
}

void ServeRunner::StopWatch() {
    if (watcher_)
        watcher_->Stop();
    watcher_.reset();
}

void ServeRunner::MaybeRunWatch(uint64_t now) {
    // A pass starts only when no earlier watch pass is still running and the watcher reports a
    // wait of 0 ms.
    if (!watcher_ || watchBusy_->load() || watcher_->NextPassMs() > 0)
        return;
    std::shared_ptr<HealthWatcher> w = watcher_;
    std::shared_ptr<std::atomic<bool>> busy = watchBusy_;
    std::shared_ptr<ServeTimers> timers = timers_;
    std::shared_ptr<ServeSink> sink = opt_.sink;
    // Set before the worker starts so that the next wake cannot start a second pass; if Start
    // fails, it is cleared again so a later wake can retry.
    busy->store(true);
    // The worker counts the pass, logs it, clears busy, and wakes the loop so that NextWaitMs
    // takes the watcher's next due time into account again.
    bool started = WorkerThreads::Instance().Start("site watch", [=](std::stop_token stop) {
        int checked = w->RunDue(now, stop);
        auto [failed, warned] = w->Counts();
        sink->Metrics().Add("norvex_passes_total", {{"kind", "watch"}});
        LogInfo("serve", Format("site watch pass done: %d sites checked, %d failed, %d warned",
                                checked, failed, warned));
        busy->store(false);
        timers->Wake();
    });
    if (!started)
        busy->store(false);
}

void ServeRunner::MaybeRunPasses(uint64_t now, const SettingsRecord &s) {
    for (ExtraPass &p : passes_) {
        const int period = p.period;
        // A row is skipped when it is switched off (period 0 or less), when it is still running,
        // or when it is not yet due.
        if (period <= 0 || p.busy->load() || p.nextMs->load() > now)
            continue;
        // The next start is counted from this start, not from the end of the pass: with period
        // 3600 and now 1000000 ms, nextMs becomes 4600000.
        p.nextMs->store(now + static_cast<uint64_t>(period) * 1000);
        std::shared_ptr<std::atomic<bool>> busy = p.busy;
        std::shared_ptr<std::atomic<uint64_t>> next = p.nextMs;
        std::shared_ptr<ServeTimers> timers = timers_;
        std::shared_ptr<ServeSink> sink = opt_.sink;
        busy->store(true);
        ServePass pass = p.pass;
        // With [=], the worker gets its own copy of the settings `s` and of the pass, so a reload
        // during the pass does not change what it sees.
        bool started = WorkerThreads::Instance().Start(pass.name, [=](std::stop_token stop) {
            ServePassResult r = pass.run(s, stop);
            // Only a wait longer than the period moves the next start: a pass started at 1000000
            // ms with period 3600 that returns nextInSeconds 7200 gets nextMs 8200000, and a value
            // of 7200 or less keeps 4600000.
            if (r.nextInSeconds > period)
                next->store(now + static_cast<uint64_t>(r.nextInSeconds) * 1000);
            sink->Metrics().Add("norvex_passes_total", {{"kind", pass.name}});
            LogInfo("serve", std::string(pass.name) + " pass done: " + r.summary);
            busy->store(false);
            timers->Wake();
        });
        if (!started)
            busy->store(false);
    }
}

int64_t ServeRunner::NextWaitMs(uint64_t now) const {
    int64_t wait = timers_->WaitMs(now);
    // A negative value means "nothing scheduled", so the first real candidate replaces it; after
    // that the smallest candidate wins.
    auto consider = [&wait](int64_t w) { wait = wait < 0 ? w : std::min(wait, w); };
    if (watcher_ && !watchBusy_->load())
        consider(static_cast<int64_t>(watcher_->NextPassMs()));
    for (const ExtraPass &p : passes_)
        if (!p.busy->load() && p.period > 0)
            consider(p.nextMs->load() > now ? static_cast<int64_t>(p.nextMs->load() - now) : 0);
    // The wait is capped at 60 s, and 60 s is also used when nothing at all is due: a timer 90 s
    // away with a pass due in 2 s gives 2000.
    return wait < 0 ? kLongestWaitMs : std::min(wait, kLongestWaitMs);
}

void ServeRunner::Reload() {
    LogInfo("serve", "SIGHUP: reading the settings again from " + opt_.settingsPath);
    CInitFile().LoadAll(AppSettings);
    SettingsRecord s = AppSettings.Snapshot();
    schedule_.OnSettingsApplied(s, false);
    StartWatch();
    ReadPassPeriods(s);
    for (ExtraPass &p : passes_)
        p.nextMs->store(0);
    if (opt_.onReload)
        opt_.onReload();
}

int ServeRunner::Run(int signalFd) {
    ServePassContext ctx;
    ctx.history = opt_.history;
    // Passes report alerts through the inbox and a wake, just as the site watch does.
    ctx.alert = [inbox = inbox_, timers = timers_](AlertMessage m) {
        inbox->Push(std::move(m));
        timers->Wake();
    };
    for (ServePass &p : ServePasses(ctx))
        passes_.push_back(ExtraPass{std::move(p)});
    SettingsRecord s = AppSettings.Snapshot();
    ReadPassPeriods(s);
    schedule_.Start(s);
    StartWatch();
    LogInfo("serve", "running the monitors of " + opt_.settingsPath);
    for (;;) {
        uint64_t now = Clock().SteadyMs();
        // Each due timer is fired with a fresh settings snapshot, because a timer handler may
        // itself change the settings.
        for (int id : timers_->TakeDue(now))
            schedule_.OnTimer(id, AppSettings.Snapshot());
        DrainNotices();
        s = AppSettings.Snapshot();
        MaybeRunWatch(now);
        MaybeRunPasses(now, s);
        if (opt_.onTick)
            opt_.onTick();

        pollfd fds[2] = {{signalFd, POLLIN, 0}, {timers_->WakeFd(), POLLIN, 0}};
        // The timeout is computed from a new clock reading, since the work above may have used up
        // part of the wait.
        int n = ::poll(fds, 2, static_cast<int>(NextWaitMs(Clock().SteadyMs())));
        // EINTR only interrupts the wait; the loop goes round again and re-checks what is due.
        if (n < 0 && errno != EINTR) {
            LogError("serve", Format("waiting failed (errno %d); stopping", errno));
            break;
        }
        // Empties the wake fd so that the next poll does not return at once for the same wake.
        if (fds[1].revents & POLLIN)
            timers_->Drain();
        if (!(fds[0].revents & POLLIN))
            continue;
        signalfd_siginfo info{};
        // A short or failed read is ignored and the loop waits again.
        if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            continue;
        if (info.ssi_signo == SIGHUP) {
            Reload();
            continue;
        }
        LogInfo("serve", Format("signal %u: stopping", info.ssi_signo));
        break;
    }
    Shutdown();
    return 0;
}

void ServeRunner::Shutdown() {
    // Stops the schedule's monitors before the workers are asked to end, so that no new passes are
    // started during shutdown.
    schedule_.BeforeSettingsDialog(); // both monitors' timers off, the alert dropped
    timers_->Kill(MainSchedule::kTimerHousekeeping);
    timers_->Kill(MainSchedule::kTimerUpdateCheck);
    if (seo_)
        seo_->Stop();
    StopWatch();
    // Detaches the handle the monitors were given before their workers are stopped and joined.
    handle_.Detach();
    WorkerThreads::Instance().RequestStopAll();
    // Workers that overrun stopWait are left running; the shared state they captured keeps them
    // valid.
    if (!WorkerThreads::Instance().JoinAll(opt_.stopWait))
        LogWarning("serve", "a pass did not end in time and was abandoned");
    // What the last passes found is still told.
    DrainNotices();
    LogInfo("serve", "stopped");
}

} // namespace norvex
