/*
 * Keeps its own HTML page and, once created, a web view in one stacked layout, switching between
 * them as loads succeed or fail. The web view comes from a library resolved at run time; without
 * it the own page simply stays. That view is reached only through its url property and a
 * string-based loadFinished connection. Navigate records the address and starts the load, then
 * OnWebLoaded shows either the web view or the offline page, whose retry link reloads the recorded
 * address.
 */
#include "ui/gui/HotToolDialog.h"

#include "ui/ResourceIds.h"
#include "ui/gui/HtmlView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLibrary>
#include <QStackedLayout>
#include <QUrl>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The web engine view lives in a module loaded on first use (see webengine/).
using CreateWebViewFn = QWidget *(*)(QWidget *parent);

CreateWebViewFn LoadWebViewModule() {
    // The lookup runs once, and its result, including the null of a failed lookup, is returned on
    // every later call.
    static CreateWebViewFn fn = []() -> CreateWebViewFn {
        const QString dir = QCoreApplication::applicationDirPath();
        // The library next to the executable is tried before the one in ../lib/norvex.
        for (const QString &path :
             {dir + u"/norvex_webview.so"_s, dir + u"/../lib/norvex/norvex_webview.so"_s}) {
            QLibrary lib(path);
            if (auto f = reinterpret_cast<CreateWebViewFn>(lib.resolve("NorvexCreateWebView")))
                return f;
        }
        return nullptr;
    }();
    return fn;
}

} // namespace

namespace norvex {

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
    m_loading->LoadPage(res::kPageLoading);
    m_stack->setCurrentWidget(m_loading);
}

void CHotToolDialog::Navigate(const QString &url) {
    if (url.isEmpty() || url == m_url)
        return;
    m_url = url;
    if (!m_web) {
        CreateWebViewFn create = LoadWebViewModule();
        if (!create)
            return;
        m_web = create(this);
        m_stack->addWidget(m_web);
        // The loading page stays until the first page has arrived.
        connect(m_web, SIGNAL(loadFinished(bool)), this, SLOT(OnWebLoaded(bool)));
    }
    // If the web view is already on show, it stays visible while the new address loads.
    if (m_stack->currentWidget() == m_loading)
        ShowLoadingPage(); // not the failure page of an earlier address
    // The view is driven through its url property because here it is only a QWidget.
    m_web->setProperty("url", QUrl(url));
}

bool CHotToolDialog::OwnPageShown() const {
    return m_stack->currentWidget() == m_loading;
}

void CHotToolDialog::OnWebLoaded(bool ok) {
    if (ok && m_web)
        m_stack->setCurrentWidget(m_web);
    else
        ShowOfflinePage();
}

void CHotToolDialog::ShowOfflinePage() {
    m_loading->LoadPage(res::kPageOffline);
    m_loading->SetInnerHtml(u"address"_s, m_url.toHtmlEscaped());
    m_loading->OnClick(u"retry"_s, [this] { Retry(); });
    m_stack->setCurrentWidget(m_loading);
}

void CHotToolDialog::Retry() {
    ShowLoadingPage();
    // Reloads the recorded address directly, since Navigate ignores an address equal to the
    // current one.
    if (m_web)
        m_web->setProperty("url", QUrl(m_url));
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
    // An existing value of the variable is left as it is.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace norvex
