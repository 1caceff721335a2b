/*
 * Limits how many questions run at once at each server and records back-off pauses, all under one
 * mutex. Enter blocks on the condition variable until the server's count is below perServer_, then
 * returns a Place whose destructor calls Leave. Leave decrements the count and wakes every waiter.
 * BackOff and Paused only store and report a deadline; Enter does not consult it.
 */
#include "health/ServerGate.h"

#include "platform/Clock.h"

#include <algorithm>

namespace norvex {

ServerGate::Place::~Place() {
    if (gate_)
        gate_->Leave(server_);
}

ServerGate::Place ServerGate::Enter(const std::string &server, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Returns false when stop is requested while the server is still full; no place is counted
    // then. A new server gets a zero count from operator[].
    if (!cv_.wait(lock, stop, [&] { return busy_[server] < perServer_; }))
        return {};
    int now = ++busy_[server];
    maxAtOnce_ = std::max(maxAtOnce_, now);
    return Place(this, server);
}

void ServerGate::Leave(const std::string &server) {
    std::lock_guard lock(mutex_);
    // Entries are erased at zero, so busy_ holds only servers in use.
    if (--busy_[server] <= 0)
        busy_.erase(server);
    // All waiters share one condition variable whatever their server, so notify_one could wake a
    // thread waiting on a different, still-full server.
    cv_.notify_all();
}

void ServerGate::BackOff(const std::string &server, std::chrono::milliseconds pause,
                         std::string why) {
    std::lock_guard lock(mutex_);
    Pause &p = paused_[server];
    // A shorter pause never cuts an existing one: with untilMs 10000, now 5000 and pause 2000,
    // 7000 loses and 10000 stays. The reason is replaced either way.
    p.untilMs = std::max(p.untilMs, Clock().SteadyMs() + static_cast<uint64_t>(pause.count()));
    p.why = std::move(why);
}

std::optional<std::string> ServerGate::Paused(const std::string &server) const {
    std::lock_guard lock(mutex_);
    auto it = paused_.find(server);
    // Expired pauses stay in the map but report nothing.
    if (it == paused_.end() || Clock().SteadyMs() >= it->second.untilMs)
        return std::nullopt;
    return it->second.why;
}

int ServerGate::MaxAtOnce() const {
    std::lock_guard lock(mutex_);
    return maxAtOnce_;
}

std::string ServerKey(const std::string &url) {
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (size_t at = host.rfind('@'); at != std::string::npos)
        host.erase(0, at + 1);
    for (char &c : host)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return host;
}

} // namespace norvex
