/*
 * Reads the [SERVE] section: the metrics address, trimmed, falling back to the default when it is
 * absent or empty, and the scrape credentials, whose token and password are read through
 * IniReadSecret.
 */
#include "app/serve/ServeSettings.h"

#include "platform/Ini.h"
#include "platform/IniSecret.h"
#include "platform/Text.h"

namespace norvex {

ServeSettings ReadServeSettings(const std::string &iniPath) {
    auto get = [&](const char *key, const char *def = "") {
        return Trim(IniGetString(iniPath, "SERVE", key, def));
    };
    ServeSettings s;
    s.metrics = get("Metrics", kDefaultMetricsAddress);
    // A key that is present but blank would otherwise switch the metrics address to an empty one.
    if (s.metrics.empty())
        s.metrics = kDefaultMetricsAddress;
    s.access.token = IniReadSecret(iniPath, "SERVE", "MetricsToken");
    s.access.user = get("MetricsUser");
    s.access.password = IniReadSecret(iniPath, "SERVE", "MetricsPassword");
    return s;
}

} // namespace norvex
