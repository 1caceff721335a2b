#pragma once
// Loopback stand-ins for today's statistics services, written from their public API
// documentation: the rank list's daily zip and its ranks API, the Chrome UX Report
// records API, and the analytics services (Plausible, Umami, Matomo, Baidu Tongji).
// Each answers on one HttpTestServer at the documented paths; a test fills what they
// know and may force a status (401, 404, 429...) per service.
#include "HttpTestServer.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace norvex::test {

class FakeStatsServices {
public:
    explicit FakeStatsServices(HttpTestServer &server);

    // endpoints.ini lines pointing every service at the server.
    std::string EndpointLines() const;

    // Rank list: the zip served at /top-1m.csv.zip (bytes as given) and its status.
    void SetList(std::string zipBytes, int status = 200);
    // Ranks API: (date, rank) pairs of a domain, any order; a domain not set answers
    // with an empty list, as the service does for a domain outside the list.
    void SetRanks(const std::string &domain, std::vector<std::pair<std::string, int>> ranks);
    void ForceRanksStatus(int status); // 0: normal answers

    // CrUX: the record JSON of an origin and form factor ("PHONE", "DESKTOP"); an
    // origin without one answers 404 as the API does.  Only `key` is accepted.
    void SetCruxKey(std::string key);
    void SetCrux(const std::string &origin, const std::string &formFactor, std::string recordJson);
    void ForceCruxStatus(int status);

    // Analytics of one site: the figures every service reports, and the credentials
    // each accepts (a bearer key, an Umami login, a Matomo token, a Tongji token).
    struct Site {
        std::string id;
        int now = 0, visitors = 0, pageviews = 0;
    };
    void SetAnalyticsSite(Site site);
    void SetAnalyticsToken(std::string token); // also the Umami password of user "admin"
    void ForceAnalyticsStatus(int status);

    // Requests per service since the start: "tranco.list", "tranco", "crux",
    // "plausible", "umami", "matomo", "tongji".
    int Count(const std::string &service) const;
    // Called with the service's name on each request (the desktop tests' log).
    void OnRequest(std::function<void(const std::string &)> fn);

private:
    void Note(const std::string &service);
    HttpTestServer &server_;
    mutable std::mutex mutex_;
    std::string listZip_;
    int listStatus_ = 404;
    std::map<std::string, std::vector<std::pair<std::string, int>>> ranks_;
    int ranksStatus_ = 0;
    std::string cruxKey_ = "crux-key";
    std::map<std::string, std::string> crux_;
    int cruxStatus_ = 0;
    std::map<std::string, Site> sites_;
    std::string token_ = "analytics-token";
    int analyticsStatus_ = 0;
    std::map<std::string, int> counts_;
    std::function<void(const std::string &)> onRequest_;
};

} // namespace norvex::test
