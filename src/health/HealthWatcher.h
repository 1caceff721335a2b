#pragma once
// The desktop program's site watch: passes on a worker that check each watched site
// when it is due (HTTP by its interval, certificate and domain daily), many sites at
// once within the configured bounds (CheckPool) and the pass's time budget, turn the
// results into alerts by the alert rules and hand results and alerts to the window
// through hooks (called on the pass's threads).  Results also go to the history.  The owner starts a pass when NextPassMs says
// one is due (a window timer); a pass ends when its checks are done, so no worker
// outlives its work.  "Check now" makes every check of a site due and starts a pass;
// the caller never waits for a check.
#include "health/CheckPool.h"
#include "health/DomainCache.h"
#include "health/HealthAlerts.h"
#include "health/ServerGate.h"
#include "health/SiteCheck.h"
#include "health/WatchConfig.h"
#include "health/WatchSchedule.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace norvex {

struct HealthWatcherHooks {
    // Called on the worker after each site's pass, with the site's current level.
    std::function<void(const SiteCheckResult &, HealthLevel)> onResult;
    // Called on the worker with the alerts of one site's pass (never empty).
    std::function<void(const std::vector<HealthAlert> &)> onAlerts;
    // The alert state changed; store it (HealthAlerts::Save text) to keep it across runs.
    std::function<void(const std::string &)> saveState;
};

// Made with std::make_shared: the worker keeps the watcher alive until it has ended, so
// the owner may let go at once (Stop does not have to wait).
class HealthWatcher : public std::enable_shared_from_this<HealthWatcher> {
public:
    HealthWatcher(WatchConfig cfg, std::vector<WatchedSite> sites, HealthWatcherHooks hooks,
                  const std::string &savedState = {}, SiteCheckOptions options = {});
    ~HealthWatcher();

    // Starts a pass on a worker (through WorkerThreads); false when one is under way,
    // the watcher is stopped or the program is stopping.
    bool StartPass();
    // A pass is under way (a stopped watcher's pass may still be ending).
    bool Running() const;
    // Milliseconds until a check is due (0: now).
    uint64_t NextPassMs() const;
    // Ends the worker, aborting a check in progress; with `wait`, waits for it (up to
    // `wait`).  A stopped watcher stays stopped: new settings make a new one.
    void Stop(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Every check of `name` (every site when empty) becomes due now, and a pass runs.
    void CheckNow(const std::string &name = {});

    // Runs the checks due at `nowMs` (program clock); what the worker does each round.
    // Returns how many sites were checked.  Sites the time budget left out are due at
    // the next pass.
    int RunDue(uint64_t nowMs, std::stop_token stop);
    // How the last round went (how many ran at once, the budget).
    CheckPoolReport LastPass() const;

    std::vector<WatchedSite> Sites() const;
    HealthLevel Level(const std::string &name) const;
    // Sites by level: {failed, warned}.
    std::pair<int, int> Counts() const;
    // Sites with no known state yet (never checked, none saved from an earlier run).
    int Unchecked() const;

private:
    void Pass(std::stop_token stop);
    // One site's due checks, alerts and reports; false when stopped.
    bool CheckOne(const WatchedSite &site, const DueChecks &due, std::stop_token stop);

    const WatchConfig cfg_;
    const std::vector<WatchedSite> sites_;
    HealthWatcherHooks hooks_;
    SiteCheckOptions options_;
    std::shared_ptr<ServerGate> gate_;
    DomainCache domainCache_;
    std::mutex saveMutex_;

    mutable std::mutex mutex_;
    bool wake_ = false;
    bool stopped_ = false;
    bool running_ = false;
    std::stop_source ownStop_;
    std::condition_variable_any doneCv_;
    WatchSchedule schedule_;
    HealthAlerts alerts_;
    CheckPoolReport lastPass_;
};

} // namespace norvex
