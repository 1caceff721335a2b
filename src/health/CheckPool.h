#pragma once
// Runs many site checks at once, politely: at most `parallel` in flight, at most
// `perKey` at once for one key (a host), a random pause before each start of the first
// wave so a thousand sites do not open their connections in the same instant (later
// starts follow the checks that end), and a total time
// budget after which nothing new starts and running checks are told to stop.  Jobs are
// taken in order; one whose key is busy waits while later jobs of other keys run, so a
// slow host never holds up the others.
#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace norvex {

struct CheckPoolOptions {
    int parallel = 32;
    int perKey = 2;
    std::chrono::milliseconds jitter{200}; // first wave: random pause before a start, up to this
    std::chrono::milliseconds budget{0};       // 0: no limit
    std::stop_token stop;                      // the caller's stop ends the run too
};

struct CheckJob {
    std::string key;                        // jobs of one key share the per-key limit
    std::function<void(std::stop_token)> run; // runs on a pool thread
};

enum class JobOutcome {
    Finished,      // ran to its end
    StoppedByBudget, // started, but the budget ran out while it ran
    NotStarted,    // the budget or a stop came first
};

struct CheckPoolReport {
    std::vector<JobOutcome> outcomes; // one per job, in the jobs' order
    size_t maxInFlight = 0;           // the most jobs that ran at once
    std::chrono::milliseconds elapsed{0};
    bool budgetExceeded = false;
    size_t Count(JobOutcome o) const;
};

// Runs `jobs` and returns when every started job has returned.
CheckPoolReport RunChecks(std::vector<CheckJob> jobs, const CheckPoolOptions &opt);

} // namespace norvex
