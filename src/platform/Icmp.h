#pragma once
// An ICMP socket for echo requests, IPv4 or IPv6: a raw socket when the process may open
// one (root or cap_net_raw), else the unprivileged datagram ICMP socket (net.ipv4.
// ping_group_range governs both families).  On a raw IPv4 socket replies arrive with
// their IPv4 header and the socket also sees every other ICMP message of the host, our
// own requests included; a raw ICMPv6 socket gets the message without the IPv6 header,
// filtered here to echo replies.  On a datagram socket there is no IP header, the kernel
// writes the socket's own identifier into requests and delivers only the replies that
// carry it.
#include "platform/Fd.h"
#include "platform/IpAddress.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>

namespace norvex {

enum class IcmpKind { None, Raw, Datagram };

enum class IcmpPreference { RawFirst, DatagramOnly, RawOnly };

class IcmpSocket {
public:
    IcmpSocket() = default;
    IcmpSocket(const IcmpSocket &) = delete;
    IcmpSocket &operator=(const IcmpSocket &) = delete;

    // Opens a socket of the preferred kind for IPv4 or (v6) ICMPv6; false (and errno
    // kept in Error()) when none could be opened.
    bool Open(IcmpPreference pref = IcmpPreference::RawFirst, bool v6 = false);
    IcmpKind Kind() const { return kind_; }
    bool V6() const { return v6_; }
    int Error() const { return error_; }
    // The identifier replies carry, as its two bytes read in machine order: the
    // process's for a raw socket (`rawId`), the socket's own for a datagram socket.
    uint16_t ReplyIdentifier(uint16_t rawId) const;

    // SO_RCVTIMEO / SO_SNDTIMEO; 0 on success, else errno.
    int SetRecvTimeout(int ms);
    int SetSendTimeout(int ms);
    int RecvTimeoutMs() const { return recvMs_; }

    // sendto; bytes sent or -1 with errno (EAFNOSUPPORT for an address of the other
    // family).
    long SendTo(const void *data, size_t len, const IpAddress &to);
    // One datagram, waiting at most `ms` (interruptible).  Bytes received, or -1 with
    // errno (EAGAIN for the time-out, ECANCELED when stopped).
    long RecvFrom(void *buf, size_t cap, IpAddress &from, int ms, const std::stop_token &stop);

private:
    Fd fd_;
    IcmpKind kind_ = IcmpKind::None;
    bool v6_ = false;
    int error_ = 0;
    int recvMs_ = 0;
};

} // namespace norvex
