// The webmaster panel and the background fetch against the loopback Bing fake: the
// figures with their change, the chart, the last fetch's failures, a changed count of
// indexed pages told once in the popup's words.
#include "history/gui/WebmasterPanel.h"
#include "history/gui/WebmasterWatch.h"

#include "core/AppSettings.h"
#include "core/Observation.h"
#include "core/WorkerThreads.h"
#include "history/HistoryRecorder.h"
#include "ui/gui/HistoryChartView.h"
#include "platform/Endpoints.h"
#include "platform/Paths.h"
#include "ui/gui/QtText.h"

#include "FakeWebmaster.h"
#include "HttpTestServer.h"
#include "QtTestApp.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <ctime>

namespace norvex {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string JsonDate(int64_t day) {
    return "/Date(" + std::to_string(day * 86400LL * 1000) + ")/";
}

class WebmasterPanelTest : public ::testing::Test, public test::WithApp {
protected:
    WebmasterPanelTest() {
        SettingsRecord rec;
        rec.SeoSites["url_0"] = "example.com";
        AppSettings.Replace(rec);
        ini = dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\n[WEBMASTER]\r\nBingApiKey=" +
                                          fake.bingKey + "\r\n");
        SetSettingsFileOverride(ini);
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\r\n" + fake.EndpointLines()));
        HistoryRecorderOptions opt;
        opt.path = dir.Path() + "history.db";
        opt.maintenanceDelay = std::chrono::hours(1);
        recorder = HistoryRecorder::StartBackground(opt);
        SetObservationSink(recorder);
        today = static_cast<int64_t>(std::time(nullptr)) / 86400;
        fake.bingSites = json::array({{{"Url", "https://example.com/"}, {"IsVerified", true}}});
        SetIndexed(1200);
        fake.rankStats = json::array(
            {{{"Date", JsonDate(today - 3)}, {"Clicks", 12}, {"Impressions", 400}},
             {{"Date", JsonDate(today - 2)}, {"Clicks", 20}, {"Impressions", 500}}});
        fake.linkPages = {json::array({{{"Url", "https://example.com/"}, {"Count", 40}}})};
    }
    ~WebmasterPanelTest() override {
        watch.reset();
        panel.reset();
        SetObservationSink(nullptr);
        recorder->Stop();
        recorder.reset();
        WorkerThreads::Instance().RequestStopAll();
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(10));
        WorkerThreads::Instance().ResetForTests();
        AppSettings.Replace(SettingsRecord{});
        SetSettingsFileOverride("");
        SetEndpointsFileOverride("");
    }
    void SetIndexed(int pages) {
        std::lock_guard lock(fake.mutex);
        fake.crawlStats = json::array({{{"Date", JsonDate(today - 1)}, {"InIndex", pages}}});
    }
    void Make() {
        panel = std::make_unique<WebmasterPanel>(recorder);
        watch = std::make_unique<WebmasterWatch>(recorder, ini);
        watch->pushNotice = [this](NoticeItem n) { notices.push_back(n); };
        watch->started = [this](const std::string &h) { panel->OnFetchStarted(h); };
        watch->fetched = [this](const std::string &h, const std::vector<WebmasterReport> &r) {
            panel->OnFetched(h, r);
            loadsAtFetch = panel->Loads(); // the read it started comes back later
            ++fetches;
        };
        panel->requestFetch = [this](const std::string &h) { watch->Fetch(h); };
        panel->resize(456, 290);
    }
    // Waits for the fetch in flight and the panel's read after it.
    void FetchAndSettle(int expected) {
        ASSERT_TRUE(test::WaitFor([&] { return fetches >= expected; }, 15000));
        ASSERT_TRUE(test::WaitFor([&] { return panel->Loads() > loadsAtFetch; }, 10000));
    }
    QString Cell(int row, int column) const {
        QTableWidgetItem *item = panel->Figures()->item(row, column);
        return item ? item->text() : QString();
    }

    test::TempDir dir;
    test::FakeWebmaster fake;
    std::string ini;
    std::shared_ptr<HistoryRecorder> recorder;
    std::unique_ptr<WebmasterPanel> panel;
    std::unique_ptr<WebmasterWatch> watch;
    std::vector<NoticeItem> notices;
    int fetches = 0;
    int loadsAtFetch = 0;
    int64_t today = 0;
};

TEST_F(WebmasterPanelTest, ShowsTheFetchedFiguresTheirChangeAndTellsAChangeOnce) {
    Make();
    panel->show(); // a site shown first is fetched in the background
    EXPECT_FALSE(panel->RefreshButton()->isEnabled());
    FetchAndSettle(1);
    ASSERT_EQ(panel->Figures()->columnCount(), 2);
    EXPECT_EQ(panel->Figures()->horizontalHeaderItem(1)->text(), QStringLiteral("Bing"));
    EXPECT_EQ(Cell(0, 0), AnsiToQString("索引页面"));
    EXPECT_EQ(Cell(0, 1), QStringLiteral("1,200"));
    EXPECT_EQ(Cell(1, 1), QStringLiteral("40"));
    EXPECT_EQ(Cell(2, 1), QStringLiteral("20")); // the latest day's clicks
    EXPECT_EQ(Cell(5, 1), QStringLiteral("—"));  // Bing gives no position here
    EXPECT_TRUE(panel->RefreshButton()->isEnabled());
    EXPECT_TRUE(notices.empty()); // a first fetch has nothing to compare with

    // The chart of clicks over the month: Bing's two days.
    const int loads = panel->Loads();
    panel->SetMetric("clicks");
    ASSERT_TRUE(test::WaitFor([&] { return panel->Loads() > loads; }, 10000));
    ASSERT_EQ(panel->Chart()->Data().series.size(), 1u);
    EXPECT_EQ(panel->Chart()->Data().series[0].points.size(), 2u);

    // More pages in the index: the next fetch shows the change and tells it once.
    SetIndexed(1250);
    panel->RefreshButton()->click();
    FetchAndSettle(2);
    EXPECT_EQ(Cell(0, 1), QStringLiteral("1,250  (+50)"));
    EXPECT_EQ(Cell(1, 1), AnsiToQString("40  (持平)"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "[example.com] 站长平台数据");
    EXPECT_EQ(notices[0].content, "☆ Bing索引页面由 1,200 到 1,250；<br/>");
    panel->RefreshButton()->click();
    FetchAndSettle(3);
    EXPECT_EQ(notices.size(), 1u);

    // A refused key: the last fetch's failure is told under the figures, which stay.
    {
        std::lock_guard lock(fake.mutex);
        fake.bingForceStatus = 401;
    }
    panel->RefreshButton()->click();
    FetchAndSettle(4);
    EXPECT_TRUE(panel->Status()->text().contains(QStringLiteral("401"))) <<
        panel->Status()->text().toStdString();
    EXPECT_EQ(Cell(0, 1), QStringLiteral("1,250  (持平)"));
}

TEST_F(WebmasterPanelTest, WithoutAKeyItSaysWhereToSetOne) {
    SetSettingsFileOverride(dir.Write("empty.ini", "[CONFIG]\r\nIsNew=0\r\n"));
    Make();
    panel->Reload();
    const int loads = panel->Loads();
    ASSERT_TRUE(test::WaitFor([&] { return panel->Loads() > loads; }, 10000));
    EXPECT_TRUE(panel->Status()->text().contains(AnsiToQString("站长平台")));
    EXPECT_EQ(panel->Figures()->columnCount(), 1);
    EXPECT_EQ(fake.Server().Requests().size(), 0u);
}

} // namespace
} // namespace norvex
