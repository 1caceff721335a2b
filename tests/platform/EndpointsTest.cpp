#include "platform/Endpoints.h"

#include "platform/Paths.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace norvex {
namespace {

class EndpointsTest : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("NORVEX_ENDPOINTS"); }
    void TearDown() override {
        SetEndpointsFileOverride("");
        SetSettingsFileOverride("");
        unsetenv("NORVEX_ENDPOINTS");
    }
    test::TempDir tmp;
};

TEST_F(EndpointsTest, BuiltInDefaultsForEveryService) {
    SetEndpointsFileOverride(tmp.Path() + "none.ini");
    for (const char *key : {"seo.baidu", "seo.google", "seo.yahoo", "seo.sogou", "seo.soso",
                            "seo.yodao", "seo.live", "alexa.data", "alexa.details", "trends",
                            "stats.api", "update", "maker.pages", "maker.help", "maker.link"}) {
        std::string v = Endpoint(key);
        EXPECT_TRUE(v.rfind("http://", 0) == 0 || v.rfind("https://", 0) == 0) << key << "=" << v;
    }
    EXPECT_EQ(EndpointInt("whois.port", 0), 43);
    EXPECT_EQ(Endpoint("no.such.key", "fallback"), "fallback");
    EXPECT_EQ(EndpointInt("no.such.key", 7), 7);
}

TEST_F(EndpointsTest, FileOverridesTheTable) {
    std::string file = tmp.Write("endpoints.ini", "[Endpoints]\r\n"
                                                  "seo.baidu = http://127.0.0.1:8080/\r\n"
                                                  "maker.help=http://127.0.0.1:9/help/\r\n"
                                                  "whois.port=4343\r\n"
                                                  "whois.bad=abc\r\n");
    SetEndpointsFileOverride(file);
    EXPECT_EQ(EndpointsFilePath(), file);
    EXPECT_EQ(Endpoint("seo.baidu"), "http://127.0.0.1:8080"); // trailing slash dropped
    EXPECT_EQ(Endpoint("maker.help"), "http://127.0.0.1:9/help/");
    EXPECT_EQ(EndpointInt("whois.port", 43), 4343);
    EXPECT_EQ(EndpointInt("whois.bad", 43), 43);
    EXPECT_NE(Endpoint("seo.google"), ""); // rows not in the file keep their default
}

TEST_F(EndpointsTest, EnvironmentThenSettingsFolder) {
    SetSettingsFileOverride(tmp.Path() + "norvex.ini");
    EXPECT_EQ(EndpointsFilePath(), tmp.Path() + "endpoints.ini");
    tmp.Write("endpoints.ini", "[endpoints]\nupdate=http://127.0.0.1:1\n");
    EXPECT_EQ(Endpoint("update"), "http://127.0.0.1:1");

    std::string env = tmp.Write("env.ini", "[endpoints]\nupdate=http://127.0.0.1:2\n");
    setenv("NORVEX_ENDPOINTS", env.c_str(), 1);
    EXPECT_EQ(EndpointsFilePath(), env);
    EXPECT_EQ(Endpoint("update"), "http://127.0.0.1:2");

    SetEndpointsFileOverride(tmp.Path() + "endpoints.ini");
    EXPECT_EQ(Endpoint("update"), "http://127.0.0.1:1");
}

} // namespace
} // namespace norvex
