#pragma once
// Alert rows kept in memory: for tests, and for a service whose history cannot be used.
#include "alerts/AlertStore.h"

namespace norvex {

class MemoryAlertStore : public AlertStore {
public:
    int64_t Add(const AlertRow &row) override;
    std::vector<AlertRow> Due(int64_t now) override;
    bool Update(const AlertRow &row) override;
    std::vector<AlertRow> Recent(size_t limit) override;

private:
    std::vector<AlertRow> rows_;
};

} // namespace norvex
