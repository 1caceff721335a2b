#pragma once
// The web page panel: shows page 106 ("loading") until its first navigation, then the
// outside page in a web engine view made on first use.  Links inside the page open in
// the desktop browser.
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

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void OnWebLoaded();

private:
    void ShowLoadingPage();

    QStackedLayout *m_stack;
    HtmlView *m_loading;
    QWidget *m_web = nullptr;
    QString m_url;
};

// Disables the web engine's sandbox when running as root, where it cannot start.
// Call before the application object is created.
void PrepareWebEngine();

} // namespace norvex
