/*
 * Turns the rank, the real-user speed records and the analytics figures into history rows. Each
 * builder reduces the site to a name (HostOf, or the registered domain) and picks the day the
 * figure is for. It then starts every row from Base and sets ok, hasValue, value and reason
 * afterwards. A failed or empty answer still yields one row carrying the reason, except where a
 * builder returns nothing. SiteFigureNames lists the names under which a site's rows can be found.
 */
#include "sitestats/SiteFigures.h"

#include "platform/Ascii.h"
#include "platform/Text.h"
#include "sitestats/CruxReport.h"

#include <algorithm>
#include <ctime>

namespace norvex {
namespace {

// Fills only the identifying fields; ok, hasValue, value and reason keep their defaults until the
// caller sets them.
SiteFigureObservation Base(std::string site, const char *service, std::string metric, int64_t day,
                           int64_t now, const char *source) {
    SiteFigureObservation o;
    o.time = now;
    o.site = std::move(site);
    o.service = service;
    o.metric = std::move(metric);
    o.day = day;
    o.source = source;
    return o;
}

// The host of a typed site or origin: no scheme, path, port or user, lower case.
std::string HostOf(std::string s) {
    s = Trim(s);
    if (auto p = s.find("://"); p != std::string::npos)
        s.erase(0, p + 3);
    if (auto p = s.find_first_of("/?#"); p != std::string::npos)
        s.erase(p);
    if (auto p = s.rfind('@'); p != std::string::npos)
        s.erase(0, p + 1);
    if (auto p = s.find(':'); p != std::string::npos)
        s.erase(p);
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    return AsciiLower(s);
}

} // namespace

// Ttfb and Count both leave the switch and get "ttfb_ms", and so does any out-of-range value.
const char *CruxMetricKey(CruxMetric m) {
    switch (m) {
    case CruxMetric::Lcp:
        return "lcp_ms";
    case CruxMetric::Inp:
        return "inp_ms";
    case CruxMetric::Cls:
        return "cls";
    case CruxMetric::Fcp:
        return "fcp_ms";
    case CruxMetric::Ttfb:
    case CruxMetric::Count:
        break;
    }
    return "ttfb_ms";
}

// Setting noon and no daylight saving makes timegm read the local date as a UTC date in the middle
// of the day, so dividing by 86400 gives that date's Unix day whatever the offset. For example,
// late evening local time east of UTC still counts as the local date.
int64_t LocalDayOf(int64_t now) {
    const time_t t = static_cast<time_t>(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The local calendar date read as a UTC date.
    tm.tm_hour = 12;
    tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = 0;
    return static_cast<int64_t>(timegm(&tm)) / 86400;
}

std::vector<SiteFigureObservation> RankObservations(const SiteRank &r, int64_t now,
                                                    const char *source) {
    // The domain the rank query settled on comes first; without one, the typed site's host is
    // used.
    const std::string site = r.domain.empty() ? HostOf(r.site) : r.domain;
    if (site.empty())
        return {};
    // The day of the list or API date; an unparseable or empty date falls back to the UTC day of
    // `now`.
    const int64_t day = DayOfIso(r.date).value_or(now / 86400);
    SiteFigureObservation o = Base(site, "tranco", kRankMetric, day, now, source);
    switch (r.state) {
    case RankState::Ranked:
        // Ranked without a rank value yields a row that is not ok and has no value.
        o.ok = r.rank.has_value();
        o.hasValue = o.ok;
        o.value = r.rank.value_or(0);
        break;
    case RankState::NotListed:
        o.ok = true;
        o.reason = "未进入前一百万";
        break;
    // A failed query is a row that is not ok, with the query's reason or a fixed text.
    case RankState::NoAnswer:
        o.reason = r.why.empty() ? "无应答" : r.why;
        break;
    }
    return {o};
}

std::vector<SiteFigureObservation> CruxObservations(const std::string &site, const CruxRecord &r,
                                                    int64_t now, const char *source) {
    if (r.state == CruxState::NoKey)
        return {};
    // The origin the report answered for is preferred over the one derived from the typed site.
    const std::string host = HostOf(r.origin.empty() ? CruxOrigin(site) : r.origin);
    if (host.empty())
        return {};
    const std::string ff = FormFactorName(r.formFactor);
    const int64_t day = DayOfIso(r.lastDate).value_or(now / 86400);
    std::vector<SiteFigureObservation> out;
    // One row per metric present, named "<form factor>.<key>", with its p75 as the value.
    if (r.state == CruxState::Ok) {
        for (size_t i = 0; i < kCruxMetrics; ++i) {
            if (!r.metrics[i])
                continue;
            SiteFigureObservation o =
                Base(host, "crux", ff + "." + CruxMetricKey(static_cast<CruxMetric>(i)), day, now,
                     source);
            o.ok = o.hasValue = true;
            o.value = r.metrics[i]->p75;
            out.push_back(std::move(o));
        }
        // An Ok record with no metrics falls through to the single form-factor row below.
        if (!out.empty())
            return out;
    }
    SiteFigureObservation o = Base(host, "crux", ff, day, now, source);
    // Ok and NoData give an ok row without a value; any other state gives a row that is not ok,
    // with the record's reason or a fixed text.
    o.ok = r.state == CruxState::Ok || r.state == CruxState::NoData;
    o.reason = o.ok ? "数据不足" : (r.why.empty() ? "无应答" : r.why);
    out.push_back(std::move(o));
    return out;
}

std::vector<SiteFigureObservation> AnalyticsObservations(const AnalyticsConfig &cfg,
                                                         const AnalyticsFigures &f, int64_t now,
                                                         const char *source) {
    if (cfg.kind == AnalyticsKind::Tavo || f.state == AnalyticsState::NotConfigured)
        return {};
    const std::string site = HostOf(cfg.siteId);
    if (site.empty())
        return {};
    const char *service = AnalyticsKindName(cfg.kind);
    // The analytics row uses the local date, unlike the rank and speed rows, which take the date
    // their source gave.
    const int64_t day = LocalDayOf(now);
    std::vector<SiteFigureObservation> out;
    // A failed fetch is one row under "visitors_today" that is not ok and holds the state's text.
    if (f.state != AnalyticsState::Ok) {
        SiteFigureObservation o = Base(site, service, "visitors_today", day, now, source);
        o.reason = AnalyticsStateText(f);
        out.push_back(std::move(o));
        return out;
    }
    // Each metric name is paired with a pointer to its figure, so that empty figures are simply
    // skipped.
    const std::pair<const char *, const std::optional<int64_t> *> figures[] = {
        {"visitors_now", &f.visitorsNow},
        {"visitors_today", &f.visitorsToday},
        {"pageviews_today", &f.pageviewsToday}};
    for (const auto &[metric, v] : figures) {
        if (!*v)
            continue;
        SiteFigureObservation o = Base(site, service, metric, day, now, source);
        o.ok = o.hasValue = true;
        o.value = static_cast<double>(**v);
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<std::string> SiteFigureNames(const std::string &site) {
    std::vector<std::string> out;
    auto add = [&out](std::string s) {
        if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end())
            out.push_back(std::move(s));
    };
    add(HostOf(site));
    const std::string domain = RankDomainOf(site);
    add(domain);
    if (!domain.empty())
        add("www." + domain);
    return out;
}

} // namespace norvex
