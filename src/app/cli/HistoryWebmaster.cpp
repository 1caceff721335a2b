#include "app/cli/HistoryWebmaster.h"

#include "app/cli/CliHistory.h"
#include "app/cli/HistoryOutput.h"
#include "history/HistoryStore.h"
#include "history/WebmasterHistory.h"
#include "platform/Codepage.h"
#include "webmaster/SiteName.h"
#include "webmaster/WebmasterConfig.h"

namespace norvex::cli {

int RunWebmasterHistory(const Options &opt, const std::vector<std::string> &args) {
    std::string site, service;
    TimeRange range;
    bool daily = false, csv = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool more = i + 1 < args.size();
        if (a == "--source" && more && IsWebmasterService(args[i + 1])) {
            service = args[++i];
        } else if ((a == "--since" || a == "--until") && more) {
            std::optional<int64_t> t = ParseIsoTime(args[++i], a == "--until");
            if (!t)
                return UsageError("history");
            (a == "--since" ? range.since : range.until) = *t;
        } else if (a == "--daily") {
            daily = true;
        } else if (a == "--csv") {
            csv = true;
        } else if (site.empty() && !a.empty() && a[0] != '-') {
            site = Utf8ToCp936(a);
        } else {
            return UsageError("history");
        }
    }
    std::string host = HostOfSite(site);
    if (host.empty())
        return UsageError("history");
    RowFormat fmt = opt.json ? RowFormat::Json : csv ? RowFormat::Csv : RowFormat::Text;
    if (daily) {
        // The last figure fetched for each day the figures are for.
        RowPrinter out(fmt, {"day", "source", "metric", "value", "fetched"});
        int64_t from = range.since == TimeRange{}.since ? INT64_MIN / 2 : HistoryDayOf(range.since);
        int64_t to =
            range.until == TimeRange{}.until ? INT64_MAX / 2 : HistoryDayOf(range.until - 1) + 1;
        bool used = CliHistory()->Use([&](HistoryStore &s) {
            for (const WebmasterPoint &p : WebmasterFigures(s, host, service, from, to))
                out.Row({Cell::Of(IsoDay(p.day)), Cell::Of(p.service), Cell::Of(p.metric),
                         Cell::Of(std::optional<double>(p.value)), Cell::Of(IsoTime(p.fetched))});
        });
        size_t rows = out.Finish();
        return used && rows ? kOk : kNothing;
    }
    RowPrinter out(
        fmt, {"time", "site", "source", "metric", "day", "ok", "value", "reason", "fetched_by"});
    bool used = CliHistory()->Use([&](HistoryStore &s) {
        ForEachWebmaster(s, host, service, range, [&](const WebmasterObservation &o) {
            if (fmt == RowFormat::Text)
                out.Row({Cell::Of(IsoTime(o.time)), Cell::Of(o.service), Cell::Of(o.metric),
                         Cell::Of(IsoDay(o.day)),
                         o.ok ? Cell::Of(std::optional<double>(o.value))
                              : Cell::Of("失败: " + o.reason)});
            else
                out.Row({Cell::Of(IsoTime(o.time)), Cell::Of(o.site), Cell::Of(o.service),
                         Cell::Of(o.metric), Cell::Of(IsoDay(o.day)), Cell::Flag(o.ok),
                         o.ok ? Cell::Of(std::optional<double>(o.value)) : Cell{},
                         o.ok ? Cell{} : Cell::Of(o.reason), Cell::Of(o.source)});
        });
    });
    size_t rows = out.Finish();
    return used && rows ? kOk : kNothing;
}

} // namespace norvex::cli
