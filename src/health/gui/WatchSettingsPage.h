#pragma once
// The settings dialog's page of watched sites: whether the SEO sites are watched, the
// failures in a row before a site is down, the HTTP interval, the days-left thresholds
// the sites the user added (address, own interval, keyword and its rule) and the file of
// authorities to trust in place of the system's (for sites with a private authority).
#include "health/WatchConfig.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace norvex {

class WatchSettingsPage : public QWidget {
    Q_OBJECT
public:
    enum Column { ColUrl, ColMinutes, ColKeyword, ColRule, ColExpiryOnly, ColExpires, ColCount };

    explicit WatchSettingsPage(QWidget *parent = nullptr);

    void Load(const WatchConfig &cfg);
    // The page's settings over `cfg`; false with `error` (program text) when an address
    // cannot be watched, and `cfg` unchanged.
    bool Collect(WatchConfig &cfg, std::string &error) const;

    // Adds an empty row and starts editing its address.
    void AddRow(const QString &url = {});
    void RemoveSelected();

    QTableWidget *Sites() const { return m_sites; }
    QCheckBox *SeoSites() const { return m_seoSites; }
    QSpinBox *Failures() const { return m_failures; }
    QSpinBox *Minutes() const { return m_minutes; }
    QSpinBox *Parallel() const { return m_parallel; }
    QLineEdit *Thresholds() const { return m_thresholds; }
    QLineEdit *CaFile() const { return m_caFile; }

private:
    QCheckBox *m_seoSites = nullptr;
    QSpinBox *m_failures = nullptr;
    QSpinBox *m_minutes = nullptr;
    QSpinBox *m_parallel = nullptr;
    QLineEdit *m_thresholds = nullptr;
    QLineEdit *m_caFile = nullptr;
    QPushButton *m_browseCa = nullptr;
    QTableWidget *m_sites = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
};

} // namespace norvex
