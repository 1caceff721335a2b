#pragma once
// The background server monitor: a worker pass pings every server of PingAddress and
// leaves the logs of servers that lost an echo in the alert text, which the window's
// 500 ms tick shows.  A server's log joins the text whole, once its run has lost an
// echo; a server that answers every echo leaves nothing, so the window never sees a
// healthy or half-written log.  The alert text and its pending flag live here, under
// the alert lock; the window owns one ServerMonitor and talks to it through this API:
//   Start(handle)         start a pass unless one runs (start-up, the server monitor timer)
//   Restart(handle)       new settings: the running pass stops, a new one follows it
//   AlertToShow(on)       on each tick: the alert box text when one is due
//   AlertClosed()         after the box is closed: empty the text, clear the flag
//   Reset()               before the settings dialog and on a monitor restart
#include "core/SinglePass.h"
#include "core/WindowHandle.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace norvex {

inline constexpr int kServerMonitorTimer = 1002;
inline constexpr int kServerPauseMs = 10000;

// Runs one monitor ping of `host`: the run's log when it lost an echo, else empty
// (tests replace it).
using PingRunner = std::function<std::string(const std::string &host, std::stop_token stop)>;

// "PingAddress" cut at every ",": pieces unchanged, the last one kept even when empty.
std::vector<std::string> SplitPingAddress(const std::string &list);

class ServerMonitor {
public:
    ServerMonitor();

    // Starts ServerMonitorPass on a worker thread unless a pass runs (that one re-arms
    // the server monitor timer itself); false when workers are stopping.
    bool Start(const WindowHandle &window);
    // Stops a running pass and starts a new one once it has ended; false when stopping.
    bool Restart(const WindowHandle &window);
    // The passes, one at a time.
    const SinglePass &Passes() const { return *passes_; }
    // The window's condition: monitor on, text not empty, flag set.  Returns the
    // message box text ("服务器网速慢，详细信息：\r\n" + alert text); changes nothing.
    std::optional<std::string> AlertToShow(bool autoPingAndPrompt) const;
    void AlertClosed();
    void Reset();

    // Injection points for tests; the default runner is PingMonitorRun.
    void SetPingRunner(PingRunner runner);

    std::mutex &AlertLock() const { return state_->lock; }
    std::string AlertText() const;
    bool AlertPending() const;

    struct State {
        mutable std::mutex lock; // the alert lock
        std::string text;        // the alert waiting to be shown
        bool pending = false;    // whether it is still to be shown
        PingRunner runner;
    };
    std::shared_ptr<State> SharedState() const { return state_; }

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<SinglePass> passes_;
};

// One pass: settings taken from AppSettings (PingAddress at the start,
// AutoPingAndPrompt and PingDelay at the end); each server that lost an echo adds its
// log and sets the flag in one step; re-arms the server monitor timer through `window` while the
// monitor is on.  A stop request ends the pass without re-arming.
void ServerMonitorPass(const std::shared_ptr<ServerMonitor::State> &state,
                       const WindowHandle &window, std::stop_token stop);

} // namespace norvex
