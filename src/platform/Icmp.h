#pragma once
// An ICMP socket for echo requests: a raw socket when the process may open one (root
// or cap_net_raw), else the unprivileged datagram ICMP socket (net.ipv4.
// ping_group_range).  On a raw socket replies arrive with their IPv4 header and the
// socket also sees every other ICMP message of the host, our own requests included; on
// a datagram socket there is no IP header, the kernel writes the socket's own
// identifier into requests and delivers only the replies that carry it.
#include <cstddef>
#include <cstdint>
#include <stop_token>

struct sockaddr_in;

namespace norvex {

enum class IcmpKind { None, Raw, Datagram };

enum class IcmpPreference { RawFirst, DatagramOnly, RawOnly };

class IcmpSocket {
public:
    IcmpSocket() = default;
    ~IcmpSocket();
    IcmpSocket(const IcmpSocket &) = delete;
    IcmpSocket &operator=(const IcmpSocket &) = delete;

    // Opens a socket of the preferred kind; false (and errno kept in Error()) when
    // none could be opened.
    bool Open(IcmpPreference pref = IcmpPreference::RawFirst);
    IcmpKind Kind() const { return kind_; }
    int Error() const { return error_; }
    // The identifier replies carry, as its two bytes read in machine order: the
    // process's for a raw socket (`rawId`), the socket's own for a datagram socket.
    uint16_t ReplyIdentifier(uint16_t rawId) const;

    // SO_RCVTIMEO / SO_SNDTIMEO; 0 on success, else errno.
    int SetRecvTimeout(int ms);
    int SetSendTimeout(int ms);
    int RecvTimeoutMs() const { return recvMs_; }

    // sendto; bytes sent or -1 with errno.
    long SendTo(const void *data, size_t len, const sockaddr_in &to);
    // One datagram, waiting at most `ms` (interruptible).  Bytes received, or -1 with
    // errno (EAGAIN for the time-out, ECANCELED when stopped).
    long RecvFrom(void *buf, size_t cap, sockaddr_in &from, int ms, const std::stop_token &stop);

private:
    int fd_ = -1;
    IcmpKind kind_ = IcmpKind::None;
    int error_ = 0;
    int recvMs_ = 0;
};

} // namespace norvex
