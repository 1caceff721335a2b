#include "platform/Sockets.h"

#include "platform/Fd.h"
#include "platform/PollWait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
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

} // namespace

std::vector<uint32_t> ResolveIPv4(const std::string &name, size_t max) {
    std::vector<uint32_t> out;
    if (max == 0 || name.find('\0') != std::string::npos)
        return out;
    // An IPv6 literal has no IPv4 address (and must not go to the name servers).
    if (auto literal = IpAddress::Parse(name); literal && literal->v6)
        return out;
    // gethostbyname_r keeps the resolver's own order (getaddrinfo would re-sort).
    std::vector<char> buf(2048);
    hostent he{};
    hostent *res = nullptr;
    int herr = 0;
    for (;;) {
        int rc = ::gethostbyname_r(name.c_str(), &he, buf.data(), buf.size(), &res, &herr);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !res)
            return out;
        break;
    }
    if (res->h_addrtype != AF_INET || res->h_length != 4)
        return out;
    for (char **p = res->h_addr_list; *p && out.size() < max; ++p) {
        uint32_t a;
        std::memcpy(&a, *p, 4);
        out.push_back(a);
    }
    return out;
}

std::vector<IpAddress> ResolveIPv6(const std::string &name, size_t max) {
    std::vector<IpAddress> out;
    in_addr v4{};
    if (max == 0 || name.find('\0') != std::string::npos || ::inet_aton(name.c_str(), &v4))
        return out;
    std::vector<char> buf(2048);
    hostent he{};
    hostent *res = nullptr;
    int herr = 0;
    for (;;) {
        int rc =
            ::gethostbyname2_r(name.c_str(), AF_INET6, &he, buf.data(), buf.size(), &res, &herr);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !res)
            return out;
        break;
    }
    if (res->h_addrtype != AF_INET6 || res->h_length != 16)
        return out;
    for (char **p = res->h_addr_list; *p && out.size() < max; ++p) {
        IpAddress a;
        a.v6 = true;
        std::memcpy(a.bytes.data(), *p, 16);
        out.push_back(a);
    }
    return out;
}

std::string Ipv4ToText(uint32_t netOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = netOrder;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string LocalHostName() {
    char name[128] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

TcpExchangeStatus TcpExchange(uint32_t addr, int port, std::string_view request,
                              const TcpExchangeLimits &limits,
                              void (*onChunk)(void *ctx, const char *data, size_t len), void *ctx) {
    Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (sock.Get() < 0)
        return TcpExchangeStatus::SocketFailed;
    int flags = ::fcntl(sock.Get(), F_GETFL, 0);
    if (flags < 0 || ::fcntl(sock.Get(), F_SETFL, flags | O_NONBLOCK) < 0)
        return TcpExchangeStatus::SocketFailed;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = addr;
    int rc = ::connect(sock.Get(), reinterpret_cast<sockaddr *>(&to), sizeof to);
    if (rc != 0 && errno != EINPROGRESS)
        return TcpExchangeStatus::SendFailed;
    if (rc != 0) {
        PollWait w = WaitForEvents(sock.Get(), POLLOUT, limits.connectMs, limits.stop);
        if (w == PollWait::Stopped)
            return TcpExchangeStatus::Stopped;
        if (w == PollWait::Failed)
            return TcpExchangeStatus::SocketFailed;
        int err = 0;
        socklen_t len = sizeof err;
        // Not connected in time, or refused: the send cannot go out.
        if (w == PollWait::TimedOut)
            return TcpExchangeStatus::ConnectTimedOut;
        if (::getsockopt(sock.Get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return TcpExchangeStatus::SendFailed;
    }

    size_t sent = 0;
    while (sent < request.size()) {
        PollWait w = WaitForEvents(sock.Get(), POLLOUT, limits.sendMs, limits.stop);
        if (w == PollWait::Stopped)
            return TcpExchangeStatus::Stopped;
        if (w != PollWait::Ready)
            return TcpExchangeStatus::SendFailed;
        ssize_t n = ::send(sock.Get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return TcpExchangeStatus::SendFailed;
        }
        sent += static_cast<size_t>(n);
    }

    std::vector<char> buf(limits.chunk ? limits.chunk : 1024);
    size_t total = 0;
    bool timedOut = false;
    uint64_t deadline = NowMs() + static_cast<uint64_t>(limits.totalMs);
    while (total < limits.maxAnswer) {
        uint64_t now = NowMs();
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        int wait = static_cast<int>(std::min<uint64_t>(deadline - now, limits.recvMs));
        PollWait w = WaitForEvents(sock.Get(), POLLIN, wait, limits.stop);
        if (w == PollWait::Stopped)
            return TcpExchangeStatus::Stopped;
        if (w != PollWait::Ready) {
            timedOut = w == PollWait::TimedOut;
            break;
        }
        ssize_t n = ::recv(sock.Get(), buf.data(), buf.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            break;
        size_t take = std::min(static_cast<size_t>(n), limits.maxAnswer - total);
        total += take;
        if (onChunk)
            onChunk(ctx, buf.data(), take);
        if (take < static_cast<size_t>(n) && limits.cut)
            *limits.cut = true;
    }
    // Exactly the cap arrived: the answer was cut when a byte more is already waiting.
    if (total >= limits.maxAnswer && limits.cut && !*limits.cut) {
        char more;
        *limits.cut = ::recv(sock.Get(), &more, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    }
    return timedOut ? TcpExchangeStatus::TimedOut : TcpExchangeStatus::Ok;
}

} // namespace norvex
