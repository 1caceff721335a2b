/*
 * Tests the speed-field report: rating p75 values against per-metric thresholds, turning a typed
 * site into an origin, parsing service answers into a CruxRecord, and querying a fake service over
 * HTTP. The pure checks work on kRecord directly. CruxServiceTest points the endpoints file at a
 * FakeStatsServices bound to a local HttpTestServer, so the tests see QueryCrux's request, the
 * state it gives each HTTP answer, and the text CruxLine and CruxTip build from the results.
 * TearDown clears the endpoints override that SetUp installs, so later tests do not read this
 * fixture's file.
 */
#include "sitestats/CruxReport.h"

#include "FakeStatsServices.h"
#include "HttpTestServer.h"
#include "platform/Endpoints.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

using test::FakeStatsServices;
using test::HttpTestServer;
using test::TempDir;

// A record as the API documents it: histograms, p75 as numbers (CLS as a string) and
// the collection period.
const char *kRecord =
    R"({"record":{"key":{"origin":"https://shop.example-one.cn","formFactor":"PHONE"},
 "metrics":{
  "largest_contentful_paint":{"histogram":[{"start":0,"end":2500,"density":0.7}],"percentiles":{"p75":2100}},
  "interaction_to_next_paint":{"percentiles":{"p75":260}},
  "cumulative_layout_shift":{"percentiles":{"p75":"0.31"}},
  "first_contentful_paint":{"percentiles":{"p75":1500}},
  "experimental_time_to_first_byte":{"percentiles":{"p75":950}}},
 "collectionPeriod":{"firstDate":{"year":2026,"month":11,"day":15},"lastDate":{"year":2026,"month":12,"day":12}}}})";

// Each case sits on or just past a boundary, so a shifted threshold or a < written as <= shows up:
// LCP 2500 is still Good while 2501 is not, and 4001 is Poor.
TEST(CruxReportTest, RatingsFollowThePublishedThresholds) {
    const struct {
        CruxMetric m;
        double v;
        SpeedRating r;
    } cases[] = {
        {CruxMetric::Lcp, 2500, SpeedRating::Good},
        {CruxMetric::Lcp, 2501, SpeedRating::NeedsImprovement},
        {CruxMetric::Lcp, 4001, SpeedRating::Poor},
        {CruxMetric::Inp, 200, SpeedRating::Good},
        {CruxMetric::Inp, 500, SpeedRating::NeedsImprovement},
        {CruxMetric::Inp, 501, SpeedRating::Poor},
        {CruxMetric::Cls, 0.1, SpeedRating::Good},
        {CruxMetric::Cls, 0.26, SpeedRating::Poor},
        {CruxMetric::Fcp, 1800, SpeedRating::Good},
        {CruxMetric::Fcp, 3001, SpeedRating::Poor},
        {CruxMetric::Ttfb, 800, SpeedRating::Good},
        {CruxMetric::Ttfb, 1801, SpeedRating::Poor},
    };
    for (const auto &c : cases) {
        // The trace names the metric and the value, so a failing row can be told apart among the
        // twelve.
        SCOPED_TRACE(std::string(CruxMetricLabel(c.m)) + " " + std::to_string(c.v));
        EXPECT_EQ(RateMetric(c.m, c.v), c.r);
    }
}

TEST(CruxReportTest, OriginOfATypedSite) {
    // A typed host is lowercased and given https, an explicit scheme and port are kept, any path
    // is dropped, and empty input gives an empty origin rather than a bare scheme.
    EXPECT_EQ(CruxOrigin("Shop.Example-One.cn"), "https://shop.example-one.cn");
    EXPECT_EQ(CruxOrigin("http://shop.example-one.cn/a/b"), "http://shop.example-one.cn");
    EXPECT_EQ(CruxOrigin("https://shop.example-one.cn:8443/"), "https://shop.example-one.cn:8443");
    EXPECT_EQ(CruxOrigin(""), "");
}

TEST(CruxReportTest, OddRecords) {
    // The full record must parse even though its CLS p75 arrives as the string "0.31" while the
    // other p75 values are numbers.
    const CruxRecord full = ParseCruxAnswer(kRecord);
    ASSERT_EQ(full.state, CruxState::Ok);
    EXPECT_EQ(full.metrics[size_t(CruxMetric::Lcp)]->p75, 2100);
    EXPECT_DOUBLE_EQ(full.metrics[size_t(CruxMetric::Cls)]->p75, 0.31);
    EXPECT_EQ(full.metrics[size_t(CruxMetric::Cls)]->rating, SpeedRating::Poor);
    EXPECT_EQ(full.metrics[size_t(CruxMetric::Inp)]->rating, SpeedRating::NeedsImprovement);
    EXPECT_EQ(full.firstDate, "2026-11-15");
    EXPECT_EQ(full.lastDate, "2026-12-12");
    // The line shows only LCP, INP and CLS, although the record also holds FCP and TTFB: LCP in
    // seconds (2100 ms as 2.1s), INP in milliseconds, each followed by its rating word.
    EXPECT_EQ(CruxLine(full), "LCP 2.1s 良好 INP 260ms 待改进 CLS 0.31 差");

    // A record that parses but holds no usable p75 is NoData, which is worded as too little
    // traffic; an error body or text that is not JSON is Failed instead.
    const struct {
        const char *what, *body;
        CruxState state;
    } cases[] = {
        {"no metrics", R"({"record":{"key":{},"metrics":{}}})", CruxState::NoData},
        {"p75 not a number",
         R"({"record":{"metrics":{"cumulative_layout_shift":{"percentiles":{"p75":"abc"}}}}})",
         CruxState::NoData},
        {"negative p75",
         R"({"record":{"metrics":{"largest_contentful_paint":{"percentiles":{"p75":-1}}}}})",
         CruxState::NoData},
        {"no record", R"({"error":{"code":404}})", CruxState::Failed},
        {"not json", "<html>", CruxState::Failed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseCruxAnswer(c.body).state, c.state);
    }
}

// fake is built from server, so server must be declared before fake for it to exist when fake is
// constructed.
class CruxServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\n" + fake.EndpointLines()));
        // Only the phone record of this origin is registered, so the desktop query below has no
        // record to get.
        fake.SetCrux("https://shop.example-one.cn", "PHONE", kRecord);
    }
    void TearDown() override { SetEndpointsFileOverride(""); }
    TempDir dir;
    HttpTestServer server;
    FakeStatsServices fake{server};
};

TEST_F(CruxServiceTest, AnswersOfTheService) {
    const std::string origin = "https://shop.example-one.cn";
    CruxRecord phone = QueryCrux(origin, FormFactor::Phone, "crux-key");
    EXPECT_EQ(phone.state, CruxState::Ok);
    EXPECT_EQ(phone.formFactor, FormFactor::Phone);
    // The site has too little desktop traffic: the API's 404.
    CruxRecord desktop = QueryCrux(origin, FormFactor::Desktop, "crux-key");
    EXPECT_EQ(desktop.state, CruxState::NoData);
    EXPECT_EQ(CruxLine(desktop), "数据不足");
    // The tip joins both form factors: the desktop's shortage note, TTFB with its rating (950 ms
    // lies between the 800 Good and 1801 Poor cases above), and the record's collection period.
    const std::string tip = CruxTip(phone, desktop);
    EXPECT_NE(tip.find("电脑：数据不足"), std::string::npos);
    EXPECT_NE(tip.find("TTFB 950ms（待改进）"), std::string::npos);
    EXPECT_NE(tip.find("[2026-11-15 至 2026-12-12]"), std::string::npos);

    // An empty key gives NoKey with no request, so the count of 2 covers only the phone and
    // desktop queries made before it.
    EXPECT_EQ(QueryCrux(origin, FormFactor::Phone, "").state, CruxState::NoKey);
    EXPECT_EQ(fake.Count("crux"), 2) << "no request without a key";
    // A key other than the one the fake was given reads as BadKey.
    EXPECT_EQ(QueryCrux(origin, FormFactor::Phone, "wrong&key").state, CruxState::BadKey);
    const struct {
        int status;
        CruxState state;
    } forced[] = {{401, CruxState::BadKey},
                  {403, CruxState::BadKey},
                  {429, CruxState::RateLimited},
                  {500, CruxState::Failed}};
    for (const auto &f : forced) {
        SCOPED_TRACE(f.status);
        // The fake answers with the forced status: 401 and 403 both read as a bad key, 429 as rate
        // limiting, and 500 as a failure.
        fake.ForceCruxStatus(f.status);
        const CruxRecord r = QueryCrux(origin, FormFactor::Phone, "crux-key");
        EXPECT_EQ(r.state, f.state);
        EXPECT_EQ(CruxLine(r), "") << "no figure, and not 数据不足, for a failure";
    }
}

} // namespace
} // namespace norvex
