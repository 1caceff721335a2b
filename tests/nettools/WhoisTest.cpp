/*
 * Checks the whois suffix table and the query path end to end. The table tests read
 * WhoisServerTable, WhoisRegistries and WhoisSuffixTable directly and check counts, shared groups
 * and endpoint keys. The WhoisExchange fixture starts loopback WhoisTestServer instances on one
 * shared port. It writes an endpoints file, set through SetEndpointsFileOverride, that points
 * chosen groups at those servers. GetWhois, QueryWhoisServer and WhoisToolText are then run
 * against them, and each test checks both the returned text and the requests the servers recorded.
 * The override is process-wide, so the fixture's TearDown and the old-keys test clear it with an
 * empty path when they are done.
 */
#include "nettools/Whois.h"
#include "nettools/LookupTool.h"
#include "platform/Endpoints.h"
#include "platform/Text.h"
#include "support/HttpTestServer.h"
#include "support/WhoisTestServer.h"

#include <gtest/gtest.h>

#include <set>

namespace norvex {
namespace {

using test::WhoisTestServer;

// Returns the group a suffix key such as ".com" maps to, or 0 when the table has no such key. The
// tests use 0 to mean "no server", and real groups are numbered from 1.
int GroupOf(const std::string &key) {
    CWhois filled;
    auto it = WhoisServerTable().find(key);
    return it == WhoisServerTable().end() ? 0 : it->second;
}

// Counts plain keys per group and counts internationalised keys apart. It then checks that group
// hosts are distinct, that chosen suffixes share a group or have none, and that the referral list
// is groups 66 and 71 in that order.
TEST(WhoisTable, HoldsEveryKeyInItsGroup) {
    CWhois filled;
    const auto &table = WhoisServerTable();
    // The 401 plain keys, then the internationalised suffixes of the same registries.
    std::map<int, int> perGroup;
    size_t idn = 0;
    for (const auto &[key, group] : table) {
        // rfind at position 0 tests for a prefix only, so ".xn--p1ai" counts as internationalised
        // and a key with "xn--" later in it would not.
        if (key.rfind(".xn--", 0) == 0) {
            ++idn;
            continue;
        }
        ++perGroup[group];
    }
    EXPECT_EQ(table.size() - idn, 401u);
    // The 401 plain keys fall into 75 groups, and groups 9, 10 and 18 hold 50, 57 and 36 of them,
    // so moving one key between groups changes these counts.
    EXPECT_EQ(perGroup.size(), 75u);
    EXPECT_EQ(perGroup[9], 50);
    EXPECT_EQ(perGroup[10], 57);
    EXPECT_EQ(perGroup[18], 36);

    std::set<std::string> hosts;
    // Groups run from 1 to WhoisGroupCount(). Collecting their hosts in a set makes a host shared
    // by two groups show up as a count below 75.
    for (int g = 1; g <= WhoisGroupCount(); ++g)
        hosts.insert(WhoisGroupHost(g));
    EXPECT_EQ(hosts.size(), 75u) << "every group has a server of its own";

    EXPECT_EQ(GroupOf(".com"), 66);
    EXPECT_EQ(GroupOf(".net"), 66);
    EXPECT_EQ(GroupOf(".cc"), 71);
    // Every group has its own host, so equal groups here mean these two suffixes are served by one
    // registry row.
    EXPECT_EQ(GroupOf(".fo"), GroupOf(".ro"));
    EXPECT_EQ(GroupOf(".pm"), GroupOf(".fr"));
    EXPECT_EQ(GroupOf(".je"), GroupOf(".gg"));
    EXPECT_NE(GroupOf(".cm"), 0);
    // Suffixes without a row must give 0, which GetWhois reports as NoServer.
    for (const char *absent : {".uk", ".jp", ".kr", ".au", ".nz", ".hk", ".tw", ".sg", ".th", ".il",
                               ".fj", ".ck", ".ug", ".ua", ".tr"})
        EXPECT_EQ(GroupOf(absent), 0) << absent;

    // Each internationalised key is paired with a plain key of the same registry. The count check
    // below fails if an internationalised key is added to the table without a pair here.
    struct Idn {
        const char *key, *sameAs;
    } idns[] = {
        {".xn--fiqs8s", ".cn"},        {".xn--fiqz9s", ".cn"},
        {".xn--j6w193g", ".com.hk"},   {".xn--kpry57d", ".com.tw"},
        {".xn--kprw13d", ".com.tw"},   {".xn--p1ai", ".su"},
        {".xn--3e0b707e", ".co.kr"},   {".xn--o3cw4h", ".co.th"},
        {".xn--yfro4i67o", ".com.sg"}, {".xn--clchc0ea0b2g2a9gcd", ".com.sg"},
        {".xn--mgba3a4f16a", ".ir"},
    };
    EXPECT_EQ(idn, std::size(idns));
    for (const Idn &i : idns)
        EXPECT_EQ(GroupOf(i.key), GroupOf(i.sameAs)) << i.key;

    // ReferralServers lists hosts in table order, so index 0 is the .com/.net group and index 1
    // the .cc group.
    std::vector<std::string> referral = ReferralServers();
    ASSERT_EQ(referral.size(), 2u);
    EXPECT_EQ(referral[0], WhoisGroupHost(66));
    EXPECT_EQ(referral[1], WhoisGroupHost(71));
}

// Each row keeps its endpoints key however the table grows: a registry added at the
// front, in the middle or at the end takes a new id, and every other row's key and every
// suffix's registry stay as they were.
TEST(WhoisTable, AddingARowMovesNoOtherKey) {
    // Keys are recorded from the unchanged table and compared after each insertion, so
    // WhoisEndpointKey must depend on the row itself, not on its position. Row ids must also be
    // unique.
    const std::vector<WhoisRegistry> &table = WhoisRegistries();
    const std::map<std::string, int> suffixes = WhoisSuffixTable(table);
    std::map<std::string, std::string> keyOf; // host -> key
    std::set<int> ids;
    for (const WhoisRegistry &r : table) {
        keyOf[r.host] = WhoisEndpointKey(r);
        EXPECT_TRUE(ids.insert(r.id).second) << "id given twice: " << r.id;
    }
    const std::string added = "whois.nic.example";
    // Inserting at 0, in the middle and at the end puts the new row before all others, between two
    // rows and after all of them. Its id is one past the last group, so it collides with none.
    for (size_t at : {size_t{0}, table.size() / 2, table.size()}) {
        std::vector<WhoisRegistry> grown = table;
        grown.insert(grown.begin() + static_cast<long>(at),
                     WhoisRegistry{WhoisGroupCount() + 1, added.c_str(), {".example"}});
        for (const WhoisRegistry &r : grown) {
            if (r.host != added) {
                EXPECT_EQ(WhoisEndpointKey(r), keyOf[r.host]) << r.host << " at " << at;
            }
        }
        // Removing the one new suffix must leave exactly the original mapping, which shows that no
        // existing suffix moved to another registry.
        std::map<std::string, int> after = WhoisSuffixTable(grown);
        EXPECT_EQ(after.erase(".example"), 1u);
        EXPECT_EQ(after, suffixes) << "row added at " << at;
    }
}

// Endpoints files written for earlier versions name registries "whois.g<N>": .com and
// .net are 66, .cc 71, .ac 1. Those keys still move the servers, the referral ones too.
TEST(WhoisTable, OldGroupKeysAreStillRead) {
    // The file names only groups 66, 71 and 1 in the old "whois.g<N>" form. GetWhois and
    // ReferralServers then return the overridden addresses in place of the hosts.
    test::TempDir dir;
    dir.Write("endpoints.ini", "[endpoints]\nwhois.g66=127.0.0.66\nwhois.g71=127.0.0.71\n"
                               "whois.g1=127.0.0.1\n");
    SetEndpointsFileOverride(dir.Path() + "endpoints.ini");
    EXPECT_EQ(GetWhoisServer("example.com"), "127.0.0.66");
    EXPECT_EQ(GetWhoisServer("example.net"), "127.0.0.66");
    EXPECT_EQ(GetWhoisServer("example.cc"), "127.0.0.71");
    EXPECT_EQ(GetWhoisServer("example.ac"), "127.0.0.1");
    EXPECT_EQ(ReferralServers(), (std::vector<std::string>{"127.0.0.66", "127.0.0.71"}));
    // Clearing the override brings back the built-in hosts, so the referral list checked below
    // comes from the table itself.
    SetEndpointsFileOverride("");
    // The referral registries are the rows marked so, wherever they stand.
    std::vector<std::string> marked;
    for (const WhoisRegistry &r : WhoisRegistries())
        if (r.referral)
            marked.push_back(r.host);
    EXPECT_EQ(marked,
              (std::vector<std::string>{"whois.verisign-grs.com", "ccwhois.verisign-grs.com"}));
    EXPECT_EQ(ReferralServers(), marked);
}

// Expected groups come from GroupOf so the cases follow the table. The cases show the following: a
// two-label suffix such as .co.uk is tried before one label; .uk alone has no row; a lone label or
// a leading dot gives nothing; upper case is not folded; a URL prefix still resolves by its host's
// suffix.
TEST(WhoisServerLookup, MatchesLastTwoLabelsThenLastOne) {
    struct Case {
        const char *domain;
        int group; // 0: no server
    } cases[] = {
        {"label.co.uk", GroupOf(".co.uk")},
        {"label.uk", 0},
        {"label.com.cn", GroupOf(".com.cn")},
        {"label.cn", GroupOf(".cn")},
        {"a..cn", GroupOf(".cn")},
        {"cn", 0},
        {".cn", 0},
        {"LABEL.CN", 0},
        {"http://www.label.org", GroupOf(".org")},
        {"label.com", 66},
    };
    // An empty string is expected when the group is 0, and otherwise the host of that group.
    for (const Case &c : cases)
        EXPECT_EQ(GetWhoisServer(c.domain), c.group ? WhoisGroupHost(c.group) : "") << c.domain;
    // If .co.uk gave 0, the first case would expect "" and pass without testing anything, so its
    // group is pinned here.
    EXPECT_EQ(GroupOf(".co.uk"), 61);
}

// The result says whether either marker spelling appears. The value is taken only up to a CR LF
// and has its spaces trimmed, so a marker at the very end of the text, or one followed only by
// spaces, is found with an empty value.
TEST(WhoisReferral, FindsMarkerInEitherSpelling) {
    struct Case {
        std::string answer;
        bool found;
        std::string server;
    } cases[] = {
        {"   Whois Server: whois.reg.test\r\nmore", true, "whois.reg.test"},
        {"   Registrar WHOIS Server: whois.reg.test\r\n", true, "whois.reg.test"},
        {"Whois Server: whois.reg.test", true, ""}, // no line end: empty value
        {"Whois Server:   \r\n", true, ""},
        {"no referral here\r\n", false, ""},
    };
    for (const Case &c : cases) {
        // Seeded with a sentinel. Only found cases check the value, so nothing is asserted about
        // it when no marker is found.
        std::string server = "unchanged";
        EXPECT_EQ(FindReferralServer(c.answer, server), c.found) << c.answer;
        if (c.found) {
            EXPECT_EQ(server, c.server) << c.answer;
        }
    }
}

// Registry, registrar and two special servers on one port, different loopback
// addresses; the endpoints file points the groups at them.
class WhoisExchange : public ::testing::Test {
protected:
    void SetUp() override {
        registry = std::make_unique<WhoisTestServer>("127.0.0.1");
        int port = registry->Port();
        registrar = std::make_unique<WhoisTestServer>("127.0.0.2", port);
        cnnic = std::make_unique<WhoisTestServer>("127.0.0.3", port);
        silent = std::make_unique<WhoisTestServer>("127.0.0.4", port);
        silent->SetMode(WhoisTestServer::Mode::Silent);
        endless = std::make_unique<WhoisTestServer>("127.0.0.6", port);
        endless->SetMode(WhoisTestServer::Mode::Endless);
        std::string ini = "[endpoints]\r\n";
        ini += Format("whois.port=%d\r\n", port);
        ini += Format("whois.g%d=127.0.0.1\r\n", 66);
        ini += Format("whois.g%d=127.0.0.3\r\n", GroupOf(".cn"));
        ini += Format("whois.g%d=127.0.0.4\r\n", GroupOf(".org"));
        ini += Format("whois.g%d=127.0.0.5\r\n", GroupOf(".info")); // nobody listens
        ini += Format("whois.g%d=127.0.0.6\r\n", GroupOf(".name"));
        SetEndpointsFileOverride(dir.Write("endpoints.ini", ini));
        // A 300 ms receive wait limits how long the silent-server and no-answer cases take.
        opt.recvMs = 300;
        opt.connectMs = 2000;
    }
    void TearDown() override { SetEndpointsFileOverride(""); }

    test::TempDir dir;
    std::unique_ptr<WhoisTestServer> registry, registrar, cnnic, silent, endless;
    // Used only once a test points opt.status at it. StatusSaysWhatHappened resets it before each
    // case.
    WhoisStatus status = WhoisStatus::Answered; // where a test asks for the status
    WhoisOptions opt;
};

// Both marker spellings must send a second query to 127.0.0.2. The result is the registrar's
// record first, followed by the registry's answer.
TEST_F(WhoisExchange, FollowsReferralInBothSpellings) {
    registrar->SetDefault("registrar record\r\n");
    for (const char *marker :
         {"Registrar WHOIS Server: 127.0.0.2\r\n", "Whois Server: 127.0.0.2\r\n"}) {
        std::string registryAnswer =
            std::string("Domain Name: EXAMPLE.COM\r\n   ") + marker + "end\r\n";
        registry->Answer("example.com", registryAnswer);
        // Seeded with "old" to show that GetWhois replaces the text rather than appending to it.
        std::string text = "old";
        ASSERT_TRUE(GetWhois("example.com", text, opt));
        EXPECT_EQ(text, "registrar record\r\n" + registryAnswer);
    }
    // 11 characters, CR, LF and the zero byte.
    ASSERT_EQ(registrar->Requests().size(), 2u);
    // The length form of the string constructor is needed, because a plain literal would stop at
    // the zero byte.
    EXPECT_EQ(registrar->Requests()[0], std::string("example.com\r\n\0", 14));
    EXPECT_EQ(registry->Requests()[0], std::string("example.com\r\n\0", 14));
}

// With no referral marker, GetWhois asks the registry a second time and joins both answers, so the
// same text appears twice and the registrar is never contacted.
TEST_F(WhoisExchange, WithoutReferralAsksRegistryTwice) {
    registry->Answer("nothere.net", "No match for \"NOTHERE.NET\".\r\n");
    std::string text;
    ASSERT_TRUE(GetWhois("nothere.net", text, opt));
    EXPECT_EQ(text, "No match for \"NOTHERE.NET\".\r\nNo match for \"NOTHERE.NET\".\r\n");
    EXPECT_EQ(registry->Requests().size(), 2u);
    EXPECT_TRUE(registrar->Requests().empty());
}

// A marker with an empty value ends the lookup after one request; neither the registrar nor the
// registry is asked again.
TEST_F(WhoisExchange, EmptyReferralKeepsRegistryAnswerAlone) {
    registry->Answer("x.com", "Whois Server:  \r\nrecord\r\n");
    std::string text;
    ASSERT_TRUE(GetWhois("x.com", text, opt));
    EXPECT_EQ(text, "Whois Server:  \r\nrecord\r\n");
    EXPECT_EQ(registry->Requests().size(), 1u);
}

// The .cn group's answer is sent as UTF-8 and must arrive converted to the encoding of the plain
// literal here. The .com registry receives no request.
TEST_F(WhoisExchange, CnAnswerIsConvertedFromUtf8) {
    cnnic->Answer("label.com.cn", U8(u8"注册商: 测试\r\n"));
    std::string text;
    ASSERT_TRUE(GetWhois("label.com.cn", text, opt));
    EXPECT_EQ(text, "注册商: 测试\r\n");
    EXPECT_EQ(cnnic->Requests().size(), 1u);
    EXPECT_TRUE(registry->Requests().empty());
}

// A receive timeout does not stop the second request, so the silent server sees two. GetWhois
// still returns true with empty text, and WhoisToolText turns that into the timeout text.
TEST_F(WhoisExchange, SilentServerEndsAtReceiveTimeout) {
    std::string text;
    EXPECT_TRUE(GetWhois("label.org", text, opt));
    EXPECT_EQ(text, "");
    EXPECT_EQ(WhoisToolText("label.org", opt), kWhoisTimeoutText);
    EXPECT_EQ(silent->Requests().size(), 2u);
}

// A refused connection makes QueryWhoisServer return false and leave the answer untouched.
// GetWhois still returns true with empty text, the same outcome as a silent server.
TEST_F(WhoisExchange, RefusedPortFailsTheExchange) {
    std::string answer = "kept";
    EXPECT_FALSE(QueryWhoisServer("127.0.0.5", answer, "label.info", opt));
    EXPECT_EQ(answer, "kept");
    std::string text;
    EXPECT_TRUE(GetWhois("label.info", text, opt));
    EXPECT_EQ(text, "");
    EXPECT_EQ(WhoisToolText("label.info", opt), kWhoisTimeoutText);
}

// A suffix without a row returns false and clears the text. The empty domain at the end returns
// true and leaves the text as it was.
TEST_F(WhoisExchange, NoServerForSuffix) {
    std::string text = "old";
    EXPECT_FALSE(GetWhois("label.uk", text, opt));
    EXPECT_EQ(text, "");
    EXPECT_EQ(WhoisToolText("label.uk", opt), kWhoisTimeoutText);
    // A name without a dot is not a domain: said so, and no server is asked.
    for (const char *name : {"abc", "abc.", ".cn", "com"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(WhoisToolText(name, opt), Format(kNotDomainText, name));
    }
    EXPECT_TRUE(registry->Requests().empty());
    std::string untouched = "old";
    EXPECT_TRUE(GetWhois("", untouched, opt));
    EXPECT_EQ(untouched, "old");
}

// Domains containing CR, LF, a zero byte or a tab are refused before any connection is made. The
// zero-byte case is built with an explicit length so it keeps all 7 bytes.
TEST_F(WhoisExchange, ControlCharactersNeverReachTheServer) {
    registry->SetDefault("should not be asked\r\n");
    for (std::string domain : {std::string("a.com\r\nb.com"), std::string("a.com\nx"),
                               std::string("a\0b.com", 7), std::string("a\tb.com")}) {
        std::string text;
        EXPECT_FALSE(GetWhois(domain, text, opt));
        EXPECT_EQ(text, "");
        EXPECT_EQ(WhoisToolText(domain, opt), kWhoisTimeoutText);
    }
    EXPECT_TRUE(registry->Requests().empty());
}

// A registry that lets its time run out (silent, or dripping past the total time) is
// asked once: asking again would only wait as long again.
TEST_F(WhoisExchange, RegistryThatTimedOutIsNotAskedAgain) {
    // The 400 ms total is longer than the 300 ms receive wait, so a dripping registry ends on the
    // total time rather than the receive wait.
    opt.totalMs = 400;
    WhoisStatus status;
    opt.status = &status;
    for (auto mode : {WhoisTestServer::Mode::Silent, WhoisTestServer::Mode::Drip}) {
        registry->SetMode(mode);
        size_t before = registry->Requests().size();
        std::string text;
        ASSERT_TRUE(GetWhois("slow.com", text, opt));
        EXPECT_EQ(registry->Requests().size(), before + 1);
        // Whatever arrived must be only 'x' bytes, so a partial drip is kept as it came. The
        // status is NoAnswer only when nothing arrived at all.
        EXPECT_EQ(text.find_first_not_of('x'), std::string::npos) << text;
        EXPECT_EQ(status, text.empty() ? WhoisStatus::NoAnswer : WhoisStatus::Answered);
    }
    // An answer that ended because the registry closed is asked for again, as before.
    registry->SetMode(WhoisTestServer::Mode::Answer);
    registry->Answer("quick.com", "No match\r\n");
    std::string text;
    ASSERT_TRUE(GetWhois("quick.com", text, opt));
    EXPECT_EQ(text, "No match\r\nNo match\r\n");
    EXPECT_EQ(status, WhoisStatus::Answered);
}

// Internationalised names are looked up and sent in their ASCII form; the answers of
// the ".中国" registry arrive in UTF-8 like those of ".cn".
TEST_F(WhoisExchange, InternationalisedNamesAreAskedInAsciiForm) {
    // The answer is registered under the ASCII form, so the lookup only succeeds if GetWhois
    // converts the name before sending it; opt.queried reports the form that was sent.
    cnnic->Answer("xn--fsqu00a.xn--fiqs8s", U8(u8"域名: 例子.中国\r\n"));
    std::string queried;
    opt.queried = &queried;
    std::string text;
    ASSERT_TRUE(GetWhois("例子.中国", text, opt)); // code page 936, as the window reads it
    EXPECT_EQ(queried, "xn--fsqu00a.xn--fiqs8s");
    EXPECT_EQ(text, "域名: 例子.中国\r\n");
    ASSERT_EQ(cnnic->Requests().size(), 1u);
    // 25 bytes: the 22-character ASCII name, then CR, LF and the zero byte.
    EXPECT_EQ(cnnic->Requests()[0], std::string("xn--fsqu00a.xn--fiqs8s\r\n\0", 25));
}

// Status is reset to Answered before each case, so a case that never writes it passes only where
// Answered is expected. Refusals and missing rows return false; silent and unreachable servers
// return true with NoAnswer.
TEST_F(WhoisExchange, StatusSaysWhatHappened) {
    registry->Answer("known.com", "record\r\n");
    struct Case {
        std::string domain;
        bool result;
        WhoisStatus status;
    } cases[] = {
        {"known.com", true, WhoisStatus::Answered},
        {"label.uk", false, WhoisStatus::NoServer},
        {"?.org", false, WhoisStatus::Refused}, // what 936 leaves of "😀.org"
        {"a.com\r\nb.com", false, WhoisStatus::Refused},
        {"label.org", true, WhoisStatus::NoAnswer},  // the silent server
        {"label.info", true, WhoisStatus::NoAnswer}, // nobody listens
    };
    opt.status = &status;
    for (const Case &c : cases) {
        status = WhoisStatus::Answered;
        std::string text;
        EXPECT_EQ(GetWhois(c.domain, text, opt), c.result) << c.domain;
        EXPECT_EQ(status, c.status) << c.domain;
    }
}

// An answer over the cap is cut there, and the caller learns that it was; one exactly at
// the cap is whole.
TEST_F(WhoisExchange, AnswerIsCappedAndSaysSo) {
    // The endless server never finishes its answer, so only the 100000-byte cap stops
    // QueryWhoisServer and sets cut.
    opt.maxAnswer = 100000;
    bool cut = false;
    opt.cut = &cut;
    std::string answer;
    ASSERT_TRUE(QueryWhoisServer("127.0.0.6", answer, "label.name", opt));
    EXPECT_EQ(answer.size(), 100000u);
    EXPECT_TRUE(cut);
    // cut is set to true first, so the check shows that GetWhois clears it. Answers of 99999 and
    // exactly 100000 bytes both count as whole.
    for (size_t size : {size_t{99999}, size_t{100000}}) {
        registry->Answer("full.com", std::string(size, 'y'));
        cut = true;
        std::string text;
        ASSERT_TRUE(GetWhois("full.com", text, opt));
        EXPECT_EQ(text.size(), 2 * size); // the registry asked twice, no referral
        EXPECT_FALSE(cut) << size;
    }
}

// A zero byte is dropped alone: what follows it in the same chunk (the expiry) stays.
TEST_F(WhoisExchange, ZeroByteLosesNothingAfterIt) {
    // A 38-byte answer with one zero after "before" and one at the end. Both zeros are dropped and
    // every other byte is kept.
    registry->Answer("zero.com", std::string("before\0after\nExpiry Date: 2030-01-01\n\0", 38));
    std::string answer;
    ASSERT_TRUE(QueryWhoisServer("127.0.0.1", answer, "zero.com", opt));
    EXPECT_EQ(answer, "beforeafter\nExpiry Date: 2030-01-01\n");
}

// The stopper waits until the silent server has seen the request, so the stop arrives during the
// receive wait rather than before the connect. With a 60 s receive wait, only the stop token can
// end the call quickly, and QueryWhoisServer then returns false.
TEST_F(WhoisExchange, StopTokenEndsAWait) {
    std::stop_source src;
    opt.recvMs = 60000;
    opt.stop = src.get_token();
    std::thread stopper([&] {
        while (silent->Requests().empty())
            std::this_thread::yield();
        src.request_stop();
    });
    std::string answer;
    EXPECT_FALSE(QueryWhoisServer("127.0.0.4", answer, "label.org", opt));
    stopper.join();
}

} // namespace
} // namespace norvex
