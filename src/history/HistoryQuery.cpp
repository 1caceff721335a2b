/*
 * Read-only queries over the history database. The ForEach functions stream raw rows in time order
 * to a callback; the Latest functions probe the newest row per check kind or engine. The Daily
 * functions merge per-day roll-up rows before RolledUntilDay with raw rows grouped by t / 86400
 * from that day up to toDay, both read in one snapshot. Each query returns nothing for a schema
 * version too old for its tables. SEO, ping and stats text is bound through HistoryText and read
 * through ProgramText; health text is bound and read as stored.
 */
#include "history/HistoryQuery.h"

#include "history/HistoryStore.h"
#include "platform/Logger.h"

#include <algorithm>

namespace norvex {
namespace {

// A read transaction: the roll-up mark and the rows come from one snapshot.
class ReadSnapshot {
public:
    // BEGIN on construction and COMMIT on destruction. The destructor logs and swallows any
    // failure, so it never throws, even during stack unwinding.
    explicit ReadSnapshot(const SqliteDb &db) : db_(db) { db_.Exec("BEGIN"); }
    ~ReadSnapshot() {
        try {
            db_.Exec("COMMIT");
        } catch (const std::exception &e) {
            LogWarning("history", std::string("ending a read failed: ") + e.what());
        } catch (...) {
            LogWarning("history", "ending a read failed");
        }
    }

private:
    const SqliteDb &db_;
};

// Column layout shared by the roll-up tables and the raw grouped queries: 2 count, 3 failures, 4
// samples, 5 min, 6 max, 7 sum. The average is sum / samples (300 over 4 gives 75), and there is
// none when samples is 0.
DailyPoint ReadPoint(const SqliteStatement &st, int64_t day, std::string series) {
    DailyPoint p;
    p.day = day;
    p.series = std::move(series);
    p.count = st.Int(2);
    p.failures = st.Int(3);
    p.samples = st.Int(4);
    p.min = st.OptInt(5);
    p.max = st.OptInt(6);
    if (p.samples > 0)
        p.avg = st.Real(7) / static_cast<double>(p.samples);
    return p;
}

// Health column layout: 0 day, 1 check, then counts by level, and 6 to 9 samples, min, max and sum
// of milliseconds for the average, with 10 the fewest days left.
HealthDailyPoint ReadHealthPoint(const SqliteStatement &st) {
    HealthDailyPoint p;
    p.day = st.Int(0);
    p.check = st.Text(1);
    p.checks = st.Int(2);
    p.ok = st.Int(3);
    p.warnings = st.Int(4);
    p.failures = st.Int(5);
    p.samples = st.Int(6);
    p.msMin = st.OptInt(7);
    p.msMax = st.OptInt(8);
    if (p.samples > 0)
        p.msAvg = st.Real(9) / static_cast<double>(p.samples);
    p.daysLeftMin = st.OptInt(10);
    return p;
}

} // namespace

void ForEachSeo(
    const HistoryStore &store, const SeoSelection &sel,
    const std::function<void(const SeoObservation &, std::optional<int64_t> value)> &fn) {
    // Version 0 has no history tables, so nothing is read.
    if (store.Version() < 1)
        return;
    SqliteStatement st = store.Db().Prepare(
        "SELECT t, site, engine, kind, ok, value, shown, source FROM seo "
        "WHERE site = ?1 AND kind = ?2 AND t >= ?3 AND t < ?4 AND (?5 = '' OR engine = ?5) "
        "ORDER BY t, engine");
    st.Bind(1, HistoryText(sel.site))
        .Bind(2, sel.kind)
        .Bind(3, sel.range.since)
        .Bind(4, sel.range.until)
        .Bind(5, HistoryText(sel.engine));
    while (st.Step()) {
        SeoObservation o;
        o.time = st.Int(0);
        o.site = ProgramText(st.Text(1));
        o.engine = ProgramText(st.Text(2));
        o.kind = static_cast<int>(st.Int(3));
        o.ok = st.Int(4) != 0;
        o.text = ProgramText(st.Text(6));
        o.source = ProgramText(st.Text(7));
        // The value column is passed separately, and NULL arrives as nullopt.
        fn(o, st.OptInt(5));
    }
}

void ForEachPing(const HistoryStore &store, const std::string &host, const TimeRange &range,
                 const std::function<void(const PingObservation &)> &fn) {
    if (store.Version() < 1)
        return;
    SqliteStatement st = store.Db().Prepare(
        "SELECT t, host, address, ok, sent, received, rtt_min, rtt_avg, rtt_max, source "
        "FROM ping WHERE host = ?1 AND t >= ?2 AND t < ?3 ORDER BY t");
    st.Bind(1, HistoryText(host)).Bind(2, range.since).Bind(3, range.until);
    while (st.Step()) {
        PingObservation o;
        o.time = st.Int(0);
        o.host = ProgramText(st.Text(1));
        o.address = ProgramText(st.Text(2));
        o.ok = st.Int(3) != 0;
        o.sent = static_cast<int>(st.Int(4));
        o.received = static_cast<int>(st.Int(5));
        // NULL round trips become -1, which the CSV writer prints as an empty cell.
        o.rttMin = st.IsNull(6) ? -1 : static_cast<int>(st.Int(6));
        o.rttAvg = st.IsNull(7) ? -1 : static_cast<int>(st.Int(7));
        o.rttMax = st.IsNull(8) ? -1 : static_cast<int>(st.Int(8));
        o.source = ProgramText(st.Text(9));
        fn(o);
    }
}

void ForEachStats(const HistoryStore &store, const TimeRange &range,
                  const std::function<void(const StatsObservation &, std::optional<int64_t> ip,
                                           std::optional<int64_t> pv)> &fn) {
    if (store.Version() < 1)
        return;
    SqliteStatement st =
        store.Db().Prepare("SELECT t, ok, ip, pv, ip_shown, pv_shown, source FROM stats "
                           "WHERE t >= ?1 AND t < ?2 ORDER BY t");
    st.Bind(1, range.since).Bind(2, range.until);
    while (st.Step()) {
        StatsObservation o;
        o.time = st.Int(0);
        o.ok = st.Int(1) != 0;
        o.ip = ProgramText(st.Text(4));
        o.pv = ProgramText(st.Text(5));
        o.source = ProgramText(st.Text(6));
        // The IP and PV counts are passed as optionals; their shown text goes in the observation.
        fn(o, st.OptInt(2), st.OptInt(3));
    }
}

namespace {

constexpr const char *kHealthColumns =
    "SELECT t, site, check_kind, level, state, status, first_byte_ms, total_ms, days_left, "
    "detail, source FROM health ";

HealthObservation HealthRow(const SqliteStatement &st) {
    HealthObservation o;
    o.time = st.Int(0);
    o.site = st.Text(1);
    o.check = st.Text(2);
    o.level = static_cast<int>(st.Int(3));
    o.state = st.Text(4);
    // NULL status and times become -1, and days left is kept only with hasDays set.
    o.status = st.IsNull(5) ? -1 : static_cast<int>(st.Int(5));
    o.firstByteMs = st.IsNull(6) ? -1 : static_cast<long>(st.Int(6));
    o.totalMs = st.IsNull(7) ? -1 : static_cast<long>(st.Int(7));
    o.hasDays = !st.IsNull(8);
    o.daysLeft = o.hasDays ? st.Int(8) : 0;
    o.detail = st.Text(9);
    o.source = st.Text(10);
    return o;
}

} // namespace

void ForEachHealth(const HistoryStore &store, const std::string &site, const TimeRange &range,
                   const std::function<void(const HealthObservation &)> &fn) {
    if (store.Version() < 2)
        return;
    SqliteStatement st =
        store.Db().Prepare(std::string(kHealthColumns) +
                           "WHERE site = ?1 AND t >= ?2 AND t < ?3 ORDER BY t, check_kind");
    st.Bind(1, site).Bind(2, range.since).Bind(3, range.until);
    while (st.Step())
        fn(HealthRow(st));
}

std::vector<HealthObservation> LatestHealth(const HistoryStore &store, const std::string &site) {
    std::vector<HealthObservation> out;
    if (store.Version() < 2)
        return out;
    // One probe of the (site, check_kind, t) index per kind: no scan of the site's rows.
    SqliteStatement st = store.Db().Prepare(
        std::string(kHealthColumns) +
        "WHERE site = ?1 AND check_kind = ?2 ORDER BY t DESC, rowid DESC LIMIT 1");
    // The three kinds are probed in a fixed order, and kinds without rows are skipped, so the
    // result holds zero to three rows in http, cert, domain order.
    for (const char *check : {"http", "cert", "domain"}) {
        st.Reset();
        st.Bind(1, site).Bind(2, check);
        if (st.Step())
            out.push_back(HealthRow(st));
    }
    return out;
}

std::vector<SeoObservation> LatestSeo(const HistoryStore &store, const std::string &site, int kind,
                                      const std::vector<std::string> &engines) {
    std::vector<SeoObservation> out;
    if (store.Version() < 1)
        return out;
    // Walks the (site, kind, t) index from the newest row: the latest pass names every
    // engine, so each probe stops early.
    SqliteStatement st = store.Db().Prepare(
        "SELECT t, ok, shown, source FROM seo WHERE site = ?1 AND kind = ?2 AND engine = ?3 "
        "ORDER BY t DESC, rowid DESC LIMIT 1");
    // The result follows the order of `engines`; engines without any row are left out.
    for (const std::string &engine : engines) {
        st.Reset();
        st.Bind(1, HistoryText(site)).Bind(2, kind).Bind(3, HistoryText(engine));
        if (!st.Step())
            continue;
        SeoObservation o;
        o.time = st.Int(0);
        o.site = site;
        o.engine = engine;
        o.kind = kind;
        o.ok = st.Int(1) != 0;
        o.text = ProgramText(st.Text(2));
        o.source = ProgramText(st.Text(3));
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<DailyPoint> SeoDaily(const HistoryStore &store, const std::string &site, int kind,
                                 int64_t fromDay, int64_t toDay) {
    std::vector<DailyPoint> out;
    if (store.Version() < 1 || fromDay >= toDay)
        return out;
    const SqliteDb &db = store.Db();
    ReadSnapshot snap(db);
    std::string siteText = HistoryText(site);
    // The clamp splits the window: roll-ups cover [fromDay, rolled) and raw rows cover [rolled,
    // toDay). With days 100 to 110 rolled until 105, raw rows are read from 105 on; rolled until
    // 120 clamps to 110, leaving the raw part empty.
    int64_t rolled = std::clamp(store.RolledUntilDay(), fromDay, toDay);
    SqliteStatement daily =
        db.Prepare("SELECT day, engine, n, failures, samples, vmin, vmax, vsum FROM seo_daily "
                   "WHERE site = ?1 AND kind = ?2 AND day >= ?3 AND day < ?4 "
                   "ORDER BY day, engine");
    daily.Bind(1, siteText).Bind(2, kind).Bind(3, fromDay).Bind(4, rolled);
    while (daily.Step())
        out.push_back(ReadPoint(daily, daily.Int(0), ProgramText(daily.Text(1))));
    SqliteStatement raw = db.Prepare(
        "SELECT t / 86400 AS d, engine, count(*), sum(ok = 0), count(value), min(value), "
        "max(value), total(value) FROM seo WHERE site = ?1 AND kind = ?2 AND t >= ?3 AND t < ?4 "
        "GROUP BY d, engine ORDER BY d, engine");
    raw.Bind(1, siteText)
        .Bind(2, kind)
        .Bind(3, rolled * kSecondsPerDay)
        .Bind(4, toDay * kSecondsPerDay);
    while (raw.Step())
        out.push_back(ReadPoint(raw, raw.Int(0), ProgramText(raw.Text(1))));
    // Roll-up points come first, then raw points, each part ordered by day and engine.
    return out;
}

std::vector<DailyPoint> PingDaily(const HistoryStore &store, const std::string &host,
                                  int64_t fromDay, int64_t toDay) {
    std::vector<DailyPoint> out;
    if (store.Version() < 1 || fromDay >= toDay)
        return out;
    const SqliteDb &db = store.Db();
    ReadSnapshot snap(db);
    std::string hostText = HistoryText(host);
    int64_t rolled = std::clamp(store.RolledUntilDay(), fromDay, toDay);
    SqliteStatement daily = db.Prepare(
        "SELECT day, host, runs, failures, samples, rtt_min, rtt_max, rtt_sum FROM ping_daily "
        "WHERE host = ?1 AND day >= ?2 AND day < ?3 ORDER BY day");
    daily.Bind(1, hostText).Bind(2, fromDay).Bind(3, rolled);
    while (daily.Step())
        out.push_back(ReadPoint(daily, daily.Int(0), host));
    SqliteStatement raw = db.Prepare(
        "SELECT t / 86400 AS d, host, count(*), sum(ok = 0), count(rtt_avg), min(rtt_min), "
        "max(rtt_max), total(rtt_avg) FROM ping WHERE host = ?1 AND t >= ?2 AND t < ?3 "
        "GROUP BY d ORDER BY d");
    raw.Bind(1, hostText).Bind(2, rolled * kSecondsPerDay).Bind(3, toDay * kSecondsPerDay);
    while (raw.Step())
        out.push_back(ReadPoint(raw, raw.Int(0), host));
    return out;
}

// A file without the roll-up table (read as it is) has only raw rows to go by.
std::vector<HealthDailyPoint> HealthDaily(const HistoryStore &store, const std::string &site,
                                          int64_t fromDay, int64_t toDay) {
    std::vector<HealthDailyPoint> out;
    if (store.Version() < 2 || fromDay >= toDay)
        return out;
    const SqliteDb &db = store.Db();
    ReadSnapshot snap(db);
    // Below version 3 there is no health_daily, so rolled stays at fromDay and the whole window
    // comes from raw rows.
    int64_t rolled = fromDay;
    if (store.Version() >= 3) {
        rolled = std::clamp(store.RolledUntilDay(), fromDay, toDay);
        SqliteStatement daily =
            db.Prepare("SELECT day, check_kind, checks, ok, warnings, failures, samples, ms_min, "
                       "ms_max, ms_sum, days_left_min FROM health_daily "
                       "WHERE site = ?1 AND day >= ?2 AND day < ?3 ORDER BY day, check_kind");
        daily.Bind(1, site).Bind(2, fromDay).Bind(3, rolled);
        while (daily.Step())
            out.push_back(ReadHealthPoint(daily));
    }
    SqliteStatement raw = db.Prepare(
        "SELECT t / 86400 AS d, check_kind, count(*), sum(level = 1), sum(level = 2), "
        "sum(level >= 3), count(total_ms), min(total_ms), max(total_ms), total(total_ms), "
        "min(days_left) FROM health WHERE site = ?1 AND t >= ?2 AND t < ?3 "
        "GROUP BY d, check_kind ORDER BY d, check_kind");
    raw.Bind(1, site).Bind(2, rolled * kSecondsPerDay).Bind(3, toDay * kSecondsPerDay);
    while (raw.Step())
        out.push_back(ReadHealthPoint(raw));
    return out;
}

} // namespace norvex
