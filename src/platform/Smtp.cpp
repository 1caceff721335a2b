#include "platform/Smtp.h"

#include "platform/Http.h"
#include "platform/Text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace norvex {
namespace {

struct Upload {
    const SmtpRequest *req;
    size_t sent = 0;
};

size_t OnRead(char *buf, size_t size, size_t nmemb, void *user) {
    auto *u = static_cast<Upload *>(user);
    size_t n = std::min(size * nmemb, u->req->message.size() - u->sent);
    std::memcpy(buf, u->req->message.data() + u->sent, n);
    u->sent += n;
    return n;
}

int OnProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *u = static_cast<Upload *>(user);
    return HttpStopped() || u->req->stop.stop_requested() ? 1 : 0;
}

// An address with a line break or angle brackets would forge commands or headers.
bool Plain(const std::string &address) {
    return !address.empty() && address.find_first_of("\r\n<>") == std::string::npos;
}

} // namespace

SmtpResult SmtpSend(const SmtpRequest &req) {
    SmtpResult res;
    if (HttpStopped() || req.stop.stop_requested()) {
        res.error = "stopped";
        return res;
    }
    if (req.host.empty() || req.host.find_first_of("/@\r\n ") != std::string::npos ||
        req.port <= 0 || req.port > 65535) {
        res.error = "no usable mail server";
        return res;
    }
    if (!Plain(req.from) || req.to.empty() || !std::all_of(req.to.begin(), req.to.end(), Plain)) {
        res.error = "no usable sender or recipient";
        return res;
    }
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL *h = curl_easy_init();
    if (!h) {
        res.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return res;
    }
    bool v6 = req.host.find(':') != std::string::npos;
    std::string host = v6 ? "[" + req.host + "]" : req.host;
    std::string url = Format("%s://%s:%d", req.security == SmtpSecurity::Tls ? "smtps" : "smtp",
                             host.c_str(), req.port);
    std::string from = "<" + req.from + ">";
    curl_slist *rcpt = nullptr;
    for (const std::string &to : req.to)
        rcpt = curl_slist_append(rcpt, ("<" + to + ">").c_str());
    Upload up{&req};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
#else
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, CURLPROTO_SMTP | CURLPROTO_SMTPS);
#endif
    // STARTTLS is required, not tried: a server that does not offer it gets nothing.
    curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!req.caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, req.caFile.c_str());
    if (!req.user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, req.user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, req.password.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &up);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req.message.size()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, req.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, req.totalTimeoutMs);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &up);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    CURLcode rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &res.response);
    res.ok = rc == CURLE_OK;
    if (!res.ok)
        res.error = Format("%s (reply %ld)", curl_easy_strerror(rc), res.response);
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(h);
    return res;
}

} // namespace norvex
