#pragma once
// Alerts on their way to the channels.  Submit stores one row per channel that takes
// the alert's event; Deliver tries every row that is due: a failed attempt waits
// longer each time (1, 2, 4 ... minutes, at most an hour) and a row still undelivered
// a day after the alert is given up, with a log line.  Nothing is dropped silently.
// Not thread-safe: the service calls it from one worker at a time.
#include "alerts/AlertChannel.h"
#include "alerts/AlertStore.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace norvex {

class AlertOutbox {
public:
    static constexpr int64_t kFirstRetrySeconds = 60;
    static constexpr int64_t kLongestRetrySeconds = 3600;
    static constexpr int64_t kGiveUpSeconds = 86400;

    AlertOutbox(std::shared_ptr<AlertStore> store,
                std::vector<std::shared_ptr<AlertChannel>> channels);

    // Rows for every channel that takes `m` (none when no channel does); their first
    // attempt is due at once.  Returns how many rows were stored.
    int Submit(const AlertMessage &m, int64_t now);
    // Tries the rows due at `now`.  Returns how many were delivered.
    int Deliver(int64_t now, std::stop_token stop);

    // After each attempt: the channel's kind and whether it arrived (metrics).
    std::function<void(const AlertChannel &, bool ok)> onAttempt;

    // The wait after `attempts` failed attempts.
    static int64_t Backoff(int attempts);

    void SetChannels(std::vector<std::shared_ptr<AlertChannel>> channels);

private:
    AlertChannel *Find(const std::string &name) const;

    std::shared_ptr<AlertStore> store_;
    std::vector<std::shared_ptr<AlertChannel>> channels_;
};

} // namespace norvex
