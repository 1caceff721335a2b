#pragma once
// The Bing webmaster service over its JSON interface with the user's API key:
// GetUserSites (is the site there and verified), GetCrawlStats (daily pages in the
// index, inbound links, crawled pages, crawl errors, answers by status), GetLinkCounts
// (every page of it: the total of inbound links) and GetRankAndTrafficStats (daily
// clicks and impressions).  Answers come wrapped as {"d": ...}.
#include "webmaster/WebmasterSource.h"

#include <string>

namespace norvex {

class CBingWebmaster : public WebmasterSource {
public:
    explicit CBingWebmaster(std::string apiKey) : apiKey_(std::move(apiKey)) {}
    const char *Name() const override { return "bing"; }
    WebmasterReport Fetch(const WebmasterQuery &q) override;

    // GetLinkCounts is read at most this many pages deep.
    static constexpr int kMaxLinkPages = 200;

private:
    std::string apiKey_;
};

} // namespace norvex
