#pragma once
// ICMP ping: four echo requests per run, with a line-by-line log.  PingReport is the
// interactive run (Chinese texts), PingMonitorRun the server monitor's (English texts,
// given back only when an echo was lost).  A host name is pinged over IPv4
// when it has an IPv4 address; an IPv6 literal or a name with only IPv6 addresses goes
// over ICMPv6 with the same texts.
#include "core/WorkerThreads.h"
#include "platform/Icmp.h"
#include "platform/IpAddress.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace norvex {

inline constexpr int kEchoRequestSize = 44;
inline constexpr int kPingBufferSize = 1024;

// What the reply check expects of the socket the datagram came from.
struct EchoExpect {
    bool ipHeader = true;    // raw IPv4 socket: the IPv4 header comes first
    bool v6 = false;         // ICMPv6: echo reply is type 129 (never with an IP header)
    uint16_t identifier = 0; // the identifier field as its two bytes read in machine order
    uint32_t nowTick = 0;    // current tick count, for the round-trip time
};

// The low 16 bits of the process id: the identifier of every run of the process.
uint16_t PingIdentifier();
// Type 8 (ICMPv6: 128), code 0, zero checksum and sequence, our identifier, filler 'E'
// from 12 on.
void FillEchoRequest(char *buf, int size, bool v6 = false);
// RFC 1071 Internet checksum over `size` bytes in the machine's byte order.
uint16_t IcmpChecksum(const void *buf, int size);
// 0 for a good reply, 1 otherwise; writes its lines to `log`.  `capacity` bounds what
// may be read of `buf`; `bytes` is the received length (-1 after a receive error).
// `from` is the sender (for IPv4 also accepted in network byte order).
int DecodeEchoReply(const char *buf, size_t capacity, int bytes, const IpAddress &from,
                    std::string &log, const EchoExpect &expect);
inline int DecodeEchoReply(const char *buf, size_t capacity, int bytes, uint32_t fromAddr,
                           std::string &log, const EchoExpect &expect) {
    return DecodeEchoReply(buf, capacity, bytes, IpAddress::FromV4(fromAddr), log, expect);
}
// ICMPv6: true only for the echo reply to our request `seq` sent to `dest`: from that
// address, of the reply type, with our identifier and that sequence number.  A raw
// ICMPv6 socket sees the replies of every ping on the host; the others are not ours
// and are passed over rather than judged.
bool IsAnswerTo(const char *buf, size_t capacity, int bytes, const IpAddress &from,
                const IpAddress &dest, uint16_t seq, const EchoExpect &expect);
// True for our own echo request as a raw socket sees it on loopback.
bool IsOwnEchoRequest(const char *buf, size_t capacity, int bytes, const EchoExpect &expect);

struct PingOptions {
    IcmpPreference socketKind = IcmpPreference::RawFirst;
    int cycles = 4;
    int timeoutMs = 1000; // receive and send time-outs
    int pauseMs = 1000;   // after each answered cycle
    // A stopped run ends at once, without statistics; the process's token by default.
    std::stop_token stop = WorkerThreads::Instance().Token();
};

// The parts of a run, for callers that want more than the text.
struct EchoResult {
    int seq = 0;
    bool good = false;
    std::string outcome; // "reply", "timeout", "send failed", "bad reply", "receive failed"
    int bytes = -1;
    int timeMs = -1;
};
struct PingDetails {
    IcmpKind socketKind = IcmpKind::None;
    std::string address; // destination: dotted IPv4 or IPv6 text
    std::vector<EchoResult> echoes;
    bool finished = false; // statistics written
    int sent = 0, received = 0, lost = 0;
    double lossRate = 0;
};

// The whole log of an interactive run.
std::string PingReport(const std::string &host, PingDetails *details = nullptr,
                       const PingOptions &opt = {});
// The run's whole log when it finished and lost at least one echo; empty when every
// echo came back, or the run did not finish (no socket, stopped).
std::string PingMonitorRun(const std::string &host, const PingOptions &opt = {},
                           PingDetails *details = nullptr);

} // namespace norvex
