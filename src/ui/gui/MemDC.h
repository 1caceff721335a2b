#pragma once
// Off-screen drawing surface: callers draw in the target's own coordinates into a bitmap
// covering `rect`, which starts filled with the background colour and is copied to the
// target in one block when the surface ends. Used where a paint builds a picture from
// many overlapping pieces, so the target never shows a half-drawn state.
#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QRect>

namespace norvex {

class CMemDC {
public:
    CMemDC(QPainter &target, const QRect &rect, const QColor &background);
    ~CMemDC();
    CMemDC(const CMemDC &) = delete;
    CMemDC &operator=(const CMemDC &) = delete;

    // False when the surface could not be made (empty rectangle); drawing then does nothing.
    bool IsValid() const { return m_valid; }
    QPainter &Painter() { return m_painter; }
    QPainter *operator->() { return &m_painter; }
    const QRect &Rect() const { return m_rect; }

private:
    QPainter &m_target;
    QRect m_rect;
    QPixmap m_bitmap;
    QPainter m_painter;
    bool m_valid = false;
};

} // namespace norvex
