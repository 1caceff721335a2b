#pragma once
// The Search Console: the site's property from sites.list (a "sc-domain:" property or a
// URL-prefix one), searchAnalytics.query by date (clicks, impressions, CTR, average
// position), the top 20 queries and pages of the last 28 days, and the URL Inspection
// API for one page.  Every call carries an access token from CGoogleAuth; a refused
// token is renewed and the call made once more.
#include "webmaster/GoogleAuth.h"
#include "webmaster/WebmasterSource.h"

#include <memory>
#include <string>

namespace norvex {

struct UrlInspection {
    bool ok = false;
    std::string reason;   // why not (program text)
    std::string property; // the property asked under
    // As the service wrote them (UTF-8): "PASS", "Submitted and indexed", ...
    std::string verdict, coverageState, indexingState, pageFetchState, robotsTxtState;
    std::string lastCrawlTime, googleCanonical;
};

class CGoogleSearchConsole : public WebmasterSource {
public:
    explicit CGoogleSearchConsole(std::shared_ptr<CGoogleAuth> auth) : auth_(std::move(auth)) {}
    const char *Name() const override { return "google"; }
    WebmasterReport Fetch(const WebmasterQuery &q) override;

    // The index status of `pageUrl` under the property of its site.
    UrlInspection Inspect(const std::string &pageUrl, std::stop_token stop = {});

    static constexpr int kTopRows = 20;
    static constexpr int kTopDays = 28;

private:
    // A call with the token; on a 401 the token is renewed and the call made once more.
    CallResult Call(HttpRequest req);
    // The property for `site`, or empty with the failure in `fail`.
    std::string FindProperty(const std::string &site, std::stop_token stop, CallResult &fail);
    CallResult Query(const std::string &property, const nlohmann::json &body, std::stop_token stop);

    std::shared_ptr<CGoogleAuth> auth_;
};

} // namespace norvex
