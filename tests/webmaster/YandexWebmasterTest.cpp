// The Yandex source against the loopback fake of its interface.
#include "webmaster/YandexWebmaster.h"

#include "WebmasterFixture.h"

namespace norvex {
namespace {

using nlohmann::json;
using test::FigureOf;
using test::kToday;

// Gives the fake two hosts, one verified and one not, and a summary only for the verified one;
// each test then fetches through a fresh source.
class YandexTest : public test::WebmasterTest {
protected:
    void SetUp() override {
        WebmasterTest::SetUp();
        // host_id has the form "scheme:host:port", and the report's property must come back in
        // that form.
        fake.yandexHosts = json::array({{{"host_id", "https:example.com:443"},
                                         {"ascii_host_url", "https://example.com/"},
                                         {"verified", true}},
                                        {{"host_id", "http:unverified.net:80"},
                                         {"ascii_host_url", "http://unverified.net/"},
                                         {"verified", false}}});
        // The summary is keyed by host_id, so a figure can only come from the host that the site
        // resolved to.
        fake.yandexSummary = {{"https:example.com:443",
                               {{"sqi", 30},
                                {"excluded_pages_count", 12},
                                {"searchable_pages_count", 840},
                                {"site_problems", json::object()}}}};
    }
    // Builds a new source with the given token for each call and uses the fixture's query: 28 days
    // ending on kToday.
    WebmasterReport Fetch(const std::string &site, const std::string &token = "yandex-token-1") {
        return CYandexWebmaster(token).Fetch(Query(site));
    }
};

TEST_F(YandexTest, SummaryOfTheSitesHostGivesTodaysFigures) {
    // The uppercase host and the trailing slash still resolve to https:example.com:443, so the
    // site is matched without regard to case or to the path.
    WebmasterReport r = Fetch("https://Example.com/");
    EXPECT_EQ(r.outcome, WebmasterOutcome::Answered) << test::Failures(r);
    EXPECT_EQ(r.property, "https:example.com:443");
    // searchable_pages_count becomes indexed_pages, excluded_pages_count becomes excluded_pages
    // and sqi keeps its name, and all three are dated kToday.
    EXPECT_EQ(FigureOf(r, "indexed_pages", kToday), 840);
    EXPECT_EQ(FigureOf(r, "excluded_pages", kToday), 12);
    EXPECT_EQ(FigureOf(r, "sqi", kToday), 30);
}

// Three refusals: a bad token (HTTP 401), a host that exists but is unverified, and a host the
// account does not have. Each must fail and give its reason.
TEST_F(YandexTest, RefusalsAreFailuresWithReasons) {
    struct Row {
        const char *site, *token, *reason;
    } rows[] = {
        {"example.com", "bad-token", "密钥或授权无效 (HTTP 401)"},
        {"unverified.net", "yandex-token-1", "尚未在 Yandex"},
        {"absent.org", "yandex-token-1", "不在此 Yandex 账号"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.site);
        WebmasterReport r = Fetch(row.site, row.token);
        EXPECT_EQ(r.outcome, WebmasterOutcome::Failed);
        // Reasons are matched as substrings of the joined failure lines.
        EXPECT_NE(test::Failures(r).find(row.reason), std::string::npos) << test::Failures(r);
    }
    // A forced status is set only after the table, so it cannot affect the rows above; every
    // Yandex request then answers 429.
    fake.yandexForceStatus = 429;
    EXPECT_NE(test::Failures(Fetch("example.com")).find("请求过多"), std::string::npos);
}

} // namespace
} // namespace norvex
