#pragma once
// The statistics float window: a small borderless always-on-top window painting the
// account's live IP and PV counters from the settings file.  A worker fetches them once
// a minute (TavoFetchState); it reaches this window only through its WindowHandle.
#include "core/InitFile.h"
#include "core/WindowHandle.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <map>
#include <memory>

class QTimer;

namespace norvex {

class TavoFetchState;

class CTavoDlg : public QWidget, public WindowTarget {
    Q_OBJECT
public:
    static constexpr int kWidth = 107;
    static constexpr int kHeight = 44;
    // With a count of visitors online a strip below shows "在线 N".
    static constexpr int kOnlineHeight = 18;
    static constexpr int kScreenMargin = 20;

    // Loads the background and, when an account is set, starts the first fetch.
    explicit CTavoDlg(QWidget *parent = nullptr);
    CTavoDlg(CInitFile ini, QWidget *parent);
    ~CTavoDlg() override;

    // Moves the window 20 pixels from the top and right edges of the screen, or, when
    // there it would cover the title strip of the main window (client area `mainWindow`,
    // screen pixels), next to that window.
    void PlaceOnScreen(const QRect &mainWindow = {});

    // Timer 1: starts the next fetch unless one runs.
    void OnTimer(int id);
    bool TimerArmed(int id) const;
    bool Busy() const;
    // The newest fetch got no usable answer from the statistics service.
    bool NoAnswer() const;
    const WindowHandle &Handle() const { return m_handle; }

    // WindowTarget, queued to this window's thread.
    void ArmTimer(int id, int ms) override;
    void KillTimerQueued(int id) override;
    void Invalidate() override;
    void PostMessage(unsigned msg, intptr_t wparam, intptr_t lparam) override;

    // The two texts painted, as read from the settings file.
    QString IpText() const;
    QString PvText() const;
    // "在线 N", or empty when the source has no such count.
    QString OnlineText() const;

signals:
    // A fetch ended and the window was redrawn.
    void Redrawn();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void SetTimer(int id, int ms);
    void KillTimer(int id);
    // The window's height follows whether there is an online count to show.
    void FitHeight();

    CInitFile m_ini;
    QPixmap m_background;
    WindowHandle m_handle;
    std::shared_ptr<TavoFetchState> m_fetch;
    std::map<int, QTimer *> m_timers;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

} // namespace norvex
