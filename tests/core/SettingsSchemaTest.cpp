// The settings table: one row per setting, the record starts with the table's defaults,
// and a secret setting never reaches the file in clear.
#include "core/SettingsSchema.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "platform/IniSnapshot.h"
#include "platform/Secrets.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <set>

namespace norvex {
namespace {

using test::TempDir;

TEST(SettingsSchemaTest, EachKeyIsDeclaredOnce) {
    std::set<std::string> seen;
    for (const SettingSpec &spec : kSettings) {
        std::string name = std::string(spec.section) + "/" + SettingKey(spec.id, 0);
        EXPECT_TRUE(seen.insert(name).second) << name;
        // The credentials, and only they, are kept protected.
        const bool credential =
            spec.id == Setting::Password || spec.id == Setting::AnalyticsToken ||
            spec.id == Setting::CruxKey || spec.id == Setting::BingApiKey ||
            spec.id == Setting::GoogleClientSecret || spec.id == Setting::GoogleRefreshToken ||
            spec.id == Setting::YandexToken;
        EXPECT_EQ(spec.type == SettingType::Secret, credential) << name;
    }
}

TEST(SettingsSchemaTest, RecordStartsWithTheTableDefaults) {
    SettingsRecord r;
    const std::pair<int, Setting> ints[] = {
        {r.IsNew, Setting::IsNew},
        {r.AutoPrompt, Setting::AutoPrompt},
        {r.AutoUpdate, Setting::AutoUpdate},
        {r.AutoPingAndPrompt, Setting::AutoPingAndPrompt},
        {r.PingDelay, Setting::PingDelay},
        {r.AutoSeo, Setting::AutoSeo},
        {r.AutoSeoDelay, Setting::AutoSeoDelay},
        {r.SeoFetchTimeout, Setting::SeoFetchTimeout},
        {static_cast<int>(r.WebID), Setting::WebID},
        {r.AutoBind, Setting::AutoBind},
    };
    for (const auto &[value, id] : ints)
        EXPECT_EQ(value, Spec(id).defInt) << Spec(id).key;
    EXPECT_EQ(r.PingAddress, Spec(Setting::PingAddress).defText);
    EXPECT_EQ(r.PWD, Spec(Setting::Password).defText);
    EXPECT_EQ(r.IpDbFiles, Spec(Setting::IpDbFiles).defText);
    // An empty file loads as the defaults too.
    IniSnapshot empty;
    for (const auto &[value, id] : ints)
        EXPECT_EQ(LoadInt(empty, id), value) << Spec(id).key;
}

TEST(SettingsSchemaTest, LoadRulesAndSecretWrites) {
    TempDir dir;
    SetSecretKeyFileOverride(dir.Path() + "secret.key");
    CInitFile ini(dir.Write("s.ini", "[CONFIG]\r\nPingDelay=0\r\nAutoSeoDelay=-4\r\n"
                                     "SeoFetchTimeout=-1\r\n[ADDRESS]\r\nurl_7=x.cn\r\n"));
    IniSnapshot snap(ini.path);
    EXPECT_EQ(LoadInt(snap, Setting::PingDelay), 10);    // 0 is the default
    EXPECT_EQ(LoadInt(snap, Setting::AutoSeoDelay), -4); // only 0 is
    EXPECT_EQ(LoadInt(snap, Setting::SeoFetchTimeout), 20);
    EXPECT_EQ(ReadIntSetting(ini, Setting::SeoFetchTimeout), 20);
    EXPECT_EQ(LoadText(snap, Setting::SeoSite, 7), "x.cn");
    EXPECT_EQ(LoadText(snap, Setting::SeoResult, 7), "0|0|0|0|0|0|0");
    EXPECT_EQ(SaveValue(Setting::PingDelay, 3), 10);
    EXPECT_EQ(SaveValue(Setting::AutoSeo, -3), -3);

    ASSERT_TRUE(WriteSetting(ini, Setting::Password, std::string("pa ss")));
    ASSERT_TRUE(WriteSetting(ini, Setting::WebID, static_cast<int>(4000000000u)));
    std::string text = dir.Read("s.ini");
    EXPECT_EQ(text.find("pa ss"), std::string::npos);
    EXPECT_NE(text.find("PWD=enc:"), std::string::npos);
    EXPECT_NE(text.find("WebID=4000000000\r\n"), std::string::npos);
    EXPECT_EQ(ReadTextSetting(ini, Setting::Password), "pa ss");
    EXPECT_EQ(LoadText(IniSnapshot(ini.path), Setting::Password), "pa ss");
    SetSecretKeyFileOverride("");
}

} // namespace
} // namespace norvex
