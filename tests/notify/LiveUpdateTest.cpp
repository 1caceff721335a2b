#include "notify/LiveUpdate.h"
#include "HttpTestServer.h"
#include "notify/LiveUpdateDownload.h"
#include "notify/LiveUpdateHandOver.h"
#include "platform/Endpoints.h"
#include "platform/Text.h"
#include "support/UpdateSigner.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <functional>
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
        {"inf|nan", 0, 0},
        {"5\t| 555e555", 5, 0},
        {"-infinity|1e309", 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(ParseVersionFile(c.text, false), c.version) << c.text;
        EXPECT_DOUBLE_EQ(ParseVersionFile(c.text, true), c.size) << c.text;
    }
}

// Where a version must be read (the command line's update), only "VERSION|SIZE" with a
// plain number above 0 is one; everything the lenient reading above takes as the own
// version or as 0 is refused.
TEST(LiveUpdateTest, ServerVersionIsAPlainNumber) {
    const struct {
        const char *text;
        std::optional<double> version;
    } cases[] = {
        {"1.06|204800", 1.06},
        {"  1.1 \t|  300 \r\n", 1.1},
        {"2|1", 2},
        {"1.06", std::nullopt},
        {"<html><body>maintenance</body></html>", std::nullopt},
        {"|123", std::nullopt},
        {"-5|1", std::nullopt},
        {"0|1", std::nullopt},
        {"0.00|1", std::nullopt},
        {"1.06|", std::nullopt},
        {"1.06|12k", std::nullopt},
        {"2x|7", std::nullopt},
        {"1.|7", std::nullopt},
        {".5|7", std::nullopt},
        {"1e3|7", std::nullopt},
        {"inf|1", std::nullopt},
        {"1.07|8|9", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServerVersion(c.text), c.version) << c.text;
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
        if (!test::TrustedUpdateKeysFile::Usable())
            GTEST_SKIP() << "needs root: only root can make a keys file the updater trusts";
        trusted = std::make_unique<test::TrustedUpdateKeysFile>(
            std::vector<std::string>{key.PublicHex()});
        UseServer(server);
        target = dir.Write("my app/norvex", "old program");
        ::chmod(target.c_str(), 0751);
    }
    void TearDown() override { SetEndpointsFileOverride(""); }
    void UseServer(const test::HttpTestServer &s, const std::string &extra = "") {
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\nupdate=" + s.Base() + "\n" + extra));
    }
    void Publish(const std::string &exe, const std::string &sig) {
        server.Serve("/version.cz", Format("1.06|%zu", exe.size()));
        server.Serve("/norvex.exe", exe, 200, "application/octet-stream");
        if (!sig.empty())
            server.Serve("/norvex.exe.sig", sig, 200, "application/octet-stream");
    }
    std::shared_ptr<LiveUpdateState> Prepare(int handle = -1) {
        return LiveUpdateState::FromCommandLine(
            HandOverCommandLine("/tmp/Del0/norvex", handle, target));
    }
    std::shared_ptr<LiveUpdateState> Run(int handle = -1) {
        auto state = Prepare(handle);
        state->Run({});
        return state;
    }
    bool TempLeft() const { return ::access((target + ".temp").c_str(), F_OK) == 0; }
    test::HttpTestServer server;
    test::TempDir dir;
    test::UpdateSigner key;
    std::unique_ptr<test::TrustedUpdateKeysFile> trusted;
    std::string target;
};

TEST_F(UpdateServerTest, ReadsTheVersionFile) {
    server.Serve("/version.cz", " 1.1 | 300 ");
    EXPECT_DOUBLE_EQ(ReadVersionFile(false), 1.1);
    EXPECT_DOUBLE_EQ(ReadVersionFile(true), 300);
    VersionFile file = FetchVersionFile();
    EXPECT_TRUE(file.ok);
    EXPECT_EQ(file.text, " 1.1 | 300 ");
    EXPECT_EQ(VersionField(file.text), "1.1");
    server.Serve("/version.cz", "");
    EXPECT_DOUBLE_EQ(ReadVersionFile(false), 0);
    EXPECT_TRUE(FetchVersionFile().ok);
    // A reachable file without "|" reads as the own version: no update.
    server.Serve("/version.cz", "1.09");
    EXPECT_DOUBLE_EQ(ReadVersionFile(false), 1.05);
    EXPECT_EQ(VersionField("1.09"), "");

    // A fetch that failed is not a version file, whatever its body said.
    const struct {
        const char *name;
        std::function<void(test::HttpTestServer &)> serve;
        const char *error;
    } failures[] = {
        {"404", [](test::HttpTestServer &) {}, "HTTP 404"},
        {"500", [](test::HttpTestServer &s) { s.Serve("/version.cz", "9.99|1", 500); }, "HTTP 500"},
        {"reset mid-body",
         [](test::HttpTestServer &s) {
             s.On("/version.cz", [](const test::TestRequest &) {
                 test::TestResponse r;
                 r.body = "9.99|" + std::string(5000, '1');
                 r.cutAfter = 6;
                 return r;
             });
         },
         nullptr},
        {"over the cap",
         [](test::HttpTestServer &s) {
             s.On("/version.cz", [](const test::TestRequest &) {
                 test::TestResponse r;
                 r.endless = true;
                 r.chunkSize = 4096;
                 return r;
             });
         },
         "larger than 65536 bytes"},
    };
    for (const auto &f : failures) {
        test::HttpTestServer fresh;
        f.serve(fresh);
        UseServer(fresh);
        EXPECT_DOUBLE_EQ(ReadVersionFile(false), 0) << f.name;
        VersionFile failed = FetchVersionFile();
        EXPECT_FALSE(failed.ok) << f.name;
        EXPECT_FALSE(failed.error.empty()) << f.name;
        if (f.error) {
            EXPECT_EQ(failed.error, f.error) << f.name;
        }
    }
    UseServer(server);
    SetEndpointsFileOverride(dir.Write("gone.ini", "[endpoints]\nupdate=http://127.0.0.1:1\n"));
    EXPECT_DOUBLE_EQ(ReadVersionFile(false), 0);
}

// Numbers from the server are kept within int before they become one: NaN, infinities
// and huge values were converted with undefined results.
TEST_F(UpdateServerTest, SizeFieldIsKeptWithinRange) {
    const struct {
        const char *field;
        int bytes;
    } cases[] = {
        {"204800.9", 204800},
        {"1e300", INT_MAX},
        {"-1e300", 0},
        {"inf", 0}, // no number: read as unreadable text is
        {"-inf", 0},
        {"nan", 0},
        {"-5", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"4294967296.5", INT_MAX},
        {"junk", 0},
    };
    for (const auto &c : cases) {
        server.Serve("/version.cz", Format("1.06|%s", c.field));
        auto state = Run(); // no program is served: it stops after reading the size
        EXPECT_EQ(state->m_sizeField.load(), c.bytes) << c.field;
        EXPECT_EQ(state->Failure(), kUpdateDownloadFailedText) << c.field;
        EXPECT_EQ(SizeFieldBytes(ParseVersionFile(Format("1.06|%s", c.field), true)), c.bytes)
            << c.field;
    }
    UpdateProgress p = ProgressFor(0, 0, SizeFieldBytes(1e300), false);
    EXPECT_EQ(p.bar, 0);
    EXPECT_EQ(p.text, "下载进度(0K/2097152.00K)");
}

TEST_F(UpdateServerTest, SignedDownloadReplacesTheOldFile) {
    std::string exe(300000, 'n');
    Publish(exe, key.SignUpdate("1.06", exe));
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

// The signed version is the version file's first field without the blanks around it;
// a program sent in chunks of unknown total length is written as it comes.
TEST_F(UpdateServerTest, SignedVersionIsTheTrimmedFirstFieldOfTheVersionFile) {
    std::string exe(3u << 20, 'c');
    for (size_t i = 0; i < exe.size(); i += 4093)
        exe[i] = static_cast<char>(i);
    server.Serve("/version.cz", Format(" \t1.06 \t| %zu \r\n", exe.size()));
    server.On("/norvex.exe", [exe](const test::TestRequest &) {
        test::TestResponse r;
        r.body = exe;
        r.chunkSize = 100000;
        return r;
    });
    server.Serve("/norvex.exe.sig", key.SignUpdate("1.06", exe));
    auto state = Run();
    EXPECT_EQ(state->GetStage(), LiveUpdateState::Stage::kReplaced) << state->Failure();
    EXPECT_EQ(dir.Read("my app/norvex"), exe);
    EXPECT_EQ(state->m_sizeField.load(), static_cast<int>(exe.size()));
}

TEST_F(UpdateServerTest, RefusedDownloadsLeaveTheOldProgram) {
    test::UpdateSigner foreign;
    std::string exe = "new program";
    const struct {
        const char *name;
        std::string versionFile, served, sig, endpointsExtra;
        const char *message;
        size_t cap = 0;
        size_t cutAfter = 0;
    } cases[] = {
        {"tampered", "1.06|11", exe + "!", key.SignUpdate("1.06", exe), "",
         kUpdateSignatureBadText},
        {"other key", "1.06|11", exe, foreign.SignUpdate("1.06", exe), "", kUpdateSignatureBadText},
        // What was done to the program: the key named in the user's endpoints file.
        {"foreign key named in the endpoints file", "1.06|11", exe, foreign.SignUpdate("1.06", exe),
         "update.pubkey=" + foreign.PublicHex() + "\n", kUpdateSignatureBadText},
        {"foreign key named in the endpoints file, bare program signed", "1.06|11", exe,
         foreign.Sign(exe), "update.pubkey=" + foreign.PublicHex() + "\n", kUpdateSignatureBadText},
        {"signature of the bare program", "1.06|11", exe, key.Sign(exe), "",
         kUpdateSignatureBadText},
        // An older signed build offered again as newer.
        {"signed for another version", "1.06|11", exe, key.SignUpdate("1.04", exe), "",
         kUpdateSignatureBadText},
        {"older version offered", "1.04|11", exe, key.SignUpdate("1.04", exe), "",
         kUpdateDownloadFailedText},
        {"version file without a version", "junk", exe, key.SignUpdate("junk", exe), "",
         kUpdateDownloadFailedText},
        {"short signature", "1.06|11", exe, key.SignUpdate("1.06", exe).substr(1), "",
         kUpdateSignatureBadText},
        {"no signature", "1.06|11", exe, "", "", kUpdateSignatureMissingText},
        {"no version file", "", exe, key.SignUpdate("1.06", exe), "", kUpdateDownloadFailedText},
        {"program over the cap", "1.06|11", exe, key.SignUpdate("1.06", exe), "",
         kUpdateDownloadFailedText, 10},
        {"program cut short", "1.06|11", exe, key.SignUpdate("1.06", exe), "",
         kUpdateDownloadFailedText, 0, 5},
    };
    for (const auto &c : cases) {
        test::HttpTestServer fresh;
        UseServer(fresh, c.endpointsExtra);
        if (!c.versionFile.empty())
            fresh.Serve("/version.cz", c.versionFile);
        fresh.On("/norvex.exe", [&c](const test::TestRequest &) {
            test::TestResponse r;
            r.body = c.served;
            r.cutAfter = c.cutAfter;
            return r;
        });
        if (!c.sig.empty())
            fresh.Serve("/norvex.exe.sig", c.sig);
        auto state = Prepare();
        if (c.cap)
            state->maxProgramBytes = c.cap;
        state->Run({});
        UpdateProgress p = PollUpdateProgress(*state);
        EXPECT_EQ(p.outcome, UpdateProgress::Outcome::kFailed) << c.name;
        EXPECT_EQ(p.message, c.message) << c.name;
        EXPECT_EQ(dir.Read("my app/norvex"), "old program") << c.name;
        EXPECT_FALSE(TempLeft()) << c.name;
        if (std::string(c.message) == kUpdateDownloadFailedText && c.cap == 0 && c.cutAfter == 0) {
            // A version that is not newer is not even downloaded.
            for (const test::TestRequest &r : fresh.Requests())
                EXPECT_NE(r.path, "/norvex.exe") << c.name;
        }
    }
}

TEST_F(UpdateServerTest, DownloadFailureAndAnOldProcessThatStays) {
    server.Serve("/version.cz", "1.06|11");
    auto state = Run();
    EXPECT_EQ(PollUpdateProgress(*state).outcome, UpdateProgress::Outcome::kFailed);
    EXPECT_EQ(state->Failure(), kUpdateDownloadFailedText);
    EXPECT_FALSE(state->m_done.load());

    std::string exe = "new program";
    Publish(exe, key.SignUpdate("1.06", exe));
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

// The checked file stays locked until it is in place: a second updater started
// meanwhile cannot empty or rewrite what was checked.
TEST_F(UpdateServerTest, ASecondUpdaterCannotTouchTheCheckedFile) {
    std::string exe = "new program";
    Publish(exe, key.SignUpdate("1.06", exe));
    Child old;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, old.pid, 0u));
    ASSERT_GE(fd, 3);
    auto first = Prepare(fd);
    std::thread worker([first] { first->Run({}); });
    for (int i = 0; i < 2000 && first->GetStage() != LiveUpdateState::Stage::kWaiting; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(first->GetStage(), LiveUpdateState::Stage::kWaiting);
    auto second = Run();
    EXPECT_EQ(second->Failure(), kUpdateReplaceFailedText);
    EXPECT_EQ(dir.Read("my app/norvex.temp"), exe);
    old.End();
    worker.join();
    EXPECT_EQ(first->GetStage(), LiveUpdateState::Stage::kReplaced) << first->Failure();
    EXPECT_EQ(dir.Read("my app/norvex"), exe);
    EXPECT_FALSE(TempLeft());
}

TEST_F(UpdateServerTest, CancelLeavesTheOldProgram) {
    std::string exe = "new program";
    Publish(exe, key.SignUpdate("1.06", exe));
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

    // A server that never sends the program does not hold up a cancel (the download's
    // own time-out is half an hour).
    test::HttpTestServer hanging;
    hanging.Serve("/version.cz", "1.06|11");
    hanging.Hang("/norvex.exe");
    UseServer(hanging);
    auto stuck = Prepare();
    std::thread waiting([stuck] { stuck->Run({}); });
    auto asked = [&] {
        for (const test::TestRequest &r : hanging.Requests())
            if (r.path == "/norvex.exe")
                return true;
        return false;
    };
    for (int i = 0; i < 2000 && !asked(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(asked());
    auto start = std::chrono::steady_clock::now();
    stuck->Cancel();
    waiting.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(stuck->Failure(), kUpdateCancelledText);
    EXPECT_EQ(dir.Read("my app/norvex"), "old program");
    EXPECT_FALSE(TempLeft());
}

} // namespace
} // namespace norvex
