#include "sitestats/Alexa.h"
#include "HttpTestServer.h"
#include "platform/Endpoints.h"
#include "platform/Text.h"
#include "sitestats/AlexaReport.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

// A record as the service sends it (UTF-8), with every tag the getters read.
const std::string kFullRecord =
    U8(u8"<?xml version=\"1.0\" encoding=\"UTF-8\"?><ALEXA VER=\"0.9\" URL=\"example.com/\">"
       u8"<SD TITLE=\"A\" FLAGS=\"\" HOST=\"example.com\"><TITLE TEXT=\"例子\"/>"
       u8"<ADDR STREET=\"1 Road\" CITY=\"北京\" STATE=\"BJ\" ZIP=\"100000\" COUNTRY=\"CN\" />"
       u8"<CREATED DATE=\"01-Jan-2000\" DAY=\"01\"/><PHONE NUMBER=\"+86 10 1234\"/>"
       u8"<OWNER NAME=\"Example &amp; Co\"/><EMAIL ADDR=\"a@example.com\"/>"
       u8"<SPEED TEXT=\"1530\" PCT=\"48\"/>"
       u8"<DMOZ><SITE BASE=\"example.com/\" TITLE=\"示例站点\" DESC=\" 一个&#31034;例 \"/></DMOZ>"
       u8"</SD><SD><POPULARITY URL=\"example.com/\" TEXT=\"1234\"/><RANK DELTA=\"+120\"/></SD>"
       u8"</ALEXA>");

TEST(AlexaTest, ReadsEveryFieldAsTheRecordHoldsIt) {
    CAlexa a = CAlexa::FromAnswer(kFullRecord);
    EXPECT_EQ(a.GetTitle(), "示例站点");
    // Entities and blanks are kept exactly as sent.
    EXPECT_EQ(a.GetDesc(), " 一个&#31034;例 ");
    EXPECT_EQ(a.GetOwner(), "Example &amp; Co");
    EXPECT_EQ(a.GetAddress(), "1 Road 北京 BJ 100000 CN ");
    EXPECT_EQ(a.GetCreated(), "01-Jan-2000");
    EXPECT_EQ(a.GetEmail(), "a@example.com");
    EXPECT_EQ(a.GetPhone(), "+86 10 1234");
    EXPECT_EQ(a.GetPopularity(), "1234");
    EXPECT_EQ(a.GetRankDelta(), "↓120");
    std::string pct = "untouched";
    EXPECT_EQ(a.GetSpeed(pct), "1530Ms [ 48分 ]");
    EXPECT_EQ(pct, "48");
}

TEST(AlexaTest, EmptyOrForeignAnswersGiveEveryFallback) {
    for (const std::string &answer : {std::string(), std::string("<html>busy</html>")}) {
        CAlexa a = CAlexa::FromAnswer(answer);
        EXPECT_EQ(a.GetTitle(), "无");
        EXPECT_EQ(a.GetDesc(), "无");
        EXPECT_EQ(a.GetAddress(), "无");
        EXPECT_EQ(a.GetCreated(), "无");
        EXPECT_EQ(a.GetEmail(), "无");
        EXPECT_EQ(a.GetOwner(), "无");
        EXPECT_EQ(a.GetPhone(), "不详");
        EXPECT_EQ(a.GetPopularity(), "0");
        EXPECT_EQ(a.GetRankDelta(), "0");
        std::string pct = "kept";
        EXPECT_EQ(a.GetSpeed(pct), "0");
        EXPECT_EQ(pct, "kept");
    }
}

TEST(AlexaTest, RankDeltaArrows) {
    const struct {
        const char *delta;
        std::string expected;
    } cases[] = {
        {"+120", "↓120"}, {"-35", "↑-35"}, {"", "↑"}, {"++7", "↓7"}, {"+", "↓"}, {"0", "↑0"},
    };
    for (const auto &c : cases) {
        CAlexa a = CAlexa::FromAnswer(Format("<SD><RANK DELTA=\"%s\"/></SD>", c.delta));
        EXPECT_EQ(a.GetRankDelta(), c.expected) << c.delta;
    }
}

TEST(AlexaTest, AttributeRules) {
    // A missing ZIP leaves its place empty, still followed by its blank.
    EXPECT_EQ(CAlexa::FromAnswer("<SD><ADDR STREET=\"s\" CITY=\"c\" STATE=\"t\" COUNTRY=\"n\"/>")
                  .GetAddress(),
              "s c t  n ");
    // The name is searched as plain text, so a later tag can supply it.
    EXPECT_EQ(CAlexa::FromAnswer("<SD><PHONE/><X NUMBER=\"555\"/>").GetPhone(), "555");
    // A tag without the attribute anywhere after it gives an empty value, not the fallback.
    EXPECT_EQ(CAlexa::FromAnswer("<SD><OWNER/>").GetOwner(), "");
    // The two characters after the name are skipped unchecked.
    EXPECT_EQ(CAlexa::FromAnswer("<SD><EMAIL ADDR='x@y' z=\"\"/>").GetEmail(), "x@y' z=");
    // No closing quote, or the name at the very end: empty.
    EXPECT_EQ(CAlexa::FromAnswer("<SD><CREATED DATE=\"2001").GetCreated(), "");
    EXPECT_EQ(CAlexa::FromAnswer("<SD><CREATED DATE").GetCreated(), "");
    // The directory values need "<DMOZ>" before the "<SITE".
    EXPECT_EQ(CAlexa::FromAnswer("<SD><SITE TITLE=\"t\"/><DMOZ>").GetTitle(), "无");
}

TEST(AlexaTest, TextBeforeTheFirstSdIsIgnored) {
    CAlexa a = CAlexa::FromAnswer("<POPULARITY TEXT=\"999\"/><SD><POPULARITY TEXT=\"5\"/>");
    EXPECT_EQ(a.xml.rfind("<SD", 0), 0u);
    EXPECT_EQ(a.GetPopularity(), "5");
    // Without "<SD" the whole answer is kept.
    EXPECT_EQ(CAlexa::FromAnswer("<POPULARITY TEXT=\"9\"/>").GetPopularity(), "9");
}

class AlexaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\nalexa.data=" + server.Base() + "\n"));
    }
    void TearDown() override { SetEndpointsFileOverride(""); }
    test::HttpTestServer server;
    test::TempDir dir;
};

TEST_F(AlexaServerTest, AsksForTheHostAndConvertsTheAnswer) {
    server.Serve("/data/", kFullRecord, 200, "text/xml; charset=utf-8");
    CAlexa a("HTTP://www.Example.com:8080/some/page?x=1");
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/data/?cli=10&dat=snba&url=www.example.com");
    EXPECT_EQ(a.GetTitle(), "示例站点");

    AlexaReport r = MakeAlexaReport("example.com", a);
    EXPECT_EQ(r.banner, std::string(18, ' ') +
                            "※网站[example.com]在Alexa的综合排名为[1234]——[↓120]※" +
                            std::string(36, ' '));
    ASSERT_EQ(r.fields.size(), 10u);
    EXPECT_EQ(r.fields[0], std::make_pair(std::string("站点名称:"), std::string("示例站点")));
    EXPECT_EQ(r.fields[7].second, "1530Ms [ 48分 ]");
    EXPECT_EQ(r.speedTip, "比48%的网站快，得分50以上为正常网速！");
}

// A service that does not answer (a closed port, an error status) or answers nothing
// says so; it never reads as a rank of 0.  A record without the site's data is an
// answer and keeps the fallbacks.
TEST_F(AlexaServerTest, NoAnswerIsToldAndNeverReadsAsARankOfZero) {
    const std::string noAnswer = std::string(18, ' ') +
                                 "※网站[unknown.example]的排名未能取得：排名服务没有应答※" +
                                 std::string(36, ' ');
    for (int status : {200, 503}) {
        SCOPED_TRACE(status);
        server.Serve("/data/", "", status);
        AlexaReport r = MakeAlexaReport("unknown.example", CAlexa("unknown.example"));
        EXPECT_FALSE(r.answered);
        EXPECT_EQ(r.banner, noAnswer);
        ASSERT_EQ(r.fields.size(), 10u);
        for (const auto &[label, value] : r.fields)
            EXPECT_EQ(value, "") << label;
        EXPECT_EQ(r.speedTip, "");
    }
    SetEndpointsFileOverride(
        dir.Write("endpoints.ini", "[endpoints]\nalexa.data=http://127.0.0.1:1\n"));
    EXPECT_EQ(MakeAlexaReport("unknown.example", CAlexa("unknown.example")).banner, noAnswer);

    SetEndpointsFileOverride(
        dir.Write("endpoints.ini", "[endpoints]\nalexa.data=" + server.Base() + "\n"));
    server.Serve("/data/", "<ALEXA></ALEXA>", 200, "text/xml");
    AlexaReport r = MakeAlexaReport("unknown.example", CAlexa("unknown.example"));
    EXPECT_TRUE(r.answered);
    EXPECT_NE(r.banner.find("※网站[unknown.example]在Alexa的综合排名为[0]——[0]※"),
              std::string::npos);
    EXPECT_EQ(r.speedTip, "比%的网站快，得分50以上为正常网速！");
}

} // namespace
} // namespace norvex
