#include "ui/gui/HotToolDialog.h"

#include "ui/gui/HtmlView.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QStackedLayout>
#include <unistd.h>

#ifdef NORVEX_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

namespace norvex {

#ifdef NORVEX_HAVE_WEBENGINE
namespace {

// Every navigation that the user starts inside the page goes to the desktop browser,
// as the pages' links open in new browser windows.
class HotToolPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool mainFrame) override {
        if (type == NavigationTypeLinkClicked) {
            QDesktopServices::openUrl(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, mainFrame);
    }
    QWebEnginePage *createWindow(WebWindowType) override {
        // A page that opens a new window: catch its first address and hand it on.
        auto *sink = new QWebEnginePage(this);
        connect(sink, &QWebEnginePage::urlChanged, sink, [sink](const QUrl &url) {
            QDesktopServices::openUrl(url);
            sink->deleteLater();
        });
        return sink;
    }
};

} // namespace
#endif

CHotToolDialog::CHotToolDialog(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CHotToolDialog"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_loading = new HtmlView(this);
    m_loading->setFrameShape(QFrame::NoFrame);
    m_loading->setContextMenuPolicy(Qt::NoContextMenu);
    m_stack->addWidget(m_loading);
    ShowLoadingPage();
}

void CHotToolDialog::ShowLoadingPage() {
    m_loading->LoadPage(106);
    m_stack->setCurrentWidget(m_loading);
}

void CHotToolDialog::Navigate(const QString &url) {
    if (url.isEmpty() || url == m_url)
        return;
    m_url = url;
#ifdef NORVEX_HAVE_WEBENGINE
    if (!m_web) {
        auto *view = new QWebEngineView(this);
        view->setPage(new HotToolPage(view));
        view->setContextMenuPolicy(Qt::NoContextMenu);
        m_stack->addWidget(view);
        // The loading page stays until the first page has arrived.
        connect(view, &QWebEngineView::loadFinished, this,
                [this, view](bool) { m_stack->setCurrentWidget(view); });
        m_web = view;
    }
    static_cast<QWebEngineView *>(m_web)->load(QUrl(url));
#endif
}

void CHotToolDialog::keyPressEvent(QKeyEvent *event) {
    // Enter inside the panel neither closes nor hides it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PrepareWebEngine() {
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace norvex
