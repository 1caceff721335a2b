#pragma once
// Observations the program makes (search-engine counts, ping runs, statistics
// counters), reported to whatever keeps the history.  The subsystems report here; the
// program installs a sink at start-up (the history store) and, without one, reports go
// nowhere.  Texts are code page 936.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

// Who made an observation, as stored with it.
namespace source {
inline constexpr const char *kWindow = "window";   // the SEO table's row update
inline constexpr const char *kMonitor = "monitor"; // the background SEO monitor pass
inline constexpr const char *kCli = "cli";         // norvex-cli seo
inline constexpr const char *kPingTool = "ping";   // the ping tool, window or command line
inline constexpr const char *kServerMonitor = "server-monitor";
inline constexpr const char *kStats = "stats";         // the statistics fetch
inline constexpr const char *kImport = "import";       // counts found in the settings file
inline constexpr const char *kWatch = "watch";         // the site-health checks
inline constexpr const char *kWebmaster = "webmaster"; // the webmaster services' fetch
} // namespace source

struct SeoObservation {
    int64_t time = 0;   // Unix seconds, UTC; 0 = when recorded
    std::string site;   // the host asked about
    std::string engine; // "baidu" ... "live"
    int kind = 0;       // 0 inclusion, 1 backlinks
    bool ok = false;    // the engine's page gave a count
    std::string text;   // the count as shown; empty when not obtained
    std::string source;
    // Why the count was not obtained (program text), for this run's table only: the
    // history keeps the failure, not its reason.
    std::string why;
};

struct PingObservation {
    int64_t time = 0;
    std::string host;
    std::string address; // dotted; empty when the name did not resolve
    bool ok = false;     // the run finished (statistics written)
    int sent = 0, received = 0;
    int rttMin = -1, rttAvg = -1, rttMax = -1; // milliseconds; -1 without replies
    std::string source;
};

struct StatsObservation {
    int64_t time = 0;
    bool ok = false;    // the service answered with counters
    std::string ip, pv; // as shown; empty when not obtained
    std::string source;
};

// One site-health check (HTTP, certificate or domain).  Unlike the other kinds its
// texts are UTF-8: issuers and registrars come in any script.
struct HealthObservation {
    int64_t time = 0;
    std::string site;  // the watched host
    std::string check; // "http", "cert", "domain"
    int level = 0;     // 1 ok, 2 warning, 3 failed (HealthLevelName)
    std::string state; // "up", "timeout", "valid", "expiring", "expired", "unknown"...
    int status = -1;   // HTTP status; -1 none
    long firstByteMs = -1, totalMs = -1;
    bool hasDays = false;
    int64_t daysLeft = 0; // certificate or domain expiry
    std::string detail;   // issuer, registrar or the failure's reason
    std::string source;
};

// One figure a webmaster service gave for one site and day, or a call that failed.
struct WebmasterObservation {
    int64_t time = 0;    // when fetched
    std::string site;    // the host asked about
    std::string service; // "bing", "google", "yandex"
    std::string metric;  // "indexed_pages", "clicks"...; a failed call is named by its method
    int64_t day = 0;     // the Unix day the figure is for
    bool ok = false;
    double value = 0;
    std::string reason; // why the call failed (program text); empty when ok
    std::string source;
};

// One figure of today's statistics sources for a site: the daily list's rank, a p75 of
// the real-user speed report, or the analytics service's visitors and pageviews; or a
// fetch that gave none.
struct SiteFigureObservation {
    int64_t time = 0;      // when fetched
    std::string site;      // the registered domain, the origin's host or the analytics site
    std::string service;   // "tranco", "crux", "plausible", "umami", "matomo", "tongji"
    std::string metric;    // "rank", "phone.lcp_ms"..., "visitors_today", "pageviews_today"...
    int64_t day = 0;       // the Unix day the figure is for
    bool ok = false;       // the service answered
    bool hasValue = false; // an answer without a figure: outside the list, too little data
    double value = 0;
    std::string reason; // why there is no figure (program text)
    std::string source;
};

// A recorded health level as a word: "ok", "warning", "failed", else "unknown".
const char *HealthLevelName(int level);

class ObservationSink {
public:
    virtual ~ObservationSink() = default;
    // Called on the observing thread; a sink must not block it for long.
    virtual void Record(std::vector<SeoObservation> batch) = 0;
    virtual void Record(PingObservation obs) = 0;
    virtual void Record(StatsObservation obs) = 0;
    virtual void Record(HealthObservation obs) = 0;
    virtual void Record(std::vector<WebmasterObservation> batch) = 0;
    virtual void Record(std::vector<SiteFigureObservation> batch) = 0;
};

// Installs the process's sink (nullptr removes it).
void SetObservationSink(std::shared_ptr<ObservationSink> sink);
std::shared_ptr<ObservationSink> CurrentObservationSink();

// Fill in a zero time and hand the observations to the sink, if any.
void RecordObservations(std::vector<SeoObservation> batch);
void RecordObservation(PingObservation obs);
void RecordObservation(StatsObservation obs);
void RecordObservation(HealthObservation obs);
void RecordObservations(std::vector<WebmasterObservation> batch);
void RecordObservations(std::vector<SiteFigureObservation> batch);

// Current Unix time in seconds, from the process clock (platform/Clock.h).
int64_t UtcNowSeconds();

} // namespace norvex
