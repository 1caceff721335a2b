#include "web/Uri.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Any typed address: splitting never crashes, and a host it finds is plain.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    norvex::CUri uri(text);
    const std::string &host = uri.host;
    if (host.find_first_of("/?#@ \t\r\n") != std::string::npos)
        __builtin_trap();
    if (host.empty() && (!uri.url.empty() || !uri.path.empty() || uri.port != 80))
        __builtin_trap();
    if (!host.empty() && uri.url.find(host) == std::string::npos)
        __builtin_trap();
    return 0;
}
