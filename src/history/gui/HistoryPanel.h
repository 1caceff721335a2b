#pragma once
// The history panel: a site's counts per engine over time (inclusion or backlinks), its
// health (the HTTP check's response time and failures, the certificate's and domain's days
// left), or a monitored server's round trip, over the last 7 days, 30 days, year or
// everything, with PNG and CSV export.  Data is read by the history writer's thread and handed
// back, so the window never waits for the database.
#include "history/HistoryChart.h"
#include "ui/gui/UiPost.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QComboBox;
class QPushButton;

namespace norvex {

class HistoryChartView;
class HistoryRecorder;

class HistoryPanel : public QWidget {
public:
    // `history` may be null (no history file could be used): the panel says so.
    HistoryPanel(std::shared_ptr<HistoryRecorder> history, QWidget *parent = nullptr);
    ~HistoryPanel() override;

    // What the kind box offers for a site.
    enum Kind { kInclusion, kBacklinks, kHealth };

    // Fills the choices from the settings: the SEO sites, the monitored servers, then the
    // sites only the site watch knows (their health is all there is to show).
    void Reload();
    // Shows `site` (kInclusion, kBacklinks or kHealth) and loads its chart.
    void ShowSite(const std::string &site, int kind);

    enum class Range { Week, Month, Year, All };
    void SetRange(Range range);

    // Export of what is shown; the file comes from `chooseFile` (a save dialog unless a
    // test set another).  False when nothing was written; the reason went to `message`,
    // as does a short confirmation when it was.  The picture has a title line naming the
    // subject, the kind and the days shown.
    bool ExportPng(const QString &path);
    QString Title() const;
    // The name offered for an export: the subject, the kind and today's date.
    QString SuggestedName(const char *extension) const;
    void ExportCsv(const QString &path, std::function<void(bool ok)> done = {});

    std::function<QString(const QString &suggested, const QString &filter)> chooseFile;
    std::function<void(const QString &text)> message;

    HistoryChartView *Chart() const { return chart_; }
    const std::shared_ptr<HistoryRecorder> &Recorder() const { return history_; }
    QComboBox *Subject() const { return subject_; }
    QComboBox *Kind() const { return kind_; }
    QComboBox *RangeBox() const { return range_; }
    // Loads finished so far (each change of choice starts one).
    int Loads() const { return loads_; }

private:
    void Load();
    std::pair<int64_t, int64_t> Days() const;
    bool ServerChosen() const;
    bool WatchedChosen() const; // a site of the site watch only
    bool HealthShown() const;
    std::string Chosen() const;
    // The name the site watch records the chosen site's checks under.
    std::string HealthSite() const;
    void UpdateKindBox();

    std::shared_ptr<HistoryRecorder> history_;
    // SEO site (as listed) -> the site watch's name for it, from the last Reload.
    std::map<std::string, std::string> watchNames_;
    HistoryChartView *chart_;
    QComboBox *subject_, *kind_, *range_;
    QPushButton *png_, *csv_;
    UiPost post_{this};
    int request_ = 0;
    int loads_ = 0;
};

} // namespace norvex
