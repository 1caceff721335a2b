// The Search Console source and the Google sign-ins against the loopback fakes.
#include "webmaster/GoogleSearchConsole.h"
#include "platform/Http.h"
#include "platform/Text.h"
#include "webmaster/GoogleLogin.h"

#include "WebmasterFixture.h"

#include <thread>

namespace norvex {
namespace {

using nlohmann::json;
using test::FigureOf;
using test::kToday;

json Row(const std::string &key, double clicks, double shows, double position) {
    return {{"keys", {key}},
            {"clicks", clicks},
            {"impressions", shows},
            {"ctr", shows ? clicks / shows : 0},
            {"position", position}};
}

class GoogleTest : public test::WebmasterTest {
protected:
    void SetUp() override {
        WebmasterTest::SetUp();
        fake.siteEntries =
            json::array({{{"siteUrl", "http://example.com/"}, {"permissionLevel", "siteFullUser"}},
                         {{"siteUrl", "sc-domain:example.com"}, {"permissionLevel", "siteOwner"}},
                         {{"siteUrl", "https://other.org/"}, {"permissionLevel", "siteOwner"}}});
        fake.dateRows = json::array({Row("2026-12-07", 3, 100, 4.5), Row("2026-12-08", 5, 50, 2.0),
                                     Row("2026-10-01", 99, 999, 1.0)});
        fake.queryRows =
            json::array({Row("norvex", 6, 80, 1.2), Row(U8(u8"站长 工具"), 2, 70, 5.0)});
        fake.pageRows = json::array({Row("https://example.com/", 8, 150, 3.0)});
    }
    GoogleSignIn ServiceAccount() const {
        GoogleSignIn s;
        s.keyFile = fake.WriteKeyFile(dir);
        return s;
    }
    WebmasterReport Fetch(GoogleSignIn s, const std::string &site = "example.com") {
        return CGoogleSearchConsole(std::make_shared<CGoogleAuth>(std::move(s))).Fetch(Query(site));
    }
};

TEST_F(GoogleTest, ServiceAccountJwtIsCheckedAndTheDomainPropertyAnswers) {
    WebmasterReport r = Fetch(ServiceAccount());
    EXPECT_EQ(r.outcome, WebmasterOutcome::Answered) << test::Failures(r);
    EXPECT_EQ(fake.jwtRejected, 0);
    EXPECT_EQ(fake.tokensIssued, 1); // one token for every call of the pass
    EXPECT_EQ(r.property, "sc-domain:example.com");
    int64_t day7 = kToday - 3;
    EXPECT_EQ(FigureOf(r, "clicks", day7), 3);
    EXPECT_EQ(FigureOf(r, "impressions", day7), 100);
    EXPECT_EQ(FigureOf(r, "ctr", day7), 0.03);
    EXPECT_EQ(FigureOf(r, "position", day7 + 1), 2.0);
    EXPECT_FALSE(FigureOf(r, "clicks", kToday - 70)); // outside the days asked
    ASSERT_EQ(r.topQueries.size(), 2u);
    EXPECT_EQ(r.topQueries[1].key, U8(u8"站长 工具")); // UTF-8, as the service sent it
    ASSERT_EQ(r.topPages.size(), 1u);
    EXPECT_EQ(r.topPages[0].clicks, 8);
    for (const std::string &p : fake.queriedProperties)
        EXPECT_EQ(p, "sc-domain:example.com");
}

TEST_F(GoogleTest, AKeyTheServiceDoesNotKnowFailsWithItsReason) {
    GoogleSignIn s;
    s.keyFile = fake.WriteForeignKeyFile(dir);
    WebmasterReport r = Fetch(s);
    EXPECT_EQ(r.outcome, WebmasterOutcome::Failed);
    EXPECT_EQ(fake.jwtRejected, 1);
    EXPECT_NE(test::Failures(r).find("Invalid JWT Signature"), std::string::npos)
        << test::Failures(r);
    EXPECT_EQ(test::RequestsTo(fake.Server(), "/webmasters/"), 0u);
}

TEST_F(GoogleTest, KeyFilesThatCannotServeAreRefusedBeforeAnyRequest) {
    struct Row {
        const char *name, *content, *reason;
    } rows[] = {
        {"not JSON", "{", "不是服务账号密钥"},
        {"user credentials", R"({"type":"authorized_user","client_id":"x"})", "不是服务账号密钥"},
        {"token address in the clear",
         R"({"type":"service_account","client_email":"a@b","private_key":"x",
             "token_uri":"http://tokens.invalid/token"})",
         "token_uri"},
        {"broken key",
         R"({"type":"service_account","client_email":"a@b","private_key":"-----BEGIN",
             "token_uri":"https://127.0.0.1/token"})",
         "私钥无法读取"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        GoogleSignIn s;
        s.keyFile = dir.Write("key.json", row.content);
        WebmasterReport r = Fetch(s);
        EXPECT_NE(test::Failures(r).find(row.reason), std::string::npos) << test::Failures(r);
    }
    GoogleSignIn missing;
    missing.keyFile = dir.Path() + "nowhere.json";
    EXPECT_NE(test::Failures(Fetch(missing)).find("无法读取"), std::string::npos);
    EXPECT_TRUE(fake.Server().Requests().empty());
}

TEST_F(GoogleTest, AnExpiredTokenIsRenewedAndTheCallMadeOnceMore) {
    fake.expireTokens = 1;
    WebmasterReport r = Fetch(ServiceAccount());
    EXPECT_EQ(r.outcome, WebmasterOutcome::Answered) << test::Failures(r);
    EXPECT_EQ(fake.tokensIssued, 2);
    EXPECT_EQ(test::Failures(r), "");
}

TEST_F(GoogleTest, ATokenRefusedAgainAfterRenewalIsAFailureNotALoop) {
    fake.expireTokens = 1000;
    WebmasterReport r = Fetch(ServiceAccount());
    EXPECT_EQ(r.outcome, WebmasterOutcome::Failed);
    EXPECT_EQ(fake.tokensIssued, 2);
    EXPECT_EQ(test::RequestsTo(fake.Server(), "/webmasters/"), 2u);
    EXPECT_NE(test::Failures(r).find("HTTP 401"), std::string::npos);
}

TEST_F(GoogleTest, PropertiesAndAnswersThatGiveNothing) {
    struct Row {
        const char *name;
        std::function<void(test::FakeWebmaster &)> setup;
        WebmasterOutcome outcome;
        const char *reason; // "" for none
        size_t queries;     // searchAnalytics calls
    } rows[] = {
        {"no property", [](test::FakeWebmaster &f) { f.siteEntries = json::array(); },
         WebmasterOutcome::Failed, "没有该网站的资源", 0},
        {"unverified",
         [](test::FakeWebmaster &f) {
             f.siteEntries = json::array({{{"siteUrl", "https://example.com/"},
                                           {"permissionLevel", "siteUnverifiedUser"}}});
         },
         WebmasterOutcome::Failed, "尚未在 Search Console 中验证", 0},
        {"empty site",
         [](test::FakeWebmaster &f) {
             f.dateRows = json::array();
             f.queryRows = json::array();
             f.pageRows = json::array();
         },
         WebmasterOutcome::Answered, "", 3},
        {"rate limited", [](test::FakeWebmaster &f) { f.googleForceStatus = 429; },
         WebmasterOutcome::Failed, "请求过多", 0},
        {"forbidden", [](test::FakeWebmaster &f) { f.googleForceStatus = 403; },
         WebmasterOutcome::Failed, "无权访问", 0},
        {"server error", [](test::FakeWebmaster &f) { f.googleForceStatus = 500; },
         WebmasterOutcome::Failed, "HTTP 500", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::FakeWebmaster f2;
        f2.siteEntries = fake.siteEntries;
        f2.dateRows = fake.dateRows;
        row.setup(f2);
        SetEndpointsFileOverride(
            dir.Write("endpoints2.ini", "[endpoints]\r\n" + f2.EndpointLines()));
        GoogleSignIn s;
        s.keyFile = f2.WriteKeyFile(dir);
        WebmasterReport r = Fetch(s);
        EXPECT_EQ(r.outcome, row.outcome);
        std::string failures = test::Failures(r);
        if (*row.reason)
            EXPECT_NE(failures.find(row.reason), std::string::npos) << failures;
        else
            EXPECT_EQ(failures, "");
        EXPECT_EQ(f2.queriedProperties.size(), row.queries);
        EXPECT_EQ(test::RequestsTo(f2.Server(), "/token"), 1u);
    }
}

TEST_F(GoogleTest, RefreshTokenSignsInAndABadOneSaysWhy) {
    GoogleSignIn s;
    s.clientId = fake.clientId;
    s.clientSecret = fake.clientSecret;
    s.refreshToken = fake.refreshToken;
    EXPECT_EQ(Fetch(s).outcome, WebmasterOutcome::Answered);
    s.refreshToken = "revoked";
    WebmasterReport r = Fetch(s);
    EXPECT_EQ(r.outcome, WebmasterOutcome::Failed);
    EXPECT_NE(test::Failures(r).find("expired or revoked"), std::string::npos);
}

TEST_F(GoogleTest, InstalledAppSignInComesBackToLoopbackAndEarnsARefreshToken) {
    CGoogleLogin login(fake.clientId, fake.clientSecret);
    ASSERT_TRUE(login.Listen());
    EXPECT_EQ(login.RedirectAddress().rfind("http://127.0.0.1:", 0), 0u);
    // A stray visit without this sign-in's state is refused and changes nothing.
    HttpRequest stray;
    stray.url = login.RedirectAddress() + "/?code=forged&state=guess";
    EXPECT_EQ(HttpGet(stray).status, 400);
    // The browser: the consent page sends it back to the listener with a code.
    std::thread browser([&] {
        HttpRequest req;
        req.url = login.ConsentAddress();
        HttpGet(req);
    });
    LoginResult r = login.Wait(std::chrono::seconds(20));
    browser.join();
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.refreshToken, fake.refreshToken);
}

TEST_F(GoogleTest, PkceChallengeAndASignInThatNeverComesBack) {
    EXPECT_NE(PkceChallenge("a"), PkceChallenge("b"));
    // RFC 7636 appendix B.
    EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    CGoogleLogin login("someone-else", fake.clientSecret);
    ASSERT_TRUE(login.Listen());
    HttpRequest req;
    req.url = login.ConsentAddress();
    EXPECT_EQ(HttpGet(req).status, 400); // the fake refuses an unknown client
    LoginResult r = login.Wait(std::chrono::seconds(1));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find("超时"), std::string::npos);
}

TEST_F(GoogleTest, UrlInspectionTellsTheIndexStatus) {
    fake.inspection = {{"indexStatusResult",
                        {{"verdict", "PASS"},
                         {"coverageState", "Submitted and indexed"},
                         {"lastCrawlTime", "2026-12-01T10:00:00Z"}}}};
    UrlInspection r = CGoogleSearchConsole(std::make_shared<CGoogleAuth>(ServiceAccount()))
                          .Inspect("https://example.com/page");
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.property, "sc-domain:example.com");
    EXPECT_EQ(r.verdict, "PASS");
    EXPECT_EQ(r.coverageState, "Submitted and indexed");
    UrlInspection other = CGoogleSearchConsole(std::make_shared<CGoogleAuth>(ServiceAccount()))
                              .Inspect("https://unknown.net/");
    EXPECT_FALSE(other.ok);
}

} // namespace
} // namespace norvex
