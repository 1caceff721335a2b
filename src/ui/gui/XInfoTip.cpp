#include "ui/gui/XInfoTip.h"

#include "ui/gui/QtText.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace norvex {

CXInfoTip::CXInfoTip(QWidget *owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_font(QApplication::font()) {
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFocusPolicy(Qt::NoFocus);
    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, &CXInfoTip::OnShowTimer);
    connect(&m_watchTimer, &QTimer::timeout, this, &CXInfoTip::OnWatchTimer);
    hide();
}

void CXInfoTip::AddTool(QWidget *window, const QString &text, const QIcon &icon) {
    if (!window)
        return;
    if (!m_tools.contains(window)) {
        window->setMouseTracking(true);
        window->installEventFilter(this);
        connect(window, &QObject::destroyed, this, [this, window] { m_tools.remove(window); });
    }
    m_tools.insert(window, {text, icon});
}

void CXInfoTip::AddTool(QWidget *window, const std::string &text, const QIcon &icon) {
    AddTool(window, AnsiToQString(text), icon);
}

void CXInfoTip::RemoveTool(QWidget *window) {
    if (m_tools.remove(window) && window)
        window->removeEventFilter(this);
}

bool CXInfoTip::eventFilter(QObject *watched, QEvent *event) {
    if (auto *w = qobject_cast<QWidget *>(watched); w && m_tools.contains(w))
        RelayEvent(w, event);
    return false;
}

QPoint CXInfoTip::CursorPos() const {
    return m_cursor ? m_cursor() : QCursor::pos();
}

QWidget *CXInfoTip::WindowAt(const QPoint &pos) const {
    return m_windowAt ? m_windowAt(pos) : QApplication::widgetAt(pos);
}

void CXInfoTip::RelayEvent(QWidget *target, QEvent *event) {
    if (!event)
        return;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPoint pos = CursorPos();
        if (pos != m_anchor) {
            QWidget *under = WindowAt(pos);
            // Offscreen and some window systems cannot tell which window is under the
            // cursor; the event's own window serves then.
            if (!under && target && target->rect().contains(target->mapFromGlobal(pos)))
                under = target;
            if (under && m_tools.contains(under)) {
                const TipToolInfo info = m_tools.value(under);
                m_anchor = pos;
                SetIcon(info.icon);
                Show(info.text, pos);
            }
            if (m_anchor != pos)
                HideTip();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        HideTip();
        break;
    default:
        break;
    }
}

void CXInfoTip::SetIcon(const QIcon &icon) {
    m_icon = icon;
    if (!icon.isNull()) {
        const QList<QSize> sizes = icon.availableSizes();
        const QSize s = sizes.isEmpty() ? QSize(16, 16) : sizes.first();
        m_iconWidth = s.width();
        m_iconHeight = s.height();
        if (isVisible())
            update();
    } else {
        m_iconWidth = m_iconHeight = 0;
    }
}

void CXInfoTip::Show(const QString &text) {
    Show(text, CursorPos());
}

void CXInfoTip::Show(const QString &text, const QPoint &anchor) {
    m_text = text;
    m_anchor = anchor;
    m_watchTimer.stop();
    m_showTimer.start(m_showDelay);
    m_timerId = kShowTimer;
}

void CXInfoTip::StopTimer() {
    m_showTimer.stop();
    m_watchTimer.stop();
    m_timerId = 0;
}

void CXInfoTip::HideTip() {
    StopTimer();
    hide();
}

QSize CXInfoTip::BodySize(const QString &text, const QFont &font, int iconWidth, int iconHeight) {
    const QSize ts = QFontMetrics(font).size(0, text);
    int w = ts.width() + 24;
    int h = ts.height() + 20;
    if (iconWidth > 0 || iconHeight > 0) {
        w += iconWidth + 5;
        h = std::max(h, iconHeight);
    }
    return {w, h};
}

QPainterPath CXInfoTip::Shape(const QSize &body) {
    const int w = body.width(), h = body.height();
    QPainterPath round;
    round.addRoundedRect(QRectF(0, 0, w, h), 6, 5);
    QPainterPath pointer;
    pointer.moveTo(w - 12, h - 10);
    pointer.lineTo(w - 12, h + 15);
    pointer.lineTo(w - 37, h - 10);
    pointer.closeSubpath();
    return round.united(pointer).simplified();
}

void CXInfoTip::OnShowTimer() {
    StopTimer();
    m_body = BodySize(m_text, m_font, m_iconWidth, m_iconHeight);
    const int w = m_body.width(), h = m_body.height();
    setGeometry(m_anchor.x() - w + 12, m_anchor.y() - (h + 25) + 10, w, h + 25);
    setMask(QRegion(Shape(m_body).toFillPolygon().toPolygon()));
    show();
    raise();
    update();
    m_watchTimer.start(500);
    m_timerId = kWatchTimer;
}

void CXInfoTip::OnWatchTimer() {
    if (CursorPos() != m_anchor)
        HideTip();
}

void CXInfoTip::paintEvent(QPaintEvent *) {
    QPainter dc(this);
    dc.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath shape = Shape(m_body);
    dc.fillPath(shape, palette().color(QPalette::Base));
    dc.strokePath(shape, QPen(Qt::white, 3));
    dc.strokePath(shape, QPen(palette().color(QPalette::Text), 1));
    dc.setFont(m_font);
    dc.setPen(palette().color(QPalette::Text));
    const bool withIcon = !m_icon.isNull();
    const int x = withIcon ? m_iconWidth + 17 : 12;
    dc.drawText(QRect(x, 10, width(), height()), Qt::AlignLeft | Qt::AlignTop, m_text);
    if (withIcon)
        m_icon.paint(&dc, QRect(12, 10, m_iconWidth, m_iconHeight));
}

} // namespace norvex
