// Watched sites in the settings file, and when each check is due.
#include "health/WatchConfig.h"
#include "core/AppSettings.h"
#include "health/WatchSchedule.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

// Each row pairs what a user might type with the fields the parser must fill. A bare host is taken
// as https on port 443 with the path "/" added. An explicit default port such as ":443" is dropped
// from the url. Host letters are lowered, and surrounding spaces and a trailing dot go. Rows with
// ok false check only the rejection.
TEST(WatchConfig, ParsesWhatUsersType) {
    // In rejected rows url, host, port, https and domain are left as placeholders and never
    // compared.
    struct Case {
        const char *text;
        bool ok;
        const char *url;
        const char *host;
        int port;
        bool https;
        const char *domain;
    };
    const Case cases[] = {
        {"example.com", true, "https://example.com/", "example.com", 443, true, "example.com"},
        {" WWW.Example.COM. ", true, "https://www.example.com/", "www.example.com", 443, true,
         "example.com"},
        {"http://shop.example.com.cn/index.php?a=1", true,
         "http://shop.example.com.cn/index.php?a=1", "shop.example.com.cn", 80, false,
         "example.com.cn"},
        {"https://a.b.example.co.uk:8443", true, "https://a.b.example.co.uk:8443/",
         "a.b.example.co.uk", 8443, true, "example.co.uk"},
        {"https://example.com:443/x", true, "https://example.com/x", "example.com", 443, true,
         "example.com"},
        {"localhost:8080", true, "https://localhost:8080/", "localhost", 8080, true, ""},
        {"http://127.0.0.1:81/", true, "http://127.0.0.1:81/", "127.0.0.1", 81, false, ""},
        {"ftp://example.com/", false, "", "", 0, false, ""},
        {"https://user:pw@example.com/", false, "", "", 0, false, ""},
        {"https://example.com:99999/", false, "", "", 0, false, ""},
        {"https:///", false, "", "", 0, false, ""},
        {"bad host!", false, "", "", 0, false, ""},
        {"", false, "", "", 0, false, ""},
    };
    // The rows run in order inside one test, so a failure names its row only through the trace
    // below.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        WatchedSite s;
        // ASSERT stops the whole test on a wrong accept or reject, so the fields of a site that
        // was never filled are not compared.
        ASSERT_EQ(ParseWatchedUrl(c.text, s), c.ok);
        // Nothing is checked about what a rejected parse leaves in s.
        if (!c.ok)
            continue;
        EXPECT_EQ(s.url, c.url);
        EXPECT_EQ(s.host, c.host);
        EXPECT_EQ(s.name, c.https ? (c.port == 443 ? std::string(c.host)
                                                   : c.host + (":" + std::to_string(c.port)))
                                  : (c.port == 80 ? std::string(c.host)
                                                  : c.host + (":" + std::to_string(c.port))));
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.https, c.https);
        // The domain is the registered domain, not the last two labels: "shop.example.com.cn"
        // gives "example.com.cn". Hosts with no registration, such as localhost or an IP address,
        // give "".
        EXPECT_EQ(s.domain, c.domain);
    }
}

// Addresses that cannot be watched say why; IPv6 literals can be watched.
TEST(WatchConfig, ProblemsNamedAndIpv6Literals) {
    // name and url are compared only for rows whose problem is None.
    struct Case {
        const char *text;
        SiteProblem problem;
        const char *name; // when usable
        const char *url;
    };
    // Bracketed IPv6 literals keep their brackets in both the name and the url, and a schemeless
    // "[::1]:8443" gets https like a bare host. Blank and whitespace-only text both count as
    // Empty. Port 0 and a non-numeric port are both BadPort.
    const Case cases[] = {
        {"https://[::1]/", SiteProblem::None, "[::1]", "https://[::1]/"},
        {"http://[::1]:8080/x", SiteProblem::None, "[::1]:8080", "http://[::1]:8080/x"},
        {"[::1]:8443", SiteProblem::None, "[::1]:8443", "https://[::1]:8443/"},
        {"localhost:8080", SiteProblem::None, "localhost:8080", "https://localhost:8080/"},
        {"", SiteProblem::Empty, "", ""},
        {"  ", SiteProblem::Empty, "", ""},
        {"file:///etc/passwd", SiteProblem::NotWeb, "", ""},
        {"gopher://example.com/", SiteProblem::NotWeb, "", ""},
        {"mailto:admin@example.com", SiteProblem::NotWeb, "", ""},
        {"https://user:pw@example.com/", SiteProblem::Credentials, "", ""},
        {"https://example.com:0/", SiteProblem::BadPort, "", ""},
        {"https://example.com:x/", SiteProblem::BadPort, "", ""},
        {"http://[::1/", SiteProblem::BadHost, "", ""},
        {"http://[example]/", SiteProblem::BadHost, "", ""},
        {"https://bad host/", SiteProblem::BadHost, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        WatchedSite s;
        EXPECT_EQ(CheckWatchedUrl(c.text, s), c.problem);
        if (c.problem != SiteProblem::None) {
            // Every rejection reason must have text to show the user. An empty string would leave
            // a skipped site with no explanation.
            EXPECT_NE(std::string(SiteProblemText(c.problem)), "");
            continue;
        }
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.url, c.url);
        // Every usable row here is a loopback address or localhost, and none of them has a
        // registered domain.
        EXPECT_EQ(s.domain, "") << "an address has no registration";
    }
}

// The registered domain by the public suffix list, not by the last two labels.
TEST(WatchConfig, RegisteredDomainByPublicSuffixList) {
    // A host that is itself a public suffix ("co.uk", "uk") has no registered domain and gives "".
    // A host under a suffix the list does not know is returned whole. "dept.univ.ac.jp" gives
    // "univ.ac.jp" because "ac.jp" is a listed suffix.
    const std::pair<const char *, const char *> cases[] = {
        {"shop.example.co.uk", "example.co.uk"},
        {"a.b.example.com.cn", "example.com.cn"},
        {"www.example.com", "example.com"},
        {"example.com", "example.com"},
        {"dept.univ.ac.jp", "univ.ac.jp"},
        {"portal.city.gov.br", "city.gov.br"},
        {"blog.example.com.au", "example.com.au"},
        {"x.y.example.de", "example.de"},
        {"me.github.io", "github.io"}, // a company's suffix is not a registration
        {"co.uk", ""},
        {"uk", ""},
        {"host.internal-name", "host.internal-name"}, // a suffix the list does not know
    };
    for (const auto &[host, want] : cases)
        EXPECT_EQ(RegistryDomain(host), want) << host;
}

// Any number of sites; the ones that cannot be used are named with their reason; a
// second address on one host is watched under host and path; the per-site switches.
TEST(WatchConfig, ManySitesSkippedOnesNamedAndPerSiteKeys) {
    test::TempDir dir;
    // Count=64 declares slots WATCH_1 to WATCH_64. PassSeconds=5 is below the minimum, so it is
    // read back as 10.
    std::string ini = "[WATCH]\r\nCount=64\r\nParallel=8\r\nPassSeconds=5\r\n";
    for (int i = 1; i <= 60; ++i)
        ini += "[WATCH_" + std::to_string(i) + "]\r\nUrl=https://site" + std::to_string(i) +
               ".example.com/\r\n";
    // Slot 61 uses a scheme that is not web. Slot 62 repeats slot 1's url exactly. Slot 63 shares
    // slot 2's host but adds a path and per-site keys. Slot 64 gives a calendar day that does not
    // exist.
    ini += "[WATCH_61]\r\nUrl=gopher://old.example.com/\r\n"
           "[WATCH_62]\r\nUrl=https://site1.example.com/\r\n"
           "[WATCH_63]\r\nUrl=https://site2.example.com/shop\r\nExpiryOnly=1\r\n"
           "Expires=2027-03-01\r\n"
           "[WATCH_64]\r\nUrl=https://site3.example.com/blog\r\nExpires=2027-02-30\r\n";
    std::string path = dir.Write("norvex.ini", ini);
    WatchConfig cfg = ReadWatchConfig(path);
    EXPECT_EQ(cfg.parallel, 8);
    EXPECT_EQ(cfg.passSeconds, 10) << "at least ten seconds";
    // 64 slots minus the two rejected ones leaves 62. Slots 63 and 64 are kept because a different
    // path on a known host is not a duplicate.
    ASSERT_EQ(cfg.userSites.size(), 62u);
    ASSERT_EQ(cfg.skipped.size(), 2u);
    // Skipped entries keep their slot number and reason, in slot order.
    EXPECT_EQ(cfg.skipped[0].slot, 61);
    EXPECT_EQ(cfg.skipped[0].problem, SiteProblem::NotWeb);
    EXPECT_EQ(cfg.skipped[1].slot, 62);
    EXPECT_EQ(cfg.skipped[1].problem, SiteProblem::Duplicate);
    // Index 60 is slot 63. Slots 61 and 62 were dropped, and the kept sites close up in slot
    // order.
    const WatchedSite &shop = cfg.userSites[60];
    EXPECT_TRUE(shop.expiryOnly);
    ASSERT_TRUE(shop.manualExpires);
    EXPECT_EQ(shop.manualExpires->Iso(), "2027-03-01");
    // An impossible date only leaves manualExpires empty. The site itself is still kept, as the
    // count of 62 shows.
    EXPECT_FALSE(cfg.userSites[61].manualExpires) << "no such day";

    // An empty settings record adds no SEO sites. The first site on a host is named by its host
    // alone, and a later one on the same host is named host plus path.
    auto sites = cfg.Sites(SettingsRecord{});
    ASSERT_EQ(sites.size(), 62u);
    EXPECT_EQ(sites[60].name, "site2.example.com/shop");
    EXPECT_EQ(sites[60].url, "https://site2.example.com/shop");
    EXPECT_EQ(sites[1].name, "site2.example.com");

    // Written back as read.
    ASSERT_TRUE(WriteWatchConfig(path, cfg));
    // Writing and then reading again must give the same count, settings and per-site keys.
    WatchConfig back = ReadWatchConfig(path);
    EXPECT_EQ(back.userSites.size(), 62u);
    EXPECT_EQ(back.parallel, 8);
    EXPECT_TRUE(back.userSites[60].expiryOnly);
    EXPECT_EQ(back.userSites[60].manualExpires->Iso(), "2027-03-01");
}

// Parts may be split by commas or semicolons, with spaces around them. Zero, negatives and repeats
// are dropped, and the rest are sorted from largest to smallest, so " 1, 60 ;7,7,0,-3" gives
// {60,7,1}. Text that yields no number falls back to {30,14,7,1}.
TEST(WatchConfig, Thresholds) {
    EXPECT_EQ(ParseThresholds("30,14,7,1"), (std::vector<int>{30, 14, 7, 1}));
    EXPECT_EQ(ParseThresholds(" 1, 60 ;7,7,0,-3"), (std::vector<int>{60, 7, 1}));
    EXPECT_EQ(ParseThresholds("none"), (std::vector<int>{30, 14, 7, 1}));
    EXPECT_EQ(ParseThresholds(""), (std::vector<int>{30, 14, 7, 1}));
    EXPECT_EQ(ThresholdsText({60, 7, 1}), "60,7,1");
}

TEST(WatchConfig, DefaultsRoundTripAndOlderSectionsUntouched) {
    test::TempDir dir;
    // The file holds only the older sections and no [WATCH] section, so reading it must give the
    // defaults.
    const std::string before = "[CONFIG]\r\nVersion=1.05\r\nAutoSeo=1\r\n[ADDRESS]\r\n"
                               "url_0=www.example.com\r\nurl_1=blog.example.org\r\n";
    std::string ini = dir.Write("norvex.ini", before);

    WatchConfig def = ReadWatchConfig(ini);
    EXPECT_TRUE(def.enabled);
    EXPECT_TRUE(def.seoSites);
    EXPECT_EQ(def.failuresBeforeDown, 2);
    EXPECT_EQ(def.httpMinutes, 5);
    EXPECT_EQ(def.thresholds, (std::vector<int>{30, 14, 7, 1}));
    EXPECT_TRUE(def.userSites.empty());

    WatchConfig cfg = def;
    cfg.failuresBeforeDown = 3;
    cfg.thresholds = {21, 3};
    WatchedSite shop, blog;
    ASSERT_TRUE(ParseWatchedUrl("https://shop.example.net/", shop));
    shop.httpMinutes = 1;
    // A non-ASCII keyword checks that UTF-8 bytes survive the write and the read.
    shop.keyword = "加入购物车";
    shop.rule = KeywordRule::MustAppear;
    // This host also appears in the [ADDRESS] list, so the merge below has to resolve it.
    ASSERT_TRUE(ParseWatchedUrl("http://blog.example.org/", blog)); // also an SEO site
    blog.httpMinutes = 5;
    cfg.userSites = {shop, blog};
    ASSERT_TRUE(WriteWatchConfig(ini, cfg));
    std::string after = dir.Read("norvex.ini");
    // The watch sections are written after the existing text. The old sections must come first,
    // unchanged.
    EXPECT_EQ(after.substr(0, before.size()), before) << "older sections are kept byte for byte";

    WatchConfig back = ReadWatchConfig(ini);
    EXPECT_EQ(back.failuresBeforeDown, 3);
    EXPECT_EQ(back.thresholds, (std::vector<int>{21, 3}));
    ASSERT_EQ(back.userSites.size(), 2u);
    EXPECT_EQ(back.userSites[0].url, "https://shop.example.net/");
    EXPECT_EQ(back.userSites[0].httpMinutes, 1);
    EXPECT_EQ(back.userSites[0].keyword, "加入购物车");
    EXPECT_EQ(back.userSites[0].rule, KeywordRule::MustAppear);
    EXPECT_EQ(back.userSites[1].httpMinutes, 5);

    // url_3 repeats url_0's host, so the four entries (three SEO, one user-only) merge into three
    // sites. SEO sites come first in list order and get https by default. The blog keeps the
    // user's http url but stays marked fromSeo. The shop, known only to the user, comes last.
    SettingsRecord seo;
    seo.SeoSites = {
        {"url_0", "www.example.com"}, {"url_1", "blog.example.org"}, {"url_3", "www.example.com"}};
    auto sites = back.Sites(seo);
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].url, "https://www.example.com/");
    EXPECT_TRUE(sites[0].fromSeo);
    EXPECT_EQ(sites[1].url, "http://blog.example.org/") << "the user's entry wins";
    EXPECT_TRUE(sites[1].fromSeo);
    EXPECT_EQ(sites[2].host, "shop.example.net");
    EXPECT_FALSE(sites[2].fromSeo);
    // With SEO sites turned off, only the two user sites remain.
    back.seoSites = false;
    EXPECT_EQ(back.Sites(seo).size(), 2u);

    // Fewer sites: the sections of the removed ones go.
    back.userSites.resize(1);
    ASSERT_TRUE(WriteWatchConfig(ini, back));
    EXPECT_EQ(dir.Read("norvex.ini").find("[WATCH_2]"), std::string::npos);
    EXPECT_EQ(ReadWatchConfig(ini).userSites.size(), 1u);
}

TEST(WatchSchedule, HttpByIntervalDailyChecksOnceADay) {
    WatchedSite site;
    ASSERT_TRUE(ParseWatchedUrl("https://www.example.com/", site));
    site.httpMinutes = 5;
    WatchedSite plain;
    ASSERT_TRUE(ParseWatchedUrl("http://plain.example.com/", plain));
    WatchSchedule s;
    // Times are in milliseconds, so min is one minute.
    const uint64_t min = 60 * 1000;
    struct Step {
        uint64_t at;
        bool http, cert, domain;
    };
    // HTTP comes due every 5 minutes after the last check. At 9 minutes nothing is due because the
    // last HTTP check was at 5, so the next is at 10. The certificate and domain checks come due
    // again only a full day later.
    const Step steps[] = {
        {0, true, true, true},          {1 * min, false, false, false},
        {5 * min, true, false, false},  {9 * min, false, false, false},
        {10 * min, true, false, false}, {24 * 60 * min, true, true, true},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.at / min);
        DueChecks due = s.Due(site, st.at);
        EXPECT_EQ(due.http, st.http);
        EXPECT_EQ(due.cert, st.cert);
        EXPECT_EQ(due.domain, st.domain);
        // Done records, per site name, the time of each check that ran. Due compares against these
        // times.
        if (due.Any())
            s.Done(site.name, due, st.at);
    }
    // After the daily pass at 1440 minutes the next HTTP check is at 1445, so at 1442 the wait is
    // 3 minutes.
    EXPECT_EQ(s.WaitMs({site}, 24 * 60 * min + 2 * min), 3 * min);
    // The wait across several sites is the smallest one. A site that has never been checked makes
    // it 0.
    EXPECT_EQ(s.WaitMs({site, plain}, 24 * 60 * min), 0u) << "a new site is due at once";
    EXPECT_FALSE(s.Due(plain, 0).cert) << "no certificate check over plain HTTP";
    // A site with nothing to check daily waits only for its HTTP interval.
    WatchedSite local;
    // A plain-HTTP address has neither a certificate nor a registration to check, so only HTTP is
    // ever due. Its wait of 3 minutes at 2 minutes shows the default interval of 5.
    ASSERT_TRUE(ParseWatchedUrl("http://127.0.0.1:8080/", local));
    s.Done(local.name, s.Due(local, 0), 0);
    EXPECT_EQ(s.WaitMs({local}, 2 * min), 3 * min);
    // Reset drops the site's history, so every check is due again even 1 ms after the daily pass.
    s.Reset(site.name);
    DueChecks now = s.Due(site, 24 * 60 * min + 1);
    EXPECT_TRUE(now.http && now.cert && now.domain) << "check now runs everything";
}

} // namespace
} // namespace norvex
