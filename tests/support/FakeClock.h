#pragma once
// A clock for tests: time moves only when a test advances it or when the code under
// test sleeps, and a sleep returns at once (false when its stop token is set).
// Install with ScopedClock so the process clock is restored after the test.
#include "platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

namespace norvex::test {

class FakeClock : public IClock {
public:
    uint64_t SteadyMs() override {
        std::lock_guard lock(mutex_);
        return nowMs_;
    }
    std::tm LocalNow() override {
        std::lock_guard lock(mutex_);
        return local_;
    }
    // The real time until a test sets one (SetUtc); from then on it moves with the
    // steady time.
    int64_t UtcNow() override {
        std::lock_guard lock(mutex_);
        return utcMs_ >= 0 ? utcMs_ / 1000 : real_.UtcNow();
    }
    bool SleepFor(std::stop_token stop, std::chrono::milliseconds ms) override {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(ms);
        if (stop.stop_requested())
            return false;
        MoveLocked(ms);
        return true;
    }

    void Advance(std::chrono::milliseconds ms) {
        std::lock_guard lock(mutex_);
        MoveLocked(ms);
    }
    void SetUtc(int64_t unixSeconds) {
        std::lock_guard lock(mutex_);
        utcMs_ = unixSeconds * 1000;
    }
    void SetSteadyMs(uint64_t ms) {
        std::lock_guard lock(mutex_);
        nowMs_ = ms;
    }
    void SetLocal(const std::tm &tm) {
        std::lock_guard lock(mutex_);
        local_ = tm;
    }
    // Every sleep asked for so far, oldest first.
    std::vector<std::chrono::milliseconds> Sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    void MoveLocked(std::chrono::milliseconds ms) {
        nowMs_ += static_cast<uint64_t>(ms.count());
        if (utcMs_ >= 0)
            utcMs_ += ms.count();
    }

    mutable std::mutex mutex_;
    SystemClock real_;
    int64_t utcMs_ = -1; // set by SetUtc
    uint64_t nowMs_ = 1000000;
    std::tm local_{0, 0, 12, 1, 0, 126, 4, 0, 0, 0, nullptr};
    std::vector<std::chrono::milliseconds> sleeps_;
};

// Installs `clock` as the process clock for the scope's lifetime.
class ScopedClock {
public:
    explicit ScopedClock(IClock &clock) { SetClock(&clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;
};

} // namespace norvex::test
