#include "ui/gui/SkinButton.h"

#include "ui/gui/MemDC.h"
#include "ui/gui/Resources.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace norvex {

CSkinButton::CSkinButton(QWidget *parent) : QPushButton(parent) {
    Init();
}

CSkinButton::CSkinButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {
    Init();
}

void CSkinButton::Init() {
    setProperty("SkinButtonHandled", 1);
    setAttribute(Qt::WA_Hover, true);
    setFlat(true);
}

void CSkinButton::SetBitmaps(int normal, int focus, int hot, int pressed) {
    m_normalBitmap = normal;
    m_focusBitmap = focus;
    m_hotBitmap = hot;
    m_pressedBitmap = pressed;
    update();
}

void CSkinButton::SetCorner(int width, int height) {
    m_cornerWidth = std::max(0, width);
    m_cornerHeight = std::max(0, height);
    update();
}

int CSkinButton::ChooseBitmap(bool focused, bool pressed, bool hot, int normal, int focus,
                              int hotId, int pressedId) {
    if (!focused && hot && hotId != 0)
        return hotId;
    if (focused)
        return pressed ? pressedId : focus;
    return normal;
}

int CSkinButton::ChooseBitmap(bool focused, bool pressed) const {
    return ChooseBitmap(focused, pressed, m_hot, m_normalBitmap, m_focusBitmap, m_hotBitmap,
                        m_pressedBitmap);
}

void CSkinButton::PaintSkin(QPainter &dc, const QPixmap &bmp, const QRect &target, int cx, int cy,
                            bool stretchEdges) {
    if (bmp.isNull() || target.isEmpty())
        return;
    // Pieces are cut in device-independent pixels; a 2x skin has twice the pixels in each.
    const QSize size = BitmapSize(bmp);
    const qreal ratio = bmp.devicePixelRatio();
    const int bw = size.width(), bh = size.height();
    cx = std::min(cx, bw / 2);
    cy = std::min(cy, bh / 2);
    const int l = target.left(), t = target.top();
    const int r = target.left() + target.width(), b = target.top() + target.height();
    const int pw = bw - 2 * cx, ph = bh - 2 * cy;
    auto piece = [&](int sx, int sy, int sw, int sh) {
        return QRectF(sx * ratio, sy * ratio, sw * ratio, sh * ratio);
    };
    auto stretch = [&](int sx, int sy, int sw, int sh, int x0, int y0, int x1, int y1) {
        if (sw > 0 && sh > 0 && x1 > x0 && y1 > y0)
            dc.drawPixmap(QRectF(x0, y0, x1 - x0, y1 - y0), bmp, piece(sx, sy, sw, sh));
    };
    auto copy = [&](int x, int y, int sx, int sy, int sw, int sh) {
        dc.drawPixmap(QRectF(x, y, sw, sh), bmp, piece(sx, sy, sw, sh));
    };
    if (stretchEdges) {
        stretch(cx, 0, pw, cy, l + cx, t, r - cx, t + cy);
        stretch(cx, bh - cy, pw, cy, l + cx, b - cy, r - cx, b);
        stretch(0, cy, cx, ph, l, t + cy, l + cx, b - cy);
        stretch(bw - cx, cy, cx, ph, r - cx, t + cy, r, b - cy);
    } else {
        // Tiles repeat from the corner; the last may reach under the far corner, which is
        // copied on top afterwards.
        if (pw > 0 && cy > 0) {
            for (int x = l + cx; x <= r - cx; x += pw) {
                copy(x, t, cx, 0, pw, cy);
                copy(x, b - cy, cx, bh - cy, pw, cy);
            }
        }
        if (ph > 0 && cx > 0) {
            for (int y = t + cy; y <= b - cy; y += ph) {
                copy(l, y, 0, cy, cx, ph);
                copy(r - cx, y, bw - cx, cy, cx, ph);
            }
        }
    }
    stretch(cx, cy, pw, ph, l + cx, t + cy, r - cx, b - cy);
    if (cx > 0 && cy > 0) {
        copy(l, t, 0, 0, cx, cy);
        copy(r - cx, t, bw - cx, 0, cx, cy);
        copy(l, b - cy, 0, bh - cy, cx, cy);
        copy(r - cx, b - cy, bw - cx, bh - cy, cx, cy);
    }
}

void CSkinButton::paintEvent(QPaintEvent *) {
    QPainter target(this);
    const QRect rc = rect();
    CMemDC mem(target, rc, palette().color(backgroundRole()));
    if (!mem.IsValid())
        return;
    QPainter &dc = mem.Painter();
    const bool focused = hasFocus();
    const bool pressed = isDown();
    // Loaded for this paint only, as the skin may differ per state.
    const QPixmap skin = LoadBitmapRes(ChooseBitmap(focused, pressed));
    PaintSkin(dc, skin, rc, m_cornerWidth, m_cornerHeight, m_stretchEdges);
    // The skins' focus look is their hover look, too faint to find the focus by: a
    // dotted frame inside the edge marks it.
    if (focused) {
        dc.setPen(QPen(QColor(0x1E, 0x53, 0x7B), 1, Qt::DotLine));
        dc.setBrush(Qt::NoBrush);
        dc.drawRect(rc.adjusted(3, 3, -4, -4));
    }

    const QString label = text();
    if (label.isEmpty())
        return;
    dc.setFont(font());
    const int flags = Qt::TextShowMnemonic | Qt::TextSingleLine;
    const QSize ts = QFontMetrics(font()).size(flags, label);
    const int p = pressed ? 1 : 0;
    const int l = rc.left(), t = rc.top(), r = rc.left() + rc.width(), b = rc.top() + rc.height();
    const int x = (l + r) / 2 + p - ts.width() / 2;
    const int y = (t + b) / 2 + p - ts.height() / 2;
    const QRect textRect(x, y, ts.width(), ts.height());
    if (!isEnabled()) {
        // Embossed: a white copy one pixel down-right under a grey one.
        dc.setPen(Qt::white);
        dc.drawText(textRect.translated(1, 1), flags, label);
        dc.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
        dc.drawText(textRect, flags, label);
    } else {
        dc.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
        dc.drawText(textRect, flags, label);
    }
}

void CSkinButton::enterEvent(QEnterEvent *event) {
    m_hot = true;
    update();
    QPushButton::enterEvent(event);
}

void CSkinButton::leaveEvent(QEvent *event) {
    m_hot = false;
    update();
    QPushButton::leaveEvent(event);
}

} // namespace norvex
