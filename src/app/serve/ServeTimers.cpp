#include "app/serve/ServeTimers.h"

#include "platform/Clock.h"

#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>

namespace norvex {

ServeTimers::ServeTimers() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ServeTimers::~ServeTimers() {
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void ServeTimers::Arm(int id, int ms) {
    {
        std::lock_guard lock(mutex_);
        int period = std::max(ms, 1);
        timers_[id] = Timer{Clock().SteadyMs() + static_cast<uint64_t>(period), period};
    }
    Wake();
}

void ServeTimers::Kill(int id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

bool ServeTimers::Armed(int id) const {
    std::lock_guard lock(mutex_);
    return timers_.count(id) > 0;
}

int ServeTimers::Period(int id) const {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    return it == timers_.end() ? -1 : it->second.period;
}

std::vector<int> ServeTimers::TakeDue(uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    std::vector<int> due;
    for (auto &[id, t] : timers_) {
        if (t.due > nowMs)
            continue;
        due.push_back(id);
        // A late wake fires once, not once per missed period.
        t.due = nowMs + static_cast<uint64_t>(t.period);
    }
    return due;
}

int64_t ServeTimers::WaitMs(uint64_t nowMs) const {
    std::lock_guard lock(mutex_);
    int64_t wait = -1;
    for (const auto &[id, t] : timers_) {
        int64_t w = t.due > nowMs ? static_cast<int64_t>(t.due - nowMs) : 0;
        wait = wait < 0 ? w : std::min(wait, w);
    }
    return wait;
}

void ServeTimers::Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void ServeTimers::Drain() {
    uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(wakeFd_, &value, sizeof value);
}

} // namespace norvex
