#include "history/SiteFigureHistory.h"

#include "history/HistoryStore.h"

#include <array>
#include <string_view>

namespace norvex {
namespace {

constexpr std::array<std::string_view, 5> kAnalyticsServices = {"plausible", "umami", "matomo",
                                                                "tongji", "tavo"};

// "site IN (?, ?...) AND <service> AND metric LIKE ?" with its binds from 1 on; the
// binds are appended to `binds` in order.
std::string Where(const SiteFigureFilter &f, std::vector<std::string> &binds) {
    std::string sql = "site IN (";
    for (size_t i = 0; i < f.sites.size(); ++i) {
        sql += i ? ", ?" : "?";
        binds.push_back(HistoryText(f.sites[i]));
    }
    sql += ")";
    if (f.service == "analytics") {
        sql += " AND service IN (";
        for (size_t i = 0; i < kAnalyticsServices.size(); ++i) {
            sql += i ? ", ?" : "?";
            binds.emplace_back(kAnalyticsServices[i]);
        }
        sql += ")";
    } else if (!f.service.empty()) {
        sql += " AND service = ?";
        binds.push_back(f.service);
    }
    if (!f.metricPrefix.empty()) {
        // Compared as a prefix, so no LIKE wildcard in a metric name matters.
        sql += " AND substr(metric, 1, " + std::to_string(f.metricPrefix.size()) + ") = ?";
        binds.push_back(f.metricPrefix);
    }
    return sql;
}

void BindAll(SqliteStatement &st, const std::vector<std::string> &binds, int from) {
    for (size_t i = 0; i < binds.size(); ++i)
        st.Bind(from + static_cast<int>(i), binds[i]);
}

} // namespace

std::optional<SiteFigurePoint> LastFigureBefore(const HistoryStore &store,
                                                const SiteFigureFilter &filter, int64_t before) {
    if (store.Version() < 7 || filter.sites.empty())
        return std::nullopt;
    std::vector<std::string> binds;
    std::string where = Where(filter, binds);
    SqliteStatement st = store.Db().Prepare(
        "SELECT service, metric, day, value, t FROM ("
        " SELECT service, metric, day, value, t FROM sitefigure"
        "  WHERE ok AND value IS NOT NULL AND t < ?1 AND " +
        where +
        " UNION ALL"
        " SELECT service, metric, day, value, t FROM sitefigure_daily WHERE t < ?1 AND " +
        where + ") ORDER BY t DESC, day DESC LIMIT 1");
    st.Bind(1, before);
    BindAll(st, binds, 2);
    BindAll(st, binds, 2 + static_cast<int>(binds.size()));
    if (!st.Step())
        return std::nullopt;
    return SiteFigurePoint{st.Text(0), st.Text(1), st.Int(2), st.Real(3), st.Int(4)};
}

bool IsAnalyticsService(const std::string &service) {
    for (std::string_view s : kAnalyticsServices)
        if (s == service)
            return true;
    return false;
}

void ForEachSiteFigure(const HistoryStore &store, const SiteFigureFilter &filter,
                       const TimeRange &range,
                       const std::function<void(const SiteFigureObservation &)> &fn) {
    if (store.Version() < 7 || filter.sites.empty())
        return;
    std::vector<std::string> binds;
    std::string where = Where(filter, binds);
    SqliteStatement st = store.Db().Prepare(
        "SELECT t, site, service, metric, day, ok, value, reason, source FROM sitefigure "
        "WHERE t >= ?1 AND t < ?2 AND " +
        where + " ORDER BY t, service, metric, day");
    st.Bind(1, range.since).Bind(2, range.until);
    BindAll(st, binds, 3);
    while (st.Step()) {
        SiteFigureObservation o;
        o.time = st.Int(0);
        o.site = ProgramText(st.Text(1));
        o.service = st.Text(2);
        o.metric = st.Text(3);
        o.day = st.Int(4);
        o.ok = st.Int(5) != 0;
        o.hasValue = !st.IsNull(6);
        o.value = st.Real(6);
        o.reason = ProgramText(st.Text(7));
        o.source = st.Text(8);
        fn(o);
    }
}

std::vector<SiteFigurePoint> SiteFigurePoints(const HistoryStore &store,
                                              const SiteFigureFilter &filter, int64_t fromDay,
                                              int64_t toDay) {
    std::vector<SiteFigurePoint> out;
    if (store.Version() < 7 || filter.sites.empty() || fromDay >= toDay)
        return out;
    std::vector<std::string> binds;
    std::string where = Where(filter, binds);
    // Both tables; the later fetch of a day wins, whichever name of the site it came under.
    SqliteStatement st =
        store.Db().Prepare("SELECT service, metric, day, value, max(t) FROM ("
                           " SELECT service, metric, day, value, t FROM sitefigure"
                           "  WHERE ok AND value IS NOT NULL AND day >= ?1 AND day < ?2 AND " +
                           where +
                           " UNION ALL"
                           " SELECT service, metric, day, value, t FROM sitefigure_daily"
                           "  WHERE day >= ?1 AND day < ?2 AND " +
                           where + ") GROUP BY service, metric, day ORDER BY service, metric, day");
    st.Bind(1, fromDay).Bind(2, toDay);
    BindAll(st, binds, 3);
    BindAll(st, binds, 3 + static_cast<int>(binds.size()));
    while (st.Step())
        out.push_back({st.Text(0), st.Text(1), st.Int(2), st.Real(3), st.Int(4)});
    return out;
}

} // namespace norvex
