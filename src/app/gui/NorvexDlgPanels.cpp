// The windows the main window owns besides its own controls: the rank and trends
// panels, the web page and MD5 panels, the notification popup, the float window, the
// settings dialog and the update check.
#include "app/gui/MainTray.h"
#include "app/gui/NorvexDlg.h"

#include "alerts/gui/AlertSettingsPage.h"
#include "core/AppSettings.h"
#include "health/gui/SiteWatchController.h"
#include "history/HistoryQuery.h"
#include "history/HistoryRecorder.h"
#include "history/gui/HistoryPanel.h"
#include "history/gui/WebmasterPanel.h"
#include "history/gui/WebmasterWatch.h"

#include "nettools/gui/MD5Dlg.h"
#include "notify/gui/TaskbarCtrl.h"
#include "notify/gui/UpdateFlow.h"
#include "platform/Logger.h"
#include "platform/Text.h"
#include "seo/SeoEngines.h"
#include "seo/SeoFetchMarks.h"
#include "seo/SeoObservations.h"
#include "seo/SeoTable.h"
#include "sitestats/AnalyticsFetch.h"
#include "sitestats/gui/AlexaDlg.h"
#include "sitestats/gui/AnalyticsSettingsPage.h"
#include "sitestats/gui/RankWatch.h"
#include "sitestats/gui/TavoDlg.h"
#include "sitestats/gui/TrendDlg.h"
#include "ui/gui/HotToolDialog.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SettingsHtmlDialog.h"
#include "webmaster/gui/WebmasterSettingsPage.h"

#include <QTimer>

namespace norvex {
namespace {

// How often a window that left the monitors to the service looks whether it still runs.
constexpr int kRunnerRetryMs = 30000;

} // namespace

void CNorvexDlg::CreatePanels() {
    m_panels.Create(this, [this](const QString &text) {
        if (messageBox)
            messageBox(text);
    });
}

void CNorvexDlg::LoadSeoFailures() {
    auto history = std::dynamic_pointer_cast<HistoryRecorder>(CurrentObservationSink());
    if (!history)
        return;
    std::vector<std::string> sites, engines;
    for (const auto &[slot, site] : AppSettings.Snapshot().SeoSites)
        if (!site.empty())
            sites.push_back(SeoHistorySite(site));
    for (const SeoEngine &e : SeoEngines())
        engines.push_back(e.field);
    // The engines a definitions file added: their last counts come from the history.
    for (int mode : {0, 1})
        for (const SeoExtraColumn &c : SeoExtraColumns(mode))
            if (std::find(engines.begin(), engines.end(), c.engine) == engines.end())
                engines.push_back(c.engine);
    UiPost::Sender post = m_updatePost.MakeSender();
    history->Post([this, post, sites, engines](HistoryStore *store) {
        if (!store)
            return;
        for (const std::string &site : sites)
            for (int kind : {0, 1})
                SeoFetchMarks::Instance().Seed(LatestSeo(*store, site, kind, engines));
        post([this] {
            m_seoShownMode = -1;
            update();
        });
    });
}

// The rank panel's query message.
void CNorvexDlg::QueryAlexaPanel() {
    if (CAlexaDlg *alexa = m_panels.Alexa())
        alexa->OnQueryMessage();
}

void CNorvexDlg::PopupStep() {
    if (CTaskbarCtrl *popup = m_panels.Popup())
        PopupTick(*m_notices, *popup, AppSettings.Snapshot().AutoPrompt);
}

// The version check runs on a worker; its answer comes back to this thread.
void CNorvexDlg::RunUpdateCheck() {
    UpdateUi ui = DefaultUpdateUi(this);
    ui.tell = [this](const QString &text) { messageBox(text); };
    ui.quit = [this] { OnCloseButton(); };
    StartUpdateCheck(m_updatePost.MakeSender(), std::move(ui));
}

// Start-up: the float window when the statistics account (or another analytics
// service) is set.
void CNorvexDlg::PlaceFloatWindow() {
    const SettingsRecord s = AppSettings.Snapshot();
    if (s.AutoBind == 0 || !FloatWindowHasSource(s.WebID, m_iniFile) || m_floatWindow)
        return;
    m_floatWindow = new CTavoDlg();
    DeleteWithOwner(this, m_floatWindow);
    // Clear of this window's minimise and close buttons when it is on show.
    m_floatWindow->PlaceOnScreen(isVisible() ? geometry() : QRect());
    m_floatWindow->show();
}

// Settings applied: remove, create or redraw the float window.
void CNorvexDlg::UpdateFloatWindow() {
    const SettingsRecord s = AppSettings.Snapshot();
    if (s.AutoBind == 0) {
        delete m_floatWindow;
        m_floatWindow = nullptr;
        return;
    }
    if (!FloatWindowHasSource(s.WebID, m_iniFile))
        return;
    if (m_floatWindow)
        m_floatWindow->update();
    else
        PlaceFloatWindow();
}

void CNorvexDlg::RunFirstRunPrompt() {
    if (m_handOver || AppSettings.Snapshot().IsNew == 0)
        return;
    messageBox(
        AnsiToQString("由于是第一次登录或还未配置SEO地址，请设置SEO地址，然后点击“确定”按钮！"));
    OnSettingsButton();
}

void CNorvexDlg::OpenSettingsDialog() {
    CSettingsHtmlDialog dlg(this);
    dlg.SetSettingsAppliedHandler([this](intptr_t wparam) { OnSettingsApplied(wparam); });
    // The first-run settings come before the watch starts; its page is there all the same.
    if (m_siteWatch)
        m_siteWatch->AddSettingsPage(dlg);
    else
        SiteWatchController::AddSettingsPage(dlg, m_iniFile.path);
    AddAnalyticsSettingsPage(dlg, m_iniFile, [this] { UpdateFloatWindow(); });
    AddWebmasterSettingsPage(dlg, m_iniFile);
    // Channels are written in the settings file; the page lists them and tests them.
    auto nothingToStore = [](std::string &) { return true; };
    dlg.AddPage("告警渠道", new AlertSettingsPage(m_iniFile.path), nothingToStore,
                nothingToStore, "告警");
    dlg.exec();
}

// The site watch: its alerts join the popup queue (shown like the SEO notices) and its
// summary the tray tooltip.
void CNorvexDlg::CreateSiteWatch() {
    m_siteWatch = new SiteWatchController(m_iniFile.path, this);
    m_siteWatch->pushNotice = [this](NoticeItem item) { m_notices->Push(std::move(item)); };
    m_siteWatch->setTrayTip = [this](const QString &tip) { SetTrayHealthTip(tip); };
    if (m_schedule.MonitorsElsewhere())
        m_siteWatch->SetServiceRuns(true);
    else
        m_siteWatch->Restart();
}

// One process runs the monitors of a settings file: this window, unless `norvex-cli
// serve` already does; then the window shows what the service records.
void CNorvexDlg::TakeRunnerLock() {
    RunnerLock::Result r = RunnerLock::TryAcquire(m_iniFile.path, RunnerRole::Desktop);
    switch (r.outcome) {
    case RunnerLock::Outcome::Acquired:
        m_runnerLock = std::move(r.lock);
        break;
    case RunnerLock::Outcome::HeldByOther:
        m_schedule.SetMonitorsElsewhere(true);
        LogInfo("window", "the background service runs the monitors of " + m_iniFile.path);
        m_runnerRetry = new QTimer(this);
        connect(m_runnerRetry, &QTimer::timeout, this, &CNorvexDlg::RetryRunnerLock);
        m_runnerRetry->start(kRunnerRetryMs);
        break;
    case RunnerLock::Outcome::Failed:
        LogWarning("window", Format("no lock file beside %s (errno %d): the monitors run here",
                                    m_iniFile.path.c_str(), r.err));
        break;
    }
}

// The webmaster services' figures: fetched a minute after the start and every six hours,
// or when the panel asks; their changes join the popup queue like the SEO notices.
void CNorvexDlg::CreateWebmasterWatch() {
    WebmasterPanel *panel = m_panels.WebmasterView();
    HistoryPanel *history = m_panels.HistoryView();
    m_webmasterWatch =
        new WebmasterWatch(history ? history->Recorder() : nullptr, m_iniFile.path, this);
    m_webmasterWatch->pushNotice = [this](NoticeItem item) { m_notices->Push(std::move(item)); };
    if (panel) {
        panel->requestFetch = [this](const std::string &host) { m_webmasterWatch->Fetch(host); };
        m_webmasterWatch->started = [panel](const std::string &host) {
            panel->OnFetchStarted(host);
        };
        m_webmasterWatch->fetched = [panel](const std::string &host,
                                            const std::vector<WebmasterReport> &reports) {
            panel->OnFetched(host, reports);
        };
    }
    // While the service runs the monitors it fetches these too; 刷新 still asks here.
    if (!m_schedule.MonitorsElsewhere())
        m_webmasterWatch->Start(std::chrono::minutes(1), std::chrono::hours(6));
}

void CNorvexDlg::RetryRunnerLock() {
    RunnerLock::Result r = RunnerLock::TryAcquire(m_iniFile.path, RunnerRole::Desktop);
    if (r.outcome != RunnerLock::Outcome::Acquired) {
        if (m_siteWatch)
            m_siteWatch->ShowRecordedNow();
        return;
    }
    m_runnerLock = std::move(r.lock);
    m_runnerRetry->stop();
    LogInfo("window", "the background service has ended: the monitors run here again");
    m_schedule.SetMonitorsElsewhere(false);
    m_schedule.OnSettingsApplied(AppSettings.Snapshot(), false);
    if (m_siteWatch)
        m_siteWatch->SetServiceRuns(false);
    if (m_webmasterWatch)
        m_webmasterWatch->Start(std::chrono::minutes(1), std::chrono::hours(6));
    if (m_rankWatch)
        m_rankWatch->Start(std::chrono::minutes(2), std::chrono::hours(6));
}

// The SEO sites' ranks in the daily list: two minutes after the start and every six
// hours; a rank that moved by a tenth or more joins the popup queue.
void CNorvexDlg::CreateRankWatch() {
    HistoryPanel *history = m_panels.HistoryView();
    m_rankWatch = new RankWatch(history ? history->Recorder() : nullptr, this);
    m_rankWatch->pushNotice = [this](NoticeItem item) { m_notices->Push(std::move(item)); };
    // Not while the background service runs the monitors.
    if (!m_schedule.MonitorsElsewhere())
        m_rankWatch->Start(std::chrono::minutes(2), std::chrono::hours(6));
}

void CNorvexDlg::SetTrayHealthTip(const QString &tip) {
    if (m_tray)
        m_tray->SetHealthTip(tip);
}

} // namespace norvex
