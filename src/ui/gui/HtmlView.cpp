#include "ui/gui/HtmlView.h"

#include "ui/gui/Resources.h"

#include <QDesktopServices>
#include <QScrollBar>
#include <QTextDocument>

namespace norvex {

namespace {

bool IsHidden(const HtmlTemplate::Node &node) {
    if (node.HasClass(QStringLiteral("hide")) || node.HasAttr(QStringLiteral("hidden")))
        return true;
    QString style = node.Attr(QStringLiteral("style")).toLower();
    style.remove(u' ');
    return style.contains(QStringLiteral("display:none"));
}

bool IsCheckable(const HtmlTemplate::Node &node) {
    const QString type = node.Attr(QStringLiteral("type")).toLower();
    return node.tag == QStringLiteral("input") &&
           (type == QStringLiteral("checkbox") || type == QStringLiteral("radio"));
}

void SetClassToken(HtmlTemplate::Node &node, const QString &cls, bool on) {
    QStringList classes = node.Attr(QStringLiteral("class")).split(u' ', Qt::SkipEmptyParts);
    classes.removeAll(cls);
    if (on)
        classes.append(cls);
    node.SetAttr(QStringLiteral("class"), classes.join(u' '));
}

} // namespace

HtmlView::HtmlView(QWidget *parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, &HtmlView::OnAnchor);
    connect(this, qOverload<const QUrl &>(&QTextBrowser::highlighted), this,
            &HtmlView::OnHighlighted);
}

bool HtmlView::LoadPage(int id) {
    const QString html = LoadHtmlRes(id);
    SetPage(html);
    return !html.isEmpty();
}

void HtmlView::SetPage(const QString &html) {
    m_page.Parse(html);
    m_hovered.clear();
    Render();
}

bool HtmlView::HasElement(const QString &id) const {
    return m_page.Has(id);
}

bool HtmlView::SetInnerHtml(const QString &id, const QString &html) {
    if (!m_page.SetInnerHtml(id, html))
        return false;
    Render();
    return true;
}

bool HtmlView::SetAttribute(const QString &id, const QString &name, const QString &value) {
    HtmlTemplate::Node *node = m_page.Find(id);
    if (!node || name.isEmpty())
        return false;
    node->SetAttr(name, value);
    Render();
    return true;
}

bool HtmlView::SetClass(const QString &id, const QString &className) {
    return SetAttribute(id, QStringLiteral("class"), className);
}

bool HtmlView::SetValue(const QString &id, const QString &value) {
    HtmlTemplate::Node *node = m_page.Find(id);
    if (!node)
        return false;
    if (node->tag == QStringLiteral("input"))
        node->SetAttr(QStringLiteral("value"), value);
    else
        m_page.SetInnerHtml(id, value.toHtmlEscaped());
    Render();
    return true;
}

bool HtmlView::SetChecked(const QString &id, bool checked) {
    HtmlTemplate::Node *node = m_page.Find(id);
    if (!node)
        return false;
    if (checked)
        node->SetAttr(QStringLiteral("checked"), QStringLiteral("checked"));
    else
        node->RemoveAttr(QStringLiteral("checked"));
    Render();
    return true;
}

QString HtmlView::InnerHtml(const QString &id) const {
    return m_page.InnerHtml(id);
}

QString HtmlView::Attribute(const QString &id, const QString &name) const {
    const HtmlTemplate::Node *node = m_page.Find(id);
    return node ? node->Attr(name.toLower()) : QString();
}

QString HtmlView::Class(const QString &id) const {
    return Attribute(id, QStringLiteral("class"));
}

QString HtmlView::Value(const QString &id) const {
    const HtmlTemplate::Node *node = m_page.Find(id);
    if (!node)
        return {};
    if (node->tag == QStringLiteral("input") || node->tag == QStringLiteral("option"))
        return node->Attr(QStringLiteral("value"));
    return m_page.TextOf(id);
}

bool HtmlView::IsChecked(const QString &id) const {
    const HtmlTemplate::Node *node = m_page.Find(id);
    return node && node->HasAttr(QStringLiteral("checked"));
}

void HtmlView::OnClick(const QString &id, std::function<void()> fn) {
    m_clicks.insert(id, std::move(fn));
    Render();
}

void HtmlView::SetHoverClass(const QString &id, const QString &hoverClass) {
    m_hoverClasses.insert(id, hoverClass);
    Render();
}

void HtmlView::AddTabStrip(const QStringList &tabIds, const QStringList &paneIds, int shown,
                           const QString &activeClass) {
    const qsizetype n = std::min(tabIds.size(), paneIds.size());
    TabStrip strip{tabIds.mid(0, n), paneIds.mid(0, n), activeClass};
    for (qsizetype i = 0; i < n; ++i) {
        if (HtmlTemplate::Node *pane = m_page.Find(strip.panes[i]))
            SetClassToken(*pane, QStringLiteral("hide"), i != shown);
        if (!activeClass.isEmpty())
            if (HtmlTemplate::Node *tab = m_page.Find(strip.tabs[i]))
                SetClassToken(*tab, activeClass, i == shown);
    }
    m_tabStrips.push_back(std::move(strip));
    Render();
}

void HtmlView::ClickElement(const QString &id) {
    HtmlTemplate::Node *node = m_page.Find(id);
    if (!node)
        return;
    bool changed = false;
    if (IsCheckable(*node)) {
        if (node->HasAttr(QStringLiteral("checked")))
            node->RemoveAttr(QStringLiteral("checked"));
        else
            node->SetAttr(QStringLiteral("checked"), QStringLiteral("checked"));
        changed = true;
    }
    for (const TabStrip &strip : m_tabStrips) {
        const qsizetype k = strip.tabs.indexOf(id);
        if (k < 0)
            continue;
        for (qsizetype i = 0; i < strip.panes.size(); ++i) {
            if (HtmlTemplate::Node *pane = m_page.Find(strip.panes[i]))
                SetClassToken(*pane, QStringLiteral("hide"), i != k);
            if (!strip.activeClass.isEmpty())
                if (HtmlTemplate::Node *tab = m_page.Find(strip.tabs[i]))
                    SetClassToken(*tab, strip.activeClass, i == k);
        }
        changed = true;
    }
    if (changed)
        Render();
    // The callback may replace the page; copy it before calling.
    const std::function<void()> fn = m_clicks.value(id);
    emit ElementClicked(id);
    if (fn)
        fn();
}

int HtmlView::ResourceNumber(const QString &ref) {
    QString s = ref.trimmed();
    for (const QString &prefix :
         {QStringLiteral("res:/#"), QStringLiteral("res://#"), QStringLiteral("res://"),
          QStringLiteral("res:/"), QStringLiteral("res:")}) {
        if (s.startsWith(prefix, Qt::CaseInsensitive)) {
            bool ok = false;
            const int n = s.mid(prefix.size()).toInt(&ok);
            return ok && n > 0 ? n : -1;
        }
    }
    return -1;
}

QVariant HtmlView::loadResource(int type, const QUrl &name) {
    const int id = ResourceNumber(name.toString());
    if (id < 0) {
        // Only numbered resources are served: a page never reaches files or the network.
        return {};
    }
    if (type == QTextDocument::ImageResource) {
        const QPixmap pm = LoadBitmapRes(id);
        if (!pm.isNull())
            return pm.toImage();
        const QPixmap icon = LoadIconPixmapRes(id);
        return icon.isNull() ? QVariant() : QVariant(icon.toImage());
    }
    if (type == QTextDocument::StyleSheetResource || type == QTextDocument::HtmlResource)
        return LoadHtmlRes(id);
    return {};
}

void HtmlView::Render() {
    HtmlTemplate::RenderHooks hooks;
    hooks.skip = IsHidden;
    hooks.adjust = [this](HtmlTemplate::Node &node) {
        const QString id = node.Attr(QStringLiteral("id"));
        if (id.isEmpty())
            return;
        if (id == m_hovered && m_hoverClasses.contains(id))
            SetClassToken(node, m_hoverClasses.value(id), true);
        if (node.tag == QStringLiteral("a") && IsClickable(id))
            node.SetAttr(QStringLiteral("href"), ClickScheme() + u':' + id);
    };
    hooks.wrapLink = [this](const HtmlTemplate::Node &node) {
        const QString id = node.Attr(QStringLiteral("id"));
        if (id.isEmpty() || node.tag == QStringLiteral("a") || !IsClickable(id))
            return QString();
        return ClickScheme() + u':' + id;
    };
    m_rendered = m_page.Render(hooks);
    const int vpos = verticalScrollBar()->value();
    const int hpos = horizontalScrollBar()->value();
    setHtml(m_rendered);
    verticalScrollBar()->setValue(vpos);
    horizontalScrollBar()->setValue(hpos);
}

bool HtmlView::IsClickable(const QString &id) const {
    if (m_clicks.contains(id) || m_hoverClasses.contains(id))
        return true;
    for (const TabStrip &strip : m_tabStrips)
        if (strip.tabs.contains(id))
            return true;
    return false;
}

void HtmlView::OnAnchor(const QUrl &url) {
    if (url.scheme() == ClickScheme()) {
        ClickElement(url.path());
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (m_openOutside && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")))
        QDesktopServices::openUrl(url);
}

void HtmlView::OnHighlighted(const QUrl &url) {
    const QString id = url.scheme() == ClickScheme() ? url.path() : QString();
    const QString hovered = m_hoverClasses.contains(id) ? id : QString();
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    Render();
}

} // namespace norvex
