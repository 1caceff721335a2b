#pragma once
// The stored form of a count record and where it lives in the settings file: section
// "RESULT" (inclusion) or "LINKS" (backlinks), key "url_%d" of the site's slot.
#include "seo/SeoData.h"

#include <string>
#include <string_view>

namespace norvex {

class CInitFile;

inline constexpr int kSeoSlots = kSettingSlots;

// "url_%d" for slot `n`.
std::string SeoSlotKey(int n);
// "RESULT" for mode 0, "LINKS" for mode 1.
const char *SeoSection(int mode);

// The seven counts joined by "|" in the stored order: baidu, google, live, soso,
// sogou, yahoo, yodao.
std::string SeoRecordText(const SeoData &data);
// The reverse: six fields cut at "|" in turn (empty when there is none), the rest is
// yodao.
SeoData ParseSeoRecord(std::string_view text);
// The stored record of `key` in `section`, read as the settings store reads values;
// the all-zero record when absent.
SeoData ReadSeoRecord(const CInitFile &ini, const char *section, const char *key);

} // namespace norvex
