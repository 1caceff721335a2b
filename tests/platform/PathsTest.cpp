#include "platform/Paths.h"

#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace norvex {
namespace {

// Sets an environment variable for the scope and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

TEST(Paths, ExecutableAndItsFolder) {
    EXPECT_EQ(std::filesystem::path(ExecutablePath()).filename(), "test_platform");
    std::string dir = ExecutableDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(dir + "test_platform", ExecutablePath());
}

TEST(Paths, XdgFoldersWithDefaults) {
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        ScopedEnv data("XDG_DATA_HOME", "/data/");
        EXPECT_EQ(ConfigDir(), "/cfg/norvex/");
        EXPECT_EQ(DataDir(), "/data/norvex/");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
        EXPECT_EQ(ConfigDir(), "/home/someone/.config/norvex/");
        EXPECT_EQ(DataDir(), "/home/someone/.local/share/norvex/");
    }
}

TEST(Paths, SettingsFileRule) {
    test::TempDir tmp;
    ScopedEnv xdg("XDG_CONFIG_HOME", tmp.Path().c_str());
    norvex::SetSettingsFileOverride("");
    const std::string beside = ExecutableDir() + "norvex.ini";
    ASSERT_FALSE(std::filesystem::exists(beside));
    EXPECT_EQ(SettingsFilePath(), tmp.Path() + "norvex/norvex.ini");
    EXPECT_EQ(SettingsDir(), tmp.Path() + "norvex/");

    // A norvex.ini beside the executable makes a portable install.  Checked on a copy
    // of this test program in a folder of its own, so that no other test running at
    // the same time sees a settings file beside the shared test programs.
    test::TempDir portable;
    const std::string copy = portable.Path() + "paths-test";
    std::filesystem::copy_file(ExecutablePath(), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    portable.Write("norvex.ini", "[CONFIG]\n");
    std::string cmd = "NORVEX_PRINT_SETTINGS_PATH=1 '" + copy +
                      "' --gtest_filter=Paths.PrintSettingsPathForParent 2>/dev/null";
    std::string out;
    if (FILE *p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    EXPECT_NE(out.find("settings=" + portable.Path() + "norvex.ini\n"), std::string::npos) << out;

    SetSettingsFileOverride(tmp.Path() + "other.ini");
    EXPECT_EQ(SettingsFilePath(), tmp.Path() + "other.ini");
    norvex::SetSettingsFileOverride("");
    EXPECT_EQ(SettingsFilePath(), tmp.Path() + "norvex/norvex.ini");
}

TEST(Paths, MakeDirsCreatesPrivateParents) {
    test::TempDir tmp;
    std::string deep = tmp.Path() + "a/b/c/";
    EXPECT_TRUE(MakeDirs(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    struct stat st {};
    ASSERT_EQ(::stat((tmp.Path() + "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(MakeDirs(deep)); // already there
    tmp.Write("file", "x");
    EXPECT_FALSE(MakeDirs(tmp.Path() + "file/sub"));
    EXPECT_FALSE(MakeDirs(""));
}

TEST(Paths, FindFileNoCase) {
    test::TempDir tmp;
    tmp.Write("QQWry.Dat", "db");
    EXPECT_EQ(FindFileNoCase(tmp.Path(), "qqwry.dat"), tmp.Path() + "QQWry.Dat");
    EXPECT_EQ(FindFileNoCase(tmp.Path(), "QQWry.Dat"), tmp.Path() + "QQWry.Dat");
    EXPECT_EQ(FindFileNoCase(tmp.Path(), "missing.dat"), "");
    std::filesystem::create_directory(tmp.Path() + "dir.dat");
    EXPECT_EQ(FindFileNoCase(tmp.Path(), "DIR.DAT"), "");
    EXPECT_EQ(FindFileNoCase(tmp.Path() + "nowhere/", "qqwry.dat"), "");
}

TEST(Paths, TempDirFromEnvironment) {
    {
        ScopedEnv t("TMPDIR", "/var/tmp");
        EXPECT_EQ(TempDir(), "/var/tmp/");
    }
    {
        ScopedEnv t("TMPDIR", nullptr);
        EXPECT_EQ(TempDir(), "/tmp/");
    }
}

} // namespace
} // namespace norvex

// Run by SettingsFileRule on a copy of this program: reports the settings file rule's
// answer for a program with a norvex.ini beside it.
TEST(Paths, PrintSettingsPathForParent) {
    if (!std::getenv("NORVEX_PRINT_SETTINGS_PATH"))
        GTEST_SKIP() << "only run by SettingsFileRule";
    norvex::SetSettingsFileOverride("");
    std::printf("settings=%s\n", norvex::SettingsFilePath().c_str());
}
