#pragma once
// What the main window's timers start and when, apart from the window: the update
// check, the SEO monitor's and the server monitor's passes and the half-second
// housekeeping tick (popup steps, the server alert).  The window hands it timer
// expiries and settings changes; it arms and stops timers and starts work through
// its host, so the rules run in tests without widgets.
#include "core/AppSettings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace norvex {

class MainScheduleHost {
public:
    virtual ~MainScheduleHost() = default;
    // One-shot or repeating window timers by id; arming an armed timer restarts it.
    virtual void SetTimer(int id, int ms) = 0;
    virtual void KillTimer(int id) = 0;
    // The work the timers start.
    virtual void RunUpdateCheck() = 0;
    virtual void StartSeoPass() = 0;   // a pass still running re-arms its timer itself
    virtual void RestartSeoPass() = 0; // the old settings' pass gives way to a new one
    virtual void StopSeoPass() = 0;
    virtual void StartServerPass() = 0;   // a pass still running re-arms its timer itself
    virtual void RestartServerPass() = 0; // the old settings' pass gives way to a new one
    virtual void ResetServerAlert() = 0;
    // Housekeeping: whether notices wait, one popup step, the server alert's text when
    // one is due, and the box that shows it.  The box does not block: it is open until
    // the user closes it (ServerAlertOpen), and the notices keep moving meanwhile.
    virtual bool NoticesWaiting() = 0;
    virtual void PopupStep() = 0;
    virtual std::optional<std::string> ServerAlertToShow(bool autoPingAndPrompt) = 0;
    virtual void ShowServerAlert(const std::string &cp936) = 0;
    virtual bool ServerAlertOpen() = 0;
};

class MainSchedule {
public:
    static constexpr int kTimerUpdateCheck = 1;
    static constexpr int kTimerSeoMonitor = 1001;
    static constexpr int kTimerServerMonitor = 1002;
    static constexpr int kTimerHousekeeping = 10001;
    static constexpr int kUpdateCheckAtStartMs = 100;
    static constexpr int kUpdateCheckAfterSettingsMs = 100000;
    static constexpr int kHousekeepingMs = 500;

    explicit MainSchedule(MainScheduleHost &host) : m_host(host) {}

    // Start-up: the monitors the settings switch on, the update check, housekeeping.
    void Start(const SettingsRecord &s);
    void OnTimer(int id, const SettingsRecord &s);
    // Around the settings dialog: both monitors stop and the alert is dropped first.
    void BeforeSettingsDialog();
    // New settings applied; `updateAsked` when the dialog asks for the update check.
    void OnSettingsApplied(const SettingsRecord &s, bool updateAsked);
    // Another process (`norvex-cli serve`) runs the monitors of this settings file: no
    // pass starts here; the rest (update check, housekeeping) goes on.
    void SetMonitorsElsewhere(bool elsewhere) { m_elsewhere = elsewhere; }
    bool MonitorsElsewhere() const { return m_elsewhere; }

private:
    // `restart` after new settings, when a running SEO pass gives way.
    void StartMonitors(const SettingsRecord &s, bool restart);
    void Housekeeping(const SettingsRecord &s);

    MainScheduleHost &m_host;
    bool m_elsewhere = false;
};

} // namespace norvex
