// The whole update between two real processes: a copy of norvex-cli in a folder with a
// blank in its name hands over to its updater, which replaces it by a signed newer
// program and starts that.  The key it trusts is in the system's keys file, as an
// administrator would put it there.
#include "HttpTestServer.h"
#include "TestPaths.h"
#include "UpdateSigner.h"
#include "notify/LiveUpdateDownload.h"
#include "platform/Codepage.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

// The process environment, filtered and copied into the child's environment by RunInstalled.
extern char **environ;

namespace norvex {
namespace {

// The newer program served for download: a shell script that, when started, writes a marker file
// named after itself plus ".started", which the tests read to see that it ran.
const std::string kNewProgram = "#!/bin/sh\necho \"new program started\" > \"$0.started\"\n";

// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Counts entries whose names do not start with a dot, which also skips . and .. themselves. A
// folder that cannot be opened counts as 0.
int EntriesIn(const std::string &dir) {
    int n = 0;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// Truncates, writes and flushes. The result is whether the stream is still good after the flush.
bool WriteFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out.flush());
}

// While it lives, kUpdateKeysFile lists one key (and nothing else), so that the
// program's own processes trust it; what was there before is put back afterwards.
// Test processes that do the same wait for each other.  Root only.
class SystemUpdateKeys {
public:
    // The exclusive flock on a fixed file in /tmp blocks until other test processes release it. If
    // locking fails, the path is not a regular file (lstat means a symlink also counts), or the
    // write fails, ready_ stays false and the destructor restores nothing. The directory is
    // created only when stat shows it is absent, and that is remembered so it can be removed
    // afterwards.
    explicit SystemUpdateKeys(const std::string &hexKey) {
        lock_ = ::open("/tmp/norvex-update-keys.test-lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_ < 0 || ::flock(lock_, LOCK_EX) != 0)
            return;
        const std::string path = kUpdateKeysFile;
        const std::string dir = path.substr(0, path.rfind('/'));
        struct stat st {};
        madeDir_ = ::stat(dir.c_str(), &st) != 0 && ::mkdir(dir.c_str(), 0755) == 0;
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                return; // not ours to replace
            hadFile_ = true;
            // Only the permission bits are kept, so they can be restored with chmod.
            oldMode_ = st.st_mode & 07777;
            oldContent_ = ReadFile(path);
        }
        ready_ = Put("# written by a test while it runs\n" + hexKey + "\n", 0644);
    }
    // The old content and mode are restored, or the file is removed if there was none, but only
    // when this object wrote it. Removing the directory succeeds only if it is empty again.
    ~SystemUpdateKeys() {
        if (ready_) {
            if (hadFile_)
                Put(oldContent_, oldMode_);
            else
                ::unlink(kUpdateKeysFile);
        }
        if (madeDir_)
            ::rmdir(std::string(kUpdateKeysFile)
                        .substr(0, std::string(kUpdateKeysFile).rfind('/'))
                        .c_str());
        if (lock_ >= 0)
            ::close(lock_);
    }
    SystemUpdateKeys(const SystemUpdateKeys &) = delete;
    SystemUpdateKeys &operator=(const SystemUpdateKeys &) = delete;
    bool Ready() const { return ready_; }

private:
    // Writes a temp file beside the keys file, sets its mode and renames it over the keys file, so
    // a reader sees either the old file or the new one whole. On failure the temp file may be left
    // behind.
    static bool Put(const std::string &content, mode_t mode) {
        std::string temp = std::string(kUpdateKeysFile) + ".test-new";
        return WriteFile(temp, content) && ::chmod(temp.c_str(), mode) == 0 &&
               ::rename(temp.c_str(), kUpdateKeysFile) == 0;
    }
    int lock_ = -1;
    bool madeDir_ = false, hadFile_ = false, ready_ = false;
    mode_t oldMode_ = 0644;
    std::string oldContent_;
};

class UpdateRoundTrip : public ::testing::Test {
protected:
    // Skips unless run as root. The trusted key goes into the system keys file, and the endpoints
    // file points updates at the local HTTP server. The CLI binary is copied to a path with a
    // blank in both the folder and the file name. tmp becomes the child's TMPDIR, so EntriesIn can
    // show that the updater left nothing behind.
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the trusted key goes into " << kUpdateKeysFile;
        systemKeys = std::make_unique<SystemUpdateKeys>(key.PublicHex());
        ASSERT_TRUE(systemKeys->Ready()) << kUpdateKeysFile << " could not be written";
        endpoints = dir.Write("endpoints.ini", "[endpoints]\nupdate=" + server.Base() + "\n");
        oldProgram = ReadFile(NORVEX_CLI_PATH);
        ASSERT_FALSE(oldProgram.empty());
        installed = dir.Write("my apps/norvex cli", oldProgram);
        ::chmod(installed.c_str(), 0755);
        tmp = dir.Path() + "tmp/";
        ::mkdir(tmp.c_str(), 0700);
    }

    // Signs for version 1.06, the version the tests publish as newer.
    std::string Sign(const std::string &program) const { return key.SignUpdate("1.06", program); }

    // version.cz holds "version|size". With an empty signature no .sig is served, which gives the
    // unsigned case.
    void Publish(const std::string &version, const std::string &exe, const std::string &sig) {
        server.Serve("/version.cz", Format("%s|%zu", version.c_str(), exe.size()));
        server.Serve("/norvex.exe", exe, 200, "application/octet-stream");
        if (!sig.empty())
            server.Serve("/norvex.exe.sig", sig, 200, "application/octet-stream");
    }

    // Runs the installed copy with `args`; returns its exit status and everything that it,
    // its updater and the program the updater starts wrote (read until all of them closed
    // the pipe).
    int RunInstalled(std::vector<std::string> args, std::string &output) {
        // Both pipe ends are close-on-exec. The dup2 onto 1 and 2 gives the child copies without
        // that flag, so only the child's stdout and stderr hold the write end.
        int p[2];
        EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
        posix_spawn_file_actions_adddup2(&fa, p[1], 2);
        // argv[0] is the installed path, followed by the endpoints option and then the test's own
        // arguments.
        args.insert(args.begin(), {installed, "--endpoints", endpoints});
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // TMPDIR and any NORVEX_ variables are left out of the copied environment, so the child
        // uses the test's tmp folder and no settings from outside the test.
        std::vector<std::string> env{"TMPDIR=" + tmp, "LC_ALL=C.UTF-8"};
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "NORVEX_", 7) != 0)
                env.emplace_back(*e);
        std::vector<char *> envp;
        for (auto &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, installed.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[1]);
        EXPECT_EQ(rc, 0);
        int status = -1;
        if (rc == 0) {
            int st = 0;
            ::waitpid(pid, &st, 0);
            status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        // After the installed copy exits, reading goes on until every process holding the pipe has
        // closed it, so the updater and the program it starts are waited for too. Polling in 1 s
        // steps lets a 120 s deadline turn a hang into a failure.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        char buf[4096];
        for (;;) {
            pollfd pf{p[0], POLLIN, 0};
            if (::poll(&pf, 1, 1000) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "the updater did not finish";
                    break;
                }
                continue;
            }
            ssize_t n = ::read(p[0], buf, sizeof buf);
            // 0 means every writer has closed the pipe; a read error also ends the loop.
            if (n <= 0)
                break;
            output.append(buf, static_cast<size_t>(n));
        }
        ::close(p[0]);
        return status;
    }

    test::HttpTestServer server;
    test::TempDir dir;
    test::UpdateSigner key;
    std::unique_ptr<SystemUpdateKeys> systemKeys;
    std::string endpoints, oldProgram, installed, tmp;
};

// Checks the JSON output of --check when the server is newer. An equal version padded with spaces
// must then be read as "no new version". Malformed version files must make both --check and
// --install exit 1 without claiming "no new version"; nothing is installed and tmp stays empty.
TEST_F(UpdateRoundTrip, CheckReportsTheServerVersion) {
    Publish("1.06", kNewProgram, Sign(kNewProgram));
    std::string out;
    EXPECT_EQ(RunInstalled({"--json", "update", "--check"}, out), 0);
    EXPECT_EQ(out,
              "{\"server\":\"1.06\",\"own\":\"1.05\",\"newer\":true,\"packageManaged\":false}\n");
    server.Serve("/version.cz", " 1.05 | 99 ");
    out.clear();
    EXPECT_EQ(RunInstalled({"update", "--check"}, out), 0);
    EXPECT_NE(out.find(Cp936ToUtf8("没有新版本")), std::string::npos) << out;
    // A reachable file that is no version file is a failure, never "no new version".
    for (const char *text : {"junk", "<html>maintenance</html>", "|123", "-5|1"}) {
        server.Serve("/version.cz", text);
        for (const char *mode : {"--check", "--install"}) {
            out.clear();
            EXPECT_EQ(RunInstalled({"update", mode}, out), 1) << text << " " << mode;
            EXPECT_NE(out.find(Cp936ToUtf8("更新服务器的版本文件无法识别")), std::string::npos)
                << text << ": " << out;
            EXPECT_EQ(out.find(Cp936ToUtf8("没有新版本")), std::string::npos)
                << text << ": " << out;
        }
    }
    EXPECT_EQ(ReadFile(installed), oldProgram);
    EXPECT_EQ(EntriesIn(tmp), 0);
}

// A version file that could not be fetched is a failure, not "no new version".
TEST_F(UpdateRoundTrip, FailedVersionFetchIsAFailure) {
    // Each case serves the version file from a fresh server: missing (404), an HTTP 500, a
    // connection cut after 4 body bytes, or an endless chunked body. The output must hold the
    // general message plus the case's reason. The cut case gives an empty reason, which find
    // always matches.
    const struct {
        const char *name;
        std::function<void(test::HttpTestServer &)> serve;
        const char *why;
    } cases[] = {
        {"404", [](test::HttpTestServer &) {}, "HTTP 404"},
        {"500", [](test::HttpTestServer &s) { s.Serve("/version.cz", "oops", 500); }, "HTTP 500"},
        {"reset mid-body",
         [](test::HttpTestServer &s) {
             s.On("/version.cz", [](const test::TestRequest &) {
                 test::TestResponse r;
                 r.body = "1.06|" + std::string(3000, '9');
                 r.cutAfter = 4;
                 return r;
             });
         },
         ""},
        {"over the cap",
         [](test::HttpTestServer &s) {
             s.On("/version.cz", [](const test::TestRequest &) {
                 test::TestResponse r;
                 r.endless = true;
                 r.chunkSize = 4096;
                 return r;
             });
         },
         "larger than"},
    };
    for (const auto &c : cases) {
        test::HttpTestServer fresh;
        c.serve(fresh);
        // Rewriting endpoints.ini sends later runs to this case's server instead of the fixture's.
        dir.Write("endpoints.ini", "[endpoints]\nupdate=" + fresh.Base() + "\n");
        for (const char *mode : {"--check", "--install"}) {
            std::string out;
            EXPECT_EQ(RunInstalled({"update", mode}, out), 1) << c.name << " " << mode;
            EXPECT_NE(out.find("the update server's version file could not be read"),
                      std::string::npos)
                << c.name << " " << mode << ": " << out;
            EXPECT_NE(out.find(c.why), std::string::npos) << c.name << " " << mode << ": " << out;
            EXPECT_EQ(out.find(Cp936ToUtf8("没有新版本")), std::string::npos)
                << c.name << ": " << out;
        }
        EXPECT_EQ(EntriesIn(tmp), 0) << c.name;
    }
}

TEST_F(UpdateRoundTrip, SignedNewerProgramReplacesTheOldAndStarts) {
    Publish("1.06", kNewProgram, Sign(kNewProgram));
    std::string out;
    EXPECT_EQ(RunInstalled({"update", "--install"}, out), 0);
    EXPECT_NE(out.find(Cp936ToUtf8("恭喜你已经完成更新！")), std::string::npos) << out;
    EXPECT_EQ(ReadFile(installed), kNewProgram);
    EXPECT_EQ(ReadFile(installed + ".started"), "new program started\n");
    EXPECT_FALSE(Exists(installed + ".temp"));
    // The updater's copy and its folder are gone.
    EXPECT_EQ(EntriesIn(tmp), 0);
}

// Every case must exit 1 and keep the old program: a key named in the endpoints file is never
// trusted, and a signature over other bytes or another version fails. A missing signature has its
// own message.
TEST_F(UpdateRoundTrip, ForeignTamperedOrUnsignedProgramsAreRefused) {
    test::UpdateSigner foreign;
    const struct {
        const char *name;
        std::string sig, endpointsExtra;
        const char *message;
    } cases[] = {
        // Whoever can write the endpoints file chooses the server, never the key.
        {"foreign key named in the endpoints file", foreign.SignUpdate("1.06", kNewProgram),
         "update.pubkey=" + foreign.PublicHex() + "\n", kUpdateSignatureBadText},
        {"foreign key named in the endpoints file, bare program signed", foreign.Sign(kNewProgram),
         "update.pubkey=" + foreign.PublicHex() + "\n", kUpdateSignatureBadText},
        {"tampered", Sign(kNewProgram + "# extra\n"), "", kUpdateSignatureBadText},
        {"signed for an older version", key.SignUpdate("1.04", kNewProgram), "",
         kUpdateSignatureBadText},
        {"unsigned", "", "", kUpdateSignatureMissingText},
    };
    for (const auto &c : cases) {
        test::HttpTestServer fresh;
        dir.Write("endpoints.ini", "[endpoints]\nupdate=" + fresh.Base() + "\n" + c.endpointsExtra);
        fresh.Serve("/version.cz", Format("1.06|%zu", kNewProgram.size()));
        fresh.Serve("/norvex.exe", kNewProgram);
        if (!c.sig.empty())
            fresh.Serve("/norvex.exe.sig", c.sig);
        std::string out;
        // The command waits for the updater's verdict: a refused program is a failure.
        EXPECT_EQ(RunInstalled({"update", "--install"}, out), 1) << c.name;
        EXPECT_NE(out.find(Cp936ToUtf8(c.message)), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(ReadFile(installed), oldProgram) << c.name;
        EXPECT_FALSE(Exists(installed + ".started")) << c.name;
        EXPECT_FALSE(Exists(installed + ".temp")) << c.name;
        EXPECT_EQ(EntriesIn(tmp), 0) << c.name;
    }
}

// The server offers the running version, so the command fails, the installed program is unchanged
// and no updater copy is left in tmp.
TEST_F(UpdateRoundTrip, NoNewerVersionNoHandOver) {
    Publish("1.05", kNewProgram, Sign(kNewProgram));
    std::string out;
    EXPECT_EQ(RunInstalled({"update", "--install"}, out), 1);
    EXPECT_EQ(ReadFile(installed), oldProgram);
    EXPECT_EQ(EntriesIn(tmp), 0);
}

} // namespace
} // namespace norvex
