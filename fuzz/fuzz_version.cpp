// The version file's reading, and the hand-over command line read back, on arbitrary text.
#include "notify/LiveUpdate.h"
#include "notify/LiveUpdateDownload.h"
#include "notify/LiveUpdateHandOver.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    double version = norvex::ParseVersionFile(text, false);
    double bytes = norvex::ParseVersionFile(text, true);
    Check(!text.empty() || (version == 0 && bytes == 0));
    if (text.find('|') == std::string::npos && !text.empty())
        Check(version == norvex::kOwnVersion && bytes == norvex::kOwnVersion);
    int handle = 0;
    std::string old;
    if (norvex::ParseHandOver(text, handle, old)) {
        Check(!old.empty() && text.size() >= old.size() + 6);
        Check(text.compare(text.size() - old.size(), old.size(), old) == 0);
    }
    // The server's numbers become an int only through the clamp.
    int sizeField = norvex::SizeFieldBytes(bytes);
    Check(sizeField >= 0);
    Check(!(bytes >= 1) || sizeField >= 1);
    std::string field = norvex::VersionField(text);
    Check(field.size() <= text.size());
    Check(text.find('|') != std::string::npos || field.empty());
    Check(std::isfinite(version) && std::isfinite(bytes));
    // The strict reading gives a positive version that the lenient one agrees with, and
    // only for a text with "|".
    if (std::optional<double> strict = norvex::ServerVersion(text)) {
        Check(std::isfinite(*strict) && *strict > 0);
        Check(text.find('|') != std::string::npos && *strict == version);
    }
    long long got = static_cast<long long>(std::fmod(std::fabs(bytes), 1e12));
    norvex::UpdateProgress p =
        norvex::ProgressFor(got, size, static_cast<long long>(size) * 3, (size & 1) != 0);
    Check(p.bar >= 0 && p.bar <= 100);
    p = norvex::ProgressFor(got, 0, sizeField, false);
    Check(p.bar >= 0 && p.bar <= 100);
    return 0;
}
