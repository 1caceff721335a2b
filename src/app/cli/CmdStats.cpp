#include "app/cli/Cli.h"

#include "app/cli/CliSettings.h"
#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "platform/Codepage.h"
#include "sitestats/AnalyticsFetch.h"
#include "sitestats/AnalyticsHttp.h"
#include "sitestats/TavoFetch.h"

namespace norvex::cli {
namespace {

void PutCount(Json &j, const char *key, const std::optional<int64_t> &v) {
    if (v)
        j.Int(key, *v);
    else
        j.Null(key);
}

// The statistics account of the float window's own service, as specified.
int RunAccount(const Options &opt, const CInitFile &ini) {
    SettingsRecord account = AppSettings.Snapshot();
    if (account.WebID == 0) {
        PrintError("norvex-cli: no statistics account is set (TAVO WebID is 0)");
        return kNothing;
    }
    TavoFetchResult fetched = FetchTavoCounters(account.WebID, account.PWD, ini);
    // What the float window would show now: the fresh counters, or the stored ones.
    TavoCounters shown = ReadTavoCounters(ini);
    if (opt.json) {
        Json j;
        j.BeginObject()
            .String("source", AnalyticsKindName(AnalyticsKind::Tavo))
            .Bool("fetched", fetched.stored)
            .String("IP", shown.ip)
            .String("PV", shown.pv)
            .Null("visitors_now");
        PutCount(j, "visitors_today",
                 fetched.stored ? AnalyticsCount(nlohmann::json(shown.ip)) : std::nullopt);
        PutCount(j, "pageviews_today",
                 fetched.stored ? AnalyticsCount(nlohmann::json(shown.pv)) : std::nullopt);
        j.EndObject().PrintOut();
    } else {
        PrintLine("IP: " + shown.ip);
        PrintLine("PV: " + shown.pv);
    }
    if (fetched.writeFault != IniWriteFault::None) {
        PrintError("norvex-cli: the counters (IP " + fetched.ip + ", PV " + fetched.pv +
                   ") could not be stored in " + Utf8ToCp936(ini.path) + ": " +
                   WriteFaultReason(fetched.writeFault));
        return kNothing;
    }
    if (!fetched.stored) {
        PrintError("norvex-cli: the statistics service gave no counters; the stored ones "
                   "are unchanged");
        return kNothing;
    }
    return kOk;
}

int RunStats(const Options &opt, const std::vector<std::string> &args) {
    if (!args.empty())
        return UsageError("stats");
    if (!LoadSettingsOrSay())
        return kNothing;
    CInitFile ini;
    const AnalyticsConfig cfg = ReadAnalyticsConfig(ini);
    if (cfg.kind == AnalyticsKind::Tavo)
        return RunAccount(opt, ini);
    if (!AnalyticsConfigured(cfg)) {
        PrintError(std::string("norvex-cli: ANALYTICS SiteId and Token are needed for ") +
                   AnalyticsKindName(cfg.kind));
        return kNothing;
    }
    const AnalyticsFetchResult r = FetchAnalyticsCounters(cfg, ini);
    const AnalyticsFigures &f = r.figures;
    if (opt.json) {
        Json j;
        j.BeginObject().String("source", AnalyticsKindName(cfg.kind)).Bool("fetched", r.stored);
        PutCount(j, "visitors_now", f.visitorsNow);
        PutCount(j, "visitors_today", f.visitorsToday);
        PutCount(j, "pageviews_today", f.pageviewsToday);
        if (f.state != AnalyticsState::Ok)
            j.String("error", AnalyticsStateText(f));
        j.EndObject().PrintOut();
    } else if (f.state == AnalyticsState::Ok) {
        auto n = [](const std::optional<int64_t> &v) {
            return v ? std::to_string(*v) : std::string("--");
        };
        PrintLine(std::string("来源: ") + AnalyticsKindTitle(cfg.kind));
        PrintLine("在线: " + n(f.visitorsNow));
        PrintLine("IP: " + n(f.visitorsToday));
        PrintLine("PV: " + n(f.pageviewsToday));
    }
    if (f.state != AnalyticsState::Ok) {
        PrintError("norvex-cli: " + AnalyticsStateText(f) + " (" + f.why + ")");
        return kNothing;
    }
    if (r.writeFault != IniWriteFault::None) {
        PrintError("norvex-cli: the figures could not be stored in " + Utf8ToCp936(ini.path) +
                   ": " + WriteFaultReason(r.writeFault));
        return kNothing;
    }
    return kOk;
}

Registrar reg({"stats", "",
               "fetch today's visitors (online, unique) and pageviews once from the configured "
               "source (ANALYTICS Kind, the statistics account by default) and store them",
               RunStats});

} // namespace
} // namespace norvex::cli
