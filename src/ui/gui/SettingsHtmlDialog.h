#pragma once
// The settings dialog: a native form with the elements of the settings page (each
// widget's object name is its element id), four tabs, OK and cancel.  OK checks every
// field of every page first; only when all pass does it save (SaveSettingsForm, then
// each added page), and then tell the main window, before the dialog closes.  A refused
// OK and cancel write nothing.
#include "core/InitFile.h"
#include "ui/SettingsSave.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace norvex {

class CAppSettings;

class CSettingsHtmlDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr unsigned kSettingsAppliedMessage = 0x46E;

    // Fills the members from `settings` (the process's AppSettings by default).
    explicit CSettingsHtmlDialog(QWidget *parent = nullptr);
    CSettingsHtmlDialog(CAppSettings &settings, CInitFile ini, QWidget *parent = nullptr);

    // Called with the settings-applied flag (0 when automatic update was on before and
    // after, else 1) while the dialog is still open; the main window restarts its
    // monitors there.
    void SetSettingsAppliedHandler(std::function<void(intptr_t wParam)> handler) {
        m_applied = std::move(handler);
    }

    // Shows a message box with an OK button.  Tests replace it so nothing blocks.
    using MessageBoxFn = std::function<void(QWidget *parent, const QString &text)>;
    static void SetMessageBoxFn(MessageBoxFn fn);
    static void ShowMessage(QWidget *parent, const QString &text);

    // The tab on show, 0..3; SelectTab is what pressing a tab does.
    int CurrentTab() const;
    void SelectTab(int index);

    // The members behind the elements.
    const SettingsForm &Form() const { return m_form; }
    // Copies the members into the elements / the elements into the members.
    void FormToElements();
    void ElementsToForm();

    // A page after the four tabs, with its tab (program text).  On OK `check` tells
    // whether the page can be stored (false with a program-text reason: the reason is
    // shown, its tab selected, the dialog stays and nothing is written); once every
    // page has passed and the settings above are saved, `save` stores it (false with a
    // reason when the write failed).  `shortText` is the header's caption when the
    // headers would not fit in one row with their whole captions (the whole one then
    // shows as its tip).
    using PageStep = std::function<bool(std::string &error)>;
    void AddPage(const char *tabText, QWidget *page, PageStep check, PageStep save,
                 const char *shortText = nullptr);
    int TabCount() const { return static_cast<int>(m_tabs.size()); }

    // The OK action and cancel (button clicks).
    void OnButtonOK();
    void OnButtonCancel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildUi();
    QWidget *BuildPanel(int index);
    void CheckSeoDelayField();
    QLabel *MakeTab(const char *text, QWidget *parent);
    void FitTabs();
    // A key pressed on tab header `tab`; true when it acted.
    bool TabKey(int tab, int key);

    CAppSettings &m_settings;
    CInitFile m_ini;
    SettingsForm m_form;
    std::function<void(intptr_t)> m_applied;

    std::vector<QLabel *> m_tabs;
    QHBoxLayout *m_tabRow = nullptr;
    struct ExtraPage {
        int index;
        PageStep check, save;
        const char *shortText;
    };
    std::vector<ExtraPage> m_extraPages;
    QStackedWidget *m_panels = nullptr;
    QCheckBox *m_autoUpdate = nullptr;
    QCheckBox *m_autoSeoPrompt = nullptr;
    QPlainTextEdit *m_seoUrls = nullptr;
    QCheckBox *m_autoPingServer = nullptr;
    QLineEdit *m_pingDelay = nullptr;
    QPlainTextEdit *m_pingAddress = nullptr;
    QCheckBox *m_autoSeo = nullptr;
    QLineEdit *m_autoSeoDelay = nullptr;
    QLineEdit *m_pwd = nullptr;
    QLineEdit *m_webid = nullptr;
    QLineEdit *m_ipDbFiles = nullptr;
    QCheckBox *m_autoTavo = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_checkingDelay = false;
};

} // namespace norvex
