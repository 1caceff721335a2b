#pragma once
// The panel 站长平台数据: for one site, the latest figures of each webmaster service
// (indexed pages, inbound links, clicks, impressions, CTR, average position) with the
// change since the last fetch, a chart of one figure over 7 days, 30 days or a year, and
// the top queries and pages of the last fetch.  Figures are read from the history on its
// writer's thread; fetches run elsewhere (WebmasterWatch), so the window never waits.
#include "ui/gui/UiPost.h"
#include "webmaster/WebmasterSource.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace norvex {

class HistoryChartView;
class HistoryRecorder;

class WebmasterPanel : public QWidget {
public:
    // `history` may be null (no history file could be used): the panel says so.
    WebmasterPanel(std::shared_ptr<HistoryRecorder> history, QWidget *parent = nullptr);
    ~WebmasterPanel() override;

    // The SEO sites from the settings; the chosen one is read again.
    void Reload();
    void ShowSite(const std::string &site);
    enum class Range { Week, Month, Year };
    void SetRange(Range range);
    void SetMetric(const std::string &metric);

    // A fetch of `site` (its host) started or finished: the button says so, the top
    // lists come from the reports, and the figures are read again.
    void OnFetchStarted(const std::string &host);
    void OnFetched(const std::string &host, const std::vector<WebmasterReport> &reports);
    // Asks for a fetch of a site's host (the refresh button, and a site first shown).
    std::function<void(const std::string &host)> requestFetch;

    std::string ChosenHost() const;
    QComboBox *Subject() const { return subject_; }
    QComboBox *Metric() const { return metric_; }
    QComboBox *RangeBox() const { return range_; }
    QPushButton *RefreshButton() const { return refresh_; }
    QTabWidget *Tabs() const { return tabs_; }
    QTableWidget *Figures() const { return figures_; }
    QTableWidget *TopQueries() const { return queries_; }
    QTableWidget *TopPages() const { return pages_; }
    HistoryChartView *Chart() const { return chart_; }
    QLabel *Status() const { return status_; }
    // Loads finished so far (each change of choice and each fetch starts one).
    int Loads() const { return loads_; }

protected:
    void showEvent(QShowEvent *e) override;

private:
    void Load();
    void ShowTop(const std::string &host);

    std::shared_ptr<HistoryRecorder> history_;
    QComboBox *subject_, *metric_, *range_;
    QPushButton *refresh_;
    QTabWidget *tabs_;
    QTableWidget *figures_, *queries_, *pages_;
    HistoryChartView *chart_;
    QLabel *status_;
    // The last fetch's reports per host (the top lists are not kept in the history).
    std::map<std::string, std::vector<WebmasterReport>> reports_;
    std::map<std::string, bool> fetching_;
    std::map<std::string, bool> asked_; // hosts fetched on first show in this run
    UiPost post_{this};
    int request_ = 0;
    int loads_ = 0;
};

} // namespace norvex
