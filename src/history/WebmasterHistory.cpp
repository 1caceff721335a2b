#include "history/WebmasterHistory.h"

#include "history/HistoryStore.h"

#include <algorithm>
#include <tuple>

namespace norvex {

void ForEachWebmaster(const HistoryStore &store, const std::string &site,
                      const std::string &service, const TimeRange &range,
                      const std::function<void(const WebmasterObservation &)> &fn) {
    if (store.Version() < 5)
        return;
    SqliteStatement st = store.Db().Prepare(
        "SELECT t, site, service, metric, day, ok, value, reason, source FROM webmaster "
        "WHERE site = ?1 AND (?2 = '' OR service = ?2) AND t >= ?3 AND t < ?4 "
        "ORDER BY t, service, metric, day");
    st.Bind(1, HistoryText(site)).Bind(2, service).Bind(3, range.since).Bind(4, range.until);
    while (st.Step()) {
        WebmasterObservation o;
        o.time = st.Int(0);
        o.site = ProgramText(st.Text(1));
        o.service = st.Text(2);
        o.metric = st.Text(3);
        o.day = st.Int(4);
        o.ok = st.Int(5) != 0;
        o.value = st.Real(6);
        o.reason = ProgramText(st.Text(7));
        o.source = st.Text(8);
        fn(o);
    }
}

std::vector<WebmasterPoint> WebmasterFigures(const HistoryStore &store, const std::string &site,
                                             const std::string &service, int64_t fromDay,
                                             int64_t toDay) {
    std::vector<WebmasterPoint> out;
    if (store.Version() < 5 || fromDay >= toDay)
        return out;
    // Both tables through their (site, service, metric, day) keys; the later fetch wins.
    SqliteStatement st = store.Db().Prepare(
        "SELECT service, metric, day, value, max(t) FROM ("
        " SELECT service, metric, day, value, t FROM webmaster"
        "  WHERE site = ?1 AND (?2 = '' OR service = ?2) AND ok AND day >= ?3 AND day < ?4"
        " UNION ALL"
        " SELECT service, metric, day, value, t FROM webmaster_daily"
        "  WHERE site = ?1 AND (?2 = '' OR service = ?2) AND day >= ?3 AND day < ?4)"
        " GROUP BY service, metric, day ORDER BY service, metric, day");
    st.Bind(1, HistoryText(site)).Bind(2, service).Bind(3, fromDay).Bind(4, toDay);
    while (st.Step())
        out.push_back({st.Text(0), st.Text(1), st.Int(2), st.Real(3), st.Int(4)});
    return out;
}

std::vector<WebmasterLatest> LatestWebmaster(const HistoryStore &store, const std::string &site) {
    std::vector<WebmasterLatest> out;
    if (store.Version() < 5)
        return out;
    // Each fetch's latest day per service and metric, newest fetch first (SQLite takes a
    // bare column from the row holding the max()).
    SqliteStatement st = store.Db().Prepare(
        "SELECT service, metric, t, max(day), value FROM webmaster WHERE site = ?1 AND ok "
        "GROUP BY service, metric, t ORDER BY service, metric, t DESC");
    st.Bind(1, HistoryText(site));
    while (st.Step()) {
        const std::string service = st.Text(0), metricName = st.Text(1);
        if (!out.empty() && out.back().service == service && out.back().metric == metricName) {
            if (!out.back().previous)
                out.back().previous = st.Real(4);
            continue;
        }
        out.push_back({service, metricName, st.Int(3), st.Real(4), st.Int(2), std::nullopt});
    }
    SqliteStatement daily = store.Db().Prepare(
        "SELECT service, metric, max(day), value, t FROM webmaster_daily WHERE site = ?1 "
        "GROUP BY service, metric");
    daily.Bind(1, HistoryText(site));
    while (daily.Step()) {
        WebmasterLatest l{daily.Text(0), daily.Text(1), daily.Int(2), daily.Real(3), daily.Int(4),
                          std::nullopt};
        auto same = [&](const WebmasterLatest &o) {
            return o.service == l.service && o.metric == l.metric;
        };
        if (std::find_if(out.begin(), out.end(), same) == out.end())
            out.push_back(std::move(l));
    }
    std::sort(out.begin(), out.end(), [](const WebmasterLatest &a, const WebmasterLatest &b) {
        return std::tie(a.service, a.metric) < std::tie(b.service, b.metric);
    });
    return out;
}

std::vector<WebmasterLastFetch> LastWebmasterFetches(const HistoryStore &store,
                                                     const std::string &site) {
    std::vector<WebmasterLastFetch> out;
    if (store.Version() < 5)
        return out;
    SqliteStatement st = store.Db().Prepare(
        "SELECT w.service, w.t, w.ok, w.metric, w.reason FROM webmaster w JOIN "
        "(SELECT service, max(t) AS last FROM webmaster WHERE site = ?1 GROUP BY service) l "
        "ON w.service = l.service AND w.t = l.last WHERE w.site = ?1 "
        "ORDER BY w.service, w.metric");
    st.Bind(1, HistoryText(site));
    while (st.Step()) {
        if (out.empty() || out.back().service != st.Text(0))
            out.push_back({st.Text(0), st.Int(1), {}});
        if (st.Int(2) == 0)
            out.back().failures.push_back(st.Text(3) + ": " + ProgramText(st.Text(4)));
    }
    return out;
}

std::vector<std::string> WebmasterSites(const HistoryStore &store) {
    std::vector<std::string> out;
    if (store.Version() < 5)
        return out;
    SqliteStatement st = store.Db().Prepare(
        "SELECT site FROM webmaster UNION SELECT site FROM webmaster_daily ORDER BY 1");
    while (st.Step())
        out.push_back(ProgramText(st.Text(0)));
    return out;
}

} // namespace norvex
