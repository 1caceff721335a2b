#include "health/HttpCheck.h"

#include "platform/Codepage.h"
#include "platform/Http.h"

namespace norvex {

const char *VerdictName(HttpVerdict v) {
    switch (v) {
    case HttpVerdict::Up:
        return "up";
    case HttpVerdict::BadStatus:
        return "status";
    case HttpVerdict::KeywordFailed:
        return "keyword";
    case HttpVerdict::TooManyRedirects:
        return "redirects";
    case HttpVerdict::TimedOut:
        return "timeout";
    case HttpVerdict::Unreachable:
        break;
    }
    return "unreachable";
}

bool BodyHoldsKeyword(const std::string &body, const std::string &keyword) {
    if (keyword.empty())
        return true;
    if (body.find(keyword) != std::string::npos)
        return true;
    std::string utf8 = Cp936ToUtf8(keyword);
    return utf8 != keyword && body.find(utf8) != std::string::npos;
}

HttpCheckResult CheckHttp(const HttpCheckRequest &req) {
    HttpRequest http;
    http.url = req.url;
    http.agent = "Mozilla/5.0 (X11; Linux x86_64) Norvex";
    http.connectTimeoutMs = req.timeoutMs;
    http.totalTimeoutMs = req.timeoutMs;
    http.maxRedirects = req.maxRedirects;
    http.maxBody = 4u * 1024 * 1024;
    http.caFile = req.caFile;
    http.stop = req.stop;
    HttpResult got = HttpGet(http);

    HttpCheckResult res;
    res.status = got.status;
    res.firstByteMs = got.firstByteMs;
    res.totalMs = got.totalMs;
    res.redirects = got.redirects;
    // A page over the cap still answered: its first 4 MiB are searched.
    if (!got.ok && !got.truncated) {
        res.error = got.error;
        res.failure = got.failure;
        res.verdict = got.tooManyRedirects ? HttpVerdict::TooManyRedirects
                      : got.timedOut       ? HttpVerdict::TimedOut
                                           : HttpVerdict::Unreachable;
        return res;
    }
    if (got.status < 200 || got.status >= 400) {
        res.verdict = HttpVerdict::BadStatus;
        return res;
    }
    if (req.rule != KeywordRule::None && !req.keyword.empty()) {
        bool holds = BodyHoldsKeyword(got.body, req.keyword);
        if (holds != (req.rule == KeywordRule::MustAppear)) {
            res.verdict = HttpVerdict::KeywordFailed;
            return res;
        }
    }
    res.verdict = HttpVerdict::Up;
    return res;
}

} // namespace norvex
