#include "nettools/Ping.h"
#include "platform/Text.h"

#include "Isolated.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <grp.h>
#include <iostream>
#include <netinet/icmp6.h>
#include <thread>

namespace norvex {
namespace {

// Gives the two bytes of v as they lie in memory, to compare fields that the code writes in
// machine byte order.
std::string Bytes(uint16_t v) {
    return std::string(reinterpret_cast<const char *>(&v), 2);
}

TEST(IcmpChecksum, MatchesRfc1071Examples) {
    // RFC 1071 section 3: 00 01 f2 03 f4 f5 f6 f7 sums to ddf2, checksum 220d in network
    // byte order; the checksum is byte-order independent, so the stored bytes match.
    const unsigned char even[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(Bytes(IcmpChecksum(even, 8)), std::string("\x22\x0d", 2));
    // For an odd length, the last byte is summed as if it were padded with a zero byte.
    const unsigned char odd[] = {0x00, 0x01, 0xf2};
    EXPECT_EQ(Bytes(IcmpChecksum(odd, 3)), std::string("\x0d\xfe", 2));
    // Zero bytes sum to zero, and the complement of zero is 0xFFFF.
    EXPECT_EQ(IcmpChecksum(even, 0), 0xFFFF);

    // A request carrying its checksum sums to zero.
    char req[kEchoRequestSize] = {};
    // The checksum field is still zero when the sum is taken, so once the sum is stored at offset
    // 2 the whole request folds to zero.
    FillEchoRequest(req, kEchoRequestSize);
    uint16_t sum = IcmpChecksum(req, kEchoRequestSize);
    std::memcpy(req + 2, &sum, 2);
    EXPECT_EQ(IcmpChecksum(req, kEchoRequestSize), 0);
}

TEST(EchoRequest, LayoutInMachineByteOrder) {
    char req[kPingBufferSize];
    // Filling the buffer with 0x77 first shows exactly where FillEchoRequest stops writing.
    std::memset(req, 0x77, sizeof req);
    FillEchoRequest(req, kEchoRequestSize);
    // Type 8 with code 0 is an echo request. The checksum and sequence stay zero, the identifier
    // sits at offset 4, and the 32 payload bytes start at 12.
    EXPECT_EQ(req[0], 8);
    EXPECT_EQ(req[1], 0);
    EXPECT_EQ(std::string(req + 2, 2), std::string(2, '\0'));
    EXPECT_EQ(std::string(req + 4, 2), Bytes(PingIdentifier()));
    EXPECT_EQ(std::string(req + 6, 2), std::string(2, '\0'));
    EXPECT_EQ(std::string(req + 12, 32), std::string(32, 'E'));
    EXPECT_EQ(req[44], 0x77) << "nothing written past the request";
}

// A reply as a socket hands it over: optional IPv4 header, then the ICMP message.
std::string Reply(int headerWords, int type, uint16_t id, uint16_t seq, uint32_t sent) {
    // headerWords 5 gives a 20-byte IPv4 header and 6 gives one with four bytes of options. 0
    // gives the bare ICMP message that a datagram or ICMPv6 socket hands over.
    std::string b(kPingBufferSize, '\0');
    size_t h = 4u * headerWords;
    if (headerWords)
        b[0] = static_cast<char>(0x40 | headerWords);
    b[h] = static_cast<char>(type);
    std::memcpy(&b[h + 4], &id, 2);
    std::memcpy(&b[h + 6], &seq, 2);
    // The decoder subtracts this send tick, at offset 8, from nowTick to get the time: 1000 - 995
    // = 5 ms.
    std::memcpy(&b[h + 8], &sent, 4);
    return b;
}

TEST(EchoReplyDecode, CraftedBuffers) {
    const uint16_t me = PingIdentifier();
    const uint16_t other = static_cast<uint16_t>(me + 1);
    // inet_addr gives the sender in network byte order, and the log lines print it as 10.1.2.3.
    const uint32_t from = inet_addr("10.1.2.3");
    struct Case {
        const char *what;
        std::string buf;
        int bytes;
        bool raw;
        uint16_t expectId;
        int result;
        std::string log;
    } cases[] = {
        {"raw good", Reply(5, 0, me, 2, 995), 64, true, me, 0,
         "\r\n    64 bytes from 10.1.2.3: icmp_seq = 2.  time: 5 ms "},
        {"raw with options", Reply(6, 0, me, 3, 1000), 68, true, me, 0,
         "\r\n    68 bytes from 10.1.2.3: icmp_seq = 3.  time: 0 ms "},
        {"raw other type", Reply(5, 3, me, 0, 0), 56, true, me, 1, "    non-echo type 3 recvd\r\n"},
        {"raw own request", Reply(5, 8, me, 0, 0), 64, true, me, 1,
         "    non-echo type 8 recvd\r\n"},
        {"raw other process", Reply(5, 0, other, 0, 0), 64, true, me, 1,
         "    someone else's packet!\r\n"},
        {"raw too short", Reply(5, 0, me, 1, 1000), 27, true, me, 0,
         "    Too few bytes from 10.1.2.3\r\n\r\n    27 bytes from 10.1.2.3: icmp_seq = 1.  time: "
         "0 ms "},
        {"after a receive error", Reply(5, 3, me, 0, 0), -1, true, me, 1,
         "    Too few bytes from 10.1.2.3\r\n    non-echo type 3 recvd\r\n"},
        {"datagram good", Reply(0, 0, 0x3412, 1, 990), 44, false, 0x3412, 0,
         "\r\n    44 bytes from 10.1.2.3: icmp_seq = 1.  time: 10 ms "},
        {"datagram other id", Reply(0, 0, 0x3412, 1, 990), 44, false, 0x9999, 1,
         "    someone else's packet!\r\n"},
    };
    // Result 0 means a reply that counts, and result 1 means one that is logged and skipped. At 27
    // bytes, "raw too short" cannot hold the 20-byte header and the fields read, so it is logged
    // as too few yet still decoded. A receive error (-1) is logged the same way before the type
    // check rejects it. The datagram cases expect the case's own identifier, so a mismatch there
    // is told apart by that field alone.
    for (const Case &c : cases) {
        EchoExpect e;
        e.ipHeader = c.raw;
        e.identifier = c.expectId;
        // A fixed tick of 1000 makes the times exact: 1000 - 990 = 10 ms and 1000 - 1000 = 0 ms.
        e.nowTick = 1000;
        // The log starts as "x", so the check also shows that the decoder appends to the log
        // rather than replacing it.
        std::string log = "x";
        EXPECT_EQ(DecodeEchoReply(c.buf.data(), c.buf.size(), c.bytes, from, log, e), c.result)
            << c.what;
        EXPECT_EQ(log, "x" + c.log) << c.what;
    }
}

// ICMPv6 replies come without an IP header from either socket kind; the lines are
// the IPv4 ones with the colon text of the sender.
TEST(EchoReplyDecode, Icmpv6Replies) {
    const uint16_t me = PingIdentifier();
    const IpAddress from = *IpAddress::Parse("2001:db8::7");
    struct Case {
        const char *what;
        std::string buf;
        int bytes;
        int result;
        std::string log;
    } cases[] = {
        {"good", Reply(0, 129, me, 1, 990), 44, 0,
         "\r\n    44 bytes from 2001:db8::7: icmp_seq = 1.  time: 10 ms "},
        {"an IPv4 reply type", Reply(0, 0, me, 1, 990), 44, 1, "    non-echo type 0 recvd\r\n"},
        {"own request", Reply(0, 128, me, 1, 990), 44, 1, "    non-echo type 128 recvd\r\n"},
        {"other process", Reply(0, 129, static_cast<uint16_t>(me + 1), 1, 990), 44, 1,
         "    someone else's packet!\r\n"},
        {"too short", Reply(0, 129, me, 2, 1000), 6, 0,
         "    Too few bytes from 2001:db8::7\r\n\r\n    6 bytes from 2001:db8::7: icmp_seq = 2.  "
         "time: 0 ms "},
    };
    // Only type 129 is an ICMPv6 echo reply. Type 0 is IPv4's reply type, and type 128 is our own
    // request, so both are logged as non-echo.
    for (const Case &c : cases) {
        EchoExpect e;
        e.ipHeader = false;
        e.v6 = true;
        e.identifier = me;
        e.nowTick = 1000;
        std::string log;
        EXPECT_EQ(DecodeEchoReply(c.buf.data(), c.buf.size(), c.bytes, from, log, e), c.result)
            << c.what;
        EXPECT_EQ(log, c.log) << c.what;
    }

    char req[kEchoRequestSize];
    // The third argument selects ICMPv6: type 128, with the same identifier at offset 4.
    FillEchoRequest(req, kEchoRequestSize, true);
    EXPECT_EQ(static_cast<unsigned char>(req[0]), 128);
    EXPECT_EQ(std::string(req + 4, 2), Bytes(me));
}

// Only the reply to our request of this cycle, from the address pinged, answers it.
TEST(EchoReplyDecode, Icmpv6AnswerMatching) {
    const uint16_t me = PingIdentifier();
    const IpAddress dest = *IpAddress::Parse("2001:db8::7");
    const IpAddress other = *IpAddress::Parse("2001:db8::8");
    const IpAddress v4 = *IpAddress::Parse("32.1.13.184"); // dest's first four bytes
    struct Case {
        const char *what;
        std::string buf;
        int bytes;
        IpAddress from;
        bool answer;
    } cases[] = {
        {"the reply", Reply(0, 129, me, 3, 0), 44, dest, true},
        {"from another address", Reply(0, 129, me, 3, 0), 44, other, false},
        {"from an IPv4 address", Reply(0, 129, me, 3, 0), 44, v4, false},
        {"another sequence", Reply(0, 129, me, 2, 0), 44, dest, false},
        {"another identifier", Reply(0, 129, static_cast<uint16_t>(me ^ 0x100), 3, 0), 44, dest,
         false},
        {"a request", Reply(0, 128, me, 3, 0), 44, dest, false},
        {"an IPv4 reply type", Reply(0, 0, me, 3, 0), 44, dest, false},
        {"without the send time", Reply(0, 129, me, 3, 0), 11, dest, false},
        {"receive error", Reply(0, 129, me, 3, 0), -1, dest, false},
    };
    // The sequence 3 given to IsAnswerTo must match the reply's, and the sender must be dest
    // itself. The IPv4 case sharing dest's first bytes shows the match cannot rest on a prefix.
    // Eleven bytes stop short of the send tick at offsets 8 to 11.
    EchoExpect e;
    e.ipHeader = false;
    e.v6 = true;
    e.identifier = me;
    for (const Case &c : cases)
        EXPECT_EQ(IsAnswerTo(c.buf.data(), c.buf.size(), c.bytes, c.from, dest, 3, e), c.answer)
            << c.what;
    // An 8-byte buffer that claims 44 received bytes is refused, because the check is bounded by
    // the buffer size and not by the count.
    std::string tiny(8, '\0');
    EXPECT_FALSE(IsAnswerTo(tiny.data(), tiny.size(), 44, dest, dest, 0, e));
}

TEST(EchoReplyDecode, NeverReadsPastTheBuffer) {
    std::string small(30, '\0');
    small[0] = 0x4F; // a 60-byte header in a 30-byte buffer
    EchoExpect e;
    std::string log;
    // The header length points past the buffer, so the decoder logs too few bytes and returns 1. A
    // sender of 0 prints as 0.0.0.0.
    EXPECT_EQ(DecodeEchoReply(small.data(), small.size(), 30, 0, log, e), 1);
    EXPECT_EQ(log, "    Too few bytes from 0.0.0.0\r\n");
}

TEST(EchoReplyDecode, RecognisesOwnRequestOnRawSocket) {
    const uint16_t me = PingIdentifier();
    EchoExpect e;
    e.identifier = me;
    // On a raw IPv4 socket our own outgoing request also arrives. Only a type 8 with our
    // identifier counts as our own, and 20 bytes hold just the IP header, with no ICMP message to
    // check.
    std::string own = Reply(5, 8, me, 0, 0), reply = Reply(5, 0, me, 0, 0);
    std::string foreign = Reply(5, 8, static_cast<uint16_t>(me + 1), 0, 0);
    EXPECT_TRUE(IsOwnEchoRequest(own.data(), own.size(), 64, e));
    EXPECT_FALSE(IsOwnEchoRequest(reply.data(), reply.size(), 64, e));
    EXPECT_FALSE(IsOwnEchoRequest(foreign.data(), foreign.size(), 64, e));
    EXPECT_FALSE(IsOwnEchoRequest(own.data(), own.size(), 20, e));
}

size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    // Searching again from at + 1 also counts overlapping matches.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Runs `fn` in a private network namespace when the host allows one, so that no other
// process's ICMP reaches a raw socket (it sees every ICMP message of its network);
// otherwise here, on the host's loopback.
std::string InOwnNetwork(const std::function<std::string()> &fn) {
    // A leading 1 marks a result from inside the namespace. A 0 means the namespace had no
    // loopback with ping sockets; then, as when RunIsolated gives nothing, fn runs here on the
    // host.
    auto got = test::RunIsolated(CLONE_NEWNET, [&] {
        return test::LoopbackWithPingSockets() ? "1" + fn() : std::string("0");
    });
    if (got && !got->empty() && (*got)[0] == '1')
        return got->substr(1);
    return fn();
}

std::vector<std::string> Fields(const std::string &s) {
    // Splits on \x01, the separator the real-echo tests put between their results. There is always
    // at least one field, so an empty string yields one empty field.
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == '\x01')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

TEST(PingLoopback, RealEchoes) {
    const std::string stats0 = "     发包次数 = 4,接包次数 = 4, 丢包次数 = 0 ( 0% 丢包率)\r\n";
    // Each socket kind is tried on its own. A kind that will not open is reported and skipped, and
    // the other still runs.
    for (IcmpPreference kind : {IcmpPreference::RawOnly, IcmpPreference::DatagramOnly}) {
        std::string out = InOwnNetwork([kind] {
            IcmpSocket probe;
            if (!probe.Open(kind))
                return std::string("unavailable");
            PingOptions opt;
            opt.socketKind = kind;
            opt.pauseMs = 50;
            PingDetails d;
            std::string log = PingReport("127.0.0.1", &d, opt);
            // The monitor's run follows the tool's on the same socket kind. An empty alert means
            // every echo was answered.
            std::string alert = PingMonitorRun("127.0.0.1", opt);
            return log + '\x01' + std::to_string(d.received) + '\x01' +
                   std::to_string(d.echoes.size()) + '\x01' + alert;
        });
        if (out == "unavailable") {
            std::cout << "ICMP socket kind " << int(kind) << " not available here\n";
            continue;
        }
        std::vector<std::string> f = Fields(out);
        // A failed assert here ends the whole test, so a malformed result for the first kind
        // leaves the second untried.
        ASSERT_EQ(f.size(), 4u) << out;
        const std::string &log = f[0];
        // A raw socket counts the 20-byte IPv4 header, a datagram socket has none.
        const int bytes = kind == IcmpPreference::RawOnly ? 64 : 44;
        // rfind at position 0 checks that the log starts with the header line naming the host.
        EXPECT_EQ(log.rfind("Ping[127.0.0.1]的过程的数据如下：\r\n", 0), 0u) << log;
        // Each sequence from 0 to 3 appears exactly once: no echo was lost and none was counted
        // twice.
        for (int seq = 0; seq < 4; ++seq)
            EXPECT_EQ(
                Count(log, Format("\r\n    %d bytes from 127.0.0.1: icmp_seq = %d. ", bytes, seq)),
                1u)
                << log;
        EXPECT_EQ(Count(log, "non-echo"), 0u) << log;
        // stats0 is the statistics line for four sent, four received and none lost.
        EXPECT_NE(log.find("\r\n统计ping[127.0.0.1]的信息： \r\n\r\n" + stats0), std::string::npos)
            << log;
        // Both the received count and the number of stored echoes are four.
        EXPECT_EQ(f[1], "4");
        EXPECT_EQ(f[2], "4");
        EXPECT_EQ(f[3], "") << "a server that answered every echo leaves no log";
    }

    // A name that fails locally (no query leaves the host): the interactive run says it
    // cannot resolve it and ends there; the monitor's run sends to the all-ones address,
    // which the kernel refuses without SO_BROADCAST, so its alert still comes.
    const std::string bad = "unresolvable..invalid";
    std::string out = InOwnNetwork([&bad] {
        PingOptions quick;
        quick.timeoutMs = 100;
        quick.pauseMs = 10;
        PingDetails d;
        std::string log = PingReport(bad, &d, quick);
        std::string alert = PingMonitorRun(bad, quick);
        // The + or - tells whether the run finished, that is, whether it reached its statistics.
        return log + '\x01' + std::to_string(d.echoes.size()) + (d.finished ? "+" : "-") + '\x01' +
               alert;
    });
    std::vector<std::string> f = Fields(out);
    ASSERT_EQ(f.size(), 3u) << out;
    EXPECT_EQ(f[0], "未能处理 " + bad + "\r\n\r\n");
    EXPECT_EQ(f[1], "0-") << "no echo sent, no statistics";

    const std::string &alert = f[2];
    EXPECT_EQ(alert.rfind("\r\n    sendto failed: ", 0), 0u) << alert;
    // Each of the four sends fails and then times out. The alert still ends with the statistics
    // for 4 sent and 0 received.
    EXPECT_EQ(Count(alert, "    Wrote -1 bytes\r\n"), 4u);
    EXPECT_EQ(Count(alert, "    Request timed out.\r\n"), 4u);
    const std::string tail = "\r\nPing statistics for " + bad +
                             " \r\n    Packets: Sent = 4,Received = 0, Lost = 4 (100% loss)";
    ASSERT_GE(alert.size(), tail.size());
    // The statistics text is checked as the suffix of the alert.
    EXPECT_EQ(alert.substr(alert.size() - tail.size()), tail);
}

// Another program pinging 127.0.0.1 at the same time: its echo replies reach our raw
// socket too, and none of them may pass for ours or count as a lost echo.
TEST(PingLoopback, AnotherProgramsEchoesAreNotOurs) {
    std::string out = InOwnNetwork([] {
        IcmpSocket probe;
        if (!probe.Open(IcmpPreference::RawOnly))
            return std::string("unavailable");
        std::atomic<bool> done{false};
        std::thread other([&done] {
            IcmpSocket raw;
            if (!raw.Open(IcmpPreference::RawOnly))
                return;
            char echo[kEchoRequestSize];
            FillEchoRequest(echo, kEchoRequestSize, false);
            // The identifier is one above ours, so the other program's echoes and their replies
            // carry an identifier that is not ours.
            const uint16_t id = static_cast<uint16_t>(PingIdentifier() + 1);
            std::memcpy(echo + 4, &id, 2);
            for (uint16_t seq = 0; !done; ++seq) {
                std::memcpy(echo + 6, &seq, 2);
                // For each new sequence number, the checksum is computed with its field zeroed and
                // then stored.
                std::memset(echo + 2, 0, 2);
                const uint16_t sum = IcmpChecksum(echo, kEchoRequestSize);
                std::memcpy(echo + 2, &sum, 2);
                raw.SendTo(echo, sizeof echo, IpAddress::FromV4(::inet_addr("127.0.0.1")));
                // Sending about every 2 ms keeps foreign replies arriving throughout both runs.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        PingOptions opt;
        opt.socketKind = IcmpPreference::RawOnly;
        opt.pauseMs = 50;
        PingDetails d;
        std::string log = PingReport("127.0.0.1", &d, opt);
        std::string alert = PingMonitorRun("127.0.0.1", opt);
        // The sender stops only after both runs. It is joined before the results are returned, so
        // the thread has ended by then.
        done = true;
        other.join();
        return log + '\x01' + std::to_string(d.received) + '\x01' + alert;
    });
    if (out == "unavailable") {
        std::cout << "raw ICMP sockets not available here\n";
        return;
    }
    std::vector<std::string> f = Fields(out);
    ASSERT_EQ(f.size(), 3u) << out;
    // No foreign reply is logged as someone else's packet or taken for an answer: there are four
    // reply lines and four received.
    EXPECT_EQ(Count(f[0], "someone else"), 0u) << f[0];
    EXPECT_EQ(Count(f[0], "bytes from 127.0.0.1"), 4u) << f[0];
    EXPECT_EQ(f[1], "4");
    EXPECT_EQ(f[2], "") << "a server that answered every echo leaves no log";
}

// Four ICMPv6 echoes to ::1 over each socket kind, with the texts of the IPv4 run; on
// the raw socket, forged replies with our identifier but another sequence number keep
// arriving meanwhile and must not pass for answers.
TEST(PingLoopback, RealEchoesOverIcmpv6) {
    const std::string stats0 = "     发包次数 = 4,接包次数 = 4, 丢包次数 = 0 ( 0% 丢包率)\r\n";
    for (IcmpPreference kind : {IcmpPreference::RawOnly, IcmpPreference::DatagramOnly}) {
        std::string out = InOwnNetwork([kind] {
            if (!test::HasIpv6Loopback())
                return std::string("no ::1");
            IcmpSocket probe;
            if (!probe.Open(kind, true))
                return std::string("unavailable");
            std::atomic<bool> done{false};
            std::thread forger;
            if (kind == IcmpPreference::RawOnly) {
                forger = std::thread([&done] {
                    IcmpSocket raw;
                    if (!raw.Open(IcmpPreference::RawOnly, true))
                        return;
                    char fake[kEchoRequestSize];
                    FillEchoRequest(fake, kEchoRequestSize, true);
                    // Type 129 makes the forgery an echo reply with our identifier. Sequence 999
                    // lies outside a run's 0 to 3, so only the sequence can tell it apart.
                    fake[0] = static_cast<char>(129);
                    uint16_t seq = 999;
                    std::memcpy(fake + 6, &seq, 2);
                    while (!done) {
                        raw.SendTo(fake, sizeof fake, *IpAddress::Parse("::1"));
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                });
            }
            PingOptions opt;
            opt.socketKind = kind;
            opt.pauseMs = 50;
            PingDetails d;
            std::string log = PingReport("::1", &d, opt);
            std::string alert = PingMonitorRun("::1", opt);
            done = true;
            if (forger.joinable())
                forger.join();
            // d.address carries the address actually pinged.
            return log + '\x01' + std::to_string(d.received) + '\x01' + d.address + '\x01' + alert;
        });
        if (out == "no ::1") {
            std::cout << "no IPv6 loopback address here: ICMPv6 ping not tried\n";
            // Without ::1 neither kind can run, so the whole test ends here. An unavailable kind
            // below moves on to the next kind instead.
            return;
        }
        if (out == "unavailable") {
            std::cout << "ICMPv6 socket kind " << int(kind) << " not available here\n";
            continue;
        }
        std::vector<std::string> f = Fields(out);
        ASSERT_EQ(f.size(), 4u) << out;
        const std::string &log = f[0];
        EXPECT_EQ(log.rfind("Ping[::1]的过程的数据如下：\r\n", 0), 0u) << log;
        // No IP header on either kind of ICMPv6 socket: the 44 bytes of the message.
        for (int seq = 0; seq < 4; ++seq)
            EXPECT_EQ(Count(log, Format("\r\n    44 bytes from ::1: icmp_seq = %d. ", seq)), 1u)
                << log;
        // There are exactly four reply lines in all, so no forged reply was logged as one.
        EXPECT_EQ(Count(log, "bytes from"), 4u) << log;
        EXPECT_EQ(Count(log, "non-echo"), 0u) << log;
        EXPECT_NE(log.find("\r\n统计ping[::1]的信息： \r\n\r\n" + stats0), std::string::npos)
            << log;
        EXPECT_EQ(f[1], "4");
        EXPECT_EQ(f[2], "::1");
        EXPECT_EQ(f[3], "") << "a server that answered every echo leaves no log";
    }
}

// A name with an IPv4 address is pinged over IPv4 even when it has IPv6 ones too; a
// name with only IPv6 addresses over ICMPv6.  (The hosts file cannot give a name ::1
// alone: the C library also answers 127.0.0.1 for it.)
TEST(PingLoopback, NameFamilyChoice) {
    char dir[] = "/tmp/norvex-hosts-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string hosts = std::string(dir) + "/hosts";
    {
        FILE *f = std::fopen(hosts.c_str(), "w");
        ASSERT_TRUE(f);
        // both.test gets an IPv4 and an IPv6 address, and only6.test gets only a documentation
        // IPv6 address that nobody answers.
        std::fputs("127.0.0.1 both.test\n::1 both.test\n2001:db8::5 only6.test\n", f);
        std::fclose(f);
    }
    // The private mount namespace lets UseHostsFile replace the hosts file for this run only. The
    // private network namespace gives a loopback to ping.
    auto got = test::RunIsolated(CLONE_NEWNET | CLONE_NEWNS, [&hosts] {
        if (!test::UseHostsFile(hosts) || !test::LoopbackWithPingSockets())
            return std::string("no set-up");
        if (!test::HasIpv6Loopback())
            return std::string("no ::1");
        PingOptions opt;
        opt.pauseMs = 10;
        // The 200 ms timeout keeps the four unanswered echoes to only6.test short.
        opt.timeoutMs = 200;
        std::string out;
        for (const char *host : {"both.test", "only6.test"}) {
            PingDetails d;
            PingReport(host, &d, opt);
            out += d.address + "=" + std::to_string(d.received) + ";";
        }
        return out;
    });
    // The temporary file and directory are removed before either skip, so both skips and the
    // normal path clean up.
    std::remove(hosts.c_str());
    ::rmdir(dir);
    if (!got || *got == "no set-up")
        GTEST_SKIP() << "no private mount and network namespaces here";
    if (*got == "no ::1")
        GTEST_SKIP() << "no IPv6 loopback address here";
    // both.test went over IPv4 and got all four replies. only6.test went over ICMPv6 to its one
    // address and got none.
    EXPECT_EQ(*got, "127.0.0.1=4;2001:db8::5=0;");
}

// An IPv6 address nobody answers: the monitor's alert with the IPv4 run's texts.
TEST(PingLoopback, SilentIcmpv6HostRaisesTheAlert) {
    std::string out = InOwnNetwork([] {
        if (!test::HasIpv6Loopback())
            return std::string("no ::1");
        IcmpSocket probe;
        if (!probe.Open(IcmpPreference::RawFirst, true))
            return std::string("unavailable");
        PingOptions quick;
        quick.timeoutMs = 200;
        quick.pauseMs = 10;
        PingDetails d;
        // A documentation address: no route here, or nobody answering it.
        std::string alert = PingMonitorRun("2001:db8::1", quick, &d);
        // sent/received come from the details that the monitor run filled in.
        return alert + '\x01' + std::to_string(d.sent) + "/" + std::to_string(d.received);
    });
    if (out == "no ::1" || out == "unavailable")
        GTEST_SKIP() << "no IPv6 loopback or ICMPv6 socket here";
    std::vector<std::string> f = Fields(out);
    ASSERT_EQ(f.size(), 2u) << out;
    EXPECT_EQ(f[1], "4/0");
    const std::string tail =
        "\r\nPing statistics for 2001:db8::1 \r\n    Packets: Sent = 4,Received "
        "= 0, Lost = 4 (100% loss)";
    ASSERT_GE(f[0].size(), tail.size()) << f[0];
    EXPECT_EQ(f[0].substr(f[0].size() - tail.size()), tail);
}

// A user without cap_net_raw whose group is outside ping_group_range: text B with the
// error, then a line naming both ways to allow ping.  The monitor's run writes neither.
TEST(PingPermission, RefusedSocketGetsAHint) {
    auto got = test::RunIsolated(CLONE_NEWNET, [] {
        int fd = ::open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY);
        // Writing "1 0", a range whose low end is above its high end, allows no group to open
        // datagram ICMP sockets.
        bool closed = fd >= 0 && ::write(fd, "1 0", 3) == 3;
        if (fd >= 0)
            ::close(fd);
        // Giving up root drops every capability, cap_net_raw included.
        if (!closed || ::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return std::string("no set-up");
        PingDetails d;
        std::string log = PingReport("127.0.0.1", &d);
        std::string alert = PingMonitorRun("127.0.0.1");
        return log + '\x01' + alert;
    });
    if (!got || *got == "no set-up")
        GTEST_SKIP() << "cannot drop to an unprivileged user in a private network here";
    std::vector<std::string> f = Fields(*got);
    ASSERT_EQ(f.size(), 2u) << *got;
    const std::string &log = f[0];
    // 13 is EACCES, the error of the refused socket. The rest of the log is the hint.
    const std::string first = "启用套接字失败： 13\r\n";
    ASSERT_EQ(log.rfind(first, 0), 0u) << log;
    std::string hint = log.substr(first.size());
    EXPECT_NE(hint.find("setcap cap_net_raw+ep /"), std::string::npos) << hint;
    EXPECT_NE(hint.find("net.ipv4.ping_group_range"), std::string::npos) << hint;
    // The hint is a single line ending in \r\n.
    EXPECT_EQ(Count(hint, "\r\n"), 1u) << "one line: " << hint;
    // The monitor's run writes neither the error nor the hint.
    EXPECT_EQ(f[1], "");
}

TEST(PingStop, StoppedRunEndsWithoutStatistics) {
    std::stop_source src;
    // The stop is requested before the run starts, so the run ends unfinished and without
    // statistics.
    src.request_stop();
    PingOptions opt;
    opt.stop = src.get_token();
    PingDetails d;
    std::string log = PingReport("127.0.0.1", &d, opt);
    EXPECT_FALSE(d.finished);
    EXPECT_EQ(log.find("统计"), std::string::npos) << log;
}

} // namespace
} // namespace norvex
