#include "alerts/MemoryAlertStore.h"

namespace norvex {

int64_t MemoryAlertStore::Add(const AlertRow &row) {
    rows_.push_back(row);
    rows_.back().id = static_cast<int64_t>(rows_.size());
    return rows_.back().id;
}

std::vector<AlertRow> MemoryAlertStore::Due(int64_t now) {
    std::vector<AlertRow> due;
    for (const AlertRow &r : rows_)
        if (r.state == AlertDelivery::Pending && r.nextAt <= now)
            due.push_back(r);
    return due;
}

bool MemoryAlertStore::Update(const AlertRow &row) {
    if (row.id <= 0 || row.id > static_cast<int64_t>(rows_.size()))
        return false;
    rows_[static_cast<size_t>(row.id - 1)] = row;
    return true;
}

std::vector<AlertRow> MemoryAlertStore::Recent(size_t limit) {
    std::vector<AlertRow> out(rows_.rbegin(), rows_.rend());
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

} // namespace norvex
