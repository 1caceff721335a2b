#pragma once
// The desktop side of the site watch: it owns the watch's worker, the site-health
// window and the desktop notifier.  Results and alerts come from the worker by queued
// calls; alerts go to the popup queue (through `pushNotice`), to the desktop's
// notifications and into the tray tooltip (through `setTrayTip`).  New settings make a
// new watch; the alert state is kept in the settings file so a restart repeats nothing.
#include "core/NoticeItem.h"
#include "health/HealthWatcher.h"
#include "ui/gui/UiPost.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QDialog;
class QTimer;

namespace norvex {

class CSettingsHtmlDialog;
class DesktopNotifier;
class SiteHealthPanel;

class SiteWatchController : public QObject {
    Q_OBJECT
public:
    // `iniPath`: the settings file; the SEO sites come from the loaded settings.
    explicit SiteWatchController(std::string iniPath, QObject *parent = nullptr);
    ~SiteWatchController() override;

    // Reads the settings and starts watching (again).
    void Restart();
    // `norvex-cli serve` runs the checks of this settings file: no watch runs here; the
    // tray tip and the window say so.
    void SetServiceRuns(bool runs);
    bool ServiceRuns() const { return m_serviceRuns; }
    // The newest checks the history holds, into the window when it is open.
    void ShowRecordedNow();
    // The window with the site-health panel, made on first use.
    void ShowWindow();
    // Every site's checks now, with the window shown to follow them.
    void CheckNow();
    SiteHealthPanel *Panel();
    // Adds the watched-sites page to the settings dialog; OK there checks and writes its
    // settings (the main window then restarts the watch).
    void AddSettingsPage(CSettingsHtmlDialog &dlg);
    // The same page before any watch runs (the first-run settings): OK writes its
    // settings, which the watch reads when it starts.
    static void AddSettingsPage(CSettingsHtmlDialog &dlg, const std::string &iniPath);

    std::function<void(NoticeItem)> pushNotice;
    std::function<void(const QString &)> setTrayTip;
    // Options of every check (tests trust their own authority here).
    SiteCheckOptions checkOptions;
    // The first pass waits this long after a (re)start, so start-up stays light.
    int firstPassDelayMs = 10000;

    // The worker's reports, delivered on this object's thread.
    void OnResult(const SiteCheckResult &r, HealthLevel level);
    void OnAlerts(const std::vector<HealthAlert> &alerts);

    DesktopNotifier *Notifier() const { return m_notifier; }
    HealthWatcher *Watcher() const { return m_watcher.get(); }

private:
    void UpdateTrayTip();
    // The panel's sites get their last recorded checks from the history (on its worker).
    void LoadRecorded(const std::vector<WatchedSite> &sites);
    void OnTimer();
    WatchConfig Config() const;
    std::vector<WatchedSite> ConfiguredSites(const WatchConfig &cfg) const;
    // The page; `self` (may be none) restarts after its settings are written.
    static void AddPage(CSettingsHtmlDialog &dlg, const std::string &iniPath,
                        QPointer<SiteWatchController> self);

    std::string m_ini;
    std::shared_ptr<HealthWatcher> m_watcher;
    // The watch that the last restart stopped, until its pass has ended: the new
    // watch's first pass waits for it, so two passes never run at once.
    std::shared_ptr<HealthWatcher> m_retired;
    UiPost m_post{this};
    DesktopNotifier *m_notifier = nullptr;
    QPointer<QDialog> m_window;
    SiteHealthPanel *m_panel = nullptr;
    QTimer *m_timer = nullptr;
    bool m_serviceRuns = false;
};

} // namespace norvex
