// The whole update between two real processes: a copy of norvex-cli in a folder with a
// blank in its name hands over to its updater, which replaces it by a signed newer
// program and starts that.
#include "HttpTestServer.h"
#include "notify/LiveUpdateDownload.h"
#include "platform/Codepage.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

extern char **environ;

namespace norvex {
namespace {

const std::string kNewProgram = "#!/bin/sh\necho \"new program started\" > \"$0.started\"\n";

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path) {
    return ::access(path.c_str(), F_OK) == 0;
}

int EntriesIn(const std::string &dir) {
    int n = 0;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

class UpdateRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        endpoints = dir.Write("endpoints.ini", "[endpoints]\nupdate=" + server.Base() +
                                                   "\nupdate.pubkey=" + PublicHex() + "\n");
        oldProgram = ReadFile(NORVEX_CLI_PATH);
        ASSERT_FALSE(oldProgram.empty());
        installed = dir.Write("my apps/norvex cli", oldProgram);
        ::chmod(installed.c_str(), 0755);
        tmp = dir.Path() + "tmp/";
        ::mkdir(tmp.c_str(), 0700);
    }

    std::string PublicHex() const {
        char hex[sizeof pk * 2 + 1];
        sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
        return hex;
    }

    std::string Sign(const std::string &data) {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(data.data()),
                             data.size(), sk);
        return std::string(reinterpret_cast<char *>(sig), sizeof sig);
    }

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
        int p[2];
        EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], 1);
        posix_spawn_file_actions_adddup2(&fa, p[1], 2);
        args.insert(args.begin(), {installed, "--endpoints", endpoints});
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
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
            if (n <= 0)
                break;
            output.append(buf, static_cast<size_t>(n));
        }
        ::close(p[0]);
        return status;
    }

    test::HttpTestServer server;
    test::TempDir dir;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::string endpoints, oldProgram, installed, tmp;
};

TEST_F(UpdateRoundTrip, CheckReportsTheServerVersion) {
    Publish("1.06", kNewProgram, Sign(kNewProgram));
    std::string out;
    EXPECT_EQ(RunInstalled({"--json", "update", "--check"}, out), 0);
    EXPECT_EQ(out, "{\"server\":\"1.06\",\"own\":\"1.05\",\"newer\":true,\"packageManaged\":false}\n");
    server.Serve("/version.cz", " 1.05 | 99 ");
    out.clear();
    EXPECT_EQ(RunInstalled({"update", "--check"}, out), 0);
    EXPECT_NE(out.find(Cp936ToUtf8("没有新版本")), std::string::npos) << out;
    server.Serve("/version.cz", "junk");
    out.clear();
    EXPECT_EQ(RunInstalled({"--json", "update", "--check"}, out), 0);
    EXPECT_NE(out.find("\"newer\":false"), std::string::npos) << out;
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

TEST_F(UpdateRoundTrip, TamperedOrUnsignedProgramsAreRefused) {
    const struct {
        const char *name;
        std::string sig;
        const char *message;
    } cases[] = {
        {"tampered", Sign(kNewProgram + "# extra\n"), kUpdateSignatureBadText},
        {"unsigned", "", kUpdateSignatureMissingText},
    };
    for (const auto &c : cases) {
        test::HttpTestServer fresh;
        dir.Write("endpoints.ini",
                  "[endpoints]\nupdate=" + fresh.Base() + "\nupdate.pubkey=" + PublicHex() + "\n");
        fresh.Serve("/version.cz", Format("1.06|%zu", kNewProgram.size()));
        fresh.Serve("/norvex.exe", kNewProgram);
        if (!c.sig.empty())
            fresh.Serve("/norvex.exe.sig", c.sig);
        std::string out;
        EXPECT_EQ(RunInstalled({"update", "--install"}, out), 0) << c.name;
        EXPECT_NE(out.find(Cp936ToUtf8(c.message)), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(ReadFile(installed), oldProgram) << c.name;
        EXPECT_FALSE(Exists(installed + ".started")) << c.name;
        EXPECT_FALSE(Exists(installed + ".temp")) << c.name;
        EXPECT_EQ(EntriesIn(tmp), 0) << c.name;
    }
}

TEST_F(UpdateRoundTrip, NoNewerVersionNoHandOver) {
    Publish("1.05", kNewProgram, Sign(kNewProgram));
    std::string out;
    EXPECT_EQ(RunInstalled({"update", "--install"}, out), 1);
    EXPECT_EQ(ReadFile(installed), oldProgram);
    EXPECT_EQ(EntriesIn(tmp), 0);
}

} // namespace
} // namespace norvex
