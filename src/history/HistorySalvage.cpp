#include "history/HistorySalvage.h"

#include "history/SqliteDb.h"
#include "history/SqliteError.h"

#include <sqlite3.h>

#include <memory>
#include <vector>

namespace norvex {
namespace {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

Statement Prepare(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(st);
        st = nullptr;
    }
    return Statement(st, &sqlite3_finalize);
}

struct Table {
    std::string name;
    bool rowid = true;
    int columns = 0;
};

// The tables of `db` (without SQLite's own), with their column counts.
std::vector<Table> TablesOf(sqlite3 *db) {
    std::vector<Table> out;
    Statement list = Prepare(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND "
                                 "name NOT LIKE 'sqlite_%'");
    if (!list)
        return out;
    while (sqlite3_step(list.get()) == SQLITE_ROW) {
        Table t;
        auto text = [&](int col) {
            const unsigned char *p = sqlite3_column_text(list.get(), col);
            return p ? std::string(reinterpret_cast<const char *>(p)) : std::string();
        };
        t.name = text(0);
        t.rowid = text(1).find("WITHOUT ROWID") == std::string::npos;
        if (Statement cols = Prepare(db, "SELECT * FROM \"" + t.name + "\""))
            t.columns = sqlite3_column_count(cols.get());
        out.push_back(t);
    }
    return out;
}

// Copies the rows of `t` that can be read; a rowid table goes on past a page that
// cannot be read by seeking further on, in growing steps.
int64_t CopyTable(sqlite3 *from, sqlite3 *into, const Table &t) {
    std::string placeholders;
    for (int i = 0; i < t.columns; ++i)
        placeholders += i ? ",?" : "?";
    Statement insert =
        Prepare(into, "INSERT OR IGNORE INTO \"" + t.name + "\" VALUES(" + placeholders + ")");
    if (!insert)
        return 0;
    int64_t copied = 0;
    auto copyRow = [&](sqlite3_stmt *row, int first) {
        for (int i = 0; i < t.columns; ++i)
            sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(row, first + i));
        if (sqlite3_step(insert.get()) == SQLITE_DONE)
            copied += sqlite3_changes(into);
        sqlite3_reset(insert.get());
    };
    if (!t.rowid) {
        if (Statement all = Prepare(from, "SELECT * FROM \"" + t.name + "\""))
            while (sqlite3_step(all.get()) == SQLITE_ROW)
                copyRow(all.get(), 0);
        return copied;
    }
    Statement last = Prepare(from, "SELECT max(rowid) FROM \"" + t.name + "\"");
    sqlite3_int64 highest = last && sqlite3_step(last.get()) == SQLITE_ROW
                                ? sqlite3_column_int64(last.get(), 0)
                                : INT64_MAX;
    Statement after =
        Prepare(from, "SELECT rowid, * FROM \"" + t.name + "\" WHERE rowid > ? ORDER BY rowid");
    if (!after)
        return copied;
    sqlite3_int64 from_ = INT64_MIN, step = 1;
    for (int round = 0; round < 10000; ++round) {
        sqlite3_bind_int64(after.get(), 1, from_);
        int rc;
        while ((rc = sqlite3_step(after.get())) == SQLITE_ROW) {
            from_ = sqlite3_column_int64(after.get(), 0);
            copyRow(after.get(), 1);
            step = 1;
        }
        sqlite3_reset(after.get());
        if (rc == SQLITE_DONE || from_ >= highest)
            break;
        // A page that cannot be read: try again further on.
        if (from_ == INT64_MIN)
            from_ = 0;
        from_ = highest - from_ > step ? from_ + step : highest;
        step = step < (sqlite3_int64{1} << 40) ? step * 2 : step;
    }
    return copied;
}

} // namespace

SalvageResult SalvageHistory(const std::string &damagedPath, const SqliteDb &into) {
    SalvageResult r;
    try {
        // With its log when it can be read so; else the main file alone.
        SqliteDb from;
        try {
            from = SqliteDb(damagedPath, SqliteDb::Mode::ReadOnly);
            from.QueryInt("SELECT count(*) FROM sqlite_schema");
        } catch (const SqliteError &) {
            from = SqliteDb(damagedPath, SqliteDb::Mode::Immutable);
        }
        std::vector<Table> old = TablesOf(from.Handle());
        r.opened = !old.empty();
        std::vector<Table> fresh = TablesOf(into.Handle());
        into.Exec("BEGIN");
        for (const Table &t : fresh)
            for (const Table &o : old)
                if (o.name == t.name && o.columns == t.columns && t.columns > 0)
                    r.rows += CopyTable(from.Handle(), into.Handle(), t);
        into.Exec("COMMIT");
    } catch (const SqliteError &) {
        // Nothing could be read, or the new file refused the rows: it stays empty.
        sqlite3_exec(into.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        r.rows = 0;
    }
    return r;
}

} // namespace norvex
