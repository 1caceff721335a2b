// The settings file keeps its exact bytes: the first-run file and the files left by the
// settings dialog's save are compared byte for byte with files the earlier code wrote
// (tests/data/settings).
#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "platform/Secrets.h"
#include "support/HttpTestServer.h"
#include "ui/SettingsSave.h"

#include "TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace norvex {
namespace {

using test::TempDir;

std::string Fixture(const std::string &name) {
    std::ifstream f(std::string(NORVEX_TEST_DATA_DIR) + "/settings/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class SettingsFileBytesTest : public ::testing::Test {
protected:
    void SetUp() override { SetSecretKeyFileOverride(dir.Path() + "secret.key"); }
    void TearDown() override { SetSecretKeyFileOverride(""); }

    // Saves `edit`ed form values over the file `start` and returns the file after.
    std::string SaveOver(const std::string &start, const std::function<void(SettingsForm &)> &edit,
                         CAppSettings &settings) {
        CInitFile ini(dir.Write("save.ini", start));
        ini.LoadAll(settings);
        SettingsForm form = FormFromSettings(settings.Snapshot());
        edit(form);
        EXPECT_TRUE(ApplySettingsForm(form, ini, settings, nullptr, nullptr));
        return dir.Read("save.ini");
    }

    TempDir dir;
};

TEST_F(SettingsFileBytesTest, FirstRunFileIsTheEarlierOne) {
    ASSERT_FALSE(Fixture("first-run.ini").empty());
    CInitFile ini(dir.Path() + "first/norvex.ini");
    CAppSettings settings;
    ini.LoadAll(settings);
    EXPECT_EQ(dir.Read("first/norvex.ini"), Fixture("first-run.ini"));
}

TEST_F(SettingsFileBytesTest, SavesLeaveTheEarlierBytes) {
    CAppSettings settings;
    std::string after = SaveOver(
        Fixture("before-save.ini"),
        [](SettingsForm &f) {
            f.AutoUpdate = 0;
            f.AutoSeoPrompt = 0;
            f.SeoUrls = ",new.com,b.org,NEW.com,http://c.net/x,";
            f.AutoPingServer = 1;
            f.PingDelay = 3;
            f.PingAddress = "1.2.3.4,,host.cn,HOST.cn";
            f.AutoSeo = 0;
            f.AutoSeoDelay = 25;
            f.webid = 4000000001u;
            f.AutoTavo = 0;
        },
        settings);
    EXPECT_EQ(after, Fixture("after-save.ini"));

    CAppSettings fresh;
    EXPECT_EQ(SaveOver(
                  Fixture("first-run.ini"), [](SettingsForm &) {}, fresh),
              Fixture("after-unchanged-save.ini"));
}

TEST_F(SettingsFileBytesTest, PasswordIsStoredProtectedAndReadsBack) {
    CAppSettings settings;
    std::string after = SaveOver(
        Fixture("first-run.ini"), [](SettingsForm &f) { f.pwd = "s3cret pass"; }, settings);
    // The file is the unchanged save's with one protected password line in [TAVO].
    const std::string start = "[TAVO]\r\nPWD=enc:";
    size_t at = after.find(start);
    ASSERT_NE(at, std::string::npos);
    size_t end = after.find("\r\n", at + start.size());
    EXPECT_EQ(after.substr(0, at) + after.substr(end + 2), Fixture("after-unchanged-save.ini"));
    EXPECT_EQ(after.find("s3cret"), std::string::npos);
    EXPECT_EQ(settings.Snapshot().PWD, "s3cret pass");
}

} // namespace
} // namespace norvex
