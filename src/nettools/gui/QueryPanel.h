#pragma once
// The lookup tools' controls on the main window: label 1027, edit 1023, button 1024
// and output 1029.  A query runs on a worker under the wait cursor; the window keeps
// painting, and a second press is ignored until the running query has finished.
#include "nettools/LookupTool.h"
#include "ui/gui/UiPost.h"

#include <QObject>
#include <functional>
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

    // Handler of button 1024 (also the window's Enter key): `folder` is the sidebar's
    // open folder, `tool` the selected item.  False when nothing was started.
    bool OnQueryButton(int folder, int tool);
    bool Running() const { return m_running; }
    void SetRunner(Runner runner) { m_runner = std::move(runner); }

    // Replaces the output's whole text (code page 936, "\r\n" line ends).
    void SetOutput(const std::string &text);
    std::string Output() const;
    void ClearOutput();

    QLabel *Label() const { return m_label; }
    QLineEdit *Edit() const { return m_edit; }
    CSkinButton *Button() const { return m_btnQuery; }
    QTextEdit *OutputBox() const { return m_output; }

signals:
    void QueryFinished();

private:
    void Finish(const std::string &text);

    QLabel *m_label;
    QLineEdit *m_edit;
    CSkinButton *m_btnQuery;
    QTextEdit *m_output;
    Runner m_runner;
    bool m_running = false;
    UiPost m_post;
};

} // namespace norvex
