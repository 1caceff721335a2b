// Certificate and HTTP(S) checks against real servers on loopback: TLS servers with
// certificates made for each case, and HTTP fakes for status, slowness, keywords and
// redirect loops.
#include "health/CertCheck.h"
#include "health/FailureReason.h"
#include "health/CertText.h"
#include "health/HealthReport.h"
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

// Whole days counted one way: towards zero on both sides, so three and a half days
// after expiry is "expired 3 days", an hour after is 0 (and expired).
TEST(WholeDaysUntil, CountsWholeDaysBothWays) {
    // The first argument is now and the second the moment counted to, both in seconds. 86400*3 - 1
    // seconds ahead is 2 whole days, and an hour past, (3600, 0), truncates to 0 rather than -1.
    EXPECT_EQ(WholeDaysUntil(0, 86400 * 3), 3);
    EXPECT_EQ(WholeDaysUntil(0, 86400 * 3 - 1), 2);
    EXPECT_EQ(WholeDaysUntil(0, 3600), 0);
    EXPECT_EQ(WholeDaysUntil(0, 0), 0);
    EXPECT_EQ(WholeDaysUntil(3600, 0), 0);
    EXPECT_EQ(WholeDaysUntil(86400, 0), -1);
    EXPECT_EQ(WholeDaysUntil(86401, 0), -1);
    EXPECT_EQ(WholeDaysUntil(86400 * 3 + 43200, 0), -3);
}

// Expected results of one certificate case. textHas is looked up in CertProblemText, and an empty
// one matches any text because find("") returns 0.
struct CertCase {
    const char *what;
    TestCertSpec spec;
    bool trustTestAuthority;
    CertProblem problem;
    bool nameMatches;
    bool chainVerified;
    int64_t daysLeft;
    const char *textHas; // part of the problem's text (program text)
};

// notBeforeDays and notAfterDays count days from when the certificate is made; negative values are
// in the past.
TestCertSpec Spec(std::vector<std::string> names, int from, int to) {
    TestCertSpec s;
    s.names = std::move(names);
    s.notBeforeDays = from;
    s.notAfterDays = to;
    return s;
}

// One loopback TLS server per reason, with certificates made for the case.
TEST(CertCheck, EveryProblemNamedFromRealTlsServers) {
    TestCertSpec selfSigned = Spec({"localhost"}, -1, 60);
    selfSigned.selfSigned = true;
    TestCertSpec otherRoot = Spec({"localhost"}, -1, 60);
    otherRoot.untrustedRoot = true;
    TestCertSpec withMid = Spec({"localhost"}, -1, 60);
    withMid.intermediate = true;
    TestCertSpec noMid = withMid;
    noMid.omitIntermediate = true;
    TestCertSpec sha1 = Spec({"localhost"}, -1, 60);
    sha1.sha1 = true;
    TestCertSpec rsa1024 = Spec({"localhost"}, -1, 60);
    rsa1024.rsaBits = 1024;
    TestCertSpec revoked = Spec({"localhost"}, -1, 60);
    revoked.stapleRevoked = true;
    // The leaf ends three days before it is made, moved a further 43200 seconds earlier.
    TestCertSpec expired = Spec({"localhost"}, -90, -3);
    expired.secondsAfter = -43200; // three and a half days ago
    // The check runs an hour after the leaf is made, so a 90-day leaf has 89 whole days left and a
    // 5-day one has 4. The not-yet-valid leaf starts in 3 days, which an hour later is 2 whole
    // days. In this table, chainVerified is false for the date, self-signed, untrusted and
    // missing-intermediate cases. Name mismatch, weak signature, weak key and revocation are named
    // on a verified chain.
    const CertCase cases[] = {
        {"valid for 90 days", Spec({"localhost"}, -30, 90), true, CertProblem::None, true, true,
         89, ""},
        {"expires in 5 days", Spec({"localhost"}, -80, 5), true, CertProblem::None, true, true, 4,
         ""},
        {"expired 3.5 days ago", expired, true, CertProblem::Expired, true, false, -3,
         "证书已过期 3 天"},
        {"not yet valid", Spec({"localhost"}, 3, 90), true, CertProblem::NotYetValid, true, false,
         89, "证书尚未生效（2 天后生效）"},
        {"other name", Spec({"shop.example.net", "www.shop.example.net"}, -1, 60), true,
         CertProblem::NameMismatch, false, true, 59,
         "证书不包含这个主机名（证书适用于：shop.example.net、www.shop.example.net）"},
        {"wildcard of another domain", Spec({"*.example.test"}, -1, 60), true,
         CertProblem::NameMismatch, false, true, 59, "*.example.test"},
        {"self-signed", selfSigned, true, CertProblem::SelfSigned, true, false, 59, "自签名"},
        {"no trust at all", Spec({"localhost"}, -1, 60), false, CertProblem::UntrustedRoot, true,
         false, 59, "签发机构不受信任"},
        {"another root", otherRoot, true, CertProblem::UntrustedRoot, true, false, 59,
         "签发机构不受信任"},
        {"intermediate sent", withMid, true, CertProblem::None, true, true, 59, ""},
        {"intermediate not sent", noMid, true, CertProblem::IncompleteChain, true, false, 59,
         "服务器没有发送中间证书"},
        {"SHA-1", sha1, true, CertProblem::WeakSignature, true, true, 59, "SHA-1"},
        {"RSA 1024", rsa1024, true, CertProblem::WeakKey, true, true, 59, "RSA 1024"},
        {"revoked (stapled)", revoked, true, CertProblem::Revoked, true, true, 59, "吊销"},
        // The common name does not count where alternative names are given.
        {"CN=localhost, alternative name another host",
         {{"other.example"}, -1, 60, false, "localhost"}, true, CertProblem::NameMismatch, false,
         true, 59, "证书适用于：other.example）"},
        {"five names", Spec({"a.test", "b.test", "c.test", "d.test", "e.test"}, -1, 60), true,
         CertProblem::NameMismatch, false, true, 59, "a.test、b.test、c.test、d.test 等 5 个名称"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TlsTestServer server(c.spec);
        CertCheckRequest req;
        req.host = "localhost";
        req.address = "127.0.0.1";
        req.port = server.Port();
        // /dev/null gives an empty trust store, so nothing vouches for the test authority.
        req.caFile = c.trustTestAuthority ? server.CaFile() : "/dev/null";
        // An hour after the leaf was made.
        int64_t now = std::time(nullptr) + 3600;
        CertCheckResult r = CheckCertificate(req, now);
        ASSERT_TRUE(r.handshake) << r.error;
        // Exact equality: the check reports the server certificate's own end time.
        EXPECT_EQ(r.notAfter, server.NotAfter());
        EXPECT_LT(r.notBefore, r.notAfter);
        EXPECT_EQ(r.problem, c.problem) << CertProblemName(r.problem) << " " << r.verifyError;
        EXPECT_EQ(r.daysLeft, c.daysLeft);
        EXPECT_EQ(r.nameMatches, c.nameMatches);
        EXPECT_EQ(r.chainVerified, c.chainVerified) << r.verifyError;
        // Valid() and expired each follow from the named problem alone.
        EXPECT_EQ(r.Valid(), c.problem == CertProblem::None);
        EXPECT_EQ(r.expired, c.problem == CertProblem::Expired);
        EXPECT_NE(CertProblemText(r).find(c.textHas), std::string::npos) << CertProblemText(r);
        // The chain holds the leaf alone, or the leaf and the intermediate when the server sends
        // one.
        EXPECT_EQ(r.findings.chain.size(), c.spec.intermediate && !c.spec.omitIntermediate ? 2u : 1u);
        EXPECT_EQ(r.names, c.spec.names);
    }
}

// "Expiry only": a self-signed certificate passes on its dates, and fails on them.
TEST(CertCheck, ExpiryOnlyJudgesTheDatesAlone) {
    // There is no caFile, and the certificate's name is not the host. With expiryOnly, only the
    // dates decide Valid(), while the problem still names the mismatch for the leaf that has not
    // expired. With days = -1 the leaf ended a day ago, and the problem reported is Expired.
    for (int days : {60, -1}) {
        TestCertSpec spec = Spec({"other.example"}, -100, days);
        spec.selfSigned = true;
        TlsTestServer server(spec);
        CertCheckRequest req;
        req.host = "localhost";
        req.address = "127.0.0.1";
        req.port = server.Port();
        req.expiryOnly = true;
        CertCheckResult r = CheckCertificate(req, std::time(nullptr));
        ASSERT_TRUE(r.handshake) << r.error;
        EXPECT_EQ(r.Valid(), days > 0) << days;
        EXPECT_EQ(r.problem, days > 0 ? CertProblem::NameMismatch : CertProblem::Expired);
        EXPECT_EQ(JudgeCert(r, {30, 7}).state, days > 0 ? "valid" : "expired");
    }
}

TEST(CertCheck, WildcardNameMatchesOneLabel) {
    TlsTestServer server({{"*.example.test"}, -1, 60, false});
    CertCheckRequest req;
    req.address = "127.0.0.1";
    req.port = server.Port();
    req.caFile = server.CaFile();
    req.host = "www.example.test";
    // An hour before the end, so only the name decides. The wildcard covers exactly one label, so
    // a.b.example.test does not match.
    EXPECT_TRUE(CheckCertificate(req, server.NotAfter() - 3600).Valid());
    req.host = "a.b.example.test";
    EXPECT_FALSE(CheckCertificate(req, server.NotAfter() - 3600).nameMatches);
}

// A port where nothing listens, and a listener that accepts and never speaks TLS.
TEST(CertCheck, NoServerOrSilentServerEndsWithAReason) {
    // Binding to port 0 on loopback lets the kernel pick a free port, which getsockname reads
    // back. Until listen is called, a connect to it is refused.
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
    // 500 ms bounds the silent case below.
    req.timeoutMs = 500;
    CertCheckResult closed = CheckCertificate(req, 0);
    EXPECT_FALSE(closed.handshake);
    EXPECT_FALSE(closed.error.empty());
    // Both sides pass through the same conversion, so the comparison is between strings in one
    // encoding.
    EXPECT_EQ(Cp936ToUtf8(CertFailureReason(closed)),
              Cp936ToUtf8("无法连接到网站的 HTTPS 端口"));

    ASSERT_EQ(::listen(fd, 4), 0); // the kernel completes the connect; no one answers
    CertCheckResult silent = CheckCertificate(req, 0);
    EXPECT_FALSE(silent.handshake);
    EXPECT_NE(silent.error.find("timed out"), std::string::npos) << silent.error;
    EXPECT_EQ(Cp936ToUtf8(CertFailureReason(silent)),
              Cp936ToUtf8("连接超时，服务器没有及时回应"));

    ::close(fd);
}

// status is the last HTTP status seen, and redirects is the number of redirects followed.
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
    // The page is served as UTF-8 while keywords are given in program text; the keyword case below
    // expects the two to match.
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
        // Five redirects are allowed. /r1 to /r2 to / counts 2, and the loop stops after 5, with
        // the last 302 as its status.
        req.maxRedirects = 5;
        HttpCheckResult r = CheckHttp(req);
        EXPECT_EQ(VerdictName(r.verdict), std::string(VerdictName(c.verdict))) << r.error;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.redirects, c.redirects);
        if (c.verdict == HttpVerdict::BadStatus)
            EXPECT_EQ(Cp936ToUtf8(HttpFailureReason(r)),
                      Cp936ToUtf8(Format("网站返回错误状态 %ld", c.status)));
        // A redirect loop gives no timing to check.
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
        // The 13-byte body goes out as 4 chunks with 50 ms pauses, so the total must exceed the
        // time to first byte by at least the 100 ms asserted below.
        r.chunkSize = 4;
        r.chunkDelay = std::chrono::milliseconds(50);
        return r;
    });
    // /hang never answers. The 400 ms timeout below bounds the check, which ends with no status.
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
        // The server is destroyed at the end of this block, so nothing accepts on its port when
        // the check runs.
        HttpTestServer gone;
        req.url = gone.Base() + "/";
    }
    HttpCheckResult r = CheckHttp(req);
    EXPECT_EQ(r.verdict, HttpVerdict::Unreachable);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(Cp936ToUtf8(HttpFailureReason(r)), Cp936ToUtf8("无法连接到网站的服务器"));

    // The same request now goes over TLS to a page that contains the keyword, trusted only through
    // the test authority's file.
    TlsTestServer tls({{"localhost"}, -1, 60, false}, "secure page");
    req.url = "https://localhost:" + std::to_string(tls.Port()) + "/";
    req.keyword = "secure";
    req.rule = KeywordRule::MustAppear;
    req.caFile = tls.CaFile();
    EXPECT_TRUE(CheckHttp(req).Up());
    req.caFile = "/dev/null"; // the test authority is not trusted: the page is not reached
    HttpCheckResult untrusted = CheckHttp(req);
    // A certificate failure ends as Unreachable rather than as a bad status, and the reason speaks
    // of the certificate.
    EXPECT_EQ(untrusted.verdict, HttpVerdict::Unreachable);
    EXPECT_EQ(Cp936ToUtf8(HttpFailureReason(untrusted)), Cp936ToUtf8("网站的安全证书未通过验证"));
}

} // namespace
} // namespace norvex
