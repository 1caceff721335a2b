#include "ui/gui/MemDC.h"

namespace norvex {

CMemDC::CMemDC(QPainter &target, const QRect &rect, const QColor &background)
    : m_target(target), m_rect(rect) {
    if (m_rect.isEmpty() && target.hasClipping())
        m_rect = target.clipBoundingRect().toAlignedRect();
    if (m_rect.isEmpty() || !target.device())
        return;
    const qreal ratio = target.device()->devicePixelRatioF();
    m_bitmap = QPixmap(m_rect.size() * ratio);
    if (m_bitmap.isNull())
        return;
    m_bitmap.setDevicePixelRatio(ratio);
    m_bitmap.fill(background);
    m_valid = m_painter.begin(&m_bitmap);
    if (m_valid) {
        m_painter.setFont(target.font());
        m_painter.translate(-m_rect.topLeft());
    }
}

CMemDC::~CMemDC() {
    if (!m_valid)
        return;
    m_painter.end();
    m_target.drawPixmap(m_rect.topLeft(), m_bitmap);
}

} // namespace norvex
