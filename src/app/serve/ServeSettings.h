#pragma once
// Section [SERVE] of the settings file: where the metrics are served and who may read
// them.
//   Metrics=127.0.0.1:9477     host:port, "off" for nowhere (loopback by default)
//   MetricsToken=enc:...       a bearer token a scrape must carry
//   MetricsUser=, MetricsPassword=enc:...   or a basic-auth login
#include "app/serve/MetricsServer.h"

#include <string>

namespace norvex {

inline constexpr const char *kDefaultMetricsAddress = "127.0.0.1:9477";

struct ServeSettings {
    std::string metrics = kDefaultMetricsAddress;
    MetricsAccess access;
};

ServeSettings ReadServeSettings(const std::string &iniPath);

} // namespace norvex
