#pragma once
// The settings dialog's page of today's statistics sources: the analytics service the
// float window reads (its kind, address, site and token, with "测试连接") and the key
// of the real-user speed report.
#include "sitestats/AnalyticsSource.h"
#include "ui/gui/UiPost.h"

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace norvex {

class CInitFile;
class CSettingsHtmlDialog;

class AnalyticsSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AnalyticsSettingsPage(QWidget *parent = nullptr);
    ~AnalyticsSettingsPage() override;

    void Load(const AnalyticsConfig &cfg, const std::string &cruxKey);
    AnalyticsConfig Collect(const AnalyticsConfig &base) const;
    std::string CruxKey() const;

    // "测试连接": one fetch with what the page holds, on a worker; the result shows
    // beside the button.
    void OnTest();
    bool TestRunning() const { return m_testing; }
    QString TestResult() const;

    QComboBox *Kind() const { return m_kind; }
    QLineEdit *Url() const { return m_url; }
    QLineEdit *SiteId() const { return m_siteId; }
    QLineEdit *Token() const { return m_token; }
    QLineEdit *CruxKeyEdit() const { return m_crux; }
    QPushButton *TestButton() const { return m_test; }

signals:
    void TestFinished();

private:
    void ShowKindHints();

    QComboBox *m_kind = nullptr;
    QLineEdit *m_url = nullptr;
    QLineEdit *m_siteId = nullptr;
    QLineEdit *m_token = nullptr;
    QLineEdit *m_crux = nullptr;
    QPushButton *m_test = nullptr;
    QLabel *m_result = nullptr;
    QLabel *m_hint = nullptr;
    AnalyticsConfig m_loaded;
    bool m_testing = false;
    UiPost m_post;
};

// Adds the page to the dialog; on OK it stores the section and, when the source
// changed, resets the float window's figures to "loading." and calls `applied`.
void AddAnalyticsSettingsPage(CSettingsHtmlDialog &dlg, const CInitFile &ini,
                              std::function<void()> applied = {});

} // namespace norvex
