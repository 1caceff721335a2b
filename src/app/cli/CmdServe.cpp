#include "app/cli/Cli.h"

#include "app/SettingsHistory.h"
#include "app/cli/CliSettings.h"
#include "app/serve/HistoryAlertStore.h"
#include "app/serve/MetricsServer.h"
#include "app/serve/ServeAlerts.h"
#include "app/serve/ServeRunner.h"
#include "app/serve/ServeSettings.h"
#include "core/RunnerLock.h"
#include "platform/Codepage.h"
#include "platform/Fd.h"
#include "platform/Logger.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>

namespace norvex::cli {
namespace {

constexpr int kLockRetryMs = 30000;

// `--metrics HOST:PORT|off`, declared on the subcommand; empty: the setting.
std::string gMetricsOption;

// Waits for the monitors' lock of the settings file; nullptr when it cannot be made or
// a stop signal came first (`stopped`).
std::unique_ptr<RunnerLock> TakeRunnerLock(const std::string &ini, int signalFd, bool &stopped) {
    bool said = false;
    for (;;) {
        RunnerLock::Result r = RunnerLock::TryAcquire(ini, RunnerRole::Service);
        if (r.outcome == RunnerLock::Outcome::Acquired)
            return std::move(r.lock);
        if (r.outcome == RunnerLock::Outcome::Failed) {
            LogError("serve", Format("cannot make the lock file %s (errno %d)",
                                     RunnerLock::PathFor(ini).c_str(), r.err));
            return nullptr;
        }
        if (!said) {
            LogWarning("serve", std::string("the ") +
                                    RunnerRoleName(r.holder.value_or(RunnerRole::Desktop)) +
                                    " already runs the monitors of " + ini +
                                    "; waiting until it ends");
            said = true;
        }
        pollfd p{signalFd, POLLIN, 0};
        if (::poll(&p, 1, kLockRetryMs) > 0) {
            signalfd_siginfo info{};
            if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) &&
                info.ssi_signo != SIGHUP) {
                LogInfo("serve", Format("signal %u: stopping", info.ssi_signo));
                stopped = true;
                return nullptr;
            }
        }
    }
}

int RunServe(const Options &, const std::vector<std::string> &args) {
    if (!args.empty())
        return UsageError("serve");
    if (!LoadSettingsOrSay())
        return kNothing;
    const std::string ini = SettingsFilePath();

    // Signals arrive on a descriptor; blocked before any thread starts, so every thread
    // inherits the mask and none is interrupted by them.
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&mask, sig);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    Fd signals(::signalfd(-1, &mask, SFD_CLOEXEC));
    if (!signals.Valid()) {
        LogError("serve", "cannot receive signals");
        return kNothing;
    }

    ServeSettings settings = ReadServeSettings(ini);
    std::string metricsText = gMetricsOption.empty() ? settings.metrics : gMetricsOption;
    MetricsAddress address;
    const bool metricsOn = !EqualsNoCase(Trim(metricsText), "off") && !Trim(metricsText).empty();
    if (metricsOn && !ParseMetricsAddress(metricsText, address)) {
        PrintError("norvex-cli: not an address for the metrics: " + metricsText +
                   " (host:port, e.g. 127.0.0.1:9477, or off)");
        return kUsage;
    }

    bool stopped = false;
    std::unique_ptr<RunnerLock> lock = TakeRunnerLock(ini, signals.Get(), stopped);
    if (!lock)
        return stopped ? kOk : kNothing;

    auto metrics = std::make_shared<MetricsRegistry>();
    MetricsServer server(metrics);
    if (metricsOn) {
        const MetricsAccess &access = settings.access;
        server.SetAccess(access);
        std::string error;
        if (!server.Start(address, error)) {
            LogError("metrics", error);
            return kNothing;
        }
        if (!address.Loopback() && access.Open())
            LogWarning("metrics", "the metrics endpoint answers anyone on the network: set "
                                  "[SERVE] MetricsToken or MetricsUser to require a login");
        LogInfo("metrics",
                Format("serving /metrics on %s port %d", address.host.c_str(), server.Port()));
    }

    std::shared_ptr<HistoryRecorder> history = HistoryRecorder::StartBackground(
        ProgramHistoryOptions([](const std::string &text) { LogError("history", text); }));
    auto sink = std::make_shared<ServeSink>(history, metrics);
    auto alerts =
        std::make_shared<ServeAlerts>(std::make_shared<HistoryAlertStore>(history), metrics);
    alerts->LoadChannels(ini);
    if (!alerts->Start())
        LogError("alerts", "the alert worker did not start");
    std::shared_ptr<ObservationSink> before = CurrentObservationSink();
    SetObservationSink(sink);

    ServeOptions opt;
    opt.settingsPath = ini;
    opt.history = history;
    opt.sink = sink;
    opt.stopWait = std::chrono::milliseconds(3000);
    opt.onAlert = [alerts](const AlertMessage &m) { alerts->Post(m); };
    opt.onReload = [&server, metricsOn, alerts, ini] {
        if (metricsOn)
            server.SetAccess(ReadServeSettings(ini).access);
        alerts->LoadChannels(ini);
    };
    int status;
    {
        ServeRunner runner(std::move(opt));
        status = runner.Run(signals.Get());
    }
    server.Stop();
    alerts->Finish();
    SetObservationSink(before);
    if (history)
        history->Stop(std::chrono::milliseconds(1500));
    LogInfo("serve", "history closed");
    return status;
}

Registrar reg({"serve", "[--metrics HOST:PORT|off]",
               "runs the monitors on their settings' schedules without a window until "
               "SIGTERM (SIGHUP re-reads the settings); logs to stderr; serves /metrics "
               "and /healthz for Prometheus ([SERVE] Metrics, 127.0.0.1:9477 by default)",
               RunServe},
             [](CLI::App &sub) { sub.add_option("--metrics", gMetricsOption); });

} // namespace
} // namespace norvex::cli
