#pragma once
// The window timers of the schedule, without a window: repeating timers by id, armed
// from any thread (a pass re-arms its own at its end), and an event descriptor that
// wakes the service's loop whenever the set changes.  Times are Clock().SteadyMs().
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace norvex {

class ServeTimers {
public:
    ServeTimers();
    ~ServeTimers();
    ServeTimers(const ServeTimers &) = delete;
    ServeTimers &operator=(const ServeTimers &) = delete;

    // Arms (or re-arms) timer `id` to fire every `ms` milliseconds from now.
    void Arm(int id, int ms);
    void Kill(int id);
    bool Armed(int id) const;
    // The period of an armed timer, -1 when not armed.
    int Period(int id) const;
    // Timers due at `nowMs`, each moved to its next period.
    std::vector<int> TakeDue(uint64_t nowMs);
    // Milliseconds from `nowMs` to the next expiry; -1 with no timer armed.
    int64_t WaitMs(uint64_t nowMs) const;

    // Readable when the loop should look again; Drain after each wake.
    int WakeFd() const { return wakeFd_; }
    void Wake();
    void Drain();

private:
    struct Timer {
        uint64_t due = 0;
        int period = 0;
    };
    mutable std::mutex mutex_;
    std::map<int, Timer> timers_;
    int wakeFd_ = -1;
};

} // namespace norvex
