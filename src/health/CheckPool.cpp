#include "health/CheckPool.h"

#include "platform/Clock.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace norvex {

size_t CheckPoolReport::Count(JobOutcome o) const {
    return static_cast<size_t>(std::count(outcomes.begin(), outcomes.end(), o));
}

namespace {

using SteadyClock = std::chrono::steady_clock;

class Run {
public:
    Run(std::vector<CheckJob> &jobs, const CheckPoolOptions &opt)
        : jobs_(jobs), opt_(opt), started_(jobs.size(), false) {
        report_.outcomes.assign(jobs.size(), JobOutcome::NotStarted);
        // Keys as small numbers: a pick looks at many jobs.
        std::map<std::string, int> ids;
        keyOf_.reserve(jobs.size());
        for (const CheckJob &j : jobs)
            keyOf_.push_back(ids.emplace(j.key, static_cast<int>(ids.size())).first->second);
        busy_.assign(ids.size(), 0);
    }

    CheckPoolReport Go() {
        auto begin = SteadyClock::now();
        if (opt_.budget.count() > 0)
            deadline_ = begin + opt_.budget;
        size_t threads = std::min<size_t>(jobs_.size(), static_cast<size_t>(std::max(1, opt_.parallel)));
        {
            // The caller's stop and the budget both end the run.
            std::stop_callback forward(opt_.stop, [this] { Stop(false); });
            std::vector<std::jthread> pool;
            pool.reserve(threads);
            for (size_t i = 0; i < threads; ++i)
                pool.emplace_back([this, i] { Worker(static_cast<unsigned>(i)); });
            if (deadline_) {
                std::unique_lock lock(mutex_);
                while (!AllDone() && !stop_.stop_requested())
                    if (cv_.wait_until(lock, *deadline_) == std::cv_status::timeout) {
                        if (!AllDone()) {
                            lock.unlock();
                            Stop(true);
                            lock.lock();
                        }
                        break;
                    }
            }
        }
        report_.elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - begin);
        return report_;
    }

private:
    bool AllDone() const { return done_ == jobs_.size(); }

    void Stop(bool budget) {
        std::lock_guard lock(mutex_);
        if (budget)
            report_.budgetExceeded = true;
        stop_.request_stop();
        cv_.notify_all();
    }

    // The first job not started whose key has room; jobs_.size() when none can start.
    size_t Pick() {
        while (next_ < jobs_.size() && started_[next_])
            ++next_;
        for (size_t i = next_; i < jobs_.size(); ++i)
            if (!started_[i] && busy_[keyOf_[i]] < std::max(1, opt_.perKey))
                return i;
        return jobs_.size();
    }

    void Worker(unsigned seed) {
        std::minstd_rand rng(seed * 7919u + 1);
        int jitterMs = static_cast<int>(std::max<long long>(0, opt_.jitter.count()));
        for (;;) {
            size_t i;
            bool firstWave;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    if (stop_.stop_requested() || launched_ == jobs_.size())
                        return;
                    i = Pick();
                    if (i < jobs_.size())
                        break;
                    cv_.wait(lock);
                }
                started_[i] = true;
                firstWave = launched_ < static_cast<size_t>(std::max(1, opt_.parallel));
                ++launched_;
                ++busy_[keyOf_[i]];
                ++inFlight_;
                report_.maxInFlight = std::max(report_.maxInFlight, inFlight_);
            }
            // The first wave is spread out; later starts follow finished checks, which
            // spreads them by itself.
            if (jitterMs > 0 && firstWave)
                InterruptibleSleep(stop_.get_token(),
                                   std::chrono::milliseconds(rng() % (jitterMs + 1)));
            bool ran = !stop_.stop_requested();
            if (ran)
                jobs_[i].run(stop_.get_token());
            std::lock_guard lock(mutex_);
            --busy_[keyOf_[i]];
            --inFlight_;
            ++done_;
            report_.outcomes[i] = !ran                        ? JobOutcome::NotStarted
                                  : report_.budgetExceeded ? JobOutcome::StoppedByBudget
                                                           : JobOutcome::Finished;
            cv_.notify_all();
        }
    }

    std::vector<CheckJob> &jobs_;
    const CheckPoolOptions &opt_;
    std::optional<SteadyClock::time_point> deadline_;
    std::stop_source stop_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<bool> started_;
    std::vector<int> keyOf_; // job -> key number
    std::vector<int> busy_;  // key number -> jobs running
    size_t next_ = 0, launched_ = 0, done_ = 0, inFlight_ = 0;
    CheckPoolReport report_;
};

} // namespace

CheckPoolReport RunChecks(std::vector<CheckJob> jobs, const CheckPoolOptions &opt) {
    if (jobs.empty())
        return {};
    return Run(jobs, opt).Go();
}

} // namespace norvex
