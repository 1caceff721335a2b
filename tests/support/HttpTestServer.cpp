/*
 * Runs an httplib server on a background thread, turns each GET or POST into a TestRequest, logs
 * it and picks a handler: the exact route for the path, else the longest matching prefix, else a
 * 404. The handler's TestResponse decides how the body goes out: at once, in paced or endless
 * chunks, cut short after its full length was announced, or never. Routes and the request log
 * share one mutex, while a closing flag with its own mutex and condition variable wakes every
 * paused or hanging handler so the destructor can stop the server and join its thread. TempDir
 * gives each test an mkdtemp directory that it removes afterwards.
 */
#include "HttpTestServer.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace norvex::test {

struct HttpTestServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::map<std::string, std::function<TestResponse(const TestRequest &)>> routes;
    std::map<std::string, std::function<TestResponse(const TestRequest &)>> prefixes;
    std::vector<TestRequest> seen;
    // Set under closeMutex in the destructor, so a waiter testing it in Pause cannot miss the
    // notify that follows.
    std::atomic<bool> closing{false};
    std::mutex closeMutex;
    std::condition_variable closeCv;

    // Waits `d` or until the server closes; false when it closes.
    bool Pause(std::chrono::milliseconds d) {
        std::unique_lock lock(closeMutex);
        return !closeCv.wait_for(lock, d, [this] { return closing.load(); });
    }
};

namespace {

TestRequest ToTestRequest(const httplib::Request &r) {
    TestRequest t;
    t.method = r.method;
    t.path = r.path;
    t.target = r.target;
    // Everything after the first '?', still percent-encoded; empty when the target has none.
    if (size_t q = r.target.find('?'); q != std::string::npos)
        t.query = r.target.substr(q + 1);
    for (const auto &h : r.headers)
        t.headers.emplace(h.first, h.second);
    t.body = r.body;
    return t;
}

} // namespace

HttpTestServer::HttpTestServer(const std::string &address)
    : impl_(std::make_unique<Impl>()), address_(address) {
    // Loopback requests must never go through a proxy named in the environment.
    static std::once_flag noProxy;
    // The environment is process-wide, so the loopback hosts are appended once however many
    // servers are made, after any no_proxy value already set.
    std::call_once(noProxy, [] {
        const char *cur = std::getenv("no_proxy");
        std::string v = cur && *cur ? std::string(cur) + ",127.0.0.1,localhost,::1"
                                    : std::string("127.0.0.1,localhost,::1");
        setenv("no_proxy", v.c_str(), 1);
        setenv("NO_PROXY", v.c_str(), 1);
    });
    Impl *impl = impl_.get();
    // Each connection carries at most one request.
    impl->server.set_keep_alive_max_count(1);
    auto handler = [impl](const httplib::Request &req, httplib::Response &res) {
        TestRequest t = ToTestRequest(req);
        std::function<TestResponse(const TestRequest &)> fn;
        {
            // Logging and lookup happen under the lock, but the chosen handler is copied out and
            // called after it is released, so a handler may itself call On, OnPrefix or Requests
            // without deadlocking.
            std::lock_guard lock(impl->mutex);
            impl->seen.push_back(t);
            auto it = impl->routes.find(t.path);
            if (it != impl->routes.end()) {
                fn = it->second;
            } else {
                // Prefixes are distinct, so at most one of each length can match and the longest
                // wins: with "/a" and "/a/b", the path "/a/b/c" goes to "/a/b". Starting at 0 with
                // >= lets an empty prefix act as a catch-all.
                size_t best = 0;
                for (const auto &[prefix, route] : impl->prefixes)
                    if (t.path.rfind(prefix, 0) == 0 && prefix.size() >= best) {
                        best = prefix.size();
                        fn = route;
                    }
            }
        }
        if (!fn) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        TestResponse out = fn(t);
        // Returns without setting a status once the server closes, or after 24 hours.
        if (out.hang) {
            impl->Pause(std::chrono::hours(24));
            return;
        }
        res.status = out.status;
        for (const auto &h : out.headers)
            res.set_header(h.first, h.second);
        // The provider announces body->size() as the length but stops at cut: with a 100-byte body
        // and cutAfter 40, the first call writes at most 40 bytes and the call at offset 40
        // returns false, closing the connection short.
        if (out.cutAfter > 0) {
            auto body = std::make_shared<std::string>(std::move(out.body));
            size_t cut = out.cutAfter;
            res.set_content_provider(
                body->size(), out.contentType,
                [body, cut](size_t offset, size_t length, httplib::DataSink &sink) {
                    if (offset >= cut)
                        return false; // the connection closes short of the length
                    return sink.write(body->data() + offset, std::min(length, cut - offset));
                });
            return;
        }
        if (out.chunkSize == 0 && !out.endless && out.chunkDelay.count() == 0) {
            res.set_content(out.body, out.contentType);
            return;
        }
        // Streaming without a declared length: on each call the provider checks closing, pauses,
        // then writes the next slice of up to chunk bytes and calls done once offset reaches the
        // end.
        size_t chunk = out.chunkSize ? out.chunkSize : 1024;
        auto body = std::make_shared<std::string>(std::move(out.body));
        auto delay = out.chunkDelay;
        bool endless = out.endless;
        res.set_content_provider(out.contentType, [impl, body, chunk, delay, endless](
                                                      size_t offset, httplib::DataSink &sink) {
            if (impl->closing)
                return false;
            // Pause returns false when the server closes, which aborts the stream instead of
            // holding the destructor through the delay.
            if (delay.count() > 0 && !impl->Pause(delay))
                return false;
            if (endless) {
                std::string junk(chunk, 'x');
                return sink.write(junk.data(), junk.size());
            }
            if (offset >= body->size()) {
                sink.done();
                return true;
            }
            size_t n = std::min(chunk, body->size() - offset);
            return sink.write(body->data() + offset, n);
        });
    };
    // Match every path for both methods; routing is done by the tables above, not by httplib.
    impl->server.Get(".*", handler);
    impl->server.Post(".*", handler);
    // Binds to a free port chosen by the system; the loop then listens on the thread.
    port_ = impl->server.bind_to_any_port(address_);
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // The socket is already bound and listening: connections queue until the loop runs.
    for (int i = 0; i < 2000 && !impl->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Closing and notifying come first so hung and paused handlers return; otherwise stop and join
// could wait on them.
HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(impl_->closeMutex);
        impl_->closing = true;
    }
    impl_->closeCv.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

std::string HttpTestServer::Base() const {
    std::string host = address_.find(':') != std::string::npos ? "[" + address_ + "]" : address_;
    return "http://" + host + ":" + std::to_string(port_);
}

void HttpTestServer::Serve(const std::string &path, std::string body, int status,
                           std::string contentType) {
    On(path,
       [body = std::move(body), status, contentType = std::move(contentType)](const TestRequest &) {
           TestResponse r;
           r.status = status;
           r.body = body;
           r.contentType = contentType;
           return r;
       });
}

void HttpTestServer::On(const std::string &path,
                        std::function<TestResponse(const TestRequest &)> fn) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = std::move(fn);
}

void HttpTestServer::OnPrefix(const std::string &prefix,
                              std::function<TestResponse(const TestRequest &)> fn) {
    std::lock_guard lock(impl_->mutex);
    impl_->prefixes[prefix] = std::move(fn);
}

void HttpTestServer::ServeSlow(const std::string &path, std::chrono::milliseconds delay,
                               std::string body) {
    On(path, [delay, body = std::move(body)](const TestRequest &) {
        TestResponse r;
        r.body = body;
        r.chunkDelay = delay;
        // The whole body is one chunk, so it arrives after one delay and the end of the stream
        // after a second; an empty body makes one pause before done.
        r.chunkSize = body.empty() ? 1 : body.size();
        return r;
    });
}

void HttpTestServer::Hang(const std::string &path) {
    On(path, [](const TestRequest &) {
        TestResponse r;
        r.hang = true;
        return r;
    });
}

void HttpTestServer::Redirect(const std::string &path, const std::string &location, int status) {
    On(path, [location, status](const TestRequest &) {
        TestResponse r;
        r.status = status;
        r.headers.push_back({"Location", location});
        return r;
    });
}

std::vector<TestRequest> HttpTestServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    // A copy, so the caller may read it while the server keeps appending.
    return impl_->seen;
}

void HttpTestServer::ClearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->seen.clear();
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "norvex-test-XXXXXX").string();
    char *made = mkdtemp(tmpl.data());
    // If mkdtemp fails the path falls back to "/tmp/", which the destructor never removes.
    path_ = made ? std::string(made) + "/" : std::string("/tmp/");
}

TempDir::~TempDir() {
    std::error_code ec;
    if (path_ != "/tmp/")
        std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string &name, const std::string &content) const {
    std::string p = path_ + name;
    // Parent directories are created, so `name` may contain subdirectories; the full path is
    // returned.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

std::string TempDir::Read(const std::string &name) const {
    std::ifstream in(path_ + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace norvex::test
