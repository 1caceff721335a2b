#include "platform/Http.h"

#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace norvex {
namespace {

using test::HttpTestServer;
using test::TestRequest;
using test::TestResponse;

class HttpGetTest : public ::testing::Test {
protected:
    void TearDown() override { HttpStopAll(false); }

    HttpRequest Req(const std::string &path) {
        HttpRequest r;
        r.url = server.Base() + path;
        return r;
    }

    HttpTestServer server;
};

TEST_F(HttpGetTest, SendsExtraHeaderVerbatimAndNoEncodingRequest) {
    server.Serve("/p", "page");
    HttpRequest r = Req("/p");
    r.extraHeader = "X-Block:one\t\ttwo   three";
    r.agent = "norvex-test";
    HttpResult res = HttpGet(r);
    ASSERT_TRUE(res.ok) << res.error;
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "page");
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto &h = seen[0].headers;
    ASSERT_EQ(h.count("X-Block"), 1u);
    EXPECT_EQ(h.find("X-Block")->second, "one\t\ttwo   three");
    ASSERT_EQ(h.count("User-Agent"), 1u);
    EXPECT_EQ(h.find("User-Agent")->second, "norvex-test");
    EXPECT_EQ(h.count("Accept-Encoding"), 0u);
}

TEST_F(HttpGetTest, HeaderBlockWithLineBreakIsNotSent) {
    server.Serve("/p", "page");
    HttpRequest r = Req("/p");
    r.extraHeader = "X-A:1\r\nX-Injected:2";
    EXPECT_TRUE(HttpGet(r).ok);
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto &h = seen[0].headers;
    EXPECT_EQ(h.count("X-A"), 0u);
    EXPECT_EQ(h.count("X-Injected"), 0u);
    EXPECT_EQ(h.count("User-Agent"), 0u);
}

TEST_F(HttpGetTest, PostSendsBodyAndHeaderLinesAndKeepsRetryAfter) {
    server.On("/q", [](const TestRequest &req) {
        TestResponse r;
        r.status = req.method == "POST" ? 429 : 200;
        r.body = req.body;
        r.headers = {{"Retry-After", "17"}};
        return r;
    });
    HttpRequest r = Req("/q");
    r.post = true;
    r.postBody = "{\"origin\":\"x\"}";
    r.headers = {"Content-Type: application/json", "Authorization: Bearer k", "X-Bad: 1\r\nX-Ev: 2"};
    HttpResult res = HttpGet(r);
    ASSERT_TRUE(res.ok) << res.error;
    EXPECT_EQ(res.status, 429);
    EXPECT_EQ(res.body, "{\"origin\":\"x\"}");
    EXPECT_EQ(res.retryAfter, "17");
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    const auto &h = seen[0].headers;
    ASSERT_EQ(h.count("Authorization"), 1u);
    EXPECT_EQ(h.find("Authorization")->second, "Bearer k");
    EXPECT_EQ(h.find("Content-Type")->second, "application/json");
    EXPECT_EQ(h.count("X-Bad"), 0u);
    EXPECT_EQ(h.count("X-Ev"), 0u);
    // Without a body the same request is a GET, and an answer without the header
    // leaves retryAfter empty.
    server.Serve("/g", "ok");
    HttpResult get = HttpGet(Req("/g"));
    EXPECT_EQ(get.body, "ok");
    EXPECT_TRUE(get.retryAfter.empty());
    EXPECT_EQ(server.Requests().back().method, "GET");
}

TEST_F(HttpGetTest, ErrorPageComesBackWithItsStatus) {
    server.Serve("/missing", "<h1>404 gone</h1>", 404);
    HttpResult res = HttpGet(Req("/missing"));
    EXPECT_TRUE(res.ok);
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(res.body, "<h1>404 gone</h1>");
}

TEST_F(HttpGetTest, FollowsRedirectsWithinTheLimit) {
    server.Redirect("/a", "/b");
    server.Redirect("/b", server.Base() + "/c", 301);
    server.Serve("/c", "end");
    HttpResult res = HttpGet(Req("/a"));
    EXPECT_TRUE(res.ok);
    EXPECT_EQ(res.body, "end");
}

TEST_F(HttpGetTest, RedirectLoopStopsAfterTenHops) {
    server.Redirect("/loop", "/loop");
    HttpResult res = HttpGet(Req("/loop"));
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(server.Requests().size(), 11u);
}

TEST_F(HttpGetTest, RedirectToOtherSchemesIsRefused) {
    for (const char *target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
        server.Redirect("/evil", target);
        HttpResult res = HttpGet(Req("/evil"));
        EXPECT_FALSE(res.ok) << target;
        EXPECT_EQ(res.body.find("root:"), std::string::npos) << target;
    }
    HttpRequest direct;
    direct.url = "file:///etc/passwd";
    HttpResult res = HttpGet(direct);
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.body.empty());
}

TEST_F(HttpGetTest, RefusedPortFails) {
    // A bound socket that never listens: connections to it are refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    HttpRequest r;
    r.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    HttpResult res = HttpGet(r);
    ::close(fd);
    EXPECT_FALSE(res.ok);
    EXPECT_EQ(res.status, 0);
    EXPECT_TRUE(res.body.empty());
}

TEST_F(HttpGetTest, UnresolvableHostFails) {
    HttpRequest r;
    r.url = "http://no-such-host.norvex.invalid/";
    HttpResult res = HttpGet(r);
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.body.empty());
}

TEST_F(HttpGetTest, SilentServerTimesOut) {
    server.Hang("/never");
    HttpRequest r = Req("/never");
    r.totalTimeoutMs = 300;
    HttpResult res = HttpGet(r);
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.body.empty());
}

TEST_F(HttpGetTest, DefaultsCapTimeoutsBodyAndRedirects) {
    HttpRequest r;
    EXPECT_EQ(r.connectTimeoutMs, 15000);
    EXPECT_EQ(r.totalTimeoutMs, 60000);
    EXPECT_EQ(r.maxBody, 32u * 1024 * 1024);
    EXPECT_EQ(r.maxRedirects, 10);
}

TEST_F(HttpGetTest, BodyOverTheCapFailsWithWhatWasRead) {
    server.On("/big", [](const TestRequest &) {
        TestResponse t;
        t.body.assign(50u * 1000 * 1000, 'b');
        t.chunkSize = 1 << 20;
        return t;
    });
    HttpResult res = HttpGet(Req("/big"));
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.truncated);
    EXPECT_EQ(res.body.size(), 32u * 1024 * 1024);
}

TEST_F(HttpGetTest, ProgressCallbackCanAbort) {
    server.On("/endless", [](const TestRequest &) {
        TestResponse t;
        t.endless = true;
        t.chunkSize = 4096;
        return t;
    });
    HttpRequest r = Req("/endless");
    r.progress = [](size_t got, size_t) { return got < 100000; };
    HttpResult res = HttpGet(r);
    EXPECT_FALSE(res.ok);
    EXPECT_GE(res.body.size(), 100000u);
    EXPECT_LT(res.body.size(), 1000000u);
}

TEST_F(HttpGetTest, SinkTakesTheBodyInsteadOfMemoryWithinTheCap) {
    std::string page;
    for (int i = 0; page.size() < 3000000; ++i)
        page += std::to_string(i) + ",";
    server.On("/big", [page](const TestRequest &) {
        TestResponse t;
        t.body = page;
        t.chunkSize = 100000;
        return t;
    });
    std::string sunk;
    HttpRequest r = Req("/big");
    r.sink = [&](const char *data, size_t n) {
        sunk.append(data, n);
        return true;
    };
    size_t lastProgress = 0;
    r.progress = [&](size_t got, size_t) {
        lastProgress = got;
        return true;
    };
    HttpResult res = HttpGet(r);
    ASSERT_TRUE(res.ok) << res.error;
    EXPECT_EQ(sunk, page);
    EXPECT_TRUE(res.body.empty());
    EXPECT_EQ(res.received, page.size());
    EXPECT_EQ(lastProgress, page.size());

    // Over the cap: the sink never sees more than the cap.
    sunk.clear();
    r.maxBody = 1000000;
    res = HttpGet(r);
    EXPECT_FALSE(res.ok);
    EXPECT_TRUE(res.truncated);
    EXPECT_LE(sunk.size(), r.maxBody);
    EXPECT_EQ(sunk, page.substr(0, sunk.size()));

    // A sink that cannot take more ends the transfer.
    sunk.clear();
    r.maxBody = 32u << 20;
    r.sink = [&](const char *data, size_t n) {
        sunk.append(data, n);
        return sunk.size() < 200000;
    };
    res = HttpGet(r);
    EXPECT_FALSE(res.ok);
    EXPECT_GE(sunk.size(), 200000u);
    EXPECT_LT(sunk.size(), page.size());
}

TEST_F(HttpGetTest, StopFlagAbortsTransferInProgress) {
    server.On("/endless", [](const TestRequest &) {
        TestResponse t;
        t.endless = true;
        t.chunkSize = 4096;
        return t;
    });
    std::promise<void> flowing;
    HttpRequest r = Req("/endless");
    bool told = false;
    r.progress = [&](size_t, size_t) {
        if (!told) {
            told = true;
            flowing.set_value();
        }
        return true;
    };
    HttpResult res;
    std::thread t([&] { res = HttpGet(r); });
    flowing.get_future().wait();
    HttpStopAll(true);
    t.join();
    EXPECT_FALSE(res.ok);
    EXPECT_FALSE(res.body.empty());
    EXPECT_TRUE(HttpStopped());

    // While stopped, new transfers fail at once without a request.
    server.Serve("/p", "page");
    server.ClearRequests();
    EXPECT_FALSE(HttpGet(Req("/p")).ok);
    EXPECT_TRUE(server.Requests().empty());

    HttpStopAll(false);
    EXPECT_TRUE(HttpGet(Req("/p")).ok);
}

TEST_F(HttpGetTest, StopFlagAbortsTransferWaitingForAnAnswer) {
    std::promise<void> arrived;
    server.On("/never", [&](const TestRequest &) {
        arrived.set_value();
        TestResponse t;
        t.hang = true;
        return t;
    });
    HttpResult res;
    std::thread t([&] { res = HttpGet(Req("/never")); });
    arrived.get_future().wait();
    HttpStopAll(true);
    t.join();
    EXPECT_FALSE(res.ok);
}

} // namespace
} // namespace norvex
