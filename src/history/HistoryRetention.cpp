/*
 * Rolls raw observations up into per-day tables one day at a time, then deletes old raw rows in
 * bounded chunks, each step in its own transaction. The meta mark kMetaRolledUntil holds the first
 * day not yet rolled up. RollUpNextDay rolls the day of the earliest raw row at or after that
 * mark, across six tables, and advances the mark. PruneStep never deletes past the mark, so raw
 * rows go only after their day is in the roll-ups. MaintainHistory runs roll-up steps until none
 * remain, then prune steps until one deletes less than a full chunk, asking keepGoing before each
 * step.
 */
#include "history/HistoryRetention.h"

#include "history/HistoryStore.h"
#include "history/SqliteTransaction.h"

#include <algorithm>
#include <optional>
#include <string>

namespace norvex {
namespace {

// The earliest raw time at or after `from` in any table, if there is one.
std::optional<int64_t> NextRawTime(const SqliteDb &db, int64_t from) {
    std::optional<int64_t> best;
    for (const char *sql :
         {"SELECT min(t) FROM seo WHERE t >= ?1", "SELECT min(t) FROM ping WHERE t >= ?1",
          "SELECT min(t) FROM stats WHERE t >= ?1", "SELECT min(t) FROM health WHERE t >= ?1",
          "SELECT min(t) FROM webmaster WHERE t >= ?1",
          "SELECT min(t) FROM sitefigure WHERE t >= ?1"}) {
        SqliteStatement st = db.Prepare(sql);
        st.Bind(1, from);
        // min(t) yields one NULL row when the table has no row at or after `from`; that table is
        // skipped.
        if (st.Step() && !st.IsNull(0))
            best = best ? std::min(*best, st.Int(0)) : st.Int(0);
    }
    return best;
}

void SetRolledUntil(const SqliteDb &db, int64_t day) {
    db.Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)")
        .Bind(1, kMetaRolledUntil)
        .Bind(2, std::to_string(day))
        .Run();
}

// ?1 is the day and ?2 and ?3 are its bounds. REPLACE lets a re-rolled day overwrite its row.
// count(value) counts only non-null values, and total() gives 0.0 instead of NULL when there are
// none.
constexpr const char *kRollSeo = R"sql(
INSERT OR REPLACE INTO seo_daily(site, kind, day, engine, n, failures, samples, vmin, vmax, vsum)
SELECT site, kind, ?1, engine, count(*), sum(ok = 0), count(value), min(value), max(value),
       total(value)
FROM seo WHERE t >= ?2 AND t < ?3 GROUP BY site, kind, engine)sql";

constexpr const char *kRollPing = R"sql(
INSERT OR REPLACE INTO ping_daily(host, day, runs, failures, sent, received, samples, rtt_min,
                                  rtt_max, rtt_sum)
SELECT host, ?1, count(*), sum(ok = 0), total(sent), total(received), count(rtt_avg),
       min(rtt_min), max(rtt_max), total(rtt_avg)
FROM ping WHERE t >= ?2 AND t < ?3 GROUP BY host)sql";

// With no GROUP BY, the aggregate yields a row even for a day without stats rows; HAVING stops
// that row from being stored as an empty day.
constexpr const char *kRollStats = R"sql(
INSERT OR REPLACE INTO stats_daily(day, n, failures, samples, ip_min, ip_max, ip_sum, pv_min,
                                   pv_max, pv_sum)
SELECT ?1, count(*), sum(ok = 0), count(ip), min(ip), max(ip), total(ip), min(pv), max(pv),
       total(pv)
FROM stats WHERE t >= ?2 AND t < ?3 HAVING count(*) > 0)sql";

// Levels 1 and 2 count as ok and warning; 3 and above count as failures.
constexpr const char *kRollHealth = R"sql(
INSERT OR REPLACE INTO health_daily(site, check_kind, day, checks, ok, warnings, failures, samples,
                                    ms_min, ms_max, ms_sum, days_left_min)
SELECT site, check_kind, ?1, count(*), sum(level = 1), sum(level = 2), sum(level >= 3),
       count(total_ms), min(total_ms), max(total_ms), total(total_ms), min(days_left)
FROM health WHERE t >= ?2 AND t < ?3 GROUP BY site, check_kind)sql";

// The last figure fetched that day for each figure's own day.  (SQLite takes the bare
// columns of a max() from the row holding the maximum.)
constexpr const char *kRollWebmaster = R"sql(
INSERT INTO webmaster_daily(site, service, metric, day, value, t)
SELECT site, service, metric, day, value, max(t) FROM webmaster
WHERE ok AND t >= ?1 AND t < ?2 GROUP BY site, service, metric, day
ON CONFLICT(site, service, metric, day) DO UPDATE SET value = excluded.value, t = excluded.t
WHERE excluded.t >= webmaster_daily.t)sql";

// The same as the webmaster roll-up, except that rows without a value are skipped. The DO UPDATE
// guard keeps a stored figure fetched later than this day's.
constexpr const char *kRollFigure = R"sql(
INSERT INTO sitefigure_daily(site, service, metric, day, value, t)
SELECT site, service, metric, day, value, max(t) FROM sitefigure
WHERE ok AND value IS NOT NULL AND t >= ?1 AND t < ?2 GROUP BY site, service, metric, day
ON CONFLICT(site, service, metric, day) DO UPDATE SET value = excluded.value, t = excluded.t
WHERE excluded.t >= sitefigure_daily.t)sql";

} // namespace

bool RollUpNextDay(const HistoryStore &store, int64_t now) {
    const SqliteDb &db = store.Db();
    int64_t today = HistoryDayOf(now);
    SqliteTransaction tx(db);
    std::optional<std::string> mark = store.Meta(kMetaRolledUntil);
    // For example, a mark of "19000" gives from = 19000 × kSecondsPerDay. With no mark, every raw
    // row is considered.
    int64_t from = mark ? std::stoll(*mark) * kSecondsPerDay : INT64_MIN;
    std::optional<int64_t> next = NextRawTime(db, from);
    // Today is never rolled up, since rows can still arrive for it. When only today or nothing
    // remains, the mark moves to today.
    if (!next || HistoryDayOf(*next) >= today) {
        // The mark is written only if it would move forward.
        if (!mark || std::stoll(*mark) < today) {
            SetRolledUntil(db, today);
            tx.Commit();
        }
        return false;
    }
    // Days between the mark and this one hold no raw rows, so they are skipped. For example, if
    // the mark is 19000 and the next row is on day 19003, day 19003 is rolled and the mark becomes
    // 19004.
    int64_t day = HistoryDayOf(*next);
    for (const char *sql : {kRollSeo, kRollPing, kRollStats, kRollHealth})
        db.Prepare(sql)
            .Bind(1, day)
            .Bind(2, day * kSecondsPerDay)
            .Bind(3, (day + 1) * kSecondsPerDay)
            .Run();
    // These two tables take their day from each row's own column, so only the fetch window is
    // bound.
    for (const char *sql : {kRollWebmaster, kRollFigure})
        db.Prepare(sql).Bind(1, day * kSecondsPerDay).Bind(2, (day + 1) * kSecondsPerDay).Run();
    SetRolledUntil(db, day + 1);
    tx.Commit();
    return true;
}

int64_t PruneStep(const HistoryStore &store, int64_t now, int rawDays, int chunk) {
    const SqliteDb &db = store.Db();
    SqliteTransaction tx(db);
    // A negative rawDays counts as 0.
    int64_t cutoff = now - static_cast<int64_t>(std::max(rawDays, 0)) * kSecondsPerDay;
    // Only rows whose day is in the roll-ups may go.
    cutoff = std::min(cutoff, store.RolledUntilDay() * kSecondsPerDay);
    int64_t deleted = 0;
    for (const char *sql :
         {"DELETE FROM seo WHERE rowid IN (SELECT rowid FROM seo WHERE t < ?1 LIMIT ?2)",
          "DELETE FROM ping WHERE rowid IN (SELECT rowid FROM ping WHERE t < ?1 LIMIT ?2)",
          "DELETE FROM stats WHERE rowid IN (SELECT rowid FROM stats WHERE t < ?1 LIMIT ?2)",
          "DELETE FROM health WHERE rowid IN (SELECT rowid FROM health WHERE t < ?1 LIMIT ?2)",
          "DELETE FROM webmaster WHERE rowid IN (SELECT rowid FROM webmaster WHERE t < ?1 "
          "LIMIT ?2)",
          "DELETE FROM sitefigure WHERE rowid IN (SELECT rowid FROM sitefigure WHERE t < ?1 "
          "LIMIT ?2)"}) {
        // The chunk is shared in list order. With chunk 1000, if seo loses 700 rows, ping may lose
        // at most 300, and later tables nothing this step.
        if (deleted >= chunk)
            break;
        db.Prepare(sql).Bind(1, cutoff).Bind(2, chunk - deleted).Run();
        deleted += db.Changes();
    }
    tx.Commit();
    return deleted;
}

MaintenanceResult MaintainHistory(const HistoryStore &store, int64_t now, int rawDays,
                                  const std::function<bool()> &keepGoing) {
    MaintenanceResult r;
    // With no keepGoing, every step proceeds.
    auto go = [&] { return !keepGoing || keepGoing(); };
    for (;;) {
        if (!go())
            return r;
        if (!RollUpNextDay(store, now))
            break;
        ++r.daysRolledUp;
    }
    for (;;) {
        if (!go())
            return r;
        int64_t n = PruneStep(store, now, rawDays);
        r.rowsDeleted += n;
        // A step that deletes fewer than kPruneChunkRows rows ends pruning.
        if (n < kPruneChunkRows)
            break;
    }
    r.finished = true;
    return r;
}

} // namespace norvex
