#include "app/cli/CmdAlert.h"

#include "alerts/AlertConfig.h"
#include "alerts/WebhookChannel.h"
#include "app/cli/CliHistory.h"
#include "app/cli/CliSettings.h"
#include "history/AlertRows.h"
#include "history/HistoryRecorder.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <CLI/CLI.hpp>

#include <ctime>

namespace norvex::cli {
namespace {

// `--test`, declared on the subcommand.
bool gTestFlag = false;

int RunAlert(const Options &opt, const std::vector<std::string> &args) {
    if (!args.empty() || !gTestFlag)
        return UsageError("alert");
    if (!LoadSettingsOrSay())
        return kNothing;
    AlertChannels read = ReadAlertChannels(SettingsFilePath());
    for (const std::string &p : read.problems)
        PrintError("norvex-cli: channel not used: " + p);
    if (read.channels.empty()) {
        PrintError("没有可用的告警渠道：请在设置文件的 [ALERT] 和 [ALERT_n] 中添加。");
        return kNothing;
    }
    AlertMessage m = TestAlertMessage(static_cast<int64_t>(std::time(nullptr)));
    std::stop_source never;
    bool all = read.problems.empty();
    for (const auto &c : read.channels) {
        AlertSendResult r = c->Send(m, never.get_token());
        all &= r.ok;
        if (opt.json)
            Json()
                .BeginObject()
                .String("channel", c->name)
                .Bool("sent", r.ok)
                .String("error", r.error)
                .EndObject()
                .PrintOut();
        else
            PrintLine(c->name + ": " + (r.ok ? std::string("已发送") : "发送失败：" + r.error));
    }
    return all ? kOk : kNothing;
}

Registrar reg({"alert", "--test",
               "sends a test message through every alert channel of the settings file "
               "([ALERT_n]); exit 1 when any channel failed",
               RunAlert},
             [](CLI::App &sub) { sub.add_flag("--test", gTestFlag); });

} // namespace

int RunHistoryAlerts(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() != 1)
        return UsageError("history");
    std::vector<AlertRow> rows;
    bool used = CliHistory()->Use([&](HistoryStore &s) { rows = RecentAlertRows(s, 1000); });
    if (!used)
        return kNothing;
    if (opt.json) {
        Json j;
        j.BeginArray();
        for (const AlertRow &r : rows) {
            j.BeginObject()
                .Int("id", r.id)
                .String("time", IsoUtc(r.created))
                .String("event", AlertEventName(r.message.event))
                .String("subject", r.message.subject)
                .String("title", r.message.title)
                .String("channel", r.channel)
                .String("state", AlertDeliveryName(r.state))
                .Int("attempts", r.attempts);
            if (r.lastError.empty())
                j.Null("error");
            else
                j.String("error", r.lastError);
            j.EndObject();
        }
        j.EndArray().PrintOut();
    } else {
        for (const AlertRow &r : rows)
            PrintLine(IsoUtc(r.created) + "  " + r.channel + "  " + AlertDeliveryName(r.state) +
                      Format("  %d  [", r.attempts) + AlertEventName(r.message.event) + "] " +
                      r.message.title + (r.lastError.empty() ? "" : "  (" + r.lastError + ")"));
    }
    return rows.empty() ? kNothing : kOk;
}

} // namespace norvex::cli
