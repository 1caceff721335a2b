#pragma once
// An HTML view over one of the program's own page templates. Elements with an id are
// slots: an operation changes a slot's content, class or attributes and the page is
// rendered again. Clicks on bound elements arrive through internal links naming the
// element; behaviour a page script would give (hover looks, tab strips, hidden classes)
// is done by the view. "res:/#NNN" in a page names a numbered resource.
#include "ui/gui/HtmlTemplate.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextBrowser>
#include <QUrl>
#include <functional>
#include <vector>

namespace norvex {

class HtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit HtmlView(QWidget *parent = nullptr);

    // Shows numbered HTML page `id`; false (and an empty page) when it does not exist.
    bool LoadPage(int id);
    // Shows the given page text as the template.
    void SetPage(const QString &html);

    bool HasElement(const QString &id) const;
    // Each returns false and changes nothing when the page has no element `id`.
    bool SetInnerHtml(const QString &id, const QString &html);
    bool SetAttribute(const QString &id, const QString &name, const QString &value);
    bool SetClass(const QString &id, const QString &className);
    bool SetValue(const QString &id, const QString &value);
    bool SetChecked(const QString &id, bool checked);

    QString InnerHtml(const QString &id) const;
    QString Attribute(const QString &id, const QString &name) const;
    QString Class(const QString &id) const;
    // The `value` attribute of an input, or the text content of any other element.
    QString Value(const QString &id) const;
    bool IsChecked(const QString &id) const;

    // Calls `fn` when the element is clicked (also emits ElementClicked). A click on an
    // element toggles its `checked` state first when it is a checkbox.
    void OnClick(const QString &id, std::function<void()> fn);
    // While the pointer is over element `id`, it carries `hoverClass` in addition.
    void SetHoverClass(const QString &id, const QString &hoverClass);
    // Tabs: a click on tabIds[i] shows paneIds[i] and gives the others class "hide";
    // the tab shown gets class `activeClass` (when non-empty).
    void AddTabStrip(const QStringList &tabIds, const QStringList &paneIds, int shown,
                     const QString &activeClass = QString());
    // Links to outside pages open in the desktop browser (default true).
    void SetOpenOutsideLinks(bool open) { m_openOutside = open; }

    // The HTML last handed to the document (for inspection).
    const QString &RenderedHtml() const { return m_rendered; }
    // Simulates a click on element `id`, as a click on its link does.
    void ClickElement(const QString &id);
    // Converts a "res:/#NNN" / "res://NNN" reference into its number; -1 otherwise.
    static int ResourceNumber(const QString &ref);

    // Internal link scheme used for clicks.
    static QString ClickScheme() { return QStringLiteral("norvex-click"); }

    // Serves "res:/#NNN" images, style sheets and pages; nothing else.
    QVariant loadResource(int type, const QUrl &name) override;

signals:
    void ElementClicked(const QString &id);

private:
    void Render();
    void OnAnchor(const QUrl &url);
    void OnHighlighted(const QUrl &url);
    bool IsClickable(const QString &id) const;

    HtmlTemplate m_page;
    QHash<QString, std::function<void()>> m_clicks;
    QHash<QString, QString> m_hoverClasses;
    QString m_hovered;
    struct TabStrip {
        QStringList tabs, panes;
        QString activeClass;
    };
    std::vector<TabStrip> m_tabStrips;
    QString m_rendered;
    bool m_openOutside = true;
};

} // namespace norvex
