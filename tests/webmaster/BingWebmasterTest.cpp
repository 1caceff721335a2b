// The Bing source against the loopback fake of its JSON interface.
#include "webmaster/BingWebmaster.h"
#include "platform/Codepage.h"

#include "WebmasterFixture.h"

namespace norvex {
namespace {

using nlohmann::json;
using test::FigureOf;
using test::JsonDate;
using test::kToday;

class BingTest : public test::WebmasterTest {
protected:
    void SetUp() override {
        WebmasterTest::SetUp();
        fake.bingSites = json::array({{{"Url", "https://www.other.org/"}, {"IsVerified", true}},
                                      {{"Url", "https://example.com/"}, {"IsVerified", true}}});
    }
    WebmasterReport Fetch(const std::string &key = "bing-key-0123") {
        return CBingWebmaster(key).Fetch(Query());
    }
};

TEST_F(BingTest, DailyRowsWithOffsetsLinkPagesAndTrafficBecomeFigures) {
    fake.crawlStats = json::array({
        {{"Date", JsonDate(kToday - 1, -7 * 60)},
         {"InIndex", 1200},
         {"InLinks", 310},
         {"CrawledPages", 55},
         {"CrawlErrors", 2},
         {"Code2xx", 50},
         {"Code4xx", 2}},
        {{"Date", JsonDate(kToday - 2, 8 * 60)}, {"InIndex", 1190}, {"InLinks", 300}},
        // Outside the 28 days asked for, and a row without a date: left out.
        {{"Date", JsonDate(kToday - 40, 0)}, {"InIndex", 5}},
        {{"InIndex", 7}},
    });
    fake.linkPages = {json::array({{{"Url", "https://example.com/"}, {"Count", 40}},
                                   {{"Url", "https://example.com/a"}, {"Count", 2}}}),
                      json::array({{{"Url", "https://example.com/b"}, {"Count", 8}}}),
                      json::array({{{"Url", "https://example.com/c"}, {"Count", 1}}})};
    fake.rankStats = json::array(
        {{{"Date", JsonDate(kToday - 3, -8 * 60)}, {"Clicks", 12}, {"Impressions", 400}}});

    WebmasterReport r = Fetch();
    EXPECT_EQ(r.outcome, WebmasterOutcome::Answered) << test::Failures(r);
    EXPECT_EQ(r.property, "https://example.com/");
    EXPECT_EQ(FigureOf(r, "indexed_pages", kToday - 1), 1200);
    EXPECT_EQ(FigureOf(r, "indexed_pages", kToday - 2), 1190);
    EXPECT_EQ(FigureOf(r, "in_links", kToday - 1), 310);
    EXPECT_EQ(FigureOf(r, "crawl_errors", kToday - 1), 2);
    EXPECT_EQ(FigureOf(r, "code_4xx", kToday - 1), 2);
    EXPECT_FALSE(FigureOf(r, "indexed_pages", kToday - 40));
    // Every page of the link list, added up.
    EXPECT_EQ(FigureOf(r, "inbound_links", kToday), 51);
    EXPECT_EQ(FigureOf(r, "clicks", kToday - 3), 12);
    EXPECT_EQ(FigureOf(r, "impressions", kToday - 3), 400);
    EXPECT_EQ(test::Failures(r), "");
    EXPECT_EQ(test::RequestsTo(fake.Server(), "/webmaster/api.svc/json/GetLinkCounts"), 3u);
}

TEST_F(BingTest, RefusalsAreFailuresWithReasonsAndEndThePassWhereGoingOnIsPointless) {
    struct Row {
        const char *name;
        std::function<void(test::FakeWebmaster &)> setup;
        std::string key;
        const char *reason; // part of the failure's reason
        size_t requests;    // calls made in all
    } rows[] = {
        {"bad key", {}, "wrong", "密钥或授权无效", 1},
        {"not in the account", [](test::FakeWebmaster &f) { f.bingSites = json::array(); },
         "bing-key-0123", "不在此 Bing 账号", 1},
        {"not verified",
         [](test::FakeWebmaster &f) {
             f.bingSites = json::array({{{"Url", "http://example.com/"}, {"IsVerified", false}}});
         },
         "bing-key-0123", "尚未在 Bing", 1},
        {"rate limited", [](test::FakeWebmaster &f) { f.bingForceStatus = 429; }, "bing-key-0123",
         "请求过多", 1},
        {"server error", [](test::FakeWebmaster &f) { f.bingForceStatus = 500; }, "bing-key-0123",
         "服务器错误 (HTTP 500)", 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::FakeWebmaster &f = fake;
        {
            std::lock_guard lock(f.mutex);
            f.bingSites = json::array({{{"Url", "https://example.com/"}, {"IsVerified", true}}});
            f.bingForceStatus = 0;
            if (row.setup)
                row.setup(f);
        }
        fake.Server().ClearRequests();
        WebmasterReport r = Fetch(row.key);
        EXPECT_EQ(r.outcome, WebmasterOutcome::Failed);
        EXPECT_NE(test::Failures(r).find(row.reason), std::string::npos) << test::Failures(r);
        EXPECT_EQ(fake.Server().Requests().size(), row.requests);
    }
}

TEST_F(BingTest, EmptySiteAnswersWithNoDailyFiguresAndZeroLinks) {
    WebmasterReport r = Fetch();
    EXPECT_EQ(r.outcome, WebmasterOutcome::Answered) << test::Failures(r);
    EXPECT_EQ(FigureOf(r, "inbound_links", kToday), 0);
    EXPECT_EQ(r.observations.size(), 1u);
}

TEST_F(BingTest, LinkPagingStopsAtItsBoundAndSaysSo) {
    fake.bingLinkPagesClaimed = 100000; // a service that never stops claiming pages
    WebmasterReport r = Fetch();
    EXPECT_FALSE(FigureOf(r, "inbound_links", kToday));
    EXPECT_NE(test::Failures(r).find("GetLinkCounts"), std::string::npos);
    EXPECT_EQ(test::RequestsTo(fake.Server(), "/webmaster/api.svc/json/GetLinkCounts"),
              static_cast<size_t>(CBingWebmaster::kMaxLinkPages));
}

TEST_F(BingTest, NoKeyIsNotConfiguredAndAsksNothing) {
    EXPECT_EQ(Fetch("").outcome, WebmasterOutcome::NotConfigured);
    EXPECT_TRUE(fake.Server().Requests().empty());
}

} // namespace
} // namespace norvex
