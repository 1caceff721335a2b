#include "seo/SeoTable.h"
#include "FakeEngines.h"
#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "seo/EngineDefs.h"
#include "seo/SeoFetchMarks.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

using test::EnginePage;

class SeoTableTest : public ::testing::Test {
protected:
    void SetSites(std::map<std::string, std::string> sites) {
        SettingsRecord rec;
        rec.SeoSites = std::move(sites);
        AppSettings.Replace(rec);
    }
    void SetUp() override { SeoFetchMarks::Instance().Clear(); }
    void TearDown() override {
        AppSettings.Replace(SettingsRecord{});
        SeoFetchMarks::Instance().Clear();
    }
    void Store(const char *section, const char *key, const char *value) {
        CInitFile().WriteString(section, key, value);
    }
    test::FakeEngines engines;
};

using Cells = std::array<std::string, 7>;

TEST_F(SeoTableTest, OneRowPerSiteFromTheStoredRecords) {
    SetSites({{"url_0", "a.com"}, {"url_1", "b.com"}, {"url_2", "c.com"}});
    // baidu google live soso sogou yahoo yodao, shown as baidu google yahoo sogou soso yodao live
    Store("RESULT", "url_1", "1|2|7|5|4|3|6");
    Store("RESULT", "url_2", "no bars");
    Store("LINKS", "url_0", "8|9|123|0|0|0|0");
    auto rows = SeoTableRows(0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].host, "a.com");
    EXPECT_EQ(rows[0].cells, (Cells{"0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(rows[1].slot, 1);
    EXPECT_EQ(rows[1].cells, (Cells{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(rows[2].cells, (Cells{"", "", "", "", "", "no bars", ""}));
    rows = SeoTableRows(1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].cells, (Cells{"8", "9", "0", "0", "0", "0", "不支持"}));
    EXPECT_EQ(rows[1].cells[6], "不支持");
}

TEST_F(SeoTableTest, RowsKeepTheirSlotAcrossAGapAndVisitingFillsTheSiteMap) {
    SetSites({{"url_0", "a.com"}, {"url_3", "d.com"}, {"url_5", ""}});
    auto rows = SeoTableRows(0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].slot, 3);
    EXPECT_EQ(rows[1].host, "d.com");
    // Every slot looked up is entered, as the settings dialog expects.
    EXPECT_EQ(AppSettings.Snapshot().SeoSites.size(), 10u);
    EXPECT_EQ(SeoTableColumns()[0].header, std::string("域名地址"));
    EXPECT_EQ(SeoTableColumns()[7].width, 80);
}

TEST_F(SeoTableTest, UpdateQueriesOnlyTheChosenSlotAndStoresEveryCount) {
    SetSites({{"url_0", "a.com"}, {"url_1", "b.com"}, {"url_2", "c.com"}});
    Store("RESULT", "url_1", "1|2|7|5|4|3|6");
    engines.SetPage("seo.baidu", 0, EnginePage(test::BaiduFragment("1,230,000")));
    ASSERT_TRUE(UpdateSeoRow(1, 0));
    auto reqs = engines.Server("seo.baidu").Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/s?wd=site%3Ab.com&cl=3");
    EXPECT_EQ(engines.TotalRequests(), 7u);
    std::string ini = engines.Dir().Read("norvex.ini");
    // The update overwrites with the fresh counts, "0" included.
    EXPECT_NE(ini.find("url_1=1,230,000|0|0|0|0|0|0"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("url_0"), std::string::npos);
    EXPECT_EQ(ini.find("url_2"), std::string::npos);
    EXPECT_EQ(ini.find("LINKS"), std::string::npos);

    engines.ClearRequests();
    EXPECT_FALSE(UpdateSeoRow(4, 1));
    EXPECT_FALSE(UpdateSeoRow(10, 1));
    EXPECT_EQ(engines.TotalRequests(), 0u);
}

// The stored record keeps a failed engine's "0" (its form does not change); the table
// shows it as a count not obtained, and a count of 0 that an engine gave stays 0.
TEST_F(SeoTableTest, ACountNotObtainedIsNoZero) {
    SetSites({{"url_0", "a.com"}});
    engines.SetPage("seo.baidu", 0, EnginePage(test::BaiduFragment("0")));
    SeoRowUpdate u = UpdateSeoRow(0, 0);
    ASSERT_TRUE(u.stored);
    EXPECT_EQ(u.asked, 7);
    EXPECT_EQ(u.obtained, 1);
    EXPECT_FALSE(u.NoneObtained());
    EXPECT_NE(engines.Dir().Read("norvex.ini").find("url_0=0|0|0|0|0|0|0"), std::string::npos);

    auto rows = SeoTableRows(0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells, (Cells{"0", "—", "—", "—", "—", "—", "—"}));
    EXPECT_EQ(rows[0].failures[0], "");
    for (int c = 1; c < 7; ++c)
        EXPECT_EQ(rows[0].failures[c].rfind("未能获取：", 0), 0u) << c;
    // This run's fetch knows why: an answer without the count's marker.
    EXPECT_EQ(rows[0].failures[1], "未能获取：页面已改版");
    // Backlinks were never fetched: nothing says their zeros are failures.
    EXPECT_EQ(SeoTableRows(1)[0].cells[0], "0");

    // Every engine failing is told apart from a partial answer.
    engines.SetPage("seo.baidu", 0, EnginePage("没有找到结果"));
    u = UpdateSeoRow(0, 0);
    EXPECT_TRUE(u.NoneObtained());
    EXPECT_EQ(SeoTableRows(0)[0].cells[0], "—");

    // A count obtained again clears the mark.
    engines.SetPage("seo.baidu", 0, EnginePage(test::BaiduFragment("0")));
    UpdateSeoRow(0, 0);
    EXPECT_EQ(SeoTableRows(0)[0].cells[0], "0");
}

// After a restart the history's newest rows say which stored zeros were failures; this
// run's own fetches are newer and win.  A count kept from before (the monitor keeps the
// last one on a failed fetch) stays, with the failure in its tip.
TEST_F(SeoTableTest, RecordedFailuresMarkStoredZerosUntilThisRunFetches) {
    SetSites({{"url_0", "a.com"}});
    Store("RESULT", "url_0", "0|0|0|0|0|0|15");
    auto recorded = [](const char *engine, bool ok) {
        SeoObservation o;
        o.time = 1700000000;
        o.site = "a.com";
        o.engine = engine;
        o.kind = 0;
        o.ok = ok;
        o.text = ok ? "0" : "";
        return o;
    };
    SeoFetchMarks::Instance().Seed(
        {recorded("baidu", false), recorded("google", true), recorded("yodao", false)});
    auto rows = SeoTableRows(0);
    EXPECT_EQ(rows[0].cells, (Cells{"—", "0", "0", "0", "0", "15", "0"}));
    EXPECT_EQ(rows[0].failures[1], "");
    EXPECT_NE(rows[0].failures[5], "") << "15 is the last count had, not a fresh one";

    engines.SetPage("seo.baidu", 0, EnginePage(test::BaiduFragment("3")));
    UpdateSeoRow(0, 0);
    SeoFetchMarks::Instance().Seed({recorded("baidu", false)});
    EXPECT_EQ(SeoTableRows(0)[0].cells[0], "3");
}


// An engine switched off by a definitions file is not asked, keeps the count it had, is
// no failed fetch and has no column.
TEST_F(SeoTableTest, AnEngineSwitchedOffKeepsItsCountAndLosesItsColumn) {
    SetSites({{"url_0", "a.com"}});
    Store("RESULT", "url_0", "1|2|7|5|4|3|6");
    engines.SetPage("seo.baidu", 0, EnginePage(test::BaiduFragment("1,230,000")));
    engines.Dir().Write("engines.json", R"({"engines":[{"name":"google","enabled":false}]})");
    EXPECT_TRUE(SeoColumnShown(1));
    EXPECT_FALSE(SeoColumnShown(2));
    SeoRowUpdate u = UpdateSeoRow(0, 0);
    ASSERT_TRUE(u);
    EXPECT_EQ(u.asked, 6);
    EXPECT_EQ(engines.Server("seo.google").Requests().size(), 0u);
    std::string ini = engines.Dir().Read("norvex.ini");
    EXPECT_NE(ini.find("url_0=1,230,000|2|0|0|0|0|0"), std::string::npos) << ini;
    engines.Dir().Write("engines.json", R"({"engines":[]})");
    EXPECT_TRUE(SeoColumnShown(2));
}


// An engine a definitions file adds is asked with the others and gets a column of its
// own, with its count or why there is none; switched off, the column goes.
TEST_F(SeoTableTest, AnAddedEngineHasAColumnWhileItIsSwitchedOn) {
    SetSites({{"url_0", "a.com"}});
    std::string page = EnginePage("找到约 4,321 条结果");
    engines.Server("seo.baidu").On("/added", [&page](const test::TestRequest &) {
        test::TestResponse r;
        r.body = page;
        return r;
    });
    const std::string file =
        Cp936ToUtf8(R"({"engines":[{"name":"added","label":"新引擎","site":{"base":")" +
                    engines.Server("seo.baidu").Base() +
                    R"(","path":"/added?q=site%%3A%s","markers":["找到约 "],"end":" 条结果"}}]})");
    engines.Dir().Write("engines.json", file);
    ASSERT_EQ(SeoExtraColumns(0).size(), 1u);
    EXPECT_EQ(SeoExtraColumns(0)[0].label, "新引擎");
    EXPECT_TRUE(SeoExtraColumns(1).empty()); // it has no backlink query
    ASSERT_TRUE(UpdateSeoRow(0, 0));
    auto rows = SeoTableRows(0);
    ASSERT_EQ(rows[0].extraCells, std::vector<std::string>{"4,321"});
    EXPECT_EQ(rows[0].extraFailures, std::vector<std::string>{""});

    // The page changed: the last count stays, with why the newest fetch gave none.
    page = EnginePage("4,321 results");
    ASSERT_TRUE(UpdateSeoRow(0, 0));
    rows = SeoTableRows(0);
    EXPECT_EQ(rows[0].extraCells, std::vector<std::string>{"4,321"});
    EXPECT_EQ(rows[0].extraFailures,
              std::vector<std::string>{"未能获取最新数量（页面已改版），显示的是上次取得的数量"});

    std::string off = file;
    off.insert(off.find("\"label\""), "\"enabled\":false,");
    engines.Dir().Write("engines.json", off);
    ASSERT_TRUE(EngineDefsProblems().empty());
    EXPECT_TRUE(SeoExtraColumns(0).empty());
    EXPECT_TRUE(SeoTableRows(0)[0].extraCells.empty());
}

} // namespace
} // namespace norvex
