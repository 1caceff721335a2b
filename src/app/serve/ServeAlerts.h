#pragma once
// The service's alert deliveries on a worker of their own, so a slow mail server never
// holds up the passes or a stop: alerts posted from the service's loop are stored for
// every channel that takes them and sent; rows that failed are tried again when due.
#include "alerts/AlertMessage.h"
#include "alerts/AlertOutbox.h"
#include "app/serve/MetricsRegistry.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace norvex {

class ServeAlerts : public std::enable_shared_from_this<ServeAlerts> {
public:
    static constexpr int kRecheckSeconds = 30;

    ServeAlerts(std::shared_ptr<AlertStore> store, std::shared_ptr<MetricsRegistry> metrics);

    // Reads the channels of the settings file (again); logs each section it cannot use.
    // Returns how many channels there are.
    int LoadChannels(const std::string &iniPath);
    // Starts the worker; false when the program is stopping.
    bool Start();
    void Post(AlertMessage m);
    // After the worker has ended: what was posted since is stored for the next start.
    void Finish();

private:
    void Run(std::stop_token stop);

    std::shared_ptr<MetricsRegistry> metrics_;
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<AlertMessage> posted_;
    std::vector<std::shared_ptr<AlertChannel>> channels_;
    bool channelsChanged_ = false;
    AlertOutbox outbox_;
};

} // namespace norvex
