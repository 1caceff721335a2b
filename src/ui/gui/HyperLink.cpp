#include "ui/gui/HyperLink.h"

#include "ui/gui/QtText.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>

namespace norvex {

namespace {

constexpr size_t kMaxText = 32;
constexpr size_t kMaxUrl = 1024;

// At most `max` bytes of code page 936 text, never splitting a double-byte character.
std::string CutAnsi(const std::string &s, size_t max) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t step = static_cast<unsigned char>(s[i]) >= 0x81 && i + 1 < s.size() ? 2 : 1;
        if (i + step > max)
            break;
        i += step;
    }
    return s.substr(0, i);
}

} // namespace

CHyperLink::CHyperLink(QWidget *parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    MakeFont();
}

void CHyperLink::MakeFont() {
    m_font = parentWidget() ? parentWidget()->font() : font();
    m_font.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    m_font.setUnderline(true);
    m_font.setWeight(QFont::Bold);
}

void CHyperLink::changeEvent(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        MakeFont();
    QLabel::changeEvent(event);
}

bool CHyperLink::SetLink(const std::string &text, const std::string &url) {
    if (text.size() >= kMaxText || url.size() >= kMaxUrl)
        return false;
    m_text = text;
    m_url = url;
    update();
    return true;
}

QString CHyperLink::OwnText() const {
    return AnsiToQString(CutAnsi(QStringToAnsi(text()), kMaxText - 1));
}

QString CHyperLink::DisplayText() const {
    return m_text.empty() ? OwnText() : AnsiToQString(m_text);
}

QString CHyperLink::Target() const {
    return m_url.empty() ? OwnText() : AnsiToQString(m_url);
}

void CHyperLink::paintEvent(QPaintEvent *) {
    QPainter dc(this);
    dc.setFont(m_font);
    dc.setPen(QColor(0xFF, 0x66, 0x00));
    dc.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, DisplayText());
}

void CHyperLink::mouseMoveEvent(QMouseEvent *event) {
    if (!m_hover) {
        m_hover = true;
        grabMouse();
        update();
        return;
    }
    // Edges count as inside.
    const QPoint p = event->position().toPoint();
    if (p.x() < 0 || p.y() < 0 || p.x() > width() || p.y() > height()) {
        EndHover();
        update();
    }
}

void CHyperLink::EndHover() {
    if (!m_hover)
        return;
    m_hover = false;
    releaseMouse();
}

void CHyperLink::mousePressEvent(QMouseEvent *event) {
    event->accept();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    const QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton || p.x() < 0 || p.y() < 0 || p.x() > width() ||
        p.y() > height())
        return;
    const QString target = Target().trimmed();
    if (target.isEmpty())
        return;
    const QUrl url = QUrl::fromUserInput(target);
    if (!url.isValid())
        return;
    const bool opened = m_opener ? m_opener(url) : QDesktopServices::openUrl(url);
    if (!opened)
        emit OpenFailed(url);
}

bool CHyperLink::event(QEvent *event) {
    if (event->type() == QEvent::UngrabMouse)
        m_hover = false;
    return QLabel::event(event);
}

} // namespace norvex
