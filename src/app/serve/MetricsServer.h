#pragma once
// The service's HTTP endpoint for Prometheus: /metrics (the text format, or OpenMetrics
// when the Accept header asks for it) and /healthz.  Listens on one address, loopback
// unless the settings say otherwise; with a bearer token or a user and password set,
// /metrics answers only requests that carry them.
#include "app/serve/MetricsRegistry.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace norvex {

struct MetricsAccess {
    std::string token;          // "Authorization: Bearer <token>"
    std::string user, password; // "Authorization: Basic ..."
    bool Open() const { return token.empty() && user.empty(); }
};

struct MetricsAddress {
    std::string host; // "127.0.0.1", "::1", "0.0.0.0"
    int port = 0;
    bool Loopback() const;
};
// "127.0.0.1:9477", "[::1]:9477", "localhost:9477"; false for anything else.
bool ParseMetricsAddress(std::string_view text, MetricsAddress &out);

class MetricsServer {
public:
    explicit MetricsServer(std::shared_ptr<MetricsRegistry> metrics);
    ~MetricsServer(); // stops
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Binds and serves on a thread of its own; false with the reason in `error`.
    bool Start(const MetricsAddress &address, std::string &error);
    void Stop();
    int Port() const { return port_; }
    void SetAccess(MetricsAccess access);

    // Whether an Authorization header value passes `access` (compared in constant time).
    static bool Authorized(const MetricsAccess &access, std::string_view authorization);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace norvex
