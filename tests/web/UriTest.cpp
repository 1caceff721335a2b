#include "web/Uri.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

struct UriCase {
    const char *name;
    std::string input;
    std::string host;
    uint16_t port;
    std::string url;
    std::string path;
};

class UriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(UriTest, Splits) {
    const UriCase &c = GetParam();
    CUri u(c.input);
    EXPECT_EQ(u.GetHost(), c.host);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.url, c.url);
    EXPECT_EQ(u.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UriTest,
    ::testing::Values(
        UriCase{"Empty", "", "", 80, "", ""},
        UriCase{"BareHostUpperCase", "WWW.Example.COM", "www.example.com", 80,
                "http://www.example.com/", "/"},
        UriCase{"TrailingSlash", "www.example.com/", "www.example.com", 80,
                "http://www.example.com/", "/"},
        UriCase{"FullUrl", "http://www.example.com/a/b.html?q=1", "www.example.com", 80,
                "http://www.example.com/a/b.html?q=1", "/a/b.html?q=1"},
        UriCase{"QueryWithoutPath", "www.example.com?x=1", "www.example.com", 80,
                "http://www.example.com/?x=1", "/?x=1"},
        UriCase{"HttpsWritesPort443", "https://www.example.com", "www.example.com", 443,
                "https://www.example.com:443/", "/"},
        UriCase{"HttpsExplicitPort", "HTTPS://Secure.Example.com:8443/x", "secure.example.com",
                8443, "https://secure.example.com:8443/x", "/x"},
        UriCase{"ExplicitPort", "www.example.com:8080/path", "www.example.com", 8080,
                "http://www.example.com:8080/path", "/path"},
        UriCase{"Port80Written", "www.example.com:80", "www.example.com", 80,
                "http://www.example.com/", "/"},
        UriCase{"UserInfo", "http://user:pw@www.example.com:81/", "www.example.com", 81,
                "http://www.example.com:81/", "/"},
        UriCase{"Ipv6WithPort", "[::1]:8080/x", "[::1]", 8080, "http://[::1]:8080/x", "/x"},
        UriCase{"Ipv6", "http://[2001:DB8::1]/", "[2001:db8::1]", 80, "http://[2001:db8::1]/", "/"},
        UriCase{"Blanks", "  www.example.com \r\n", "www.example.com", 80,
                "http://www.example.com/", "/"},
        UriCase{"BlankInPath", "example.com/a b", "example.com", 80, "http://example.com/a%20b",
                "/a%20b"},
        UriCase{"ChineseName", "你好.中国", "你好.中国", 80, "http://你好.中国/", "/"},
        UriCase{"JunkSchemeOnly", "http://", "", 80, "", ""},
        UriCase{"JunkBlankInHost", "ab cd.com", "", 80, "", ""},
        UriCase{"JunkMarkup", "<script>", "", 80, "", ""},
        UriCase{"JunkPortText", "host:abc", "", 80, "", ""},
        UriCase{"JunkPortTooBig", "host:99999", "", 80, "", ""},
        UriCase{"JunkPortZero", "host:0", "", 80, "", ""},
        UriCase{"JunkOpenBracket", "[::1", "", 80, "", ""},
        UriCase{"JunkNoHost", "http://:80/", "", 80, "", ""},
        UriCase{"JunkOtherScheme", "ftp://x.com", "", 80, "", ""},
        UriCase{"JunkUserInfoOnly", "user@", "", 80, "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Uri, TextIsLowerCasedWhenParsed) {
    CUri u("WWW.A.COM/Path");
    EXPECT_EQ(u.text, "www.a.com/path");
    CUri junk("A B");
    EXPECT_EQ(junk.text, "a b");
}

TEST(Uri, NoSecondScheme) {
    CUri u("http://www.a.com");
    EXPECT_EQ(u.url, "http://www.a.com/");
    CUri s("https://www.a.com/");
    EXPECT_EQ(s.url, "https://www.a.com:443/");
}

TEST(Uri, ParseLeavesOutputsAloneWhenItCannotSplit) {
    CUri u("x");
    u.text = "bad host";
    std::string scheme = "s", host = "h", path = "p";
    uint16_t port = 1;
    EXPECT_FALSE(u.Parse(scheme, host, path, port));
    EXPECT_EQ(scheme + host + path, "shp");
    EXPECT_EQ(port, 1);
    u.text.clear();
    EXPECT_FALSE(u.Parse(scheme, host, path, port));
}

} // namespace
} // namespace norvex
