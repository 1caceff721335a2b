#pragma once
// The visitor trends panel: the user types up to five sites separated by ","; the
// report is fetched on a worker and three pieces of it fill the panes of page 214
// (chart, regions, related sites), switched by the page's "nav" strip.
#include "ui/gui/UiPost.h"

#include <QWidget>

class QLineEdit;

namespace norvex {

class CSkinButton;
class HtmlView;
struct TrendPanes;

class CTrendDlg : public QWidget {
    Q_OBJECT
public:
    explicit CTrendDlg(QWidget *parent = nullptr);
    ~CTrendDlg() override;

    // Command 1065.
    void OnQuery();
    bool QueryRunning() const { return m_running; }

    // The pane on show, 0..2.
    int ShownPane() const;
    // The nav strip: open (wide, with its three entries) or shut.
    bool NavOpen() const { return m_navOpen; }
    void SetNavOpen(bool open);

    QLineEdit *SitesEdit() const { return m_sites; }
    HtmlView *View() const { return m_view; }

signals:
    void QueryFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowPanes(const TrendPanes &panes);

    QLineEdit *m_sites = nullptr;
    CSkinButton *m_query = nullptr;
    HtmlView *m_view = nullptr;
    bool m_navOpen = false;
    bool m_running = false;
    UiPost m_post;
};

} // namespace norvex
