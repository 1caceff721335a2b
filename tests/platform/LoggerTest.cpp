#include "platform/Logger.h"

#include "platform/Secrets.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace norvex {
namespace {

using test::TempDir;

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        log.ResetForTests();
        log.SetStderr(false);
        log.SetLevel(LogLevel::Debug);
        path = dir.Path() + "norvex.log";
        ASSERT_TRUE(log.SetFile(path));
    }
    void TearDown() override { log.ResetForTests(); }

    Logger &log = Logger::Instance();
    TempDir dir;
    std::string path;
};

TEST_F(LoggerTest, SecretsAreBlankedOut) {
    log.RedactSecret("s3cr3t-registered-value");
    struct Row {
        const char *in;
        const char *out;
    } rows[] = {
        {"token s3cr3t-registered-value used", "token *** used"},
        {"GET https://ann:pa55word@127.0.0.1:8443/x", "GET https://ann:***@127.0.0.1:8443/x"},
        {"GET /api?site=a&access_token=abcdef123&x=1", "GET /api?site=a&access_token=***&x=1"},
        {"apikey=K-123 password=hunter22 user=ann", "apikey=*** password=*** user=ann"},
        {"body {\"client_secret\": \"xyz987\", \"site\": \"a\"}",
         "body {\"client_secret\": \"***\", \"site\": \"a\"}"},
        {"header Authorization: Basic YW5uOnB3ZA==", "header Authorization: ***"},
        {"sent Bearer tok.en-123 to 127.0.0.1", "sent Bearer *** to 127.0.0.1"},
        {"site 127.0.0.1 down, status 503 (key facts unchanged)",
         "site 127.0.0.1 down, status 503 (key facts unchanged)"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(log.Scrub(r.in), r.out);
    }
}

TEST_F(LoggerTest, ClearTextFromTheSecretStoreNeverReachesTheFile) {
    SetSecretKeyFileOverride(dir.Path() + "secret.key");
    const std::string clear = "Opaque\xC3\xDC\xC2\xEB-4711";
    std::string stored = ProtectSecret(clear);
    ASSERT_EQ(UnprotectSecret(stored), clear);
    // An old file's clear value is a secret too.
    ASSERT_EQ(UnprotectSecret("plain-old-secret"), "plain-old-secret");
    LogError("smtp", "login with " + clear + " refused");
    LogInfo("smtp", "old value plain-old-secret");
    SetSecretKeyFileOverride("");
    std::string text = dir.Read("norvex.log");
    EXPECT_EQ(text.find("Opaque"), std::string::npos) << text;
    EXPECT_EQ(text.find("4711"), std::string::npos) << text;
    EXPECT_EQ(text.find("plain-old-secret"), std::string::npos) << text;
    EXPECT_NE(text.find("error smtp: login with *** refused"), std::string::npos) << text;
}

TEST_F(LoggerTest, OneLinePerEventInUtf8WithLevels) {
    log.SetLevel(LogLevel::Info);
    LogDebug("serve", "not written");
    LogInfo("serve", "pass done\nsecond line\x1b[2J");
    LogWarning("seo", "\xCA\xA7\xB0\xDC"); // "失败" in program text
    std::string text = dir.Read("norvex.log");
    EXPECT_EQ(text.find("not written"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find(" info serve: pass done\\nsecond line^[[2J\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" warning seo: \xE5\xA4\xB1\xE8\xB4\xA5\n"), std::string::npos) << text;
    // An ISO 8601 UTC stamp leads each line.
    EXPECT_EQ(text[4], '-');
    EXPECT_EQ(text[10], 'T');
    EXPECT_EQ(text.find('Z'), 23u);

    LogLevel level{};
    EXPECT_TRUE(ParseLogLevel(" WARN", level));
    EXPECT_EQ(level, LogLevel::Warning);
    EXPECT_TRUE(ParseLogLevel("7", level));
    EXPECT_EQ(level, LogLevel::Debug);
    EXPECT_FALSE(ParseLogLevel("loud", level));
}

TEST_F(LoggerTest, FileRotatesAtItsLimitKeepingThreeFiles) {
    ASSERT_TRUE(log.SetFile(path, 1000, 3));
    for (int i = 0; i < 100; ++i)
        LogInfo("test", "line number " + std::to_string(i) + std::string(40, '.'));
    struct stat st {};
    for (const char *name : {"norvex.log", "norvex.log.1", "norvex.log.2"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(::stat((dir.Path() + name).c_str(), &st), 0);
        EXPECT_LE(st.st_size, 1000);
        EXPECT_GT(st.st_size, 500);
        std::string text = dir.Read(name);
        EXPECT_EQ(text.back(), '\n') << "no line is split across files";
    }
    EXPECT_NE(::stat((dir.Path() + "norvex.log.3").c_str(), &st), 0);
    EXPECT_NE(dir.Read("norvex.log").find("line number 99."), std::string::npos);

    // Reopening goes on from the file's size instead of starting over.
    ASSERT_TRUE(log.SetFile(path, 1000, 3));
    LogInfo("test", "after reopen");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_LE(st.st_size, 1000);

    EXPECT_FALSE(log.SetFile(dir.Path() + "missing/dir/norvex.log"));
}

} // namespace
} // namespace norvex
