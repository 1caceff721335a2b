/*
 * Alert rows go to the history through the recorder's Use and fall back to an in-memory store when
 * that fails. Memory rows leave this class with their id negated, so the sign of an id tells
 * Update which store owns the row. One mutex serializes all four operations.
 */
#include "app/serve/HistoryAlertStore.h"

#include "history/AlertRows.h"
#include "history/HistoryRecorder.h"
#include "platform/Logger.h"

namespace norvex {

HistoryAlertStore::HistoryAlertStore(std::shared_ptr<HistoryRecorder> history)
    : history_(std::move(history)) {}

int64_t HistoryAlertStore::Add(const AlertRow &row) {
    std::lock_guard lock(mutex_);
    int64_t id = 0;
    // The history keeps the row only if Use succeeds and the row got a positive id. Otherwise
    // memory keeps it: memory id 3 is returned as -3.
    if (history_ && history_->Use([&](HistoryStore &s) { id = AddAlertRow(s, row); }) && id > 0)
        return id;
    LogError("alerts",
             "the history cannot keep the alert; it waits in memory: " + row.message.title);
    return -memory_.Add(row);
}

std::vector<AlertRow> HistoryAlertStore::Due(int64_t now) {
    std::lock_guard lock(mutex_);
    std::vector<AlertRow> rows;
    if (history_)
        history_->Use([&](HistoryStore &s) { rows = DueAlertRows(s, now); });
    // Due merges both stores. Recent reads only the history, so memory rows surface only here.
    for (AlertRow r : memory_.Due(now)) {
        r.id = -r.id;
        rows.push_back(std::move(r));
    }
    return rows;
}

bool HistoryAlertStore::Update(const AlertRow &row) {
    std::lock_guard lock(mutex_);
    if (row.id < 0) {
        AlertRow r = row;
        r.id = -r.id;
        return memory_.Update(r);
    }
    return history_ && history_->Use([&](HistoryStore &s) { UpdateAlertRow(s, row); });
}

std::vector<AlertRow> HistoryAlertStore::Recent(size_t limit) {
    std::lock_guard lock(mutex_);
    std::vector<AlertRow> rows;
    if (history_)
        history_->Use([&](HistoryStore &s) { rows = RecentAlertRows(s, limit); });
    return rows;
}

} // namespace norvex
