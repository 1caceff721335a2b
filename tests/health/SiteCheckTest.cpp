// Certificate and HTTP(S) checks against real servers on loopback: TLS servers with
// certificates made for each case, and HTTP fakes for status, slowness, keywords and
// redirect loops.
#include "health/CertCheck.h"
#include "health/FailureReason.h"
#include "health/HttpCheck.h"
#include "platform/Codepage.h"
#include "platform/Text.h"
#include "support/HttpTestServer.h"
#include "support/TlsTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace norvex {
namespace {

using test::HttpTestServer;
using test::TestCertSpec;
using test::TestResponse;
using test::TlsTestServer;

TEST(WholeDaysUntil, RoundsDownOnBothSides) {
    EXPECT_EQ(WholeDaysUntil(0, 86400 * 3), 3);
    EXPECT_EQ(WholeDaysUntil(0, 86400 * 3 - 1), 2);
    EXPECT_EQ(WholeDaysUntil(0, 3600), 0);
    EXPECT_EQ(WholeDaysUntil(0, 0), 0);
    EXPECT_EQ(WholeDaysUntil(3600, 0), -1);
    EXPECT_EQ(WholeDaysUntil(86400, 0), -1);
    EXPECT_EQ(WholeDaysUntil(86401, 0), -2);
}

struct CertCase {
    const char *what;
    TestCertSpec spec;
    bool trustTestAuthority;
    bool nameMatches;
    bool chainVerified;
    const char *verifyErrorHas; // part of the verifier's reason, "" when it verifies
    const char *reason;         // what the user reads (code page 936), "" when valid
};

TEST(CertCheck, ReadsTheLeafOfRealTlsServers) {
    const CertCase cases[] = {
        {"valid for 90 days", {{"localhost"}, -30, 90, false}, true, true, true, "", ""},
        {"expires in 5 days", {{"localhost"}, -80, 5, false}, true, true, true, "", ""},
        {"expired 2 days ago",
         {{"localhost"}, -90, -2, false},
         true,
         true,
         false,
         "expired",
         "证书已过期"},
        {"other name",
         {{"other.example", "www.other.example"}, -1, 60, false},
         true,
         false,
         true,
         "",
         "证书只适用于 other.example、www.other.example，不包括 localhost"},
        // The common name does not count where alternative names are given.
        {"CN=localhost, alternative name another host",
         {{"other.example"}, -1, 60, false, "localhost"},
         true,
         false,
         true,
         "",
         "证书只适用于 other.example，不包括 localhost"},
        {"wildcard of another domain",
         {{"*.example.test"}, -1, 60, false},
         true,
         false,
         true,
         "",
         "证书只适用于 *.example.test，不包括 localhost"},
        {"five names",
         {{"a.test", "b.test", "c.test", "d.test", "e.test"}, -1, 60, false},
         true,
         false,
         true,
         "",
         "证书只适用于 a.test、b.test、c.test、d.test等 5 个名称，不包括 localhost"},
        {"self-signed",
         {{"localhost"}, -1, 60, true},
         true,
         true,
         false,
         "self-signed",
         "证书是自签名的，不受信任"},
        {"self-signed for another name",
         {{"other.example"}, -1, 60, true, "localhost"},
         true,
         false,
         false,
         "self-signed",
         "证书只适用于 other.example，不包括 localhost；证书是自签名的，不受信任"},
        {"authority not trusted",
         {{"localhost"}, -1, 60, false},
         false,
         true,
         false,
         "issuer",
         "证书的签发机构不受信任，或缺少中间证书"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TlsTestServer server(c.spec);
        CertCheckRequest req;
        req.host = "localhost";
        req.address = "127.0.0.1";
        req.port = server.Port();
        req.caFile = c.trustTestAuthority ? server.CaFile() : "/dev/null";
        // 10 days and an hour before the leaf expires (or after, for negative days).
        int64_t now = server.NotAfter() - int64_t(c.spec.notAfterDays) * 86400 + 3600;
        CertCheckResult r = CheckCertificate(req, now);
        ASSERT_TRUE(r.handshake) << r.error;
        EXPECT_EQ(r.notAfter, server.NotAfter());
        EXPECT_LT(r.notBefore, r.notAfter);
        EXPECT_EQ(r.daysLeft, c.spec.notAfterDays - 1);
        EXPECT_NE(r.issuer.find(c.spec.selfSigned ? "CN=localhost" : "CN=Norvex Test Authority"),
                  std::string::npos)
            << r.issuer;
        EXPECT_EQ(r.nameMatches, c.nameMatches);
        EXPECT_EQ(r.chainVerified, c.chainVerified) << r.verifyError;
        EXPECT_NE(r.verifyError.find(c.verifyErrorHas), std::string::npos) << r.verifyError;
        EXPECT_EQ(r.Valid(), c.nameMatches && c.chainVerified);
        EXPECT_EQ(Cp936ToUtf8(CertFailureReason(r, "localhost:" + std::to_string(server.Port()))),
                  Cp936ToUtf8(c.reason));
    }
}

TEST(CertCheck, WildcardNameMatchesOneLabel) {
    TlsTestServer server({{"*.example.test"}, -1, 60, false});
    CertCheckRequest req;
    req.address = "127.0.0.1";
    req.port = server.Port();
    req.caFile = server.CaFile();
    req.host = "www.example.test";
    EXPECT_TRUE(CheckCertificate(req, server.NotAfter()).Valid());
    req.host = "a.b.example.test";
    EXPECT_FALSE(CheckCertificate(req, server.NotAfter()).nameMatches);
}

// A port where nothing listens, and a listener that accepts and never speaks TLS.
TEST(CertCheck, NoServerOrSilentServerEndsWithAReason) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    int port = ntohs(a.sin_port);

    CertCheckRequest req;
    req.host = "localhost";
    req.address = "127.0.0.1";
    req.port = port;
    req.timeoutMs = 500;
    CertCheckResult closed = CheckCertificate(req, 0);
    EXPECT_FALSE(closed.handshake);
    EXPECT_FALSE(closed.error.empty());
    EXPECT_EQ(Cp936ToUtf8(CertFailureReason(closed, "localhost")),
              Cp936ToUtf8("无法连接到网站的 HTTPS 端口"));

    ASSERT_EQ(::listen(fd, 4), 0); // the kernel completes the connect; no one answers
    CertCheckResult silent = CheckCertificate(req, 0);
    EXPECT_FALSE(silent.handshake);
    EXPECT_NE(silent.error.find("timed out"), std::string::npos) << silent.error;
    EXPECT_EQ(Cp936ToUtf8(CertFailureReason(silent, "localhost")),
              Cp936ToUtf8("连接超时，服务器没有及时回应"));

    ::close(fd);
}

struct HttpCase {
    const char *what;
    const char *path;
    std::string keyword;
    KeywordRule rule;
    HttpVerdict verdict;
    long status;
    long redirects;
};

TEST(HttpCheck, VerdictsFromARealServer) {
    HttpTestServer server;
    std::string page = "<html><title>" + Cp936ToUtf8("欢迎光临") + "</title>Shop open</html>";
    server.Serve("/", page);
    server.Serve("/down", "maintenance", 503);
    server.Serve("/gone", "no", 404);
    server.Redirect("/r1", "/r2");
    server.Redirect("/r2", "/");
    server.Redirect("/loop-a", "/loop-b");
    server.Redirect("/loop-b", "/loop-a");
    const HttpCase cases[] = {
        {"plain page", "/", "", KeywordRule::None, HttpVerdict::Up, 200, 0},
        {"503", "/down", "", KeywordRule::None, HttpVerdict::BadStatus, 503, 0},
        {"404", "/gone", "", KeywordRule::None, HttpVerdict::BadStatus, 404, 0},
        {"keyword present", "/", "Shop open", KeywordRule::MustAppear, HttpVerdict::Up, 200, 0},
        {"keyword missing", "/", "Sold out", KeywordRule::MustAppear, HttpVerdict::KeywordFailed,
         200, 0},
        {"forbidden word absent", "/", "Sold out", KeywordRule::MustNotAppear, HttpVerdict::Up, 200,
         0},
        {"forbidden word present", "/", "Shop", KeywordRule::MustNotAppear,
         HttpVerdict::KeywordFailed, 200, 0},
        {"program-text keyword on a UTF-8 page", "/", "欢迎光临", KeywordRule::MustAppear,
         HttpVerdict::Up, 200, 0},
        {"keyword after redirects", "/r1", "Shop open", KeywordRule::MustAppear, HttpVerdict::Up,
         200, 2},
        {"redirect loop", "/loop-a", "", KeywordRule::None, HttpVerdict::TooManyRedirects, 302, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HttpCheckRequest req;
        req.url = server.Base() + c.path;
        req.keyword = c.keyword;
        req.rule = c.rule;
        req.maxRedirects = 5;
        HttpCheckResult r = CheckHttp(req);
        EXPECT_EQ(VerdictName(r.verdict), std::string(VerdictName(c.verdict))) << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.redirects, c.redirects);
        if (c.verdict == HttpVerdict::BadStatus)
            EXPECT_EQ(Cp936ToUtf8(HttpFailureReason(r)),
                      Cp936ToUtf8(Format("网站返回错误状态 %ld", c.status)));
        if (r.verdict != HttpVerdict::TooManyRedirects) {
            EXPECT_GE(r.firstByteMs, 0);
            EXPECT_GE(r.totalMs, r.firstByteMs);
        }
    }
}

TEST(HttpCheck, SlowAnswerTimesMeasuredAndTimeOutBounded) {
    HttpTestServer server;
    // The answer (headers included) leaves after 300 ms; the body trickles in after it.
    server.On("/slow", [](const test::TestRequest &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        TestResponse r;
        r.body = "late but here";
        r.chunkSize = 4;
        r.chunkDelay = std::chrono::milliseconds(50);
        return r;
    });
    server.Hang("/hang");
    HttpCheckRequest req;
    req.url = server.Base() + "/slow";
    HttpCheckResult slow = CheckHttp(req);
    EXPECT_TRUE(slow.Up()) << slow.error;
    EXPECT_GE(slow.firstByteMs, 300);
    EXPECT_GE(slow.totalMs, slow.firstByteMs + 100);

    req.url = server.Base() + "/hang";
    req.timeoutMs = 400;
    HttpCheckResult hung = CheckHttp(req);
    EXPECT_EQ(hung.verdict, HttpVerdict::TimedOut) << hung.error;
    EXPECT_EQ(hung.status, 0);
}

TEST(HttpCheck, UnreachableAndHttpsTrust) {
    HttpCheckRequest req;
    {
        HttpTestServer gone;
        req.url = gone.Base() + "/";
    }
    HttpCheckResult r = CheckHttp(req);
    EXPECT_EQ(r.verdict, HttpVerdict::Unreachable);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(Cp936ToUtf8(HttpFailureReason(r)), Cp936ToUtf8("无法连接到网站的服务器"));

    TlsTestServer tls({{"localhost"}, -1, 60, false}, "secure page");
    req.url = "https://localhost:" + std::to_string(tls.Port()) + "/";
    req.keyword = "secure";
    req.rule = KeywordRule::MustAppear;
    req.caFile = tls.CaFile();
    EXPECT_TRUE(CheckHttp(req).Up());
    req.caFile = "/dev/null"; // the test authority is not trusted: the page is not reached
    HttpCheckResult untrusted = CheckHttp(req);
    EXPECT_EQ(untrusted.verdict, HttpVerdict::Unreachable);
    EXPECT_EQ(Cp936ToUtf8(HttpFailureReason(untrusted)), Cp936ToUtf8("网站的安全证书未通过验证"));
}

} // namespace
} // namespace norvex
