// The echo reply checks on arbitrary datagrams, as each socket kind delivers them.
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
    const norvex::IpAddress loop6 = *norvex::IpAddress::Parse("::1");
    for (int kind : {0, 1, 2}) {
        const bool raw = kind == 0, v6 = kind == 2;
        norvex::EchoExpect e;
        e.ipHeader = raw;
        e.v6 = v6;
        e.identifier = norvex::PingIdentifier();
        e.nowTick = 12345;
        std::string log;
        (void)norvex::DecodeEchoReply(buf.data(), buf.size(), claimed, 0x0100007F, log, e);
        (void)norvex::DecodeEchoReply(buf.data(), buf.size(), static_cast<int>(buf.size()),
                                      0x0100007F, log, e);
        (void)norvex::IsOwnEchoRequest(buf.data(), buf.size(), static_cast<int>(buf.size()), e);
        (void)norvex::DecodeEchoReply(buf.data(), buf.size(), claimed, loop6, log, e);
        (void)norvex::IsAnswerTo(buf.data(), buf.size(), claimed, loop6, loop6, 1, e);
    }
    return 0;
}
