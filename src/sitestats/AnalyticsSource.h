#pragma once
// The float window's visitor figures from the analytics service the site owner runs:
// one interface, one class per service (Plausible, Umami, Matomo, Baidu Tongji, and the
// statistics account of the float window's own service).  Settings section ANALYTICS.
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace norvex {

class CInitFile;

enum class AnalyticsKind { Tavo, Plausible, Umami, Matomo, Tongji };
inline constexpr AnalyticsKind kAnalyticsKinds[] = {AnalyticsKind::Tavo, AnalyticsKind::Plausible,
                                                    AnalyticsKind::Umami, AnalyticsKind::Matomo,
                                                    AnalyticsKind::Tongji};
// "tavo", "plausible", "umami", "matomo", "tongji": the settings' Kind and the CLI's source.
const char *AnalyticsKindName(AnalyticsKind k);
// The name shown in the settings tab.
const char *AnalyticsKindTitle(AnalyticsKind k);
std::optional<AnalyticsKind> ParseAnalyticsKind(std::string_view name);

struct AnalyticsConfig {
    AnalyticsKind kind = AnalyticsKind::Tavo;
    std::string url;    // the service's address; empty: the endpoint's
    std::string siteId; // the site at the service
    std::string token;  // key, token or "user:password" (Umami login), in clear
    // The statistics account (section TAVO) when kind is Tavo.
    uint32_t webId = 0;
    std::string password;
};

// Section ANALYTICS (and TAVO for the account).  A missing or unknown Kind is Tavo.
AnalyticsConfig ReadAnalyticsConfig(const CInitFile &ini);
// Whether the config names a source to ask: the account's WebID, or a site and a token.
bool AnalyticsConfigured(const AnalyticsConfig &cfg);
// Stores Kind, Url, SiteId and Token (protected); false when a write failed.
bool WriteAnalyticsConfig(const CInitFile &ini, const AnalyticsConfig &cfg);

enum class AnalyticsState {
    Ok,
    NotConfigured, // no site or token
    NoAddress,     // no address for a service that is always the user's own (Matomo)
    BadToken,      // the service refused the credentials
    UnknownSite,   // the service does not know the site
    RateLimited,   // 429: wait retryAfterSeconds
    Failed,        // no answer, another status, or an answer not as documented
};

struct AnalyticsFigures {
    AnalyticsState state = AnalyticsState::Failed;
    std::optional<int64_t> visitorsNow;    // the last 5 minutes
    std::optional<int64_t> visitorsToday;  // unique visitors since midnight
    std::optional<int64_t> pageviewsToday; // pageviews since midnight
    int retryAfterSeconds = 0;
    std::string why; // for the log, the CLI and the settings tab's test
};

// The settings tab's text for a state ("连接成功" ...).
std::string AnalyticsStateText(const AnalyticsFigures &f);

class AnalyticsSource {
public:
    virtual ~AnalyticsSource() = default;
    virtual AnalyticsKind Kind() const = 0;
    // Fetches today's figures; blocks for the requests.
    virtual AnalyticsFigures Fetch(std::stop_token stop) = 0;
    // The shortest time between two fetches that keeps within the service's limits.
    virtual int MinIntervalSeconds() const = 0;
};

std::unique_ptr<AnalyticsSource> MakeAnalyticsSource(const AnalyticsConfig &cfg);

} // namespace norvex
