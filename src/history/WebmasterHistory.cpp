#include "history/WebmasterHistory.h"

#include "history/HistoryStore.h"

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
