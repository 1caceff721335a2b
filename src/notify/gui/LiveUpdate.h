#pragma once
// The updater's dialog: downloads the new executable on a worker (LiveUpdateState),
// shows the progress every 500 ms, and once the old program has been replaced says so,
// starts the new program and ends the updater.  A failed update is told in plain words
// and leaves the old program as it was.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QTimer;

namespace norvex {

class LiveUpdateState;

class CLiveUpdate : public QDialog {
    Q_OBJECT
public:
    static constexpr int kProgressTimer = 1;
    static constexpr int kTimerPeriodMs = 500;

    explicit CLiveUpdate(std::shared_ptr<LiveUpdateState> state, QWidget *parent = nullptr);
    ~CLiveUpdate() override;

    // Starts the download and arms timer 1; false when the download could not start.
    bool OnInitDialog();
    // Timer 1: progress, and the end of the update.
    void OnTimer(int id);

    QLabel *Label() const { return m_label; }
    QProgressBar *Progress() const { return m_progress; }
    bool TimerArmed() const;

    // What the dialog does with the outside world; tests replace them.
    std::function<void(const QString &)> messageBox;
    std::function<bool(const std::string &)> startProgram;
    // Ends the updater (the quit message).
    std::function<void()> quit;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    std::shared_ptr<LiveUpdateState> m_state;
    QLabel *m_label = nullptr;
    QProgressBar *m_progress = nullptr;
    QTimer *m_timer = nullptr;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace norvex
