// The web engine view of the web page panel, built as a module that the program loads
// on first use: linking the engine into the program would load it, and its graphics
// stack, at every start.
//
// The engine's view lives in a window of its own, embedded in the panel as a native
// child window.  A widget that renders through the graphics stack (as the engine's
// widget view does) cannot join a top-level window created without it: Qt re-creates
// that top-level window, which then gets a new window id and is placed anew by the
// window manager.  The embedded window keeps the main window as it is.
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Every navigation that the user starts inside the page goes to the desktop browser,
// as do pages that the page opens in new windows; the page has no context menu.
constexpr char kViewQml[] = R"(
import QtQuick
import QtWebEngine

WebEngineView {
    anchors.fill: parent
    settings.errorPageEnabled: false
    signal pageLoaded(bool ok)
    onLoadingChanged: function(info) {
        if (info.status === WebEngineView.LoadSucceededStatus)
            pageLoaded(true)
        else if (info.status === WebEngineView.LoadFailedStatus)
            pageLoaded(false)
    }
    onNavigationRequested: function(request) {
        if (request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation) {
            Qt.openUrlExternally(request.url)
            request.reject()
        }
    }
    onNewWindowRequested: function(request) {
        Qt.openUrlExternally(request.requestedUrl)
    }
    onContextMenuRequested: function(request) {
        request.accepted = true
    }
}
)";

// The panel drives the view through the "url" property and the loadFinished(bool)
// signal of this widget.
class WebHost : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QUrl url READ Url WRITE SetUrl)
public:
    explicit WebHost(QWidget *parent) : QWidget(parent) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_window = new QQuickWindow;
        m_window->setColor(Qt::white);
        layout->addWidget(QWidget::createWindowContainer(m_window, this));
        m_engine = new QQmlEngine(this);
        QQmlComponent component(m_engine);
        component.setData(kViewQml, QUrl());
        m_view = qobject_cast<QQuickItem *>(component.create());
        if (!m_view) {
            qWarning("web page view: %s", qPrintable(component.errorString()));
            return;
        }
        m_view->setParent(m_window);
        m_view->setParentItem(m_window->contentItem());
        connect(m_view, SIGNAL(pageLoaded(bool)), this, SIGNAL(loadFinished(bool)));
    }
    ~WebHost() override {
        // The view before the engine that made it.
        delete m_view;
    }

    QUrl Url() const { return m_view ? m_view->property("url").toUrl() : QUrl(); }
    void SetUrl(const QUrl &url) {
        if (m_view)
            m_view->setProperty("url", url);
        else
            emit loadFinished(false);
    }

signals:
    void loadFinished(bool ok);

private:
    QQuickWindow *m_window = nullptr; // owned by its container
    QQmlEngine *m_engine = nullptr;
    QQuickItem *m_view = nullptr;
};

} // namespace

// QtGui's hooks for the context that the engine shares its textures with.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();

namespace {

QtMessageHandler g_nextHandler = nullptr;

// What the engine says on every start whatever happens: its QML module's remarks on its
// own value types, and that its sandbox is off (the program turns it off when run as
// root, where it cannot start).  Anything else passes on.
void QuietEngineMessages(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    const bool engineTypeRemark =
        text.startsWith(QStringLiteral("QWebEngine")) &&
        text.endsWith(QStringLiteral("You should not use it as a QML type."));
    if (engineTypeRemark || text == QStringLiteral("Sandboxing disabled by user."))
        return;
    if (g_nextHandler)
        g_nextHandler(type, context, text);
    else
        qt_message_output(type, context, text);
}

} // namespace

extern "C" Q_DECL_EXPORT QWidget *NorvexCreateWebView(QWidget *parent) {
    // The program does not ask for the shared context at start (it would load the
    // OpenGL stack for every run); it is made here, before the engine's first view.  The
    // engine finds it and needs no application attribute (which can only be set before
    // the application object exists).
    if (!qt_gl_global_share_context()) {
        auto *context = new QOpenGLContext(QCoreApplication::instance());
        if (context->create())
            qt_gl_set_global_share_context(context);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        // A quiet stderr: no dump of the engine's set-up, no page's console messages.
        // QT_LOGGING_RULES still turns them on.
        QLoggingCategory::setFilterRules(
            QStringLiteral("qt.webenginecontext.info=false\njs=false"));
        g_nextHandler = qInstallMessageHandler(QuietEngineMessages);
    }
    return new WebHost(parent);
}

#include "WebViewModule.moc"
