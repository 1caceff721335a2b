#pragma once
// Loopback stand-ins for the search engines' webmaster services, written from their
// public documentation: the Bing webmaster JSON interface ({"d": ...} answers, /Date()/
// dates, paged link counts), Google's token endpoint (a service-account JWT whose RS256
// signature is checked against the key file's public key, refresh tokens, the
// installed-app code exchange with PKCE), the Search Console (sites.list,
// searchAnalytics.query, URL inspection), the Yandex webmaster interface and IndexNow.
// Tests set the data and the faults; the fake counts what it was asked.
#include "HttpTestServer.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex::test {

class FakeWebmaster {
public:
    FakeWebmaster();
    ~FakeWebmaster();

    HttpTestServer &Server() { return server_; }
    // [endpoints] lines that point every webmaster service here.
    std::string EndpointLines() const;
    // A service-account key file (JSON) whose token_uri is this fake; the fake knows its
    // public key.  `tokenUri` empty: this fake's /token.
    std::string WriteKeyFile(const TempDir &dir, const std::string &tokenUri = {}) const;
    // A key file with a key the fake does not know (its signatures fail).
    std::string WriteForeignKeyFile(const TempDir &dir) const;

    std::mutex mutex; // guards everything below while the server runs

    // Bing.
    std::string bingKey = "bing-key-0123";
    nlohmann::json bingSites = nlohmann::json::array(); // GetUserSites "d"
    nlohmann::json crawlStats = nlohmann::json::array();
    nlohmann::json rankStats = nlohmann::json::array();
    std::vector<nlohmann::json> linkPages; // "Links" of page 0, 1, ...
    int bingForceStatus = 0;               // answer every Bing call with this status
    int bingLinkPagesClaimed = -1;         // TotalPages to claim; -1: linkPages.size()

    // Google.
    std::string clientId = "client-1.apps", clientSecret = "secret-1";
    std::string refreshToken = "refresh-1";
    nlohmann::json siteEntries = nlohmann::json::array(); // sites.list "siteEntry"
    nlohmann::json dateRows = nlohmann::json::array();    // rows of dimension "date"
    nlohmann::json queryRows = nlohmann::json::array();
    nlohmann::json pageRows = nlohmann::json::array();
    nlohmann::json inspection; // the "inspectionResult"
    int expireTokens = 0;      // this many tokens issued answer 401 when used
    int googleForceStatus = 0; // answer every Search Console call with this status
    int tokensIssued = 0;
    int jwtRejected = 0;
    std::vector<std::string> queriedProperties; // as decoded from the paths

    // Yandex.
    std::string yandexToken = "yandex-token-1";
    int64_t yandexUser = 4242;
    nlohmann::json yandexHosts = nlohmann::json::array();
    nlohmann::json yandexSummary = nlohmann::json::object(); // per host id: summary
    int yandexForceStatus = 0;

    // IndexNow.
    int indexNowStatus = 200;
    std::vector<nlohmann::json> indexNowBodies;

private:
    TestResponse Bing(const TestRequest &r);
    TestResponse Token(const TestRequest &r);
    TestResponse Consent(const TestRequest &r);
    TestResponse Console(const TestRequest &r);
    TestResponse Yandex(const TestRequest &r);
    bool VerifyJwt(const std::string &jwt, std::string &why);
    bool TokenValid(const TestRequest &r);

    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::map<std::string, bool> tokens_;            // access token -> expired
    std::map<std::string, std::string> challenges_; // code -> PKCE challenge
    int serial_ = 0;
    HttpTestServer server_;
};

// One query parameter of a raw query string, percent escapes decoded.
std::string QueryParam(const std::string &query, const std::string &name);
std::string PercentDecode(const std::string &text);

} // namespace norvex::test
