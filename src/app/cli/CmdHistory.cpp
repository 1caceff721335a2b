#include "app/cli/Cli.h"

#include "app/SettingsHistory.h"
#include "app/cli/CliHistory.h"
#include "app/cli/CmdAlert.h"
#include "app/cli/HistoryOutput.h"
#include "app/cli/HistorySiteFigures.h"
#include "app/cli/HistoryWebmaster.h"
#include "health/WatchConfig.h"
#include "history/HistoryQuery.h"
#include "history/HistoryRetention.h"
#include "history/HistoryStore.h"
#include "platform/Codepage.h"
#include "platform/Text.h"
#include "seo/EngineDefs.h"
#include "seo/SeoEngines.h"
#include "seo/SeoObservations.h"

#include <cstdlib>
#include <sys/stat.h>

namespace norvex::cli {
namespace {

struct HistoryArgs {
    std::string subject; // SITE or HOST
    bool links = false;
    std::string engine;
    TimeRange range;
    bool daily = false;
    bool csv = false;
    int days = 0; // prune --days
};

int Usage() {
    return UsageError("history");
}

// Parses what follows "history KIND"; `allowed` lists the options KIND takes.
// Words from `literalFrom` on followed "--": a site may then start with '-'.
bool ParseArgs(const std::vector<std::string> &args, std::string_view allowed, bool wantsSubject,
               HistoryArgs &out, size_t literalFrom = static_cast<size_t>(-1)) {
    auto allows = [&](std::string_view opt) {
        return allowed.find(std::string(opt) + " ") != std::string_view::npos;
    };
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool hasValue = i + 1 < args.size();
        if (i >= literalFrom) {
            if (!wantsSubject || !out.subject.empty() || a.empty())
                return false;
            out.subject = Utf8ToCp936(a);
            continue;
        }
        if (!a.empty() && a[0] == '-' && !allows(a))
            return false;
        if (a == "--links") {
            out.links = true;
        } else if (a == "--daily") {
            out.daily = true;
        } else if (a == "--csv") {
            out.csv = true;
        } else if (a == "--engine" && hasValue) {
            out.engine = args[++i];
            // One of the seven, or an engine a definitions file added.
            if (!FindSeoEngine(out.engine) && !FindEngineDef(out.engine)) {
                PrintError("norvex-cli: unknown engine: " + Utf8ToCp936(out.engine));
                return false;
            }
        } else if ((a == "--since" || a == "--until") && hasValue) {
            std::optional<int64_t> t = ParseIsoTime(args[++i], a == "--until");
            if (!t) {
                PrintError("norvex-cli: not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]Z): " +
                           Utf8ToCp936(args[i]));
                return false;
            }
            (a == "--since" ? out.range.since : out.range.until) = *t;
        } else if (a == "--days" && hasValue) {
            char *end = nullptr;
            long v = std::strtol(args[++i].c_str(), &end, 10);
            if (*end || v < 1 || v > 100000)
                return false;
            out.days = static_cast<int>(v);
        } else if (wantsSubject && out.subject.empty() && !a.empty() && a[0] != '-') {
            out.subject = Utf8ToCp936(a);
        } else {
            return false;
        }
    }
    return !wantsSubject || !out.subject.empty();
}

RowFormat FormatOf(const Options &opt, const HistoryArgs &h) {
    return opt.json ? RowFormat::Json : h.csv ? RowFormat::Csv : RowFormat::Text;
}

// Days [from, to) covering the time range; "for ever" ends tomorrow.
std::pair<int64_t, int64_t> DayRange(const TimeRange &r) {
    int64_t from = r.since == TimeRange{}.since ? 0 : HistoryDayOf(r.since);
    int64_t to = r.until == TimeRange{}.until ? HistoryDayOf(UtcNowSeconds()) + 1
                                              : HistoryDayOf(r.until - 1) + 1;
    return {from, to};
}

std::vector<Cell> DailyCells(const DailyPoint &p) {
    return {Cell::Of(IsoDay(p.day)), Cell::Of(p.series), Cell::Of(p.count), Cell::Of(p.failures),
            Cell::Of(p.min),         Cell::Of(p.avg),    Cell::Of(p.max)};
}

int Finish(bool used, RowPrinter &printer) {
    size_t rows = printer.Finish();
    if (!used)
        return kNothing;
    return rows ? kOk : kNothing;
}

int RunSeo(const Options &opt, const HistoryArgs &h) {
    std::string site = SeoHistorySite(h.subject);
    int kind = h.links ? kSeoBacklinks : kSeoInclusion;
    RowFormat fmt = FormatOf(opt, h);
    if (h.daily) {
        RowPrinter out(fmt, {"day", "engine", "count", "failures", "min", "avg", "max"});
        bool used = CliHistory()->Read([&](HistoryStore &s) {
            auto [from, to] = DayRange(h.range);
            for (const DailyPoint &p : SeoDaily(s, site, kind, from, to))
                if (h.engine.empty() || p.series == h.engine)
                    out.Row(DailyCells(p));
        });
        return Finish(used, out);
    }
    RowPrinter out(fmt, {"time", "site", "engine", "kind", "ok", "count", "text", "source"});
    SeoSelection sel{site, kind, h.engine, h.range};
    bool used = CliHistory()->Read([&](HistoryStore &s) {
        ForEachSeo(s, sel, [&](const SeoObservation &o, std::optional<int64_t> value) {
            if (fmt == RowFormat::Text)
                out.Row({Cell::Of(IsoTime(o.time)), Cell::Of(o.engine),
                         Cell::Of(o.ok ? o.text : std::string("失败")), Cell::Of(o.source)});
            else
                out.Row({Cell::Of(IsoTime(o.time)), Cell::Of(o.site), Cell::Of(o.engine),
                         Cell::Of(o.kind ? "backlinks" : "inclusion"), Cell::Flag(o.ok),
                         Cell::Of(value), o.ok ? Cell::Of(o.text) : Cell{}, Cell::Of(o.source)});
        });
    });
    return Finish(used, out);
}

int RunPing(const Options &opt, const HistoryArgs &h) {
    RowFormat fmt = FormatOf(opt, h);
    auto ms = [](int v) { return v >= 0 ? std::optional<int64_t>(v) : std::nullopt; };
    if (h.daily) {
        RowPrinter out(fmt, {"day", "host", "runs", "failures", "min", "avg", "max"});
        bool used = CliHistory()->Read([&](HistoryStore &s) {
            auto [from, to] = DayRange(h.range);
            for (const DailyPoint &p : PingDaily(s, h.subject, from, to))
                out.Row(DailyCells(p));
        });
        return Finish(used, out);
    }
    RowPrinter out(
        fmt, {"time", "host", "address", "ok", "sent", "received", "min", "avg", "max", "source"});
    bool used = CliHistory()->Read([&](HistoryStore &s) {
        ForEachPing(s, h.subject, h.range, [&](const PingObservation &o) {
            if (fmt == RowFormat::Text) {
                std::string rtt = o.rttAvg >= 0
                                      ? Format("%d/%d/%d ms", o.rttMin, o.rttAvg, o.rttMax)
                                      : std::string("-");
                out.Row({Cell::Of(IsoTime(o.time)), Cell::Of(o.address),
                         Cell::Of(o.ok ? Format("%d/%d", o.received, o.sent) : std::string("失败")),
                         Cell::Of(rtt), Cell::Of(o.source)});
            } else {
                out.Row({Cell::Of(IsoTime(o.time)), Cell::Of(o.host),
                         o.address.empty() ? Cell{} : Cell::Of(o.address), Cell::Flag(o.ok),
                         Cell::Of(std::optional<int64_t>(o.sent)),
                         Cell::Of(std::optional<int64_t>(o.received)), Cell::Of(ms(o.rttMin)),
                         Cell::Of(ms(o.rttAvg)), Cell::Of(ms(o.rttMax)), Cell::Of(o.source)});
            }
        });
    });
    return Finish(used, out);
}

int RunStats(const Options &opt, const HistoryArgs &h) {
    RowFormat fmt = FormatOf(opt, h);
    RowPrinter out(fmt, {"time", "ok", "ip", "pv", "ip_text", "pv_text", "source"});
    bool used = CliHistory()->Read([&](HistoryStore &s) {
        ForEachStats(
            s, h.range,
            [&](const StatsObservation &o, std::optional<int64_t> ip, std::optional<int64_t> pv) {
                if (fmt == RowFormat::Text)
                    out.Row({Cell::Of(IsoTime(o.time)),
                             Cell::Of(o.ok ? "IP: " + o.ip : std::string("失败")),
                             Cell::Of(o.ok ? "PV: " + o.pv : std::string()), Cell::Of(o.source)});
                else
                    out.Row({Cell::Of(IsoTime(o.time)), Cell::Flag(o.ok), Cell::Of(ip),
                             Cell::Of(pv), o.ok ? Cell::Of(o.ip) : Cell{},
                             o.ok ? Cell::Of(o.pv) : Cell{}, Cell::Of(o.source)});
            });
    });
    return Finish(used, out);
}

// What a check found, in one word or two: the HTTP status and times, or the days left.
std::string Finding(const HealthObservation &o) {
    std::string out;
    if (o.status >= 0)
        out = Format("HTTP %d", o.status);
    if (o.totalMs >= 0) {
        if (!out.empty())
            out += ' ';
        out += o.firstByteMs >= 0 ? Format("%ld/%ld ms", o.firstByteMs, o.totalMs)
                                  : Format("%ld ms", o.totalMs);
    }
    if (o.hasDays) {
        if (!out.empty())
            out += ' ';
        out += Format("%lld days", static_cast<long long>(o.daysLeft));
    }
    return out.empty() ? std::string("-") : out;
}

// One line per check in the text form: a reason with a line break stays on its line.
std::string OneLine(std::string text) {
    for (char &c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    return text;
}

// SITE as the site watch keys it: "Example.com", "https://example.com/" and
// "example.com:443" are the site "example.com"; anything else is looked up as given.
std::string HealthSite(const std::string &subject) {
    WatchedSite site;
    return ParseWatchedUrl(subject, site) ? site.name : subject;
}

int RunHealth(const Options &opt, const HistoryArgs &h) {
    std::string site = HealthSite(h.subject);
    RowFormat fmt = FormatOf(opt, h);
    auto opt64 = [](long v) { return v >= 0 ? std::optional<int64_t>(v) : std::nullopt; };
    if (h.daily) {
        RowPrinter out(fmt, {"day", "check", "checks", "ok", "warnings", "failures", "min", "avg",
                             "max", "days_left"});
        bool used = CliHistory()->Read([&](HistoryStore &s) {
            auto [from, to] = DayRange(h.range);
            for (const HealthDailyPoint &p : HealthDaily(s, site, from, to))
                out.Row({Cell::Of(IsoDay(p.day)), Cell::Utf8(p.check), Cell::Of(p.checks),
                         Cell::Of(p.ok), Cell::Of(p.warnings), Cell::Of(p.failures),
                         Cell::Of(p.msMin), Cell::Of(p.msAvg), Cell::Of(p.msMax),
                         Cell::Of(p.daysLeftMin)});
        });
        return Finish(used, out);
    }
    RowPrinter out(fmt, {"time", "site", "check", "level", "state", "status", "first_byte_ms",
                         "total_ms", "days_left", "detail", "source"});
    bool used = CliHistory()->Read([&](HistoryStore &s) {
        ForEachHealth(s, site, h.range, [&](const HealthObservation &o) {
            if (fmt == RowFormat::Text) {
                std::vector<Cell> cells = {Cell::Of(IsoTime(o.time)),
                                           Cell::Utf8(o.check),
                                           Cell::Of(HealthLevelName(o.level)),
                                           Cell::Utf8(o.state),
                                           Cell::Of(Finding(o)),
                                           Cell::Utf8(o.source)};
                if (!o.detail.empty())
                    cells.push_back(Cell::Utf8(OneLine(o.detail)));
                out.Row(cells);
            } else {
                out.Row({Cell::Of(IsoTime(o.time)), Cell::Of(o.site), Cell::Utf8(o.check),
                         Cell::Of(HealthLevelName(o.level)), Cell::Utf8(o.state),
                         Cell::Of(opt64(o.status)), Cell::Of(opt64(o.firstByteMs)),
                         Cell::Of(opt64(o.totalMs)), o.hasDays ? Cell::Of(o.daysLeft) : Cell{},
                         o.detail.empty() ? Cell{} : Cell::Utf8(o.detail), Cell::Utf8(o.source)});
            }
        });
    });
    return Finish(used, out);
}

int RunPrune(const Options &opt, const HistoryArgs &h) {
    int days = h.days ? h.days : HistoryRawDays();
    MaintenanceResult r;
    bool used =
        CliHistory()->Use([&](HistoryStore &s) { r = MaintainHistory(s, UtcNowSeconds(), days); });
    if (!used)
        return kNothing;
    if (opt.json) {
        Json j;
        j.BeginObject()
            .Int("daysRolledUp", r.daysRolledUp)
            .Int("rowsDeleted", r.rowsDeleted)
            .Int("keepDays", days)
            .EndObject()
            .PrintOut();
    } else {
        PrintLine(Format("rolled up %d day(s); removed %lld raw row(s) older than %d days",
                         r.daysRolledUp, static_cast<long long>(r.rowsDeleted), days));
    }
    return kOk;
}

long long FileSize(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

int RunVacuum(const Options &opt) {
    long long before = 0, after = 0;
    std::string path;
    bool used = CliHistory()->Use([&](HistoryStore &s) {
        path = s.Path();
        before = FileSize(path) + FileSize(path + "-wal");
        s.Db().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        s.Db().Exec("VACUUM");
        s.Db().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        after = FileSize(path) + FileSize(path + "-wal");
    });
    if (!used)
        return kNothing;
    if (opt.json)
        Json()
            .BeginObject()
            .Int("bytesBefore", before)
            .Int("bytesAfter", after)
            .EndObject()
            .PrintOut();
    else
        PrintLine(Format("%s: %lld bytes before, %lld after", path.c_str(), before, after));
    return kOk;
}

int RunHistory(const Options &opt, const std::vector<std::string> &args) {
    if (args.empty())
        return Usage();
    const std::string &what = args[0];
    HistoryArgs h;
    constexpr std::string_view kListing = "--since --until --daily --csv ";
    if (what == "seo") {
        if (!ParseArgs(args, "--links --engine --since --until --daily --csv ", true, h,
                       opt.literalFrom))
            return Usage();
        return RunSeo(opt, h);
    }
    if (what == "ping") {
        if (!ParseArgs(args, kListing, true, h, opt.literalFrom))
            return Usage();
        return RunPing(opt, h);
    }
    if (what == "health") {
        if (!ParseArgs(args, kListing, true, h, opt.literalFrom))
            return Usage();
        return RunHealth(opt, h);
    }
    if (what == "webmaster")
        return RunWebmasterHistory(opt, args);
    if (what == "rank" || what == "speed" || (what == "stats" && NamesSite(args, opt.literalFrom)))
        return RunSiteFigureHistory(opt, args);
    if (what == "stats") {
        if (!ParseArgs(args, "--since --until --csv ", false, h))
            return Usage();
        return RunStats(opt, h);
    }
    if (what == "prune") {
        if (!ParseArgs(args, "--days ", false, h))
            return Usage();
        return RunPrune(opt, h);
    }
    if (what == "alerts")
        return RunHistoryAlerts(opt, args);
    if (what == "vacuum") {
        if (args.size() != 1)
            return Usage();
        return RunVacuum(opt);
    }
    return Usage();
}

Registrar reg({"history",
               "seo SITE | ping HOST | health SITE | webmaster SITE [--source bing|google|yandex] "
               "| rank SITE | speed SITE | stats [SITE] | alerts | prune | vacuum",
               "the kept observations: search-engine counts of SITE (with --links backlinks, "
               "--engine NAME one engine), "
               "ping runs of HOST, site-health checks of a watched SITE (HTTP, certificate, "
               "domain), webmaster figures of SITE, the daily list's rank, real-user speed and "
               "the analytics service's visitors of SITE, statistics counters, alerts with their "
               "delivery state; one row per observation (--daily: "
               "one per day and series) as text, CSV or JSON, times in UTC; prune rolls up "
               "finished days and removes raw rows older than --days (default [HISTORY] "
               "RawDays, 400); vacuum compacts the file; listings take [--since DATE] "
               "[--until DATE] [--daily] [--csv]",
               RunHistory});

} // namespace
} // namespace norvex::cli
