#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/SettingsWriteFailure.h"
#include "platform/Ini.h"
#include "platform/Secrets.h"
#include "platform/Text.h"
#include "support/HttpTestServer.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SettingsHtmlDialog.h"

#include "support/QtTestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace norvex {
namespace {

// A key press with the text a keyboard would give it.
void Key(QWidget *w, int key) {
    const QString text = key == Qt::Key_Tab ? QStringLiteral("\t") : QStringLiteral("\r");
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
}

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        SetSecretKeyFileOverride(dir.Path() + "secret.key");
        path = dir.Write("norvex.ini",
                         "[CONFIG]\r\nIsNew=1\r\nAutoPrompt=1\r\nAutoUpdate=1\r\nAutoSeo=1\r\n"
                         "AutoSeoDelay=30\r\nPingAddress=a.net\r\n"
                         "[ADDRESS]\r\nurl_0=one.com\r\n[RESULT]\r\nurl_0=1|1|1|1|1|1|1\r\n"
                         "[TAVO]\r\nWebID=42\r\nPWD=pw\r\nIP=5\r\nPV=6\r\n");
        CInitFile(path).LoadAll(settings);
        CSettingsHtmlDialog::SetMessageBoxFn(
            [this](QWidget *, const QString &t) { messages.push_back(t); });
        dlg = std::make_unique<CSettingsHtmlDialog>(settings, CInitFile(path));
        dlg->SetSettingsAppliedHandler([this](intptr_t flag) {
            applied.push_back(flag);
            resultWhenApplied = dlg->result();
            visibleWhenApplied = dlg->isVisible();
            webIdWhenApplied = settings.WebID;
        });
        dlg->show();
    }
    void TearDown() override {
        CSettingsHtmlDialog::SetMessageBoxFn({});
        SetSecretKeyFileOverride("");
    }
    template <class T> T *El(const char *id) {
        T *w = dlg->findChild<T *>(QString::fromLatin1(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    void Blur(QWidget *w) {
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(w, &out);
    }
    std::string Get(const char *section, const char *key) {
        return IniGetString(path, section, key, "<none>");
    }

    test::TempDir dir;
    std::string path;
    CAppSettings settings;
    std::unique_ptr<CSettingsHtmlDialog> dlg;
    std::vector<QString> messages;
    std::vector<intptr_t> applied;
    int resultWhenApplied = -1;
    bool visibleWhenApplied = false;
    uint32_t webIdWhenApplied = 0;
};

TEST_F(SettingsDialogTest, ElementsCarryTheirIdsAndTheSettings) {
    EXPECT_EQ(dlg->windowTitle(), AnsiToQString("Zorbel设置"));
    for (const char *id : {"down1", "down2", "down3", "down4", "d_con1", "d_con2", "d_con3",
                           "d_con4", "ButtonOK", "ButtonCancel"})
        EXPECT_NE(dlg->findChild<QWidget *>(QString::fromLatin1(id)), nullptr) << id;
    EXPECT_TRUE(El<QCheckBox>("AutoUpdate")->isChecked());
    EXPECT_TRUE(El<QCheckBox>("AutoSeoPrompt")->isChecked());
    EXPECT_FALSE(El<QCheckBox>("AutoPingServer")->isChecked());
    EXPECT_TRUE(El<QCheckBox>("AutoSeo")->isChecked());
    EXPECT_TRUE(El<QCheckBox>("AutoTavo")->isChecked());
    EXPECT_EQ(El<QPlainTextEdit>("SeoUrls")->toPlainText(), QStringLiteral("one.com"));
    EXPECT_EQ(El<QPlainTextEdit>("PingAddress")->toPlainText(), QStringLiteral("a.net"));
    EXPECT_EQ(El<QLineEdit>("AutoSeoDelay")->text(), QStringLiteral("30"));
    EXPECT_EQ(El<QLineEdit>("PingDelay")->text(), QStringLiteral("10"));
    EXPECT_EQ(El<QLineEdit>("webid")->text(), QStringLiteral("42"));
    EXPECT_EQ(El<QLineEdit>("pwd")->text(), QStringLiteral("pw"));
    EXPECT_EQ(El<QLineEdit>("pwd")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(El<QPushButton>("ButtonOK")->property("class").toString(), QStringLiteral("buttonb"));
    EXPECT_EQ(El<QPushButton>("ButtonCancel")->property("class").toString(),
              QStringLiteral("buttona"));
}

TEST_F(SettingsDialogTest, PressingATabShowsItsPanel) {
    EXPECT_EQ(dlg->CurrentTab(), 0);
    EXPECT_EQ(El<QLabel>("down1")->property("class").toString(), QStringLiteral("menub"));
    auto *tab3 = El<QLabel>("down3");
    test::Mouse(tab3, QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_EQ(dlg->CurrentTab(), 2);
    EXPECT_TRUE(El<QWidget>("d_con3")->isVisible());
    EXPECT_FALSE(El<QWidget>("d_con1")->isVisible());
    EXPECT_EQ(tab3->property("class").toString(), QStringLiteral("menub"));
    EXPECT_EQ(El<QLabel>("down1")->property("class").toString(), QStringLiteral("menua"));
}

// The tab headers are reached with Tab (an added page's right after the others) and
// chosen with Space or the arrow keys.
TEST_F(SettingsDialogTest, TabHeadersAreReachedAndChosenByKeyboard) {
    auto *page = new QWidget;
    dlg->AddPage("网站监控", page, nullptr, [](std::string &) { return true; });
    for (const char *id : {"down1", "down2", "down3", "down4", "down5"})
        EXPECT_TRUE(El<QLabel>(id)->focusPolicy() & Qt::TabFocus) << id;
    EXPECT_EQ(El<QLabel>("down4")->nextInFocusChain(), El<QLabel>("down5"));
    auto press = [](QWidget *w, int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    press(El<QLabel>("down3"), Qt::Key_Space);
    EXPECT_EQ(dlg->CurrentTab(), 2);
    press(El<QLabel>("down3"), Qt::Key_Right);
    EXPECT_EQ(dlg->CurrentTab(), 3);
    press(El<QLabel>("down5"), Qt::Key_Right); // wraps round
    EXPECT_EQ(dlg->CurrentTab(), 0);
    press(El<QLabel>("down1"), Qt::Key_Left);
    EXPECT_EQ(dlg->CurrentTab(), 4);
    // The Ping label no longer carries the note about one Windows version.
    EXPECT_FALSE(El<QCheckBox>("AutoPingServer")->text().contains(QStringLiteral("VISTA")));
}

TEST_F(SettingsDialogTest, SeoDelayBelowTenIsRaisedWithTheAlertWhenLeft) {
    struct Case {
        const char *typed;
        const char *after;
        bool alert;
    } cases[] = {{"7", "10", true},
                 {"30", "30", false},
                 {"", "", false},
                 {"abc", "abc", false},
                 {"0", "10", true}};
    auto *delay = El<QLineEdit>("AutoSeoDelay");
    for (const Case &c : cases) {
        messages.clear();
        delay->setText(QString::fromLatin1(c.typed));
        Blur(delay);
        EXPECT_EQ(delay->text(), QString::fromLatin1(c.after)) << c.typed;
        ASSERT_EQ(messages.size(), c.alert ? 1u : 0u) << c.typed;
        if (c.alert) {
            EXPECT_EQ(messages[0], AnsiToQString("时间间隔不能少于10分钟！"));
        }
    }
}

TEST_F(SettingsDialogTest, OkSavesReloadsAndTellsTheWindowBeforeClosing) {
    El<QLineEdit>("AutoSeoDelay")->setText(QStringLiteral("soon")); // not a number: reads 0
    El<QLineEdit>("PingDelay")->setText(QStringLiteral("5"));
    El<QLineEdit>("webid")->setText(QStringLiteral("77"));
    El<QCheckBox>("AutoPingServer")->setChecked(true);
    El<QPlainTextEdit>("SeoUrls")->setPlainText(QStringLiteral(",two.com,TWO.com,three.com,"));
    El<QPushButton>("ButtonOK")->click();

    EXPECT_EQ(applied, std::vector<intptr_t>{0});
    EXPECT_EQ(resultWhenApplied, 0);
    EXPECT_TRUE(visibleWhenApplied);
    EXPECT_EQ(webIdWhenApplied, 77u); // reloaded before the message
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(Get("CONFIG", "AutoSeoDelay"), "10");
    EXPECT_EQ(Get("CONFIG", "PingDelay"), "10");
    EXPECT_EQ(Get("CONFIG", "AutoPingAndPrompt"), "1");
    EXPECT_EQ(Get("CONFIG", "IsNew"), "0");
    EXPECT_EQ(Get("ADDRESS", "url_0"), "two.com");
    EXPECT_EQ(Get("ADDRESS", "url_1"), "three.com");
    EXPECT_EQ(Get("RESULT", "url_0"), "<none>");
    EXPECT_EQ(Get("TAVO", "WebID"), "77");
    EXPECT_EQ(Get("TAVO", "IP"), "loading.");
    EXPECT_EQ(UnprotectSecret(Get("TAVO", "PWD")), "pw"); // unchanged: not rewritten
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsDialogTest, IpDatabaseFieldIsSavedAndShownAgain) {
    QLineEdit *field = El<QLineEdit>("IpDbFiles");
    EXPECT_EQ(field->text(), QString());
    field->setText(AnsiToQString("/数据/qqwry.ipdb;/srv/city.mmdb"));
    El<QPushButton>("ButtonOK")->click();
    EXPECT_EQ(Get("IPDATA", "Files"), "/数据/qqwry.ipdb;/srv/city.mmdb");
    EXPECT_EQ(settings.IpDbFiles, "/数据/qqwry.ipdb;/srv/city.mmdb");
    CSettingsHtmlDialog again(settings, CInitFile(path));
    EXPECT_EQ(again.findChild<QLineEdit *>(QStringLiteral("IpDbFiles"))->text(),
              AnsiToQString("/数据/qqwry.ipdb;/srv/city.mmdb"));
}

TEST_F(SettingsDialogTest, TooManySitesKeepTheDialogOpenAndWriteNothing) {
    const std::string before = dir.Read("norvex.ini");
    El<QPlainTextEdit>("SeoUrls")->setPlainText(
        QStringLiteral("a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11"));
    El<QPushButton>("ButtonOK")->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], AnsiToQString("最多只允许10个URL，您填写了11个URL，请重新填写！"));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), 0);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(dir.Read("norvex.ini"), before);
    EXPECT_EQ(El<QPlainTextEdit>("SeoUrls")->toPlainText(),
              QStringLiteral("a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11"));
}

// Every page's save fails on a read-only file: one message, for the file, no other tab
// brought up, and the dialog stays open.
TEST_F(SettingsDialogTest, AReadOnlyFileIsToldOnceWhateverFailsToSave) {
    ResetSettingsWriteFailures();
    std::vector<std::string> told;
    SetSettingsWriteFailureHandler(
        [&told](const std::string &p, IniWriteFault) { told.push_back(p); });
    auto *page = new QLabel;
    dlg->AddPage("网站监控", page, nullptr, [this](std::string &error) {
        if (IniWriteString(path, "WATCH", "Minutes", "5"))
            return true;
        error = "网站监控设置无法保存。";
        return false;
    });
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::string before = dir.Read("norvex.ini");
    El<QLineEdit>("PingDelay")->setText(QStringLiteral("20"));
    El<QPushButton>("ButtonOK")->click();
    SetSettingsWriteFailureHandler({});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(QStringToAnsi(messages[0]).find("只读"), std::string::npos);
    EXPECT_NE(QStringToAnsi(messages[0]).find(path), std::string::npos);
    EXPECT_TRUE(told.empty()); // not told a second time by the window's own handler
    EXPECT_EQ(dlg->CurrentTab(), 0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dir.Read("norvex.ini"), before);
    ::chmod(path.c_str(), 0644);
}

// With eight pages the headers take their own widths and the added pages their short
// captions, so that no header is cut; the whole caption is the header's tip.
TEST_F(SettingsDialogTest, EightHeadersFitWholeInOneRow) {
    const char *pages[][2] = {{"网站监控", "监控"}, {"统计来源", "统计"}, {"站长平台", "站长"},
                              {"告警渠道", "告警"}};
    for (const auto &p : pages)
        dlg->AddPage(p[0], new QLabel, nullptr, nullptr, p[1]);
    int right = 0;
    for (int i = 1; i <= 8; ++i) {
        auto *tab = El<QLabel>(Format("down%d", i).c_str());
        ASSERT_NE(tab, nullptr);
        QFont bold = tab->font();
        bold.setBold(true);
        EXPECT_GE(tab->width(), QFontMetrics(bold).horizontalAdvance(tab->text())) << i;
        right = std::max(right, tab->geometry().right());
    }
    EXPECT_LE(right, dlg->width() - 10);
    EXPECT_EQ(El<QLabel>("down1")->text(), AnsiToQString("全局设置"));
    EXPECT_EQ(El<QLabel>("down5")->text(), AnsiToQString("监控"));
    EXPECT_EQ(El<QLabel>("down5")->toolTip(), AnsiToQString("网站监控"));
}

TEST_F(SettingsDialogTest, CancelWritesNothing) {
    const std::string before = dir.Read("norvex.ini");
    El<QLineEdit>("webid")->setText(QStringLiteral("1"));
    El<QPlainTextEdit>("SeoUrls")->setPlainText(QStringLiteral("x.com"));
    El<QPushButton>("ButtonCancel")->click();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(dir.Read("norvex.ini"), before);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(settings.WebID, 42u);
}

TEST_F(SettingsDialogTest, PasswordChangedOnlyInCaseIsNotWritten) {
    El<QLineEdit>("pwd")->setText(QStringLiteral("PW"));
    El<QPushButton>("ButtonOK")->click();
    EXPECT_EQ(UnprotectSecret(Get("TAVO", "PWD")), "pw");
    CSettingsHtmlDialog again(settings, CInitFile(path));
    again.findChild<QLineEdit *>(QStringLiteral("pwd"))->setText(QStringLiteral("new one"));
    again.OnButtonOK();
    EXPECT_EQ(UnprotectSecret(Get("TAVO", "PWD")), "new one");
}

TEST_F(SettingsDialogTest, TabInTheListFieldsMovesTheFocusAndIsNeverSaved) {
    dlg->activateWindow();
    struct Case {
        int tab;
        const char *id;
    } cases[] = {{1, "SeoUrls"}, {2, "PingAddress"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        dlg->SelectTab(c.tab);
        auto *field = El<QPlainTextEdit>(c.id);
        field->setPlainText(QStringLiteral("x.com,y.com"));
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(test::WaitFor([&] { return field->hasFocus(); }));
        Key(field, Qt::Key_Tab);
        EXPECT_EQ(field->toPlainText(), QStringLiteral("x.com,y.com"));
        EXPECT_FALSE(field->hasFocus());
    }
    El<QPushButton>("ButtonOK")->click();
    EXPECT_EQ(Get("ADDRESS", "url_1"), "y.com");
    EXPECT_EQ(Get("CONFIG", "PingAddress"), "x.com,y.com");
}

TEST_F(SettingsDialogTest, EnterInASingleLineFieldPressesOk) {
    for (const char *id : {"AutoSeoDelay", "PingDelay", "webid", "pwd"}) {
        SCOPED_TRACE(id);
        applied.clear();
        CSettingsHtmlDialog d(settings, CInitFile(path));
        d.SetSettingsAppliedHandler([this](intptr_t flag) { applied.push_back(flag); });
        d.show();
        auto *field = d.findChild<QLineEdit *>(QString::fromLatin1(id));
        ASSERT_NE(field, nullptr);
        field->setText(QStringLiteral("44"));
        Key(field, Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(applied.size(), 1u);
    }
    EXPECT_EQ(Get("CONFIG", "AutoSeoDelay"), "44");
    EXPECT_EQ(Get("TAVO", "WebID"), "44");
}

} // namespace
} // namespace norvex
