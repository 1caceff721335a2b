#pragma once
// One HTTP(S) check of a watched site: the status, the time to the first byte and in
// total, redirects followed up to a bound, and an optional keyword that the body must
// (or must not) hold.  Texts are UTF-8 unless said otherwise.
#include "platform/Http.h"

#include <stop_token>
#include <string>

namespace norvex {

enum class KeywordRule { None, MustAppear, MustNotAppear };

struct HttpCheckRequest {
    std::string url;
    std::string keyword; // code page 936 (as the settings file holds it)
    KeywordRule rule = KeywordRule::None;
    long timeoutMs = 20000;
    long maxRedirects = 5;
    std::string caFile; // trusted authorities instead of the system's store
    std::stop_token stop;
};

enum class HttpVerdict {
    Up,            // 2xx or 3xx final status, keyword rule kept
    BadStatus,     // 4xx / 5xx
    KeywordFailed, // the body broke the keyword rule
    TooManyRedirects,
    TimedOut,
    Unreachable, // name, connection, TLS...
};
const char *VerdictName(HttpVerdict v); // "up", "status", "keyword", ...

struct HttpCheckResult {
    HttpVerdict verdict = HttpVerdict::Unreachable;
    long status = 0;
    long firstByteMs = -1;
    long totalMs = -1;
    long redirects = 0;
    std::string error; // the transport's own words when unreachable (diagnostics)
    HttpFailure failure = HttpFailure::None; // the kind of that failure

    bool Up() const { return verdict == HttpVerdict::Up; }
};

HttpCheckResult CheckHttp(const HttpCheckRequest &req);

// Whether `body` holds `keyword` (code page 936): as written, or as its UTF-8 text,
// since pages are in either.
bool BodyHoldsKeyword(const std::string &body, const std::string &keyword);

} // namespace norvex
