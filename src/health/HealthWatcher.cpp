#include "health/HealthWatcher.h"

#include "core/Observation.h"
#include "core/WorkerThreads.h"
#include "health/HealthReport.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace norvex {

HealthWatcher::HealthWatcher(WatchConfig cfg, std::vector<WatchedSite> sites,
                             HealthWatcherHooks hooks, const std::string &savedState,
                             SiteCheckOptions options)
    : cfg_(std::move(cfg)), sites_(std::move(sites)), hooks_(std::move(hooks)),
      options_(std::move(options)), gate_(std::make_shared<ServerGate>()),
      alerts_(cfg_.thresholds, cfg_.failuresBeforeDown) {
    if (options_.caFile.empty())
        options_.caFile = cfg_.caFile;
    alerts_.Load(savedState);
}

HealthWatcher::~HealthWatcher() {
    ownStop_.request_stop();
}

bool HealthWatcher::StartPass() {
    {
        std::lock_guard lock(mutex_);
        if (running_ || stopped_)
            return false;
        running_ = true;
    }
    std::shared_ptr<HealthWatcher> self = shared_from_this();
    bool started =
        WorkerThreads::Instance().Start("site watch", [this, self](std::stop_token stop) {
            {
                // The program's stop and this watcher's own both end the pass and its
                // transfers.  The forwarding ends before Stop() may return.
                std::stop_callback forward(stop, [this] { ownStop_.request_stop(); });
                Pass(ownStop_.get_token());
            }
            std::lock_guard lock(mutex_);
            running_ = false;
            doneCv_.notify_all();
        });
    if (!started) {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    return started;
}

void HealthWatcher::Stop(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    ownStop_.request_stop();
    if (wait.count() > 0)
        doneCv_.wait_for(lock, wait, [this] { return !running_; });
}

void HealthWatcher::CheckNow(const std::string &name) {
    {
        std::lock_guard lock(mutex_);
        for (const auto &s : sites_)
            if (name.empty() || s.name == name)
                schedule_.Reset(s.name);
        wake_ = true; // a pass under way goes round once more
    }
    StartPass();
}

bool HealthWatcher::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

uint64_t HealthWatcher::NextPassMs() const {
    std::lock_guard lock(mutex_);
    return schedule_.WaitMs(sites_, Clock().SteadyMs());
}

int HealthWatcher::RunDue(uint64_t nowMs, std::stop_token stop) {
    struct Due {
        const WatchedSite *site;
        DueChecks checks;
    };
    std::vector<Due> due;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return 0;
        for (const WatchedSite &site : sites_) {
            DueChecks d = schedule_.Due(site, nowMs);
            if (!d.Any())
                continue;
            schedule_.Done(site.name, d, nowMs); // a failed check waits its turn too
            due.push_back({&site, d});
        }
    }
    std::atomic<int> checked{0};
    std::vector<CheckJob> jobs;
    jobs.reserve(due.size());
    for (const Due &d : due)
        jobs.push_back({d.site->host, [this, d, &checked](std::stop_token jobStop) {
                            if (CheckOne(*d.site, d.checks, jobStop))
                                ++checked;
                        }});
    CheckPoolOptions pool;
    pool.parallel = cfg_.parallel;
    pool.budget = std::chrono::seconds(cfg_.passSeconds);
    pool.stop = stop;
    CheckPoolReport report = RunChecks(std::move(jobs), pool);
    if (report.budgetExceeded) {
        // Sites the budget left out are due again at the next pass.
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < due.size(); ++i)
            if (report.outcomes[i] != JobOutcome::Finished)
                schedule_.Reset(due[i].site->name);
    }
    std::lock_guard lock(mutex_);
    lastPass_ = report;
    return checked;
}

bool HealthWatcher::CheckOne(const WatchedSite &site, const DueChecks &due, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return false;
    }
    SiteCheckOptions opt = options_;
    opt.stop = stop;
    opt.domain.gate = gate_;
    opt.domainCache = &domainCache_;
    SiteCheckResult r = CheckSite(site, due, UtcNowSeconds(), opt);
    if (stop.stop_requested())
        return false; // an aborted check says nothing about the site
    std::vector<HealthAlert> alerts;
    HealthLevel level;
    bool changed;
    {
        std::lock_guard lock(mutex_);
        std::string before = alerts_.Save();
        auto add = [&](std::vector<HealthAlert> more) {
            alerts.insert(alerts.end(), more.begin(), more.end());
        };
        if (r.http)
            add(alerts_.OnHttp(site.name, *r.http));
        if (r.cert)
            add(alerts_.OnCert(site.name, *r.cert));
        if (r.domain)
            add(alerts_.OnDomain(site.name, *r.domain));
        level = alerts_.Level(site.name);
        changed = alerts_.Save() != before;
    }
    for (HealthObservation &o : HealthObservations(r, cfg_.thresholds, source::kWatch))
        RecordObservation(std::move(o));
    if (changed && hooks_.saveState) {
        // Checks end on several threads: the state saved is the newest, in order.
        std::lock_guard save(saveMutex_);
        std::string now;
        {
            std::lock_guard lock(mutex_);
            now = alerts_.Save();
        }
        hooks_.saveState(now);
    }
    if (hooks_.onResult)
        hooks_.onResult(r, level);
    if (!alerts.empty() && hooks_.onAlerts)
        hooks_.onAlerts(alerts);
    return true;
}

CheckPoolReport HealthWatcher::LastPass() const {
    std::lock_guard lock(mutex_);
    return lastPass_;
}

void HealthWatcher::Pass(std::stop_token stop) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            wake_ = false;
        }
        RunDue(Clock().SteadyMs(), stop);
        std::lock_guard lock(mutex_);
        if (!wake_ || stopped_ || stop.stop_requested())
            return;
    }
}

std::vector<WatchedSite> HealthWatcher::Sites() const {
    return sites_;
}

HealthLevel HealthWatcher::Level(const std::string &name) const {
    std::lock_guard lock(mutex_);
    return alerts_.Level(name);
}

std::pair<int, int> HealthWatcher::Counts() const {
    std::lock_guard lock(mutex_);
    int failed = 0, warned = 0;
    for (const auto &s : sites_) {
        HealthLevel l = alerts_.Level(s.name);
        failed += l == HealthLevel::Failed;
        warned += l == HealthLevel::Warning;
    }
    return {failed, warned};
}

int HealthWatcher::Unchecked() const {
    std::lock_guard lock(mutex_);
    int unchecked = 0;
    for (const auto &s : sites_)
        unchecked += alerts_.Level(s.name) == HealthLevel::Unknown;
    return unchecked;
}

} // namespace norvex
