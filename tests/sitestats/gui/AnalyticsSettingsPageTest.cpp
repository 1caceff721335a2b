#include "sitestats/gui/AnalyticsSettingsPage.h"

#include "core/WorkerThreads.h"
#include "platform/Endpoints.h"
#include "support/FakeStatsServices.h"
#include "support/HttpTestServer.h"
#include "support/QtTestApp.h"
#include "ui/gui/QtText.h"

#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace norvex {
namespace {

class AnalyticsSettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        WorkerThreads::Instance().ResetForTests();
        fake.SetAnalyticsSite({"site-7", 3, 40, 500});
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\n" + fake.EndpointLines()));
    }
    void TearDown() override {
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(5));
        SetEndpointsFileOverride("");
    }
    test::TempDir dir;
    test::HttpTestServer server;
    test::FakeStatsServices fake{server};
};

// "测试连接" asks the service with what the page holds, not what is saved.
TEST_F(AnalyticsSettingsPageTest, TestConnectionTellsTheOutcome) {
    AnalyticsSettingsPage page;
    page.Load(AnalyticsConfig{}, "");
    EXPECT_FALSE(page.SiteId()->isEnabled()) << "the account uses its own tab";
    const struct {
        const char *token;
        const char *site;
        const char *text;
    } cases[] = {
        {"analytics-token", "site-7", "连接成功：今日访客 40，浏览量 500，在线 3"},
        {"wrong", "site-7", "令牌无效或没有该网站的权限"},
        {"analytics-token", "site-9", "统计服务中没有这个网站"},
        {"", "site-7", "请填写网站ID和令牌"},
    };
    page.Kind()->setCurrentIndex(page.Kind()->findData(QStringLiteral("umami")));
    EXPECT_TRUE(page.SiteId()->isEnabled());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        page.Token()->setText(QString::fromLatin1(c.token));
        page.SiteId()->setText(QString::fromLatin1(c.site));
        page.OnTest();
        if (page.TestRunning()) {
            ASSERT_TRUE(test::WaitForSignal(&page, &AnalyticsSettingsPage::TestFinished));
        }
        EXPECT_EQ(page.TestResult(), AnsiToQString(c.text));
    }
    const AnalyticsConfig cfg = page.Collect(AnalyticsConfig{});
    EXPECT_EQ(cfg.kind, AnalyticsKind::Umami);
    EXPECT_EQ(cfg.siteId, "site-7");
}

} // namespace
} // namespace norvex
