// The IP database reader on arbitrary file bytes: opening and lookups must never read
// outside the file, crash or loop.
#include "nettools/IPLocator.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fd = ::memfd_create("ipdb", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    {
        norvex::CIPLocator db("/proc/self/fd/" + std::to_string(fd));
        if (db.isOpen) {
            uint32_t probes[] = {0u, 0xFFFFFFFFu, 0x7F000001u, 0x80000000u, 0u};
            if (size >= 12)
                probes[4] = data[8] | (data[9] << 8) | (data[10] << 16) |
                            (static_cast<uint32_t>(data[11]) << 24);
            for (uint32_t ip : probes)
                (void)db.LocateIp(ip);
            (void)db.GetLocation("1.2.3.4");
        }
    }
    ::close(fd);
    return 0;
}
