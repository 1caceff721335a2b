// The settings dialog's alert channels page: it lists the channels of the settings file
// and says what it cannot use; "发送测试消息" sends through every channel on a worker and
// shows each one's answer (a real webhook receiver on loopback, and one nobody answers).
#include "alerts/gui/AlertSettingsPage.h"

#include "core/WorkerThreads.h"
#include "support/HttpTestServer.h"
#include "support/PostReceiver.h"
#include "support/QtTestApp.h"
#include "support/SmtpTestServer.h"
#include "ui/gui/QtText.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace norvex {
namespace {

class AlertSettingsPageTest : public ::testing::Test, public test::WithApp {
protected:
    void SetUp() override { WorkerThreads::Instance().ResetForTests(); }
    void TearDown() override {
        WorkerThreads::Instance().RequestStopAll();
        EXPECT_TRUE(WorkerThreads::Instance().JoinAll(std::chrono::seconds(10)));
        WorkerThreads::Instance().ResetForTests();
    }
    test::TempDir dir;
};

TEST_F(AlertSettingsPageTest, ListsTheChannelsAndSendsTheTestMessage) {
    test::PostReceiver hook;
    ASSERT_TRUE(hook.Start());
    const int nobody = test::FreeLoopbackPort();
    std::string ini = dir.Write(
        "norvex.ini", "[ALERT]\r\nCount=3\r\n"
                      "[ALERT_1]\r\nKind=webhook\r\nUrl=" +
                          hook.Base() +
                          "/hook\r\nEvents=site_down\r\n"
                          "[ALERT_2]\r\nKind=slack\r\nUrl=http://127.0.0.1:" +
                          std::to_string(nobody) +
                          "/x\r\n"
                          "[ALERT_3]\r\nKind=pager\r\n");
    AlertSettingsPage page(ini);
    QTableWidget *table = page.Channels();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(QStringToAnsi(table->item(0, AlertSettingsPage::ColName)->text()),
              "ALERT_1 (webhook)");
    EXPECT_EQ(QStringToAnsi(table->item(0, AlertSettingsPage::ColEvents)->text()), "site_down");
    EXPECT_NE(QStringToAnsi(page.Note()->text()).find("[ALERT_3]: Kind=pager"),
              std::string::npos);
    EXPECT_EQ(page.TestButton()->text(), AnsiToQString("发送测试消息"));

    page.TestButton()->click();
    EXPECT_FALSE(page.TestButton()->isEnabled()) << "one test at a time";
    ASSERT_TRUE(test::WaitForSignal(&page, &AlertSettingsPage::TestFinished, 60000));
    EXPECT_EQ(QStringToAnsi(table->item(0, AlertSettingsPage::ColResult)->text()), "已发送");
    EXPECT_EQ(QStringToAnsi(table->item(1, AlertSettingsPage::ColResult)->text())
                  .rfind("发送失败：", 0),
              0u);
    ASSERT_EQ(hook.Posts().size(), 1u) << "the test message reaches every channel's receiver";
    nlohmann::json j = nlohmann::json::parse(hook.Posts()[0].body);
    EXPECT_EQ(j["event"], "test");
    EXPECT_TRUE(page.TestButton()->isEnabled());
}

TEST_F(AlertSettingsPageTest, NoChannelsNoTest) {
    AlertSettingsPage page(dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\n"));
    EXPECT_EQ(page.Channels()->rowCount(), 0);
    EXPECT_FALSE(page.TestButton()->isEnabled());
    EXPECT_NE(QStringToAnsi(page.Note()->text()).find("没有告警渠道"), std::string::npos);
}

} // namespace
} // namespace norvex
