#pragma once
// Fetching pages with the program's fixed request header block, and the conversion of
// UTF-8 pages to code page 936.  Stateless.  The search-engine counts built on it are
// CHttpEngin's, in the seo library (seo/HttpEngin.h).
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

namespace norvex {

// Bounds of one fetch.  GetHtml uses the defaults; the search-engine counts of a
// monitor pass or a query use a shorter time-out and the pass's stop token.
struct FetchLimits {
    long totalTimeoutMs = 60000; // the whole transfer, connecting included
    std::stop_token stop;        // aborts the transfer
};

class CHttpFetch {
public:
    virtual ~CHttpFetch();

    // The 309-byte extra header block: four parts joined by one blank, eight tabs and
    // three blanks; sent as one header line named "UserAgent".
    static const std::string &HeaderBlock();
    // The standard User-Agent: the executable's base name.
    static std::string AgentName();

    // Appends the body at `url` to `text`: carriage returns dropped, read in pieces of
    // at most 1023 characters ending at a line feed, each piece cut at its first NUL.
    // No status is examined; a failure leaves `text` empty or with what was read.
    static void GetHtml(const char *url, std::string &text);
    // GetHtml within `limits`, telling how it went: true when the whole body arrived
    // with a 2xx status.  The body is appended either way; `why` (when given) gets the
    // reason of a failure, for diagnostics; `status` the HTTP status (0 without an answer).
    static bool FetchHtml(const char *url, std::string &text, const FetchLimits &limits,
                          std::string *why = nullptr, long *status = nullptr);
    // Converts `text` from UTF-8 to code page 936 in place; empty text stays empty.
    static void Utf8ToAnsi(std::string &text);
};

// Decodes NUL-terminated UTF-8 into 16-bit units ending in a 0 unit; `count` is the
// number of units before it.  False for a null input.  Decoding stops at the end of
// the text even inside a cut-short sequence; four-byte sequences become surrogate
// pairs.
bool Utf8ToWide(const char *utf8, std::unique_ptr<char16_t[]> &units, size_t &count);
// Same over a text with a known length (may hold NULs, which decode as 0 units).
bool Utf8ToWide(const char *utf8, size_t len, std::unique_ptr<char16_t[]> &units, size_t &count);

// Turns a body as the fetcher reads it: CRs dropped, pieces of at most 1023
// characters ending at a line feed, each piece kept up to its first NUL.
std::string ReadBodyAsText(const std::string &body);
// The same, over the body itself (the text is never longer than the body).
void ReadBodyAsTextInPlace(std::string &body);

} // namespace norvex
