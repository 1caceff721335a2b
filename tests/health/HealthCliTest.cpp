// The domain-facts commands of the built norvex-cli: whois --parse on saved answers and
// domain against loopback RDAP and whois servers.
#include "TestPaths.h"
#include "nettools/Whois.h"
#include "platform/Text.h"
#include "support/CliRunner.h"
#include "support/HttpTestServer.h"
#include "support/WhoisTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace norvex {
namespace {

using test::RunCli;

// The corpus is found through NORVEX_SOURCE_DIR, so the working directory does not matter.
std::string CorpusPath(const char *name) {
    return std::string(NORVEX_SOURCE_DIR) + "/tests/health/corpus/" + name;
}

TEST(HealthCli, WhoisParsePrintsTheFacts) {
    // The JSON is compared byte for byte, so key order and the trailing newline are tested too.
    // The capitalised domain comes back in lower case.
    auto json =
        RunCli({"--json", "whois", "--parse", CorpusPath("com-registry.txt"), "NORVEX-SAMPLE.COM"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              R"({"domain":"norvex-sample.com","expires":"2028-08-13","created":"1995-08-14",)"
              R"("updated":"2024-08-14","registrar":"RegistrarOne, Inc.",)"
              R"("name_servers":["a.iana-servers.net","b.iana-servers.net"],)"
              R"("status":["clientDeleteProhibited","clientTransferProhibited"],)"
              R"("source":"whois"})"
              "\n");

    // Raw code page 936 bytes in, UTF-8 out; the labels in the program's language.
    auto text =
        RunCli({"whois", "--parse", CorpusPath("cn-registrar-gbk.txt"), "chaye-sample.com"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, U8(u8"域名：chaye-sample.com\n"
                           u8"到期日期：2030-09-14\n"
                           u8"注册日期：2008-09-14\n"
                           u8"更新日期：2025-08-20\n"
                           u8"注册商：北京某某科技有限公司\n"
                           u8"域名服务器：dns1.mouxin.test, dns2.mouxin.test\n"
                           u8"状态：clientTransferProhibited\n"
                           u8"来源：whois\n"));

    // No expiry published: unknown / null, never another field's date.
    auto de = RunCli({"--json", "whois", "--parse", CorpusPath("de.txt"), "buecherei-sample.de"});
    EXPECT_EQ(de.status, 0);
    EXPECT_NE(de.out.find(R"("expires":null)"), std::string::npos) << de.out;
    EXPECT_NE(de.out.find(R"("registrar":null)"), std::string::npos) << de.out;
    // The text form prints "unknown" where the JSON prints null.
    auto deText = RunCli({"whois", "--parse", CorpusPath("de.txt"), "buecherei-sample.de"});
    EXPECT_NE(deText.out.find(U8(u8"到期日期：unknown\n")), std::string::npos) << deText.out;

    // A saved RDAP answer.
    auto rdap =
        RunCli({"--json", "whois", "--parse", CorpusPath("rdap-fr.json"), "boulangerie-sample.fr"});
    EXPECT_EQ(rdap.status, 0);
    EXPECT_NE(rdap.out.find(R"("expires":"2027-09-14")"), std::string::npos) << rdap.out;
    EXPECT_NE(rdap.out.find(R"("source":"rdap")"), std::string::npos) << rdap.out;
}

// --parse reads regular files only, at most 4 MiB of them: a device or a FIFO would
// feed it without end or block it.
TEST(HealthCli, WhoisParseReadsRegularFilesUpToTheCap) {
    test::TempDir dir;
    std::string fifo = dir.Path() + "answer.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The character device, the FIFO and the directory must all be refused with status 1 and the
    // same message.
    for (const std::string &path : {std::string("/dev/zero"), fifo, dir.Path()}) {
        auto r = RunCli({"whois", "--parse", path, "x.com"});
        EXPECT_EQ(r.status, 1) << path;
        EXPECT_NE(r.err.find(U8(u8"不是普通文件")), std::string::npos) << path << ": " << r.err;
    }
    // The expiry line comes first, followed by 5u << 20 = 5,242,880 spaces, which is past the 4
    // MiB cap. The fact is still found in the part that is read, status stays 0, and a warning
    // goes to stderr.
    std::string big = dir.Write("big.txt", "Registry Expiry Date: 2030-05-06T00:00:00Z\r\n" +
                                               std::string(5u << 20, ' '));
    auto r = RunCli({"--json", "whois", "--parse", big, "x.com"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(R"("expires":"2030-05-06")"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(U8(u8"文件超过 4 MiB")), std::string::npos) << r.err;
}

TEST(HealthCli, WhoisParseBadInput) {
    test::TempDir dir;
    // Status 2 marks wrong usage, such as a missing domain or a missing file argument; an
    // unreadable file gives status 1.
    EXPECT_EQ(RunCli({"whois", "--parse", CorpusPath("de.txt")}).status, 2);
    EXPECT_EQ(RunCli({"whois", "--parse"}).status, 2);
    auto missing = RunCli({"whois", "--parse", dir.Path() + "none.txt", "x.com"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(missing.err.empty());
    // An answer with no facts, and one with a control sequence in a value.
    std::string empty = dir.Write("empty.txt", "No match for \"X.COM\".\r\n");
    auto nothing = RunCli({"--json", "whois", "--parse", empty, "x.com"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.out.find(R"("expires":null)"), std::string::npos);
    // The registrar value holds ESC and BEL. The text output must show them in caret form and
    // never pass a raw ESC.
    std::string esc = dir.Write("esc.txt", "Registrar: Evil\x1b]0;owned\x07 Ltd\r\n");
    auto evil = RunCli({"whois", "--parse", esc, "x.com"});
    EXPECT_EQ(evil.out.find('\x1b'), std::string::npos);
    EXPECT_NE(evil.out.find("Evil^[]0;owned^G Ltd"), std::string::npos) << evil.out;
}

// As whois does, `domain` asks internationalised and full-width names in their ASCII
// form; a registrar's control characters (C1 included) are shown in the text and
// escaped in the JSON.
TEST(HealthCli, DomainTakesIdnNamesAndNeutralisesTheAnswer) {
    test::TempDir dir;
    // Follows the XDG convention so that anything the CLI keeps under its data directory lands in
    // the temporary directory; it is unset at the end.
    setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
    test::HttpTestServer rdap;
    // Serves the same answer under both ASCII names that the typed names below may map to. The
    // registrar name holds ESC, BEL and the C1 character U+009B.
    for (const char *name : {"xn--fsqu00a.com", "example.com"})
        rdap.Serve(
            std::string("/rdap/domain/") + name,
            R"({"objectClassName":"domain","ldhName":")" + std::string(name) +
                R"(","events":[{"eventAction":"expiration","eventDate":"2031-01-02T00:00:00Z"}],)"
                R"("entities":[{"roles":["registrar"],"vcardArray":["vcard",)"
                R"([["fn",{},"text","Reg\u001b]0;owned\u0007\u009b31mX"]]]}]})",
            200, "application/rdap+json");
    // Sends RDAP queries for .com to the loopback server.
    std::string endpoints =
        dir.Write("endpoints.ini", "[endpoints]\nrdap.com=" + rdap.Base() + "/rdap\n");
    // The three inputs are an internationalised name, a full-width ASCII name, and an
    // internationalised name using an ideographic full stop as separator.
    for (const std::string &typed :
         {U8(u8"例子.com"), U8(u8"ｅｘａｍｐｌｅ．ｃｏｍ"), U8(u8"例子。com")}) {
        auto text = RunCli({"--endpoints", endpoints, "domain", typed});
        EXPECT_EQ(text.status, 0) << typed << ": " << text.err;
        // In text, C0 controls become caret form and the C1 character becomes <U+009B>. Neither
        // the raw ESC nor the UTF-8 bytes C2 9B of U+009B may appear.
        EXPECT_NE(text.out.find("Reg^[]0;owned^G<U+009B>31mX"), std::string::npos)
            << typed << ": " << text.out;
        EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
        EXPECT_EQ(text.out.find("\xC2\x9B"), std::string::npos);
        auto json = RunCli({"--endpoints", endpoints, "--json", "domain", typed});
        EXPECT_EQ(json.status, 0) << typed;
        EXPECT_NE(json.out.find(R"(\u001b]0;owned\u0007\u009b31mX)"), std::string::npos)
            << json.out;
        EXPECT_EQ(json.out.find("\xC2\x9B"), std::string::npos) << json.out;
    }
    unsetenv("XDG_DATA_HOME");
}

TEST(HealthCli, DomainLiveWithDaysLeft) {
    test::TempDir dir;
    setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
    test::HttpTestServer rdap;
    rdap.Serve("/rdap/domain/norvex-sample.com",
               R"({"objectClassName":"domain","ldhName":"NORVEX-SAMPLE.COM",)"
               R"("events":[{"eventAction":"expiration","eventDate":"2031-01-02T00:00:00Z"}],)"
               R"("entities":[{"roles":["registrar"],"vcardArray":["vcard",)"
               R"([["fn",{},"text","RegistrarOne, Inc."]]]}]})",
               200, "application/rdap+json");
    // The .ch answer gives a registration date in day.month.year form and no expiry.
    test::WhoisTestServer registry("127.0.0.1");
    registry.Answer("kaese-sample.ch", "Domain name:\nkaese-sample.ch\n\nRegistrar:\n"
                                       "Infomaniak Network SA\n\nFirst registration date:\n"
                                       "20.03.2002\n");
    CWhois filled;
    // whois.g%d names the .ch server's entry number from WhoisServerTable. Together with
    // whois.port, this sends the .ch whois query to the loopback server. The .ch RDAP path has no
    // route, so the lookup must end at whois, as the later source check expects.
    std::string ini = "[endpoints]\n" + Format("whois.port=%d\n", registry.Port()) +
                      Format("whois.g%d=127.0.0.1\n", WhoisServerTable().at(".ch")) +
                      "rdap.com=" + rdap.Base() + "/rdap\n" +
                      // The .ch registry's own RDAP server, here one that is down.
                      "rdap.ch=" + rdap.Base() + "/down\n";
    std::string endpoints = dir.Write("endpoints.ini", ini);

    // The expected days left is the expiry's day number minus the day number of today's local
    // calendar date.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    auto days = [](int y, int m, int d) {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = m - 1;
        t.tm_mday = d;
        // timegm reads the tm as UTC, so dividing by 86400 gives an exact day count since the
        // epoch with no time-zone offset.
        return static_cast<long>(timegm(&t) / 86400);
    };
    long left = days(2031, 1, 2) - days(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);

    auto json = RunCli({"--endpoints", endpoints, "--json", "domain", "norvex-sample.com"});
    EXPECT_EQ(json.status, 0) << json.err;
    // days_left is expected as the last JSON key, hence the closing brace right after the number.
    EXPECT_NE(json.out.find(R"(,"days_left":)" + std::to_string(left) + "}"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("expires":"2031-01-02")"), std::string::npos);
    EXPECT_NE(json.out.find(R"("source":"rdap")"), std::string::npos);

    auto text = RunCli({"--endpoints", endpoints, "domain", "kaese-sample.ch"});
    EXPECT_EQ(text.status, 0) << text.err;
    // With no expiry in the answer, both the expiry and the days left print "unknown". The dotted
    // date comes out as year-month-day.
    EXPECT_NE(text.out.find(U8(u8"到期日期：unknown\n剩余天数：unknown\n注册日期：2002-03-20\n")),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(U8(u8"来源：whois\n")), std::string::npos);

    // A host is asked about as its registered domain, and told so.
    auto host = RunCli({"--endpoints", endpoints, "domain", "Shop.Kaese-Sample.ch"});
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(host.out.rfind(U8(u8"按注册域名 kaese-sample.ch 查询。\n"), 0), 0u) << host.out;
    EXPECT_NE(host.out.find(U8(u8"注册日期：2002-03-20\n")), std::string::npos);

    EXPECT_EQ(RunCli({"domain"}).status, 2);
    EXPECT_EQ(RunCli({"domain", "a.com", "b.com"}).status, 2);
    // A lookup that fails gives status 1 with a message on stderr.
    auto bad = RunCli({"--endpoints", endpoints, "domain", "nothing.zz"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(bad.err.empty());
    unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace norvex
