// Yodao's and Live's normalisation of a cut count over arbitrary text.
#include "seo/SeoEngines.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// "-"? then 1-3 digits, then groups of "," and three digits.
bool Grouped(const std::string &s) {
    size_t i = s.size() && s[0] == '-' ? 1 : 0;
    size_t digits = 0;
    size_t firstGroup = 0;
    bool sawComma = false;
    for (; i < s.size(); ++i) {
        if (s[i] == ',') {
            if (digits == 0 || (sawComma && digits != 3) || (!sawComma && digits > 3))
                return false;
            if (!sawComma)
                firstGroup = digits;
            sawComma = true;
            digits = 0;
        } else if (s[i] >= '0' && s[i] <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    (void)firstGroup;
    return sawComma ? digits == 3 : digits >= 1 && digits <= 3;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string yodao = norvex::NormaliseYodaoCount(text);
    if (yodao != text && !Grouped(yodao))
        std::abort();
    std::string live = norvex::NormaliseLiveCount(text);
    if (live.size() > text.size())
        std::abort();
    return 0;
}
