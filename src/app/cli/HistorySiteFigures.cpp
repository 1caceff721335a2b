#include "app/cli/HistorySiteFigures.h"

#include "app/cli/CliHistory.h"
#include "app/cli/HistoryOutput.h"
#include "history/HistoryStore.h"
#include "history/SiteFigureHistory.h"
#include "platform/Codepage.h"
#include "sitestats/SiteFigures.h"

namespace norvex::cli {
namespace {

SiteFigureFilter FilterOf(const std::string &what, const std::string &site) {
    SiteFigureFilter f;
    f.sites = SiteFigureNames(site);
    if (what == "rank")
        f.service = "tranco";
    else if (what == "speed")
        f.service = "crux";
    else
        f.service = "analytics";
    return f;
}

} // namespace

bool NamesSite(const std::vector<std::string> &args, size_t literalFrom) {
    for (size_t i = 1; i < args.size(); ++i) {
        if (i >= literalFrom)
            return true;
        if (args[i] == "--since" || args[i] == "--until")
            ++i;
        else if (!args[i].empty() && args[i][0] != '-')
            return true;
    }
    return false;
}

int RunSiteFigureHistory(const Options &opt, const std::vector<std::string> &args) {
    std::string site;
    TimeRange range;
    bool daily = false, csv = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        const bool more = i + 1 < args.size();
        // Words after "--": the site, which may start with '-'.
        if (i >= opt.literalFrom) {
            if (!site.empty() || a.empty())
                return UsageError("history");
            site = Utf8ToCp936(a);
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
    const SiteFigureFilter filter = FilterOf(args[0], site);
    if (filter.sites.empty())
        return UsageError("history");
    const RowFormat fmt = opt.json ? RowFormat::Json : csv ? RowFormat::Csv : RowFormat::Text;
    if (daily) {
        // The last figure fetched for each day the figures are for.
        RowPrinter out(fmt, {"day", "source", "metric", "value", "fetched"});
        const int64_t from =
            range.since == TimeRange{}.since ? INT64_MIN / 2 : HistoryDayOf(range.since);
        const int64_t to =
            range.until == TimeRange{}.until ? INT64_MAX / 2 : HistoryDayOf(range.until - 1) + 1;
        const bool used = CliHistory()->Use([&](HistoryStore &s) {
            for (const SiteFigurePoint &p : SiteFigurePoints(s, filter, from, to))
                out.Row({Cell::Of(IsoDay(p.day)), Cell::Of(p.service), Cell::Of(p.metric),
                         Cell::Of(std::optional<double>(p.value)), Cell::Of(IsoTime(p.fetched))});
        });
        const size_t rows = out.Finish();
        return used && rows ? kOk : kNothing;
    }
    RowPrinter out(
        fmt, {"time", "site", "source", "metric", "day", "ok", "value", "reason", "fetched_by"});
    const bool used = CliHistory()->Use([&](HistoryStore &s) {
        ForEachSiteFigure(s, filter, range, [&](const SiteFigureObservation &o) {
            const Cell value = o.hasValue ? Cell::Of(std::optional<double>(o.value)) : Cell{};
            if (fmt == RowFormat::Text)
                out.Row({Cell::Of(IsoTime(o.time)), Cell::Of(o.site), Cell::Of(o.service),
                         Cell::Of(o.metric), Cell::Of(IsoDay(o.day)),
                         o.hasValue ? value
                         : o.ok     ? Cell::Of(o.reason)
                                    : Cell::Of("失败: " + o.reason)});
            else
                out.Row({Cell::Of(IsoTime(o.time)), Cell::Of(o.site), Cell::Of(o.service),
                         Cell::Of(o.metric), Cell::Of(IsoDay(o.day)), Cell::Flag(o.ok), value,
                         o.reason.empty() ? Cell{} : Cell::Of(o.reason), Cell::Of(o.source)});
        });
    });
    const size_t rows = out.Finish();
    return used && rows ? kOk : kNothing;
}

} // namespace norvex::cli
