// Ping runs reach the history: the ping tool's and the server monitor's, with real
// echoes to 127.0.0.1 and ::1.
#include "nettools/PingObservation.h"

#include "FakeClock.h"
#include "Isolated.h"
#include "RecordingSink.h"
#include "core/AppSettings.h"
#include "nettools/LookupTool.h"
#include "nettools/ServerMonitor.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

// Builds one echo of a run. In these tests a lost echo carries -1 as its time, and the observation
// must leave that value out of the round trips.
EchoResult Echo(bool good, int ms) {
    EchoResult e;
    e.good = good;
    e.timeMs = ms;
    return e;
}

TEST(PingObservation, RoundTripsComeFromTheGoodEchoesOnly) {
    PingDetails d;
    d.address = "10.0.0.1";
    d.finished = true;
    d.sent = 4;
    d.received = 3;
    // Only the three good echoes count: min 4, max 31, and average (10 + 31 + 4) / 3 = 15. Using
    // the lost echo's -1 would drag the minimum below zero.
    d.echoes = {Echo(true, 10), Echo(false, -1), Echo(true, 31), Echo(true, 4)};
    PingObservation o = PingRunObservation("h.com", d, "ping");
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.host, "h.com");
    EXPECT_EQ(o.address, "10.0.0.1");
    EXPECT_EQ(o.sent, 4);
    EXPECT_EQ(o.received, 3);
    EXPECT_EQ(o.rttMin, 4);
    EXPECT_EQ(o.rttAvg, 15);
    EXPECT_EQ(o.rttMax, 31);

    // With no good echo at all, the round-trip fields come back as -1 while ok stays true.
    d.received = 0;
    d.echoes = {Echo(false, -1), Echo(false, -1)};
    o = PingRunObservation("h.com", d, "ping");
    EXPECT_TRUE(o.ok); // a finished run that lost everything is a result, not a failure
    EXPECT_EQ(o.rttAvg, -1);
    EXPECT_EQ(o.rttMin, -1);

    PingDetails none; // no ICMP socket: the run ended before its statistics
    // A default PingDetails is not finished, so the observation's ok is false.
    o = PingRunObservation("h.com", none, "ping");
    EXPECT_FALSE(o.ok);
}

TEST(PingObservation, StoppedRunIsNotRecorded) {
    test::ScopedSink sink;
    std::stop_source stop;
    stop.request_stop();
    // A requested stop keeps the run out of the history. An empty stop_token can never be stopped,
    // so the same empty run then goes in as one record.
    RecordPingRun("h", PingDetails{}, "ping", stop.get_token());
    EXPECT_TRUE(sink->Ping().empty());
    RecordPingRun("h", PingDetails{}, "ping", {});
    EXPECT_EQ(sink->Ping().size(), 1u);
}

// Tests that send real echoes skip unless some ICMP socket opens, with the raw kind tried first.
bool IcmpAvailable() {
    IcmpSocket probe;
    return probe.Open(IcmpPreference::RawFirst);
}

TEST(PingObservation, PingToolRunIsRecorded) {
    if (!IcmpAvailable())
        GTEST_SKIP() << "no ICMP socket here";
    test::ScopedSink sink;
    LookupOptions opt;
    // With no pause between the four echoes, the run takes only the round trips.
    opt.ping.pauseMs = 0;
    auto text = QueryButtonText(kToolsFolder, kToolPing, "127.0.0.1", opt);
    ASSERT_TRUE(text);
    auto pings = sink->Ping();
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].source, "ping");
    EXPECT_EQ(pings[0].host, "127.0.0.1");
    EXPECT_EQ(pings[0].address, "127.0.0.1");
    EXPECT_TRUE(pings[0].ok);
    // The ping tool sends four echoes, and on the loopback all four come back.
    EXPECT_EQ(pings[0].sent, 4);
    EXPECT_EQ(pings[0].received, 4);
    EXPECT_GE(pings[0].rttMin, 0);
    EXPECT_LE(pings[0].rttMin, pings[0].rttMax);
}

// The history keeps an ICMPv6 run with the address it went to.
TEST(PingObservation, Icmpv6RunIsRecorded) {
    IcmpSocket probe;
    if (!test::HasIpv6Loopback() || !probe.Open(IcmpPreference::RawFirst, true))
        GTEST_SKIP() << "no IPv6 loopback address or ICMPv6 socket here";
    test::ScopedSink sink;
    LookupOptions opt;
    opt.ping.pauseMs = 0;
    ASSERT_TRUE(QueryButtonText(kToolsFolder, kToolPing, "::1", opt));
    auto pings = sink->Ping();
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].host, "::1");
    EXPECT_EQ(pings[0].address, "::1");
    EXPECT_TRUE(pings[0].ok);
    EXPECT_EQ(pings[0].received, 4);
}

TEST(PingObservation, ServerMonitorRunsAreRecorded) {
    if (!IcmpAvailable())
        GTEST_SKIP() << "no ICMP socket here";
    test::FakeClock clock; // the pauses between servers and echoes take no time
    test::ScopedClock scoped{clock};
    test::ScopedSink sink;
    SettingsRecord r;
    const bool v6 = test::HasIpv6Loopback();
    r.PingAddress = v6 ? "127.0.0.1,::1" : "127.0.0.1,127.0.0.1";
    AppSettings.Replace(r);
    ServerMonitor monitor;
    ServerMonitorPass(monitor.SharedState(), WindowHandle{}, {});
    // The default settings go back right after the pass, so later tests do not inherit this list.
    AppSettings.Replace(SettingsRecord{});
    auto pings = sink->Ping();
    ASSERT_EQ(pings.size(), 2u);
    for (const auto &p : pings) {
        EXPECT_EQ(p.source, "server-monitor");
        EXPECT_EQ(p.received, 4) << p.host;
    }
    // Records keep the list's order, so the second one carries the second server's address.
    EXPECT_EQ(pings[1].address, v6 ? "::1" : "127.0.0.1");
    // Both answered every echo: nothing for the window to show.
    EXPECT_EQ(monitor.AlertText(), "");
    EXPECT_FALSE(monitor.AlertPending());
}

} // namespace
} // namespace norvex
