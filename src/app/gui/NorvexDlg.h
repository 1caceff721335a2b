#pragma once
// The main window: owns every panel, the tray icon, the timers that drive the
// background work and the state shared with the worker threads.
#include "app/gui/MainPanels.h"
#include "core/InitFile.h"
#include "core/NoticeQueue.h"
#include "core/RunnerLock.h"
#include "core/WindowHandle.h"
#include "nettools/ServerMonitor.h"
#include "seo/gui/SeoListCtrl.h"
#include "ui/MainLayout.h"
#include "ui/MainSchedule.h"
#include "ui/ResourceIds.h"
#include "ui/gui/UiPost.h"

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QUrl;

namespace norvex {

class CHotToolDialog;
class CHyperLink;
class CMD5Dlg;
class HistoryPanel;
class CQueryPanel;
class CSkinBarCtrl;
class CSkinButton;
class MainTray;
class CTavoDlg;
class SeoMonitorRunner;
class SiteWatchController;
class WebmasterWatch;
class RankWatch;
struct SkinBarNotify;

class CNorvexDlg : public QDialog, public WindowTarget, private MainScheduleHost {
    Q_OBJECT
public:
    // Private messages posted to this window through its WindowHandle.
    static constexpr unsigned kMsgTray = 0x464;
    static constexpr unsigned kMsgSidebarNotify = 0x465;
    static constexpr unsigned kMsgSettingsApplied = 0x46E;
    static constexpr unsigned kMsgClearNotices = 0x47B;
    // Window timers (what they start: MainSchedule).
    static constexpr const char *kMainWindowTitle = "Kestrix1.0 BETA4";
    static constexpr int kTimerUpdateCheck = MainSchedule::kTimerUpdateCheck;
    static constexpr int kTimerSeoMonitor = MainSchedule::kTimerSeoMonitor;
    static constexpr int kTimerServerMonitor = MainSchedule::kTimerServerMonitor;
    static constexpr int kTimerHousekeeping = MainSchedule::kTimerHousekeeping;
    // System-menu command of the about box.
    static constexpr int kCmdAbout = 16;
    // Sidebar notification codes.
    static constexpr int kNotifyItemClicked = 10002;
    static constexpr int kNotifyFolderOpened = 10012;
    // Tray: icon id and the double-click mouse message.
    static constexpr int kTrayIconId = 1;
    static constexpr int kTrayDoubleClick = 0x203;
    static constexpr int kClientWidth = 637;
    static constexpr int kClientHeight = 469;

    // `handOver` is set when the command line holds the update hand-over marker.
    explicit CNorvexDlg(bool handOver = false, QWidget *parent = nullptr);
    ~CNorvexDlg() override;

    // Builds everything in its order; false when the sidebar could not be created.
    bool OnInitDialog();
    // The same in two steps: what the first frame shows, then (once, after that frame
    // has been painted) the rest.  OnInitDialog runs both at once.
    bool BuildFirstFrame();
    void FinishStartup();
    bool StartupFinished() const { return m_startupFinished; }
    // How the program opens the window: the first step, shown, the rest after the
    // first painted frame.  False when the first step failed.
    bool StartShown();

    // WindowTarget: what workers reach through m_handle (queued to this thread).
    void ArmTimer(int id, int ms) override;
    void KillTimerQueued(int id) override;
    void Invalidate() override;
    void PostMessage(unsigned msg, intptr_t wparam, intptr_t lparam) override;
    const WindowHandle &Handle() const { return m_handle; }

    // Window timers on this thread.
    void SetTimer(int id, int ms) override;
    void KillTimer(int id) override;
    bool TimerArmed(int id) const;
    int TimerPeriod(int id) const; // -1 when not armed
    void OnTimer(int id);
    void OnHousekeepingTick();

    // The private messages.
    int OnTrayMessage(int iconId, int mouseMsg);
    int OnSidebarNotify(int code, const SkinBarNotify &notify);
    int OnSettingsApplied(intptr_t wparam);
    int OnClearNotices(intptr_t wparam);
    void OnSysCommand(int id);

    // Commands.
    void OnCloseButton();
    void OnMinimizeButton();
    void OnSettingsButton();
    void OnHelpButton();
    void OnQueryButton();
    void RefreshSeoList(int mode);
    void OnListRightClick(const QPoint &globalPos);
    void OnUpdateSelectedSite();
    // Command 1024 while the rank panel is shown goes to that panel as its query message.
    void QueryAlexaPanel();

    // The layout pass: computes and applies it (the paint handler runs it too).
    void ApplyLayout();
    MainLayoutInput LayoutState() const;

    // Server alert: what the server monitor leaves for the housekeeping tick.
    ServerMonitor &PingMonitor() { return m_serverMonitor; }
    // The SEO monitor's passes, one at a time.
    SeoMonitorRunner &SeoMonitor();
    NoticeQueue &Notices() { return *m_notices; }
    // The site watch (its window, alerts and settings page).
    SiteWatchController *SiteWatch() const { return m_siteWatch; }
    // The webmaster services' fetch in the background.
    WebmasterWatch *WebmasterFetches() const { return m_webmasterWatch; }
    RankWatch *RankChecks() const { return m_rankWatch; }
    bool TrayAvailable() const { return m_tray != nullptr; }
    MainTray *Tray() const { return m_tray; }
    // Message boxes go through here so tests can answer them.
    std::function<void(const QString &)> messageBox;
    // The server alert's box: it opens without blocking the window, its timers or the
    // popup, and calls `closed` when the user has closed it.  Tests put their own here.
    std::function<void(const QString &text, std::function<void()> closed)> alertBox;
    // Hands a web address to the desktop's browser; false when none could be started.
    // Tests put their own here.
    std::function<bool(const QUrl &)> urlOpener;
    // Opens the address, or says in a message box that no browser could be started.
    void OpenUrl(const QUrl &url);
    // The settings dialog the settings button opens (modal); tests put their own here.
    std::function<void()> settingsDialog;
    QAbstractButton *SettingsButton() const;
    // Ends the run of the window (see CNorvexApp); its destroy processing runs first.
    void done(int result) override;
    // Stops and waits for the workers (bounded), detaches the handle.  Idempotent.
    void OnDestroy();

    // Children, for the layout and for tests.
    CSkinBarCtrl *Sidebar() const { return m_sidebar; }
    CSeoListCtrl *SeoList() const { return m_seoList; }
    CQueryPanel *QueryPanel() const { return m_queryPanel; }
    CMD5Dlg *Md5Panel() const { return m_panels.Md5(); }
    HistoryPanel *History() const { return m_panels.HistoryView(); }
    void ShowSiteHistory(int slot);
    CHotToolDialog *WebPanel() const { return m_panels.WebView(); }
    QLabel *FolderText() const { return m_folderText; }
    QLabel *TipText() const { return m_tipText; }
    int OpenFolder() const;
    int SelectedItem() const { return m_selectedItem; }
    bool ItemSelected() const { return m_itemSelected; }
    bool SeoUpdateRunning() const { return m_seoUpdateRunning; }
    // Whether `norvex-cli serve` runs the monitors of this settings file (not the window).
    bool MonitorsElsewhere() const { return m_schedule.MonitorsElsewhere(); }
    // While the service runs the monitors (every 30 s): takes them over once it has
    // ended, else shows what it recorded since.
    void RetryRunnerLock();

signals:
    // Emitted after the first frame has been painted (start-up measurement).
    void FirstFramePainted();
    // Emitted when an update of a row has finished and the window was repainted.
    void SeoUpdateFinished();

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab keeps to the lookup's address box and button while one of them has the focus.
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FinishSeoUpdate(bool noneObtained);
    // The SEO table's failed fetches of earlier runs, from the history's newest rows.
    void LoadSeoFailures();
    void PlaceUpdatingPicture();
    void LoadBitmaps();
    void CreateButtons();
    void CreateTray();
    bool CreateSidebar();
    void CreatePanels();
    // MainScheduleHost: the work the timers start.
    void RunUpdateCheck() override;
    void StartSeoPass() override;
    void RestartSeoPass() override;
    void StopSeoPass() override;
    void StartServerPass() override;
    void RestartServerPass() override;
    void ResetServerAlert() override;
    bool NoticesWaiting() override;
    void PopupStep() override;
    std::optional<std::string> ServerAlertToShow(bool autoPingAndPrompt) override;
    void ShowServerAlert(const std::string &cp936) override;
    bool ServerAlertOpen() override { return m_serverAlertOpen; }
    void OpenAlertBox(const QString &text, std::function<void()> closed);
    // A settings file that cannot be written is told once, in a message box.
    void WatchSettingsWrites();
    void ShowSystemMenu(const QPoint &globalPos);
    void PaintFrame(QPainter &p, const MainLayout &layout);
    void ShowMessage(const QString &text);
    void RunFirstRunPrompt();
    void CreateSiteWatch();
    void CreateWebmasterWatch();
    void TakeRunnerLock();
    void CreateRankWatch();
    void SetTrayHealthTip(const QString &tip);
    void OpenSettingsDialog();
    void PlaceFloatWindow();
    void UpdateFloatWindow();
    int m_lastOutputTool = -1;

    bool m_handOver;
    WindowHandle m_handle;
    QIcon m_hIcon;
    MainPanels m_panels;
    QPixmap m_bmpTitleLeft, m_bmpTitleFill, m_bmpTitleRight, m_bmpBanner, m_bmpHeader, m_bmpLogo,
        m_bmpUpdating;
    CSkinButton *m_btnClose = nullptr;
    CSkinButton *m_btnMinimize = nullptr;
    CSkinBarCtrl *m_sidebar = nullptr;
    CTavoDlg *m_floatWindow = nullptr;
    MainTray *m_tray = nullptr;
    int m_folderIcon = res::kIconSeoFolder;
    int m_selectedItem = 0;
    bool m_itemSelected = false;
    QLabel *m_folderText = nullptr;
    bool m_showFolderText = true;
    CSkinButton *m_btnSettings = nullptr;
    CSkinButton *m_btnHelp = nullptr;
    CSeoListCtrl *m_seoList = nullptr;
    CInitFile m_iniFile;
    // Holds the ping alert's text and pending flag under the alert lock, shared with
    // the server monitor's worker.
    ServerMonitor m_serverMonitor;
    MainSchedule m_schedule{*this};
    std::shared_ptr<NoticeQueue> m_notices;
    std::unique_ptr<SeoMonitorRunner> m_seoMonitor;
    // Held while this window runs the monitors of its settings file (not `serve`).
    std::unique_ptr<RunnerLock> m_runnerLock;
    QTimer *m_runnerRetry = nullptr;
    SiteWatchController *m_siteWatch = nullptr;
    WebmasterWatch *m_webmasterWatch = nullptr;
    RankWatch *m_rankWatch = nullptr;
    CHyperLink *m_link = nullptr;
    CQueryPanel *m_queryPanel = nullptr; // label, address box, button and output of a lookup
    QLabel *m_tipText = nullptr;         // static 1007

    UiPost m_updatePost;
    int m_seoShownMode = -1;
    std::vector<SeoListRow> m_seoShownRows;
    std::map<int, QTimer *> m_timers;
    QMenu *m_sysMenu = nullptr;
    QPoint m_dragOffset;
    bool m_dragging = false;
    bool m_seoUpdateRunning = false;
    // The list mode whose row is being updated (-1: none), and bitmap 180 shown over
    // that list while the update runs.
    int m_updatingMode = -1;
    QLabel *m_updatingPicture = nullptr;
    bool m_firstFrame = true;
    bool m_startupFinished = false;
    bool m_destroyed = false;
    bool m_serverAlertOpen = false;
};

} // namespace norvex
