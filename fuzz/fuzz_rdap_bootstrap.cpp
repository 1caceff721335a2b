// The RDAP bootstrap file's reading and plausibility check on arbitrary text: what is
// taken has only https servers, enough suffixes and the big ones, and the lenient
// reading of the shipped file agrees with it.
#include "health/RdapBootstrap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::optional<norvex::RdapServices> lenient = norvex::ParseRdapBootstrap(text);
    norvex::BootstrapCheck check = norvex::CheckFetchedRdapBootstrap(text);
    if (!check.services) {
        if (check.why.empty())
            std::abort();
        return 0;
    }
    if (!lenient || lenient->base != check.services->base ||
        check.services->base.size() < norvex::kMinBootstrapSuffixes)
        std::abort();
    for (const char *big : {"com", "net", "org"})
        if (!check.services->base.count(big))
            std::abort();
    for (const auto &[suffix, base] : check.services->base)
        if (suffix.empty() || base.rfind("https://", 0) != 0 || base.back() != '/')
            std::abort();
    return 0;
}
