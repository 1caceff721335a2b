// The echo reply check on arbitrary datagrams, as either socket kind delivers them.
#include "nettools/Ping.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the claimed length, the rest is the buffer as received.
    int claimed = static_cast<int>(data[0]) - 1;
    std::vector<char> buf(data + 1, data + size);
    for (bool raw : {true, false}) {
        norvex::EchoExpect e;
        e.ipHeader = raw;
        e.identifier = norvex::PingIdentifier();
        e.nowTick = 12345;
        std::string log;
        (void)norvex::DecodeEchoReply(buf.data(), buf.size(), claimed, 0x0100007F, log, e);
        (void)norvex::DecodeEchoReply(buf.data(), buf.size(), static_cast<int>(buf.size()),
                                      0x0100007F, log, e);
        (void)norvex::IsOwnEchoRequest(buf.data(), buf.size(), static_cast<int>(buf.size()), e);
    }
    return 0;
}
