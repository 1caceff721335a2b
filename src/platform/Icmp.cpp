#include "platform/Icmp.h"

#include "platform/PollWait.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace norvex {
namespace {

uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int SetTimeout(int fd, int opt, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv) == 0 ? 0 : errno;
}

} // namespace

bool IcmpSocket::Open(IcmpPreference pref, bool v6) {
    fd_.Reset();
    kind_ = IcmpKind::None;
    v6_ = v6;
    const int family = v6 ? AF_INET6 : AF_INET;
    const int proto = v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP};
    if (pref != IcmpPreference::DatagramOnly) {
        fd_.Reset(::socket(family, SOCK_RAW | SOCK_CLOEXEC, proto));
        if (fd_.Valid()) {
            kind_ = IcmpKind::Raw;
            if (v6) {
                // A raw ICMPv6 socket sees neighbour discovery and every other message
                // of the host; only echo replies concern a ping.  The kernel fills in
                // the checksum of what is sent (it covers a pseudo-header we do not see).
                icmp6_filter filter;
                ICMP6_FILTER_SETBLOCKALL(&filter);
                ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
                (void)::setsockopt(fd_.Get(), IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
            }
            return true;
        }
        error_ = errno;
        if (pref == IcmpPreference::RawOnly)
            return false;
    }
    fd_.Reset(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, proto));
    if (fd_.Valid()) {
        kind_ = IcmpKind::Datagram;
        return true;
    }
    error_ = errno;
    return false;
}

uint16_t IcmpSocket::ReplyIdentifier(uint16_t rawId) const {
    if (kind_ != IcmpKind::Datagram)
        return rawId;
    sockaddr_storage self{};
    socklen_t len = sizeof self;
    // The port is bound on the first send; it is the identifier in network order.
    if (::getsockname(fd_.Get(), reinterpret_cast<sockaddr *>(&self), &len) != 0)
        return rawId;
    if (self.ss_family == AF_INET6)
        return reinterpret_cast<const sockaddr_in6 &>(self).sin6_port;
    return reinterpret_cast<const sockaddr_in &>(self).sin_port;
}

int IcmpSocket::SetRecvTimeout(int ms) {
    int rc = SetTimeout(fd_.Get(), SO_RCVTIMEO, ms);
    if (rc == 0)
        recvMs_ = ms;
    return rc;
}

int IcmpSocket::SetSendTimeout(int ms) {
    return SetTimeout(fd_.Get(), SO_SNDTIMEO, ms);
}

long IcmpSocket::SendTo(const void *data, size_t len, const IpAddress &to) {
    if (to.v6 != v6_) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    sockaddr_storage dest{};
    socklen_t destLen;
    if (to.v6) {
        auto &a = reinterpret_cast<sockaddr_in6 &>(dest);
        a.sin6_family = AF_INET6;
        std::memcpy(&a.sin6_addr, to.bytes.data(), 16);
        destLen = sizeof a;
    } else {
        auto &a = reinterpret_cast<sockaddr_in &>(dest);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = to.V4NetOrder();
        destLen = sizeof a;
    }
    return static_cast<long>(::sendto(fd_.Get(), data, len, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr *>(&dest), destLen));
}

long IcmpSocket::RecvFrom(void *buf, size_t cap, IpAddress &from, int ms,
                          const std::stop_token &stop) {
    uint64_t end = NowMs() + static_cast<uint64_t>(std::max(ms, 0));
    for (;;) {
        uint64_t now = NowMs();
        PollWait w =
            WaitForEvents(fd_.Get(), POLLIN, now >= end ? 0 : static_cast<int>(end - now), stop);
        if (w == PollWait::Stopped) {
            errno = ECANCELED;
            return -1;
        }
        if (w == PollWait::TimedOut) {
            errno = EAGAIN;
            return -1;
        }
        if (w == PollWait::Failed)
            return -1;
        sockaddr_storage sender{};
        socklen_t len = sizeof sender;
        ssize_t n = ::recvfrom(fd_.Get(), buf, cap, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr *>(&sender), &len);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n >= 0) {
            from = IpAddress{};
            if (sender.ss_family == AF_INET6) {
                from.v6 = true;
                std::memcpy(from.bytes.data(),
                            &reinterpret_cast<const sockaddr_in6 &>(sender).sin6_addr, 16);
            } else if (sender.ss_family == AF_INET) {
                from = IpAddress::FromV4(
                    reinterpret_cast<const sockaddr_in &>(sender).sin_addr.s_addr);
            }
        }
        return static_cast<long>(n);
    }
}

} // namespace norvex
