#include "app/cli/CliHistory.h"

#include "app/SettingsHistory.h"
#include "app/cli/Cli.h"

namespace norvex::cli {
namespace {

std::shared_ptr<HistoryRecorder> &Recorder() {
    static std::shared_ptr<HistoryRecorder> recorder;
    return recorder;
}

} // namespace

void InstallCliHistory() {
    Recorder() = HistoryRecorder::CreateSynchronous(
        ProgramHistoryOptions([](const std::string &text) { PrintError("norvex-cli: " + text); }));
    SetObservationSink(Recorder());
}

std::shared_ptr<HistoryRecorder> CliHistory() {
    if (!Recorder())
        InstallCliHistory();
    return Recorder();
}

bool FinishCliHistory() {
    bool stored = !Recorder() || Recorder()->Dropped() == 0;
    if (Recorder() && Recorder()->Written() > 0)
        Recorder()->Maintain();
    SetObservationSink(nullptr);
    Recorder().reset();
    return stored;
}

} // namespace norvex::cli
