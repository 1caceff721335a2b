// norvex-cli webmaster, indexnow and history webmaster against the loopback fakes.
#include "CliRunner.h"
#include "FakeWebmaster.h"

#include "platform/Ini.h"
#include "platform/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>

namespace norvex {
namespace {

using nlohmann::json;
using test::CliRun;

// "/Date(ms)/" of midnight UTC `back` days before today.
std::string DaysAgo(int back) {
    // Integer division by 86400 drops the time of day and gives whole UTC days since the epoch.
    // For example, back=2 is midnight two days before today. Multiplying by 86400000 gives the
    // milliseconds that /Date(...)/ carries.
    long long day = static_cast<long long>(std::time(nullptr)) / 86400 - back;
    return "/Date(" + std::to_string(day * 86400000LL) + ")/";
}

// The same UTC midnight as DaysAgo, formatted as YYYY-MM-DD; 16 bytes hold the 10 characters and
// the terminator.
std::string IsoDaysAgo(int back) {
    std::time_t t = (std::time(nullptr) / 86400 - back) * 86400;
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::gmtime(&t));
    return buf;
}

class WebmasterCliTest : public ::testing::Test {
protected:
    // Points every service at the fake, then gives it one verified Bing site, two days of rank
    // figures, and one verified Yandex host with a summary.
    WebmasterCliTest() {
        dir.Write("endpoints.ini", "[endpoints]\r\n" + fake.EndpointLines());
        fake.bingSites = json::array({{{"Url", "https://example.com/"}, {"IsVerified", true}}});
        // Two days, 2 and 3 days ago: 10+5 = 15 clicks and 200+100 = 300 impressions. That gives a
        // ctr of 15/300 = 0.05.
        fake.rankStats = json::array({{{"Date", DaysAgo(2)}, {"Clicks", 10}, {"Impressions", 200}},
                                      {{"Date", DaysAgo(3)}, {"Clicks", 5}, {"Impressions", 100}}});
        fake.yandexHosts = json::array({{{"host_id", "https:example.com:443"},
                                         {"ascii_host_url", "https://example.com/"},
                                         {"verified", true}}});
        fake.yandexSummary = {
            {"https:example.com:443",
             {{"sqi", 10}, {"excluded_pages_count", 1}, {"searchable_pages_count", 77}}}};
    }
    // Replaces the whole settings file with only a WEBMASTER section.
    void Settings(const std::string &webmaster) {
        dir.Write("norvex.ini", "[WEBMASTER]\r\n" + webmaster);
    }
    CliRun Cli(std::vector<std::string> rest) {
        std::vector<std::string> a = {"--ini", dir.Path() + "norvex.ini", "--endpoints",
                                      dir.Path() + "endpoints.ini"};
        a.insert(a.end(), rest.begin(), rest.end());
        return test::RunCli(std::move(a));
    }

    test::TempDir dir;
    test::FakeWebmaster fake;
};

TEST_F(WebmasterCliTest, JsonHasOneObjectPerSourceWithNullWhereTheSourceHasNone) {
    Settings("BingApiKey=bing-key-0123\r\nYandexToken=yandex-token-1\r\n");
    // --days 7 covers both rank days.
    CliRun r = Cli({"--json", "webmaster", "https://example.com/", "--days", "7"});
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out);
    ASSERT_EQ(doc.size(), 2u);
    const json &bing = doc[0];
    EXPECT_EQ(bing["source"], "bing");
    EXPECT_EQ(bing["site"], "example.com");
    EXPECT_EQ(bing["clicks"], 15);
    EXPECT_EQ(bing["impressions"], 300);
    EXPECT_DOUBLE_EQ(bing["ctr"].get<double>(), 0.05);
    EXPECT_TRUE(bing["position"].is_null());
    EXPECT_TRUE(bing["indexed_pages"].is_null());
    EXPECT_EQ(bing["inbound_links"], 0);
    ASSERT_EQ(bing["days"].size(), 2u);
    // Days come out oldest first, although the fake lists day 2 before day 3.
    EXPECT_EQ(bing["days"][0]["date"], IsoDaysAgo(3));
    EXPECT_EQ(bing["days"][1]["clicks"], 10);
    const json &yandex = doc[1];
    EXPECT_EQ(yandex["source"], "yandex");
    EXPECT_EQ(yandex["indexed_pages"], 77);
    EXPECT_TRUE(yandex["clicks"].is_null());

    // Every figure is kept, and reads back by source.
    CliRun h = Cli({"--json", "history", "webmaster", "example.com", "--source", "yandex"});
    ASSERT_EQ(h.status, 0) << h.err;
    json rows = json::parse(h.out);
    // Three rows, matching the three figures in the fake's Yandex summary.
    ASSERT_EQ(rows.size(), 3u);
    for (const json &row : rows)
        EXPECT_EQ(row["source"], "yandex");
    CliRun csv = Cli({"history", "webmaster", "example.com", "--csv", "--daily"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // rfind at position 0 tests for a prefix: the CSV must open with this header and a CRLF.
    EXPECT_EQ(csv.out.rfind("day,source,metric,value,fetched\r\n", 0), 0u) << csv.out;
}

TEST_F(WebmasterCliTest, NoSourceAnsweringExitsOneWithTheReasons) {
    // The fake rejects this key, so no source answers and the run exits 1 with the reason.
    Settings("BingApiKey=wrong\r\n");
    CliRun r = Cli({"webmaster", "example.com"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(U8(u8"密钥或授权无效")), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("wrong"), std::string::npos); // the key is never printed
    Settings("");
    // No configured source exits 1; a missing site or an unknown --source is a usage error with
    // status 2.
    EXPECT_EQ(Cli({"webmaster", "example.com"}).status, 1);
    EXPECT_EQ(Cli({"webmaster"}).status, 2);
    EXPECT_EQ(Cli({"webmaster", "example.com", "--source", "altavista"}).status, 2);
}

TEST_F(WebmasterCliTest, IndexNowMakesTheKeyOnceWritesItsFileAndTellsTheAnswer) {
    // No key in the settings yet, so the first submission must create one.
    Settings("");
    fake.indexNowStatus = 202;
    CliRun first = Cli({"indexnow", "https://example.com/a", "https://example.com/b"});
    ASSERT_EQ(first.status, 0) << first.err;
    std::string key = IniGetString(dir.Path() + "norvex.ini", "WEBMASTER", "IndexNowKey", "");
    // The key is saved in the settings, written as key.txt next to them, and named in the output.
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(dir.Read(key + ".txt"), key);
    EXPECT_NE(first.out.find(key + ".txt"), std::string::npos);
    EXPECT_NE(first.out.find(U8(u8"密钥待验证")), std::string::npos) << first.out;

    // A 403 fails the run but leaves the stored key unchanged; the second request still carries
    // the same key.
    fake.indexNowStatus = 403;
    CliRun second = Cli({"indexnow", "https://example.com/c"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(IniGetString(dir.Path() + "norvex.ini", "WEBMASTER", "IndexNowKey", ""), key);
    EXPECT_NE(second.out.find(U8(u8"密钥无效")), std::string::npos) << second.out;
    ASSERT_EQ(fake.indexNowBodies.size(), 2u);
    EXPECT_EQ(fake.indexNowBodies[1]["key"], key);

    // The sitemap is served by the fake itself, and the URLs in its loc elements become the
    // submitted list.
    fake.Server().Serve("/sitemap.xml",
                        "<urlset><url><loc>https://example.com/x</loc></url></urlset>", 200,
                        "application/xml");
    fake.indexNowStatus = 200;
    CliRun map = Cli({"indexnow", "--sitemap", fake.Server().Base() + "/sitemap.xml"});
    EXPECT_EQ(map.status, 0) << map.err;
    EXPECT_EQ(fake.indexNowBodies.back()["urlList"], json::array({"https://example.com/x"}));
    // URLs from two different hosts in one submission are a usage error.
    EXPECT_EQ(Cli({"indexnow", "https://example.com/a", "https://other.org/b"}).status, 2);
}

} // namespace
} // namespace norvex
