#include "notify/gui/LiveUpdate.h"

#include "notify/LiveUpdate.h"
#include "notify/LiveUpdateDownload.h"
#include "notify/LiveUpdateHandOver.h"
#include "ui/ResourceIds.h"
#include "ui/gui/QtText.h"
#include "ui/gui/Resources.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>

namespace norvex {

CLiveUpdate::CLiveUpdate(std::shared_ptr<LiveUpdateState> state, QWidget *parent)
    : QDialog(parent), m_state(std::move(state)) {
    setObjectName(QStringLiteral("CLiveUpdate"));
    setWindowTitle(AnsiToQString("Zorbel自动更新"));
    setWindowIcon(LoadIconRes(res::kIconApp));
    setWindowFlags((windowFlags() | Qt::WindowCloseButtonHint) & ~Qt::WindowContextHelpButtonHint);
    // 152 x 45 dialog units of an 8-point font.
    setFixedSize(228, 73);
    m_label = new QLabel(AnsiToQString("下载进度"), this);
    m_label->setObjectName(QStringLiteral("updateText"));
    m_label->setGeometry(3, 13, 219, 14);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("updateProgress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setGeometry(3, 36, 219, 23);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(kProgressTimer); });

    messageBox = [this](const QString &text) {
        QMessageBox::information(this, windowTitle(), text);
    };
    startProgram = [](const std::string &path) { return StartProgram(path); };
    quit = [] { QCoreApplication::quit(); };
}

CLiveUpdate::~CLiveUpdate() {
    // The worker holds its own reference to the state; it only has to stop.
    if (m_state && !m_finished)
        m_state->Cancel();
}

void CLiveUpdate::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (!m_started)
        OnInitDialog();
}

bool CLiveUpdate::OnInitDialog() {
    if (m_started)
        return true;
    m_started = true;
    const bool ok = m_state && m_state->Start();
    m_timer->start(kTimerPeriodMs);
    return ok;
}

bool CLiveUpdate::TimerArmed() const {
    return m_timer->isActive();
}

void CLiveUpdate::OnTimer(int id) {
    if (id != kProgressTimer || !m_state || m_finished)
        return;
    const UpdateProgress p = PollUpdateProgress(*m_state);
    m_label->setText(AnsiToQString(p.text));
    m_progress->setValue(p.bar);
    if (p.outcome == UpdateProgress::Outcome::kRunning)
        return;
    m_timer->stop();
    m_finished = true;
    if (p.outcome == UpdateProgress::Outcome::kFailed) {
        messageBox(AnsiToQString(p.message));
        reject();
        return;
    }
    messageBox(AnsiToQString(kUpdateDoneText));
    const std::string target = m_state->TargetPath();
    if (!startProgram(target))
        messageBox(AnsiToQString("新程序已经安装，但无法启动，请手动运行：") +
                   QString::fromStdString(target));
    RemoveUpdaterCopy();
    accept();
    quit();
}

void CLiveUpdate::done(int result) {
    // Closing the dialog before the end stops the download; the old program stays.
    if (m_state && !m_finished) {
        m_state->Cancel();
        m_timer->stop();
    }
    QDialog::done(result);
}

} // namespace norvex
