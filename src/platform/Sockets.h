#pragma once
// POSIX stand-ins for the socket calls of the network tools: IPv4 name resolution in
// the resolver's order, the machine's host name, and one TCP request/answer exchange
// with a bounded connect, bounded sends and receives, an answer cap and a stop token.
#include "platform/IpAddress.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// IPv4 addresses of `name` (network byte order), in the order the resolver gives them,
// at most `max`.  A dotted address yields itself.  Empty when the name does not resolve.
std::vector<uint32_t> ResolveIPv4(const std::string &name, size_t max);
// IPv6 addresses of `name`, in the resolver's order, at most `max`.  An IPv6 literal
// yields itself; an IPv4 literal yields nothing (without asking the name servers).
std::vector<IpAddress> ResolveIPv6(const std::string &name, size_t max);
// Dotted text of an address in network byte order.
std::string Ipv4ToText(uint32_t netOrder);
// The machine's host name; empty on failure.
std::string LocalHostName();

struct TcpExchangeLimits {
    int connectMs = 15000;       // wait for the connection
    int sendMs = 6000;           // one send call
    int recvMs = 6000;           // one receive call
    int totalMs = 120000;        // the whole receive phase
    size_t maxAnswer = 4u << 20; // bytes kept of the answer
    size_t chunk = 1024;         // bytes asked for per receive call
    std::stop_token stop;        // ends waits early
    bool *cut = nullptr;         // when set, set true if more than maxAnswer bytes came
};

enum class TcpExchangeStatus {
    Ok,              // the request was sent; `answer` is whatever arrived
    TimedOut,        // as Ok, but the answer ended by a receive or total time-out
    SocketFailed,    // socket or option setup failed
    SendFailed,      // refused, or the send failed
    ConnectTimedOut, // not connected in time (so nothing was sent)
    Stopped,         // the stop token ended the exchange
};

// Connects to `addr` (network order) : `port`, sends `request` in one call and reads
// until the peer closes, a receive call times out, the total time or the cap is
// reached (a time-out gives TimedOut).  Each received chunk is handed to `onChunk` as it arrived.
TcpExchangeStatus TcpExchange(uint32_t addr, int port, std::string_view request,
                              const TcpExchangeLimits &limits,
                              void (*onChunk)(void *ctx, const char *data, size_t len), void *ctx);

} // namespace norvex
