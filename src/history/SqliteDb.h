#pragma once
// One SQLite connection, closed with its owner.  Every statement, the fixed ones
// included, goes through sqlite3_prepare_v2 (Exec prepares each statement of a script
// in turn); values are bound, never written into SQL text.
#include "history/SqliteStatement.h"

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace norvex {

class SqliteDb {
public:
    enum class Mode {
        ReadWriteCreate,
        ReadOnly,
        // Read-only, the -shm file opened read-only too: a reader that cannot make or
        // grow the -shm (a full disk) builds the log's index in its own memory.
        ReadOnlyShm,
        // Read-only without locks or the -shm file: for a file in a folder this process
        // cannot write, which is not changed by anyone while it is read.
        Immutable,
    };

    SqliteDb() = default;
    // Throws SqliteError when the file cannot be opened.
    SqliteDb(const std::string &path, Mode mode);
    ~SqliteDb();
    SqliteDb(SqliteDb &&other) noexcept;
    SqliteDb &operator=(SqliteDb &&other) noexcept;
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    bool IsOpen() const { return db_ != nullptr; }
    void Close();
    sqlite3 *Handle() const { return db_; }

    SqliteStatement Prepare(std::string_view sql) const;
    // Runs every statement of a constant script; rows are discarded.
    void Exec(std::string_view script) const;
    // The first column of the first row of a constant query, as an integer (0 when none).
    int64_t QueryInt(std::string_view sql) const;
    std::string QueryText(std::string_view sql) const;

    void SetBusyTimeout(int ms) const;
    bool ReadOnly() const;
    int64_t Changes() const;

private:
    sqlite3 *db_ = nullptr;
};

} // namespace norvex
