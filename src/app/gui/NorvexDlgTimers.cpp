#include "app/gui/MainTray.h"
#include "app/gui/NorvexDlg.h"

#include "core/AppSettings.h"
#include "core/SettingsWriteFailure.h"
#include "core/WorkerThreads.h"
#include "health/gui/SiteWatchController.h"
#include "seo/SeoMonitor.h"
#include "seo/SeoMonitorRunner.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SkinBarCtrl.h"
#include "ui/gui/SkinButton.h"

#include <QTimer>

namespace norvex {

void CNorvexDlg::SetTimer(int id, int ms) {
    if (m_destroyed)
        return;
    QTimer *&t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    t->start(ms);
}

void CNorvexDlg::KillTimer(int id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second)
        it->second->stop();
}

bool CNorvexDlg::TimerArmed(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second && it->second->isActive();
}

int CNorvexDlg::TimerPeriod(int id) const {
    return TimerArmed(id) ? m_timers.at(id)->interval() : -1;
}

void CNorvexDlg::ArmTimer(int id, int ms) {
    QMetaObject::invokeMethod(
        this, [this, id, ms] { SetTimer(id, ms); }, Qt::QueuedConnection);
}

void CNorvexDlg::KillTimerQueued(int id) {
    QMetaObject::invokeMethod(
        this, [this, id] { KillTimer(id); }, Qt::QueuedConnection);
}

void CNorvexDlg::Invalidate() {
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

void CNorvexDlg::PostMessage(unsigned msg, intptr_t wparam, intptr_t lparam) {
    QMetaObject::invokeMethod(
        this,
        [this, msg, wparam, lparam] {
            switch (msg) {
            case kMsgTray:
                OnTrayMessage(static_cast<int>(wparam), static_cast<int>(lparam));
                break;
            case kMsgSettingsApplied:
                OnSettingsApplied(wparam);
                break;
            case kMsgClearNotices:
                OnClearNotices(wparam);
                break;
            default:
                break;
            }
        },
        Qt::QueuedConnection);
}

void CNorvexDlg::OnTimer(int id) {
    m_schedule.OnTimer(id, AppSettings.Snapshot());
}

void CNorvexDlg::OnHousekeepingTick() {
    OnTimer(kTimerHousekeeping);
}

SeoMonitorRunner &CNorvexDlg::SeoMonitor() {
    if (!m_seoMonitor)
        m_seoMonitor = std::make_unique<SeoMonitorRunner>(m_handle, m_notices);
    return *m_seoMonitor;
}

void CNorvexDlg::StartSeoPass() {
    // A pass still running re-arms the SEO monitor timer itself when it ends.
    SeoMonitor().Start();
}

void CNorvexDlg::RestartSeoPass() {
    SeoMonitor().Restart();
}

void CNorvexDlg::StopSeoPass() {
    SeoMonitor().Stop();
}

void CNorvexDlg::StartServerPass() {
    m_serverMonitor.Start(m_handle);
}

void CNorvexDlg::RestartServerPass() {
    m_serverMonitor.Restart(m_handle);
}

void CNorvexDlg::ResetServerAlert() {
    m_serverMonitor.Reset();
}

bool CNorvexDlg::NoticesWaiting() {
    return !m_notices->Empty();
}

std::optional<std::string> CNorvexDlg::ServerAlertToShow(bool autoPingAndPrompt) {
    return m_serverMonitor.AlertToShow(autoPingAndPrompt);
}

void CNorvexDlg::ShowServerAlert(const std::string &cp936) {
    m_serverAlertOpen = true;
    alertBox(AnsiToQString(cp936), [this] {
        m_serverAlertOpen = false;
        m_serverMonitor.AlertClosed();
    });
}

QAbstractButton *CNorvexDlg::SettingsButton() const {
    return m_btnSettings;
}

void CNorvexDlg::OnSettingsButton() {
    m_schedule.BeforeSettingsDialog();
    // The dialog rewrites the stored counts when the sites change: a running pass must
    // not store between its writes.  Confirming restarts the pass.
    SeoMonitor().HoldStores();
    if (settingsDialog)
        settingsDialog();
    SeoMonitor().ResumeStores();
}

int CNorvexDlg::OnSettingsApplied(intptr_t wparam) {
    // The first-run settings come before start-up has finished, and start-up then
    // starts the monitors with them: starting them here too would run each twice.
    if (m_startupFinished)
        m_schedule.OnSettingsApplied(AppSettings.Snapshot(), wparam == 1);
    UpdateFloatWindow();
    // The SEO sites may have changed: the site watch follows them.
    if (m_siteWatch)
        m_siteWatch->Restart();
    update();
    return 0;
}

void CNorvexDlg::WatchSettingsWrites() {
    UiPost::Sender post = m_updatePost.MakeSender();
    SetSettingsWriteFailureHandler([this, post](const std::string &path, IniWriteFault fault) {
        std::string text = SettingsWriteFailureText(path, fault);
        post([this, text] { messageBox(AnsiToQString(text)); });
    });
}

void CNorvexDlg::done(int result) {
    OnDestroy();
    QDialog::done(result);
}

void CNorvexDlg::OnDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    for (auto &[id, timer] : m_timers)
        timer->stop();
    if (m_tray)
        m_tray->Hide();
    if (m_sidebar) {
        // The sidebar outlives this object's own part; its last notifications find
        // no owner.
        m_sidebar->NotifyDestroy();
        m_sidebar->SetNotifyOwner(nullptr);
    }
    {
        std::lock_guard lock(AppSettings.Mutex());
        AppSettings.SeoSites.clear();
    }
    SetSettingsWriteFailureHandler({});
    if (m_seoMonitor)
        m_seoMonitor->Stop();
    // Workers reach the window only through these; after them nothing of ours is
    // touched, and the bounded join keeps the exit quick.
    m_handle.Detach();
    m_updatePost.Detach();
    WorkerThreads::Instance().RequestStopAll();
    WorkerThreads::Instance().JoinAll(std::chrono::milliseconds(1500));
}

} // namespace norvex
