/*
 * Works out a site's Tranco rank. QuerySiteRank reduces the typed site to its registered domain,
 * reads the locally kept daily list (refreshing it first when asked), and then optionally asks the
 * API for recent days. The API fills in the rank when the list lacks it and gives the 1-day and
 * 30-day changes. The file also converts between "YYYY-MM-DD" and Unix days, and builds the
 * panel's rank and change texts.
 */
#include "sitestats/SiteRank.h"

#include "nettools/IdnName.h"
#include "platform/Text.h"
#include "sitestats/TrancoApi.h"
#include "sitestats/TrancoList.h"
#include "web/RegisteredDomain.h"
#include "web/Uri.h"

#include <ctime>

namespace norvex {
namespace {

std::optional<int64_t> DayOf(const std::string &iso) {
    return DayOfIso(iso);
}

// No change gives "--", zero gives the flat text, and otherwise an arrow and the size: a change of
// -12 gives "↑12".
std::string ChangePart(const char *label, const std::optional<int64_t> &change) {
    if (!change)
        return Format("%s--", label);
    if (*change == 0)
        return Format("%s持平", label);
    // A smaller rank number is a rise.
    return Format("%s%s%lld", label, *change < 0 ? "↑" : "↓",
                  static_cast<long long>(*change < 0 ? -*change : *change));
}

} // namespace

// Only exactly ten characters are read, so a date with a time part gives nothing. The date is
// taken as UTC midnight, so the division is exact.
std::optional<int64_t> DayOfIso(const std::string &iso) {
    std::tm tm{};
    if (iso.size() != 10 || !strptime(iso.c_str(), "%Y-%m-%d", &tm))
        return std::nullopt;
    return static_cast<int64_t>(timegm(&tm)) / 86400;
}

// The inverse of DayOfIso: midnight UTC of the day, printed with zero padding.
std::string IsoDay(int64_t unixDay) {
    const time_t t = static_cast<time_t>(unixDay * 86400);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return Format("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The host is converted from code page 936 to ASCII before the registered domain is taken; a host
// that is refused, or that cannot be parsed, gives an empty string.
std::string RankDomainOf(const std::string &site) {
    CUri uri(site);
    std::string scheme, host, path;
    uint16_t port = 0;
    if (!uri.Parse(scheme, host, path, port) || host.empty())
        return {};
    std::string ascii;
    if (WhoisNameFromCp936(host, ascii) == WhoisNameForm::Refused)
        return {};
    std::string reg = RegisteredDomain(ascii);
    return reg.empty() ? std::string() : reg;
}

SiteRank QuerySiteRank(const std::string &site, TrancoList &list, int64_t now,
                       const SiteRankOptions &options, std::stop_token stop) {
    SiteRank r;
    r.site = site;
    r.domain = RankDomainOf(site);
    if (r.domain.empty()) {
        // An address or a bare public suffix is never a registered domain in the list.
        r.state = RankState::NotListed;
        r.why = "no registered domain";
        return r;
    }
    // A failed refresh only records its reason; any list kept from before is still used below.
    if (options.refreshList) {
        const TrancoRefreshResult refreshed = list.Refresh(now, stop);
        if (refreshed.state == TrancoRefresh::Failed)
            r.why = "the daily list: " + refreshed.why;
    }
    // Without a kept list the state stays NoAnswer, which the API step can still change.
    if (list.Available()) {
        r.source = "tranco-list";
        r.date = IsoDay(list.Day());
        r.rank = list.Find(r.domain);
        r.state = r.rank ? RankState::Ranked : RankState::NotListed;
    }
    if (!options.askApi)
        return r;
    const TrancoApiResult api = QueryTrancoApi(r.domain, stop);
    if (api.state == TrancoApiState::Ok) {
        const TrancoDayRank &last = api.ranks.back();
        if (!r.rank) {
            // The API's latest day wins when no list was kept, or when the list had no rank and
            // the API's day is the same or later. An unparseable API date is never counted as
            // later.
            if (r.state == RankState::NoAnswer || DayOf(last.date) >= DayOf(r.date)) {
                // No list kept, or the API knows a later day than the kept list.
                r.rank = last.rank;
                r.date = last.date;
                r.source = "tranco-api";
                r.state = RankState::Ranked;
            }
        }
        const auto lastDay = DayOf(last.date);
        // Changes are latest rank minus earlier rank, so -12 means the site rose 12 places.
        // change30d takes the first entry in the API's order that is earlier and within 30 days.
        for (const TrancoDayRank &d : api.ranks) {
            const auto day = DayOf(d.date);
            if (!day || !lastDay)
                continue;
            if (*lastDay - *day == 1)
                r.change1d = static_cast<int64_t>(last.rank) - d.rank;
            if (*lastDay - *day <= 30 && !r.change30d && *day < *lastDay)
                r.change30d = static_cast<int64_t>(last.rank) - d.rank;
        }
    } else if (api.state == TrancoApiState::NotListed) {
        if (r.state == RankState::NoAnswer)
            r.state = RankState::NotListed;
        if (r.state == RankState::NotListed && r.source.empty())
            r.source = "tranco-api";
    } else if (r.why.empty() || r.state == RankState::NoAnswer) {
        r.why += (r.why.empty() ? "" : "; ") + std::string("the API: ") + api.why;
    }
    return r;
}

std::string RankText(const SiteRank &r) {
    switch (r.state) {
    case RankState::Ranked:
        // Ranked without a value gives empty text rather than 0.
        return r.rank ? Format("%u", *r.rank) : std::string();
    case RankState::NotListed:
        return "未进入前一百万";
    case RankState::NoAnswer:
        break;
    }
    return {};
}

std::string RankChangeText(const SiteRank &r) {
    if (r.state != RankState::Ranked)
        return {};
    // Only a Ranked site has a course; the day part comes first, then the month part.
    return ChangePart("日", r.change1d) + " " + ChangePart("月", r.change30d);
}

} // namespace norvex
