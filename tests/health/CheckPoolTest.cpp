// The pool that runs a pass's checks: its bounds hold under load, a slow host does not
// hold up the others, and the time budget ends a pass that would not end.
#include "health/CheckPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace norvex {
namespace {

// Counts what runs at once, overall and per key.
struct Gauge {
    std::mutex m;
    std::map<std::string, int> now, most;
    int all = 0, allMost = 0;
    void Enter(const std::string &k) {
        std::lock_guard lock(m);
        most[k] = std::max(most[k], ++now[k]);
        allMost = std::max(allMost, ++all);
    }
    void Leave(const std::string &k) {
        std::lock_guard lock(m);
        --now[k];
        --all;
    }
};

TEST(CheckPool, BoundsHoldAndEveryJobRuns) {
    struct Case {
        int jobs, keys, parallel, perKey;
    };
    for (const Case &c : {Case{1000, 100, 32, 2}, Case{300, 1, 32, 2}, Case{50, 50, 4, 2}}) {
        SCOPED_TRACE(c.jobs);
        Gauge g;
        std::atomic<int> ran{0};
        std::vector<CheckJob> jobs;
        for (int i = 0; i < c.jobs; ++i) {
            std::string key = "host" + std::to_string(i % c.keys);
            jobs.push_back({key, [&, key](std::stop_token) {
                                g.Enter(key);
                                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                g.Leave(key);
                                ++ran;
                            }});
        }
        CheckPoolOptions opt;
        opt.parallel = c.parallel;
        opt.perKey = c.perKey;
        opt.jitter = std::chrono::milliseconds(5);
        CheckPoolReport r = RunChecks(std::move(jobs), opt);
        EXPECT_EQ(ran.load(), c.jobs);
        EXPECT_EQ(r.Count(JobOutcome::Finished), static_cast<size_t>(c.jobs));
        EXPECT_FALSE(r.budgetExceeded);
        EXPECT_LE(g.allMost, std::min(c.parallel, c.keys * c.perKey));
        EXPECT_GE(g.allMost, 2) << "checks ran one after the other";
        for (const auto &[key, most] : g.most)
            EXPECT_LE(most, c.perKey) << key;
        EXPECT_LE(r.maxInFlight, static_cast<size_t>(c.parallel));
    }
}

// Twenty checks of one slow host come first; the two hundred quick ones of other hosts
// all end while the slow host is still on its first pair.
TEST(CheckPool, SlowHostDoesNotHoldUpOthers) {
    std::atomic<int> slowDone{0}, quickDone{0};
    std::atomic<int> slowDoneWhenQuickEnded{-1};
    std::vector<CheckJob> jobs;
    for (int i = 0; i < 20; ++i)
        jobs.push_back({"slow", [&](std::stop_token) {
                            // Busy until the quick ones have ended (or two seconds).
                            for (int t = 0; t < 2000 && quickDone.load() < 200; ++t)
                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            ++slowDone;
                        }});
    for (int i = 0; i < 200; ++i)
        jobs.push_back({"quick" + std::to_string(i % 40), [&](std::stop_token) {
                            if (++quickDone == 200)
                                slowDoneWhenQuickEnded = slowDone.load();
                        }});
    CheckPoolOptions opt;
    opt.jitter = std::chrono::milliseconds(0);
    CheckPoolReport r = RunChecks(std::move(jobs), opt);
    EXPECT_EQ(r.Count(JobOutcome::Finished), 220u);
    EXPECT_EQ(slowDoneWhenQuickEnded.load(), 0);
}

TEST(CheckPool, BudgetEndsAPassThatWouldNotEnd) {
    std::vector<CheckJob> jobs;
    std::atomic<int> told{0};
    for (int i = 0; i < 10; ++i)
        jobs.push_back({"stalled" + std::to_string(i), [&](std::stop_token stop) {
                            std::mutex m;
                            std::condition_variable_any cv;
                            std::unique_lock lock(m);
                            cv.wait(lock, stop, [] { return false; }); // until told
                            ++told;
                        }});
    CheckPoolOptions opt;
    opt.parallel = 4;
    opt.jitter = std::chrono::milliseconds(0);
    opt.budget = std::chrono::milliseconds(300);
    CheckPoolReport r = RunChecks(std::move(jobs), opt);
    EXPECT_TRUE(r.budgetExceeded);
    EXPECT_EQ(told.load(), 4);
    EXPECT_EQ(r.Count(JobOutcome::StoppedByBudget), 4u);
    EXPECT_EQ(r.Count(JobOutcome::NotStarted), 6u);

    // The caller's stop ends it the same way, without a budget.
    std::stop_source stop;
    std::vector<CheckJob> more;
    for (int i = 0; i < 3; ++i)
        more.push_back({"k", [](std::stop_token s) {
                            std::mutex m;
                            std::condition_variable_any cv;
                            std::unique_lock lock(m);
                            cv.wait(lock, s, [] { return false; });
                        }});
    CheckPoolOptions o2;
    o2.stop = stop.get_token();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    CheckPoolReport r2 = RunChecks(std::move(more), o2);
    stopper.join();
    EXPECT_EQ(r2.Count(JobOutcome::Finished) + r2.Count(JobOutcome::NotStarted), 3u);
}

} // namespace
} // namespace norvex
