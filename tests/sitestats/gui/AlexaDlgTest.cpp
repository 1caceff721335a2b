#include "sitestats/gui/AlexaDlg.h"
#include "core/WorkerThreads.h"
#include "platform/Endpoints.h"
#include "sitestats/AlexaReport.h"
#include "platform/Paths.h"
#include "support/FakeStatsServices.h"
#include "support/HttpTestServer.h"
#include "support/ZipWriter.h"
#include "support/QtTestApp.h"
#include "ui/gui/QtText.h"

#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

namespace norvex {
namespace {

bool WaitFinished(CAlexaDlg &dlg) {
    return test::WaitForSignal(&dlg, &CAlexaDlg::QueryFinished);
}

const char *kRecord =
    R"(<?xml version="1.0" encoding="UTF-8"?><ALEXA VER="0.9" URL="example.com/">)"
    R"(<SD TITLE="A" HOST="example.com"><ADDR STREET="1 Road" CITY="Town" STATE="ST" )"
    R"(ZIP="12345" COUNTRY="CN"/><CREATED DATE="01-Jan-2000"/><PHONE NUMBER="123-456"/>)"
    R"(<OWNER NAME="Owner Co"/><EMAIL ADDR="a@b.c"/><SPEED TEXT="1530" PCT="48"/>)"
    R"(<POPULARITY URL="example.com/" TEXT="1234"/><RANK DELTA="+120"/></SD>)"
    R"(<DMOZ><SITE BASE="example.com/" TITLE="Example Site" DESC="A site about things"/>)"
    R"(</DMOZ></ALEXA>)";

class AlexaDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        WorkerThreads::Instance().ResetForTests();
        // Today's sources at the same server (which knows none of their paths), and the
        // rank list kept in this test's own data folder.
        SetEndpointsFileOverride(dir.Write(
            "endpoints.ini", "[endpoints]\r\nalexa.data=" + server.Base() +
                                 "\r\nalexa.details=" + "https://details.test\r\ntranco=" +
                                 server.Base() + "\r\ntranco.list=" + server.Base() +
                                 "/top-1m.csv.zip\r\ncrux=" + server.Base() + "\r\n"));
        const char *old = std::getenv("XDG_DATA_HOME");
        savedData = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
        CAlexaDlg::SetUrlOpener([this](const QUrl &u) { opened.push_back(u); });
    }
    void TearDown() override {
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(5));
        CAlexaDlg::SetUrlOpener({});
        SetEndpointsFileOverride("");
        if (savedData)
            ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    QString Text(CAlexaDlg &dlg, int id) {
        QWidget *w = dlg.Control(id);
        if (auto *e = qobject_cast<QLineEdit *>(w))
            return e->text();
        if (auto *t = qobject_cast<QTextEdit *>(w))
            return t->toPlainText();
        if (auto *l = qobject_cast<QLabel *>(w))
            return l->text();
        return {};
    }
    void Type(CAlexaDlg &dlg, const char *text) {
        qobject_cast<QLineEdit *>(dlg.Control(1044))->setText(AnsiToQString(text));
    }

    test::HttpTestServer server;
    test::TempDir dir;
    std::vector<QUrl> opened;
    std::optional<std::string> savedData;
};

TEST_F(AlexaDlgTest, StartsWithTheBannerPrompt) {
    CAlexaDlg dlg;
    EXPECT_EQ(Text(dlg, 1055),
              AnsiToQString(std::string(36, ' ') + "※请输入网站地址，并点击“查询”按钮※"));
}

TEST_F(AlexaDlgTest, LoopbackRecordFillsEveryControlInOrder) {
    server.Serve("/data/", kRecord, 200, "text/xml");
    CAlexaDlg dlg;
    std::vector<int> order;
    for (int id : {1045, 1046, 1047, 1052, 1048, 1049, 1050, 1051, 1053})
        QObject::connect(qobject_cast<QLineEdit *>(dlg.Control(id)), &QLineEdit::textChanged,
                         [&order, id] { order.push_back(id); });
    QObject::connect(qobject_cast<QTextEdit *>(dlg.Control(1054)), &QTextEdit::textChanged,
                     [&order] { order.push_back(1054); });
    Type(dlg, "http://Example.com/page");
    dlg.OnQuery();
    EXPECT_TRUE(dlg.QueryRunning());
    ASSERT_TRUE(WaitFinished(dlg));
    EXPECT_FALSE(dlg.QueryRunning());

    ASSERT_FALSE(server.Requests().empty());
    EXPECT_EQ(server.Requests()[0].target, "/data/?cli=10&dat=snba&url=example.com");
    EXPECT_EQ(order,
              (std::vector<int>{1045, 1046, 1047, 1052, 1048, 1049, 1050, 1051, 1053, 1054}));
    EXPECT_EQ(Text(dlg, 1055),
              AnsiToQString(AlexaBanner("http://Example.com/page", "1234", "↓120")));
    EXPECT_EQ(Text(dlg, 1045), QStringLiteral("Example Site"));
    EXPECT_EQ(Text(dlg, 1046), QStringLiteral("Owner Co"));
    EXPECT_EQ(Text(dlg, 1047), QStringLiteral("a@b.c"));
    EXPECT_EQ(Text(dlg, 1052), QStringLiteral("123-456"));
    EXPECT_EQ(Text(dlg, 1048), QStringLiteral("1234"));
    EXPECT_EQ(Text(dlg, 1049), AnsiToQString("↓120"));
    EXPECT_EQ(Text(dlg, 1050), QStringLiteral("01-Jan-2000"));
    EXPECT_EQ(Text(dlg, 1051), AnsiToQString("1530Ms [ 48分 ]"));
    EXPECT_EQ(Text(dlg, 1053), QStringLiteral("1 Road Town ST 12345 CN "));
    EXPECT_EQ(Text(dlg, 1054), QStringLiteral("A site about things"));
    EXPECT_EQ(dlg.SpeedTip(), AnsiToQString("比48%的网站快，得分50以上为正常网速！"));
}

TEST_F(AlexaDlgTest, UnknownSiteShowsTheFallbacks) {
    server.Serve("/data/", "<ALEXA></ALEXA>", 200, "text/xml");
    CAlexaDlg dlg;
    Type(dlg, "nowhere.test");
    EXPECT_EQ(dlg.OnQueryMessage(), 1); // message 0x401 runs the same query
    ASSERT_TRUE(WaitFinished(dlg));
    EXPECT_EQ(Text(dlg, 1055), AnsiToQString(AlexaBanner("nowhere.test", "0", "0")));
    EXPECT_EQ(Text(dlg, 1048), QStringLiteral("0"));
    EXPECT_EQ(Text(dlg, 1051), QStringLiteral("0"));
    EXPECT_EQ(Text(dlg, 1052), AnsiToQString("不详"));
    EXPECT_EQ(Text(dlg, 1045), AnsiToQString("无"));
    EXPECT_EQ(dlg.SpeedTip(), AnsiToQString("比%的网站快，得分50以上为正常网速！"));
}

// Without a rank record, the daily list and the speed report fill the rank and speed
// lines; a site outside the list and one with too little traffic say so.
TEST_F(AlexaDlgTest, TodaySourcesFillTheRankAndSpeedLines) {
    server.Serve("/data/", "", 502, "text/plain");
    test::FakeStatsServices fake(server);
    const std::string list = dir.Path() + "list.zip";
    ASSERT_TRUE(test::WriteZip(list, "top-1m.csv", "1,google.com\r\n812,example-one.cn\r\n"));
    std::ifstream in(list, std::ios::binary);
    fake.SetList(std::string(std::istreambuf_iterator<char>(in), {}));
    SetSettingsFileOverride(dir.Write("norvex.ini", "[CRUX]\r\nKey=crux-key\r\n"));
    fake.SetCrux("https://example-one.cn", "PHONE",
                 R"({"record":{"metrics":{"largest_contentful_paint":{"percentiles":{"p75":1900}},
                    "interaction_to_next_paint":{"percentiles":{"p75":90}},
                    "cumulative_layout_shift":{"percentiles":{"p75":"0.12"}}}}})");
    CAlexaDlg dlg;
    Type(dlg, "example-one.cn");
    dlg.OnQuery();
    ASSERT_TRUE(WaitFinished(dlg));
    EXPECT_EQ(Text(dlg, 1048), QStringLiteral("812"));
    EXPECT_EQ(Text(dlg, 1049), AnsiToQString("日-- 月--"));
    EXPECT_TRUE(Text(dlg, 1055).contains(AnsiToQString("在Tranco的综合排名为[812]")));
    EXPECT_EQ(Text(dlg, 1051), AnsiToQString("LCP 1.9s 良好 INP 90ms 良好 CLS 0.12 待改进"));
    EXPECT_TRUE(dlg.SpeedTip().contains(AnsiToQString("电脑：数据不足"))) << dlg.SpeedTip().toStdString();

    Type(dlg, "other-site.cn");
    dlg.OnQuery();
    ASSERT_TRUE(WaitFinished(dlg));
    EXPECT_EQ(Text(dlg, 1048), AnsiToQString("未进入前一百万"));
    EXPECT_EQ(Text(dlg, 1051), AnsiToQString("数据不足"));
    SetSettingsFileOverride("");
}

TEST_F(AlexaDlgTest, EmptyAddressDoesNothing) {
    server.Serve("/data/", kRecord, 200, "text/xml");
    CAlexaDlg dlg;
    dlg.OnQuery();
    EXPECT_EQ(dlg.OnQueryMessage(), 1);
    dlg.OnDetail();
    EXPECT_FALSE(dlg.QueryRunning());
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(Text(dlg, 1045).isEmpty());
}

TEST_F(AlexaDlgTest, DetailsOpenTheMakersPageWithTheTypedTextEncoded) {
    CAlexaDlg dlg;
    Type(dlg, "a b&c=d 站");
    dlg.OnDetail();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toEncoded().toStdString(),
              "https://details.test/Index.asp?domain=a%20b%26c%3Dd%20%D5%BE&c=t");
}

TEST_F(AlexaDlgTest, SecondPressWhileRunningIsIgnored) {
    server.ServeSlow("/data/", std::chrono::milliseconds(300), kRecord);
    CAlexaDlg dlg;
    Type(dlg, "example.com");
    dlg.OnQuery();
    dlg.OnQuery();
    ASSERT_TRUE(WaitFinished(dlg));
    EXPECT_EQ(server.Requests().size(), 1u);
}

} // namespace
} // namespace norvex
