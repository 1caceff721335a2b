#include "app/cli/Cli.h"

#include "core/WorkerThreads.h"
#include "notify/LiveUpdate.h"
#include "notify/LiveUpdateDownload.h"
#include "notify/LiveUpdateHandOver.h"
#include "seo/EngineDefsUpdate.h"
#include "platform/Clock.h"
#include "platform/Fd.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <fcntl.h>
#include <unistd.h>

namespace norvex::cli {
namespace {

// The download and its signature each end within 30 minutes in the updater.
constexpr std::chrono::milliseconds kVerdictWait = std::chrono::minutes(65);

// The server's version; false (after saying why) when its version file could not be
// fetched: a missing or broken file is a failure, not "no new version".
bool FetchServerVersion(double &version) {
    VersionFile file = FetchVersionFile();
    if (!file.ok) {
        PrintError("norvex-cli: the update server's version file could not be read: " + file.error);
        return false;
    }
    // A maintenance page or junk is no version: never "no new version" on its word.
    std::optional<double> offered = ServerVersion(file.text);
    if (!offered) {
        PrintError("更新服务器的版本文件无法识别");
        return false;
    }
    version = *offered;
    return true;
}

int Check(const Options &opt) {
    double version = 0;
    if (!FetchServerVersion(version))
        return kNothing;
    bool newer = version > kOwnVersion;
    bool managed = IsPackageManagedInstall(ExecutablePath());
    if (opt.json) {
        Json j;
        j.BeginObject()
            .String("server", Format("%g", version))
            .String("own", Format("%g", kOwnVersion))
            .Bool("newer", newer)
            .Bool("packageManaged", managed)
            .EndObject()
            .PrintOut();
    } else {
        PrintLine(Format("服务器版本: %.2f", version));
        PrintLine(Format("当前版本: %.2f", kOwnVersion));
        if (!newer)
            PrintLine("没有新版本。");
        else if (managed)
            PrintLine(kPackageManagedText);
        else
            PrintLine("已经有新版本的程序。");
    }
    return kOk;
}

int Install() {
    double version = 0;
    if (!FetchServerVersion(version))
        return kNothing;
    if (!(version > kOwnVersion)) {
        PrintLine("没有新版本。");
        return kNothing;
    }
    if (IsPackageManagedInstall(ExecutablePath())) {
        PrintLine(kPackageManagedText);
        return kNothing;
    }
    // The updater's verdict comes back on a pipe: this exits with it, so a refused
    // signature never ends in success.
    int verdict[2];
    if (::pipe2(verdict, O_CLOEXEC) != 0) {
        PrintError("无法启动更新程序，原来的程序没有改变。");
        return kNothing;
    }
    Fd readEnd(verdict[0]);
    Fd writeEnd(verdict[1]);
    HandOverResult r = HandOver({"update"}, writeEnd.Get());
    writeEnd.Reset();
    if (!r.ok) {
        PrintError(r.error);
        return kNothing;
    }
    PrintLine(Format("正在更新到 %.2f ...", version));
    std::fflush(stdout);
    switch (AwaitUpdaterVerdict(readEnd.Get(), kVerdictWait)) {
    case UpdaterVerdict::kVerified:
        return kOk;
    case UpdaterVerdict::kRefused:
        return kNothing; // the updater has said why
    case UpdaterVerdict::kNoAnswer:
        break;
    }
    PrintError(Format("更新程序在 %d 分钟内没有完成下载和检查，本次更新没有完成。",
                      static_cast<int>(kVerdictWait.count() / 60000)));
    return kNothing;
}

// Runs in the updater copy that Install started.
int RunUpdater() {
    int verdict = TakeUpdaterVerdictPipe();
    UseUpdaterSettings();
    UpdateCheck check = CheckForUpdate();
    if (check.action != UpdateAction::kRunUpdater) {
        PrintError("norvex-cli: the update server offers no newer version; nothing changed");
        SendUpdaterVerdict(verdict, false);
        RemoveUpdaterCopy();
        return kNothing;
    }
    std::shared_ptr<LiveUpdateState> state = LiveUpdateState::FromCommandLine(OwnCommandLine());
    if (!state || !state->Start()) {
        SendUpdaterVerdict(verdict, false);
        RemoveUpdaterCopy();
        return kNothing;
    }
    std::string last;
    for (;;) {
        UpdateProgress p = PollUpdateProgress(*state);
        if (p.text != last)
            PrintLine(Trim(p.text));
        last = p.text;
        LiveUpdateState::Stage stage = state->GetStage();
        // Checked and waiting for the old program to end: the caller may go now.
        if (stage == LiveUpdateState::Stage::kWaiting || stage == LiveUpdateState::Stage::kReplaced)
            SendUpdaterVerdict(verdict, true);
        if (p.outcome == UpdateProgress::Outcome::kReplaced) {
            PrintLine(kUpdateDoneText);
            bool started = StartProgram(state->TargetPath());
            RemoveUpdaterCopy();
            return started ? kOk : kNothing;
        }
        if (p.outcome == UpdateProgress::Outcome::kFailed) {
            PrintLine(p.message);
            SendUpdaterVerdict(verdict, false);
            RemoveUpdaterCopy();
            return kNothing;
        }
        InterruptibleSleep(WorkerThreads::Instance().Token(), std::chrono::milliseconds(500));
    }
}

// The search-engine definitions: signed like the program, kept beside the settings.
int Engines(const Options &opt) {
    const EnginesUpdateResult r = UpdateEngineDefsFromServer();
    const bool ok = r.step == EnginesUpdateStep::Updated || r.step == EnginesUpdateStep::NotNewer;
    if (opt.json)
        Json()
            .BeginObject()
            .Bool("updated", r.step == EnginesUpdateStep::Updated)
            .Int("offered", r.offered)
            .Int("kept", r.kept)
            .String("message", EnginesUpdateText(r))
            .EndObject()
            .PrintOut();
    else if (ok)
        PrintLine(EnginesUpdateText(r));
    else
        PrintError(EnginesUpdateText(r));
    return ok ? kOk : kNothing;
}

int RunUpdaterAndJoin() {
    int rc = RunUpdater();
    // The download worker has finished its last step; let it end before exit.
    WorkerThreads::Instance().JoinAll(std::chrono::seconds(5));
    return rc;
}

int RunUpdate(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() == 1 && IsUpdaterCommandLine(args[0]))
        return RunUpdaterAndJoin();
    if (args.size() == 1 && args[0] == "--check")
        return Check(opt);
    if (args.size() == 1 && args[0] == "--install")
        return Install();
    if (args.size() == 1 && args[0] == "--engines")
        return Engines(opt);
    return UsageError("update");
}

Registrar reg({"update", "--check | --install | --engines",
               "ask the update server for a newer version; --install replaces this program "
               "with the signed new one; --engines fetches newer signed search-engine "
               "definitions",
               RunUpdate});

} // namespace
} // namespace norvex::cli
