#include "app/cli/Cli.h"

#include "core/Observation.h"
#include "platform/Codepage.h"
#include "sitestats/SiteFigures.h"
#include "sitestats/SiteRank.h"
#include "sitestats/TrancoList.h"

namespace norvex::cli {
namespace {

int RunRank(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() != 1 || args[0].empty())
        return UsageError("rank");
    const std::string site = Utf8ToCp936(args[0]);
    TrancoList list;
    const int64_t now = UtcNowSeconds();
    const SiteRank r = QuerySiteRank(site, list, now);
    RecordObservations(RankObservations(r, now, source::kCli));
    if (opt.json) {
        Json j;
        j.BeginObject().String("site", site).String("domain", r.domain).String("source", "tranco");
        if (r.rank)
            j.Int("rank", *r.rank);
        else
            j.Null("rank");
        if (r.date.empty())
            j.Null("date");
        else
            j.String("date", r.date);
        auto change = [&j](const char *key, const std::optional<int64_t> &v) {
            if (v)
                j.Int(key, *v);
            else
                j.Null(key);
        };
        change("change_1d", r.change1d);
        change("change_30d", r.change30d);
        j.String("state", r.state == RankState::Ranked      ? "ranked"
                          : r.state == RankState::NotListed ? "not-listed"
                                                            : "no-answer");
        j.EndObject().PrintOut();
    } else if (r.state != RankState::NoAnswer) {
        PrintLine(site + " (" + r.domain + ")");
        PrintLine("综合排名: " + RankText(r) + (r.date.empty() ? "" : "  [" + r.date + "]"));
        if (r.state == RankState::Ranked)
            PrintLine("排名趋势: " + RankChangeText(r));
    }
    if (!r.why.empty())
        PrintError("norvex-cli: " + r.why);
    if (r.state == RankState::NoAnswer) {
        PrintError("norvex-cli: neither the daily list nor its API answered");
        return kNothing;
    }
    return r.state == RankState::Ranked ? kOk : kNothing;
}

Registrar reg({"rank", "SITE",
               "the site's rank in today's top-million list (kept in the data folder, fetched "
               "at most daily) and its change over a day and 30 days",
               RunRank});

} // namespace
} // namespace norvex::cli
