/*
 * Exercises CQueryPanel's whois and IP tools and the MD5 dialog through their widgets. The fixture
 * builds the panel inside a parent QWidget, resets the worker threads and counts QueryFinished
 * signals; WaitDone waits up to 20 s for the first one. Queries run on worker threads and report
 * back through that signal. The tests therefore check the running state, the button, the override
 * cursor and the output both while a query runs and after it has finished. Endpoints overrides and
 * replaced settings are put back at the end.
 */
#include "nettools/gui/QueryPanel.h"
#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "nettools/MD5Context.h"
#include "nettools/Whois.h"
#include "nettools/gui/MD5Dlg.h"
#include "platform/Codepage.h"
#include "platform/Endpoints.h"
#include "platform/Text.h"
#include "support/HttpTestServer.h"
#include "support/QtTestApp.h"
#include "support/WhoisTestServer.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SkinButton.h"

#include "../IpdbBuilder.h"

#include <QApplication>
#include <QLineEdit>
#include <QTextEdit>
#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace norvex {
namespace {

class QueryPanelTest : public testing::Test {
protected:
    void SetUp() override {
        test::App();
        WorkerThreads::Instance().ResetForTests();
        window = std::make_unique<QWidget>();
        panel = new CQueryPanel(window.get());
        QObject::connect(panel, &CQueryPanel::QueryFinished, [this] { ++finished; });
    }
    // Destroying the parent deletes the panel as its Qt child, so the raw panel pointer is
    // dangling from here on.
    void TearDown() override {
        window.reset();
        SetEndpointsFileOverride("");
    }
    // Text is given in the program's ANSI encoding and converted for the line edit.
    void Type(const std::string &text) { panel->Edit()->setText(AnsiToQString(text)); }
    bool WaitDone() {
        return test::WaitFor([this] { return finished > 0; }, 20000);
    }

    std::unique_ptr<QWidget> window;
    CQueryPanel *panel = nullptr;
    int finished = 0;
};

TEST_F(QueryPanelTest, WhoisAgainstALoopbackServer) {
    test::WhoisTestServer server;
    server.SetDefault("Domain Name: EXAMPLE.COM\r\nRegistrar: Loopback\r\n");
    test::TempDir dir;
    std::string endpoints = Format("[endpoints]\nwhois.port=%d\n", server.Port());
    for (int g = 1; g <= WhoisGroupCount(); ++g)
        endpoints += Format("whois.g%d=127.0.0.1\n", g);
    SetEndpointsFileOverride(dir.Write("endpoints.ini", endpoints));

    panel->SwitchTool(kToolWhois);
    Type("example.com");
    // While the query runs, the panel shows kRunningText, sets a wait cursor and disables the
    // button.
    ASSERT_TRUE(panel->OnQueryButton(kToolsFolder, kToolWhois));
    EXPECT_TRUE(panel->Running());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(panel->Output(), CQueryPanel::kRunningText);
    EXPECT_FALSE(panel->Button()->isEnabled());
    // A second press while the query runs does nothing.
    EXPECT_FALSE(panel->OnQueryButton(kToolsFolder, kToolWhois));
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(panel->Running());
    EXPECT_TRUE(panel->Button()->isEnabled());
    // The override cursor is removed once the query has ended.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_NE(panel->Output().find("Registrar: Loopback"), std::string::npos);
}

// Nothing is expected to listen on loopback port 1, so the query ends without an answer and the
// panel shows the timeout text.
TEST_F(QueryPanelTest, WhoisTimeoutTextWhenNobodyAnswers) {
    test::TempDir dir;
    std::string endpoints = "[endpoints]\nwhois.port=1\n";
    for (int g = 1; g <= WhoisGroupCount(); ++g)
        endpoints += Format("whois.g%d=127.0.0.1\n", g);
    SetEndpointsFileOverride(dir.Write("endpoints.ini", endpoints));
    panel->SwitchTool(kToolWhois);
    Type("example.com");
    ASSERT_TRUE(panel->OnQueryButton(kToolsFolder, kToolWhois));
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(panel->Output(), "   可能由于网速的原因，请求超时...");
}

TEST_F(QueryPanelTest, IpLookupOfALoopbackName) {
    panel->SwitchTool(kToolIpLookup);
    Type("127.0.0.1");
    ASSERT_TRUE(panel->OnQueryButton(kToolsFolder, kToolIpLookup));
    ASSERT_TRUE(WaitDone());
    const std::string out = panel->Output();
    // The output starts with CR LF and the local IP line; the result section follows, with the
    // address indented four spaces.
    EXPECT_EQ(out.rfind("\r\n[本机IP： ", 0), 0u) << out;
    EXPECT_NE(out.find("查询结果如下：\r\n    127.0.0.1"), std::string::npos) << out;
}

// The window's IP tool reads the databases named in the settings (code page 936 there)
// at each press.
TEST_F(QueryPanelTest, IpLookupUsesTheSettingsDatabases) {
    test::TempDir dir;
    test::IpdbBuilder tree;
    tree.Add("127.0.0.0/8", Cp936ToUtf8("设置里的库") + "\t\t\t");
    // A file name in UTF-8, as the desktop has it.
    const std::string file = dir.Write(Cp936ToUtf8("本机.ipdb"), tree.Build());
    // The list is separated by ';' and stored in code page 936. The missing first file must be
    // passed over so that the second one is read.
    SettingsRecord r;
    r.IpDbFiles = Utf8ToCp936(dir.Path() + "missing.mmdb;" + file);
    AppSettings.Replace(r);
    panel->SwitchTool(kToolIpLookup);
    Type("127.0.0.1");
    ASSERT_TRUE(panel->OnQueryButton(kToolsFolder, kToolIpLookup));
    ASSERT_TRUE(WaitDone());
    // Settings are put back before the checks, so a failing check does not leave the test database
    // in place for later tests.
    AppSettings.Replace(SettingsRecord{});
    const std::string out = panel->Output();
    EXPECT_NE(out.find("    127.0.0.1    设置里的库"), std::string::npos) << out;

    // Empty settings fall back to the default database name.
    EXPECT_EQ(IpDatabaseList(SettingsRecord{}), "QQWry.Dat") << "empty: the usual search";
}

// An empty edit and the MD5 tool both return false and leave the output and the cursor as they
// were.
TEST_F(QueryPanelTest, NothingHappensWithoutTextOrForTheMd5Tool) {
    panel->SetOutput("before");
    Type("");
    EXPECT_FALSE(panel->OnQueryButton(kToolsFolder, kToolWhois));
    Type("example.com");
    EXPECT_FALSE(panel->OnQueryButton(kToolsFolder, kToolMd5));
    EXPECT_EQ(panel->Output(), "before");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Enter while another folder is open: the hidden output gets the hint.
    EXPECT_FALSE(panel->OnQueryButton(0, 0));
    EXPECT_EQ(panel->Output(), "请输入正确的地址，请重试...");
    EXPECT_EQ(finished, 0);
}

TEST_F(QueryPanelTest, EachResultGoesToTheToolThatAskedForIt) {
    // Workers that finish when the test lets them, in the order it chooses.
    auto open = std::make_shared<std::array<std::atomic<bool>, 3>>();
    // The runner replaces the real lookups. Each call waits in 5 ms steps, up to about 10 s, until
    // its tool's flag is set, and the result names the tool so the test can see where it lands.
    panel->SetRunner([open](int tool, const std::string &text) {
        for (int i = 0; i < 2000 && !(*open)[tool]; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Format("tool %d: %s", tool, text.c_str());
    });
    panel->SwitchTool(kToolWhois);
    Type("a.example");
    ASSERT_TRUE(panel->OnQueryButton(kToolsFolder, kToolWhois));
    // Switching tools while whois runs shows the IP tool's empty output and an enabled button,
    // because the running state is kept per tool.
    panel->SwitchTool(kToolIpLookup);
    EXPECT_EQ(panel->Output(), "");
    EXPECT_TRUE(panel->Button()->isEnabled());
    Type("b.example");
    ASSERT_TRUE(panel->OnQueryButton(kToolsFolder, kToolIpLookup));
    EXPECT_FALSE(panel->Button()->isEnabled());

    (*open)[kToolWhois] = true;
    ASSERT_TRUE(test::WaitFor([this] { return finished == 1; }, 20000));
    // The whois result arrives while the IP tool is shown, so the visible output stays on the
    // running text and the result is kept for the whois tool.
    EXPECT_EQ(panel->Output(), CQueryPanel::kRunningText);
    EXPECT_FALSE(panel->Button()->isEnabled());
    (*open)[kToolIpLookup] = true;
    ASSERT_TRUE(test::WaitFor([this] { return finished == 2; }, 20000));
    EXPECT_EQ(panel->Output(), "tool 1: b.example");
    EXPECT_TRUE(panel->Button()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    panel->SwitchTool(kToolWhois);
    EXPECT_EQ(panel->Output(), "tool 0: a.example");
    // A kept result is shown once; the output of a shown result is not kept.
    panel->SwitchTool(kToolIpLookup);
    EXPECT_EQ(panel->Output(), "");
    panel->SwitchTool(kToolWhois);
    EXPECT_EQ(panel->Output(), "");
}

// Destroying the window while the silent server holds the query must release the cursor at once.
// After the workers are stopped and joined and pending events are processed, no QueryFinished may
// have reached the counter.
TEST_F(QueryPanelTest, PanelGoingAwayDuringAQueryDropsTheResult) {
    test::WhoisTestServer server;
    server.SetMode(test::WhoisTestServer::Mode::Silent);
    test::TempDir dir;
    std::string endpoints = Format("[endpoints]\nwhois.port=%d\n", server.Port());
    for (int g = 1; g <= WhoisGroupCount(); ++g)
        endpoints += Format("whois.g%d=127.0.0.1\n", g);
    SetEndpointsFileOverride(dir.Write("endpoints.ini", endpoints));
    Type("example.com");
    ASSERT_TRUE(panel->OnQueryButton(kToolsFolder, kToolWhois));
    window.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    WorkerThreads::Instance().RequestStopAll();
    EXPECT_TRUE(WorkerThreads::Instance().JoinAll(std::chrono::milliseconds(5000)));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 0);
}

// The four outputs are the 32-digit hex digest in upper and lower case, then its middle 16 digits
// (from the 9th) in both cases. Hashing an empty input leaves the previous outputs in place.
TEST(Md5Panel, FourFormsAndEmptyInputChangesNothing) {
    test::App();
    CMD5Dlg dlg;
    dlg.Input()->setText(QStringLiteral("abc"));
    dlg.HashButton()->click();
    EXPECT_EQ(QStringToAnsi(dlg.Output(0)->text()), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(QStringToAnsi(dlg.Output(1)->text()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(QStringToAnsi(dlg.Output(2)->text()), "3CD24FB0D6963F7D");
    EXPECT_EQ(QStringToAnsi(dlg.Output(3)->text()), "3cd24fb0d6963f7d");
    dlg.Input()->clear();
    dlg.OnHash();
    EXPECT_EQ(QStringToAnsi(dlg.Output(1)->text()), "900150983cd24fb0d6963f7d28e17f72");
    // Chinese text is hashed as its code page 936 bytes.
    dlg.Input()->setText(AnsiToQString("中文"));
    dlg.OnHash();
    EXPECT_EQ(QStringToAnsi(dlg.Output(1)->text()), Md5FormsOf("中文").lower32);
}

} // namespace
} // namespace norvex
