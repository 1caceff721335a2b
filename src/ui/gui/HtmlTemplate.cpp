/*
 * Parses an HTML template into a tree of elements, text and raw runs, lets callers find elements
 * by id and replace their content, and writes the tree back out with optional hooks. The parser
 * walks the string once, keeping a stack of open elements whose top receives every new node.
 * Render and InnerHtml go through Write and WriteChildren, which copy text and raw runs verbatim
 * and rebuild each element's tag with escaped attributes. Attribute values are entity-decoded on
 * parsing and re-escaped on writing, while text stays exactly as written.
 */
#include "ui/gui/HtmlTemplate.h"

#include <QTextDocumentFragment>

namespace norvex {

namespace {

// These tags are never pushed as open, and they are never given a closing tag on output.
bool IsVoid(const QString &tag) {
    static const QStringList kVoid = {
        QStringLiteral("br"),   QStringLiteral("img"),   QStringLiteral("input"),
        QStringLiteral("hr"),   QStringLiteral("meta"),  QStringLiteral("link"),
        QStringLiteral("area"), QStringLiteral("base"),  QStringLiteral("col"),
        QStringLiteral("wbr"),  QStringLiteral("param"), QStringLiteral("source")};
    return kVoid.contains(tag);
}

bool IsRawText(const QString &tag) {
    // The content of these tags is taken as raw up to their end tag, so a '<' inside a script does
    // not start an element.
    return tag == QStringLiteral("script") || tag == QStringLiteral("style");
}

bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c == u'.';
}

class Parser {
public:
    explicit Parser(const QString &s) : m_s(s) {}

    void Run(HtmlTemplate::Node &root) {
        // Only the top of the stack gets children, and none of its children are on the stack, so
        // growing that vector never moves a node the stack points to.
        std::vector<HtmlTemplate::Node *> stack{&root};
        const qsizetype n = m_s.size();
        while (m_pos < n) {
            const qsizetype lt = m_s.indexOf(u'<', m_pos);
            if (lt < 0) {
                AddText(*stack.back(), m_s.mid(m_pos));
                break;
            }
            if (lt > m_pos)
                AddText(*stack.back(), m_s.mid(m_pos, lt - m_pos));
            m_pos = lt;
            // Comments are kept whole as raw up to and including -->; an unclosed one runs to the
            // end of the input.
            if (m_s.mid(m_pos, 4) == QStringLiteral("<!--")) {
                qsizetype end = m_s.indexOf(QStringLiteral("-->"), m_pos + 4);
                end = end < 0 ? n : end + 3;
                AddRaw(*stack.back(), m_s.mid(m_pos, end - m_pos));
                m_pos = end;
            } else if (At(1) == u'!' || At(1) == u'?') {
                qsizetype end = m_s.indexOf(u'>', m_pos);
                end = end < 0 ? n : end + 1;
                AddRaw(*stack.back(), m_s.mid(m_pos, end - m_pos));
                m_pos = end;
            } else if (At(1) == u'/' && At(2).isLetter()) {
                qsizetype end = m_s.indexOf(u'>', m_pos);
                end = end < 0 ? n : end + 1;
                QString name;
                // End tag names are lowercased like start tags, so </DIV> closes <div>.
                for (qsizetype i = m_pos + 2; i < n && IsNameChar(m_s[i]); ++i)
                    name += m_s[i].toLower();
                m_pos = end;
                // Close the nearest open element of that name; a stray end tag is dropped.
                for (size_t i = stack.size(); i-- > 1;) {
                    if (stack[i]->tag == name) {
                        // Cutting the stack there also closes every element opened inside it, so
                        // in <b><i>x</b> the i ends with the b; the root at the bottom is never
                        // matched.
                        stack.resize(i);
                        break;
                    }
                }
            } else if (At(1).isLetter()) {
                HtmlTemplate::Node el;
                el.kind = HtmlTemplate::Node::Element;
                bool selfClosing = false;
                ParseTag(el, selfClosing);
                HtmlTemplate::Node &parent = *stack.back();
                parent.children.push_back(std::move(el));
                HtmlTemplate::Node &added = parent.children.back();
                // For script or style, the text up to a case-insensitive end tag is stored as one
                // raw child and parsing resumes after the next '>'. Without an end tag it takes
                // the rest of the input.
                if (IsRawText(added.tag)) {
                    const QString close = QStringLiteral("</") + added.tag;
                    qsizetype end = m_s.indexOf(close, m_pos, Qt::CaseInsensitive);
                    if (end < 0)
                        end = n;
                    AddRaw(added, m_s.mid(m_pos, end - m_pos));
                    const qsizetype gt = m_s.indexOf(u'>', end);
                    m_pos = gt < 0 ? n : gt + 1;
                } else if (!selfClosing && !IsVoid(added.tag)) {
                    stack.push_back(&added);
                }
            } else {
                // A '<' that starts no tag, comment or end tag is kept as literal text, as in a <
                // b.
                AddText(*stack.back(), QStringLiteral("<"));
                ++m_pos;
            }
        }
    }

private:
    // Past the end this yields a null QChar, which matches none of the characters the parser tests
    // for.
    QChar At(qsizetype off) const { return m_pos + off < m_s.size() ? m_s[m_pos + off] : QChar(); }

    static void AddText(HtmlTemplate::Node &parent, const QString &text) {
        HtmlTemplate::Node t;
        t.kind = HtmlTemplate::Node::Text;
        t.text = text;
        parent.children.push_back(std::move(t));
    }

    static void AddRaw(HtmlTemplate::Node &parent, const QString &text) {
        HtmlTemplate::Node t;
        t.kind = HtmlTemplate::Node::Raw;
        t.text = text;
        parent.children.push_back(std::move(t));
    }

    void ParseTag(HtmlTemplate::Node &el, bool &selfClosing) {
        const qsizetype n = m_s.size();
        ++m_pos;
        while (m_pos < n && IsNameChar(m_s[m_pos]))
            el.tag += m_s[m_pos++].toLower();
        while (m_pos < n) {
            while (m_pos < n && m_s[m_pos].isSpace())
                ++m_pos;
            if (m_pos >= n)
                break;
            if (m_s[m_pos] == u'>') {
                ++m_pos;
                return;
            }
            // A '/' not followed by '>' is ignored, so <br/ > still ends at its '>'.
            if (m_s[m_pos] == u'/') {
                ++m_pos;
                if (m_pos < n && m_s[m_pos] == u'>') {
                    selfClosing = true;
                    ++m_pos;
                    return;
                }
                continue;
            }
            QString name;
            while (m_pos < n && !m_s[m_pos].isSpace() && m_s[m_pos] != u'=' && m_s[m_pos] != u'>' &&
                   m_s[m_pos] != u'/')
                name += m_s[m_pos++].toLower();
            // A character that cannot start a name, such as a stray '=', is skipped.
            if (name.isEmpty()) {
                ++m_pos;
                continue;
            }
            while (m_pos < n && m_s[m_pos].isSpace())
                ++m_pos;
            QString value;
            // An attribute without '=' gets an empty value and is written back as name="".
            if (m_pos < n && m_s[m_pos] == u'=') {
                ++m_pos;
                while (m_pos < n && m_s[m_pos].isSpace())
                    ++m_pos;
                if (m_pos < n && (m_s[m_pos] == u'"' || m_s[m_pos] == u'\'')) {
                    const QChar q = m_s[m_pos++];
                    qsizetype end = m_s.indexOf(q, m_pos);
                    if (end < 0)
                        end = n;
                    value = m_s.mid(m_pos, end - m_pos);
                    // An unclosed quote takes the value to the end of the input.
                    m_pos = end < n ? end + 1 : n;
                } else {
                    const qsizetype start = m_pos;
                    while (m_pos < n && !m_s[m_pos].isSpace() && m_s[m_pos] != u'>')
                        ++m_pos;
                    value = m_s.mid(start, m_pos - start);
                }
            }
            // For a repeated attribute the first occurrence wins.
            if (!el.HasAttr(name))
                el.attrs.emplace_back(name, HtmlTemplate::DecodeEntities(value));
        }
    }

    // Held by reference, so the string must outlive the parser; Parse builds and runs it within
    // one expression.
    const QString &m_s;
    qsizetype m_pos = 0;
};

// Searches depth-first in document order and returns the first element with that id; content set
// through SetInnerHtml is not searched.
const HtmlTemplate::Node *FindIn(const HtmlTemplate::Node &node, const QString &id) {
    for (const HtmlTemplate::Node &c : node.children) {
        if (c.kind != HtmlTemplate::Node::Element)
            continue;
        if (c.Attr(QStringLiteral("id")) == id)
            return &c;
        if (!c.hasRawInner)
            if (const HtmlTemplate::Node *f = FindIn(c, id))
                return f;
    }
    return nullptr;
}

void Write(const HtmlTemplate::Node &node, const HtmlTemplate::RenderHooks &hooks, QString &out);

void WriteChildren(const HtmlTemplate::Node &node, const HtmlTemplate::RenderHooks &hooks,
                   QString &out) {
    // Replaced content is written exactly as given, with no hooks applied.
    if (node.hasRawInner) {
        out += node.rawInner;
        return;
    }
    for (const HtmlTemplate::Node &c : node.children)
        Write(c, hooks, out);
}

void Write(const HtmlTemplate::Node &src, const HtmlTemplate::RenderHooks &hooks, QString &out) {
    if (src.kind != HtmlTemplate::Node::Element) {
        out += src.text;
        return;
    }
    // skip removes the element together with all of its content.
    if (hooks.skip && hooks.skip(src))
        return;
    HtmlTemplate::Node copy;
    const HtmlTemplate::Node *node = &src;
    // adjust works on a copy, so the template stays unchanged between renders; the copy includes
    // the whole subtree.
    if (hooks.adjust) {
        copy = src;
        hooks.adjust(copy);
        node = &copy;
    }
    const QString link = hooks.wrapLink ? hooks.wrapLink(*node) : QString();
    const bool empty = IsVoid(node->tag) || (!node->hasRawInner && node->children.empty());
    const QString open = QStringLiteral("<a href=\"") + HtmlTemplate::EscapeAttr(link) +
                         QStringLiteral("\" style=\"text-decoration:none;color:inherit\">");
    // An element without content (void, or with no children) gets the anchor before its own tag;
    // one with content gets it inside, around the children.
    if (!link.isEmpty() && empty)
        out += open;
    out += u'<' + node->tag;
    for (const auto &[name, value] : node->attrs)
        out += u' ' + name + QStringLiteral("=\"") + HtmlTemplate::EscapeAttr(value) + u'"';
    out += u'>';
    if (!IsVoid(node->tag)) {
        if (!link.isEmpty() && !empty)
            out += open;
        WriteChildren(*node, hooks, out);
        if (!link.isEmpty() && !empty)
            out += QStringLiteral("</a>");
        out += QStringLiteral("</") + node->tag + u'>';
    } else if (!link.isEmpty()) {
        out += QStringLiteral("</a>");
    }
}

} // namespace

QString HtmlTemplate::Node::Attr(const QString &name) const {
    // Names are compared as given, and parsed names are lowercase, so lookups must pass lowercase;
    // a missing attribute reads as empty.
    for (const auto &[n, v] : attrs)
        if (n == name)
            return v;
    return {};
}

bool HtmlTemplate::Node::HasAttr(const QString &name) const {
    for (const auto &a : attrs)
        if (a.first == name)
            return true;
    return false;
}

void HtmlTemplate::Node::SetAttr(const QString &name, const QString &value) {
    // Unlike Attr and HasAttr, setting and removing lowercase the name first.
    const QString key = name.toLower();
    for (auto &a : attrs) {
        if (a.first == key) {
            a.second = value;
            return;
        }
    }
    attrs.emplace_back(key, value);
}

void HtmlTemplate::Node::RemoveAttr(const QString &name) {
    const QString key = name.toLower();
    std::erase_if(attrs, [&](const auto &a) { return a.first == key; });
}

bool HtmlTemplate::Node::HasClass(const QString &cls) const {
    // Classes are the attribute split on single spaces and matched whole, so class="a b" has class
    // b but not "a b".
    return Attr(QStringLiteral("class")).split(u' ', Qt::SkipEmptyParts).contains(cls);
}

void HtmlTemplate::Parse(const QString &html) {
    // Replaces any earlier tree.
    m_root = MakeRoot();
    Parser(html).Run(m_root);
}

const HtmlTemplate::Node *HtmlTemplate::Find(const QString &id) const {
    // Attr returns empty for a missing id, so an empty id would match the first element that has
    // none.
    if (id.isEmpty())
        return nullptr;
    return FindIn(m_root, id);
}

HtmlTemplate::Node *HtmlTemplate::Find(const QString &id) {
    // Shares the search with the const overload.
    return const_cast<Node *>(std::as_const(*this).Find(id));
}

bool HtmlTemplate::SetInnerHtml(const QString &id, const QString &html) {
    Node *node = Find(id);
    // Void elements are refused because they are never written with content.
    if (!node || IsVoid(node->tag))
        return false;
    // The html is not parsed but emitted verbatim, so callers must escape any text they put in it.
    node->children.clear();
    node->hasRawInner = true;
    node->rawInner = html;
    return true;
}

QString HtmlTemplate::InnerHtml(const QString &id) const {
    const Node *node = Find(id);
    if (!node)
        return {};
    QString out;
    // No hooks are passed, so the content comes out as stored.
    WriteChildren(*node, {}, out);
    return out;
}

QString HtmlTemplate::TextOf(const QString &id) const {
    const QString inner = InnerHtml(id);
    if (inner.isEmpty())
        return {};
    // Qt's HTML import turns markup and entities into plain text; an unknown id or empty content
    // gives an empty string.
    return QTextDocumentFragment::fromHtml(inner).toPlainText();
}

QString HtmlTemplate::Render(const RenderHooks &hooks) const {
    QString out;
    WriteChildren(m_root, hooks, out);
    return out;
}

// Covers the characters that matter inside a double-quoted value; a single quote passes through
// unchanged.
QString HtmlTemplate::EscapeAttr(const QString &value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString HtmlTemplate::DecodeEntities(const QString &text) {
    if (!text.contains(u'&'))
        return text;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype semi = text[i] == u'&' ? text.indexOf(u';', i) : -1;
        // An entity has at most nine characters between '&' and ';'; longer runs and unknown names
        // are copied unchanged, one character at a time.
        if (semi > i && semi - i <= 10) {
            const QString name = text.mid(i + 1, semi - i - 1);
            QString rep;
            if (name == QStringLiteral("amp"))
                rep = QStringLiteral("&");
            else if (name == QStringLiteral("quot"))
                rep = QStringLiteral("\"");
            else if (name == QStringLiteral("lt"))
                rep = QStringLiteral("<");
            else if (name == QStringLiteral("gt"))
                rep = QStringLiteral(">");
            else if (name == QStringLiteral("apos"))
                rep = QStringLiteral("'");
            else if (name == QStringLiteral("nbsp"))
                rep = QChar(0xA0);
            else if (name.startsWith(u'#')) {
                bool ok = false;
                // Numeric forms &#65; and &#x41; both give A; zero and values past 0x10FFFF stay
                // as written.
                const uint cp = name.startsWith(QStringLiteral("#x"), Qt::CaseInsensitive)
                                    ? name.mid(2).toUInt(&ok, 16)
                                    : name.mid(1).toUInt(&ok, 10);
                if (ok && cp > 0 && cp <= 0x10FFFF) {
                    const char32_t c32 = cp;
                    rep = QString::fromUcs4(&c32, 1);
                }
            }
            if (!rep.isEmpty()) {
                out += rep;
                i = semi + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

} // namespace norvex
