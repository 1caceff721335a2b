// The trends panel when its report service does not answer: up to five sites side by
// side from a real history file, each figure in turn, and the report again once the
// service answers.
#include "core/WorkerThreads.h"
#include "history/HistoryRecorder.h"
#include "history/SiteTrend.h"
#include "ui/gui/HistoryChartView.h"
#include "platform/Endpoints.h"
#include "sitestats/gui/TrendDlg.h"
#include "support/HttpTestServer.h"
#include "support/QtTestApp.h"
#include "ui/gui/QtText.h"

#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace norvex {
namespace {

using namespace std::chrono_literals;

class TrendHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        WorkerThreads::Instance().ResetForTests();
        // The report service is down.
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\r\ntrends=http://127.0.0.1:1\r\n"));
        HistoryRecorderOptions opt;
        opt.path = dir.Path() + "history.db";
        opt.maintenanceDelay = std::chrono::hours(1);
        recorder = HistoryRecorder::StartBackground(opt);
        today = static_cast<int64_t>(std::time(nullptr)) / 86400;
    }
    void TearDown() override {
        recorder->Stop();
        WorkerThreads::Instance().RequestStopAll();
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(10));
        WorkerThreads::Instance().ResetForTests();
        SetEndpointsFileOverride("");
    }
    SiteFigureObservation Figure(const std::string &site, const std::string &service,
                                 const std::string &metric, int64_t day, double value) {
        SiteFigureObservation o;
        o.time = day * 86400 + 3600;
        o.site = site;
        o.service = service;
        o.metric = metric;
        o.day = day;
        o.ok = o.hasValue = true;
        o.value = value;
        o.source = "stats";
        return o;
    }
    void Fill() {
        std::vector<SiteFigureObservation> figures;
        std::vector<WebmasterObservation> clicks;
        for (int d = 0; d < 20; ++d) {
            const int64_t day = today - d;
            figures.push_back(
                Figure("example.com", "plausible", "visitors_today", day, 300 + 10 * d));
            figures.push_back(Figure("example.com", "plausible", "pageviews_today", day, 900 + d));
            figures.push_back(Figure("example.org", "umami", "visitors_today", day, 150 + 5 * d));
            figures.push_back(Figure("example.com", "tranco", "rank", day, 5000 - d * 40));
            figures.push_back(Figure("www.example.org", "crux", "phone.lcp_ms", day, 2400 + d));
            for (const char *service : {"bing", "google"}) {
                WebmasterObservation w;
                w.time = day * 86400 + 7200;
                w.site = "example.com";
                w.service = service;
                w.metric = "clicks";
                w.day = day;
                w.ok = true;
                w.value = d + 1;
                w.source = "webmaster";
                clicks.push_back(w);
            }
        }
        // An old figure outside the shown month.
        figures.push_back(Figure("example.com", "plausible", "visitors_today", today - 60, 1));
        recorder->Record(std::move(figures));
        recorder->Record(std::move(clicks));
        ASSERT_TRUE(recorder->Flush(10s));
    }
    const ChartSeries *Series(CTrendDlg &dlg, const std::string &name) {
        for (const ChartSeries &s : dlg.HistoryChart()->Data().series)
            if (s.name == name)
                return &s;
        return nullptr;
    }
    bool Redrawn(CTrendDlg &dlg, int figure) {
        const ChartData before = dlg.HistoryChart()->Data();
        dlg.FigureBox()->setCurrentIndex(figure);
        return test::WaitFor([&] {
            return dlg.HistoryChart()->Message().isEmpty() &&
                   dlg.HistoryChart()->Data().series.size() > 0 &&
                   (dlg.HistoryChart()->Data().unit != before.unit ||
                    dlg.HistoryChart()->Data().series[0].points.size() !=
                        before.series[0].points.size() ||
                    (!before.series[0].points.empty() &&
                     dlg.HistoryChart()->Data().series[0].points.back().value !=
                         before.series[0].points.back().value));
        });
    }

    test::TempDir dir;
    std::shared_ptr<HistoryRecorder> recorder;
    int64_t today = 0;
};

TEST_F(TrendHistoryTest, SitesSideBySideFromTheHistoryInPlaceOfTheReport) {
    Fill();
    CTrendDlg dlg;
    dlg.SetHistory(recorder);
    dlg.resize(456, 287);
    dlg.show();
    dlg.SitesEdit()->setText(
        QStringLiteral("example.com, www.example.org,a.net,b.net,c.net,d.net"));
    dlg.OnQuery();
    ASSERT_TRUE(test::WaitForSignal(&dlg, &CTrendDlg::QueryFinished));
    ASSERT_TRUE(dlg.HistoryShown());
    EXPECT_TRUE(dlg.HistoryChart()->Message().isEmpty())
        << dlg.HistoryChart()->Message().toStdString();

    // Visitors over the last 30 days: five sites, each its own line, the old day left out.
    const ChartData &visitors = dlg.HistoryChart()->Data();
    ASSERT_EQ(visitors.series.size(), 5u);
    EXPECT_EQ(visitors.toDay - visitors.fromDay, 30);
    const ChartSeries *com = Series(dlg, "example.com");
    const ChartSeries *org = Series(dlg, "www.example.org");
    ASSERT_TRUE(com && org);
    ASSERT_EQ(com->points.size(), 20u);
    EXPECT_EQ(*com->points.back().value, 300);
    EXPECT_EQ(*org->points.front().value, 150 + 5 * 19);
    EXPECT_TRUE(Series(dlg, "c.net")->points.empty());

    // Each figure in turn, from the same file.
    ASSERT_TRUE(Redrawn(dlg, 1)); // pageviews
    EXPECT_EQ(*Series(dlg, "example.com")->points.back().value, 900);
    EXPECT_TRUE(Series(dlg, "www.example.org")->points.empty());
    ASSERT_TRUE(Redrawn(dlg, 2)); // rank
    EXPECT_EQ(*Series(dlg, "example.com")->points.front().value, 5000 - 19 * 40);
    ASSERT_TRUE(Redrawn(dlg, 3)); // LCP, under the site's www host
    EXPECT_EQ(dlg.HistoryChart()->Data().unit, "ms");
    EXPECT_EQ(*Series(dlg, "www.example.org")->points.back().value, 2400);
    ASSERT_TRUE(Redrawn(dlg, 4)); // clicks of both services added up
    EXPECT_EQ(*Series(dlg, "example.com")->points.back().value, 2);
    EXPECT_EQ(*Series(dlg, "example.com")->points.front().value, 40);

    if (const char *out = std::getenv("NORVEX_SHOT_DIR")) {
        dlg.FigureBox()->setCurrentIndex(0);
        test::WaitFor([&] {
            const ChartData &d = dlg.HistoryChart()->Data();
            return d.unit.empty() && !d.series.empty() && !d.series[0].points.empty() &&
                   *d.series[0].points.back().value == 300;
        });
        dlg.grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/trend-history.png"));
    }

    // A site without any figure says so instead of an empty chart.
    dlg.SitesEdit()->setText(QStringLiteral("nothing.example"));
    dlg.OnQuery();
    ASSERT_TRUE(test::WaitForSignal(&dlg, &CTrendDlg::QueryFinished));
    EXPECT_EQ(dlg.HistoryChart()->Message(), AnsiToQString("历史记录中还没有这些网站的此项数据"));
}

TEST_F(TrendHistoryTest, TheReportReturnsWhenItsServiceAnswers) {
    Fill();
    test::HttpTestServer server;
    CTrendDlg dlg;
    dlg.SetHistory(recorder);
    dlg.SitesEdit()->setText(QStringLiteral("example.com"));
    dlg.OnQuery();
    ASSERT_TRUE(test::WaitForSignal(&dlg, &CTrendDlg::QueryFinished));
    ASSERT_TRUE(dlg.HistoryShown());
    server.On("/websites", [](const test::TestRequest &) {
        test::TestResponse r;
        r.body = "<div class=\"trends-history\"><div>chart</div><div>a</div><div>b</div></div>"
                 "<table><tr><td>r</td></tr></table><table><tr><td>s</td></tr></table>";
        return r;
    });
    SetEndpointsFileOverride(
        dir.Write("endpoints.ini", "[endpoints]\r\ntrends=" + server.Base() + "\r\n"));
    dlg.OnQuery();
    ASSERT_TRUE(test::WaitForSignal(&dlg, &CTrendDlg::QueryFinished));
    EXPECT_FALSE(dlg.HistoryShown());
}

} // namespace
} // namespace norvex
