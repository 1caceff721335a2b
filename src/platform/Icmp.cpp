#include "platform/Icmp.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

IcmpSocket::~IcmpSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool IcmpSocket::Open(IcmpPreference pref) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        kind_ = IcmpKind::None;
    }
    if (pref != IcmpPreference::DatagramOnly) {
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ >= 0) {
            kind_ = IcmpKind::Raw;
            return true;
        }
        error_ = errno;
        if (pref == IcmpPreference::RawOnly)
            return false;
    }
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd_ >= 0) {
        kind_ = IcmpKind::Datagram;
        return true;
    }
    error_ = errno;
    return false;
}

uint16_t IcmpSocket::ReplyIdentifier(uint16_t rawId) const {
    if (kind_ != IcmpKind::Datagram)
        return rawId;
    sockaddr_in self{};
    socklen_t len = sizeof self;
    // The port is bound on the first send; it is the identifier in network order.
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&self), &len) != 0)
        return rawId;
    return self.sin_port;
}

int IcmpSocket::SetRecvTimeout(int ms) {
    int rc = SetTimeout(fd_, SO_RCVTIMEO, ms);
    if (rc == 0)
        recvMs_ = ms;
    return rc;
}

int IcmpSocket::SetSendTimeout(int ms) {
    return SetTimeout(fd_, SO_SNDTIMEO, ms);
}

long IcmpSocket::SendTo(const void *data, size_t len, const sockaddr_in &to) {
    return static_cast<long>(
        ::sendto(fd_, data, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof to));
}

long IcmpSocket::RecvFrom(void *buf, size_t cap, sockaddr_in &from, int ms,
                          const std::stop_token &stop) {
    uint64_t end = NowMs() + static_cast<uint64_t>(std::max(ms, 0));
    for (;;) {
        if (stop.stop_requested()) {
            errno = ECANCELED;
            return -1;
        }
        uint64_t now = NowMs();
        if (now >= end) {
            errno = EAGAIN;
            return -1;
        }
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<uint64_t>(end - now, 100)));
        if (r < 0 && errno != EINTR)
            return -1;
        if (r <= 0)
            continue;
        socklen_t len = sizeof from;
        ssize_t n =
            ::recvfrom(fd_, buf, cap, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        return static_cast<long>(n);
    }
}

} // namespace norvex
