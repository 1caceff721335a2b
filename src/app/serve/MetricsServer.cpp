/*
 * The registry is served over HTTP with httplib. The constructor registers /metrics and /healthz
 * on a two-thread pool, Start binds and then listens on a thread of its own, and Stop stops the
 * server and joins that thread. Access settings live in Impl under a mutex, and each /metrics
 * request copies them, so SetAccess can change them while requests are served.
 */
#include "app/serve/MetricsServer.h"

#include "platform/Base64.h"
#include "platform/Logger.h"
#include "platform/Text.h"

#include <httplib.h>

#include <charconv>

namespace norvex {
namespace {

// Equal texts, taking as long whatever the first difference.
bool SameText(std::string_view a, std::string_view b) {
    // diff starts at 1 when the lengths differ, so unequal lengths never pass. The loop always
    // covers all of a, reading b[0] past b's end, so its time depends on a's length rather than on
    // the first mismatch. An empty expected text never matches.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i < b.size() ? i : 0]);
    return diff == 0 && !b.empty();
}

} // namespace

// Any address beginning with 127. counts, as does the name localhost; other host names do not.
bool MetricsAddress::Loopback() const {
    return host == "127.0.0.1" || host == "::1" || host == "localhost" ||
           host.rfind("127.", 0) == 0;
}

bool ParseMetricsAddress(std::string_view typed, MetricsAddress &out) {
    const std::string trimmed = Trim(typed); // the views below point into it
    std::string_view text = trimmed;
    // The last colon is taken, so "[::1]:9477" splits before 9477. A colon at 0 leaves no host.
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view host = text.substr(0, colon);
    std::string_view port = text.substr(colon + 1);
    // The brackets must hold at least one character ("[]" fails); "[::1]" becomes "::1".
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return false; // an IPv6 address needs its brackets
    }
    int p = 0;
    // The whole port must be digits within 0..65535, so "9477x" and "" fail. Port 0 is accepted
    // and makes Start pick a free port.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec != std::errc() || end != port.data() + port.size() || p < 0 || p > 65535)
        return false;
    out.host = std::string(host);
    out.port = p;
    return true;
}

struct MetricsServer::Impl {
    std::shared_ptr<MetricsRegistry> metrics;
    httplib::Server server;
    std::mutex mutex;
    MetricsAccess access;
};

MetricsServer::MetricsServer(std::shared_ptr<MetricsRegistry> metrics)
    : impl_(std::make_unique<Impl>()) {
    impl_->metrics = std::move(metrics);
    // The handlers keep this raw pointer. The destructor's Stop joins the listening thread before
    // impl_ is destroyed.
    Impl *impl = impl_.get();
    // Two threads answer: a scrape is a few milliseconds and nobody else calls.
    impl->server.new_task_queue = [] { return new httplib::ThreadPool(2); };
    impl->server.Get("/metrics", [impl](const httplib::Request &req, httplib::Response &res) {
        MetricsAccess access;
        {
            std::lock_guard lock(impl->mutex);
            // The settings are copied under the lock, so the check runs without holding it.
            access = impl->access;
        }
        if (!Authorized(access, req.get_header_value("Authorization"))) {
            res.status = 401;
            // The challenge names the scheme the settings expect: Bearer when a token is set,
            // otherwise Basic.
            res.set_header("WWW-Authenticate",
                           access.token.empty() ? "Basic realm=\"norvex\"" : "Bearer");
            res.set_content("unauthorized\n", "text/plain; charset=utf-8");
            return;
        }
        MetricsFormat format = MetricsRegistry::FormatFor(req.get_header_value("Accept"));
        res.set_content(impl->metrics->Render(format), MetricsRegistry::ContentType(format));
    });
    impl->server.Get("/healthz", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("ok\n", "text/plain; charset=utf-8");
    });
}

MetricsServer::~MetricsServer() {
    Stop();
}

bool MetricsServer::Authorized(const MetricsAccess &access, std::string_view authorization) {
    // When both a token and a user are set, either one passes.
    if (access.Open())
        return true;
    if (!access.token.empty() && SameText(authorization, "Bearer " + access.token))
        return true;
    if (!access.user.empty() &&
        SameText(authorization, "Basic " + Base64Encode(access.user + ":" + access.password)))
        return true;
    return false;
}

void MetricsServer::SetAccess(MetricsAccess access) {
    std::lock_guard lock(impl_->mutex);
    impl_->access = std::move(access);
}

bool MetricsServer::Start(const MetricsAddress &address, std::string &error) {
    // "localhost" is bound as the IPv4 loopback address.
    std::string host = address.host == "localhost" ? "127.0.0.1" : address.host;
    if (address.port == 0) {
        // The system picks the port, and Port() reports it.
        port_ = impl_->server.bind_to_any_port(host);
        if (port_ <= 0) {
            error = "cannot listen on " + host;
            return false;
        }
    } else if (!impl_->server.bind_to_port(host, address.port)) {
        error = Format("cannot listen on %s port %d (in use, or not an address of this machine)",
                       host.c_str(), address.port);
        return false;
    } else {
        port_ = address.port;
    }
    thread_ = std::thread([this] {
        if (!impl_->server.listen_after_bind())
            LogError("metrics", "the metrics endpoint stopped answering");
    });
    return true;
}

void MetricsServer::Stop() {
    // thread_ is joinable only after a successful Start, so Stop before Start, or a second Stop,
    // does nothing.
    if (thread_.joinable()) {
        impl_->server.stop();
        thread_.join();
    }
}

} // namespace norvex
