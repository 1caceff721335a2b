#pragma once
// The search-engine table and the page cutting behind the count queries.  The cutting
// works on page text alone so that it can be tested and fuzzed without HTTP.
#include "seo/SeoData.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvex {

struct SeoEngine {
    const char *field;      // "baidu" ... "live"
    const char *reportName; // name in the monitor's change lines
    std::string SeoData::*member;
    // Per mode (0 inclusion, 1 backlinks); a null template means the mode is not asked.
    const char *endpointKey[2];
    const char *pathTemplate[2];
    const char *firstMarker[2];
    const char *secondMarker[2];
    const char *endMarker[2];
};

// Record order: baidu, google, yahoo, sogou, soso, yodao, live.
const std::array<SeoEngine, 7> &SeoEngines();
// The engine whose field is `field`; nullptr when there is none.
const SeoEngine *FindSeoEngine(std::string_view field);

// The full request template of an engine: its endpoint's base URL (any "%" in it
// doubled) followed by the path template.  Empty when the mode is not asked.
std::string SeoRequestTemplate(const SeoEngine &engine, int mode);
// Formats a request template with printf rules for `host`.  Only "%%" and one "%s" are
// accepted; anything else gives an empty URL (no request).
std::string FormatSeoUrl(const std::string &urlTemplate, const std::string &host);

// Steps of the count cutting after the fetch: the charset test and conversion, the
// marker search, the cut at "</", lower-casing and the end marker.  True when a marker
// was found and `count` was set (possibly to an empty text); false leaves `count`
// untouched.  `secondMarker` may be null.
// `which` (when given) gets 1 or 2 for the marker found, 0 for none.
bool CutSeoCount(std::string_view page, const char *firstMarker, const char *secondMarker,
                 const char *endMarker, std::string &count, int *which = nullptr);
// Whether a page declares itself UTF-8 the way the cutting recognises.
bool PageDeclaresUtf8(std::string_view page);

// Yodao's extra step over a cut count: the bold number with 亿 and 万 read out and
// written with thousands separators.  A text without "<b>" comes back unchanged.
std::string NormaliseYodaoCount(std::string_view text);
// Live's extra step: lower-cased, what follows the first "of", trimmed.
std::string NormaliseLiveCount(std::string_view text);
// A number with "," between groups of three digits ("-" first when negative).
std::string GroupThousands(int64_t value);

} // namespace norvex
