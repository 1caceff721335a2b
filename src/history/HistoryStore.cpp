#include "history/HistoryStore.h"

#include "history/CountValue.h"
#include "history/HistorySchema.h"
#include "history/SqliteError.h"
#include "history/SqliteTransaction.h"
#include "platform/Codepage.h"
#include "platform/Paths.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>

#include <chrono>
#include <thread>

namespace norvex {
namespace {

bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

std::optional<int64_t> Value(const std::string &text, bool ok) {
    return ok ? CountValue(text) : std::nullopt;
}

// A late row (its day already rolled up) is merged into that day's roll-up, so the
// daily rows stay complete even after the raw rows are gone.
constexpr const char *kLateSeo = R"sql(
INSERT INTO seo_daily(site, kind, day, engine, n, failures, samples, vmin, vmax, vsum)
VALUES(?1, ?2, ?3, ?4, 1, ?5, ?6 IS NOT NULL, ?6, ?6, coalesce(?6, 0))
ON CONFLICT(site, kind, day, engine) DO UPDATE SET
    n = n + 1,
    failures = failures + excluded.failures,
    samples = samples + excluded.samples,
    vmin = coalesce(min(vmin, excluded.vmin), vmin, excluded.vmin),
    vmax = coalesce(max(vmax, excluded.vmax), vmax, excluded.vmax),
    vsum = vsum + excluded.vsum)sql";

constexpr const char *kLatePing = R"sql(
INSERT INTO ping_daily(host, day, runs, failures, sent, received, samples, rtt_min, rtt_max,
                       rtt_sum)
VALUES(?1, ?2, 1, ?3, ?4, ?5, ?6 IS NOT NULL, ?7, ?8, coalesce(?6, 0))
ON CONFLICT(host, day) DO UPDATE SET
    runs = runs + 1,
    failures = failures + excluded.failures,
    sent = sent + excluded.sent,
    received = received + excluded.received,
    samples = samples + excluded.samples,
    rtt_min = coalesce(min(rtt_min, excluded.rtt_min), rtt_min, excluded.rtt_min),
    rtt_max = coalesce(max(rtt_max, excluded.rtt_max), rtt_max, excluded.rtt_max),
    rtt_sum = rtt_sum + excluded.rtt_sum)sql";

constexpr const char *kLateStats = R"sql(
INSERT INTO stats_daily(day, n, failures, samples, ip_min, ip_max, ip_sum, pv_min, pv_max,
                        pv_sum)
VALUES(?1, 1, ?2, ?3, ?4, ?4, coalesce(?4, 0), ?5, ?5, coalesce(?5, 0))
ON CONFLICT(day) DO UPDATE SET
    n = n + 1,
    failures = failures + excluded.failures,
    samples = samples + excluded.samples,
    ip_min = coalesce(min(ip_min, excluded.ip_min), ip_min, excluded.ip_min),
    ip_max = coalesce(max(ip_max, excluded.ip_max), ip_max, excluded.ip_max),
    ip_sum = ip_sum + excluded.ip_sum,
    pv_min = coalesce(min(pv_min, excluded.pv_min), pv_min, excluded.pv_min),
    pv_max = coalesce(max(pv_max, excluded.pv_max), pv_max, excluded.pv_max),
    pv_sum = pv_sum + excluded.pv_sum)sql";

constexpr const char *kLateHealth = R"sql(
INSERT INTO health_daily(site, check_kind, day, checks, ok, warnings, failures, samples, ms_min,
                         ms_max, ms_sum, days_left_min)
VALUES(?1, ?2, ?3, 1, ?4 = 1, ?4 = 2, ?4 >= 3, ?5 IS NOT NULL, ?5, ?5, coalesce(?5, 0), ?6)
ON CONFLICT(site, check_kind, day) DO UPDATE SET
    checks = checks + 1,
    ok = ok + excluded.ok,
    warnings = warnings + excluded.warnings,
    failures = failures + excluded.failures,
    samples = samples + excluded.samples,
    ms_min = coalesce(min(ms_min, excluded.ms_min), ms_min, excluded.ms_min),
    ms_max = coalesce(max(ms_max, excluded.ms_max), ms_max, excluded.ms_max),
    ms_sum = ms_sum + excluded.ms_sum,
    days_left_min = coalesce(min(days_left_min, excluded.days_left_min), days_left_min,
                             excluded.days_left_min))sql";

// The last figure fetched for a day wins.
constexpr const char *kLateWebmaster = R"sql(
INSERT INTO webmaster_daily(site, service, metric, day, value, t) VALUES(?1, ?2, ?3, ?4, ?5, ?6)
ON CONFLICT(site, service, metric, day) DO UPDATE SET value = excluded.value, t = excluded.t
WHERE excluded.t >= webmaster_daily.t)sql";

constexpr const char *kLateFigure = R"sql(
INSERT INTO sitefigure_daily(site, service, metric, day, value, t) VALUES(?1, ?2, ?3, ?4, ?5, ?6)
ON CONFLICT(site, service, metric, day) DO UPDATE SET value = excluded.value, t = excluded.t
WHERE excluded.t >= sitefigure_daily.t)sql";

// Switching a new file to WAL takes its exclusive lock without going through the busy
// handler: while another process is creating the same file the switch answers "database
// is locked" at once.  It is tried again for the busy time-out.
void EnableWal(const SqliteDb &db) {
    for (int waited = 0;; waited += 5) {
        try {
            db.Exec("PRAGMA journal_mode=WAL");
            return;
        } catch (const SqliteError &e) {
            if (e.primary() != SQLITE_BUSY || waited >= HistoryStore::kBusyTimeoutMs)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A reader that cannot use the -shm as it is: a read-only WAL file in a folder we may
// not write (no -shm can be made), or a full disk (the -shm cannot grow).
bool NeedsOtherReadMode(const SqliteError &e) {
    return e.primary() == SQLITE_READONLY || e.primary() == SQLITE_CANTOPEN ||
           e.primary() == SQLITE_IOERR || e.primary() == SQLITE_FULL;
}

} // namespace

int64_t HistoryDayOf(int64_t t) {
    // Floor division: times before 1970 (hand-edited files) still land on a whole day.
    return t >= 0 ? t / kSecondsPerDay : -((-t + kSecondsPerDay - 1) / kSecondsPerDay);
}

std::string HistoryText(std::string_view cp936) {
    return IsAscii(cp936) ? std::string(cp936) : Cp936ToUtf8(cp936);
}

std::string ProgramText(std::string_view utf8) {
    return IsAscii(utf8) ? std::string(utf8) : Utf8ToCp936(utf8);
}

HistoryStore::HistoryStore(const std::string &path, bool readOnly) : path_(path) {
    if (readOnly) {
        db_ = SqliteDb(path, SqliteDb::Mode::ReadOnly);
    } else {
        if (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0)
            MakeDirs(path.substr(0, slash + 1));
        db_ = SqliteDb(path, SqliteDb::Mode::ReadWriteCreate);
    }
    db_.SetBusyTimeout(kBusyTimeoutMs);
    readOnly_ = db_.ReadOnly();
    try {
        version_ = static_cast<int>(db_.QueryInt("PRAGMA user_version"));
        db_.QueryInt("SELECT count(*) FROM sqlite_schema"); // parses the schema
    } catch (const SqliteError &e) {
        if (!readOnly_ || !NeedsOtherReadMode(e))
            throw;
        // First with the -shm read-only (the log is still read), then without it at all.
        try {
            db_ = SqliteDb(path, SqliteDb::Mode::ReadOnlyShm);
            db_.SetBusyTimeout(kBusyTimeoutMs);
            version_ = static_cast<int>(db_.QueryInt("PRAGMA user_version"));
            db_.QueryInt("SELECT count(*) FROM sqlite_schema");
        } catch (const SqliteError &again) {
            if (!NeedsOtherReadMode(again))
                throw;
            db_ = SqliteDb(path, SqliteDb::Mode::Immutable);
            version_ = static_cast<int>(db_.QueryInt("PRAGMA user_version"));
            db_.QueryInt("SELECT count(*) FROM sqlite_schema");
        }
    }
    if (!readOnly_) {
        // NORMAL is durable against a killed process in WAL mode (only a power cut
        // can lose the last commits), and commits need no fsync of their own.
        EnableWal(db_);
        db_.Exec("PRAGMA synchronous=NORMAL");
        // Index pages of big batches stay in memory until the commit (the cache only
        // grows that far when a batch needs it).
        db_.Exec("PRAGMA cache_size=-16384");
        version_ = MigrateHistory(db_);
    }
    if (version_ < 1)
        return; // an empty read-only file: nothing to read, nothing may be written
    insSeo_ = db_.Prepare("INSERT INTO seo(t, site, engine, kind, ok, value, shown, source) "
                          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insPing_ = db_.Prepare("INSERT INTO ping(t, host, address, ok, sent, received, rtt_min, "
                           "rtt_avg, rtt_max, source) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                           "?9, ?10)");
    insStats_ = db_.Prepare("INSERT INTO stats(t, ok, ip, pv, ip_shown, pv_shown, source) "
                            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (version_ >= 2)
        insHealth_ = db_.Prepare("INSERT INTO health(t, site, check_kind, level, state, status, "
                                 "first_byte_ms, total_ms, days_left, detail, source) VALUES(?1, "
                                 "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    lateSeo_ = db_.Prepare(kLateSeo);
    latePing_ = db_.Prepare(kLatePing);
    lateStats_ = db_.Prepare(kLateStats);
    if (version_ >= 3)
        lateHealth_ = db_.Prepare(kLateHealth);
    if (version_ >= 5) {
        insWebmaster_ = db_.Prepare("INSERT INTO webmaster(t, site, service, metric, day, ok, "
                                    "value, reason, source) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                    "?8, ?9)");
        lateWebmaster_ = db_.Prepare(kLateWebmaster);
    }
    if (version_ >= 7) {
        insFigure_ = db_.Prepare("INSERT INTO sitefigure(t, site, service, metric, day, ok, "
                                 "value, reason, source) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                                 "?9)");
        lateFigure_ = db_.Prepare(kLateFigure);
    }
}

std::optional<std::string> HistoryStore::Meta(std::string_view key) const {
    if (version_ < 1)
        return std::nullopt;
    SqliteStatement st = db_.Prepare("SELECT value FROM meta WHERE key = ?1");
    st.Bind(1, key);
    if (!st.Step())
        return std::nullopt;
    return st.Text(0);
}

void HistoryStore::SetMeta(std::string_view key, std::string_view value) const {
    SqliteTransaction tx(db_);
    db_.Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)")
        .Bind(1, key)
        .Bind(2, value)
        .Run();
    tx.Commit();
}

int64_t HistoryStore::RolledUntilDay() const {
    std::optional<std::string> v = Meta(kMetaRolledUntil);
    return v ? std::strtoll(v->c_str(), nullptr, 10) : 0;
}

void HistoryStore::AddRows(const HistoryBatch &batch) {
    int64_t rolledUntil = RolledUntilDay(); // read under the write lock
    for (const SeoObservation &o : batch.seo)
        InsertSeo(o, rolledUntil);
    for (const PingObservation &o : batch.ping)
        InsertPing(o, rolledUntil);
    for (const StatsObservation &o : batch.stats)
        InsertStats(o, rolledUntil);
    for (const HealthObservation &o : batch.health)
        InsertHealth(o, rolledUntil);
    for (const WebmasterObservation &o : batch.webmaster)
        InsertWebmaster(o, rolledUntil);
    for (const SiteFigureObservation &o : batch.figures)
        InsertFigure(o, rolledUntil);
}

void HistoryStore::Add(const HistoryBatch &batch) {
    if (batch.Empty())
        return;
    if (readOnly_ || version_ < 1)
        throw SqliteError(SQLITE_READONLY, "attempt to write a readonly database");
    SqliteTransaction tx(db_);
    AddRows(batch);
    tx.Commit();
}

bool HistoryStore::AddOnce(const HistoryBatch &batch, std::string_view key) {
    if (readOnly_ || version_ < 1)
        throw SqliteError(SQLITE_READONLY, "attempt to write a readonly database");
    SqliteTransaction tx(db_);
    if (Meta(key))
        return false;
    AddRows(batch);
    db_.Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)")
        .Bind(1, key)
        .Bind(2, std::to_string(UtcNowSeconds()))
        .Run();
    tx.Commit();
    return true;
}

void HistoryStore::InsertSeo(const SeoObservation &o, int64_t rolledUntil) {
    std::optional<int64_t> value = Value(o.text, o.ok);
    std::string site = HistoryText(o.site);
    std::string engine = HistoryText(o.engine);
    insSeo_.Bind(1, o.time).Bind(2, site).Bind(3, engine).Bind(4, o.kind).Bind(5, o.ok ? 1 : 0);
    insSeo_.Bind(6, value);
    if (o.ok)
        insSeo_.Bind(7, HistoryText(o.text));
    else
        insSeo_.BindNull(7);
    insSeo_.Bind(8, HistoryText(o.source)).Run();
    if (HistoryDayOf(o.time) < rolledUntil)
        lateSeo_.Bind(1, site)
            .Bind(2, o.kind)
            .Bind(3, HistoryDayOf(o.time))
            .Bind(4, engine)
            .Bind(5, o.ok ? 0 : 1)
            .Bind(6, value)
            .Run();
}

void HistoryStore::InsertPing(const PingObservation &o, int64_t rolledUntil) {
    auto rtt = [](int ms) { return ms >= 0 ? std::optional<int64_t>(ms) : std::nullopt; };
    std::string host = HistoryText(o.host);
    insPing_.Bind(1, o.time).Bind(2, host);
    if (!o.address.empty())
        insPing_.Bind(3, HistoryText(o.address));
    else
        insPing_.BindNull(3);
    insPing_.Bind(4, o.ok ? 1 : 0).Bind(5, o.sent).Bind(6, o.received);
    insPing_.Bind(7, rtt(o.rttMin)).Bind(8, rtt(o.rttAvg)).Bind(9, rtt(o.rttMax));
    insPing_.Bind(10, HistoryText(o.source)).Run();
    if (HistoryDayOf(o.time) < rolledUntil)
        latePing_.Bind(1, host)
            .Bind(2, HistoryDayOf(o.time))
            .Bind(3, o.ok ? 0 : 1)
            .Bind(4, o.sent)
            .Bind(5, o.received)
            .Bind(6, rtt(o.rttAvg))
            .Bind(7, rtt(o.rttMin))
            .Bind(8, rtt(o.rttMax))
            .Run();
}

void HistoryStore::InsertStats(const StatsObservation &o, int64_t rolledUntil) {
    std::optional<int64_t> ip = Value(o.ip, o.ok), pv = Value(o.pv, o.ok);
    insStats_.Bind(1, o.time).Bind(2, o.ok ? 1 : 0).Bind(3, ip).Bind(4, pv);
    if (o.ok)
        insStats_.Bind(5, HistoryText(o.ip)).Bind(6, HistoryText(o.pv));
    else
        insStats_.BindNull(5).BindNull(6);
    insStats_.Bind(7, HistoryText(o.source)).Run();
    if (HistoryDayOf(o.time) < rolledUntil)
        lateStats_.Bind(1, HistoryDayOf(o.time))
            .Bind(2, o.ok ? 0 : 1)
            .Bind(3, ip ? 1 : 0)
            .Bind(4, ip)
            .Bind(5, pv)
            .Run();
}

// Health rows keep their UTF-8 texts as they are.  A file of a later version that lacks
// the table (read as it is) refuses them like any other write it cannot take.
void HistoryStore::InsertHealth(const HealthObservation &o, int64_t rolledUntil) {
    if (version_ < 2)
        throw SqliteError(SQLITE_ERROR, "no health table in this history file");
    auto opt = [](long v) { return v >= 0 ? std::optional<int64_t>(v) : std::nullopt; };
    insHealth_.Bind(1, o.time).Bind(2, o.site).Bind(3, o.check).Bind(4, o.level);
    insHealth_.Bind(5, o.state).Bind(6, opt(o.status)).Bind(7, opt(o.firstByteMs));
    insHealth_.Bind(8, opt(o.totalMs));
    insHealth_.Bind(9, o.hasDays ? std::optional<int64_t>(o.daysLeft) : std::nullopt);
    if (o.detail.empty())
        insHealth_.BindNull(10);
    else
        insHealth_.Bind(10, o.detail);
    insHealth_.Bind(11, o.source).Run();
    // A check of a day already rolled up joins that day's roll-up.
    if (version_ >= 3 && HistoryDayOf(o.time) < rolledUntil)
        lateHealth_.Bind(1, o.site)
            .Bind(2, o.check)
            .Bind(3, HistoryDayOf(o.time))
            .Bind(4, o.level)
            .Bind(5, opt(o.totalMs))
            .Bind(6, o.hasDays ? std::optional<int64_t>(o.daysLeft) : std::nullopt)
            .Run();
}

void HistoryStore::InsertWebmaster(const WebmasterObservation &o, int64_t rolledUntil) {
    if (version_ < 5)
        throw SqliteError(SQLITE_ERROR, "no webmaster table in this history file");
    std::string site = HistoryText(o.site);
    insWebmaster_.Bind(1, o.time).Bind(2, site).Bind(3, o.service).Bind(4, o.metric);
    insWebmaster_.Bind(5, o.day).Bind(6, o.ok ? 1 : 0);
    if (o.ok)
        insWebmaster_.Bind(7, o.value).BindNull(8);
    else
        insWebmaster_.BindNull(7).Bind(8, HistoryText(o.reason));
    insWebmaster_.Bind(9, o.source).Run();
    if (o.ok && HistoryDayOf(o.time) < rolledUntil)
        lateWebmaster_.Bind(1, site)
            .Bind(2, o.service)
            .Bind(3, o.metric)
            .Bind(4, o.day)
            .Bind(5, o.value)
            .Bind(6, o.time)
            .Run();
}

void HistoryStore::InsertFigure(const SiteFigureObservation &o, int64_t rolledUntil) {
    if (version_ < 7)
        throw SqliteError(SQLITE_ERROR, "no site figure table in this history file");
    std::string site = HistoryText(o.site);
    insFigure_.Bind(1, o.time).Bind(2, site).Bind(3, o.service).Bind(4, o.metric);
    insFigure_.Bind(5, o.day).Bind(6, o.ok ? 1 : 0);
    if (o.ok && o.hasValue)
        insFigure_.Bind(7, o.value);
    else
        insFigure_.BindNull(7);
    if (o.reason.empty())
        insFigure_.BindNull(8);
    else
        insFigure_.Bind(8, HistoryText(o.reason));
    insFigure_.Bind(9, o.source).Run();
    if (o.ok && o.hasValue && HistoryDayOf(o.time) < rolledUntil)
        lateFigure_.Bind(1, site)
            .Bind(2, o.service)
            .Bind(3, o.metric)
            .Bind(4, o.day)
            .Bind(5, o.value)
            .Bind(6, o.time)
            .Run();
}

} // namespace norvex
