#pragma once
// The visitor trends panel: the user types up to five sites separated by ","; the
// report is fetched on a worker and three pieces of it fill the panes of page 214
// (chart, regions, related sites), switched by the page's "nav" strip.  When the report
// service does not answer, the panel draws the sites side by side from the history
// instead (visitors, pageviews, rank, LCP, clicks).
#include "ui/gui/UiPost.h"

#include <QWidget>

#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;

namespace norvex {

class CSkinButton;
class HistoryChartView;
class HistoryRecorder;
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

    // The history the fallback chart reads; without one, the process's history sink.
    void SetHistory(std::shared_ptr<HistoryRecorder> history) { m_history = std::move(history); }
    // The fallback chart is on show in place of the report's panes.
    bool HistoryShown() const;
    HistoryChartView *HistoryChart() const { return m_chart; }
    QComboBox *FigureBox() const { return m_figure; }
    QComboBox *PeriodBox() const { return m_period; }

signals:
    void QueryFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowPanes(const std::string &sites, const TrendPanes &panes);
    // Reads the history on its thread and draws the chart; `done` after it is drawn.
    void DrawHistory(bool finishQuery);
    void FinishQuery();
    std::shared_ptr<HistoryRecorder> History() const;

    QLineEdit *m_sites = nullptr;
    CSkinButton *m_query = nullptr;
    HtmlView *m_view = nullptr;
    QWidget *m_fallback = nullptr;
    QLabel *m_note = nullptr;
    QComboBox *m_figure = nullptr, *m_period = nullptr;
    HistoryChartView *m_chart = nullptr;
    std::shared_ptr<HistoryRecorder> m_history;
    std::string m_chartSites; // the sites the chart is of
    bool m_navOpen = false;
    bool m_running = false;
    UiPost m_post;
};

} // namespace norvex
