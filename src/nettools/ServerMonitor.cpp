#include "nettools/ServerMonitor.h"

#include "core/AppSettings.h"
#include "nettools/Ping.h"
#include "nettools/PingObservation.h"
#include "platform/Clock.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>

namespace norvex {
namespace {

std::string DefaultRunner(const std::string &host, std::stop_token stop) {
    PingOptions opt;
    opt.stop = stop;
    PingDetails details;
    std::string log = PingMonitorRun(host, opt, &details);
    RecordPingRun(host, details, source::kServerMonitor, stop);
    return log;
}

} // namespace

std::vector<std::string> SplitPingAddress(const std::string &list) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) {
            out.push_back(list.substr(start));
            return out;
        }
        out.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
}

ServerMonitor::ServerMonitor()
    : state_(std::make_shared<State>()), passes_(std::make_unique<SinglePass>("server-monitor")) {
    state_->runner = DefaultRunner;
}

void ServerMonitor::SetPingRunner(PingRunner runner) {
    std::lock_guard g(state_->lock);
    state_->runner = runner ? std::move(runner) : PingRunner(DefaultRunner);
}

bool ServerMonitor::Start(const WindowHandle &window) {
    // The worker holds the state, so a window gone mid-pass leaves nothing dangling.
    std::shared_ptr<State> state = state_;
    return passes_->Start([state, window](std::stop_token stop) {
        ServerMonitorPass(state, window, stop);
    }) != SinglePass::Outcome::Stopping;
}

bool ServerMonitor::Restart(const WindowHandle &window) {
    std::shared_ptr<State> state = state_;
    return passes_->Restart([state, window](std::stop_token stop) {
        ServerMonitorPass(state, window, stop);
    }) != SinglePass::Outcome::Stopping;
}

std::optional<std::string> ServerMonitor::AlertToShow(bool autoPingAndPrompt) const {
    std::lock_guard g(state_->lock);
    if (!autoPingAndPrompt || state_->text.empty() || !state_->pending)
        return std::nullopt;
    return Format("服务器网速慢，详细信息：\r\n%s", state_->text.c_str());
}

void ServerMonitor::AlertClosed() {
    Reset();
}

void ServerMonitor::Reset() {
    std::lock_guard g(state_->lock);
    state_->text.clear();
    state_->pending = false;
}

std::string ServerMonitor::AlertText() const {
    std::lock_guard g(state_->lock);
    return state_->text;
}

bool ServerMonitor::AlertPending() const {
    std::lock_guard g(state_->lock);
    return state_->pending;
}

void ServerMonitorPass(const std::shared_ptr<ServerMonitor::State> &state,
                       const WindowHandle &window, std::stop_token stop) {
    std::string list = AppSettings.Snapshot().PingAddress;
    PingRunner runner;
    {
        std::lock_guard g(state->lock);
        runner = state->runner;
    }
    for (const std::string &host : SplitPingAddress(list)) {
        if (stop.stop_requested())
            return;
        std::string log = runner(host, stop);
        if (stop.stop_requested())
            return;
        if (!log.empty()) {
            std::lock_guard g(state->lock);
            state->text += log;
            state->pending = true;
        }
        if (!Clock().SleepFor(stop, std::chrono::milliseconds(kServerPauseMs)))
            return;
    }
    SettingsRecord now = AppSettings.Snapshot();
    if (now.AutoPingAndPrompt != 0) {
        long long ms = static_cast<long long>(now.PingDelay) * 60000;
        window.SetTimer(kServerMonitorTimer,
                        static_cast<int>(std::clamp<long long>(ms, 1, INT32_MAX)));
    }
}

} // namespace norvex
