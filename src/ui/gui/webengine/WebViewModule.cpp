// The web engine view of the web page panel, built as a module that the program loads
// on first use: linking the engine into the program would load it, and its graphics
// stack, at every start.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QOpenGLContext>
#include <QWebEnginePage>
#include <QWebEngineView>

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
        // A page that opens a new window: hand its first address to the browser.
        auto *sink = new QWebEnginePage(this);
        connect(sink, &QWebEnginePage::urlChanged, sink, [sink](const QUrl &url) {
            QDesktopServices::openUrl(url);
            sink->deleteLater();
        });
        return sink;
    }
};

} // namespace

// QtGui's hooks for the context that the engine shares its textures with.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();

// Creates the view; the panel drives it through its "url" property and its
// loadFinished(bool) signal.
extern "C" Q_DECL_EXPORT QWidget *NorvexCreateWebView(QWidget *parent) {
    // The program does not ask for the shared context at start (it would load the
    // OpenGL stack for every run); it is made here, before the engine's first view.
    if (!qt_gl_global_share_context()) {
        auto *context = new QOpenGLContext(QCoreApplication::instance());
        if (context->create())
            qt_gl_set_global_share_context(context);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    auto *view = new QWebEngineView(parent);
    view->setPage(new HotToolPage(view));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}
