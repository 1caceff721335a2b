// The site-health panel and the watched-sites settings page, driven directly.
#include "health/gui/SiteHealthPanel.h"
#include "health/gui/WatchSettingsPage.h"

#include "support/QtTestApp.h"
#include "ui/gui/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace norvex {
namespace {

WatchedSite Site(const char *url) {
    WatchedSite s;
    EXPECT_TRUE(ParseWatchedUrl(url, s));
    return s;
}

class SiteHealthPanelTest : public ::testing::Test, public test::WithApp {};

TEST_F(SiteHealthPanelTest, RowsShowEachCheckColouredByLevel) {
    SiteHealthPanel panel;
    panel.SetSites({Site("https://www.example.com/"), Site("http://blog.example.org:8080/")},
                   {30, 14, 7, 1});
    ASSERT_EQ(panel.Table()->rowCount(), 2);
    EXPECT_EQ(panel.CellText(1, SiteHealthPanel::ColSite), QStringLiteral("blog.example.org:8080"));
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColHttp), QStringLiteral("-"));

    SiteCheckResult r;
    r.host = "www.example.com";
    r.time = 1767225600;
    HttpCheckResult http;
    http.verdict = HttpVerdict::Up;
    http.status = 200;
    http.firstByteMs = 40;
    http.totalMs = 85;
    r.http = http;
    CertCheckResult cert;
    cert.handshake = cert.nameMatches = cert.chainVerified = true;
    cert.daysLeft = 12;
    r.cert = cert;
    DomainCheck domain;
    domain.daysLeft = 200;
    r.domain = domain;
    panel.ShowResult(r, HealthLevel::Warning);
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColHttp), AnsiToQString("200 正常"));
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColLatency), QStringLiteral("85 ms"));
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColCert), AnsiToQString("12 天"));
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColDomain), AnsiToQString("200 天"));
    EXPECT_NE(panel.CellText(0, SiteHealthPanel::ColChecked), QStringLiteral("-"));
    EXPECT_EQ(panel.RowLevel(0), HealthLevel::Warning);
    auto bg = [&](int row, int col) { return panel.Table()->item(row, col)->background().color(); };
    EXPECT_EQ(bg(0, SiteHealthPanel::ColHttp), QColor(0xE8, 0xF5, 0xE9)) << "HTTP is fine";
    EXPECT_EQ(bg(0, SiteHealthPanel::ColCert), QColor(0xFF, 0xF3, 0xD6)) << "12 days: warning";
    EXPECT_EQ(bg(0, SiteHealthPanel::ColDomain), QColor(0xE8, 0xF5, 0xE9));

    // An HTTP-only pass keeps the daily cells; a failure turns the row red.
    SiteCheckResult down;
    down.host = "www.example.com";
    down.time = r.time + 300;
    HttpCheckResult fail;
    fail.verdict = HttpVerdict::TimedOut;
    down.http = fail;
    panel.ShowResult(down, HealthLevel::Failed);
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColHttp), AnsiToQString("超时"));
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColCert), AnsiToQString("12 天"));
    EXPECT_EQ(bg(0, SiteHealthPanel::ColSite), QColor(0xFD, 0xE2, 0xE2));
    EXPECT_EQ(panel.CellText(1, SiteHealthPanel::ColHttp), QStringLiteral("-"));

    // New settings keep what is known of the sites still listed.
    panel.SetSites({Site("https://www.example.com/")}, {30});
    ASSERT_EQ(panel.Table()->rowCount(), 1);
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColCert), AnsiToQString("12 天"));
}

TEST_F(SiteHealthPanelTest, BeforeItsFirstCheckARowShowsTheRecordedStateOrSaysUnchecked) {
    SiteHealthPanel panel;
    panel.SetSites({Site("a.example.com"), Site("b.example.com")}, {30});
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColChecked), AnsiToQString("尚未检查"));
    EXPECT_EQ(panel.CellTip(1, SiteHealthPanel::ColHttp), AnsiToQString("尚未检查"));
    EXPECT_EQ(panel.Summary(), AnsiToQString("网站监控：2 个网站尚未检查"));

    HealthObservation down;
    down.time = 1767225600;
    down.site = "a.example.com";
    down.check = "http";
    down.level = 3;
    down.state = "unreachable";
    down.detail = "Connection refused";
    panel.ShowRecorded("a.example.com", {down});
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColHttp), AnsiToQString("无法访问"));
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColCert), QStringLiteral("-"));
    EXPECT_EQ(panel.RowLevel(0), HealthLevel::Failed);
    EXPECT_EQ(panel.Table()->item(0, SiteHealthPanel::ColSite)->background().color(),
              QColor(0xFD, 0xE2, 0xE2));
    const QString tip = panel.CellTip(0, SiteHealthPanel::ColSite);
    EXPECT_TRUE(tip.contains(AnsiToQString("无法访问网站：Connection refused")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(AnsiToQString("本次运行尚未检查"))) << tip.toStdString();
    EXPECT_EQ(panel.Summary(), AnsiToQString("网站监控：2 个网站，1 个故障，1 个尚未检查"));

    // This run's own result replaces it, and a late read of the history does not undo it.
    SiteCheckResult r;
    r.host = "a.example.com";
    r.time = down.time + 60;
    HttpCheckResult http;
    http.verdict = HttpVerdict::Up;
    http.status = 200;
    http.totalMs = 12;
    r.http = http;
    panel.ShowResult(r, HealthLevel::Ok);
    panel.ShowRecorded("a.example.com", {down});
    EXPECT_EQ(panel.CellText(0, SiteHealthPanel::ColHttp), AnsiToQString("200 正常"));
    EXPECT_EQ(panel.CellTip(0, SiteHealthPanel::ColHttp).contains(AnsiToQString("访问：200 正常")),
              true);
    EXPECT_EQ(panel.Summary(), AnsiToQString("网站监控：2 个网站，1 个尚未检查"));
}

TEST_F(SiteHealthPanelTest, CheckNowAsksForTheSelectedSiteOrAll) {
    SiteHealthPanel panel;
    panel.SetSites({Site("a.example.com"), Site("b.example.com")}, {30});
    QSignalSpy spy(&panel, &SiteHealthPanel::CheckNowRequested);
    panel.CheckNowButton()->click();
    panel.Table()->selectRow(1);
    panel.CheckNowButton()->click();
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toString(), QString());
    EXPECT_EQ(spy[1][0].toString(), QStringLiteral("b.example.com"));
}

TEST_F(SiteHealthPanelTest, SettingsPageRoundTripAndRefusesBadAddresses) {
    WatchSettingsPage page;
    WatchConfig cfg;
    cfg.failuresBeforeDown = 3;
    cfg.thresholds = {21, 3};
    WatchedSite shop = Site("https://shop.example.net/");
    shop.httpMinutes = 2;
    shop.keyword = "加入购物车";
    shop.rule = KeywordRule::MustNotAppear;
    cfg.userSites = {shop};
    page.Load(cfg);
    EXPECT_EQ(page.Failures()->value(), 3);
    EXPECT_EQ(page.Thresholds()->text(), QStringLiteral("21,3"));
    ASSERT_EQ(page.Sites()->rowCount(), 1);

    page.AddRow(QStringLiteral("blog.example.org"));
    page.AddRow(); // left empty: no site
    page.Thresholds()->setText(QStringLiteral("60, 7"));
    WatchConfig out;
    std::string error;
    ASSERT_TRUE(page.Collect(out, error)) << error;
    EXPECT_EQ(out.failuresBeforeDown, 3);
    EXPECT_EQ(out.thresholds, (std::vector<int>{60, 7}));
    ASSERT_EQ(out.userSites.size(), 2u);
    EXPECT_EQ(out.userSites[0].url, "https://shop.example.net/");
    EXPECT_EQ(out.userSites[0].httpMinutes, 2);
    EXPECT_EQ(out.userSites[0].keyword, "加入购物车");
    EXPECT_EQ(out.userSites[0].rule, KeywordRule::MustNotAppear);
    EXPECT_EQ(out.userSites[1].url, "https://blog.example.org/");

    page.AddRow(QStringLiteral("ftp://files.example.org/"));
    WatchConfig kept = out;
    EXPECT_FALSE(page.Collect(kept, error));
    EXPECT_EQ(error, "无法监控这个网址：ftp://files.example.org/（只能监控 http:// 或 https:// 网址）");
    EXPECT_EQ(kept.userSites.size(), 2u) << "nothing changes on a refusal";
}

} // namespace
} // namespace norvex
