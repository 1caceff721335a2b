#include "sitestats/TrendQuery.h"
#include "HttpTestServer.h"
#include "platform/Endpoints.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

const std::string kChart = "<div id=\"trends-history\"><div class=\"trends-graphcontainer\">"
                           "<div><a href=\"/big\">chart</a></div></div>"
                           "<div class=\"legend\">L</div>";
const std::string kRegions = "<table class=\"trends-barchart-table\"><tr><td><a href=\"/r\">"
                             "北京</a></td></tr>";
const std::string kSites = "<table class=\"s\"><tr><td><a href=\"http://b.com\" "
                           "target=_blank>b.com</a> <a>c.com</a></td></tr>";

std::string Report() {
    return "<html><body><p>head</div></p>" + kChart + "</div><p>" + kRegions + "</table>" + kSites +
           "</table><table>tail</table></body></html>";
}

TEST(TrendQueryTest, CutsTheThreePanes) {
    TrendPanes p = CutTrendPanes(Report());
    EXPECT_FALSE(p.failed);
    ASSERT_TRUE(p.html[0] && p.html[1] && p.html[2]);
    EXPECT_EQ(*p.html[0], kChart);
    EXPECT_EQ(*p.html[1], kRegions + "</table>");
    // Links are removed from the sites pane only, their text kept.
    EXPECT_EQ(*p.html[2], "<table class=\"s\"><tr><td>b.com c.com</td></tr></table>");
}

TEST(TrendQueryTest, ShortPagesLeaveThePanesTheyCannotFill) {
    const std::string history = "<div id=\"trends-history\"><div>x</div>";
    const struct {
        const char *name;
        std::string page;
        bool chart, regions, sites;
    } cases[] = {
        {"no report", "<html>" + kRegions + "</table>" + kSites + "</table>", false, false, false},
        {"too few divs", history + "</div>" + kRegions + "</table>" + kSites + "</table>", false,
         true, true},
        {"no table", history + "</div></div></div>", true, false, false},
        {"one table", history + "</div></div></div>" + kRegions + "</table>", true, true, false},
        {"unclosed table", history + "</div></div></div>" + kRegions, true, false, false},
        // Tables before the report never count.
        {"table before", kRegions + "</table>" + history + "</div></div></div>", true, false,
         false},
    };
    for (const auto &c : cases) {
        TrendPanes p = CutTrendPanes(c.page);
        EXPECT_FALSE(p.failed) << c.name;
        EXPECT_EQ(p.html[0].has_value(), c.chart) << c.name;
        EXPECT_EQ(p.html[1].has_value(), c.regions) << c.name;
        EXPECT_EQ(p.html[2].has_value(), c.sites) << c.name;
    }
}

TEST(TrendQueryTest, RemoveLinks) {
    EXPECT_EQ(RemoveLinks("<a href=x>t</a>, <a\nhref='y'>u</a>"), "t, u");
    EXPECT_EQ(RemoveLinks("keep <b>this</b>"), "keep <b>this</b>");
    EXPECT_EQ(RemoveLinks("x<a href=cut-off"), "x");
    // The search respects double-byte characters: a trail byte never starts a match.
    std::string gbk = "\x81<a>";
    EXPECT_EQ(RemoveLinks(gbk), gbk);
}

class TrendServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\ntrends=" + server.Base() + "\n"));
    }
    void TearDown() override { SetEndpointsFileOverride(""); }
    test::HttpTestServer server;
    test::TempDir dir;
};

TEST_F(TrendServerTest, RequestEscapesTheSiteList) {
    server.Serve("/websites", U8(u8"<div id=\"trends-history\">趋势</div></div></div>"));
    TrendPanes p = QueryTrends("a.com,b.com");
    ASSERT_TRUE(p.html[0]);
    EXPECT_EQ(*p.html[0], "<div id=\"trends-history\">趋势</div></div></div>");
    QueryTrends("a.com&geo=US#x y");
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/websites?q=a.com%2Cb.com&geo=CN&date=all&sort=0");
    EXPECT_EQ(seen[1].target, "/websites?q=a.com%26geo%3DUS%23x%20y&geo=CN&date=all&sort=0");
}

TEST_F(TrendServerTest, EmptyAnswerFailsAndEmptyInputAsksNothing) {
    server.Serve("/websites", "");
    TrendPanes p = QueryTrends("a.com");
    EXPECT_TRUE(p.failed);
    EXPECT_FALSE(p.html[0] || p.html[1] || p.html[2]);
    EXPECT_STREQ(kTrendFailureText, "未能得到数据,请重试...");
    p = QueryTrends("");
    EXPECT_FALSE(p.failed);
    EXPECT_EQ(server.Requests().size(), 1u);
}

} // namespace
} // namespace norvex
