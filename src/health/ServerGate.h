#pragma once
// Politeness towards RDAP and whois servers shared by every check of a pass: at most a
// few questions at once to one server, and a pause after a server said it has had
// enough (HTTP 429, a "quota exceeded" answer), with the reason kept to be shown.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace norvex {

class ServerGate {
public:
    explicit ServerGate(int perServer = 2) : perServer_(perServer < 1 ? 1 : perServer) {}

    // Holds one of the server's places until destroyed.
    class Place {
    public:
        Place() = default;
        Place(Place &&o) noexcept : gate_(o.gate_), server_(std::move(o.server_)) { o.gate_ = nullptr; }
        Place &operator=(Place &&) = delete;
        ~Place();
        explicit operator bool() const { return gate_ != nullptr; }

    private:
        friend class ServerGate;
        Place(ServerGate *gate, std::string server) : gate_(gate), server_(std::move(server)) {}
        ServerGate *gate_ = nullptr;
        std::string server_;
    };

    // Waits for a place at `server`; an empty Place when `stop` came first.
    Place Enter(const std::string &server, std::stop_token stop);
    // `server` is not asked again before `pause` has passed; `why` is UTF-8.
    void BackOff(const std::string &server, std::chrono::milliseconds pause, std::string why);
    // The reason while `server` is paused.
    std::optional<std::string> Paused(const std::string &server) const;
    // The most questions that were ever under way at one server at once.
    int MaxAtOnce() const;

private:
    void Leave(const std::string &server);

    const int perServer_;
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    std::map<std::string, int> busy_;
    struct Pause {
        uint64_t untilMs = 0;
        std::string why;
    };
    std::map<std::string, Pause> paused_;
    int maxAtOnce_ = 0;
};

// The host of an URL ("https://rdap.example/x" -> "rdap.example"), the key of a server.
std::string ServerKey(const std::string &url);

} // namespace norvex
