// The webmaster settings page: keys stored protected, "测试连接" telling what each
// service answered, and the browser sign-in against the loopback Google fake.
#include "webmaster/gui/WebmasterSettingsPage.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/WorkerThreads.h"
#include "platform/Endpoints.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "ui/gui/QtText.h"

#include "FakeWebmaster.h"
#include "HttpTestServer.h"
#include "QtTestApp.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace norvex {
namespace {

using nlohmann::json;

// Sets up one SEO site, a fresh ini file, endpoints aimed at the fake, a verified Bing site with
// an indexed count of 1200 for yesterday and a link count of 51. The page is built last because it
// is handed the ini path.
class WebmasterSettingsPageTest : public ::testing::Test, public test::WithApp {
protected:
    WebmasterSettingsPageTest() {
        SettingsRecord rec;
        rec.SeoSites["url_0"] = "example.com";
        AppSettings.Replace(rec);
        ini = dir.Write("norvex.ini", "[CONFIG]\r\nIsNew=0\r\n");
        SetSettingsFileOverride(ini);
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\r\n" + fake.EndpointLines()));
        fake.bingSites = json::array({{{"Url", "https://example.com/"}, {"IsVerified", true}}});
        // Yesterday's UTC midnight in milliseconds, in the "/Date(ms)/" form with no offset.
        fake.crawlStats = json::array(
            {{{"Date", "/Date(" + std::to_string((Today() - 1) * 86400000LL) + ")/"},
              {"InIndex", 1200}}});
        fake.linkPages = {json::array({{{"Url", "https://example.com/"}, {"Count", 51}}})};
        page = std::make_unique<WebmasterSettingsPage>(ini);
    }
    // The page is destroyed first, then the fake browser thread is joined and the worker threads
    // are stopped, joined and reset; the global settings, the settings file and the endpoints are
    // restored last, so no later test sees them.
    ~WebmasterSettingsPageTest() override {
        page.reset();
        if (browser.joinable())
            browser.join();
        WorkerThreads::Instance().RequestStopAll();
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(10));
        WorkerThreads::Instance().ResetForTests();
        AppSettings.Replace(SettingsRecord{});
        SetSettingsFileOverride("");
        SetEndpointsFileOverride("");
    }
    // Today as whole UTC days since 1970, from the wall clock, so the crawl-stat date above is
    // always one day behind the run.
    static int64_t Today() { return static_cast<int64_t>(std::time(nullptr)) / 86400; }
    // Reads the raw bytes of the ini file, so checks see exactly what was written, encrypted
    // values included.
    std::string FileText() const {
        std::ifstream in(ini, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Clicks the test button and waits up to 15 s for the page to become idle. EXPECT rather than
    // ASSERT is used so that a timeout still returns whatever text the page shows.
    QString Test() {
        page->TestButton()->click();
        EXPECT_TRUE(test::WaitFor([&] { return !page->Busy(); }, 15000));
        return page->TestResult();
    }

    test::TempDir dir;
    test::FakeWebmaster fake;
    std::string ini;
    std::unique_ptr<WebmasterSettingsPage> page;
    std::thread browser;
};

// Secrets (the Bing key and the Yandex token) must reach the file only in "enc:" form and must
// read back in plain text, while the Google client ID is stored as it is.
TEST_F(WebmasterSettingsPageTest, KeysAreStoredProtectedAndOnlyWhatChanged) {
    page->Load(ReadWebmasterKeys(CInitFile(ini)));
    page->BingKey()->setText(QStringLiteral("bing-secret-42"));
    page->YandexToken()->setText(QStringLiteral("yandex-secret-43"));
    page->GoogleClientId()->setText(QStringLiteral("client-1.apps"));
    // Save is given the keys stored before; passing an empty set makes every filled field count as
    // changed.
    ASSERT_TRUE(page->Save(WebmasterKeys{}));
    const std::string file = FileText();
    EXPECT_EQ(file.find("bing-secret-42"), std::string::npos);
    EXPECT_EQ(file.find("yandex-secret-43"), std::string::npos);
    EXPECT_NE(file.find("BingApiKey=enc:"), std::string::npos);
    EXPECT_NE(file.find("GoogleClientId=client-1.apps"), std::string::npos);
    // Reading the file again has to give the plain values back, so the "enc:" form can be
    // reversed.
    WebmasterKeys back = ReadWebmasterKeys(CInitFile(ini));
    EXPECT_EQ(back.bingApiKey, "bing-secret-42");
    EXPECT_EQ(back.yandexToken, "yandex-secret-43");
    // A cleared field removes its key.
    page->Load(back);
    page->YandexToken()->clear();
    // Saving against the keys that were loaded, with the token field cleared, must drop the
    // YandexToken entry from the file.
    ASSERT_TRUE(page->Save(back));
    EXPECT_EQ(FileText().find("YandexToken"), std::string::npos);
    // With no refresh token stored, the page shows the signed-out state.
    EXPECT_EQ(page->SignInState(), AnsiToQString("未登录"));
}

// With no key at all the test only asks for one. With the fake's Bing key and a wrong Yandex
// token, the result has exactly one line per service, Bing first.
TEST_F(WebmasterSettingsPageTest, TestConnectionSaysWhatEachServiceAnswered) {
    EXPECT_EQ(Test(), AnsiToQString("请先填写至少一个站长平台的密钥或登录"));
    page->BingKey()->setText(QString::fromStdString(fake.bingKey));
    page->YandexToken()->setText(QStringLiteral("not-the-token"));
    const QString result = Test();
    const QStringList lines = result.split(QChar(u'\n'));
    ASSERT_EQ(lines.size(), 2) << result.toStdString();
    // The Bing line joins the verified site URL with the indexed count from the crawl stats (1200)
    // and the link count (51).
    EXPECT_TRUE(lines[0].startsWith(AnsiToQString("Bing：连接成功（https://example.com/）：索引页面 1200，外链 51")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(AnsiToQString("Yandex："))) << lines[1].toStdString();
    // The wrong token shows up as HTTP 401 on the Yandex line.
    EXPECT_TRUE(lines[1].contains(QStringLiteral("401"))) << lines[1].toStdString();
    // Nothing of a test is stored.
    EXPECT_EQ(FileText().find("BingApiKey"), std::string::npos);
}

TEST_F(WebmasterSettingsPageTest, BrowserSignInKeepsTheRefreshTokenAtOnce) {
    // Sign-in without the client ID and the secret stops at once with a prompt for both.
    page->OnSignIn();
    EXPECT_EQ(page->SignInState(), AnsiToQString("请先填写客户端ID和客户端密钥"));
    page->GoogleClientId()->setText(QString::fromStdString(fake.clientId));
    page->GoogleClientSecret()->setText(QString::fromStdString(fake.clientSecret));
    // The "browser" follows the consent page back to the page's loopback listener.
    page->openUrl = [this](const QUrl &url) {
        // The request runs on a member thread so the test can keep waiting on the page; the
        // destructor joins that thread.
        browser = std::thread([address = url.toString().toStdString()] {
            HttpRequest req;
            req.url = address;
            HttpGet(req);
        });
        // Returning true tells the page that the browser opened.
        return true;
    };
    page->SignInButton()->click();
    // Waits up to 20 s for the whole exchange: the consent request, the loopback callback and the
    // token exchange.
    ASSERT_TRUE(test::WaitFor([&] { return !page->Busy(); }, 20000));
    EXPECT_EQ(page->SignInState(), AnsiToQString("已登录（授权已保存）"));
    EXPECT_TRUE(page->SignOutButton()->isEnabled());
    const std::string file = FileText();
    // The refresh token is saved at once, only in "enc:" form, and reads back equal to the token
    // the fake issued.
    EXPECT_NE(file.find("GoogleRefreshToken=enc:"), std::string::npos);
    EXPECT_EQ(file.find(fake.refreshToken), std::string::npos);
    EXPECT_EQ(ReadWebmasterKeys(CInitFile(ini)).google.refreshToken, fake.refreshToken);
    // Signing out takes effect with the dialog's OK.
    page->SignOutButton()->click();
    // The state changes on the click, but the file keeps the token until Save.
    EXPECT_EQ(page->SignInState(), AnsiToQString("未登录"));
    // Save is compared with the keys now in the file, so removing the refresh token is the change
    // it writes.
    ASSERT_TRUE(page->Save(ReadWebmasterKeys(CInitFile(ini))));
    EXPECT_EQ(FileText().find("GoogleRefreshToken"), std::string::npos);
}

} // namespace
} // namespace norvex
