// The background rank pass over the SEO sites: the list's ranks go to a real history
// file, and only a rank that moved by a tenth or more since the fetch before is told.
#include "sitestats/gui/RankWatch.h"

#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "history/SiteFigureHistory.h"
#include "platform/Endpoints.h"
#include "support/FakeStatsServices.h"
#include "support/HttpTestServer.h"
#include "support/QtTestApp.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace norvex {
namespace {

using namespace std::chrono_literals;

class RankWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        WorkerThreads::Instance().ResetForTests();
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\n" + fake.EndpointLines()));
        const char *old = std::getenv("XDG_DATA_HOME");
        saved = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
        SettingsRecord rec;
        rec.SeoSites["url_0"] = "www.example-one.cn";
        rec.SeoSites["url_1"] = "example-two.cn";
        rec.SeoSites["url_2"] = "nobody-here.cn";
        AppSettings.Replace(rec);
        HistoryRecorderOptions opt;
        opt.path = dir.Path() + "history.db";
        opt.maintenanceDelay = std::chrono::hours(1);
        recorder = HistoryRecorder::StartBackground(opt);
    }
    void TearDown() override {
        recorder->Stop();
        WorkerThreads::Instance().RequestStopAll();
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(10));
        WorkerThreads::Instance().ResetForTests();
        AppSettings.Replace(SettingsRecord{});
        SetEndpointsFileOverride("");
        if (saved)
            ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    std::string Zip(const std::string &csv) {
        const std::string path = dir.Path() + "list.zip";
        EXPECT_TRUE(test::WriteZip(path, "top-1m.csv", csv));
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Earlier(const std::string &site, double rank) {
        SiteFigureObservation o;
        o.time = UtcNowSeconds() - 86400;
        o.site = site;
        o.service = "tranco";
        o.metric = "rank";
        o.day = o.time / 86400;
        o.ok = o.hasValue = true;
        o.value = rank;
        o.source = "cli";
        recorder->Record(std::vector<SiteFigureObservation>{o});
    }
    std::vector<NoticeItem> Pass(RankWatch &watch) {
        std::vector<NoticeItem> notices;
        bool done = false;
        watch.pushNotice = [&](NoticeItem n) { notices.push_back(std::move(n)); };
        watch.finished = [&] { done = true; };
        watch.CheckAll();
        EXPECT_TRUE(test::WaitFor([&] { return done; }, 10000));
        return notices;
    }

    test::TempDir dir;
    test::HttpTestServer server;
    test::FakeStatsServices fake{server};
    std::optional<std::string> saved;
    std::shared_ptr<HistoryRecorder> recorder;
};

TEST_F(RankWatchTest, AMoveOfATenthIsToldOnceAndEveryRankIsKept) {
    fake.SetList(Zip("1,google.com\r\n2345,example-one.cn\r\n9000,example-two.cn\r\n"));
    Earlier("example-one.cn", 3000); // rose by 655: told
    Earlier("example-two.cn", 8500); // fell by 500, under a tenth: not told
    RankWatch watch(recorder);
    std::vector<NoticeItem> notices = Pass(watch);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "[www.example-one.cn] Tranco排名");
    EXPECT_EQ(notices[0].content, "☆ 综合排名由 3,000 升至 2,345；<br/>");
    EXPECT_EQ(fake.Count("tranco"), 0) << "the pass looks up the list only";

    // Every site's answer is kept, the unlisted one without a rank.
    ASSERT_TRUE(recorder->Flush(10s));
    int rows = 0, unlisted = 0;
    ASSERT_TRUE(recorder->Read([&](HistoryStore &s) {
        ForEachSiteFigure(s, {{"example-one.cn", "example-two.cn", "nobody-here.cn"}, "tranco", ""},
                          TimeRange{}, [&](const SiteFigureObservation &o) {
                              ++rows;
                              unlisted += o.ok && !o.hasValue;
                          });
    }));
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(unlisted, 1);

    // The next pass compares with this one: nothing moved, nothing told.
    QTest::qWait(1100); // a new second, so the pass is a fetch of its own
    EXPECT_TRUE(Pass(watch).empty());
    EXPECT_EQ(fake.Count("tranco.list"), 1) << "the list is fetched once a day";
}

} // namespace
} // namespace norvex
