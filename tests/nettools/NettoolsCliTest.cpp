#include "platform/Codepage.h"
#include "platform/Text.h"
#include "support/HttpTestServer.h"
#include "support/WhoisTestServer.h"

#include "IpDbBuilder.h"
#include "Isolated.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace norvex {
namespace {

struct CliRun {
    int status = -1;
    std::string out; // UTF-8 as printed
};

CliRun Cli(const std::string &args) {
    CliRun r;
    std::string cmd = std::string(NORVEX_CLI_PATH) + " " + args + " 2>/dev/null";
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

TEST(NettoolsCli, WhoisPrintsTheRecordAsUtf8) {
    test::WhoisTestServer registry("127.0.0.1");
    test::WhoisTestServer registrar("127.0.0.2", registry.Port());
    registry.Answer("example.com", "Registrar WHOIS Server: 127.0.0.2\r\n");
    registrar.Answer("example.com", "Registrant: 张三\r\n");
    test::TempDir dir;
    std::string ini =
        dir.Write("endpoints.ini",
                  Format("[endpoints]\nwhois.port=%d\nwhois.g66=127.0.0.1\n", registry.Port()));
    CliRun ok = Cli("--endpoints " + ini + " whois example.com");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, Cp936ToUtf8("Registrant: 张三\r\nRegistrar WHOIS Server: 127.0.0.2\r\n"));

    CliRun json = Cli("--endpoints " + ini + " --json whois example.com");
    EXPECT_NE(json.out.find("\"asked\":[\"127.0.0.1\",\"127.0.0.2\"]"), std::string::npos)
        << json.out;

    CliRun none = Cli("--endpoints " + ini + " whois label.uk");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, Cp936ToUtf8("   可能由于网速的原因，请求超时...") + "\n");
    EXPECT_EQ(Cli("whois").status, 2);
}

TEST(NettoolsCli, IpWithDatabase) {
    test::TempDir dir;
    test::IpDbBuilder b;
    b.Range(0, b.Record(std::string("本机") + '\0' + "回环" + '\0'));
    std::string db = dir.Write("any-name.dat", b.Build());
    CliRun r = Cli("--db " + db + " ip 127.0.0.1");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(Cp936ToUtf8("查询结果如下：\r\n    127.0.0.1    本机回环\r\n")),
              std::string::npos)
        << r.out;
    CliRun json = Cli("--db " + db + " --json ip 127.0.0.1");
    EXPECT_NE(json.out.find("{\"address\":\"127.0.0.1\",\"location\":\"" + Cp936ToUtf8("本机回环") +
                            "\"}"),
              std::string::npos)
        << json.out;
    CliRun none = Cli("--db " + db + " ip unresolvable..invalid");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, Cp936ToUtf8("此域名还未解析！") + "\n");
}

// In a private network namespace so that no other test's ICMP reaches the raw socket.
TEST(NettoolsCli, PingLoopback) {
    auto got = test::RunIsolated(CLONE_NEWNET, [] {
        if (!test::LoopbackWithPingSockets())
            return std::string("no set-up");
        CliRun r = Cli("--json ping 127.0.0.1");
        return std::to_string(r.status) + "|" + r.out;
    });
    if (!got)
        GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(got->rfind("0|", 0), 0u) << *got;
    EXPECT_NE(got->find("\"statistics\":{\"sent\":4,\"received\":4,\"lost\":0,\"lossPercent\":0}"),
              std::string::npos)
        << *got;
}

} // namespace
} // namespace norvex
