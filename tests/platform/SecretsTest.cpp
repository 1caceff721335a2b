#include "platform/Secrets.h"

#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvex {
namespace {

using test::TempDir;

class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyPath = dir.Path() + "keys/secret.key";
        SetSecretKeyFileOverride(keyPath);
    }
    void TearDown() override { SetSecretKeyFileOverride(""); }

    TempDir dir;
    std::string keyPath;
};

TEST_F(SecretsTest, RoundTripWithoutClearText) {
    const std::string clear = "p\xC3\xDC\xC2\xEBw0rd-with-some-length";
    std::string stored = ProtectSecret(clear);
    ASSERT_EQ(stored.rfind("enc:", 0), 0u) << stored;
    EXPECT_EQ(stored.find("w0rd"), std::string::npos);
    EXPECT_EQ(stored.find_first_of(" \t\r\n\"="), std::string::npos);
    EXPECT_EQ(UnprotectSecret(stored), clear);

    std::string again = ProtectSecret(clear);
    EXPECT_NE(again, stored) << "each value gets its own nonce";
    EXPECT_EQ(UnprotectSecret(again), clear);

    struct stat st {};
    ASSERT_EQ(::stat(keyPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST_F(SecretsTest, KeyOutlivesTheProcessCache) {
    std::string stored = ProtectSecret("abc");
    SetSecretKeyFileOverride(keyPath); // drops the cached key
    EXPECT_EQ(UnprotectSecret(stored), "abc");
}

TEST_F(SecretsTest, OlderAndDamagedValues) {
    EXPECT_EQ(ProtectSecret(""), "");
    EXPECT_EQ(UnprotectSecret(""), "");
    EXPECT_EQ(UnprotectSecret("hunter2"), "hunter2");
    EXPECT_EQ(UnprotectSecret("ENC:abc"), "ENC:abc");

    std::string stored = ProtectSecret("secret");
    std::string flipped = stored;
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    const std::string bad[] = {"enc:", "enc:!!!!", "enc:QUJD", flipped,
                               stored.substr(0, stored.size() - 4)};
    for (const std::string &b : bad)
        EXPECT_EQ(UnprotectSecret(b), "") << b;
}

TEST_F(SecretsTest, AnotherKeyCannotOpenIt) {
    std::string stored = ProtectSecret("secret");
    SetSecretKeyFileOverride(dir.Path() + "other.key");
    EXPECT_EQ(UnprotectSecret(stored), "");
    struct stat st {};
    EXPECT_NE(::stat((dir.Path() + "other.key").c_str(), &st), 0) << "reading makes no key";
}

TEST_F(SecretsTest, NoKeyMeansNothingStored) {
    dir.Write("file", "x");
    SetSecretKeyFileOverride(dir.Path() + "file/secret.key");
    EXPECT_EQ(ProtectSecret("secret"), "");

    std::string damaged = dir.Write("short.key", "0123456789");
    SetSecretKeyFileOverride(damaged);
    EXPECT_EQ(ProtectSecret("secret"), "");
    EXPECT_EQ(dir.Read("short.key"), "0123456789");
}

// Two processes creating the key at once end up with one key between them.
TEST_F(SecretsTest, ProcessesAgreeOnANewKey) {
    for (int round = 0; round < 5; ++round) {
        std::string path = dir.Path() + "race" + std::to_string(round) + "/secret.key";
        int go[2], out[2][2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t pids[2];
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(::pipe(out[c]), 0);
            pids[c] = ::fork();
            ASSERT_GE(pids[c], 0);
            if (pids[c] == 0) {
                ::close(go[1]);
                char b;
                if (::read(go[0], &b, 1) != 0)
                    ::_exit(2);
                SetSecretKeyFileOverride(path);
                std::string s = ProtectSecret("shared-" + std::to_string(c));
                ssize_t n = ::write(out[c][1], s.data(), s.size());
                ::_exit(n == static_cast<ssize_t>(s.size()) && !s.empty() ? 0 : 1);
            }
            ::close(out[c][1]);
        }
        ::close(go[0]);
        ::close(go[1]); // both children start now
        std::string stored[2];
        for (int c = 0; c < 2; ++c) {
            char buf[512];
            for (ssize_t n; (n = ::read(out[c][0], buf, sizeof buf)) > 0;)
                stored[c].append(buf, static_cast<size_t>(n));
            ::close(out[c][0]);
            int status = 0;
            ASSERT_EQ(::waitpid(pids[c], &status, 0), pids[c]);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        SetSecretKeyFileOverride(path);
        EXPECT_EQ(UnprotectSecret(stored[0]), "shared-0");
        EXPECT_EQ(UnprotectSecret(stored[1]), "shared-1");
    }
}

} // namespace
} // namespace norvex
