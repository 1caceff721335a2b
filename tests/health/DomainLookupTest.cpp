// Live domain checks against real servers on loopback: an RDAP server (HTTP) serving
// answers in the registries' JSON format, and whois servers on port 43's stand-in.
#include "health/DomainLookup.h"
#include "health/RdapBootstrap.h"

#include "TestPaths.h"
#include "platform/Codepage.h"
#include "platform/Endpoints.h"
#include "platform/Text.h"
#include "support/FakeClock.h"
#include "health/DomainCache.h"
#include "support/HttpTestServer.h"
#include "support/TlsTestServer.h"
#include "support/WhoisTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <functional>
#include <sstream>

namespace norvex {
namespace {

using test::HttpTestServer;
using test::TempDir;
using test::WhoisTestServer;

std::string Corpus(const char *name) {
    std::ifstream in(std::string(NORVEX_SOURCE_DIR) + "/tests/health/corpus/" + name,
                     std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int GroupOf(const char *key) {
    CWhois filled;
    auto it = WhoisServerTable().find(key);
    return it == WhoisServerTable().end() ? 0 : it->second;
}

std::string Rdap(const std::string &domain, const std::string &expires,
                 const std::string &extra = "") {
    return R"({"objectClassName":"domain","ldhName":")" + domain + R"(",)" + extra +
           R"("events":[{"eventAction":"registration","eventDate":"2001-02-03T00:00:00Z"},)"
           R"({"eventAction":"expiration","eventDate":")" +
           expires + R"("}],"status":["active"]})";
}

class DomainLookup : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
        registry = std::make_unique<WhoisTestServer>("127.0.0.1");
        registrar = std::make_unique<WhoisTestServer>("127.0.0.2", registry->Port());
        std::string ini = "[endpoints]\r\n";
        ini += Format("whois.port=%d\r\n", registry->Port());
        ini += Format("whois.g%d=127.0.0.1\r\n", GroupOf(".com"));
        ini += Format("whois.g%d=127.0.0.1\r\n", GroupOf(".cn"));
        ini += Format("whois.g%d=127.0.0.1\r\n", GroupOf(".de"));
        ini += "rdap.com=" + rdap.Base() + "/rdap\r\n";
        ini += "rdap.cn=" + rdap.Base() + "/down\r\n";
        ini += "rdap.de=" + rdap.Base() + "/down\r\n"; // outside the bootstrap file
        ini += "rdap.bootstrap=" + rdap.Base() + "\r\n";
        SetEndpointsFileOverride(dir.Write("endpoints.ini", ini));
        opt.whois.recvMs = 2000;
        opt.whois.connectMs = 2000;
        opt.rdapTotalMs = 5000;
        clock.SetLocal(std::tm{0, 0, 12, 15, 11, 126, 0, 0, 0, 0, nullptr}); // 2026-12-15
    }
    void TearDown() override {
        SetEndpointsFileOverride("");
        unsetenv("XDG_DATA_HOME");
    }

    TempDir dir;
    HttpTestServer rdap;
    std::unique_ptr<WhoisTestServer> registry, registrar;
    DomainLookupOptions opt;
    test::FakeClock clock;
    test::ScopedClock scoped{clock};
};

// A registry that withholds the date links to the registrar's record: asked over https
// only, and its facts win field by field; the registry's fill the rest.  A plain http
// link is never followed.
TEST_F(DomainLookup, RegistrarRdapAfterRegistryWithoutDate) {
    test::TlsTestServer registrarRdap({{"localhost"}, -1, 90, false},
                                      Rdap("norvex-sample.com", "2029-08-13T04:00:00Z"));
    opt.caFile = registrarRdap.CaFile();
    std::string registryJson = Corpus("rdap-com-registry.json");
    auto replaceAll = [](std::string &text, const std::string &from, const std::string &to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), to), at += to.size();
    };
    // The registry keeps its date to itself.
    replaceAll(registryJson, R"({"eventAction": "expiration", "eventDate": "2028-08-13T04:00:00Z"},)",
               "");
    std::string https = registryJson, http = registryJson;
    const std::string corpusLink = "https://rdap.registrar-one.test/domain/NORVEX-SAMPLE.COM";
    replaceAll(https, corpusLink,
               "https://localhost:" + std::to_string(registrarRdap.Port()) +
                   "/domain/norvex-sample.com");
    replaceAll(http, corpusLink, rdap.Base() + "/registrar/domain/norvex-sample.com");
    rdap.Serve("/rdap/domain/norvex-sample.com", https, 200, "application/rdap+json");
    rdap.Serve("/registrar/domain/norvex-sample.com",
               Rdap("norvex-sample.com", "2030-01-01T00:00:00Z"), 200, "application/rdap+json");

    DomainCheck c = CheckDomain("Norvex-Sample.COM.", opt);
    ASSERT_TRUE(c.Ok()) << c.error;
    EXPECT_EQ(c.facts.domain, "norvex-sample.com");
    EXPECT_EQ(c.facts.source, FactsSource::Rdap);
    ASSERT_TRUE(c.facts.expires);
    EXPECT_EQ(c.facts.expires->Iso(), "2029-08-13"); // registrar's
    EXPECT_EQ(c.facts.created->Iso(), "2001-02-03"); // registrar's
    EXPECT_EQ(c.facts.updated->Iso(), "2024-08-14"); // only the registry has it
    EXPECT_EQ(c.facts.registrar, "RegistrarOne, Inc.");
    EXPECT_EQ(c.facts.nameServers,
              (std::vector<std::string>{"a.iana-servers.net", "b.iana-servers.net"}));
    EXPECT_EQ(c.daysLeft, 972); // 2026-12-15 .. 2029-08-13
    EXPECT_EQ(c.unknown, UnknownDate::None);
    auto reqs = rdap.Requests();
    ASSERT_GE(reqs.size(), 1u);
    auto accept = reqs[0].headers.find("Accept");
    ASSERT_NE(accept, reqs[0].headers.end());
    EXPECT_EQ(accept->second, "application/rdap+json");
    EXPECT_TRUE(registry->Requests().empty()); // no whois needed

    // The same link over plain http: not followed; no date, and the reason says so.
    rdap.Serve("/rdap/domain/norvex-sample.com", http, 200, "application/rdap+json");
    rdap.ClearRequests();
    DomainCheck plain = CheckDomain("norvex-sample.com", opt);
    ASSERT_TRUE(plain.Ok()) << plain.error;
    EXPECT_FALSE(plain.facts.expires);
    EXPECT_EQ(plain.unknown, UnknownDate::NotPublished);
    for (const auto &r : rdap.Requests())
        EXPECT_EQ(r.path.find("/registrar/"), std::string::npos) << r.path;
}

// A server that says "too many" is left alone for a while, and the check says why;
// its answer is never read as facts.
TEST_F(DomainLookup, RateLimitedServersArePausedAndSaySo) {
    rdap.On("/rdap/domain/busy-sample.com", [](const test::TestRequest &) {
        test::TestResponse r;
        r.status = 429;
        r.body = "slow down";
        return r;
    });
    registry->Answer("busy-sample.com", "%% Query quota exceeded, try again later.\r\n");
    opt.gate = std::make_shared<ServerGate>();
    DomainCheck first = CheckDomain("busy-sample.com", opt);
    EXPECT_FALSE(first.Ok());
    EXPECT_EQ(first.unknown, UnknownDate::NotAnswered);
    EXPECT_NE(first.error.find("15"), std::string::npos) << first.error;
    EXPECT_TRUE(opt.gate->Paused(ServerKey(rdap.Base())));
    EXPECT_TRUE(opt.gate->Paused("127.0.0.1"));
    size_t rdapAsked = rdap.Requests().size(), whoisAsked = registry->Requests().size();

    // Asked again at once: neither server hears of it.
    DomainCheck again = CheckDomain("busy-sample.com", opt);
    EXPECT_FALSE(again.Ok());
    EXPECT_FALSE(again.error.empty());
    EXPECT_EQ(rdap.Requests().size(), rdapAsked);
    EXPECT_EQ(registry->Requests().size(), whoisAsked);

    EXPECT_TRUE(IsQuotaAnswer("Your connection limit exceeded. Please slow down."));
    EXPECT_FALSE(IsQuotaAnswer("Domain Name: EXAMPLE.COM\r\nRegistry Expiry Date: 2030-01-01\r\n"));
}

// One question per domain and day, however many sites and threads ask; a failed
// lookup is not kept.
TEST(DomainCache, OneAskPerDomainAndDay) {
    DomainCache cache;
    std::atomic<int> asked{0};
    auto ok = [&] {
        ++asked;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        DomainCheck c;
        c.facts.expires = CivilDate{2030, 1, 1};
        return c;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { cache.Get("example.com", 100, ok); });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(asked.load(), 1);
    cache.Get("example.com", 101, ok); // the next day asks again (a renewal shows)
    EXPECT_EQ(asked.load(), 2);
    auto fail = [&] {
        ++asked;
        DomainCheck c;
        c.error = "no answer";
        return c;
    };
    cache.Get("other.com", 101, fail);
    cache.Get("other.com", 101, fail);
    EXPECT_EQ(asked.load(), 4);
}

// RDAP failing (server error, then no server for the suffix) falls back to whois with the
// referral; the registrar's whois answer wins over the registry's.
TEST_F(DomainLookup, WhoisWhenRdapFailsOrIsMissing) {
    rdap.Serve("/rdap/domain/toolbox-sample.com", "oops", 500);
    registry->Answer("toolbox-sample.com", "   Domain Name: TOOLBOX-SAMPLE.COM\r\n"
                                           "   Registrar WHOIS Server: 127.0.0.2\r\n"
                                           "   Creation Date: 2003-02-02T10:11:12Z\r\n"
                                           "   Registry Expiry Date: 2028-02-02T10:11:12Z\r\n"
                                           "   Name Server: NS1.WEBREG.TEST\r\n");
    registrar->Answer("toolbox-sample.com",
                      "Domain Name: toolbox-sample.com\r\n"
                      "Registrar Registration Expiration Date: 2029-02-02T10:11:12Z\r\n"
                      "Registrar: WebReg GmbH\r\n");
    DomainCheck c = CheckDomain("toolbox-sample.com", opt);
    ASSERT_TRUE(c.Ok()) << c.error;
    EXPECT_EQ(c.facts.source, FactsSource::Whois);
    EXPECT_EQ(c.facts.expires->Iso(), "2029-02-02");
    EXPECT_EQ(c.facts.created->Iso(), "2003-02-02");
    EXPECT_EQ(c.facts.registrar, "WebReg GmbH");
    EXPECT_EQ(c.facts.nameServers, std::vector<std::string>{"ns1.webreg.test"});
    EXPECT_EQ(c.server, "127.0.0.2");

    // A registry that publishes no expiry: facts without a date, no guess.
    registry->Answer("buecherei-sample.de", Corpus("de.txt"));
    DomainCheck de = CheckDomain("buecherei-sample.de", opt);
    ASSERT_TRUE(de.Ok()) << de.error;
    EXPECT_FALSE(de.facts.expires);
    EXPECT_FALSE(de.daysLeft);
    EXPECT_EQ(de.unknown, UnknownDate::NotPublished);
    // A date under its label that nobody could read: said, not guessed.
    registry->Answer("odd-sample.com", "Domain Name: odd-sample.com\r\nRegistrar: Odd Ltd\r\n"
                                       "Expiry Date: when the moon is full\r\n");
    DomainCheck odd = CheckDomain("odd-sample.com", opt);
    ASSERT_TRUE(odd.Ok()) << odd.error;
    EXPECT_FALSE(odd.facts.expires);
    EXPECT_EQ(odd.unknown, UnknownDate::NotUnderstood);
    EXPECT_EQ(de.facts.updated->Iso(), "2024-03-12");

    // An unreachable RDAP base (nothing listens on /down) and a registry answer.
    registry->Answer("jiaozi-sample.cn", Corpus("cn.txt"));
    DomainCheck cn = CheckDomain("jiaozi-sample.cn", opt);
    ASSERT_TRUE(cn.Ok()) << cn.error;
    EXPECT_EQ(cn.facts.expires->Iso(), "2028-03-12");
    EXPECT_EQ(cn.facts.registrar, U8(u8"阿里云计算有限公司（万网）"));
    EXPECT_EQ(cn.daysLeft, 453);
}

TEST_F(DomainLookup, ClearResultsForBadInputAndSilence) {
    EXPECT_FALSE(CheckDomain("no-dot", opt).Ok());
    EXPECT_FALSE(CheckDomain("bad name.com", opt).Ok());
    EXPECT_FALSE(CheckDomain("x.com\r\nother", opt).Ok());
    DomainCheck none = CheckDomain("nothing.zz", opt); // no RDAP, no whois server
    EXPECT_FALSE(none.Ok());
    EXPECT_FALSE(none.facts.expires);
    // A registry that answers with no facts at all.
    registry->SetDefault("No match for domain.\r\n");
    rdap.Serve("/rdap/domain/free-name.com", "{}", 404);
    DomainCheck free = CheckDomain("free-name.com", opt);
    EXPECT_FALSE(free.Ok());
    EXPECT_FALSE(free.facts.Any());
}

std::string FileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A list shaped like IANA's: version 1.0, https servers, .com/.net/.org and enough
// suffixes; `edit` spoils it.
std::string PlausibleBootstrap(const std::function<void(nlohmann::json &)> &edit = {}) {
    nlohmann::json services = nlohmann::json::array();
    services.push_back({{"test"}, {"https://rdap.test/"}});
    services.push_back({{"co.test"}, {"https://rdap.co.test/"}});
    for (const char *big : {"com", "net", "org"})
        services.push_back({{big}, {std::string("https://rdap.") + big + ".test/"}});
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 120; ++i)
        many.push_back("tld" + std::to_string(i));
    services.push_back({many, {"https://rdap.many.test/"}});
    nlohmann::json doc = {
        {"version", "1.0"}, {"publication", "2027-01-01T00:00:00Z"}, {"services", services}};
    if (edit)
        edit(doc);
    return doc.dump();
}

// Only a plausible list replaces the one in use; a poisoned one is refused with the
// reason, and the list in use (and the kept copy) stays.
TEST_F(DomainLookup, RefreshTakesOnlyAPlausibleHttpsList) {
    rdap.Serve("/rdap/dns.json", PlausibleBootstrap(), 200, "application/json");
    std::string error;
    ASSERT_TRUE(RefreshRdapBootstrap(&error)) << error;
    std::string kept = FileText(RdapBootstrapCachePath());
    const struct {
        const char *name;
        std::function<void(nlohmann::json &)> edit;
        const char *why;
    } cases[] = {
        {"one plain-http service",
         [](nlohmann::json &d) {
             d["services"] = {{{"com", "org", "net", "cn"}, {"http://127.0.0.1:9/"}}};
         },
         "https"},
        {"the .com server over plain http",
         [](nlohmann::json &d) { d["services"][2][1] = {"http://127.0.0.1:9/"}; }, "https"},
        {"too few suffixes", [](nlohmann::json &d) { d["services"].erase(5); }, "后缀"},
        {"no .org", [](nlohmann::json &d) { d["services"].erase(4); }, ".org"},
        {"no version", [](nlohmann::json &d) { d.erase("version"); }, "1.0"},
        {"version 2", [](nlohmann::json &d) { d["version"] = "2.0"; }, "1.0"},
    };
    for (const auto &c : cases) {
        rdap.Serve("/rdap/dns.json", PlausibleBootstrap(c.edit), 200, "application/json");
        EXPECT_FALSE(RefreshRdapBootstrap(&error)) << c.name;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << Cp936ToUtf8(error);
        EXPECT_EQ(RdapBaseFor("a.test"), "https://rdap.test/") << c.name;
        EXPECT_EQ(FileText(RdapBootstrapCachePath()), kept) << c.name;
    }
    // A poisoned copy already kept (by an older version) is not used either.
    std::ofstream(RdapBootstrapCachePath(), std::ios::binary | std::ios::trunc)
        << PlausibleBootstrap(
               [](nlohmann::json &d) { d["services"][2][1] = {"http://127.0.0.1:9/"}; });
    EXPECT_EQ(RdapBaseFor("example.net"), "https://rdap.verisign.com/net/v1/"); // shipped
    std::remove(RdapBootstrapCachePath().c_str());
}

TEST_F(DomainLookup, BootstrapShippedOverriddenAndRefreshed) {
    auto shipped = ParseRdapBootstrap(ShippedRdapBootstrap());
    ASSERT_TRUE(shipped);
    EXPECT_EQ(shipped->base.at("com"), "https://rdap.verisign.com/com/v1/");
    EXPECT_EQ(shipped->base.at("uk"), "https://rdap.nominet.uk/uk/");
    EXPECT_EQ(RdapBaseFor("example.net"), "https://rdap.verisign.com/net/v1/");
    EXPECT_EQ(RdapBaseFor("example.com"), rdap.Base() + "/rdap/"); // endpoints file wins
    EXPECT_EQ(RdapBaseFor("example.zz"), "");

    // https preferred, suffixes lower case, base ends in '/'; not a bootstrap file: nothing.
    auto parsed = ParseRdapBootstrap(
        R"({"services":[[["Test","co.test"],["http://a.example/x","https://b.example/y"]]]})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->base.at("test"), "https://b.example/y/");
    EXPECT_FALSE(ParseRdapBootstrap("<html>busy</html>"));
    EXPECT_FALSE(ParseRdapBootstrap(R"({"services":[]})"));

    // A refreshed file from the endpoint is kept and used, longest suffix first.
    rdap.Serve("/rdap/dns.json", PlausibleBootstrap(), 200, "application/json");
    std::string error;
    ASSERT_TRUE(RefreshRdapBootstrap(&error)) << error;
    EXPECT_EQ(RdapBaseFor("a.co.test"), "https://rdap.co.test/");
    EXPECT_EQ(RdapBaseFor("a.test"), "https://rdap.test/");
    EXPECT_EQ(RdapBaseFor("example.net"), "https://rdap.net.test/");

    // A broken download leaves the kept file as it was.
    rdap.Serve("/rdap/dns.json", "<html>maintenance</html>", 200);
    EXPECT_FALSE(RefreshRdapBootstrap(&error));
    EXPECT_EQ(RdapBaseFor("a.test"), "https://rdap.test/");
    std::remove(RdapBootstrapCachePath().c_str());
    EXPECT_EQ(RdapBaseFor("example.net"), "https://rdap.verisign.com/net/v1/");
}

} // namespace
} // namespace norvex
