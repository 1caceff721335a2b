#pragma once
// The lookup tools' controls on the main window: a label, an address box, a button
// and the output.  A query runs on a worker under the wait cursor while the window
// keeps painting.  Each result belongs to the tool that asked for it: it is shown when
// that tool's output is on show, otherwise kept until the tool is shown again.  Each
// tool runs one query at a time; while it runs its button is disabled and its output
// says so.
#include "nettools/LookupTool.h"
#include "ui/gui/UiPost.h"

#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QTextEdit;
class QWidget;

namespace norvex {

class CSkinButton;

class CQueryPanel : public QObject {
    Q_OBJECT
public:
    // The tool's output text (code page 936) for the typed text; runs on a worker.
    using Runner = std::function<std::string(int tool, const std::string &text)>;

    // Creates the four controls as children of `window`, hidden.
    explicit CQueryPanel(QWidget *window);
    ~CQueryPanel() override;

    // Handler of the query button (also the window's Enter key): `folder` is the sidebar's
    // open folder, `tool` the selected item.  False when nothing was started.
    bool OnQueryButton(int folder, int tool);
    // True while any tool's query runs / while `tool`'s query runs.
    bool Running() const;
    bool Running(int tool) const;
    void SetRunner(Runner runner) { m_runner = std::move(runner); }

    // The window's layout puts the output of `tool` on show (0..2, or -1 for none): the
    // output is emptied, then shows the tool's running query or its kept result.
    void SwitchTool(int tool);
    int ShownTool() const { return m_shownTool; }

    // Replaces the output's whole text (code page 936, "\r\n" line ends).
    void SetOutput(const std::string &text);
    std::string Output() const;
    void ClearOutput();

    QLabel *Label() const { return m_label; }
    QLineEdit *Edit() const { return m_edit; }
    CSkinButton *Button() const { return m_btnQuery; }
    QTextEdit *OutputBox() const { return m_output; }

    static constexpr int kToolCount = 3;
    // What the output of a tool says while its query runs.
    static const char *const kRunningText;

signals:
    // Emitted for each finished query, whether its result was shown or kept.
    void QueryFinished(int tool);

private:
    struct Job {
        bool running = false;
        uint64_t request = 0;            // serial of the latest request of this tool
        std::optional<std::string> kept; // result that arrived while the tool was not shown
    };
    void Finish(int tool, uint64_t request, const std::string &text);
    void UpdateButton();

    QLabel *m_label;
    QLineEdit *m_edit;
    CSkinButton *m_btnQuery;
    QTextEdit *m_output;
    Runner m_runner;
    std::array<Job, kToolCount> m_jobs;
    uint64_t m_nextRequest = 0;
    int m_shownTool = -1; // the tool whose output the box holds
    UiPost m_post;
};

} // namespace norvex
