#pragma once
// The clock the program reads and the waits it makes, behind one interface so that
// tests can inject time and never sleep.  Every wait is interruptible by a stop token.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <stop_token>

namespace norvex {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds of a steady clock (the tick count).
    virtual uint64_t SteadyMs() = 0;
    // Local wall-clock time, broken down.
    virtual std::tm LocalNow() = 0;
    // Wall-clock time as Unix seconds (UTC): what observations and expiry count from.
    virtual int64_t UtcNow() = 0;
    // Waits `ms` milliseconds or until `stop` is requested; false when stopped.
    virtual bool SleepFor(std::stop_token stop, std::chrono::milliseconds ms) = 0;
};

class SystemClock : public IClock {
public:
    uint64_t SteadyMs() override;
    std::tm LocalNow() override;
    int64_t UtcNow() override;
    bool SleepFor(std::stop_token stop, std::chrono::milliseconds ms) override;
};

// The process's clock: the system clock unless a test installed another.
IClock &Clock();
void SetClock(IClock *clock); // nullptr restores the system clock

// Interruptible wait on the real clock; false when `stop` was requested.
bool InterruptibleSleep(std::stop_token stop, std::chrono::milliseconds ms);

} // namespace norvex
