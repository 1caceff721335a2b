#include "platform/Sockets.h"
#include "support/WhoisTestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace norvex {
namespace {

TEST(ResolveIPv4, DottedNamesAndLimits) {
    EXPECT_EQ(ResolveIPv4("127.0.0.1", 10), std::vector<uint32_t>{inet_addr("127.0.0.1")});
    EXPECT_EQ(Ipv4ToText(inet_addr("10.20.30.40")), "10.20.30.40");
    EXPECT_TRUE(ResolveIPv4("127.0.0.1", 0).empty());
    EXPECT_TRUE(ResolveIPv4(std::string("127.0.0.1\0x", 11), 10).empty());
    EXPECT_TRUE(ResolveIPv4("unresolvable..invalid", 10).empty());
    EXPECT_FALSE(LocalHostName().empty());
}

void Collect(void *ctx, const char *data, size_t len) {
    static_cast<std::vector<std::string> *>(ctx)->emplace_back(data, len);
}

TEST(TcpExchange, SendsRequestAndCollectsChunks) {
    test::WhoisTestServer server("127.0.0.1");
    server.Answer("q", std::string(2500, 'a'));
    TcpExchangeLimits limits;
    limits.chunk = 1024;
    std::vector<std::string> chunks;
    ASSERT_EQ(TcpExchange(inet_addr("127.0.0.1"), server.Port(), std::string("q\r\n\0", 4), limits,
                          Collect, &chunks),
              TcpExchangeStatus::Ok);
    std::string all;
    for (const std::string &c : chunks) {
        EXPECT_LE(c.size(), 1024u);
        all += c;
    }
    EXPECT_EQ(all, std::string(2500, 'a'));
    EXPECT_EQ(server.Requests(), std::vector<std::string>{std::string("q\r\n\0", 4)});
}

TEST(TcpExchange, RefusedConnectionFailsTheSend) {
    int port;
    {
        test::WhoisTestServer gone("127.0.0.1");
        port = gone.Port();
    }
    TcpExchangeLimits limits;
    EXPECT_EQ(TcpExchange(inet_addr("127.0.0.1"), port, "x\r\n", limits, nullptr, nullptr),
              TcpExchangeStatus::SendFailed);
}

} // namespace
} // namespace norvex
