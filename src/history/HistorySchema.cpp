#include "history/HistorySchema.h"

#include "history/SqliteDb.h"
#include "history/SqliteTransaction.h"

#include <array>

namespace norvex {
namespace {

// Times are Unix seconds (UTC); days are Unix days (time / 86400).  Raw rows are kept
// for a set time; the *_daily tables hold one row per day for ever.  Texts are UTF-8.
constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;

CREATE TABLE seo(
    t INTEGER NOT NULL,
    site TEXT NOT NULL,
    engine TEXT NOT NULL,
    kind INTEGER NOT NULL,      -- 0 inclusion, 1 backlinks
    ok INTEGER NOT NULL,        -- 0: the count was not obtained
    value INTEGER,              -- the count as a number, NULL when there is none
    shown TEXT,                 -- the count as shown, NULL when not obtained
    source TEXT NOT NULL);
CREATE INDEX seo_chart ON seo(site, kind, t);
CREATE INDEX seo_time ON seo(t);
CREATE TABLE seo_daily(
    site TEXT NOT NULL,
    kind INTEGER NOT NULL,
    day INTEGER NOT NULL,
    engine TEXT NOT NULL,
    n INTEGER NOT NULL,         -- observations
    failures INTEGER NOT NULL,
    samples INTEGER NOT NULL,   -- observations with a number
    vmin INTEGER, vmax INTEGER, vsum REAL NOT NULL,
    PRIMARY KEY(site, kind, day, engine)) WITHOUT ROWID;

CREATE TABLE ping(
    t INTEGER NOT NULL,
    host TEXT NOT NULL,
    address TEXT,
    ok INTEGER NOT NULL,        -- 0: the run did not finish (name not resolved, ...)
    sent INTEGER NOT NULL,
    received INTEGER NOT NULL,
    rtt_min INTEGER, rtt_avg INTEGER, rtt_max INTEGER,  -- ms, NULL without replies
    source TEXT NOT NULL);
CREATE INDEX ping_chart ON ping(host, t);
CREATE INDEX ping_time ON ping(t);
CREATE TABLE ping_daily(
    host TEXT NOT NULL,
    day INTEGER NOT NULL,
    runs INTEGER NOT NULL,
    failures INTEGER NOT NULL,
    sent INTEGER NOT NULL,
    received INTEGER NOT NULL,
    samples INTEGER NOT NULL,   -- runs with a round trip
    rtt_min INTEGER, rtt_max INTEGER, rtt_sum REAL NOT NULL,
    PRIMARY KEY(host, day)) WITHOUT ROWID;

CREATE TABLE stats(
    t INTEGER NOT NULL,
    ok INTEGER NOT NULL,
    ip INTEGER, pv INTEGER,     -- as numbers, NULL when there is none
    ip_shown TEXT, pv_shown TEXT,
    source TEXT NOT NULL);
CREATE INDEX stats_time ON stats(t);
CREATE TABLE stats_daily(
    day INTEGER PRIMARY KEY,
    n INTEGER NOT NULL,
    failures INTEGER NOT NULL,
    samples INTEGER NOT NULL,
    ip_min INTEGER, ip_max INTEGER, ip_sum REAL NOT NULL,
    pv_min INTEGER, pv_max INTEGER, pv_sum REAL NOT NULL);

PRAGMA user_version = 1;
)sql";

// Site-health checks, raw rows.
constexpr std::string_view kVersion2 = R"sql(
CREATE TABLE health(
    t INTEGER NOT NULL,
    site TEXT NOT NULL,
    check_kind TEXT NOT NULL,   -- 'http', 'cert', 'domain'
    level INTEGER NOT NULL,     -- 1 ok, 2 warning, 3 failed
    state TEXT NOT NULL,        -- 'up', 'timeout', 'valid', 'expiring', 'expired'...
    status INTEGER,             -- HTTP status, NULL without an answer
    first_byte_ms INTEGER, total_ms INTEGER,
    days_left INTEGER,          -- certificate or domain; NULL when unknown
    detail TEXT,
    source TEXT NOT NULL);
CREATE INDEX health_chart ON health(site, check_kind, t);
CREATE INDEX health_time ON health(t);

PRAGMA user_version = 2;
)sql";

// Daily roll-ups of the site-health checks: how many checks ended ok, with a warning or
// failed, the HTTP total time and the fewest days left, so the raw rows can go after
// the retention time like the others.  The days already rolled up before this table
// existed are rolled here at once.
constexpr std::string_view kVersion3 = R"sql(
CREATE TABLE health_daily(
    site TEXT NOT NULL,
    check_kind TEXT NOT NULL,
    day INTEGER NOT NULL,
    checks INTEGER NOT NULL,
    ok INTEGER NOT NULL, warnings INTEGER NOT NULL, failures INTEGER NOT NULL,
    samples INTEGER NOT NULL,   -- checks with a total time
    ms_min INTEGER, ms_max INTEGER, ms_sum REAL NOT NULL,
    days_left_min INTEGER,
    PRIMARY KEY(site, check_kind, day)) WITHOUT ROWID;
INSERT INTO health_daily(site, check_kind, day, checks, ok, warnings, failures, samples, ms_min,
                         ms_max, ms_sum, days_left_min)
SELECT site, check_kind, t / 86400, count(*), sum(level = 1), sum(level = 2), sum(level >= 3),
       count(total_ms), min(total_ms), max(total_ms), total(total_ms), min(days_left)
FROM health
WHERE t >= 0 AND t < 86400 * coalesce((SELECT CAST(value AS INTEGER) FROM meta
                                       WHERE key = 'rolled_until'), 0)
GROUP BY site, check_kind, t / 86400;

PRAGMA user_version = 3;
)sql";

// Rows written twice by two passes of one kind that ran at once: of rows equal in every
// column (subject, time, values, source) the first is kept, and what the copies added to
// the days already rolled up is taken out again.  A copy leaves its twin behind, so the
// days' least and greatest values stay as they are.  Rows that differ in anything stay.
constexpr std::string_view kVersion4 = R"sql(
CREATE TEMP TABLE rolled AS
SELECT 86400 * coalesce((SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'rolled_until'), 0)
       AS until;

CREATE TEMP TABLE gone AS SELECT * FROM seo WHERE rowid NOT IN
    (SELECT min(rowid) FROM seo GROUP BY t, site, engine, kind, ok, value, shown, source);
DELETE FROM seo WHERE rowid NOT IN
    (SELECT min(rowid) FROM seo GROUP BY t, site, engine, kind, ok, value, shown, source);
UPDATE seo_daily SET n = n - g.k, failures = failures - g.f, samples = samples - g.c,
                     vsum = vsum - g.total
FROM (SELECT site, kind, engine, t / 86400 AS day, count(*) AS k, sum(ok = 0) AS f,
             count(value) AS c, total(value) AS total
      FROM temp.gone WHERE t >= 0 AND t < (SELECT until FROM temp.rolled)
      GROUP BY site, kind, engine, t / 86400) AS g
WHERE seo_daily.site = g.site AND seo_daily.kind = g.kind AND seo_daily.engine = g.engine
  AND seo_daily.day = g.day;
DROP TABLE temp.gone;

CREATE TEMP TABLE gone AS SELECT * FROM ping WHERE rowid NOT IN
    (SELECT min(rowid) FROM ping
     GROUP BY t, host, address, ok, sent, received, rtt_min, rtt_avg, rtt_max, source);
DELETE FROM ping WHERE rowid NOT IN
    (SELECT min(rowid) FROM ping
     GROUP BY t, host, address, ok, sent, received, rtt_min, rtt_avg, rtt_max, source);
UPDATE ping_daily SET runs = runs - g.k, failures = failures - g.f, sent = sent - g.s,
                      received = received - g.r, samples = samples - g.c,
                      rtt_sum = rtt_sum - g.total
FROM (SELECT host, t / 86400 AS day, count(*) AS k, sum(ok = 0) AS f, sum(sent) AS s,
             sum(received) AS r, count(rtt_avg) AS c, total(rtt_avg) AS total
      FROM temp.gone WHERE t >= 0 AND t < (SELECT until FROM temp.rolled)
      GROUP BY host, t / 86400) AS g
WHERE ping_daily.host = g.host AND ping_daily.day = g.day;
DROP TABLE temp.gone;

CREATE TEMP TABLE gone AS SELECT * FROM stats WHERE rowid NOT IN
    (SELECT min(rowid) FROM stats GROUP BY t, ok, ip, pv, ip_shown, pv_shown, source);
DELETE FROM stats WHERE rowid NOT IN
    (SELECT min(rowid) FROM stats GROUP BY t, ok, ip, pv, ip_shown, pv_shown, source);
UPDATE stats_daily SET n = n - g.k, failures = failures - g.f, samples = samples - g.c,
                       ip_sum = ip_sum - g.ips, pv_sum = pv_sum - g.pvs
FROM (SELECT t / 86400 AS day, count(*) AS k, sum(ok = 0) AS f, count(ip) AS c,
             total(ip) AS ips, total(pv) AS pvs
      FROM temp.gone WHERE t >= 0 AND t < (SELECT until FROM temp.rolled)
      GROUP BY t / 86400) AS g
WHERE stats_daily.day = g.day;
DROP TABLE temp.gone;

CREATE TEMP TABLE gone AS SELECT * FROM health WHERE rowid NOT IN
    (SELECT min(rowid) FROM health
     GROUP BY t, site, check_kind, level, state, status, first_byte_ms, total_ms, days_left,
              detail, source);
DELETE FROM health WHERE rowid NOT IN
    (SELECT min(rowid) FROM health
     GROUP BY t, site, check_kind, level, state, status, first_byte_ms, total_ms, days_left,
              detail, source);
UPDATE health_daily SET checks = checks - g.k, ok = ok - g.o, warnings = warnings - g.w,
                        failures = failures - g.f, samples = samples - g.c,
                        ms_sum = ms_sum - g.total
FROM (SELECT site, check_kind, t / 86400 AS day, count(*) AS k, sum(level = 1) AS o,
             sum(level = 2) AS w, sum(level >= 3) AS f, count(total_ms) AS c,
             total(total_ms) AS total
      FROM temp.gone WHERE t >= 0 AND t < (SELECT until FROM temp.rolled)
      GROUP BY site, check_kind, t / 86400) AS g
WHERE health_daily.site = g.site AND health_daily.check_kind = g.check_kind
  AND health_daily.day = g.day;
DROP TABLE temp.gone;
DROP TABLE temp.rolled;

PRAGMA user_version = 4;
)sql";

// Figures of the webmaster services: one row per fetched figure (or failed call), keyed
// by the day the figure is for; the roll-up keeps the last figure fetched for each day.
constexpr std::string_view kVersion5 = R"sql(
CREATE TABLE webmaster(
    t INTEGER NOT NULL,         -- when fetched
    site TEXT NOT NULL,
    service TEXT NOT NULL,      -- 'bing', 'google', 'yandex'
    metric TEXT NOT NULL,
    day INTEGER NOT NULL,       -- the day the figure is for
    ok INTEGER NOT NULL,
    value REAL,                 -- NULL for a failed call
    reason TEXT,                -- why the call failed
    source TEXT NOT NULL);
CREATE INDEX webmaster_chart ON webmaster(site, service, metric, day);
CREATE INDEX webmaster_time ON webmaster(t);
CREATE TABLE webmaster_daily(
    site TEXT NOT NULL,
    service TEXT NOT NULL,
    metric TEXT NOT NULL,
    day INTEGER NOT NULL,
    value REAL NOT NULL,
    t INTEGER NOT NULL,         -- when that figure was fetched
    PRIMARY KEY(site, service, metric, day)) WITHOUT ROWID;

PRAGMA user_version = 5;
)sql";

// Alerts on their way to the channels (webhooks, mail): one row per alert and channel,
// kept after delivery as the record of what was sent.
constexpr std::string_view kVersion6 = R"sql(
CREATE TABLE IF NOT EXISTS alerts(
    id INTEGER PRIMARY KEY,
    t INTEGER NOT NULL,         -- when the alert was raised
    event TEXT NOT NULL,        -- 'site_down', 'cert', 'seo'...
    subject TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    channel TEXT NOT NULL,      -- 'ALERT_1 (smtp)'
    state TEXT NOT NULL,        -- 'pending', 'sent', 'given_up'
    attempts INTEGER NOT NULL,
    next_t INTEGER NOT NULL,    -- the next attempt while pending
    done_t INTEGER,             -- when sent or given up
    error TEXT);                -- why the last attempt failed
CREATE INDEX IF NOT EXISTS alerts_due ON alerts(state, next_t);

PRAGMA user_version = 6;
)sql";

// Figures of today's statistics sources (the daily list's rank, the real-user speed
// report, the analytics service), shaped like the webmaster figures.  A NULL value with
// ok set is an answer without a figure (outside the list, too little traffic).
constexpr std::string_view kVersion7 = R"sql(
CREATE TABLE sitefigure(
    t INTEGER NOT NULL,         -- when fetched
    site TEXT NOT NULL,
    service TEXT NOT NULL,      -- 'tranco', 'crux', 'plausible', 'umami', 'matomo', 'tongji'
    metric TEXT NOT NULL,
    day INTEGER NOT NULL,       -- the day the figure is for
    ok INTEGER NOT NULL,
    value REAL,
    reason TEXT,
    source TEXT NOT NULL);
CREATE INDEX sitefigure_chart ON sitefigure(site, service, metric, day);
CREATE INDEX sitefigure_time ON sitefigure(t);
CREATE TABLE sitefigure_daily(
    site TEXT NOT NULL,
    service TEXT NOT NULL,
    metric TEXT NOT NULL,
    day INTEGER NOT NULL,
    value REAL NOT NULL,
    t INTEGER NOT NULL,
    PRIMARY KEY(site, service, metric, day)) WITHOUT ROWID;

PRAGMA user_version = 7;
)sql";

constexpr std::array<std::string_view, 7> kMigrations = {kVersion1, kVersion2, kVersion3, kVersion4,
                                                         kVersion5, kVersion6, kVersion7};

} // namespace

std::span<const std::string_view> HistoryMigrations() {
    return kMigrations;
}

int HistorySchemaVersion() {
    return static_cast<int>(kMigrations.size());
}

int MigrateHistory(const SqliteDb &db) {
    int version = static_cast<int>(db.QueryInt("PRAGMA user_version"));
    if (version >= HistorySchemaVersion())
        return version;
    SqliteTransaction tx(db);
    // Another process may have migrated between the read above and the lock.
    version = static_cast<int>(db.QueryInt("PRAGMA user_version"));
    for (int v = version; v < HistorySchemaVersion(); ++v)
        db.Exec(kMigrations[static_cast<size_t>(v)]);
    tx.Commit();
    return static_cast<int>(db.QueryInt("PRAGMA user_version"));
}

} // namespace norvex
