#pragma once
// The web page panel: shows page 106 ("loading") until its first navigation, then the
// outside page in a web engine view made on first use.  Links inside the page open in
// the desktop browser.  A page that cannot be loaded shows our own page 107 in its
// place (never the engine's error page), with a link that tries again.
#include <QString>
#include <QWidget>

class QStackedLayout;

namespace norvex {

class HtmlView;

class CHotToolDialog : public QWidget {
    Q_OBJECT
public:
    explicit CHotToolDialog(QWidget *parent = nullptr);

    // Shows `url` in the panel; the same address again is not reloaded.
    void Navigate(const QString &url);
    QString CurrentUrl() const { return m_url; }
    // True once the web engine view exists.
    bool HasWebView() const { return m_web != nullptr; }
    // Our own page shown while no outside page is: loading, or the page that says it
    // could not be loaded.
    HtmlView *OwnPage() const { return m_loading; }
    bool OwnPageShown() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

public slots:
    // The engine's answer for the page asked for last.
    void OnWebLoaded(bool ok);

private:
    void ShowLoadingPage();
    void ShowOfflinePage();
    void Retry();

    QStackedLayout *m_stack;
    HtmlView *m_loading;
    QWidget *m_web = nullptr;
    QString m_url;
};

// Disables the web engine's sandbox when running as root, where it cannot start.
// Call before the application object is created.
void PrepareWebEngine();

} // namespace norvex
