#include "platform/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <mutex>

namespace norvex {
namespace {

std::atomic<bool> g_stop{false};

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    const HttpRequest *req;
    HttpResult *res;
    CURL *handle;
    size_t announced = 0;
};

bool Stopped(const Transfer &t) {
    return g_stop.load(std::memory_order_relaxed) || t.req->stop.stop_requested();
}

size_t OnData(char *data, size_t size, size_t nmemb, void *user) {
    auto *t = static_cast<Transfer *>(user);
    size_t n = size * nmemb;
    if (Stopped(*t))
        return 0;
    size_t room = t->req->maxBody - t->res->received;
    if (n > room) {
        if (!t->req->sink)
            t->res->body.append(data, room);
        t->res->truncated = true;
        return 0; // aborts the transfer: over the cap
    }
    if (t->req->sink) {
        if (!t->req->sink(data, n))
            return 0;
    } else {
        // The announced length, within the cap, sizes the body once instead of growing
        // it by doubling (a copy of everything so far at each step).
        if (t->res->received == 0) {
            curl_off_t length = -1;
            if (curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK &&
                length > 0)
                t->res->body.reserve(std::min(static_cast<size_t>(length), t->req->maxBody));
        }
        t->res->body.append(data, n);
    }
    t->res->received += n;
    if (t->req->progress && !t->req->progress(t->res->received, t->announced))
        return 0;
    return n;
}

int OnProgress(void *user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
    auto *t = static_cast<Transfer *>(user);
    if (dltotal > 0)
        t->announced = static_cast<size_t>(dltotal);
    return Stopped(*t) ? 1 : 0;
}

// Keeps the last response's Retry-After (a redirect's headers come first).
size_t OnHeader(char *data, size_t size, size_t nmemb, void *user) {
    auto *res = static_cast<HttpResult *>(user);
    const size_t n = size * nmemb;
    std::string_view line(data, n);
    if (line.rfind("HTTP/", 0) == 0)
        res->retryAfter.clear();
    constexpr std::string_view kName = "retry-after:";
    if (line.size() > kName.size()) {
        bool match = true;
        for (size_t i = 0; i < kName.size() && match; ++i)
            match = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
        if (match) {
            std::string_view v = line.substr(kName.size());
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
                v.remove_prefix(1);
            while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
                v.remove_suffix(1);
            res->retryAfter = std::string(v.substr(0, 64));
        }
    }
    return n;
}

HttpFailure FailureOf(CURLcode rc) {
    switch (rc) {
    case CURLE_OK:
        return HttpFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return HttpFailure::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpFailure::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return HttpFailure::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpFailure::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
        return HttpFailure::TlsFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return HttpFailure::CertificateRejected;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpFailure::TooManyRedirects;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
        return HttpFailure::BadAnswer;
    default:
        return HttpFailure::Other;
    }
}

} // namespace

void HttpStopAll(bool stop) {
    g_stop.store(stop);
}
bool HttpStopped() {
    return g_stop.load();
}

HttpResult HttpGet(const HttpRequest &req) {
    HttpResult res;
    if (g_stop.load() || req.stop.stop_requested()) {
        res.error = "stopped";
        res.failure = HttpFailure::Stopped;
        return res;
    }
    GlobalInit();
    CURL *h = curl_easy_init();
    if (!h) {
        // "Failed initialization", or that libcurl could not be loaded at all.
        res.error = curl_easy_strerror(CURLE_FAILED_INIT);
        res.failure = HttpFailure::Other;
        return res;
    }
    Transfer t{&req, &res, h};
    curl_slist *headers = nullptr;
    if (!req.extraHeader.empty() && req.extraHeader.find_first_of("\r\n") == std::string::npos)
        headers = curl_slist_append(headers, req.extraHeader.c_str());
    for (const std::string &line : req.headers)
        if (!line.empty() && line.find_first_of("\r\n") == std::string::npos)
            headers = curl_slist_append(headers, line.c_str());

    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    if (req.post) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(req.postBody.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.postBody.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, req.maxRedirects);
#if LIBCURL_VERSION_NUM >= 0x075500
    const char *protocols = req.httpsOnly ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
#else
    long protocols = req.httpsOnly ? CURLPROTO_HTTPS : CURLPROTO_HTTP | CURLPROTO_HTTPS;
    curl_easy_setopt(h, CURLOPT_PROTOCOLS, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, protocols);
#endif
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, req.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, req.totalTimeoutMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!req.caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, req.caFile.c_str());
    if (!req.agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, req.agent.c_str());
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // Larger reads than libcurl's default 16 KiB: fewer calls for a big page.
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &res);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Proxies come from http_proxy / https_proxy / no_proxy, which libcurl reads itself.

    CURLcode rc = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &res.status);
    res.ok = rc == CURLE_OK;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &res.redirects);
    res.tooManyRedirects = rc == CURLE_TOO_MANY_REDIRECTS;
    res.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
    curl_off_t us = 0;
    if (curl_easy_getinfo(h, CURLINFO_STARTTRANSFER_TIME_T, &us) == CURLE_OK && us > 0)
        res.firstByteMs = static_cast<long>(us / 1000);
    if (curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &us) == CURLE_OK)
        res.totalMs = static_cast<long>(us / 1000);
    if (!res.ok) {
        res.error = res.truncated ? "body over the size limit" : curl_easy_strerror(rc);
        res.failure = res.truncated                                   ? HttpFailure::TooLarge
                      : rc == CURLE_ABORTED_BY_CALLBACK && Stopped(t) ? HttpFailure::Stopped
                                                                      : FailureOf(rc);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    return res;
}

} // namespace norvex
