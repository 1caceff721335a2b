#pragma once
// HTTP GET (or POST) over libcurl's easy interface, one handle per call.
#include <atomic>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace norvex {

struct HttpRequest {
    std::string url;
    // Sent verbatim as one extra header line (no CR or LF allowed; a block holding
    // either is not sent).
    std::string extraHeader;
    // Further header lines ("Name: value"), each sent only when it holds no CR or LF.
    std::vector<std::string> headers;
    // POST `postBody` as it is (the content type goes in `headers`) instead of a GET.
    bool post = false;
    std::string postBody;
    // The standard User-Agent header; empty sends none.
    std::string agent;
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 60000;
    size_t maxBody = 32u * 1024 * 1024;
    long maxRedirects = 10;
    // Only https, for the first request and every redirect.
    bool httpsOnly = false;
    // Certificate authorities to trust instead of the system's (a PEM file); empty
    // uses the system store.
    std::string caFile;
    // Called as data arrives with (bytes so far, announced total or 0); returning
    // false aborts the transfer.
    std::function<bool(size_t, size_t)> progress;
    // A stop request aborts the transfer within about a second, as the process-wide
    // stop below does; a request already stopped is not sent.
    std::stop_token stop;
    // When set, the body is handed here piece by piece instead of being kept in
    // HttpResult::body (a large download need not fit in memory); returning false
    // aborts the transfer.  maxBody still applies.
    std::function<bool(const char *, size_t)> sink;
};

// What kind of failure ended a transfer, for texts shown to the user (`error` keeps the
// transport's own words for diagnostics).
enum class HttpFailure {
    None,
    Stopped,
    BadAddress,      // not an http(s) address the transport takes
    NameNotResolved, // the host name has no address
    ConnectFailed,   // refused or unreachable
    TimedOut,
    TlsFailed,           // no secure connection could be made
    CertificateRejected, // the server's certificate did not verify
    TooManyRedirects,
    TooLarge,  // the body went over the cap
    BadAnswer, // the connection broke or the answer was not HTTP
    Other,
};

struct HttpResult {
    bool ok = false;        // the whole body arrived
    long status = 0;        // HTTP status of the last response, 0 when none
    std::string body;       // what was read, complete or not (empty with a sink)
    size_t received = 0;    // body bytes taken, kept in `body` or given to the sink
    bool truncated = false; // the body went over maxBody
    std::string error;      // why it failed, for diagnostics only
    long redirects = 0;     // redirects followed
    bool tooManyRedirects = false;
    bool timedOut = false;
    HttpFailure failure = HttpFailure::None;
    long firstByteMs = -1; // from the start to the first byte of the last response
    long totalMs = -1;     // the whole transfer
    // The last response's Retry-After header (seconds or a date), empty when none.
    std::string retryAfter;
};

HttpResult HttpGet(const HttpRequest &req);

// Process-wide stop flag: set at shutdown, aborts every transfer in progress and
// makes new ones fail at once.
void HttpStopAll(bool stop = true);
bool HttpStopped();

} // namespace norvex
