#include "nettools/Ping.h"

#include "platform/Clock.h"
#include "platform/Codepage.h"
#include "platform/Paths.h"
#include "platform/Sockets.h"
#include "platform/Text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <unistd.h>

namespace norvex {
namespace {

// The texts of one driver; nullptr writes nothing at that step.  `hint` follows text B
// when the socket was refused for want of permission; with text E the run ends there.
struct PingTexts {
    const char *A, *B, *C, *D, *E, *F, *G, *H, *I, *J, *K, *L, *M;
    const char *hint;
};

const PingTexts kReportTexts = {
    "WSAStartup failed: %d\r\n",
    "启用套接字失败： %d\r\n",
    "设置RECV超时： %d\r\n",
    "发送封包超时： %d\r\n",
    "未能处理 %s\r\n\r\n",
    "Ping[%s]的过程的数据如下：\r\n",
    "请求超时...\r\n",
    "\r\n    发送封包失败： %d\r\n",
    "    写入 %d bytes\r\n",
    "    请求超时...\r\n",
    "    获取封包超时： %d\r\n",
    "\r\n统计ping[%s]的信息： \r\n\r\n",
    "     发包次数 = %d,接包次数 = %d, 丢包次数 = %d (%2.0f%% 丢包率)\r\n",
    "提示：没有权限打开ICMP套接字。可以用 setcap cap_net_raw+ep %s 给程序授权，"
    "或者把您的用户组加入 net.ipv4.ping_group_range（sysctl）。\r\n",
};

const PingTexts kMonitorTexts = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "Request timed out.\r\n",
    "\r\n    sendto failed: %d\r\n",
    "    Wrote %d bytes\r\n",
    "    Request timed out.\r\n",
    "    recvfrom failed: %d\r\n",
    "\r\nPing statistics for %s \r\n",
    "    Packets: Sent = %d,Received = %d, Lost = %d (%2.0f%% loss)",
    nullptr,
};

using Sink = std::function<void(const std::string &)>;

uint16_t Get16(const char *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t Get32(const char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

size_t HeaderLength(const char *buf, size_t capacity, const EchoExpect &expect) {
    if (!expect.ipHeader || capacity == 0)
        return 0;
    return 4u * (static_cast<unsigned char>(buf[0]) & 0x0F);
}

bool IsSendTimeout(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT;
}

// One run with the given texts; false when it ended before its statistics.
bool RunPing(const std::string &host, const PingTexts &t, const Sink &write, const PingOptions &opt,
             PingDetails &details) {
    // The destination decides the socket's family, so it is found first; its text E
    // still comes after the socket's texts.  IPv4 is preferred, as the resolver gives it.
    IpAddress dest;
    bool unresolved = false;
    if (std::vector<uint32_t> v4 = ResolveIPv4(host, 1); !v4.empty()) {
        dest = IpAddress::FromV4(v4[0]);
    } else if (std::vector<IpAddress> v6 = ResolveIPv6(host, 1); !v6.empty()) {
        dest = v6[0];
    } else {
        dest = IpAddress::FromV4(::inet_addr(host.c_str()));
        unresolved = dest.V4NetOrder() == INADDR_NONE;
    }

    // The sockets library needs no start here, so text A never shows.
    IcmpSocket sock;
    if (!sock.Open(opt.socketKind, dest.v6)) {
        if (t.B)
            write(Format(t.B, sock.Error()));
        if (t.hint && (sock.Error() == EACCES || sock.Error() == EPERM))
            write(Format(t.hint, Utf8ToCp936(ExecutablePath()).c_str()));
        return false;
    }
    details.socketKind = sock.Kind();
    if (int err = sock.SetRecvTimeout(opt.timeoutMs); err != 0) {
        if (t.C)
            write(Format(t.C, err));
        return false;
    }
    if (int err = sock.SetSendTimeout(opt.timeoutMs); err != 0 && t.D)
        write(Format(t.D, err));

    // The interactive run stops here rather than send to the all-ones address; the
    // monitor's run goes on, so that its failed sends still raise the alert.
    if (unresolved && t.E) {
        write(Format(t.E, host.c_str()));
        return false;
    }
    details.address = dest.ToText();

    std::vector<char> sendBuf(kPingBufferSize, 0), recvBuf(kPingBufferSize, 0);
    FillEchoRequest(sendBuf.data(), kEchoRequestSize, dest.v6);
    if (t.F)
        write(Format(t.F, host.c_str()));

    const uint16_t pid = PingIdentifier();
    uint16_t nextSeq = 0;
    int good = 0;
    IpAddress from;
    for (int cycle = 0; cycle < opt.cycles; ++cycle) {
        EchoResult echo;
        echo.seq = nextSeq;
        char *icmp = sendBuf.data();
        std::memset(icmp + 2, 0, 2);
        uint32_t sentTick = static_cast<uint32_t>(Clock().SteadyMs());
        std::memcpy(icmp + 8, &sentTick, 4);
        std::memcpy(icmp + 6, &nextSeq, 2);
        const uint16_t seq = nextSeq++;
        // The kernel sums ICMPv6 itself, over a pseudo-header with the addresses.
        if (!dest.v6) {
            uint16_t sum = IcmpChecksum(icmp, kEchoRequestSize);
            std::memcpy(icmp + 2, &sum, 2);
        }

        long sent = sock.SendTo(icmp, kEchoRequestSize, dest);
        if (sent < 0) {
            int err = errno;
            if (IsSendTimeout(err)) {
                if (t.G)
                    write(t.G);
                echo.outcome = "timeout";
                details.echoes.push_back(echo);
                continue;
            }
            if (t.H)
                write(Format(t.H, err));
            if (t.I)
                write(Format(t.I, -1));
            echo.outcome = "send failed";
        } else if (sent < kEchoRequestSize && t.I) {
            write(Format(t.I, static_cast<int>(sent)));
        }

        EchoExpect expect;
        expect.ipHeader = sock.Kind() == IcmpKind::Raw && !dest.v6;
        expect.v6 = dest.v6;
        expect.identifier = sock.ReplyIdentifier(pid);
        uint64_t deadline = Clock().SteadyMs() + static_cast<uint64_t>(opt.timeoutMs);
        long got;
        bool timedOut = false;
        for (;;) {
            uint64_t now = Clock().SteadyMs();
            int wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
            got = wait > 0 ? sock.RecvFrom(recvBuf.data(), recvBuf.size(), from, wait, opt.stop)
                           : (errno = EAGAIN, -1L);
            if (got < 0 && errno == ECANCELED)
                return false;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                timedOut = true;
                break;
            }
            // A raw socket on loopback also hands us our own requests: not an answer.
            if (got >= 0 && expect.ipHeader &&
                IsOwnEchoRequest(recvBuf.data(), recvBuf.size(), static_cast<int>(got), expect))
                continue;
            // A raw socket sees every echo reply the host receives: another program's
            // ping, or a late answer to an earlier echo, is not this echo's answer and
            // must not count as a lost one.
            if (got >= 0 &&
                !IsAnswerTo(recvBuf.data(), recvBuf.size(), static_cast<int>(got), from, dest, seq,
                            expect))
                continue;
            break;
        }
        if (timedOut) {
            if (t.J)
                write(t.J);
            if (echo.outcome.empty())
                echo.outcome = "timeout";
            details.echoes.push_back(echo);
            continue;
        }
        if (got < 0) {
            if (t.K)
                write(Format(t.K, errno));
            echo.outcome = "receive failed";
        }

        std::string lines;
        expect.nowTick = static_cast<uint32_t>(Clock().SteadyMs());
        int bytes = static_cast<int>(got);
        if (DecodeEchoReply(recvBuf.data(), recvBuf.size(), bytes, from, lines, expect) == 0) {
            ++good;
            lines += "\r\n";
            size_t h = HeaderLength(recvBuf.data(), recvBuf.size(), expect);
            echo.good = true;
            echo.outcome = "reply";
            echo.bytes = bytes;
            echo.timeMs = static_cast<int>(expect.nowTick - Get32(recvBuf.data() + h + 8));
        } else if (echo.outcome.empty()) {
            echo.outcome = "bad reply";
        }
        write(lines);
        details.echoes.push_back(echo);
        if (!Clock().SleepFor(opt.stop, std::chrono::milliseconds(opt.pauseMs)))
            return false;
    }

    int lost = opt.cycles - good;
    double rate = lost * 0.25 * 100;
    if (opt.cycles != 4)
        rate = opt.cycles ? 100.0 * lost / opt.cycles : 0;
    write(Format(t.L, host.c_str()));
    write(Format(t.M, opt.cycles, good, lost, rate));
    details.finished = true;
    details.sent = opt.cycles;
    details.received = good;
    details.lost = lost;
    details.lossRate = rate;
    return true;
}

} // namespace

uint16_t PingIdentifier() {
    return static_cast<uint16_t>(::getpid());
}

void FillEchoRequest(char *buf, int size, bool v6) {
    if (size < 12)
        return;
    buf[0] = static_cast<char>(v6 ? 128 : 8);
    buf[1] = 0;
    std::memset(buf + 2, 0, 2);
    uint16_t id = PingIdentifier();
    std::memcpy(buf + 4, &id, 2);
    std::memset(buf + 6, 0, 2);
    std::memset(buf + 12, 'E', static_cast<size_t>(size - 12));
}

uint16_t IcmpChecksum(const void *buf, int size) {
    const auto *p = static_cast<const unsigned char *>(buf);
    uint32_t sum = 0;
    int i = 0;
    for (; i + 1 < size; i += 2) {
        uint16_t w;
        std::memcpy(&w, p + i, 2);
        sum += w;
    }
    if (i < size)
        sum += p[i];
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum += sum >> 16;
    return static_cast<uint16_t>(~sum);
}

bool IsOwnEchoRequest(const char *buf, size_t capacity, int bytes, const EchoExpect &expect) {
    size_t h = HeaderLength(buf, capacity, expect);
    if (bytes < 0 || static_cast<size_t>(bytes) < h + 8 || capacity < h + 8)
        return false;
    return static_cast<unsigned char>(buf[h]) == 8 && Get16(buf + h + 4) == expect.identifier;
}

bool IsAnswerTo(const char *buf, size_t capacity, int bytes, const IpAddress &from,
                const IpAddress &dest, uint16_t seq, const EchoExpect &expect) {
    size_t h = HeaderLength(buf, capacity, expect);
    if (bytes < 0 || static_cast<size_t>(bytes) < h + 12 || capacity < h + 12 || !(from == dest))
        return false;
    return static_cast<unsigned char>(buf[h]) == (expect.v6 ? 129 : 0) &&
           Get16(buf + h + 4) == expect.identifier && Get16(buf + h + 6) == seq;
}

int DecodeEchoReply(const char *buf, size_t capacity, int bytes, const IpAddress &from,
                    std::string &log, const EchoExpect &expect) {
    size_t h = HeaderLength(buf, capacity, expect);
    std::string sender = from.ToText();
    if (bytes < static_cast<int>(h + 8))
        log += Format("    Too few bytes from %s\r\n", sender.c_str());
    // Nothing beyond the buffer is ever read, whatever the header length claims.
    if (capacity < h + 12)
        return 1;
    int type = static_cast<unsigned char>(buf[h]);
    if (type != (expect.v6 ? 129 : 0)) {
        log += Format("    non-echo type %d recvd\r\n", type);
        return 1;
    }
    if (Get16(buf + h + 4) != expect.identifier) {
        log += "    someone else's packet!\r\n";
        return 1;
    }
    log += Format("\r\n    %d bytes from %s:", bytes, sender.c_str());
    log += Format(" icmp_seq = %d. ", Get16(buf + h + 6));
    log += Format(" time: %d ms ", static_cast<int>(expect.nowTick - Get32(buf + h + 8)));
    return 0;
}

std::string PingReport(const std::string &host, PingDetails *details, const PingOptions &opt) {
    std::string log;
    PingDetails local;
    RunPing(
        host, kReportTexts, [&log](const std::string &s) { log += s; }, opt,
        details ? *details : local);
    return log;
}

std::string PingMonitorRun(const std::string &host, const PingOptions &opt, PingDetails *details) {
    std::string log;
    PingDetails local;
    PingDetails &d = details ? *details : local;
    bool finished = RunPing(
        host, kMonitorTexts, [&log](const std::string &s) { log += s; }, opt, d);
    if (!finished || d.lost == 0)
        return {};
    return log;
}

} // namespace norvex
