/*
 * Makes and checks IndexNow keys, pulls URLs out of sitemaps, and submits URL lists.
 * SubmitIndexNow first validates the key and requires every URL to be http(s) with one shared
 * host. It then POSTs the URLs in slices of kIndexNowBatch to the indexnow endpoint, recording one
 * IndexNowBatch per request with the text from IndexNowAnswerText. Sending stops at the first
 * refusal or 429, so batches lists only what was actually sent.
 */
#include "webmaster/IndexNow.h"

#include "platform/Endpoints.h"
#include "platform/Http.h"
#include "platform/Random.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace norvex {

// Each of the 32 characters is an independent RandomBelow(16) pick from lower-case hex, so the
// result always passes ValidIndexNowKey.
std::string MakeIndexNowKey() {
    static const char *hex = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 32; ++i)
        key += hex[RandomBelow(16)];
    return key;
}

// Length must be 8 to 128 inclusive, and every character a letter, a digit or '-'.
bool ValidIndexNowKey(std::string_view key) {
    if (key.size() < 8 || key.size() > 128)
        return false;
    for (unsigned char c : key)
        if (!std::isalnum(c) && c != '-')
            return false;
    return true;
}

// False for any fault, for no batch at all (a fault stopped things before sending), after a 429,
// or when any batch was refused. 202 batches count as ok.
bool IndexNowResult::Ok() const {
    if (fault != IndexNowFault::None || batches.empty() || rateLimited)
        return false;
    for (const IndexNowBatch &b : batches)
        if (!b.ok)
            return false;
    return true;
}

std::string IndexNowAnswerText(long status) {
    switch (status) {
    case 0:
        return "没有应答 (网络错误)";
    case 200:
        return "已提交 (200)";
    case 202:
        return "已收到，密钥待验证 (202)：请确认密钥文件已上传到网站根目录";
    case 400:
        return "请求格式错误 (400)";
    case 403:
        return "密钥无效 (403)：网站上找不到密钥文件，或文件内容与密钥不符";
    case 422:
        return "网址不属于该主机，或密钥与网址不匹配 (422)";
    case 429:
        return "请求过多 (429)：已停止提交，请稍后再试";
    default:
        return Format("意外的应答 (HTTP %ld)", status);
    }
}

std::string UrlHost(std::string_view url) {
    size_t start = 0;
    for (std::string_view scheme : {"http://", "https://"})
        if (url.size() > scheme.size() && EqualsNoCase(url.substr(0, scheme.size()), scheme))
            start = scheme.size();
    if (start == 0)
        return {};
    size_t end = url.find_first_of("/?#", start);
    std::string host(url.substr(start, end == std::string_view::npos ? end : end - start));
    if (size_t at = host.rfind('@'); at != std::string::npos)
        host = host.substr(at + 1);
    if (host.empty() || host.find_first_of(" \t\r\n") != std::string::npos)
        return {};
    for (char &c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

// A plain text scan, not an XML parse. It takes each <loc>…</loc> pair in order and stops at an
// unclosed <loc>. Contents are trimmed, unwrapped from CDATA and entity-decoded, and kept only
// when non-empty.
std::vector<std::string> SitemapLocations(std::string_view xml) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = xml.find("<loc>", pos)) != std::string_view::npos) {
        size_t start = pos + 5;
        size_t end = xml.find("</loc>", start);
        if (end == std::string_view::npos)
            break;
        std::string loc = Trim(xml.substr(start, end - start));
        // CDATA needs at least 12 characters, 9 for the opening and 3 for the closing, so
        // "<![CDATA[]]>" becomes empty and is dropped.
        if (loc.rfind("<![CDATA[", 0) == 0 && loc.size() >= 12 &&
            loc.compare(loc.size() - 3, 3, "]]>") == 0)
            loc = loc.substr(9, loc.size() - 12);
        std::string decoded;
        for (size_t i = 0; i < loc.size(); ++i) {
            bool matched = false;
            // Only the five predefined XML entities are decoded; numeric references such as &#38;
            // and any others are copied literally.
            if (loc[i] == '&')
                for (auto [entity, c] : {std::pair{"&amp;", '&'},
                                         {"&lt;", '<'},
                                         {"&gt;", '>'},
                                         {"&quot;", '"'},
                                         {"&apos;", '\''}})
                    if (loc.compare(i, std::string_view(entity).size(), entity) == 0) {
                        decoded += c;
                        i += std::string_view(entity).size() - 1;
                        matched = true;
                        break;
                    }
            if (!matched)
                decoded += loc[i];
        }
        if (!decoded.empty())
            out.push_back(decoded);
        // Resumes just past "</loc>" (6 characters), so each pair is read once.
        pos = end + 6;
    }
    return out;
}

IndexNowResult SubmitIndexNow(const std::vector<std::string> &urls, const std::string &key,
                              const std::string &keyLocation, std::stop_token stop) {
    IndexNowResult r;
    // Checks run in order before any request: key, then empty list, then each URL. The first bad
    // or differently-hosted URL goes into detail, and nothing is sent.
    if (!ValidIndexNowKey(key)) {
        r.fault = IndexNowFault::BadKey;
        return r;
    }
    if (urls.empty()) {
        r.fault = IndexNowFault::NoUrls;
        return r;
    }
    for (const std::string &u : urls) {
        std::string host = UrlHost(u);
        if (host.empty()) {
            r.fault = IndexNowFault::NotUrl;
            r.detail = u;
            return r;
        }
        if (r.host.empty())
            r.host = host;
        else if (host != r.host) {
            r.fault = IndexNowFault::MixedHosts;
            r.detail = u;
            return r;
        }
    }
    std::string location =
        keyLocation.empty() ? "https://" + r.host + "/" + key + ".txt" : keyLocation;
    // Example: 25,000 URLs go as three requests of 10,000, 10,000 and 5,000.
    for (size_t at = 0; at < urls.size(); at += kIndexNowBatch) {
        size_t n = std::min(kIndexNowBatch, urls.size() - at);
        nlohmann::json body = {
            {"host", r.host},
            {"key", key},
            {"keyLocation", location},
            {"urlList", std::vector<std::string>(urls.begin() + at, urls.begin() + at + n)}};
        HttpRequest req;
        req.url = Endpoint("indexnow") + "/indexnow";
        req.post = true;
        // The replace handler substitutes invalid UTF-8 in a URL instead of letting dump throw.
        req.postBody = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        req.headers = {"Content-Type: application/json; charset=utf-8"};
        req.maxRedirects = 0;
        req.stop = stop;
        HttpResult h = HttpGet(req);
        IndexNowBatch b;
        b.urls = n;
        b.status = h.status;
        b.ok = h.status == 200 || h.status == 202;
        b.text = IndexNowAnswerText(h.status);
        r.batches.push_back(b);
        // A 429 is also not ok; it is flagged separately so Ok and callers can tell a rate limit
        // from a refusal.
        if (h.status == 429) {
            r.rateLimited = true;
            break;
        }
        if (!b.ok)
            break; // the next batch would meet the same refusal
    }
    return r;
}

} // namespace norvex
