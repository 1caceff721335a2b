#pragma once
// The sites the health checks watch: every SEO site plus the sites the user added, and
// how often each is checked.  Stored in the settings file in sections of their own, so
// the older sections and keys never change:
//
//   [WATCH]   Enabled=1  SeoSites=1  Failures=2  HttpMinutes=5  Days=30,14,7,1  Count=N
//             CaFile=   (authorities to trust instead of the system's, for private CAs)
//             Parallel=32  (checks under way at once)  PassSeconds=240 (time budget)
//   [WATCH_1] ... [WATCH_N]   Url=  HttpMinutes=  Keyword=  KeywordRule=0|1|2
//             ExpiryOnly=1 (the certificate is judged by its dates alone)
//             Expires=YYYY-MM-DD (the domain's expiry, for registries that publish none)
//
// A user site with the host of an SEO site replaces it (its settings win).  A second
// address on one host is watched under its host and path.  Texts are code page 936, as
// the settings file holds them.
#include "health/HttpCheck.h"

#include "health/DomainFacts.h"

#include <optional>
#include <string>
#include <vector>

namespace norvex {

struct SettingsRecord;

struct WatchedSite {
    std::string host; // lower case, no port
    std::string name; // the host, with ":port" when not the scheme's: shown and keyed by it
    std::string url;  // what the HTTP check fetches
    int port = 443;   // the certificate check's port (https URLs only)
    bool https = true;
    int httpMinutes = 5;
    std::string keyword;
    KeywordRule rule = KeywordRule::None;
    bool fromSeo = false; // listed because it is an SEO site
    std::string domain;   // the registered domain the domain check asks about
    int slot = 0;         // [WATCH_<slot>] for user sites, 0 for SEO sites
    bool expiryOnly = false; // certificate problems other than its dates are not failures
    std::optional<CivilDate> manualExpires; // the user's date for the domain
};

// Why a watched address cannot be used.
enum class SiteProblem {
    None,
    Empty,       // nothing given
    NotWeb,      // a scheme other than http/https
    Credentials, // user name or password in the address
    BadPort,     // port 0, over 65535 or not a number
    BadHost,     // no usable host name or address
    OverLimit,   // past the most sites one pass takes
    Duplicate,   // the same address twice
};
// Chinese text (code page 936) for the problem.
const char *SiteProblemText(SiteProblem p);

// A [WATCH_n] section the watch does not use, and why.
struct SkippedSite {
    int slot = 0;
    std::string url; // as written (code page 936)
    SiteProblem problem = SiteProblem::None;
};

struct WatchConfig {
    bool enabled = true;
    bool seoSites = true;
    int failuresBeforeDown = 2;
    int httpMinutes = 5;
    std::vector<int> thresholds{30, 14, 7, 1}; // days, largest first
    std::string caFile;
    int parallel = 32;       // checks under way at once
    int passSeconds = 240;   // a pass (and `watch --once`) ends after this
    std::vector<WatchedSite> userSites; // as stored
    std::vector<SkippedSite> skipped;   // sections that could not be used
    // SEO sites (unless switched off) and user sites, one per host, SEO order first.
    std::vector<WatchedSite> Sites(const SettingsRecord &seo) const;
};

// A guard against a damaged Count, far above any real list; sites past it are named
// as skipped.
inline constexpr int kMaxWatchedUserSites = 10000;
inline constexpr int kMaxParallelChecks = 256;

WatchConfig ReadWatchConfig(const std::string &iniPath);
// Writes [WATCH] and the user sites; removes sections of sites no longer listed.
// False when the file could not be written.
bool WriteWatchConfig(const std::string &iniPath, const WatchConfig &cfg);

// A site from what the user typed ("example.com", "https://shop.example.com:8443/x",
// "http://[::1]:8080/"); false when it holds no usable host.
bool ParseWatchedUrl(const std::string &text, WatchedSite &site);
// The same, saying what is wrong.
SiteProblem CheckWatchedUrl(const std::string &text, WatchedSite &site);
// "YYYY-MM-DD" -> the date; nothing for anything else.
std::optional<CivilDate> ParseIsoDate(const std::string &text);
// The domain a registry holds for a host, by the ICANN part of the public suffix list
// ("shop.example.co.uk" -> "example.co.uk"; "me.github.io" -> "github.io"); empty when
// the host is itself a public suffix or has no dot.
std::string RegistryDomain(const std::string &host);
// "30,14,7,1" -> {30, 14, 7, 1}: positive, distinct, largest first; the defaults when
// nothing usable is left.
std::vector<int> ParseThresholds(const std::string &text);
std::string ThresholdsText(const std::vector<int> &days);

} // namespace norvex
