#pragma once
// Where alerts wait until each channel has delivered them: one row per alert and
// channel.  The service keeps the rows in the history file (history/AlertRows); tests
// and a service without a usable history keep them in memory (MemoryAlertStore).
#include "alerts/AlertMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

enum class AlertDelivery { Pending, Sent, GivenUp };
// "pending", "sent", "given_up".
const char *AlertDeliveryName(AlertDelivery d);
AlertDelivery ParseAlertDelivery(std::string_view word); // unknown: Pending

struct AlertRow {
    int64_t id = 0;
    AlertMessage message;
    std::string channel; // AlertChannel::name
    AlertDelivery state = AlertDelivery::Pending;
    int attempts = 0;
    int64_t created = 0; // Unix seconds
    int64_t nextAt = 0;  // the next attempt, Unix seconds
    int64_t doneAt = 0;  // when sent or given up
    std::string lastError;
};

class AlertStore {
public:
    virtual ~AlertStore() = default;
    // Stores a new pending row; returns its id (0 when it could not be stored).
    virtual int64_t Add(const AlertRow &row) = 0;
    // Pending rows whose next attempt is due at `now`, oldest first.
    virtual std::vector<AlertRow> Due(int64_t now) = 0;
    // Writes back state, attempts, times and error of a row.
    virtual bool Update(const AlertRow &row) = 0;
    // The newest rows, newest first (the CLI's list).
    virtual std::vector<AlertRow> Recent(size_t limit) = 0;
};

} // namespace norvex
