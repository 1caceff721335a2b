/*
 * Tests of the main window CNorvexDlg, each built through the MainWindowTest fixture's Make and
 * driven by calling its handlers directly, then checked through timer state, panel visibility,
 * message boxes, the settings file and loopback servers. Choose stands in for a sidebar click: it
 * opens a folder if needed, sends an item-click notice and lays the window out. Tests that start
 * network work point the engines or whois servers at loopback. They then wait on a signal or poll,
 * so assertions see only finished work. The lookup fixture swaps in real query tools with short
 * whois waits, so a silent server ends a query within seconds.
 */
#include "app/gui/NorvexDlg.h"
#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "history/gui/HistoryPanel.h"
#include "nettools/LookupTool.h"
#include "nettools/gui/MD5Dlg.h"
#include "nettools/gui/QueryPanel.h"
#include "platform/Endpoints.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "seo/gui/SeoListCtrl.h"
#include "support/HttpTestServer.h"
#include "support/MainWindowTest.h"
#include "support/QtTestApp.h"
#include "support/WhoisTestServer.h"
#include "ui/gui/HotToolDialog.h"
#include "ui/gui/QtText.h"
#include "ui/gui/Resources.h"
#include "ui/gui/SettingsHtmlDialog.h"
#include "ui/gui/SkinBarCtrl.h"
#include "ui/gui/SkinButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace norvex {
namespace {

using test::HttpTestServer;

using test::ClosedEndpoints;
using test::Key;

// Fixture that adds one helper for selecting sidebar entries; the window, the collected message
// boxes and the temporary directory come from MainWindowTest.
class NorvexDlgTest : public test::MainWindowTest {
protected:
    // Opens `folder` only when another one is open, sends the click for item `item`, then lays the
    // window out so visibility and geometry checks read the panels as arranged after that click.
    void Choose(int folder, int item) {
        if (dlg->OpenFolder() != folder)
            dlg->Sidebar()->SetSelFolder(folder);
        SkinBarNotify n;
        n.index = item;
        dlg->OnSidebarNotify(CNorvexDlg::kNotifyItemClicked, n);
        dlg->ApplyLayout();
    }
};

// The update-check and housekeeping periods never depend on the settings; the two monitor timers
// are armed only when their switch is on.
TEST_F(NorvexDlgTest, TimersFollowTheMonitorSettings) {
    struct Case {
        int autoSeo, autoPing;
    };
    // All four on/off combinations; the trace prints the pair, e.g. "10", so a failure names its
    // case.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{0, 1}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.autoSeo << c.autoPing);
        WorkerThreads::Instance().ResetForTests();
        SettingsRecord rec = AppSettings.Snapshot();
        rec.AutoSeo = c.autoSeo;
        rec.AutoSeoDelay = 12;
        rec.AutoPingAndPrompt = c.autoPing;
        rec.PingDelay = 15;
        AppSettings.Replace(rec);
        Make();
        EXPECT_EQ(dlg->TimerPeriod(CNorvexDlg::kTimerUpdateCheck), 100);
        EXPECT_EQ(dlg->TimerPeriod(CNorvexDlg::kTimerHousekeeping), 500);
        // A delay of 12 is expected as 12 * 60000 = 720000; an off switch gives -1, an unarmed
        // timer.
        EXPECT_EQ(dlg->TimerPeriod(CNorvexDlg::kTimerSeoMonitor), c.autoSeo ? 12 * 60000 : -1);
        EXPECT_EQ(dlg->TimerPeriod(CNorvexDlg::kTimerServerMonitor), c.autoPing ? 15 * 60000 : -1);
        dlg.reset();
    }
}

// The program paints its first frame before it builds the panels, the tray, the
// monitors and their timers; they follow right after that frame, once.
TEST_F(NorvexDlgTest, FirstFrameComesBeforeWhatItDoesNotShow) {
    SettingsRecord rec = AppSettings.Snapshot();
    rec.AutoSeo = 1;
    rec.AutoSeoDelay = 12;
    AppSettings.Replace(rec);
    dlg = std::make_unique<CNorvexDlg>();
    dlg->messageBox = [this](const QString &text) { boxes.push_back(QStringToAnsi(text)); };
    // Stays true unless the handler below runs; when it runs it stores whether any deferred piece
    // (startup finished, MD5 panel, history, housekeeping timer) already existed at the first
    // frame.
    bool builtAtFirstFrame = true;
    QObject::connect(dlg.get(), &CNorvexDlg::FirstFramePainted, [&] {
        builtAtFirstFrame = dlg->StartupFinished() || dlg->Md5Panel() || dlg->History() ||
                            dlg->TimerArmed(CNorvexDlg::kTimerHousekeeping);
    });
    QSignalSpy painted(dlg.get(), &CNorvexDlg::FirstFramePainted);
    ASSERT_TRUE(dlg->StartShown());
    EXPECT_NE(dlg->Sidebar(), nullptr);
    EXPECT_NE(dlg->SeoList(), nullptr);
    ASSERT_TRUE(painted.wait(5000));
    EXPECT_FALSE(builtAtFirstFrame);
    // The deferred pieces follow the frame without further prompting from the test; five seconds
    // is the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->StartupFinished(); }, 5000));
    EXPECT_NE(dlg->Md5Panel(), nullptr);
    EXPECT_NE(dlg->History(), nullptr);
    EXPECT_EQ(dlg->TimerPeriod(CNorvexDlg::kTimerHousekeeping), 500);
    EXPECT_EQ(dlg->TimerPeriod(CNorvexDlg::kTimerSeoMonitor), 12 * 60000);
    // A second call (the one-second fallback) builds nothing twice.
    CMD5Dlg *md5 = dlg->Md5Panel();
    // Calling the finishing step again must keep the same MD5 panel and add no second one among
    // the children.
    dlg->FinishStartup();
    EXPECT_EQ(dlg->Md5Panel(), md5);
    EXPECT_EQ(dlg->findChildren<CMD5Dlg *>().size(), 1);
}

// Opening settings through the real button must disarm both monitor timers and clear a pending
// server alert before the dialog callback runs.
TEST_F(NorvexDlgTest, SettingsButtonStopsBothMonitorsAndTheAlert) {
    SettingsRecord rec = AppSettings.Snapshot();
    rec.AutoSeo = 1;
    rec.AutoPingAndPrompt = 1;
    AppSettings.Replace(rec);
    Make();
    // The server monitor's first pass started with the window; its servers answer
    // every echo, so it leaves the alert planted below alone.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dlg->PingMonitor().Passes().PassesStarted() == 1; }, 10000));
    // The alert is planted by hand under the shared state's lock, the same way a monitor pass
    // would leave it.
    auto state = dlg->PingMonitor().SharedState();
    {
        std::lock_guard lock(state->lock);
        state->text = "lost";
        state->pending = true;
    }
    // The real button opens the dialog; while it is open both monitors are off and
    // the alert is gone.  Confirming applies the new settings.
    int opened = 0;
    // Stands in for the dialog: `rec` is captured by reference, so switching updates on and the
    // server monitor off here changes the record the test keeps using.
    dlg->settingsDialog = [&] {
        ++opened;
        EXPECT_FALSE(dlg->TimerArmed(CNorvexDlg::kTimerSeoMonitor));
        EXPECT_FALSE(dlg->TimerArmed(CNorvexDlg::kTimerServerMonitor));
        EXPECT_TRUE(dlg->PingMonitor().AlertText().empty());
        EXPECT_FALSE(dlg->PingMonitor().AlertPending());
        // Killed first so the later period check shows only what OnSettingsApplied armed, not a
        // timer left over from start-up.
        dlg->KillTimer(CNorvexDlg::kTimerUpdateCheck);
        rec.AutoUpdate = 1;
        rec.AutoPingAndPrompt = 0;
        AppSettings.Replace(rec);
        dlg->OnSettingsApplied(1);
    };
    dlg->SettingsButton()->click();
    EXPECT_EQ(opened, 1);
    // Applied settings restart what is on; switching updates on arms the late check.
    EXPECT_TRUE(dlg->TimerArmed(CNorvexDlg::kTimerSeoMonitor));
    EXPECT_FALSE(dlg->TimerArmed(CNorvexDlg::kTimerServerMonitor));
    // Applying with argument 1 and updates switched on arms the update check at 100000.
    EXPECT_EQ(dlg->TimerPeriod(CNorvexDlg::kTimerUpdateCheck), 100000);
    dlg->KillTimer(CNorvexDlg::kTimerUpdateCheck);
    // With argument 0 the update check stays off although AutoUpdate is still 1, so here the
    // argument decides whether it is armed.
    dlg->OnSettingsApplied(0);
    EXPECT_FALSE(dlg->TimerArmed(CNorvexDlg::kTimerUpdateCheck));
}

// A pending alert with text is shown on one housekeeping tick, prefixed by a fixed heading, then
// cleared; the housekeeping timer keeps its 500 period.
TEST_F(NorvexDlgTest, HousekeepingShowsTheServerAlertOnceAndClearsIt) {
    SettingsRecord rec = AppSettings.Snapshot();
    rec.AutoPingAndPrompt = 1;
    AppSettings.Replace(rec);
    Make();
    auto state = dlg->PingMonitor().SharedState();
    {
        std::lock_guard lock(state->lock);
        state->text = "Request timed out.\r\n";
        state->pending = true;
    }
    dlg->OnHousekeepingTick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "服务器网速慢，详细信息：\r\nRequest timed out.\r\n");
    EXPECT_TRUE(dlg->PingMonitor().AlertText().empty());
    EXPECT_FALSE(dlg->PingMonitor().AlertPending());
    EXPECT_EQ(dlg->TimerPeriod(CNorvexDlg::kTimerHousekeeping), 500);
    dlg->OnHousekeepingTick();
    EXPECT_EQ(boxes.size(), 1u);

    // A flag without text, or the monitor switched off: no box.
    {
        std::lock_guard lock(state->lock);
        state->pending = true;
    }
    // Pending but with empty text: the tick must show nothing.
    dlg->OnHousekeepingTick();
    {
        std::lock_guard lock(state->lock);
        state->text = "x";
    }
    rec.AutoPingAndPrompt = 0;
    AppSettings.Replace(rec);
    // Text present but the server monitor switched off: still no box, so the count stays at the
    // one from the first tick.
    dlg->OnHousekeepingTick();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(NorvexDlgTest, TrayDoubleClickTogglesTheWindow) {
    Make();
    dlg->show();
    // Any message other than the double-click, here 0x201, leaves the window as it is; the return
    // value for the window's own icon is 0.
    EXPECT_EQ(dlg->OnTrayMessage(CNorvexDlg::kTrayIconId, 0x201), 0); // single click
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->OnTrayMessage(CNorvexDlg::kTrayIconId, CNorvexDlg::kTrayDoubleClick), 0);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->TimerArmed(CNorvexDlg::kTimerHousekeeping)); // timers go on
    dlg->OnTrayMessage(CNorvexDlg::kTrayIconId, CNorvexDlg::kTrayDoubleClick);
    EXPECT_TRUE(dlg->isVisible());
    // A message for another icon id returns 1 and does not toggle the window.
    EXPECT_EQ(dlg->OnTrayMessage(2, CNorvexDlg::kTrayDoubleClick), 1);
    EXPECT_TRUE(dlg->isVisible());
}

// Where the system tray is available minimising hides the window; without a tray the window stays
// visible and is minimised.
TEST_F(NorvexDlgTest, MinimiseWithoutTrayIconifiesInsteadOfHiding) {
    Make();
    dlg->show();
    dlg->OnMinimizeButton();
    if (dlg->TrayAvailable())
        EXPECT_FALSE(dlg->isVisible());
    else
        EXPECT_TRUE(dlg->isVisible() && dlg->isMinimized());
}

// Each sidebar selection shows its own panel and hides the others; the folder description shows
// only while no item of the open folder is chosen.
TEST_F(NorvexDlgTest, SelectionDrivesThePanels) {
    Make();
    dlg->ApplyLayout();
    EXPECT_TRUE(dlg->FolderText()->isVisibleTo(dlg.get()));
    EXPECT_EQ(QStringToAnsi(dlg->TipText()->text()).substr(0, 8), "将各个搜");

    Choose(0, 0);
    EXPECT_TRUE(dlg->SeoList()->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->FolderText()->isVisibleTo(dlg.get()));

    // The SEO folder's fifth item: the history panel, in the panel area.
    Choose(0, 4);
    EXPECT_TRUE(dlg->History()->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->SeoList()->isVisibleTo(dlg.get()));
    // The history panel fills the panel area at (177,172), 456 by 287.
    EXPECT_EQ(dlg->History()->geometry(), QRect(177, 172, 456, 287));

    Choose(2, 3);
    EXPECT_TRUE(dlg->Md5Panel()->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->History()->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->SeoList()->isVisibleTo(dlg.get()));

    Choose(2, 2);
    EXPECT_FALSE(dlg->Md5Panel()->isVisibleTo(dlg.get()));
    EXPECT_TRUE(dlg->QueryPanel()->OutputBox()->isVisibleTo(dlg.get()));
    EXPECT_EQ(QStringToAnsi(dlg->QueryPanel()->Button()->text()), " Ping... ");
    // Output set on the panel survives choosing the same tool again, but choosing another tool of
    // the folder (item 0) empties it and changes the button text.
    dlg->QueryPanel()->SetOutput("kept");
    Choose(2, 2);
    EXPECT_EQ(dlg->QueryPanel()->Output(), "kept");
    Choose(2, 0);
    EXPECT_EQ(dlg->QueryPanel()->Output(), "");
    EXPECT_EQ(QStringToAnsi(dlg->QueryPanel()->Button()->text()), " 查 询 ");

    // Opening another folder: only its description remains.
    dlg->Sidebar()->SetSelFolder(1);
    dlg->ApplyLayout();
    EXPECT_TRUE(dlg->FolderText()->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->QueryPanel()->OutputBox()->isVisibleTo(dlg.get()));
    EXPECT_FALSE(dlg->WebPanel()->isVisibleTo(dlg.get()));
}

// The table reads counts from the RESULT section for item 0 and from LINKS for item 1, one row per
// configured site.
TEST_F(NorvexDlgTest, SeoTableShowsStoredCountsPerSlot) {
    SetSettingsFileOverride(dir.Write("norvex.ini",
                                      "[CONFIG]\r\nIsNew=0\r\n[RESULT]\r\nurl_0=1|2|3|4|5|6|7\r\n"
                                      "[LINKS]\r\nurl_1=9|9|9|9|9|9|9\r\n"));
    SettingsRecord rec = AppSettings.Snapshot();
    rec.SeoSites = {{"url_0", "a.example"}, {"url_1", "b.example"}};
    AppSettings.Replace(rec);
    Make();
    Choose(0, 0);
    CSeoListCtrl *list = dlg->SeoList();
    ASSERT_EQ(list->rowCount(), 2);
    // Stored order baidu|google|live|soso|sogou|yahoo|yodao, shown in column order.
    const char *row0[8] = {"a.example", "1", "2", "6", "5", "4", "7", "3"};
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(QStringToAnsi(list->item(0, c)->text()), row0[c]) << c;
    // url_1 has no RESULT entry, so its count shows as "0".
    EXPECT_EQ(QStringToAnsi(list->item(1, 1)->text()), "0");

    Choose(0, 1);
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(QStringToAnsi(list->item(1, 1)->text()), "9");
    // Column 7 on the links list shows one fixed text on every row, even for url_1 whose stored
    // LINKS value there is 9.
    EXPECT_EQ(QStringToAnsi(list->item(0, 7)->text()), "不支持");
    EXPECT_EQ(QStringToAnsi(list->item(1, 7)->text()), "不支持");
}

// Each engine answers with an empty default response, so the update reaches the servers but finds
// no count anywhere.
TEST_F(NorvexDlgTest, UpdatingTheSelectedRowRunsOnAWorkerAndStoresOnlyItsSlot) {
    HttpTestServer server;
    server.On("/", [](const test::TestRequest &) { return test::TestResponse{}; });
    SetEndpointsFileOverride(dir.Write("endpoints.ini", test::EnginesAt(server.Base())));
    const std::string ini =
        dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\n[RESULT]\r\nurl_0=1|1|1|1|1|1|1\r\n"
                                "url_1=2|2|2|2|2|2|2\r\nurl_2=3|3|3|3|3|3|3\r\n");
    SetSettingsFileOverride(ini);
    SettingsRecord rec = AppSettings.Snapshot();
    rec.SeoSites = {{"url_0", "a.example"}, {"url_1", "b.example"}, {"url_2", "c.example"}};
    AppSettings.Replace(rec);
    Make();
    Choose(0, 0);
    dlg->SeoList()->selectRow(1);
    int finished = 0;
    QObject::connect(dlg.get(), &CNorvexDlg::SeoUpdateFinished, [&] { ++finished; });
    // The update runs off the GUI thread: right after the call it is still running and the wait
    // cursor is set.
    dlg->OnUpdateSelectedSite();
    EXPECT_TRUE(dlg->SeoUpdateRunning());
    EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape()
                                             : Qt::ArrowCursor,
              Qt::WaitCursor);
    // A second request is dropped, so SeoUpdateFinished fires exactly once.
    dlg->OnUpdateSelectedSite(); // a second request while one runs is ignored
    ASSERT_TRUE(test::WaitFor([&] { return finished > 0; }, 20000));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(dlg->SeoUpdateRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const std::string stored = dir.Read("norvex.ini");
    EXPECT_NE(stored.find("url_0=1|1|1|1|1|1|1"), std::string::npos);
    // Only the selected row's slot (url_1) is rewritten; the old line disappears, while the url_0
    // and url_2 lines are kept byte for byte.
    EXPECT_EQ(stored.find("url_1=2|2|2|2|2|2|2"), std::string::npos);
    EXPECT_NE(stored.find("url_2=3|3|3|3|3|3|3"), std::string::npos);
    EXPECT_FALSE(server.Requests().empty());
    // No engine gave a count: the user is told, and the row shows no zeros.
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "更新失败：所有搜索引擎都没有应答，请检查网络连接后再试。"}));
    dlg->ApplyLayout();
    // With no count from any engine the cell shows a dash with a tooltip instead of a zero, and
    // the other rows keep their stored values.
    EXPECT_EQ(QStringToAnsi(dlg->SeoList()->item(1, 1)->text()), "—");
    EXPECT_FALSE(dlg->SeoList()->item(1, 1)->toolTip().isEmpty());
    EXPECT_EQ(QStringToAnsi(dlg->SeoList()->item(0, 1)->text()), "1");
}

// The busy picture (bitmap 180) is drawn over the SEO list only while that list is on show and
// being updated; other panels and folders never show it.
TEST_F(NorvexDlgTest, UpdatingPictureStandsOverItsListOnly) {
    // The engines answer when the test lets them.
    auto release = std::make_shared<std::atomic<bool>>(false);
    HttpTestServer server;
    // Each request is held until released, at most 2000 × 5 ms = 10 s, so the update stays running
    // through the checks.
    server.On("/", [release](const test::TestRequest &) {
        for (int i = 0; i < 2000 && !*release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return test::TestResponse{};
    });
    SetEndpointsFileOverride(dir.Write("endpoints.ini", test::EnginesAt(server.Base())));
    SettingsRecord rec = AppSettings.Snapshot();
    rec.SeoSites = {{"url_0", "a.example"}, {"url_1", "b.example"}};
    AppSettings.Replace(rec);
    Make();
    dlg->show();
    const QImage picture = LoadBitmapRes(180).toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    // What the window shows at the picture's place (320,250).
    auto shown = [&] {
        dlg->ApplyLayout();
        const QImage img = dlg->grab(QRect(QPoint(320, 250), picture.size())).toImage();
        return img.convertToFormat(QImage::Format_RGB32) == picture;
    };
    int finished = 0;
    QObject::connect(dlg.get(), &CNorvexDlg::SeoUpdateFinished, [&] { ++finished; });

    Choose(0, 0);
    EXPECT_FALSE(shown());
    dlg->SeoList()->selectRow(0);
    dlg->OnUpdateSelectedSite();
    ASSERT_TRUE(dlg->SeoUpdateRunning());
    EXPECT_TRUE(shown()); // above the list, not behind it
    Choose(2, 0);
    EXPECT_FALSE(shown());
    // Item 1 is the other list, whose rows are not being updated, so the picture must not appear
    // there.
    Choose(0, 1); // the other list is not being updated
    EXPECT_FALSE(shown());
    dlg->Sidebar()->SetSelFolder(1);
    dlg->OnSidebarNotify(CNorvexDlg::kNotifyFolderOpened, SkinBarNotify{});
    EXPECT_FALSE(shown());
    Choose(0, 0);
    EXPECT_TRUE(shown());

    *release = true;
    ASSERT_TRUE(test::WaitFor([&] { return finished == 1; }, 20000));
    EXPECT_FALSE(shown());
}

// The hung server never answers; closing the window must still end within 2000 ms, with no worker
// left and the pool refusing new work.
TEST_F(NorvexDlgTest, ShutdownDuringAMonitorRequestEndsQuickly) {
    HttpTestServer server;
    server.Hang("/");
    SetEndpointsFileOverride(dir.Write("endpoints.ini", test::EnginesAt(server.Base())));
    SettingsRecord rec = AppSettings.Snapshot();
    rec.AutoSeo = 1;
    rec.SeoSites = {{"url_0", "a.example"}};
    AppSettings.Replace(rec);
    Make();
    // Wait until the monitor pass is inside its first request.
    ASSERT_TRUE(test::WaitFor([&] { return !server.Requests().empty(); }, 10000));
    ASSERT_GE(WorkerThreads::Instance().Running(), 1u);

    QElapsedTimer timer;
    timer.start();
    // done(0) closes the dialog and reset destroys it; both count toward the 2000 ms limit.
    dlg->done(0);
    dlg.reset();
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(WorkerThreads::Instance().Running(), 0u);
    // Start returning false shows the pool no longer accepts work after the window is gone.
    EXPECT_FALSE(WorkerThreads::Instance().Start("late", [](std::stop_token) {}));
}

// Return must not act as a default button; Escape rejects and hides the window.
TEST_F(NorvexDlgTest, EnterNeverClosesEscapeDoes) {
    Make();
    dlg->show();
    Key(dlg.get(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    Key(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
}

// The table's 历史记录 opens the history through the sidebar: its marker moves there.
TEST_F(NorvexDlgTest, SiteHistoryFromTheTableMovesTheSidebarMarker) {
    SettingsRecord rec = AppSettings.Snapshot();
    rec.SeoSites = {{"url_0", "a.example"}};
    AppSettings.Replace(rec);
    Make(true);
    ASSERT_TRUE(dlg->Sidebar()->ChooseItem(0));
    dlg->ApplyLayout();
    ASSERT_EQ(dlg->Sidebar()->MarkedItem(), 0);
    // Showing a site's history from the table selects sidebar item 4 in the window and in the
    // sidebar, moves the marker there and shows the history panel.
    dlg->ShowSiteHistory(0);
    EXPECT_EQ(dlg->SelectedItem(), 4);
    EXPECT_EQ(dlg->Sidebar()->SelItem(), 4);
    EXPECT_EQ(dlg->Sidebar()->MarkedItem(), 4);
    EXPECT_TRUE(dlg->History()->isVisibleTo(dlg.get()));
}

// The settings dialog of the first run, opened before the site watch starts, has the
// 网站监控 page the later ones have.
TEST_F(NorvexDlgTest, FirstRunSettingsHaveTheSiteWatchPage) {
    SettingsRecord rec = AppSettings.Snapshot();
    rec.IsNew = 1;
    AppSettings.Replace(rec);
    QString fifthTab;
    // Zero-delay timer: it fires once the event loop runs, when the test expects the first-run
    // settings dialog to be the active modal widget; it reads the tab named down5 (tooltip, else
    // text) and rejects the dialog so Make can return.
    QTimer::singleShot(0, [&] {
        auto *settings = qobject_cast<CSettingsHtmlDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(settings, nullptr);
        if (auto *tab = settings->findChild<QLabel *>(QStringLiteral("down5")))
            fifthTab = tab->toolTip().isEmpty() ? tab->text() : tab->toolTip();
        settings->reject();
    });
    Make();
    ASSERT_EQ(boxes.size(), 1u); // the first-run prompt
    EXPECT_EQ(QStringToAnsi(fifthTab), "网站监控");
}

// 帮助 and the link label hand their address to the browser, or say that none started.
TEST_F(NorvexDlgTest, HelpAndLinkTellWhenNoBrowserStarts) {
    Make(true);
    auto *link = dlg->findChild<QLabel *>(QStringLiteral("makerLink"));
    ASSERT_NE(link, nullptr);
    auto clickLink = [&] {
        const QPoint c = link->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, c, link->mapToGlobal(c), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, c, link->mapToGlobal(c), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(link, &press);
        QCoreApplication::sendEvent(link, &release);
    };
    // Help and the link each hand one address to the browser hook; the first goes to port 1 of the
    // test endpoints and no box is shown.
    dlg->OnHelpButton();
    clickLink();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].port(), 1); // the test endpoints' closed port
    EXPECT_TRUE(boxes.empty());

    // With the browser hook reporting failure, each of the two attempts gives one box that starts
    // with a fixed text and names the address.
    browserStarts = false;
    dlg->OnHelpButton();
    clickLink();
    ASSERT_EQ(boxes.size(), 2u);
    for (const std::string &box : boxes) {
        EXPECT_EQ(box.rfind("无法启动浏览器", 0), 0u) << box;
        EXPECT_NE(box.find("http://127.0.0.1:1"), std::string::npos) << box;
    }
}

// The lookup tools' window state while a query runs on a real worker against a silent
// whois server on loopback.
class NorvexDlgLookupTest : public NorvexDlgTest {
protected:
    // Every whois group points at the silent loopback server, so whois lookups connect but get no
    // reply.
    void SetUp() override {
        NorvexDlgTest::SetUp();
        whois.SetMode(test::WhoisTestServer::Mode::Silent);
        std::string extra = Format("whois.port=%d\n", whois.Port());
        // Groups are numbered from 1 to WhoisGroupCount inclusive.
        for (int g = 1; g <= WhoisGroupCount(); ++g)
            extra += Format("whois.g%d=127.0.0.1\n", g);
        SetEndpointsFileOverride(dir.Write("endpoints.ini", ClosedEndpoints(extra)));
        Make();
        dlg->show();
        // The real tools, with the whois waits shortened from seconds per exchange.
        dlg->QueryPanel()->SetRunner([](int tool, const std::string &text) {
            LookupOptions opt;
            opt.whois.connectMs = 2000;
            opt.whois.recvMs = 700;
            opt.whois.totalMs = 3000;
            return QueryButtonText(kToolsFolder, tool, text, opt).value_or(std::string());
        });
        QObject::connect(dlg->QueryPanel(), &CQueryPanel::QueryFinished, [this] { ++finished; });
    }
    void Type(const char *text) { dlg->QueryPanel()->Edit()->setText(AnsiToQString(text)); }
    std::string Output() const { return dlg->QueryPanel()->Output(); }

    test::WhoisTestServer whois;
    int finished = 0;
};

// A result that arrives after the user switched tools is stored for the tool that asked and shown
// only when that tool is chosen again.
TEST_F(NorvexDlgLookupTest, LateResultStaysWithTheToolThatAskedForIt) {
    const std::string running = "正在查询，请稍候...";
    Choose(2, 0);
    Type("example.com");
    dlg->QueryPanel()->Button()->click();
    EXPECT_FALSE(dlg->QueryPanel()->Button()->isEnabled());
    EXPECT_EQ(Output(), running);

    // IP lookup while the whois still waits: its own output, its own query.
    Choose(2, 1);
    EXPECT_EQ(Output(), "");
    EXPECT_TRUE(dlg->QueryPanel()->Button()->isEnabled());
    Type("127.0.0.1");
    dlg->QueryPanel()->Button()->click();
    // Both queries, the whois and the IP lookup, must end; `finished` counts QueryFinished
    // signals.
    ASSERT_TRUE(test::WaitFor([&] { return finished == 2; }, 20000)) << finished;
    EXPECT_FALSE(whois.Requests().empty());
    EXPECT_EQ(Output().rfind("\r\n[本机IP： ", 0), 0u) << Output();
    EXPECT_EQ(Output().find(kWhoisTimeoutText), std::string::npos) << Output();
    EXPECT_TRUE(dlg->QueryPanel()->Button()->isEnabled());

    // Back on whois: the result kept for it; the IP result is not carried along.
    Choose(2, 0);
    // The timed-out whois result waited for its tool, while tool 2 shows nothing and no wait
    // cursor is left.
    EXPECT_EQ(Output(), kWhoisTimeoutText);
    Choose(2, 2);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Leaving the tool and coming back before the query ends shows the running text again, keeps the
// button disabled, and the late result then lands in that output.
TEST_F(NorvexDlgLookupTest, ResultOfAToolShownAgainBeforeItEndsLandsThere) {
    Choose(2, 0);
    Type("example.com");
    dlg->QueryPanel()->Button()->click();
    Choose(0, 0);
    Choose(2, 1);
    Choose(2, 0);
    // Still running: the output says so and the button stays off.
    EXPECT_EQ(Output(), "正在查询，请稍候...");
    EXPECT_FALSE(dlg->QueryPanel()->Button()->isEnabled());
    ASSERT_TRUE(test::WaitFor([&] { return finished == 1; }, 20000));
    EXPECT_EQ(Output(), kWhoisTimeoutText);
    EXPECT_TRUE(dlg->QueryPanel()->Button()->isEnabled());
}

// Tab moves only between the address box and the button, starting from the box, so four presses
// give button, box, button, box.
TEST_F(NorvexDlgLookupTest, TabStaysOnTheAddressBoxAndTheButton) {
    Choose(2, 0);
    dlg->activateWindow();
    QLineEdit *edit = dlg->QueryPanel()->Edit();
    edit->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test::WaitFor([&] { return edit->hasFocus(); }));
    std::vector<QWidget *> seen;
    for (int i = 0; i < 4; ++i) {
        Key(QApplication::focusWidget(), Qt::Key_Tab);
        seen.push_back(QApplication::focusWidget());
    }
    QWidget *button = dlg->QueryPanel()->Button();
    // Clicking the focused button disables it, so focus is expected on the address box afterwards.
    EXPECT_EQ(seen, (std::vector<QWidget *>{button, edit, button, edit}));

    // Starting a query from the focused button hands the focus to the address box.
    Type("example.com");
    Key(edit, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    dlg->QueryPanel()->Button()->click();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(edit->hasFocus());
    ASSERT_TRUE(test::WaitFor([&] { return finished == 1; }, 20000));
}

} // namespace
} // namespace norvex
