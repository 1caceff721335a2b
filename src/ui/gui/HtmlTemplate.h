#pragma once
// A page template held as an element tree: elements are found by id, their content,
// attributes and class changed, and the tree written back out as HTML. Content set
// into an element is kept verbatim and is not searched for ids.
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace norvex {

class HtmlTemplate {
public:
    struct Node {
        enum Kind { Element, Text, Raw } kind = Text;
        QString tag;                                    // lower case, elements only
        std::vector<std::pair<QString, QString>> attrs; // names lower case, values decoded
        std::vector<Node> children;
        QString text; // Text/Raw: verbatim source text
        bool hasRawInner = false;
        QString rawInner; // content set by SetInnerHtml, written verbatim

        QString Attr(const QString &name) const;
        bool HasAttr(const QString &name) const;
        void SetAttr(const QString &name, const QString &value);
        void RemoveAttr(const QString &name);
        bool HasClass(const QString &cls) const;
    };

    // How each element is written: `skip` drops it (with its content); `adjust` may
    // change a copy of it before it is written; `wrapLink` puts a link around its content
    // (or around the element itself when it has no content).
    struct RenderHooks {
        std::function<bool(const Node &)> skip;
        std::function<void(Node &)> adjust;
        std::function<QString(const Node &)> wrapLink;
    };

    void Parse(const QString &html);
    bool Has(const QString &id) const { return Find(id) != nullptr; }
    const Node *Find(const QString &id) const;
    Node *Find(const QString &id);

    bool SetInnerHtml(const QString &id, const QString &html);
    QString InnerHtml(const QString &id) const;
    // Text content with entities decoded and tags dropped.
    QString TextOf(const QString &id) const;

    QString Render(const RenderHooks &hooks = {}) const;

    static QString EscapeAttr(const QString &value);
    static QString DecodeEntities(const QString &text);

private:
    Node m_root = MakeRoot();
    static Node MakeRoot() {
        Node n;
        n.kind = Node::Element;
        return n;
    }
};

} // namespace norvex
