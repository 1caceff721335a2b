#include "sitestats/gui/TavoDlg.h"

#include "sitestats/AnalyticsFetch.h"
#include "sitestats/TavoFetch.h"
#include "ui/FloatPlace.h"
#include "ui/ResourceIds.h"
#include "ui/gui/QtText.h"
#include "ui/gui/Resources.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace norvex {

CTavoDlg::CTavoDlg(QWidget *parent) : CTavoDlg(CInitFile(), parent) {}

CTavoDlg::CTavoDlg(CInitFile ini, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      m_ini(std::move(ini)), m_handle(this), m_fetch(TavoFetchState::Shared()) {
    setObjectName(QStringLiteral("CTavoDlg"));
    setWindowTitle(QStringLiteral("TAVO"));
    setFixedSize(kWidth, kHeight);
    m_background = LoadBitmapRes(res::kBmpFloatBackground);
    FitHeight();
    m_fetch->StartIfConfigured(m_handle);
}

CTavoDlg::~CTavoDlg() {
    // A running fetch keeps its state alive but no longer reaches this window.
    m_handle.Detach();
}

void CTavoDlg::PlaceOnScreen(const QRect &mainWindow) {
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    FloatPlaceInput in;
    in.screen = LayoutRect::At(area.left(), area.top(), area.width(), area.height());
    in.width = width();
    in.height = height();
    in.margin = kScreenMargin;
    if (!mainWindow.isEmpty())
        in.mainWindow = LayoutRect::At(mainWindow.left(), mainWindow.top(), mainWindow.width(),
                                       mainWindow.height());
    const FloatPlace at = PlaceFloatWindow(in);
    move(at.x, at.y);
}

void CTavoDlg::OnTimer(int id) {
    if (id != TavoFetchState::kTimerId)
        return;
    KillTimer(id);
    m_fetch->OnTimer(m_handle);
}

bool CTavoDlg::Busy() const {
    return m_fetch->Busy();
}

bool CTavoDlg::NoAnswer() const {
    return m_fetch->Status() == TavoStatus::NoAnswer;
}

bool CTavoDlg::TimerArmed(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

void CTavoDlg::SetTimer(int id, int ms) {
    QTimer *&t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    t->start(ms);
}

void CTavoDlg::KillTimer(int id) {
    if (auto it = m_timers.find(id); it != m_timers.end())
        it->second->stop();
}

void CTavoDlg::ArmTimer(int id, int ms) {
    QMetaObject::invokeMethod(
        this, [this, id, ms] { SetTimer(id, ms); }, Qt::QueuedConnection);
}

void CTavoDlg::KillTimerQueued(int id) {
    QMetaObject::invokeMethod(
        this, [this, id] { KillTimer(id); }, Qt::QueuedConnection);
}

void CTavoDlg::Invalidate() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            FitHeight();
            setToolTip(NoAnswer() ? AnsiToQString("统计服务没有应答，每分钟重试一次") : QString());
            repaint();
            emit Redrawn();
        },
        Qt::QueuedConnection);
}

void CTavoDlg::PostMessage(unsigned, intptr_t, intptr_t) {}

QString CTavoDlg::IpText() const {
    return AnsiToQString(ReadTavoCounters(m_ini).ip);
}

QString CTavoDlg::PvText() const {
    return AnsiToQString(ReadTavoCounters(m_ini).pv);
}

QString CTavoDlg::OnlineText() const {
    return AnsiToQString(ReadOnlineText(m_ini));
}

void CTavoDlg::FitHeight() {
    const int height = OnlineText().isEmpty() ? kHeight : kHeight + kOnlineHeight;
    if (this->height() != height)
        setFixedSize(kWidth, height);
}

void CTavoDlg::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!m_background.isNull())
        p.drawPixmap(0, 0, m_background);
    else
        p.fillRect(rect(), QColor(0xDD, 0xEE, 0xFA));
    const TavoCounters counters = ReadTavoCounters(m_ini);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(17);
    font.setWeight(QFont::Bold);
    font.setStyleHint(QFont::SansSerif);
    const int textWidth = width() - 30;
    if (NoAnswer() && counters.ip == kTavoLoading && counters.pv == kTavoLoading) {
        // Never fetched and the service does not answer: say so, not "loading." for ever.
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(QColor(0xB7, 0x1C, 0x1C));
        p.drawText(QRect(30, 4, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   AnsiToQString("统计服务"));
        p.drawText(QRect(30, 22, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   AnsiToQString("未应答"));
        return;
    }
    // Counters of an earlier answer while the service is silent are shown greyed.
    p.setPen(NoAnswer() ? QColor(0x88, 0x88, 0x88) : QColor(0, 102, 204));
    // A value wider than its room (the font here may be wider than the one the window
    // was drawn for) is drawn smaller rather than cut.
    auto draw = [&](int y, const QString &text) {
        QFont fitted = font;
        while (fitted.pixelSize() > 9 && QFontMetrics(fitted).horizontalAdvance(text) > textWidth)
            fitted.setPixelSize(fitted.pixelSize() - 1);
        p.setFont(fitted);
        p.drawText(QRect(30, y, textWidth, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   text);
    };
    draw(2, AnsiToQString(counters.ip));
    draw(21, AnsiToQString(counters.pv));
    const QString online = OnlineText();
    if (!online.isEmpty() && height() > kHeight) {
        // The strip continues the background's border and colours.
        const QRect strip(0, kHeight, kWidth, height() - kHeight);
        p.fillRect(strip, QColor(0xE4, 0xF1, 0xFC));
        p.setPen(QColor(0x3A, 0x7F, 0xC8));
        p.drawLine(0, kHeight, 0, height() - 1);
        p.drawLine(kWidth - 1, kHeight, kWidth - 1, height() - 1);
        p.drawLine(0, height() - 1, kWidth - 1, height() - 1);
        QFont small = font;
        small.setPixelSize(12);
        small.setWeight(QFont::Bold);
        p.setFont(small);
        p.setPen(QColor(0, 102, 204));
        p.drawText(strip.adjusted(6, 0, -4, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, online);
    }
}

// The whole window is the caption: it is dragged by any point.
void CTavoDlg::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    // The grip's place inside the window, from the event itself: the window's place on
    // the screen as Qt knows it can lag behind the window manager's (just after the
    // window appeared, on a busy machine), and an offset from it would throw the window
    // off by that much.
    m_dragOffset = event->position().toPoint();
}

void CTavoDlg::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void CTavoDlg::mouseReleaseEvent(QMouseEvent *) {
    m_dragging = false;
}

} // namespace norvex
