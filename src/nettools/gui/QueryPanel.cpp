/*
 * Places the lookup tools' controls, hidden, on the main window and runs each query on a worker
 * thread, sending the result back to the UI thread through m_post. Each tool has a Job that holds
 * whether it runs, the serial of its latest request and a result kept while the tool is not shown.
 * OnQueryButton starts a job, Finish accepts only the result whose serial matches, and SwitchTool
 * chooses which tool's state the output box shows. Each started job pushes one wait cursor, which
 * Finish pops, or the destructor pops if the job is still running.
 */
#include "nettools/gui/QueryPanel.h"

#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "ui/ResourceIds.h"
#include "ui/gui/QtText.h"
#include "ui/gui/SkinButton.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

namespace norvex {

const char *const CQueryPanel::kRunningText = "正在查询，请稍候...";

CQueryPanel::CQueryPanel(QWidget *window)
    : QObject(window), m_runner([](int tool, const std::string &text) {
          // The settings are read at each press: a changed database list applies at once.
          LookupOptions opt;
          // This runs on the worker and reads a fresh settings snapshot each time; a lookup that
          // yields no value gives empty text.
          opt.dbFile = IpDatabaseList(AppSettings.Snapshot());
          return QueryButtonText(kToolsFolder, tool, text, opt).value_or(std::string());
      }),
      m_post(this) {
    m_label = new QLabel(AnsiToQString("请输入域名地址"), window);
    m_label->setObjectName(QStringLiteral("queryLabel"));
    // The label keeps its template position (107,104 dialog units).
    m_label->setGeometry(184, 186, 90, 15);
    m_label->hide();

    m_edit = new QLineEdit(window);
    m_edit->setObjectName(QStringLiteral("queryEdit"));
    m_edit->setMaxLength(259);
    m_edit->hide();

    m_btnQuery = new CSkinButton(window);
    m_btnQuery->setObjectName(QStringLiteral("queryButton"));
    m_btnQuery->SetBitmaps(res::kBmpQueryButton, res::kBmpQueryButtonHot, res::kBmpQueryButtonHot,
                           res::kBmpQueryButtonHot);
    m_btnQuery->SetCorner(2, 2);
    m_btnQuery->SetStretchEdges(false);
    m_btnQuery->setText(AnsiToQString(" 查 询 "));
    m_btnQuery->hide();

    m_output = new QTextEdit(window);
    m_output->setObjectName(QStringLiteral("queryOutput"));
    m_output->setReadOnly(true);
    m_output->setAcceptRichText(true);
    m_output->setLineWrapMode(QTextEdit::NoWrap);
    // Whois answers are laid out in columns.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(9);
    m_output->setFont(mono);
    // Read-only: a click still selects text to copy, but Tab moves between the edit
    // and the button only, whose focus always shows.
    m_output->setFocusPolicy(Qt::ClickFocus);
    m_output->hide();
}

CQueryPanel::~CQueryPanel() {
    m_post.Detach();
    // A job still running never reaches Finish now, so its wait cursor is popped here to keep the
    // pushes and pops even.
    for (const Job &job : m_jobs)
        if (job.running)
            QApplication::restoreOverrideCursor();
}

bool CQueryPanel::Running() const {
    for (const Job &job : m_jobs)
        if (job.running)
            return true;
    return false;
}

bool CQueryPanel::Running(int tool) const {
    return tool >= 0 && tool < kToolCount && m_jobs[tool].running;
}

bool CQueryPanel::OnQueryButton(int folder, int tool) {
    std::string text = QStringToAnsi(m_edit->text());
    if (text.size() > kQueryTextBuffer - 1)
        text.resize(kQueryTextBuffer - 1);
    if (text.empty())
        return false;
    if (folder != kToolsFolder) {
        SetOutput(kWrongFolderText);
        return false;
    }
    // A second press for a tool that is still running is refused, so each tool has at most one
    // request in flight.
    if (tool < kToolWhois || tool > kToolPing || m_jobs[tool].running)
        return false;

    Job &job = m_jobs[tool];
    // The serial is shared by all tools and is never reused, so a result from an earlier request
    // cannot be taken for the current one.
    const uint64_t request = ++m_nextRequest;
    UiPost::Sender post = m_post.MakeSender();
    // The worker gets copies, so a later SetRunner on the UI thread does not touch the function
    // the worker is running.
    Runner runner = m_runner;
    bool started = WorkerThreads::Instance().Start(
        "lookup", [this, post, runner, tool, request, text](std::stop_token stop) {
            std::string out = runner(tool, text);
            // Once a stop is requested, the result is dropped and nothing is posted.
            if (!stop.stop_requested())
                post([this, tool, request, out] { Finish(tool, request, out); });
        });
    // If the worker could not start, no state has changed and no cursor was pushed.
    if (!started)
        return false;
    job.running = true;
    job.request = request;
    // A result kept from an earlier run of this tool is dropped in favour of the new one.
    job.kept.reset();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (tool == m_shownTool)
        SetOutput(kRunningText);
    UpdateButton();
    return true;
}

void CQueryPanel::Finish(int tool, uint64_t request, const std::string &text) {
    Job &job = m_jobs[tool];
    // This ignores a result whose job is no longer running or whose serial is not the latest.
    if (!job.running || job.request != request)
        return;
    job.running = false;
    if (tool == m_shownTool)
        SetOutput(text);
    else
        job.kept = text;
    QApplication::restoreOverrideCursor();
    UpdateButton();
    emit QueryFinished(tool);
}

void CQueryPanel::SwitchTool(int tool) {
    // The box is cleared first, so a tool that is neither running nor holding a kept result shows
    // an empty box.
    ClearOutput();
    m_shownTool = tool >= 0 && tool < kToolCount ? tool : -1;
    if (m_shownTool >= 0) {
        Job &job = m_jobs[m_shownTool];
        if (job.running) {
            SetOutput(kRunningText);
        } else if (job.kept) {
            SetOutput(*job.kept);
            // A kept result is shown only once; switching away and back afterwards shows an empty
            // box.
            job.kept.reset();
        }
    }
    UpdateButton();
}

void CQueryPanel::UpdateButton() {
    const bool busy = Running(m_shownTool);
    // Keyboard focus moves off the button before the button is disabled, so it lands in the edit.
    if (busy && m_btnQuery->hasFocus())
        m_edit->setFocus(Qt::TabFocusReason);
    m_btnQuery->setEnabled(!busy);
}

void CQueryPanel::SetOutput(const std::string &text) {
    QString q = AnsiToQString(text);
    // Output() turns "\n" back into "\r\n", so "a\r\nb" comes back unchanged; a lone "\n" sent in
    // comes back as "\r\n".
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_output->setPlainText(q);
}

std::string CQueryPanel::Output() const {
    QString q = m_output->toPlainText();
    q.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return QStringToAnsi(q);
}

void CQueryPanel::ClearOutput() {
    m_output->clear();
}

} // namespace norvex
