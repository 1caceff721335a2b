#include "history/gui/HistoryPanel.h"

#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "history/HistoryRecorder.h"
#include "ui/gui/HistoryChartView.h"
#include "platform/Paths.h"
#include "ui/gui/QtText.h"

#include "../HistoryRows.h"
#include "HttpTestServer.h"
#include "QtTestApp.h"

#include <QComboBox>
#include <QDateTime>
#include <QImage>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace norvex {
namespace {

using namespace std::chrono_literals;

class HistoryPanelTest : public ::testing::Test, public test::WithApp {
protected:
    HistoryPanelTest() {
        SettingsRecord rec;
        rec.SeoSites["url_0"] = "example.com";
        rec.SeoSites["url_1"] = "example.org";
        rec.PingAddress = "ping.example.net";
        AppSettings.Replace(rec);
        // The site watch's sites come from the settings file: one of the test's own.
        SetSettingsFileOverride(dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\n"));
        HistoryRecorderOptions opt;
        opt.path = dir.Path() + "history.db";
        opt.maintenanceDelay = std::chrono::hours(1);
        recorder = HistoryRecorder::StartBackground(opt);
        now = static_cast<int64_t>(std::time(nullptr));
    }
    ~HistoryPanelTest() override {
        panel.reset();
        recorder->Stop();
        recorder.reset();
        WorkerThreads::Instance().RequestStopAll();
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(10));
        WorkerThreads::Instance().ResetForTests();
        AppSettings.Replace(SettingsRecord{});
        SetSettingsFileOverride("");
    }
    void Fill() {
        std::vector<SeoObservation> seo;
        for (int d = 0; d < 40; ++d) {
            int64_t t = now - d * 86400;
            seo.push_back(test::Seo(t, "example.com", "baidu", 0, std::to_string(1000 + d)));
            seo.push_back(test::Seo(t, "example.com", "google", 0, d % 5 ? "2,000" : ""));
            seo.push_back(test::Seo(t, "example.com", "baidu", 1, "77"));
        }
        recorder->Record(seo);
        for (int d = 0; d < 3; ++d)
            recorder->Record(test::Ping(now - d * 86400, "ping.example.net", 3, 20 + d));
        ASSERT_TRUE(recorder->Flush(10s));
    }
    void Make() {
        panel = std::make_unique<HistoryPanel>(recorder);
        panel->resize(456, 330);
        panel->message = [this](const QString &t) { messages.push_back(t); };
        panel->show();
        Settle();
    }
    // Waits until every load started so far has come back.
    void Settle() {
        int before = panel->Loads();
        ASSERT_TRUE(test::WaitFor([&] { return panel->Loads() > before; }, 10000));
        QCoreApplication::processEvents();
    }

    test::TempDir dir;
    std::shared_ptr<HistoryRecorder> recorder;
    std::unique_ptr<HistoryPanel> panel;
    std::vector<QString> messages;
    int64_t now = 0;
};

TEST_F(HistoryPanelTest, ChartsASitePerEngineAndAServerFromTheDatabase) {
    Fill();
    Make();
    ASSERT_EQ(panel->Subject()->count(), 3);
    EXPECT_EQ(panel->Subject()->itemText(2), AnsiToQString("服务器 ping.example.net"));
    const ChartData &d = panel->Chart()->Data();
    ASSERT_EQ(d.series.size(), 2u); // the first site, inclusion, last 30 days
    EXPECT_EQ(d.series[0].name, "baidu");
    EXPECT_EQ(d.series[0].points.size(), 30u);
    EXPECT_EQ(d.series[1].name, "google");
    EXPECT_EQ(d.toDay - d.fromDay, 30);

    panel->SetRange(HistoryPanel::Range::All);
    Settle();
    EXPECT_EQ(panel->Chart()->Data().series[0].points.size(), 40u);
    panel->Kind()->setCurrentIndex(1);
    Settle();
    ASSERT_EQ(panel->Chart()->Data().series.size(), 1u);
    EXPECT_DOUBLE_EQ(*panel->Chart()->Data().series[0].points[0].value, 77);

    panel->Subject()->setCurrentIndex(2);
    Settle();
    EXPECT_FALSE(panel->Kind()->isVisibleTo(panel.get())) << "a server has no kinds";
    const ChartData &ping = panel->Chart()->Data();
    EXPECT_TRUE(ping.latency);
    ASSERT_EQ(ping.series.size(), 1u);
    EXPECT_EQ(ping.series[0].points.size(), 3u);

    // A site without records says so instead of drawing empty axes.
    panel->Subject()->setCurrentIndex(1);
    Settle();
    EXPECT_TRUE(panel->Chart()->Data().Empty());
}

TEST_F(HistoryPanelTest, ValueUnderTheMouse) {
    Fill();
    Make();
    panel->SetRange(HistoryPanel::Range::Week);
    Settle();
    HistoryChartView *chart = panel->Chart();
    // The right end of the plot is today.
    test::Mouse(chart, QEvent::MouseMove, QPoint(chart->width() - 12, chart->height() / 2));
    EXPECT_EQ(chart->HoverDay(), now / 86400);
    QString text = chart->HoverText();
    EXPECT_TRUE(text.contains(QStringLiteral("baidu: 1,000"))) << text.toStdString();
    test::Mouse(chart, QEvent::MouseMove, QPoint(2, 2)); // outside the plot
    EXPECT_EQ(chart->HoverDay(), -1);
}

TEST_F(HistoryPanelTest, ExportsWhatIsShownAsCsvAndPng) {
    Fill();
    Make();
    panel->SetRange(HistoryPanel::Range::Week);
    Settle();
    const std::string csv = dir.Path() + "out.csv";
    bool done = false, ok = false;
    panel->ExportCsv(QString::fromStdString(csv), [&](bool r) { done = true, ok = r; });
    ASSERT_TRUE(test::WaitFor([&] { return done; }, 10000));
    EXPECT_TRUE(ok);
    std::ifstream in(csv, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    EXPECT_EQ(text.rfind("time,site,engine,kind,ok,count,text,source\r\n", 0), 0u) << text;
    EXPECT_NE(text.find(",example.com,baidu,inclusion,1,1000,1000,cli\r\n"), std::string::npos);
    EXPECT_NE(text.find(",example.com,google,inclusion,1,2000,\"2,000\",cli\r\n"),
              std::string::npos);
    // Seven days of two engines; backlinks and older days are not in this view.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 14);

    const QString png = QString::fromStdString(dir.Path() + "out.png");
    ASSERT_TRUE(panel->ExportPng(png));
    QImage image(png);
    const qreal ratio = panel->Chart()->devicePixelRatio();
    EXPECT_EQ(image.width(), panel->Chart()->width() * ratio);
    EXPECT_GT(image.height(), panel->Chart()->height() * ratio) << "a title line above";
    // The title says what the picture shows; the name offered is readable.
    const QString title = panel->Title();
    EXPECT_TRUE(title.startsWith(AnsiToQString("example.com · 收录 · 最近7天（")))
        << title.toStdString();
    const QString today = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_TRUE(title.endsWith(QStringLiteral(" 至 ") + today + QStringLiteral("）")))
        << title.toStdString();
    EXPECT_EQ(panel->SuggestedName("png"),
              AnsiToQString("example.com-收录-") + today + QStringLiteral(".png"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], AnsiToQString("CSV 已保存：") + QString::fromStdString(csv));
    EXPECT_EQ(messages[1], AnsiToQString("图片已保存：") + png);
    messages.clear();

    // A place that cannot be written: a clear message, and nothing claims success.
    done = false;
    panel->ExportCsv(QString::fromStdString(dir.Path() + "missing/dir/out.csv"),
                     [&](bool r) { done = true, ok = r; });
    ASSERT_TRUE(test::WaitFor([&] { return done; }, 10000));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(panel->ExportPng(QString::fromStdString(dir.Path() + "missing/out.png")));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].startsWith(AnsiToQString("CSV 保存失败")));
    EXPECT_TRUE(messages[1].startsWith(AnsiToQString("图片保存失败")));
}

// Slots without a site are no subject: the list holds the sites and the servers only,
// and the first site is what the first visit shows.
TEST_F(HistoryPanelTest, EmptySiteSlotsAreNotListed) {
    SettingsRecord rec = AppSettings.Snapshot();
    for (int i = 1; i < 10; ++i)
        rec.SeoSites["url_" + std::to_string(i)] = "";
    rec.SeoSites["url_9"] = "example.org";
    AppSettings.Replace(rec);
    Fill();
    Make();
    ASSERT_EQ(panel->Subject()->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(panel->Subject()->itemText(i).trimmed().isEmpty()) << i;
    EXPECT_EQ(panel->Subject()->currentText(), QStringLiteral("example.com"));
    EXPECT_FALSE(panel->Chart()->Data().Empty());
}

HealthObservation Check(int64_t time, const std::string &site, const char *check, int level,
                        long totalMs, std::optional<int64_t> daysLeft = std::nullopt) {
    HealthObservation o;
    o.time = time;
    o.site = site;
    o.check = check;
    o.level = level;
    o.state = level == 1 ? "up" : "timeout";
    o.totalMs = totalMs;
    o.hasDays = daysLeft.has_value();
    o.daysLeft = daysLeft.value_or(0);
    o.source = "watch";
    return o;
}

// A site's health is a third kind of chart; a site that only the site watch knows (here
// on another port) gets an item of its own, whose one kind is its health.
TEST_F(HistoryPanelTest, ChartsTheHealthOfSeoAndWatchedSites) {
    SetSettingsFileOverride(dir.Write("norvex.ini",
                                      "[CONFIG]\r\nIsNew=0\r\n[WATCH]\r\nCount=1\r\n"
                                      "[WATCH_1]\r\nUrl=https://shop.example.com:8443/\r\n"));
    const int64_t yesterday = (now / 86400 - 1) * 86400 + 3600; // 01:00 the day before
    recorder->Record(Check(yesterday, "example.com", "http", 1, 120));
    recorder->Record(Check(yesterday + 60, "example.com", "http", 3, -1));
    recorder->Record(Check(yesterday + 60, "example.com", "cert", 1, -1, 45));
    recorder->Record(Check(now, "example.com", "http", 1, 100));
    recorder->Record(Check(now, "shop.example.com:8443", "http", 1, 80));
    ASSERT_TRUE(recorder->Flush(10s));
    Make();
    ASSERT_EQ(panel->Subject()->count(), 4);
    EXPECT_EQ(panel->Subject()->itemText(3), AnsiToQString("站点 shop.example.com:8443"));
    EXPECT_EQ(panel->Kind()->itemText(HistoryPanel::kHealth), AnsiToQString("健康"));

    panel->Kind()->setCurrentIndex(HistoryPanel::kHealth);
    Settle();
    const ChartData &site = panel->Chart()->Data();
    EXPECT_TRUE(site.latency);
    ASSERT_EQ(site.series.size(), 1u);
    EXPECT_EQ(site.series[0].name, "example.com");
    ASSERT_EQ(site.series[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(site.series[0].points[0].loss, 0.5);
    EXPECT_NE(ChartDayText(site, yesterday / 86400).find("证书剩余 45 天"), std::string::npos);

    panel->Subject()->setCurrentIndex(3);
    Settle();
    EXPECT_FALSE(panel->Kind()->isEnabled());
    EXPECT_EQ(panel->Kind()->currentIndex(), HistoryPanel::kHealth);
    ASSERT_EQ(panel->Chart()->Data().series.size(), 1u);
    EXPECT_EQ(panel->Chart()->Data().series[0].name, "shop.example.com:8443");
    EXPECT_DOUBLE_EQ(*panel->Chart()->Data().series[0].points[0].value, 80);

    const std::string csv = dir.Path() + "health.csv";
    bool done = false, ok = false;
    panel->ExportCsv(QString::fromStdString(csv), [&](bool r) { done = true, ok = r; });
    ASSERT_TRUE(test::WaitFor([&] { return done; }, 10000));
    EXPECT_TRUE(ok);
    const std::string text = dir.Read("health.csv");
    EXPECT_EQ(text.rfind("time,site,check,level,state,status,first_byte_ms,total_ms,days_left,"
                         "detail,source\r\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(",shop.example.com:8443,http,ok,up,,,80,,,watch\r\n"), std::string::npos)
        << text;

    // Back on an SEO site every kind can be chosen again.
    panel->Subject()->setCurrentIndex(0);
    Settle();
    EXPECT_TRUE(panel->Kind()->isEnabled());
}

TEST_F(HistoryPanelTest, WithoutAHistoryFileOrSitesThePanelSaysSo) {
    HistoryPanel without(nullptr);
    EXPECT_EQ(without.Chart()->Message(), AnsiToQString("历史记录不可用"));
    AppSettings.Replace(SettingsRecord{});
    HistoryPanel empty(recorder);
    EXPECT_EQ(empty.Chart()->Message(), AnsiToQString("请先在设置中添加网站或服务器"));
}

} // namespace
} // namespace norvex
