#pragma once
// One call to a webmaster service's JSON interface, with the answer classified once:
// a parsed document, or a fault with a reason the user can read.
#include "platform/Http.h"

#include <nlohmann/json.hpp>

#include <string>

namespace norvex {

enum class CallFault {
    None,
    Network,      // no answer (connection, time-out, body too big)
    Unauthorized, // 401: key or token refused
    Forbidden,    // 403: no right to this site (not verified for the key)
    NotFound,     // 404
    RateLimited,  // 429 or a quota answer: back off until the next pass
    ServerError,  // 5xx
    BadRequest,   // another 4xx
    BadAnswer,    // 2xx but not the JSON expected
};

struct CallResult {
    CallFault fault = CallFault::None;
    long status = 0;
    nlohmann::json body; // the parsed answer (also of a refusal, when it had one)
    std::string reason;  // program text; empty when fault == None
    bool Ok() const { return fault == CallFault::None; }
};

// Sends the request and parses the answer as JSON.  The service's own error message,
// when its body carries one, is added to the reason.
CallResult CallJson(const HttpRequest &req);

// The reason of a fault in words (program text), with the status where there was one.
std::string FaultText(CallFault fault, long status);

// Percent-encoding of one query or path component (RFC 3986 unreserved kept).
std::string UrlComponent(std::string_view text);
// "a=b&c=d" form encoding of pairs.
std::string FormBody(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

} // namespace norvex
