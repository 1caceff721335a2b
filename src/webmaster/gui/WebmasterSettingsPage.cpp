/*
 * Builds the page's form, moves keys between the form and the settings file, and runs the
 * connection test and the Google browser sign-in on worker threads. Each worker gets copies of the
 * keys and a sender from m_post, and hands its result back through that sender; the flag, button
 * and label are then reset and the finishing signal is emitted. The refresh token never sits in a
 * field: Load or a sign-in fills m_refreshToken, signing out empties it.
 */
#include "webmaster/gui/WebmasterSettingsPage.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "core/WorkerThreads.h"
#include "platform/Logger.h"
#include "platform/Text.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SettingsHtmlDialog.h"
#include "webmaster/GoogleLogin.h"
#include "webmaster/SiteName.h"
#include "webmaster/WebmasterCheck.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace norvex {
namespace {

// Turns a code-page literal from this file into a QString for the widgets.
QString Text(const char *cp936) {
    return AnsiToQString(cp936);
}

// The object name is the setting's name, and secret fields hide their text the way a password
// field does.
QLineEdit *Field(QWidget *parent, const char *name, bool secret) {
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (secret)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

// The first SEO site's host: what "测试连接" asks about.
std::string FirstSite() {
    // Sites whose trimmed text gives no host are passed over. With none left, the test reports
    // that a site must be added first.
    for (const auto &[slot, site] : AppSettings.Snapshot().SeoSites) {
        std::string host = HostOfSite(Trim(site));
        if (!host.empty())
            return host;
    }
    return {};
}

} // namespace

WebmasterSettingsPage::WebmasterSettingsPage(std::string iniPath, QWidget *parent)
    : QWidget(parent), m_iniPath(std::move(iniPath)), m_post(this) {
    setObjectName(QStringLiteral("WebmasterSettingsPage"));
    // The dialog's page is small: one form of short rows that scrolls when it must.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    auto *form = new QFormLayout(inner);
    form->setContentsMargins(4, 2, 4, 2);
    form->setVerticalSpacing(3);
    m_bing = Field(inner, "BingApiKey", true);
    form->addRow(Text("Bing API密钥："), m_bing);

    m_keyFile = Field(inner, "GoogleKeyFile", false);
    m_keyFile->setPlaceholderText(Text("服务账号密钥文件（JSON），或用下面的登录"));
    m_browse = new QPushButton(Text("浏览..."), inner);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_keyFile, 1);
    fileRow->addWidget(m_browse);
    form->addRow(Text("Google 密钥文件："), fileRow);
    m_clientId = Field(inner, "GoogleClientId", false);
    m_clientId->setPlaceholderText(Text("客户端ID"));
    m_clientSecret = Field(inner, "GoogleClientSecret", true);
    m_clientSecret->setPlaceholderText(Text("客户端密钥"));
    auto *clientRow = new QHBoxLayout;
    clientRow->addWidget(m_clientId, 3);
    clientRow->addWidget(m_clientSecret, 2);
    form->addRow(Text("Google 客户端："), clientRow);
    m_signInState = new QLabel(inner);
    m_signInState->setObjectName(QStringLiteral("GoogleSignInState"));
    m_signInState->setWordWrap(true);
    m_signIn = new QPushButton(Text("在浏览器中登录"), inner);
    m_signIn->setObjectName(QStringLiteral("GoogleSignIn"));
    m_signOut = new QPushButton(Text("退出登录"), inner);
    m_signOut->setObjectName(QStringLiteral("GoogleSignOut"));
    auto *signRow = new QHBoxLayout;
    signRow->setSpacing(12);
    signRow->addWidget(m_signInState, 1);
    signRow->addWidget(m_signIn);
    signRow->addWidget(m_signOut);
    form->addRow(Text("Google 登录："), signRow);

    m_yandex = Field(inner, "YandexToken", true);
    form->addRow(Text("Yandex 令牌："), m_yandex);

    m_test = new QPushButton(Text("测试连接"), inner);
    m_test->setObjectName(QStringLiteral("WebmasterTest"));
    m_result = new QLabel(inner);
    m_result->setObjectName(QStringLiteral("WebmasterTestResult"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_test, m_result);
    scroll->setWidget(inner);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // These defaults are set once the widgets exist. Both are public members, so a caller may swap
    // them before the buttons are used.
    openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    chooseKeyFile = [this] {
        return QFileDialog::getOpenFileName(this, Text("选择服务账号密钥文件"), QString(),
                                            Text("JSON 文件 (*.json);;所有文件 (*)"));
    };
    connect(m_browse, &QPushButton::clicked, this, [this] {
        // An empty path, as from a cancelled dialog, leaves the field as it was.
        const QString path = chooseKeyFile();
        if (!path.isEmpty())
            m_keyFile->setText(path);
    });
    connect(m_test, &QPushButton::clicked, this, &WebmasterSettingsPage::OnTest);
    connect(m_signIn, &QPushButton::clicked, this, &WebmasterSettingsPage::OnSignIn);
    connect(m_signOut, &QPushButton::clicked, this, [this] {
        // Signing out only forgets the token in the page. The file loses it when Save sees the
        // token empty and removes the setting.
        m_refreshToken.clear();
        ShowSignInState();
    });
    ShowSignInState();
}

WebmasterSettingsPage::~WebmasterSettingsPage() {
    // The senders handed to workers are made from m_post, and it is detached as the page goes.
    m_post.Detach();
}

void WebmasterSettingsPage::Load(const WebmasterKeys &keys) {
    m_bing->setText(AnsiToQString(keys.bingApiKey));
    m_keyFile->setText(AnsiToQString(keys.google.keyFile));
    m_clientId->setText(AnsiToQString(keys.google.clientId));
    m_clientSecret->setText(AnsiToQString(keys.google.clientSecret));
    m_yandex->setText(AnsiToQString(keys.yandexToken));
    // The token goes to the member, not to a field, and the label then says whether one is held.
    m_refreshToken = keys.google.refreshToken;
    ShowSignInState();
}

WebmasterKeys WebmasterSettingsPage::Collect() const {
    WebmasterKeys k;
    // Fields are trimmed before conversion, so a key pasted with spaces around it is stored
    // without them.
    k.bingApiKey = QStringToAnsi(m_bing->text().trimmed());
    k.google.keyFile = QStringToAnsi(m_keyFile->text().trimmed());
    k.google.clientId = QStringToAnsi(m_clientId->text().trimmed());
    k.google.clientSecret = QStringToAnsi(m_clientSecret->text().trimmed());
    k.google.refreshToken = m_refreshToken;
    k.yandexToken = QStringToAnsi(m_yandex->text().trimmed());
    return k;
}

bool WebmasterSettingsPage::Save(const WebmasterKeys &before) const {
    const CInitFile ini(m_iniPath);
    const WebmasterKeys now = Collect();
    bool ok = true;
    // Only keys that differ from `before` touch the file: an emptied key is removed and any other
    // is written. After the first failed write, ok stays false and no later key is tried.
    auto store = [&](Setting s, const std::string &was, const std::string &is) {
        if (ok && was != is)
            ok = is.empty() ? RemoveSetting(ini, s) : WriteSetting(ini, s, is);
    };
    store(Setting::BingApiKey, before.bingApiKey, now.bingApiKey);
    store(Setting::GoogleKeyFile, before.google.keyFile, now.google.keyFile);
    store(Setting::GoogleClientId, before.google.clientId, now.google.clientId);
    store(Setting::GoogleClientSecret, before.google.clientSecret, now.google.clientSecret);
    store(Setting::GoogleRefreshToken, before.google.refreshToken, now.google.refreshToken);
    store(Setting::YandexToken, before.yandexToken, now.yandexToken);
    return ok;
}

QString WebmasterSettingsPage::TestResult() const {
    return m_result->text();
}

QString WebmasterSettingsPage::SignInState() const {
    return m_signInState->text();
}

void WebmasterSettingsPage::ShowSignInState() {
    // While a sign-in runs, its progress text stays and the buttons stay disabled.
    if (m_signingIn)
        return;
    m_signInState->setText(Text(m_refreshToken.empty() ? "未登录" : "已登录（授权已保存）"));
    m_signOut->setEnabled(!m_refreshToken.empty());
    m_signIn->setEnabled(true);
}

void WebmasterSettingsPage::OnTest() {
    if (m_testing)
        return;
    const WebmasterKeys keys = Collect();
    // Both early exits still emit TestFinished, so whoever waits on the signal sees the test end
    // even when nothing was asked.
    if (!keys.Any()) {
        m_result->setText(Text("请先填写至少一个站长平台的密钥或登录"));
        emit TestFinished();
        return;
    }
    const std::string site = FirstSite();
    if (site.empty()) {
        m_result->setText(Text("请先添加要查询的网站"));
        emit TestFinished();
        return;
    }
    m_testing = true;
    m_test->setEnabled(false);
    m_result->setText(Text("正在连接..."));
    UiPost::Sender post = m_post.MakeSender();
    const bool started = WorkerThreads::Instance().Start(
        "webmaster-test", [post, keys, site, this](std::stop_token stop) {
            std::string lines;
            for (const auto &source : MakeWebmasterSources(keys)) {
                WebmasterCheck c = CheckWebmasterSource(*source, site, stop);
                if (c.configured)
                    lines += (lines.empty() ? "" : "\n") + c.text;
            }
            // Widget changes happen inside the posted call, not on the worker thread.
            post([this, lines] {
                m_result->setText(AnsiToQString(lines));
                m_testing = false;
                m_test->setEnabled(true);
                emit TestFinished();
            });
        });
    // If the worker could not start, the busy flag is cleared and the button is enabled again.
    if (!started) {
        m_testing = false;
        m_test->setEnabled(true);
    }
}

void WebmasterSettingsPage::OnSignIn() {
    if (m_signingIn)
        return;
    const WebmasterKeys keys = Collect();
    // Only the client id is required here; the secret goes to the login as it stands, empty or
    // not.
    if (keys.google.clientId.empty()) {
        m_signInState->setText(Text("请先填写客户端ID和客户端密钥"));
        emit SignInFinished();
        return;
    }
    m_signingIn = true;
    m_signIn->setEnabled(false);
    m_signOut->setEnabled(false);
    m_signInState->setText(Text("正在准备登录..."));
    UiPost::Sender post = m_post.MakeSender();
    const std::string iniPath = m_iniPath;
    const bool started = WorkerThreads::Instance().Start(
        "google-sign-in", [post, keys, iniPath, this](std::stop_token stop) {
            CGoogleLogin login(keys.google.clientId, keys.google.clientSecret);
            LoginResult r;
            // The login listens on loopback first. Only once it listens is the consent address
            // posted to the page to be opened, and then the worker waits up to ten minutes or
            // until it is stopped.
            if (!login.Listen()) {
                r.reason = "无法在 127.0.0.1 上监听登录回调";
            } else {
                const std::string address = login.ConsentAddress();
                post([this, address] {
                    const QUrl url(QString::fromStdString(address));
                    if (openUrl && openUrl(url))
                        m_signInState->setText(Text("请在浏览器中同意授权（10 分钟内）..."));
                    else
                        m_signInState->setText(Text("无法启动浏览器，请手动打开：") +
                                               url.toString());
                });
                r = login.Wait(std::chrono::minutes(10), stop);
            }
            // The earned token is kept at once: the sign-in is done, whatever the dialog does.
            bool stored = false;
            // Written from the worker with its own CInitFile on the copied path. The page's token
            // changes only when this write worked.
            if (r.ok)
                stored = WriteSetting(CInitFile(iniPath), Setting::GoogleRefreshToken,
                                      r.refreshToken);
            if (r.ok && !stored)
                LogError("webmaster", "the Google sign-in could not be stored");
            post([this, r, stored] {
                m_signingIn = false;
                if (r.ok && stored) {
                    m_refreshToken = r.refreshToken;
                    ShowSignInState();
                } else {
                    // ShowSignInState runs after m_signingIn is cleared, so the buttons come back.
                    // Its label is then overwritten with the failure reason, or with the storing
                    // error when the sign-in itself worked.
                    ShowSignInState();
                    m_signInState->setText(
                        Text("登录失败：") +
                        AnsiToQString(r.ok ? std::string("无法保存授权到设置文件") : r.reason));
                }
                emit SignInFinished();
            });
        });
    if (!started) {
        m_signingIn = false;
        ShowSignInState();
    }
}

void AddWebmasterSettingsPage(CSettingsHtmlDialog &dlg, const CInitFile &ini) {
    // The page is made without a parent, handed to the dialog, and loaded with the keys the file
    // holds now.
    auto *page = new WebmasterSettingsPage(ini.path);
    page->Load(ReadWebmasterKeys(ini));
    dlg.AddPage("站长平台", page, nullptr, [page, ini](std::string &error) {
        // Compared with the file as it is now: a sign-in may have stored a token meanwhile.
        if (!page->Save(ReadWebmasterKeys(ini))) {
            error = "站长平台设置无法保存。";
            return false;
        }
        return true;
    }, "站长");
}

} // namespace norvex
