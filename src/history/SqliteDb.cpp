#include "history/SqliteDb.h"

#include "history/SqliteError.h"

#include <sqlite3.h>

#include <utility>

namespace norvex {
namespace {

// file: URI of a path: the characters URIs reserve are escaped.
std::string FileUri(const std::string &path, const char *query) {
    std::string uri = "file:";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c < 0x21 || c == 0x7f) {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + query;
}

} // namespace

SqliteDb::SqliteDb(const std::string &path, Mode mode) {
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    std::string name;
    switch (mode) {
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        name = FileUri(path, "");
        break;
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        name = FileUri(path, "");
        break;
    case Mode::ReadOnlyShm:
        flags |= SQLITE_OPEN_READONLY;
        name = FileUri(path, "?readonly_shm=1");
        break;
    case Mode::Immutable:
        flags |= SQLITE_OPEN_READONLY;
        name = FileUri(path, "?immutable=1");
        break;
    }
    int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        int sys = db_ ? sqlite3_system_errno(db_) : 0;
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw SqliteError(code, msg, sys);
    }
    sqlite3_extended_result_codes(db_, 1);
}

SqliteDb::~SqliteDb() {
    Close();
}

SqliteDb::SqliteDb(SqliteDb &&other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqliteDb &SqliteDb::operator=(SqliteDb &&other) noexcept {
    if (this != &other) {
        Close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

void SqliteDb::Close() {
    // close_v2 defers the close until the last statement is finalized, so an owner
    // that still holds statements cannot make the handle dangle.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

SqliteStatement SqliteDb::Prepare(std::string_view sql) const {
    return SqliteStatement(db_, sql);
}

void SqliteDb::Exec(std::string_view script) const {
    const char *p = script.data();
    const char *end = p + script.size();
    while (p < end) {
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &stmt, &tail);
        if (rc != SQLITE_OK)
            throw SqliteError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_),
                              sqlite3_system_errno(db_));
        if (!stmt) // only blanks or comments were left
            break;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            throw SqliteError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_),
                              sqlite3_system_errno(db_));
        p = tail;
    }
}

int64_t SqliteDb::QueryInt(std::string_view sql) const {
    SqliteStatement st = Prepare(sql);
    return st.Step() ? st.Int(0) : 0;
}

std::string SqliteDb::QueryText(std::string_view sql) const {
    SqliteStatement st = Prepare(sql);
    return st.Step() ? st.Text(0) : std::string();
}

void SqliteDb::SetBusyTimeout(int ms) const {
    sqlite3_busy_timeout(db_, ms);
}

bool SqliteDb::ReadOnly() const {
    return sqlite3_db_readonly(db_, "main") == 1;
}

int64_t SqliteDb::Changes() const {
    return sqlite3_changes64(db_);
}

} // namespace norvex
