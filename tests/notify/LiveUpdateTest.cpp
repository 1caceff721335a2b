#include "notify/LiveUpdate.h"
#include "HttpTestServer.h"
#include "notify/LiveUpdateDownload.h"
#include "notify/LiveUpdateHandOver.h"
#include "platform/Endpoints.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace norvex {
namespace {

TEST(LiveUpdateTest, VersionFile) {
    const struct {
        const char *text;
        double version, size;
    } cases[] = {
        {"1.06|204800", 1.06, 204800},
        {"1.05|999", 1.05, 999},
        {"  1.1 \t|  300 \r\n", 1.1, 300},
        {"junk|12", 0, 12},
        {"1.06", 1.05, 1.05}, // no "|": both parts read as empty
        {"|300", 1.05, 1.05},
        {"1.06|", 1.06, 1.05},
        {"2x|7k", 2, 7},
        {"1.07|8|9", 1.07, 8},
        {"", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(ParseVersionFile(c.text, false), c.version) << c.text;
        EXPECT_DOUBLE_EQ(ParseVersionFile(c.text, true), c.size) << c.text;
    }
}

TEST(LiveUpdateTest, Decision) {
    using A = UpdateAction;
    const struct {
        int autoUpdate;
        double version;
        const char *cmd;
        bool managed;
        A action;
    } cases[] = {
        {1, 1.06, "/opt/norvex", false, A::kAsk},
        {1, 1.05, "/opt/norvex", false, A::kNone},
        {1, 0, "/opt/norvex", false, A::kNone},
        {0, 1.06, "/opt/norvex", false, A::kNone},
        {1, 1.06, "/tmp/Del1/norvex 9$temp$/opt/norvex", false, A::kRunUpdater},
        {1, 1.05, "/tmp/Del1/norvex 9$temp$/opt/norvex", false, A::kNone},
        {1, 1.06, "/usr/bin/norvex", true, A::kPackageManaged},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecideUpdate(c.autoUpdate, c.version, c.cmd, c.managed).action, c.action)
            << c.cmd << " " << c.version;
    EXPECT_TRUE(IsPackageManagedInstall("/usr/bin/norvex"));
    test::TempDir dir;
    EXPECT_FALSE(IsPackageManagedInstall(dir.Write("norvex", "x")));
    EXPECT_TRUE(IsPackageManagedInstall(""));
}

TEST(LiveUpdateTest, ProgressTexts) {
    UpdateProgress p = ProgressFor(51200, 0, 204800, false);
    EXPECT_EQ(p.text, "下载进度(   50.00K/  200.00K)");
    EXPECT_EQ(p.bar, 25);
    p = ProgressFor(0, 0, 204800, false);
    EXPECT_EQ(p.text, "下载进度(0K/  200.00K)");
    EXPECT_EQ(p.bar, 0);
    // The announced length wins when it is larger than the version file's size.
    p = ProgressFor(1024, 4096, 1, false);
    EXPECT_EQ(p.text, "下载进度(    1.00K/    4.00K)");
    EXPECT_EQ(p.bar, 25);
    p = ProgressFor(204800, 0, 204800, true);
    EXPECT_EQ(p.text, "下载进度(  200.00K/  200.00K)");
    EXPECT_EQ(p.bar, 100);
    // No size known at all, or more than announced: the bar stays within 0..100.
    EXPECT_EQ(ProgressFor(5000, 0, 0, false).bar, 0);
    EXPECT_EQ(ProgressFor(5000, 0, 0, false).text, "下载进度(    4.88K/0K)");
    EXPECT_EQ(ProgressFor(5000, 100, 1, false).bar, 100);
}

TEST(LiveUpdateTest, HandOverCommandLineRoundTrip) {
    std::string line = HandOverCommandLine("/tmp/Del12/norvex", 5, "/home/u/My Apps/norvex");
    EXPECT_EQ(line, "/tmp/Del12/norvex 5$temp$/home/u/My Apps/norvex");
    EXPECT_TRUE(IsUpdaterCommandLine(line));
    int handle = 0;
    std::string old;
    ASSERT_TRUE(ParseHandOver(line, handle, old));
    EXPECT_EQ(handle, 5);
    EXPECT_EQ(old, "/home/u/My Apps/norvex");
    // Everything after the first marker is the path; a missing handle reads -1.
    ASSERT_TRUE(ParseHandOver("x update $temp$/a $temp$ b", handle, old));
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(old, "/a $temp$ b");
    EXPECT_FALSE(ParseHandOver("/opt/norvex", handle, old));
    EXPECT_FALSE(ParseHandOver("/opt/norvex 5$temp$", handle, old));
    EXPECT_FALSE(IsUpdaterCommandLine("/opt/norvex --temp"));

    auto state = LiveUpdateState::FromCommandLine(line);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->m_tempPath, "/home/u/My Apps/norvex.temp");
    EXPECT_EQ(state->TargetPath(), "/home/u/My Apps/norvex");
}

struct KeyPair {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    KeyPair() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    std::string PublicHex() const {
        char hex[sizeof pk * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
        return hex;
    }
    std::string Sign(const std::string &data) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(data.data()),
                             data.size(), sk);
        return std::string(reinterpret_cast<char *>(sig), sizeof sig);
    }
};

TEST(LiveUpdateTest, SignatureCheck) {
    KeyPair key, other;
    std::string data = "#!/bin/sh\necho new\n";
    std::string sig = key.Sign(data);
    std::string flipped = sig;
    flipped[10] ^= 1;
    EXPECT_TRUE(VerifyUpdateSignature(data, sig, key.PublicHex()));
    EXPECT_FALSE(VerifyUpdateSignature(data + " ", sig, key.PublicHex()));
    EXPECT_FALSE(VerifyUpdateSignature(data, flipped, key.PublicHex()));
    EXPECT_FALSE(VerifyUpdateSignature(data, sig.substr(0, 63), key.PublicHex()));
    EXPECT_FALSE(VerifyUpdateSignature(data, sig, other.PublicHex()));
    EXPECT_FALSE(VerifyUpdateSignature(data, sig, "not a key"));
    EXPECT_FALSE(VerifyUpdateSignature(data, sig, key.PublicHex().substr(2)));
    EXPECT_FALSE(VerifyUpdateSignature(data, "", key.PublicHex()));
}

// The publisher's signatures (openssl) verify with the program's check (libsodium).
TEST(LiveUpdateTest, PublisherOutputVerifies) {
    if (::access("/usr/bin/openssl", X_OK) != 0)
        GTEST_SKIP() << "openssl is not installed";
    test::TempDir dir;
    std::string tool = std::string(NORVEX_SOURCE_DIR) + "/tools/publish-update";
    std::string key = dir.Path() + "secret.pem";
    std::string exe = dir.Write("build", "new program bytes");
    std::string pubFile = dir.Path() + "pub.txt";
    ASSERT_EQ(std::system(("'" + tool + "' keygen '" + key + "' > '" + pubFile + "'").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(std::system(("'" + tool + "' sign '" + key + "' '" + exe + "' 1.06 '" + dir.Path() +
                           "out' > /dev/null")
                              .c_str()),
              0);
    std::string pub = Trim(dir.Read("pub.txt"));
    EXPECT_EQ(pub.size(), 64u);
    EXPECT_EQ(dir.Read("out/version.cz"), "1.06|17");
    EXPECT_EQ(dir.Read("out/norvex.exe"), "new program bytes");
    EXPECT_TRUE(VerifyUpdateSignature("new program bytes", dir.Read("out/norvex.exe.sig"), pub));
    // Refuses to overwrite a key and to publish a version that is not a number.
    EXPECT_NE(std::system(("'" + tool + "' keygen '" + key + "' 2>/dev/null").c_str()), 0);
    EXPECT_NE(std::system(("'" + tool + "' sign '" + key + "' '" + exe + "' 1.0x '" + dir.Path() +
                           "out' 2>/dev/null")
                              .c_str()),
              0);
}

// A child process that runs until the test closes `release`.
struct Child {
    pid_t pid = -1;
    int release = -1;
    Child() {
        int p[2];
        EXPECT_EQ(::pipe(p), 0);
        pid = ::fork();
        if (pid == 0) {
            ::close(p[1]);
            char c;
            (void)!::read(p[0], &c, 1);
            ::_exit(0);
        }
        ::close(p[0]);
        release = p[1];
    }
    void End() {
        if (release >= 0)
            ::close(release);
        release = -1;
    }
    ~Child() {
        End();
        ::waitpid(pid, nullptr, 0);
    }
};

TEST(LiveUpdateTest, WaitsForTheOldProcessBounded) {
    Child child;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0u));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(IsProcessHandle(fd));
    EXPECT_EQ(WaitForProcessEnd(fd, std::chrono::milliseconds(50)), WaitResult::kTimedOut);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(WaitForProcessEnd(fd, std::chrono::seconds(60), stop.get_token()),
              WaitResult::kStopped);
    child.End();
    EXPECT_EQ(WaitForProcessEnd(fd, std::chrono::seconds(60)), WaitResult::kEnded);
    ::close(fd);
    // Something that is not a process handle has nothing to wait for.
    EXPECT_FALSE(IsProcessHandle(0));
    EXPECT_FALSE(IsProcessHandle(-1));
    EXPECT_EQ(WaitForProcessEnd(-1, std::chrono::seconds(60)), WaitResult::kEnded);
}

class UpdateServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\nupdate=" + server.Base() +
                                           "\nupdate.pubkey=" + key.PublicHex() + "\n"));
        target = dir.Write("my app/norvex", "old program");
        ::chmod(target.c_str(), 0751);
    }
    void TearDown() override { SetEndpointsFileOverride(""); }
    void Publish(const std::string &exe, const std::string &sig) {
        server.Serve("/version.cz", Format("1.06|%zu", exe.size()));
        server.Serve("/norvex.exe", exe, 200, "application/octet-stream");
        if (!sig.empty())
            server.Serve("/norvex.exe.sig", sig, 200, "application/octet-stream");
    }
    std::shared_ptr<LiveUpdateState> Run(int handle = -1) {
        auto state = LiveUpdateState::FromCommandLine(
            HandOverCommandLine("/tmp/Del0/norvex", handle, target));
        state->Run({});
        return state;
    }
    bool TempLeft() const { return ::access((target + ".temp").c_str(), F_OK) == 0; }
    test::HttpTestServer server;
    test::TempDir dir;
    KeyPair key;
    std::string target;
};

TEST_F(UpdateServerTest, ReadsTheVersionFile) {
    server.Serve("/version.cz", " 1.1 | 300 ");
    EXPECT_DOUBLE_EQ(ReadVersionFile(false), 1.1);
    EXPECT_DOUBLE_EQ(ReadVersionFile(true), 300);
    server.Serve("/version.cz", "");
    EXPECT_DOUBLE_EQ(ReadVersionFile(false), 0);
    SetEndpointsFileOverride(dir.Write("gone.ini", "[endpoints]\nupdate=http://127.0.0.1:1\n"));
    EXPECT_DOUBLE_EQ(ReadVersionFile(false), 0);
}

TEST_F(UpdateServerTest, SignedDownloadReplacesTheOldFile) {
    std::string exe(300000, 'n');
    Publish(exe, key.Sign(exe));
    auto state = Run();
    UpdateProgress p = PollUpdateProgress(*state);
    EXPECT_EQ(p.outcome, UpdateProgress::Outcome::kReplaced) << p.message;
    EXPECT_EQ(p.bar, 100);
    EXPECT_EQ(p.text, "下载进度(  292.97K/  292.97K)");
    EXPECT_TRUE(state->m_done.load());
    EXPECT_EQ(state->m_downloadedBytes.load(), 300000);
    EXPECT_EQ(dir.Read("my app/norvex"), exe);
    EXPECT_FALSE(TempLeft());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0751u);
}

TEST_F(UpdateServerTest, RefusedDownloadsLeaveTheOldProgram) {
    KeyPair other;
    std::string exe = "new program";
    const struct {
        const char *name;
        std::string served, sig;
        const char *message;
    } cases[] = {
        {"tampered", exe + "!", key.Sign(exe), kUpdateSignatureBadText},
        {"other key", exe, other.Sign(exe), kUpdateSignatureBadText},
        {"short signature", exe, key.Sign(exe).substr(1), kUpdateSignatureBadText},
        {"no signature", exe, "", kUpdateSignatureMissingText},
    };
    for (const auto &c : cases) {
        test::HttpTestServer fresh;
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\nupdate=" + fresh.Base() +
                                           "\nupdate.pubkey=" + key.PublicHex() + "\n"));
        fresh.Serve("/version.cz", "1.06|11");
        fresh.Serve("/norvex.exe", c.served);
        if (!c.sig.empty())
            fresh.Serve("/norvex.exe.sig", c.sig);
        auto state = Run();
        UpdateProgress p = PollUpdateProgress(*state);
        EXPECT_EQ(p.outcome, UpdateProgress::Outcome::kFailed) << c.name;
        EXPECT_EQ(p.message, c.message) << c.name;
        EXPECT_EQ(dir.Read("my app/norvex"), "old program") << c.name;
        EXPECT_FALSE(TempLeft()) << c.name;
    }
}

TEST_F(UpdateServerTest, DownloadFailureAndAnOldProcessThatStays) {
    server.Serve("/version.cz", "1.06|11");
    auto state = Run();
    EXPECT_EQ(PollUpdateProgress(*state).outcome, UpdateProgress::Outcome::kFailed);
    EXPECT_EQ(state->Failure(), kUpdateDownloadFailedText);
    EXPECT_FALSE(state->m_done.load());

    std::string exe = "new program";
    Publish(exe, key.Sign(exe));
    Child old;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, old.pid, 0u));
    ASSERT_GE(fd, 3);
    auto waiting =
        LiveUpdateState::FromCommandLine(HandOverCommandLine("/tmp/Del0/norvex", fd, target));
    waiting->oldProcessTimeout = std::chrono::milliseconds(100);
    waiting->Run({});
    EXPECT_EQ(waiting->Failure(), kUpdateOldRunningText);
    EXPECT_EQ(dir.Read("my app/norvex"), "old program");
    EXPECT_FALSE(TempLeft());
    // The state owns the handle it took over and keeps it from the program it starts.
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST_F(UpdateServerTest, CancelLeavesTheOldProgram) {
    std::string exe = "new program";
    Publish(exe, key.Sign(exe));
    auto early = LiveUpdateState::FromCommandLine(HandOverCommandLine("/c", -1, target));
    early->Cancel();
    early->Run({});
    EXPECT_EQ(early->Failure(), kUpdateCancelledText);

    // Cancelled at whatever step it has reached, even while waiting for an old process that
    // does not end: it stops at once and changes nothing.
    Child old;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, old.pid, 0u));
    ASSERT_GE(fd, 3);
    auto state = LiveUpdateState::FromCommandLine(HandOverCommandLine("/c", fd, target));
    std::thread worker([state] { state->Run({}); });
    state->Cancel();
    worker.join();
    EXPECT_EQ(PollUpdateProgress(*state).outcome, UpdateProgress::Outcome::kFailed);
    EXPECT_EQ(state->Failure(), kUpdateCancelledText);
    EXPECT_EQ(dir.Read("my app/norvex"), "old program");
    EXPECT_FALSE(TempLeft());
}

} // namespace
} // namespace norvex
