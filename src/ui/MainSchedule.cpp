#include "ui/MainSchedule.h"

namespace norvex {

void MainSchedule::Start(const SettingsRecord &s) {
    StartMonitors(s, false);
    m_host.SetTimer(kTimerUpdateCheck, kUpdateCheckAtStartMs);
    m_host.SetTimer(kTimerHousekeeping, kHousekeepingMs);
}

void MainSchedule::OnTimer(int id, const SettingsRecord &s) {
    switch (id) {
    case kTimerUpdateCheck:
        m_host.KillTimer(kTimerUpdateCheck);
        m_host.RunUpdateCheck();
        break;
    case kTimerSeoMonitor:
        m_host.KillTimer(kTimerSeoMonitor);
        m_host.StartSeoPass();
        break;
    case kTimerServerMonitor:
        m_host.KillTimer(kTimerServerMonitor);
        m_host.StartServerPass();
        break;
    case kTimerHousekeeping:
        Housekeeping(s);
        break;
    default:
        break;
    }
}

void MainSchedule::Housekeeping(const SettingsRecord &s) {
    m_host.KillTimer(kTimerHousekeeping);
    if (s.AutoPrompt != 0 && m_host.NoticesWaiting())
        m_host.PopupStep();
    // One alert box at a time; what comes while it is open is dropped with it.
    if (!m_host.ServerAlertOpen())
        if (std::optional<std::string> text = m_host.ServerAlertToShow(s.AutoPingAndPrompt != 0))
            m_host.ShowServerAlert(*text);
    m_host.SetTimer(kTimerHousekeeping, kHousekeepingMs);
}

void MainSchedule::StartMonitors(const SettingsRecord &s, bool restart) {
    if (m_elsewhere) {
        if (restart)
            m_host.StopSeoPass();
        return;
    }
    // A pass that cannot start is tried again when its timer expires.
    if (s.AutoSeo != 0) {
        // A pass of the old settings stops and stores nothing more; the new one
        // starts when it has ended.
        if (restart)
            m_host.RestartSeoPass();
        else
            m_host.StartSeoPass();
        m_host.SetTimer(kTimerSeoMonitor, s.AutoSeoDelay * 60000);
    } else if (restart) {
        m_host.StopSeoPass();
    }
    if (s.AutoPingAndPrompt != 0) {
        if (restart)
            m_host.RestartServerPass();
        else
            m_host.StartServerPass();
        m_host.SetTimer(kTimerServerMonitor, s.PingDelay * 60000);
    }
}

void MainSchedule::BeforeSettingsDialog() {
    m_host.KillTimer(kTimerSeoMonitor);
    m_host.KillTimer(kTimerServerMonitor);
    m_host.ResetServerAlert();
}

void MainSchedule::OnSettingsApplied(const SettingsRecord &s, bool updateAsked) {
    BeforeSettingsDialog();
    StartMonitors(s, true);
    if (s.AutoUpdate != 0 && updateAsked)
        m_host.SetTimer(kTimerUpdateCheck, kUpdateCheckAfterSettingsMs);
}

} // namespace norvex
