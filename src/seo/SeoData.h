#pragma once
// One site's counts from the seven search engines, each the text the engine's page
// showed; "0" stands for zero or not obtained.
#include "core/SettingsSchema.h"

#include <string>

namespace norvex {

struct SeoData {
    std::string baidu;
    std::string google;
    std::string yahoo;
    std::string sogou;
    std::string soso;
    std::string yodao;
    std::string live;

    bool operator==(const SeoData &) const = default;
};

// Query modes: site: (inclusion) and link: (backlink) counts.
inline constexpr int kSeoInclusion = 0;
inline constexpr int kSeoBacklinks = 1;

// The stored record of a site that has none yet.
inline constexpr const char *kSeoZeroRecord = Spec(Setting::SeoResult).defText;

} // namespace norvex
