#pragma once
// IndexNow: telling the search engines which pages changed.  The key is made once and
// kept in the settings; the key file ("KEY.txt", holding the key) must be reachable at
// the site's root, where the engines check it.  URLs go in POSTs of at most 10,000, all
// of one host.
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

inline constexpr size_t kIndexNowBatch = 10000;

// A new key: 32 lower-case hex digits (IndexNow takes 8 to 128 of a-z, A-Z, 0-9, '-').
std::string MakeIndexNowKey();
bool ValidIndexNowKey(std::string_view key);

struct IndexNowBatch {
    size_t urls = 0;
    long status = 0;  // 0: no answer
    std::string text; // what the answer means (program text)
    bool ok = false;  // 200 or 202
};

enum class IndexNowFault {
    None,
    NoUrls,     // nothing to send
    NotUrl,     // a line that is not an http(s) URL (named in `detail`)
    MixedHosts, // URLs of more than one host (the second named in `detail`)
    BadKey,     // the key is not a valid IndexNow key
};

struct IndexNowResult {
    IndexNowFault fault = IndexNowFault::None;
    std::string detail;
    std::string host;
    std::vector<IndexNowBatch> batches; // the batches sent, in order
    bool rateLimited = false;           // a 429 stopped the rest
    bool Ok() const;
};

// Sends `urls` (UTF-8 absolute URLs) with `key`; the key file is expected at
// "https://HOST/KEY.txt" unless `keyLocation` names another place.
IndexNowResult SubmitIndexNow(const std::vector<std::string> &urls, const std::string &key,
                              const std::string &keyLocation = {}, std::stop_token stop = {});

// What an IndexNow answer status means (program text).
std::string IndexNowAnswerText(long status);
// The lower-case host of an http(s) URL, empty for anything else.
std::string UrlHost(std::string_view url);
// The <loc> addresses of a sitemap or sitemap index (entities &amp; and friends decoded).
std::vector<std::string> SitemapLocations(std::string_view xml);

} // namespace norvex
