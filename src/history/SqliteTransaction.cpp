#include "history/SqliteTransaction.h"

#include "history/SqliteDb.h"
#include "platform/Logger.h"

#include <sqlite3.h>

namespace norvex {

SqliteTransaction::SqliteTransaction(const SqliteDb &db) : db_(db) {
    db_.Exec("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction() {
    // A failed statement may already have ended the transaction (disk full does).
    if (open_ && !sqlite3_get_autocommit(db_.Handle())) {
        try {
            db_.Exec("ROLLBACK");
        } catch (const std::exception &e) {
            LogWarning("history", std::string("rollback failed: ") + e.what());
        } catch (...) {
            LogWarning("history", "rollback failed");
        }
    }
}

void SqliteTransaction::Commit() {
    open_ = false;
    try {
        db_.Exec("COMMIT");
    } catch (...) {
        if (!sqlite3_get_autocommit(db_.Handle())) {
            try {
                db_.Exec("ROLLBACK");
            } catch (const std::exception &e) {
                LogWarning("history",
                           std::string("rollback after a failed commit failed: ") + e.what());
            } catch (...) {
                LogWarning("history", "rollback after a failed commit failed");
            }
        }
        throw;
    }
}

} // namespace norvex
