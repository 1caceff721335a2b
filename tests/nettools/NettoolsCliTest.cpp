#include "nettools/Whois.h"
#include "platform/Codepage.h"
#include "platform/Text.h"
#include "support/Bounded.h"
#include "support/CliRunner.h"
#include "support/HttpTestServer.h"
#include "support/TerminalRunner.h"
#include "support/WhoisTestServer.h"

#include "IpDbBuilder.h"
#include "IpdbBuilder.h"
#include "Isolated.h"
#include "MmdbBuilder.h"

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>

namespace norvex {
namespace {

using test::CliRun;
using test::RunCli;

int GroupOf(const std::string &key) {
    CWhois filled;
    auto it = WhoisServerTable().find(key);
    return it == WhoisServerTable().end() ? 0 : it->second;
}

class WhoisCli : public ::testing::Test {
protected:
    void SetUp() override {
        registry.Answer("example.com", "Registrar WHOIS Server: 127.0.0.2\r\n");
        registrar.Answer("example.com", "Registrant: 张三\r\n");
        cnnic.Answer("xn--fsqu00a.xn--fiqs8s", U8(u8"域名: 例子.中国\r\n"));
        // .com at the registry, .cn at its own server, .info where nobody listens.
        endpoints =
            dir.Write("endpoints.ini", Format("[endpoints]\nwhois.port=%d\nwhois.g66=127.0.0.1\n"
                                              "whois.g%d=127.0.0.3\nwhois.g%d=127.0.0.5\n",
                                              registry.Port(), GroupOf(".cn"), GroupOf(".info")));
    }
    CliRun Whois(const std::string &domain, bool json = false) {
        std::vector<std::string> args = {"--endpoints", endpoints};
        if (json)
            args.push_back("--json");
        args.insert(args.end(), {"whois", domain});
        return RunCli(args);
    }
    test::WhoisTestServer registry{"127.0.0.1"};
    test::WhoisTestServer registrar{"127.0.0.2", registry.Port()};
    test::WhoisTestServer cnnic{"127.0.0.3", registry.Port()};
    test::TempDir dir;
    std::string endpoints;
};

TEST_F(WhoisCli, PrintsTheRecordAsUtf8) {
    CliRun ok = Whois("example.com");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, Cp936ToUtf8("Registrant: 张三\r\nRegistrar WHOIS Server: 127.0.0.2\r\n"));
    CliRun json = Whois("example.com", true);
    EXPECT_NE(json.out.find("\"asked\":[\"127.0.0.1\",\"127.0.0.2\"]"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"problem\":null"), std::string::npos) << json.out;
    EXPECT_EQ(RunCli({"whois"}).status, 2);
    EXPECT_EQ(RunCli({"whois", ""}).status, 2);
}

TEST_F(WhoisCli, InternationalisedNameIsAskedInAsciiForm) {
    for (const std::string &typed : {U8(u8"例子.中国"), U8(u8"例子。中国")}) {
        CliRun r = Whois(typed, true);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"query\":\"xn--fsqu00a.xn--fiqs8s\""), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(U8(u8"域名: 例子.中国")), std::string::npos) << r.out;
    }
    EXPECT_EQ(cnnic.Requests().size(), 2u);
}

// An answer over the 4 MiB cap is shown up to the cap, and the user is told it was cut.
TEST_F(WhoisCli, AnswerOverTheCapIsSaidToBeCut) {
    registry.Answer("big.com", std::string((4u << 20) + 10, 'z'));
    CliRun r = Whois("big.com");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 2u * (4u << 20) + 1); // asked twice (no referral), one line end
    EXPECT_NE(r.err.find(U8(u8"回答超过 4 MiB，后面的部分已舍弃")), std::string::npos) << r.err;
    registry.Answer("whole.com", std::string(4u << 20, 'z'));
    EXPECT_EQ(Whois("whole.com").err, "");
}

// What happened, instead of the time-out text: no server for the suffix (1), refused
// characters (2); a real time-out keeps the time-out text.
TEST_F(WhoisCli, SaysWhatHappened) {
    struct Case {
        std::string domain;
        int status;
        std::string stdoutText;
        std::string stderrHas;
        const char *problem;
    } cases[] = {
        {"label.uk", 1, "", U8(u8"没有这个域名后缀的WHOIS服务器：label.uk"), "no-server"},
        {U8(u8"😀.org"), 2, "", U8(u8"域名中有不能查询的字符："), "refused"},
        {"a.com\r\nb.com", 2, "", U8(u8"域名中有不能查询的字符："), "refused"},
        {"?.org", 2, "", U8(u8"域名中有不能查询的字符：?.org"), "refused"},
        {"nobody.info", 1, U8(u8"   可能由于网速的原因，请求超时...\n"), "", "no-answer"},
    };
    for (const Case &c : cases) {
        CliRun r = Whois(c.domain);
        EXPECT_EQ(r.status, c.status) << c.domain;
        EXPECT_EQ(r.out, c.stdoutText) << c.domain;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << c.domain << ": " << r.err;
        CliRun json = Whois(c.domain, true);
        EXPECT_EQ(json.status, c.status) << c.domain;
        EXPECT_NE(json.out.find(std::string("\"problem\":\"") + c.problem + "\""),
                  std::string::npos)
            << json.out;
    }
    EXPECT_TRUE(registry.Requests().empty());
}

// Escape sequences in a whois answer: shown, not obeyed, when stdout is a terminal;
// the bytes as they are through a pipe or into a file; escaped in --json.
TEST_F(WhoisCli, TerminalSeesControlCharactersNotTheirEffects) {
    const std::string answer =
        "Domain: EVIL.COM\x1b]0;owned\x07\r\n\x1b[2J\x1b[Hpaid\rfree\x7f\r\n";
    registry.Answer("evil.com", answer);
    const std::string shown = "Domain: EVIL.COM^[]0;owned^G\r\n^[[2J^[[Hpaid^Mfree^?\r\n";

    CliRun tty = test::RunCliOnTerminal({"--endpoints", endpoints, "whois", "evil.com"});
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(tty.out, shown + shown); // no referral: the registry's answer twice

    CliRun piped = RunCli({"--endpoints", endpoints, "whois", "evil.com"});
    EXPECT_EQ(piped.out, answer + answer);

    CliRun json = test::RunCliOnTerminal({"--endpoints", endpoints, "--json", "whois", "evil.com"});
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("EVIL.COM\\u001b]0;owned\\u0007\\r\\n\\u001b[2J"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("free\\u007f"), std::string::npos) << json.out;

    // What the user typed comes back in an error message on a terminal the same way.
    CliRun err = test::RunCliOnTerminal({"--endpoints", endpoints, "whois", "a\x1b[2J.com"},
                                        test::kStderrOnTerminal);
    EXPECT_EQ(err.status, 2);
    EXPECT_NE(err.err.find(U8(u8"域名中有不能查询的字符：a^[[2J.com")), std::string::npos)
        << err.err;
}

TEST(NettoolsCli, IpWithDatabase) {
    test::TempDir dir;
    test::IpDbBuilder b;
    b.Range(0, b.Record(std::string("本机") + '\0' + "回环" + '\0'));
    std::string db = dir.Write("any-name.dat", b.Build());
    CliRun r = RunCli({"--db", db, "ip", "127.0.0.1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(Cp936ToUtf8("查询结果如下：\r\n    127.0.0.1    本机回环\r\n")),
              std::string::npos)
        << r.out;
    CliRun json = RunCli({"--db", db, "--json", "ip", "127.0.0.1"});
    EXPECT_NE(json.out.find("{\"address\":\"127.0.0.1\",\"location\":\"" + Cp936ToUtf8("本机回环") +
                            "\"}"),
              std::string::npos)
        << json.out;
    CliRun none = RunCli({"--db", db, "ip", "unresolvable..invalid"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, Cp936ToUtf8("此域名还未解析！") + "\n");

    // A database string holding an escape sequence reaches a terminal made visible.
    test::IpDbBuilder evil;
    evil.Range(0, evil.Record(std::string("\x1b[2J") + '\0' + "\x1b]0;x\x07" + '\0'));
    std::string evilDb = dir.Write("evil.dat", evil.Build());
    CliRun tty = test::RunCliOnTerminal({"--db", evilDb, "ip", "127.0.0.1"});
    EXPECT_EQ(tty.status, 0);
    EXPECT_NE(tty.out.find("    127.0.0.1    ^[[2J^[]0;x^G\r\n"), std::string::npos) << tty.out;
    EXPECT_EQ(tty.out.find('\x1b'), std::string::npos) << tty.out;
}

// A 1 KB .mmdb whose metadata declares 0xFFFFFFFF nodes made the library read past its
// mapping: refused like any damaged database, named with --db or found in the data folder.
TEST(NettoolsCli, CraftedMmdbIsRefusedNotCrashed) {
    test::TempDir dir;
    test::MmdbBuilder b;
    b.Add("1.0.0.0/8", test::MmdbBuilder::Map({{"city", test::MmdbBuilder::Str("x")}}));
    b.declaredNodes = 0xFFFFFFFFu;
    std::string crafted = b.Build();
    std::string named = dir.Write("crafted.mmdb", crafted);
    ::mkdir((dir.Path() + "data").c_str(), 0700);
    ::mkdir((dir.Path() + "data/norvex").c_str(), 0700);
    dir.Write("data/norvex/city.mmdb", crafted);
    std::string ini = dir.Write("norvex.ini", "[IPDATA]\r\nFiles=qqwry.dat\r\n");
    ::setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--db", named, "ip", "1.2.3.4"},
          std::vector<std::string>{"--ini", ini, "ip", "1.2.3.4"}}) {
        CliRun r = RunCli(args);
        EXPECT_EQ(r.status, 1) << args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("cannot use the IP database"), std::string::npos) << r.err;
    }
    ::unsetenv("XDG_DATA_HOME");
}

// Two IP databases in `dir`: an .ipdb tree that knows 10.0.0.0/8 ("内网") and a range
// file that places every IPv4 address ("外网"), under names that do not tell the format.
std::pair<std::string, std::string> TwoDatabases(test::TempDir &dir) {
    test::IpdbBuilder tree;
    tree.Add("10.0.0.0/8", Cp936ToUtf8("内网") + "\t\t\t");
    test::IpDbBuilder range;
    range.Range(0, range.Record(std::string("外网") + '\0' + '\0'));
    return {dir.Write("data.bin", tree.Build()), dir.Write("more.bin", range.Build())};
}

// --db takes any format, as often as given; the first file that knows an address answers.
TEST(NettoolsCli, IpWithSeveralDatabasesOfAnyFormat) {
    test::TempDir dir;
    const auto [ipdb, dat] = TwoDatabases(dir);

    CliRun inside = RunCli({"--db", ipdb, "--db", dat, "ip", "10.1.2.3"});
    EXPECT_EQ(inside.status, 0);
    EXPECT_NE(inside.out.find(Cp936ToUtf8("    10.1.2.3    内网\r\n")), std::string::npos)
        << inside.out;
    CliRun outside = RunCli({"--db", ipdb, "--db", dat, "ip", "127.0.0.1"});
    EXPECT_NE(outside.out.find(Cp936ToUtf8("    127.0.0.1    外网\r\n")), std::string::npos)
        << outside.out;
    CliRun only = RunCli({"--db", ipdb, "ip", "127.0.0.1"});
    EXPECT_EQ(only.status, 1) << "a database given by name placed nothing: " << only.out;
}

// Without --db the settings' IP database files answer, as in the window's IP tool; --db
// takes their place for one run, and named files that give nothing are told.  The
// settings file is --ini's, else $NORVEX_INI's as for the desktop program.
TEST(NettoolsCli, IpUsesTheDatabasesOfTheSettings) {
    test::TempDir dir;
    const auto [ipdb, dat] = TwoDatabases(dir);
    std::string ini = dir.Write("norvex.ini", "[IPDATA]\r\nFiles=" + ipdb + ";" + dat + "\r\n");
    std::string broken =
        dir.Write("broken.ini", "[IPDATA]\r\nFiles=" + dir.Path() + "gone.dat\r\n");

    struct Case {
        std::string env; // NORVEX_INI, "" for none
        std::vector<std::string> args;
        int status;
        std::string where; // the location shown, "" for none
        bool told;         // "cannot use the IP database"
    } cases[] = {
        {"", {"--ini", ini, "ip", "10.1.2.3"}, 0, "内网", false},
        {"", {"--ini", ini, "ip", "127.0.0.1"}, 0, "外网", false},
        {"", {"--ini", ini, "--db", dat, "ip", "10.1.2.3"}, 0, "外网", false},
        {"", {"--ini", broken, "ip", "127.0.0.1"}, 1, "", true},
        {ini, {"ip", "10.1.2.3"}, 0, "内网", false},
        {broken, {"--ini", ini, "ip", "10.1.2.3"}, 0, "内网", false},
    };
    for (const Case &c : cases) {
        if (c.env.empty())
            ::unsetenv("NORVEX_INI");
        else
            ::setenv("NORVEX_INI", c.env.c_str(), 1);
        CliRun r = RunCli(c.args);
        ::unsetenv("NORVEX_INI");
        SCOPED_TRACE(c.env + " " + c.args[1] + " " + c.args.back() + "\n" + r.out + r.err);
        EXPECT_EQ(r.status, c.status);
        if (!c.where.empty()) {
            EXPECT_NE(r.out.find(Cp936ToUtf8("    " + c.args.back() + "    " + c.where + "\r\n")),
                      std::string::npos);
        }
        EXPECT_EQ(r.err.find("cannot use the IP database") != std::string::npos, c.told);
    }
}

// A --db that cannot give a location: the addresses are shown, the status is 1.  A
// FIFO is refused at once instead of blocking the open.
TEST(NettoolsCli, IpWithUnusableDatabase) {
    test::TempDir dir;
    std::string fifo = dir.Path() + "qqwry.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &db :
         {dir.Path() + "missing.dat", dir.Write("garbage.dat", "not a location database"),
          dir.Write("empty.dat", ""), fifo, dir.Path()}) {
        test::BoundedRun run = test::RunBounded(
            [&] {
                return RunCli({"--db", db, "ip", "127.0.0.1"}).status;
            },
            std::chrono::seconds(30));
        ASSERT_TRUE(run.finished) << db << ": the lookup blocked";
        EXPECT_EQ(run.exitCode, 1) << db;
    }
    CliRun r = RunCli({"--db", dir.Path() + "missing.dat", "ip", "127.0.0.1"});
    EXPECT_NE(r.out.find("    127.0.0.1"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("cannot use the IP database"), std::string::npos) << r.err;
}

// In a private network namespace so that no other test's ICMP reaches the raw socket.
TEST(NettoolsCli, PingLoopback) {
    for (std::string host : {"127.0.0.1", "::1"}) {
        auto got = test::RunIsolated(CLONE_NEWNET, [&host] {
            if (!test::LoopbackWithPingSockets())
                return std::string("no set-up");
            if (host == "::1" && !test::HasIpv6Loopback())
                return std::string("no ::1");
            CliRun r = RunCli({"--json", "ping", host});
            return std::to_string(r.status) + "|" + r.out;
        });
        if (!got)
            GTEST_SKIP() << "no private network namespace here";
        if (*got == "no ::1") {
            std::cout << "no IPv6 loopback address here: ping ::1 not tried\n";
            continue;
        }
        EXPECT_EQ(got->rfind("0|", 0), 0u) << *got;
        EXPECT_NE(got->find("\"address\":\"" + host + "\""), std::string::npos) << *got;
        EXPECT_NE(
            got->find("\"statistics\":{\"sent\":4,\"received\":4,\"lost\":0,\"lossPercent\":0}"),
            std::string::npos)
            << *got;
    }
}

TEST(NettoolsCli, PingOfAnUnresolvableNameStops) {
    CliRun r = RunCli({"--json", "ping", "unresolvable..invalid"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"echoes\":[]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"statistics\":null"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("255.255.255.255"), std::string::npos) << r.out;
}

} // namespace
} // namespace norvex
