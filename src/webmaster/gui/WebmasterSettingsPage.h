#pragma once
// The settings dialog's page of the webmaster services ([WEBMASTER]): the Bing API key,
// the Google service-account key file or the installed app's client with its browser
// sign-in, the Yandex token, and "测试连接", which asks each service set here about the
// first SEO site and says what it answered.  Keys and tokens are stored as the password
// is; the page never shows a stored token.
#include "ui/gui/UiPost.h"
#include "webmaster/WebmasterConfig.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace norvex {

class CInitFile;
class CSettingsHtmlDialog;

class WebmasterSettingsPage : public QWidget {
    Q_OBJECT
public:
    WebmasterSettingsPage(std::string iniPath, QWidget *parent = nullptr);
    ~WebmasterSettingsPage() override;

    void Load(const WebmasterKeys &keys);
    // What the page holds; the refresh token is the stored one unless signed out here.
    WebmasterKeys Collect() const;
    // Stores what changed; false when the settings file could not be written.
    bool Save(const WebmasterKeys &before) const;

    void OnTest();
    void OnSignIn();
    bool Busy() const { return m_testing || m_signingIn; }
    QString TestResult() const;
    QString SignInState() const;

    // Opens the consent page (the desktop's browser unless a test sets another).
    std::function<bool(const QUrl &)> openUrl;
    // Asks for the key file (a file dialog unless a test sets another).
    std::function<QString()> chooseKeyFile;

    QLineEdit *BingKey() const { return m_bing; }
    QLineEdit *GoogleKeyFile() const { return m_keyFile; }
    QLineEdit *GoogleClientId() const { return m_clientId; }
    QLineEdit *GoogleClientSecret() const { return m_clientSecret; }
    QLineEdit *YandexToken() const { return m_yandex; }
    QPushButton *TestButton() const { return m_test; }
    QPushButton *SignInButton() const { return m_signIn; }
    QPushButton *SignOutButton() const { return m_signOut; }

signals:
    void TestFinished();
    void SignInFinished();

private:
    void ShowSignInState();

    std::string m_iniPath;
    QLineEdit *m_bing, *m_keyFile, *m_clientId, *m_clientSecret, *m_yandex;
    QPushButton *m_browse, *m_signIn, *m_signOut, *m_test;
    QLabel *m_signInState, *m_result;
    std::string m_refreshToken; // stored or just earned; never shown
    bool m_testing = false;
    bool m_signingIn = false;
    UiPost m_post;
};

// Adds the page to the dialog; on OK it stores the [WEBMASTER] keys that changed.
void AddWebmasterSettingsPage(CSettingsHtmlDialog &dlg, const CInitFile &ini);

} // namespace norvex
