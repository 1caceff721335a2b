// The desktop side of the site watch against a real HTTP server on loopback: alerts
// reach the popup queue and the tray tooltip from the worker, the window shows the
// rows, and the settings dialog's page stores the sites and restarts the watch.
#include "health/gui/SiteWatchController.h"
#include "health/gui/SiteHealthPanel.h"
#include "health/gui/WatchSettingsPage.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/WorkerThreads.h"
#include "platform/Ini.h"
#include "support/HttpTestServer.h"
#include "support/QtTestApp.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SettingsHtmlDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace norvex {
namespace {

class SiteWatchControllerTest : public ::testing::Test, public test::WithApp {
protected:
    void SetUp() override {
        WorkerThreads::Instance().ResetForTests();
        server.Serve("/", "maintenance", 503);
        site = "127.0.0.1:" + std::to_string(server.Port());
        ini = dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\n[WATCH]\r\nFailures=1\r\nCount=1\r\n"
                                      "[WATCH_1]\r\nUrl=" +
                                          server.Base() + "/\r\n");
        CSettingsHtmlDialog::SetMessageBoxFn(
            [this](QWidget *, const QString &t) { messages.push_back(t); });
    }
    void TearDown() override {
        CSettingsHtmlDialog::SetMessageBoxFn({});
        WorkerThreads::Instance().RequestStopAll();
        EXPECT_TRUE(WorkerThreads::Instance().JoinAll(std::chrono::seconds(10)));
        WorkerThreads::Instance().ResetForTests();
    }
    test::TempDir dir;
    test::HttpTestServer server;
    std::string site, ini;
    std::vector<QString> messages;
};

TEST_F(SiteWatchControllerTest, AlertsReachThePopupQueueAndTheTrayOnce) {
    std::vector<NoticeItem> notices;
    QString tip;
    auto controller = std::make_unique<SiteWatchController>(ini);
    controller->pushNotice = [&](NoticeItem n) { notices.push_back(std::move(n)); };
    controller->setTrayTip = [&](const QString &t) { tip = t; };
    controller->firstPassDelayMs = 0;
    SiteHealthPanel *panel = controller->Panel();
    controller->Restart();
    ASSERT_TRUE(test::WaitFor([&] { return notices.size() == 1; }, 15000));
    EXPECT_EQ(notices[0].title, "[" + site + "] 网站访问");
    EXPECT_EQ(notices[0].content, "☆ 网站无法正常访问（网站返回错误状态 503）；<br/>");
    EXPECT_EQ(tip, AnsiToQString("网站监控：1 个网站，1 个故障"));
    ASSERT_EQ(panel->Table()->rowCount(), 1);
    EXPECT_EQ(panel->CellText(0, SiteHealthPanel::ColHttp), QStringLiteral("HTTP 503"));
    EXPECT_EQ(panel->RowLevel(0), HealthLevel::Failed);
    // The state is kept in the settings file for the next start.
    EXPECT_NE(IniGetString(ini, "WATCHSTATE", "Sites", "").find(site), std::string::npos);

    // Checking again at once repeats no alert; the site answering again is one more.
    server.Serve("/", "open", 200);
    panel->CheckNowButton()->click();
    ASSERT_TRUE(test::WaitFor([&] { return notices.size() == 2; }, 15000));
    EXPECT_EQ(notices[1].content, "☆ 网站已恢复正常访问；<br/>");
    EXPECT_TRUE(test::WaitFor([&] { return tip == AnsiToQString("网站监控：1 个网站正常"); }));

    // A restart reads the saved state: no alert for what was already said.
    server.Serve("/", "open", 200);
    controller = std::make_unique<SiteWatchController>(ini);
    controller->firstPassDelayMs = 0;
    controller->pushNotice = [&](NoticeItem n) { notices.push_back(std::move(n)); };
    SiteHealthPanel *again = controller->Panel();
    controller->Restart();
    ASSERT_TRUE(test::WaitFor(
        [&] { return again->CellText(0, SiteHealthPanel::ColHttp) != QStringLiteral("-"); },
        15000));
    QTest::qWait(100);
    EXPECT_EQ(notices.size(), 2u);
}

// A refused OK writes nothing, of any tab, and restarts nothing; an accepted one writes
// every tab and then tells the main window once, which restarts the watch.
TEST_F(SiteWatchControllerTest, SettingsDialogPageStoresTheSitesAndRestarts) {
    CAppSettings settings;
    CInitFile(ini).LoadAll(settings);
    SiteWatchController controller(ini);
    CSettingsHtmlDialog dlg(settings, CInitFile(ini));
    int applied = 0;
    dlg.SetSettingsAppliedHandler([&](intptr_t) {
        ++applied;
        EXPECT_EQ(IniGetInt(ini, "WATCH", "Count", 0), 2) << "every tab written before";
        controller.Restart();
    });
    controller.AddSettingsPage(dlg);
    ASSERT_EQ(dlg.TabCount(), 5);
    dlg.show();
    dlg.SelectTab(4);
    auto *page = dlg.findChild<WatchSettingsPage *>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    ASSERT_EQ(page->Sites()->rowCount(), 1);

    const std::string before = dir.Read("norvex.ini");
    dlg.findChild<QLineEdit *>(QStringLiteral("AutoSeoDelay"))->setText(QStringLiteral("20"));
    page->AddRow(QStringLiteral("ftp://files.example.org/"));
    dlg.OnButtonOK();
    EXPECT_EQ(dir.Read("norvex.ini"), before) << "a refused OK writes nothing";
    EXPECT_EQ(applied, 0) << "and restarts nothing";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], AnsiToQString("无法监控这个网址：ftp://files.example.org/（只能监控 http:// 或 https:// 网址）"));
    EXPECT_EQ(dlg.CurrentTab(), 4);
    EXPECT_EQ(dlg.result(), 0) << "the dialog stays open";
    EXPECT_EQ(IniGetInt(ini, "WATCH", "Count", 0), 1);

    page->Sites()->item(1, WatchSettingsPage::ColUrl)->setText(QStringLiteral("shop.example.net"));
    page->Failures()->setValue(3);
    dlg.OnButtonOK();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(IniGetInt(ini, "CONFIG", "AutoSeoDelay", 0), 20);
    EXPECT_EQ(IniGetInt(ini, "WATCH", "Count", 0), 2);
    EXPECT_EQ(IniGetInt(ini, "WATCH", "Failures", 0), 3);
    EXPECT_EQ(IniGetString(ini, "WATCH_2", "Url", ""), "https://shop.example.net/");
    ASSERT_NE(controller.Watcher(), nullptr);
    EXPECT_EQ(controller.Watcher()->Sites().size(), 2u) << "the watch restarted with both";
}

// 添加网站 brings the new row into view with its address being edited, however many
// rows there are; the trust file is a field of the page, checked before it is stored.
TEST_F(SiteWatchControllerTest, AddedRowIsShownAndTheTrustFileIsAField) {
    CAppSettings settings;
    CInitFile(ini).LoadAll(settings);
    CSettingsHtmlDialog dlg(settings, CInitFile(ini));
    SiteWatchController::AddSettingsPage(dlg, ini); // as before any watch runs
    dlg.show();
    dlg.SelectTab(4);
    auto *page = dlg.findChild<WatchSettingsPage *>();
    ASSERT_NE(page, nullptr);
    for (int i = 0; i < 12; ++i)
        page->AddRow(QStringLiteral("site%1.example.org").arg(i));
    QPushButton *add = nullptr;
    for (QPushButton *b : page->findChildren<QPushButton *>())
        if (b->text() == AnsiToQString("添加网站"))
            add = b;
    ASSERT_NE(add, nullptr);
    add->click();
    QTableWidget *sites = page->Sites();
    const int last = sites->rowCount() - 1;
    ASSERT_EQ(last, 13);
    EXPECT_EQ(sites->currentRow(), last);
    auto *editor = sites->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr) << "the address is being edited";
    EXPECT_TRUE(editor->isVisible());
    const QRect shown = sites->visualItemRect(sites->item(last, WatchSettingsPage::ColUrl));
    EXPECT_TRUE(sites->viewport()->rect().contains(shown)) << "the new row is in view";

    page->CaFile()->setText(QString::fromStdString(dir.Path() + "missing.pem"));
    dlg.OnButtonOK();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith(AnsiToQString("无法读取信任的证书文件：")))
        << messages[0].toStdString();
    EXPECT_EQ(IniGetString(ini, "WATCH", "CaFile", "<none>"), "<none>");

    const std::string pem = dir.Write("ca.pem", "-----BEGIN CERTIFICATE-----\n");
    page->CaFile()->setText(QString::fromStdString(pem));
    dlg.OnButtonOK();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(IniGetString(ini, "WATCH", "CaFile", ""), pem);
    EXPECT_EQ(ReadWatchConfig(ini).caFile, pem);
}

// `norvex-cli serve` runs the checks: the window checks nothing, says so in the tray
// tip and the window, and offers no "check now"; once the service has ended it watches.
TEST_F(SiteWatchControllerTest, WhileTheServiceRunsNothingIsCheckedHere) {
    QString tip;
    SiteWatchController controller(ini);
    controller.setTrayTip = [&](const QString &t) { tip = t; };
    controller.firstPassDelayMs = 0;
    SiteHealthPanel *panel = controller.Panel();
    controller.SetServiceRuns(true);
    const QString note = AnsiToQString("后台服务正在监控");
    EXPECT_EQ(tip, note);
    EXPECT_EQ(panel->Summary(), note);
    EXPECT_FALSE(panel->CheckNowButton()->isEnabled());
    controller.CheckNow(); // the tray menu's "check now"
    test::WaitFor([] { return false; }, 1000);
    EXPECT_TRUE(server.Requests().empty());

    controller.SetServiceRuns(false);
    EXPECT_TRUE(panel->CheckNowButton()->isEnabled());
    ASSERT_TRUE(test::WaitFor([&] { return !server.Requests().empty(); }, 15000));
    EXPECT_TRUE(test::WaitFor([&] { return tip == AnsiToQString("网站监控：1 个网站，1 个故障"); },
                              15000));
}

} // namespace
} // namespace norvex
