#pragma once
// The history database: one SQLite file in WAL mode with a busy time-out, so the
// desktop program and norvex-cli (from cron, say) write to it at the same time.  Rows
// go in through prepared statements only.  Texts are code page 936 at this interface
// and UTF-8 in the file, so that any SQLite tool reads it.
//
// The store itself does not handle faults: its constructor and writes throw
// SqliteError, and HistoryFile decides what a fault means (move aside, message, ...).
#include "core/Observation.h"
#include "history/SqliteDb.h"
#include "history/SqliteStatement.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

inline constexpr int64_t kSecondsPerDay = 86400;
// The UTC day of a Unix time (days since 1970-01-01).
int64_t HistoryDayOf(int64_t t);

// Observations written together, in one transaction.
struct HistoryBatch {
    std::vector<SeoObservation> seo;
    std::vector<PingObservation> ping;
    std::vector<StatsObservation> stats;
    std::vector<HealthObservation> health;
    std::vector<WebmasterObservation> webmaster;
    std::vector<SiteFigureObservation> figures;

    bool Empty() const { return Size() == 0; }
    size_t Size() const {
        return seo.size() + ping.size() + stats.size() + health.size() + webmaster.size() +
               figures.size();
    }
};

class HistoryStore {
public:
    static constexpr int kBusyTimeoutMs = 15000;

    // Opens the file (creating it and its folder when missing), sets WAL mode and
    // migrates the schema.  A file this process may only read is opened read-only
    // (ReadOnly() tells), and so is every file when `readOnly` is set.  Throws
    // SqliteError.
    explicit HistoryStore(const std::string &path, bool readOnly = false);

    const std::string &Path() const { return path_; }
    bool ReadOnly() const { return readOnly_; }
    int Version() const { return version_; }
    const SqliteDb &Db() const { return db_; }

    // One transaction for the whole batch.  Throws SqliteError; nothing of the batch
    // is stored then.
    void Add(const HistoryBatch &batch);
    // Stores the batch and sets meta `key` in one transaction, unless `key` is already
    // set (by this or another process).  True when it stored the batch.
    bool AddOnce(const HistoryBatch &batch, std::string_view key);

    // Values of the meta table (the roll-up mark, the settings import mark).
    std::optional<std::string> Meta(std::string_view key) const;
    void SetMeta(std::string_view key, std::string_view value) const; // own transaction

    // Days before this one have been rolled up (see HistoryRetention); 0 when no day has.
    int64_t RolledUntilDay() const;

private:
    void AddRows(const HistoryBatch &batch);
    void InsertSeo(const SeoObservation &o, int64_t rolledUntil);
    void InsertPing(const PingObservation &o, int64_t rolledUntil);
    void InsertStats(const StatsObservation &o, int64_t rolledUntil);
    void InsertHealth(const HealthObservation &o, int64_t rolledUntil);
    void InsertWebmaster(const WebmasterObservation &o, int64_t rolledUntil);
    void InsertFigure(const SiteFigureObservation &o, int64_t rolledUntil);

    std::string path_;
    SqliteDb db_;
    bool readOnly_ = false;
    int version_ = 0;
    // Prepared once, reused for every row.
    SqliteStatement insSeo_, insPing_, insStats_, insHealth_, insWebmaster_, insFigure_;
    SqliteStatement lateSeo_, latePing_, lateStats_, lateHealth_, lateWebmaster_, lateFigure_;
};

// Program text to the file's UTF-8 and back; ASCII passes through untouched.
std::string HistoryText(std::string_view cp936);
std::string ProgramText(std::string_view utf8);

// Meta keys.
inline constexpr std::string_view kMetaRolledUntil = "rolled_until";
inline constexpr std::string_view kMetaImported = "settings_imported";

} // namespace norvex
