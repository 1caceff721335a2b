#pragma once
// The site-health panel: one row per watched site with its HTTP state and latency, the
// certificate's and the domain's days left and the time of the last check, coloured by
// level (ok / warning / failed), and a button to check now.  It only shows what the
// watch reports (ShowResult on the window thread); the checks run on the watch's worker.
#include "core/Observation.h"
#include "health/HealthAlerts.h"
#include "health/SiteCheck.h"
#include "health/WatchConfig.h"

#include <QWidget>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace norvex {

class SiteHealthPanel : public QWidget {
    Q_OBJECT
public:
    enum Column { ColSite, ColHttp, ColLatency, ColCert, ColDomain, ColChecked, ColCount };

    explicit SiteHealthPanel(QWidget *parent = nullptr);

    // The rows, in order; results of sites no longer listed are dropped.
    void SetSites(const std::vector<WatchedSite> &sites, const std::vector<int> &thresholds);
    // A pass's results (only the checks that ran change their cells).
    void ShowResult(const SiteCheckResult &r, HealthLevel level);
    // The last checks the history holds for a site (see LatestHealth), shown with their
    // time until this run's first result for the site comes.
    void ShowRecorded(const std::string &name, const std::vector<HealthObservation> &checks);
    // Another process runs the checks: its note replaces the summary and "check now"
    // is off (this window cannot make that process check).  Empty: back to normal.
    void SetServiceNote(const QString &note);

    QTableWidget *Table() const { return m_table; }
    QPushButton *CheckNowButton() const { return m_checkNow; }
    QString CellText(int row, Column col) const;
    QString CellTip(int row, Column col) const;
    QString Summary() const;
    HealthLevel RowLevel(int row) const;

signals:
    // The site of the selected row, or every site (empty name) when none is selected.
    void CheckNowRequested(const QString &name);

private:
    // Where a row's state comes from: nothing yet, the history, this run's checks.
    enum class Known { Nothing, Recorded, Checked };
    struct Row {
        std::string name;
        Known known = Known::Nothing;
        HealthLevel level = HealthLevel::Unknown;
        std::map<std::string, HealthObservation> checks; // by kind: "http", "cert", "domain"
        int64_t time = 0;                                // of the newest check shown
    };
    void Paint(int index);
    void PaintSummary();

    QTableWidget *m_table = nullptr;
    QPushButton *m_checkNow = nullptr;
    QLabel *m_summary = nullptr;
    std::vector<Row> m_rows;
    std::vector<int> m_thresholds{30, 14, 7, 1};
    QString m_serviceNote;
};

} // namespace norvex
