#pragma once
// Why an engine gives a count or none: the address asked, the HTTP status, which marker
// was found, and a count that could not be cut out named as a failure with its reason
// (no answer, blocked, a captcha, the page changed) instead of "0".
#include "seo/EngineDefs.h"
#include "web/HttpFetch.h"

#include <string>
#include <string_view>

namespace norvex {

enum class SeoFailure {
    None,        // a count was cut out
    Disabled,    // switched off by a definitions file
    NotAsked,    // the engine has no such query
    NoAnswer,    // no answer, or not a whole one (network, time-out)
    Blocked,     // refused: 403, 429, 503 or another error status
    Captcha,     // a page asking whether a person is there
    PageChanged, // an answer without the count's marker
    NotACount,   // a marker, but what follows it is no count
};

// "已停用", "不支持", "无应答", "被拒绝", "需要验证码", "页面已改版", "不是数字".
const char *SeoFailureText(SeoFailure f);

// What a fetched page says: `answered` is a whole 2xx answer, `which` the marker found
// (0 none), `count` what was cut out.
SeoFailure ClassifySeoPage(bool answered, long status, std::string_view page, int which,
                           const std::string &count);

struct SeoExplanation {
    std::string engine, label;
    std::string url;    // as asked; empty when not asked
    long status = 0;    // 0 without an answer
    std::string fault;  // the transfer's failure, when there was one
    int marker = 0;     // 1 first, 2 second, 0 none
    std::string markerText; // the marker found, or the first one looked for
    std::string count;  // the count as read, empty on a failure
    SeoFailure failure = SeoFailure::None;
};

// Asks one engine about `site` (its host) for `mode` (0 site:, 1 link:), as the counts
// are asked, and tells what happened.
SeoExplanation ExplainSeoEngine(const EngineDef &def, int mode, const std::string &site,
                                const FetchLimits &limits);

} // namespace norvex
