/*
 * Drives the site watch from the desktop side. Restart reads the settings file, stops the current
 * HealthWatcher and builds a new one whose result and alert hooks are posted back to this object's
 * thread. A single-shot timer then starts its passes. Results refresh the health panel and the
 * tray tip, and alerts also go to the desktop notifier and to pushNotice. The window and panel are
 * made on first use by Panel. Recorded checks are looked up on the history recorder's worker and
 * posted back to the panel. While a service runs the checks, Restart makes no watcher and only the
 * note is shown.
 */
#include "health/gui/SiteWatchController.h"

#include "core/AppSettings.h"
#include "health/HealthNotice.h"
#include "health/WatchState.h"
#include "health/gui/DesktopNotifier.h"
#include "health/gui/SiteHealthPanel.h"
#include "health/gui/WatchSettingsPage.h"
#include "history/HistoryQuery.h"
#include "history/HistoryRecorder.h"
#include "platform/Ini.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SettingsHtmlDialog.h"

#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace norvex {
namespace {

// The wait, in milliseconds, between looks at a retired watcher that is still running; the new
// watch's pass is held back in steps of this size until the old one ends.
constexpr int kRetiredPollMs = 100;
constexpr const char *kServiceNote = "后台服务正在监控";

} // namespace

// The notifier and the timer are children of this object, so Qt deletes them with it.
SiteWatchController::SiteWatchController(std::string iniPath, QObject *parent)
    : QObject(parent), m_ini(std::move(iniPath)), m_notifier(new DesktopNotifier(this)),
      m_timer(new QTimer(this)) {
    // Single-shot because OnTimer schedules each next start itself, so the interval follows the
    // watcher's NextPassMs rather than a fixed period.
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SiteWatchController::OnTimer);
}

// Starts a pass when one is due, then waits for the next: at least a second (a pass
// under way is not doubled), at most a minute.
void SiteWatchController::OnTimer() {
    // With no watcher (watch disabled, no sites, or a service running) nothing starts and the
    // timer is not rearmed; only Restart arms it again.
    if (!m_watcher)
        return;
    // A stopped watcher may still be finishing a pass, so this is checked again every
    // kRetiredPollMs until it ends.
    if (m_retired && m_retired->Running()) {
        m_timer->start(kRetiredPollMs);
        return;
    }
    // The reference held here is released only once the old pass has ended.
    m_retired.reset();
    m_watcher->StartPass();
    // Example: a NextPassMs of 250 gives a 1000 ms wait and 90000 gives 60000, so the cast to int
    // below cannot overflow.
    uint64_t wait = std::clamp<uint64_t>(m_watcher->NextPassMs(), 1000, 60000);
    m_timer->start(static_cast<int>(wait));
}

SiteWatchController::~SiteWatchController() {
    m_post.Detach();
    if (m_watcher)
        m_watcher->Stop();
    // The dialog was made with no Qt parent, so it is deleted here; the QPointer is null if the
    // window was never made or is already gone, and deleting null does nothing.
    delete m_window.data();
}

WatchConfig SiteWatchController::Config() const {
    return ReadWatchConfig(m_ini);
}

std::vector<WatchedSite> SiteWatchController::ConfiguredSites(const WatchConfig &cfg) const {
    // The site list depends both on the watch config and on a snapshot of the loaded application
    // settings.
    return cfg.Sites(AppSettings.Snapshot());
}

void SiteWatchController::Restart() {
    // The old worker ends on its own (its check aborted); the window does not wait.
    m_timer->stop();
    // A watcher still running after Stop is kept as m_retired, so that OnTimer holds back the new
    // watch's first pass until it ends.
    if (m_watcher) {
        m_watcher->Stop();
        if (m_watcher->Running())
            m_retired = m_watcher;
    }
    m_watcher.reset();
    WatchConfig cfg = Config();
    std::vector<WatchedSite> sites = ConfiguredSites(cfg);
    // An open panel is reloaded even when no watch will run, so it still shows the configured
    // sites and their recorded checks.
    if (m_panel) {
        m_panel->SetSites(sites, cfg.thresholds);
        LoadRecorded(sites);
    }
    if (cfg.enabled && !sites.empty() && !m_serviceRuns) {
        HealthWatcherHooks hooks;
        UiPost::Sender post = m_post.MakeSender();
        // Set below: reports of an earlier watch still ending are dropped.
        auto current = std::make_shared<HealthWatcher *>(nullptr);
        hooks.onResult = [this, post, current](const SiteCheckResult &r, HealthLevel level) {
            post([this, current, r, level] {
                if (*current == m_watcher.get())
                    OnResult(r, level);
            });
        };
        hooks.onAlerts = [this, post, current](const std::vector<HealthAlert> &alerts) {
            post([this, current, alerts] {
                if (*current == m_watcher.get())
                    OnAlerts(alerts);
            });
        };
        std::string ini = m_ini;
        // Captures a copy of the path and not this, so saving the state does not depend on the
        // controller.
        hooks.saveState = [ini](const std::string &state) { SaveWatchState(ini, state); };
        // The alert state saved by an earlier watch is handed to the new one.
        std::string saved = LoadWatchState(m_ini);
        m_watcher =
            std::make_shared<HealthWatcher>(cfg, sites, std::move(hooks), saved, checkOptions);
        *current = m_watcher.get();
        // Only the first pass waits firstPassDelayMs; every later wait is chosen in OnTimer.
        m_timer->start(firstPassDelayMs);
    }
    UpdateTrayTip();
}

void SiteWatchController::OnResult(const SiteCheckResult &r, HealthLevel level) {
    if (m_panel)
        m_panel->ShowResult(r, level);
    UpdateTrayTip();
}

void SiteWatchController::OnAlerts(const std::vector<HealthAlert> &alerts) {
    NoticeItem notice = AlertsNotice(alerts);
    bool urgent = false;
    // A single failed alert makes the whole notification urgent; warnings alone do not.
    for (const auto &a : alerts)
        urgent |= a.level == HealthLevel::Failed;
    // Without a usable desktop notifier, only the popup queue and the tray tip get the alerts.
    if (m_notifier->Available())
        m_notifier->Notify(AnsiToQString(notice.title), AnsiToQString(PlainText(notice.content)),
                           urgent);
    if (pushNotice)
        pushNotice(std::move(notice));
    UpdateTrayTip();
}

void SiteWatchController::SetServiceRuns(bool runs) {
    m_serviceRuns = runs;
    if (m_panel)
        m_panel->SetServiceNote(runs ? AnsiToQString(kServiceNote) : QString());
    // Restart applies the change: with the service on no watcher is built, with it off a local
    // watch can start again.
    Restart();
}

void SiteWatchController::ShowRecordedNow() {
    // Nothing is queried while the window has never been made.
    if (m_panel)
        LoadRecorded(ConfiguredSites(Config()));
}

void SiteWatchController::UpdateTrayTip() {
    if (!setTrayTip)
        return;
    // The order sets the tip's precedence: the service note first, then an empty tip without a
    // watcher, then the summary.
    if (m_serviceRuns) {
        setTrayTip(AnsiToQString(kServiceNote));
        return;
    }
    if (!m_watcher) {
        setTrayTip(QString());
        return;
    }
    // Example: 5 watched sites with failed 1 and warned 2 give HealthSummary(5, 1, 2,
    // Unchecked()).
    auto [failed, warned] = m_watcher->Counts();
    setTrayTip(AnsiToQString(HealthSummary(static_cast<int>(m_watcher->Sites().size()), failed,
                                           warned, m_watcher->Unchecked())));
}

void SiteWatchController::LoadRecorded(const std::vector<WatchedSite> &sites) {
    // Only a HistoryRecorder sink can be queried; any other sink, or none, leaves the panel
    // without recorded checks.
    auto history = std::dynamic_pointer_cast<HistoryRecorder>(CurrentObservationSink());
    if (!history || sites.empty())
        return;
    // The names are copied into the lambda so that it holds no reference to `sites`, whose owner
    // may be gone before the worker runs.
    std::vector<std::string> names;
    for (const WatchedSite &s : sites)
        names.push_back(s.name);
    UiPost::Sender post = m_post.MakeSender();
    // Runs after the writes queued before it, so checks of this run already made are in.
    history->Post([this, post, names](HistoryStore *store) {
        // With no store nothing is posted back.
        if (!store)
            return;
        std::vector<std::pair<std::string, std::vector<HealthObservation>>> found;
        for (const std::string &name : names)
            found.emplace_back(name, LatestHealth(*store, name));
        post([this, found] {
            // m_panel is tested again once the results reach this object's thread.
            if (m_panel)
                for (const auto &[name, checks] : found)
                    m_panel->ShowRecorded(name, checks);
        });
    });
}

SiteHealthPanel *SiteWatchController::Panel() {
    if (!m_window) {
        // No parent is given: the window is top-level and the destructor deletes it.
        auto *dlg = new QDialog(nullptr, Qt::Window);
        dlg->setObjectName(QStringLiteral("SiteHealthWindow"));
        dlg->setWindowTitle(AnsiToQString("网站监控"));
        dlg->resize(560, 300);
        auto *v = new QVBoxLayout(dlg);
        v->setContentsMargins(0, 0, 0, 0);
        m_panel = new SiteHealthPanel(dlg);
        v->addWidget(m_panel);
        connect(m_panel, &SiteHealthPanel::CheckNowRequested, this, [this](const QString &name) {
            if (m_watcher)
                m_watcher->CheckNow(name.toStdString());
        });
        // m_window is set before the loading below, so later calls return this same panel instead
        // of making another.
        m_window = dlg;
        WatchConfig cfg = Config();
        // A running watcher's own sites are shown; without one, the sites the settings would give.
        std::vector<WatchedSite> sites = m_watcher ? m_watcher->Sites() : ConfiguredSites(cfg);
        m_panel->SetSites(sites, cfg.thresholds);
        LoadRecorded(sites);
        if (m_serviceRuns)
            m_panel->SetServiceNote(AnsiToQString(kServiceNote));
    }
    return m_panel;
}

void SiteWatchController::CheckNow() {
    ShowWindow();
    if (m_watcher)
        m_watcher->CheckNow();
}

void SiteWatchController::ShowWindow() {
    Panel();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SiteWatchController::AddSettingsPage(CSettingsHtmlDialog &dlg) {
    AddPage(dlg, m_ini, this);
}

void SiteWatchController::AddSettingsPage(CSettingsHtmlDialog &dlg, const std::string &iniPath) {
    AddPage(dlg, iniPath, nullptr);
}

void SiteWatchController::AddPage(CSettingsHtmlDialog &dlg, const std::string &iniPath,
                                  QPointer<SiteWatchController> self) {
    auto *page = new WatchSettingsPage;
    page->Load(ReadWatchConfig(iniPath));
    // Records whether a controller was given. If that controller has been destroyed since, both
    // callbacks accept without reading or writing anything.
    const bool running = self;
    dlg.AddPage(
        "网站监控", page,
        [self, running, iniPath, page](std::string &error) {
            if (running && !self)
                return true;
            // Collect lays the page over the file's current config, so settings this page does not
            // show are kept.
            WatchConfig cfg = ReadWatchConfig(iniPath);
            return page->Collect(cfg, error);
        },
        // The main window restarts the watch once every page is saved.
        [self, running, iniPath, page](std::string &error) {
            if (running && !self)
                return true;
            WatchConfig cfg = ReadWatchConfig(iniPath);
            if (!page->Collect(cfg, error))
                return false;
            // The config is written only after Collect has accepted every field.
            if (!WriteWatchConfig(iniPath, cfg)) {
                error = "网站监控设置无法保存。";
                return false;
            }
            return true;
        },
        "监控");
}

} // namespace norvex
