#include "core/InitFile.h"

#include "core/AppSettings.h"
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "platform/Secrets.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace norvex {
namespace {

using test::TempDir;

class InitFileTest : public ::testing::Test {
protected:
    void SetUp() override { SetSecretKeyFileOverride(dir.Path() + "secret.key"); }
    void TearDown() override {
        SetSecretKeyFileOverride("");
        SetSettingsFileOverride("");
    }

    // Loads `content` (when given) into a fresh record.
    SettingsRecord Load(const std::string &content, CAppSettings &settings) {
        dir.Write("norvex.ini", content);
        CInitFile(dir.Path() + "norvex.ini").LoadAll(settings);
        return settings.Snapshot();
    }

    TempDir dir;
};

void ExpectDefaults(const SettingsRecord &s) {
    EXPECT_DOUBLE_EQ(s.Version, 1.05);
    EXPECT_EQ(s.IsNew, 1);
    EXPECT_EQ(s.AutoPrompt, 1);
    EXPECT_EQ(s.AutoUpdate, 1);
    EXPECT_EQ(s.AutoPingAndPrompt, 0);
    EXPECT_EQ(s.PingDelay, 10);
    EXPECT_EQ(s.PingAddress, "");
    EXPECT_EQ(s.AutoSeo, 1);
    EXPECT_EQ(s.AutoSeoDelay, 10);
    EXPECT_TRUE(s.SeoSites.empty());
    EXPECT_EQ(s.PWD, "");
    EXPECT_EQ(s.WebID, 0u);
    EXPECT_EQ(s.AutoBind, 1);
    EXPECT_EQ(s.SeoFetchTimeout, 20);
}

TEST_F(InitFileTest, MissingFileIsCreatedWithItsFourKeys) {
    std::string path = dir.Path() + "new/folder/norvex.ini";
    CInitFile ini(path);
    EXPECT_FALSE(ini.FileExists());
    CAppSettings settings;
    settings.PingDelay = 99;
    ini.LoadAll(settings);
    EXPECT_TRUE(ini.FileExists());
    EXPECT_EQ(dir.Read("new/folder/norvex.ini"),
              "[CONFIG]\r\nVersion=1.05\r\nIsNew=1\r\nAutoPrompt=1\r\nAutoUpdate=1\r\n");
    ExpectDefaults(settings.Snapshot());
}

TEST_F(InitFileTest, UnwritablePlaceRunsWithDefaults) {
    dir.Write("file", "x");
    CInitFile ini(dir.Path() + "file/norvex.ini");
    CAppSettings settings;
    settings.AutoSeoDelay = 0;
    ini.LoadAll(settings);
    EXPECT_FALSE(ini.FileExists());
    ExpectDefaults(settings.Snapshot());
    EXPECT_FALSE(ini.WriteInt("CONFIG", "IsNew", 0));
}

TEST_F(InitFileTest, ReadsEverySetting) {
    CAppSettings settings;
    SettingsRecord s = Load("[CONFIG]\r\nVersion=9.99\r\nIsNew=0\r\nAutoPrompt=0\r\n"
                            "AutoUpdate=0\r\nAutoPingAndPrompt=1\r\nPingDelay=5\r\n"
                            "PingAddress=a.com,10.0.0.1\r\nAutoSeo=0\r\nAutoSeoDelay=30\r\n"
                            "[ADDRESS]\r\nurl_0=a.com\r\nurl_3=b.com\r\n"
                            "[TAVO]\r\nWebID=4000000000\r\nPWD=clear\r\nAutoBind=0\r\n",
                            settings);
    EXPECT_DOUBLE_EQ(s.Version, 1.05);
    EXPECT_EQ(s.IsNew, 0);
    EXPECT_EQ(s.AutoPrompt, 0);
    EXPECT_EQ(s.AutoUpdate, 0);
    EXPECT_EQ(s.AutoPingAndPrompt, 1);
    EXPECT_EQ(s.PingDelay, 5);
    EXPECT_EQ(s.PingAddress, "a.com,10.0.0.1");
    EXPECT_EQ(s.AutoSeo, 0);
    EXPECT_EQ(s.AutoSeoDelay, 30);
    EXPECT_EQ(s.SeoSites,
              (std::map<std::string, std::string>{{"url_0", "a.com"}, {"url_3", "b.com"}}));
    EXPECT_EQ(s.WebID, 4000000000u);
    EXPECT_EQ(s.PWD, "clear");
    EXPECT_EQ(s.AutoBind, 0);
}

// Counts the opens of one file as the kernel sees them (inotify), so the test watches
// what the program does to the real file without a seam in it.
class OpenCounter {
public:
    explicit OpenCounter(const std::string &path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0)
            // Closes are watched too: the kernel merges identical events in a row, and
            // an open then a close never are.
            ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
    }
    ~OpenCounter() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Ready() const { return fd_ >= 0; }
    int Count() {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                return opens_;
            for (ssize_t off = 0; off < n;) {
                auto *e = reinterpret_cast<const inotify_event *>(buf + off);
                opens_ += (e->mask & IN_OPEN) ? 1 : 0;
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int fd_;
    int opens_ = 0;
};

TEST_F(InitFileTest, LoadReadsTheFileOnce) {
    const std::string files[] = {
        "[CONFIG]\r\nIsNew=0\r\nPingDelay=5\r\nPingAddress=a.com\r\n[ADDRESS]\r\n"
        // A protected password: a clear one is rewritten on load (a second open).
        "url_0=a.com\r\nurl_9=\"b.com\"\r\n[TAVO]\r\nWebID=7\r\nPWD=" + ProtectSecret("clear") +
            "\r\n",
        // Duplicates, case, lone CRs: the first of each still wins.
        "[config]\rISNEW=0\risnew=1\rAutoSeoDelay=0\r[CONFIG]\rAutoSeo=0\r[Address]\r"
        "URL_2=c.com\r[tavo]\rautobind=0\r",
        "",
    };
    for (const std::string &text : files) {
        std::string path = dir.Write("norvex.ini", text);
        OpenCounter opens(path);
        ASSERT_TRUE(opens.Ready());
        CAppSettings settings;
        CInitFile ini(path);
        ini.LoadAll(settings);
        EXPECT_EQ(opens.Count(), 1) << text;
        SettingsRecord s = settings.Snapshot();
        // The same values as the per-key reads of the same file.
        EXPECT_EQ(s.IsNew, ini.ReadInt("CONFIG", "IsNew", 1));
        EXPECT_EQ(s.AutoSeo, ini.ReadInt("CONFIG", "AutoSeo", 1));
        EXPECT_EQ(s.AutoBind, ini.ReadInt("TAVO", "AutoBind", 1));
        EXPECT_EQ(s.WebID, static_cast<uint32_t>(ini.ReadInt("TAVO", "WebID", 0)));
        std::string address;
        ini.ReadString("CONFIG", "PingAddress", "", address);
        EXPECT_EQ(s.PingAddress, address);
        for (int i = 0; i < 10; ++i) {
            std::string key = "url_" + std::to_string(i), host;
            ini.ReadString("ADDRESS", key.c_str(), "", host);
            EXPECT_EQ(s.SeoSites.count(key) ? s.SeoSites[key] : "", host) << key;
        }
    }
}

TEST_F(InitFileTest, ZeroPeriodsBecomeTen) {
    struct Case {
        const char *config;
        int ping, seo;
    } cases[] = {
        {"PingDelay=0\r\nAutoSeoDelay=0\r\n", 10, 10},
        {"PingDelay=none\r\nAutoSeoDelay=0x5\r\n", 10, 10},
        {"PingDelay=5\r\nAutoSeoDelay=12\r\n", 5, 12},
    };
    for (const Case &c : cases) {
        CAppSettings settings;
        SettingsRecord s = Load(std::string("[CONFIG]\r\n") + c.config, settings);
        EXPECT_EQ(s.PingDelay, c.ping) << c.config;
        EXPECT_EQ(s.AutoSeoDelay, c.seo) << c.config;
    }
}

TEST_F(InitFileTest, SeoFetchTimeoutIsBounded) {
    struct Case {
        const char *config;
        int seconds;
    } cases[] = {
        {"", 20},
        {"SeoFetchTimeout=0\r\n", 20},
        {"SeoFetchTimeout=-5\r\n", 20},
        {"SeoFetchTimeout=x\r\n", 20},
        {"SeoFetchTimeout=5\r\n", 5},
        {"SeoFetchTimeout=300\r\n", 300},
        {"SeoFetchTimeout=100000\r\n", 300},
    };
    for (const Case &c : cases) {
        CAppSettings settings;
        SettingsRecord s = Load(std::string("[CONFIG]\r\n") + c.config, settings);
        EXPECT_EQ(s.SeoFetchTimeout, c.seconds) << c.config;
        EXPECT_EQ(ReadSeoFetchTimeout(CInitFile(dir.Path() + "norvex.ini")), c.seconds);
    }
}

TEST_F(InitFileTest, OnlyFilledSlotsAreSites) {
    CAppSettings settings;
    settings.SeoSites["url_5"] = "stale.com";
    SettingsRecord s =
        Load("[ADDRESS]\r\nurl_0=a.com\r\nurl_1=\r\nurl_2=  \r\nurl_10=x.com\r\n", settings);
    EXPECT_EQ(s.SeoSites, (std::map<std::string, std::string>{{"url_0", "a.com"}}));
}

TEST_F(InitFileTest, LongValuesAreCutTo254Bytes) {
    std::string host(300, 'h');
    CAppSettings settings;
    SettingsRecord s = Load(
        "[ADDRESS]\r\nurl_0=" + host + "\r\n[CONFIG]\r\nPingAddress=" + host + "\r\n", settings);
    EXPECT_EQ(s.SeoSites.at("url_0"), std::string(254, 'h'));
    EXPECT_EQ(s.PingAddress, std::string(254, 'h'));

    CInitFile ini(dir.Path() + "norvex.ini");
    std::string out;
    EXPECT_EQ(ini.ReadString("ADDRESS", "url_0", "", out), 254);
    EXPECT_EQ(out.size(), 254u);
    EXPECT_EQ(ini.ReadString("ADDRESS", "url_9", "dflt", out), 4);
    EXPECT_EQ(out, "dflt");
}

TEST_F(InitFileTest, PasswordForms) {
    const std::string longPwd = "a-password-longer-than-fifteen-bytes";
    struct Case {
        const char *name;
        std::string stored; // the PWD line's value; "-" for no PWD line
        std::string before;
        std::string expected;
    } cases[] = {
        {"clear text from an older file", "hunter2", "old", "hunter2"},
        {"empty keeps the previous", "", "old", "old"},
        {"absent keeps the previous", "-", "old", "old"},
        {"protected", ProtectSecret("s3cret!"), "old", "s3cret!"},
        {"long password kept whole", ProtectSecret(longPwd), "", longPwd},
        {"damaged protected value", "enc:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
         "old", ""},
    };
    for (const Case &c : cases) {
        CAppSettings settings;
        settings.PWD = c.before;
        std::string file = "[TAVO]\r\nWebID=1\r\n";
        if (c.stored != "-")
            file += "PWD=" + c.stored + "\r\n";
        EXPECT_EQ(Load(file, settings).PWD, c.expected) << c.name;
    }
}

// A clear-text password of an older file does not stay in clear once the file is read.
TEST_F(InitFileTest, ClearPasswordIsStoredProtectedOnLoad) {
    CAppSettings settings;
    EXPECT_EQ(Load("[TAVO]\r\nWebID=1\r\nPWD=hunter2\r\n[RESULT]\r\nurl_0=1\r\n", settings).PWD,
              "hunter2");
    std::string file = dir.Read("norvex.ini");
    EXPECT_EQ(file.find("hunter2"), std::string::npos) << file;
    EXPECT_NE(file.find("PWD=enc:"), std::string::npos) << file;
    EXPECT_NE(file.find("url_0=1"), std::string::npos) << file;
    CAppSettings again;
    CInitFile(dir.Path() + "norvex.ini").LoadAll(again);
    EXPECT_EQ(again.Snapshot().PWD, "hunter2");
}

TEST_F(InitFileTest, ProtectedPasswordIsNotInTheFile) {
    CInitFile ini(dir.Path() + "norvex.ini");
    ASSERT_TRUE(ini.WriteString("TAVO", "PWD", ProtectSecret("TopSecret99").c_str()));
    EXPECT_EQ(dir.Read("norvex.ini").find("TopSecret99"), std::string::npos);
    CAppSettings settings;
    ini.LoadAll(settings);
    EXPECT_EQ(settings.Snapshot().PWD, "TopSecret99");
}

TEST_F(InitFileTest, WritesIntegersAndDeletes) {
    CInitFile ini(dir.Path() + "norvex.ini");
    ASSERT_TRUE(ini.WriteInt("CONFIG", "PingDelay", -15));
    ASSERT_TRUE(ini.WriteString("ADDRESS", "url_0", "a.com"));
    ASSERT_TRUE(ini.WriteString("RESULT", "url_0", "0|0|0|0|0|0|0"));
    EXPECT_EQ(ini.ReadInt("CONFIG", "PingDelay", 10), -15);
    ASSERT_TRUE(ini.WriteString("ADDRESS", "url_0", nullptr));
    ASSERT_TRUE(ini.WriteString("RESULT", nullptr, nullptr));
    EXPECT_EQ(dir.Read("norvex.ini"), "[CONFIG]\r\nPingDelay=-15\r\n[ADDRESS]\r\n");
}

TEST_F(InitFileTest, DefaultPathIsTheSettingsFile) {
    SetSettingsFileOverride(dir.Path() + "custom.ini");
    EXPECT_EQ(CInitFile().path, dir.Path() + "custom.ini");
    SetSettingsFileOverride("");
    EXPECT_EQ(CInitFile().path, SettingsFilePath());
}

// Workers take snapshots while the window thread reloads: every snapshot is one whole load.
TEST_F(InitFileTest, ReloadWhileWorkersRead) {
    std::string path = dir.Write("norvex.ini", "[CONFIG]\r\nPingDelay=20\r\nAutoSeoDelay=20\r\n");
    CAppSettings settings;
    CInitFile ini(path);
    ini.LoadAll(settings);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread worker([&] {
        while (!stop) {
            SettingsRecord s = settings.Snapshot();
            if (s.PingDelay != s.AutoSeoDelay)
                ++torn;
        }
    });
    for (int i = 0; i < 30; ++i) {
        std::string v = std::to_string(20 + i);
        IniWriteString(path, "CONFIG", "PingDelay", v.c_str());
        IniWriteString(path, "CONFIG", "AutoSeoDelay", v.c_str());
        ini.LoadAll(settings);
    }
    stop = true;
    worker.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(settings.Snapshot().PingDelay, 49);
}

TEST(AppSettingsGlobal, StartsWithTheDefaults) {
    SettingsRecord s = AppSettings.Snapshot();
    EXPECT_DOUBLE_EQ(s.Version, 1.05);
    EXPECT_EQ(s.PingDelay, 10);
    EXPECT_TRUE(s.SeoSites.empty());
}

} // namespace
} // namespace norvex
