#pragma once
// The service's alert rows in the history file, through the recorder's handling of
// faults.  When the history cannot be used, rows are kept in memory instead (and the
// failure logged), so an alert is never lost while the service runs.
#include "alerts/MemoryAlertStore.h"

#include <memory>
#include <mutex>

namespace norvex {

class HistoryRecorder;

class HistoryAlertStore : public AlertStore {
public:
    explicit HistoryAlertStore(std::shared_ptr<HistoryRecorder> history);

    int64_t Add(const AlertRow &row) override;
    std::vector<AlertRow> Due(int64_t now) override;
    bool Update(const AlertRow &row) override;
    std::vector<AlertRow> Recent(size_t limit) override;

private:
    // Memory rows have negative ids, so the two kinds never meet.
    std::shared_ptr<HistoryRecorder> history_;
    std::mutex mutex_;
    MemoryAlertStore memory_;
};

} // namespace norvex
