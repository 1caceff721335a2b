#include "platform/Clock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace norvex {

uint64_t SystemClock::SteadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::tm SystemClock::LocalNow() {
    std::time_t t = std::time(nullptr);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

int64_t SystemClock::UtcNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool SystemClock::SleepFor(std::stop_token stop, std::chrono::milliseconds ms) {
    return InterruptibleSleep(stop, ms);
}

bool InterruptibleSleep(std::stop_token stop, std::chrono::milliseconds ms) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    return !cv.wait_for(lock, stop, ms, [] { return false; }) && !stop.stop_requested();
}

namespace {
SystemClock g_system;
std::atomic<IClock *> g_clock{&g_system};
} // namespace

IClock &Clock() {
    return *g_clock.load(std::memory_order_acquire);
}

void SetClock(IClock *clock) {
    g_clock.store(clock ? clock : &g_system, std::memory_order_release);
}

} // namespace norvex
