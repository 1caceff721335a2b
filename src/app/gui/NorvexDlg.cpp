#include "app/gui/NorvexDlg.h"
#include "app/gui/MainTray.h"

#include "core/AppSettings.h"
#include "core/WorkerThreads.h"
#include "health/gui/SiteWatchController.h"
#include "history/gui/HistoryPanel.h"
#include "nettools/gui/MD5Dlg.h"
#include "nettools/gui/QueryPanel.h"
#include "platform/Endpoints.h"
#include "platform/Text.h"
#include "seo/SeoMonitorRunner.h"
#include "seo/SeoRecord.h"
#include "seo/SeoTable.h"
#include "seo/gui/SeoListCtrl.h"
#include "ui/ResourceIds.h"
#include "ui/gui/AboutDlg.h"
#include "ui/gui/HotToolDialog.h"
#include "ui/gui/HyperLink.h"
#include "ui/gui/QtText.h"
#include "ui/gui/Resources.h"
#include "ui/gui/SkinBarCtrl.h"
#include "ui/gui/SkinButton.h"
#include "ui/gui/WindowPlace.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

namespace norvex {

CNorvexDlg::CNorvexDlg(bool handOver, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_handOver(handOver), m_handle(this),
      m_notices(std::make_shared<NoticeQueue>()), m_updatePost(this) {
    setObjectName(QStringLiteral("CNorvexDlg"));
    setFixedSize(kClientWidth, kClientHeight);
    setModal(false);
    // The layout pass places every child; there is no background to erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont font = QApplication::font();
    font.setPointSize(9);
    setFont(font);
    messageBox = [this](const QString &text) { ShowMessage(text); };
    alertBox = [this](const QString &text, std::function<void()> closed) {
        OpenAlertBox(text, std::move(closed));
    };
    urlOpener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    settingsDialog = [this] { OpenSettingsDialog(); };
}

CNorvexDlg::~CNorvexDlg() {
    OnDestroy();
}

bool CNorvexDlg::OnInitDialog() {
    if (!BuildFirstFrame())
        return false;
    FinishStartup();
    return true;
}

bool CNorvexDlg::BuildFirstFrame() {
    QString about = LoadStringRes(res::kStrAboutMenu);
    m_sysMenu = new QMenu(this);
    if (!about.isEmpty()) {
        m_sysMenu->addSeparator();
        QAction *a = m_sysMenu->addAction(about);
        connect(a, &QAction::triggered, this, [this] { OnSysCommand(kCmdAbout); });
    }
    m_sysMenu->addSeparator();
    connect(m_sysMenu->addAction(AnsiToQString("网站监控(&W)")), &QAction::triggered, this, [this] {
        if (m_siteWatch)
            m_siteWatch->ShowWindow();
    });
    m_sysMenu->addSeparator();
    connect(m_sysMenu->addAction(AnsiToQString("关闭(&C)")), &QAction::triggered, this,
            &QDialog::reject);

    m_hIcon = LoadIconRes(res::kIconApp);
    setWindowIcon(m_hIcon);
    LoadBitmaps();
    CreateButtons();

    m_tipText = new QLabel(this);
    m_tipText->setObjectName(QStringLiteral("tipText"));
    m_tipText->setWordWrap(true);
    m_tipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_folderText = new QLabel(this);
    m_folderText->setObjectName(QStringLiteral("folderText"));
    m_folderText->setWordWrap(true);
    m_folderText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_seoList = new CSeoListCtrl(this);
    m_seoList->hide();
    connect(m_seoList, &CSeoListCtrl::RightClicked, this, &CNorvexDlg::OnListRightClick);
    // A child above the list: painting on the window itself would be hidden by it.
    m_updatingPicture = new QLabel(this);
    m_updatingPicture->setObjectName(QStringLiteral("updating"));
    m_updatingPicture->setPixmap(m_bmpUpdating);
    m_updatingPicture->setGeometry(320, 250, m_bmpUpdating.width(), m_bmpUpdating.height());
    m_updatingPicture->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_updatingPicture->hide();
    m_queryPanel = new CQueryPanel(this);
    connect(m_queryPanel->Button(), &QAbstractButton::clicked, this, &CNorvexDlg::OnQueryButton);

    if (!CreateSidebar())
        return false;

    // The caption is the product's fixed name, which the desktop tests and users find
    // the window by, not the version of this build.
    setWindowTitle(AnsiToQString(kMainWindowTitle));
    WatchSettingsWrites();
    // Placed before anything opens over it: the first-run prompt and settings dialog
    // centre on this window, and it is not on show yet.
    if (!isVisible())
        CentreOnScreen(*this);
    RunFirstRunPrompt();
    return true;
}

bool CNorvexDlg::StartShown() {
    if (!BuildFirstFrame())
        return false;
    // The rest is built right after the first frame, or within a second should the
    // window not be painted (no frame from the display server).
    connect(this, &CNorvexDlg::FirstFramePainted, this, &CNorvexDlg::FinishStartup,
            Qt::QueuedConnection);
    QTimer::singleShot(1000, this, &CNorvexDlg::FinishStartup);
    show();
    return true;
}

// What the first frame does not show: the tray icon (its probe of the desktop's tray
// can wait on a session bus), the hidden panels, the float window, the monitors and
// the site watch, and the timers that drive them.
void CNorvexDlg::FinishStartup() {
    if (m_startupFinished || m_destroyed)
        return;
    m_startupFinished = true;
    CreateTray();
    CreatePanels();
    LoadSeoFailures();
    PlaceFloatWindow();
    TakeRunnerLock();
    m_schedule.Start(AppSettings.Snapshot());
    CreateSiteWatch();
    CreateWebmasterWatch();
    CreateRankWatch();
    // A panel the layout asked for before it existed is placed now.
    update();
}

void CNorvexDlg::LoadBitmaps() {
    m_bmpTitleLeft = LoadBitmapRes(res::kBmpTitleLeft);
    m_bmpTitleFill = LoadBitmapRes(res::kBmpTitleFill);
    m_bmpTitleRight = LoadBitmapRes(res::kBmpTitleRight);
    m_bmpBanner = LoadBitmapRes(res::kBmpBanner);
    m_bmpHeader = LoadBitmapRes(res::kBmpHeaderBand);
    m_bmpLogo = LoadBitmapRes(res::kBmpLogo);
    m_bmpUpdating = LoadBitmapRes(res::kBmpUpdating);
}

void CNorvexDlg::CreateButtons() {
    auto make = [this](const char *name, int normal, int other, const char *text) {
        auto *b = new CSkinButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->SetBitmaps(normal, other, other, other);
        b->SetCorner(2, 2);
        b->SetStretchEdges(false);
        if (text)
            b->setText(AnsiToQString(text));
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    const int W = kClientWidth;
    m_btnClose = make("closeButton", res::kBmpClose, res::kBmpCloseHot, nullptr);
    m_btnClose->setGeometry(W - 24, 8, 15, 15);
    m_btnMinimize = make("minimizeButton", res::kBmpMinimize, res::kBmpMinimizeHot, nullptr);
    m_btnMinimize->setGeometry(W - 43, 8, 15, 15);
    m_btnSettings =
        make("settingsButton", res::kBmpSettingsButton, res::kBmpSettingsButtonHot, "   设 置");
    m_btnHelp = make("helpButton", res::kBmpHelpButton, res::kBmpHelpButtonHot, "   帮 助");
    connect(m_btnClose, &QAbstractButton::clicked, this, &CNorvexDlg::OnCloseButton);
    connect(m_btnMinimize, &QAbstractButton::clicked, this, &CNorvexDlg::OnMinimizeButton);
    connect(m_btnSettings, &QAbstractButton::clicked, this, &CNorvexDlg::OnSettingsButton);
    connect(m_btnHelp, &QAbstractButton::clicked, this, &CNorvexDlg::OnHelpButton);

    m_link = new CHyperLink(this);
    m_link->setObjectName(QStringLiteral("makerLink"));
    m_link->setGeometry(W - 74, 42, 60, 15);
    m_link->SetLink("Zorbel", Endpoint("maker.link"));
    m_link->SetOpener([this](const QUrl &url) {
        OpenUrl(url);
        return true; // a failure is told here already
    });
}

void CNorvexDlg::CreateTray() {
    m_tray = MainTray::Create(m_hIcon, this);
    if (!m_tray)
        return;
    auto toggle = [this] { OnTrayMessage(kTrayIconId, kTrayDoubleClick); };
    connect(m_tray, &MainTray::DoubleClicked, this, toggle);
    connect(m_tray, &MainTray::ToggleWindowRequested, this, toggle);
    connect(m_tray, &MainTray::SiteWatchRequested, this, [this] {
        if (m_siteWatch)
            m_siteWatch->ShowWindow();
    });
    connect(m_tray, &MainTray::CheckNowRequested, this, [this] {
        if (m_siteWatch)
            m_siteWatch->CheckNow();
    });
    connect(m_tray, &MainTray::SettingsRequested, this, [this] {
        // A dialog already open (the settings themselves, a message) comes forward.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
            return;
        }
        OnSettingsButton();
    });
    connect(m_tray, &MainTray::QuitRequested, this, &CNorvexDlg::OnCloseButton);
}

bool CNorvexDlg::CreateSidebar() {
    m_sidebar = new CSkinBarCtrl(this);
    m_sidebar->SetBackColor(QColor(0xF6, 0xF6, 0xF5));
    m_sidebar->SetItemTextColor(QColor(30, 83, 123));
    m_sidebar->LoadImages({res::kBmpBarFolder, res::kBmpBarFolderHot, res::kBmpBarFolderOpen,
                           res::kBmpBarItemBack, res::kBmpBarBottomEdge, res::kBmpBarMarker});
    struct Folder {
        const char *name;
        int data, icon;
        const char *items[6]; // up to six; the unused ones stay null
    };
    static const Folder kFolders[3] = {
        {"SEO信息查询",
         0,
         res::kIconSeoFolder,
         {"搜索引擎收录", "反向链接查询", "网站排名查询", "独立访客查询", "历史记录",
          "站长平台数据"}},
        {"站长推荐", 1, res::kIconPicksFolder, {"Zorbel", "常用软件", "热门资讯", "推荐源码"}},
        {"其他工具", 2, res::kIconToolsFolder, {"WHOIS查询", "IP查询", "Ping服务器", "MD5加密"}},
    };
    for (const Folder &f : kFolders) {
        int folder = m_sidebar->AddFolder(f.name, f.data, f.icon);
        for (int i = 0; i < 6 && f.items[i]; ++i)
            m_sidebar->InsertItem(folder, i, f.items[i], 0);
    }
    m_sidebar->SetNotifyOwner(
        [this](int code, const SkinBarNotify &n) { return OnSidebarNotify(code, n); });
    m_sidebar->show();
    return true;
}

int CNorvexDlg::OpenFolder() const {
    return m_sidebar ? m_sidebar->GetSelFolder() : 0;
}

int CNorvexDlg::OnSidebarNotify(int code, const SkinBarNotify &notify) {
    if (code == kNotifyItemClicked) {
        m_selectedItem = notify.index;
        m_itemSelected = true;
        m_showFolderText = false;
        update();
    } else if (code == kNotifyFolderOpened) {
        m_selectedItem = -1;
        m_folderIcon = notify.data;
        m_itemSelected = false;
        m_showFolderText = true;
        update();
    }
    return 1;
}

int CNorvexDlg::OnTrayMessage(int iconId, int mouseMsg) {
    if (iconId != kTrayIconId)
        return 1;
    if (mouseMsg == kTrayDoubleClick) {
        if (isVisible()) {
            hide();
        } else {
            showNormal();
            raise();
            activateWindow();
        }
    }
    return 0;
}

int CNorvexDlg::OnClearNotices(intptr_t wparam) {
    if (wparam == 1)
        m_notices->Clear();
    return 0;
}

void CNorvexDlg::OnSysCommand(int id) {
    if ((id & ~0xF) == kCmdAbout) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CNorvexDlg::OnCloseButton() {
    done(0);
}

void CNorvexDlg::OnMinimizeButton() {
    // Without a tray the user could not get a hidden window back.
    if (m_tray)
        hide();
    else
        showMinimized();
}

void CNorvexDlg::OnHelpButton() {
    OpenUrl(QUrl(AnsiToQString(HelpPageUrl())));
}

void CNorvexDlg::OpenUrl(const QUrl &url) {
    if (urlOpener && urlOpener(url))
        return;
    messageBox(AnsiToQString("无法启动浏览器，请在浏览器中手动打开以下网址：\r\n") +
               url.toString());
}

void CNorvexDlg::OnQueryButton() {
    if (OpenFolder() == 0 && m_selectedItem == 2) {
        QueryAlexaPanel();
        return;
    }
    m_queryPanel->OnQueryButton(OpenFolder(), m_selectedItem);
}

void CNorvexDlg::RefreshSeoList(int mode) {
    std::vector<SeoListRow> rows;
    for (const SeoRow &r : SeoTableRows(mode)) {
        SeoListRow row;
        row.slot = r.slot;
        row.cells[0] = r.host;
        for (int c = 0; c < 7; ++c) {
            row.cells[c + 1] = r.cells[c];
            row.tips[c + 1] = r.failures[c];
        }
        row.extraCells = r.extraCells;
        row.extraTips = r.extraFailures;
        rows.push_back(std::move(row));
    }
    // Engines a definitions file added, switched on: a column each after the seven.
    std::vector<std::string> extra;
    for (const SeoExtraColumn &c : SeoExtraColumns(mode))
        extra.push_back(c.label);
    const bool columnsChanged = m_seoList->columnCount() != 8 + static_cast<int>(extra.size());
    m_seoList->SetExtraColumns(extra);
    // An engine switched off by its definitions has no column.
    for (int c = 1; c < 8; ++c)
        m_seoList->setColumnHidden(c, !SeoColumnShown(c));
    // Rebuilding drops the user's selection, so a pass that finds the same stored
    // counts leaves the table alone.
    if (mode == m_seoShownMode && rows == m_seoShownRows && !columnsChanged)
        return;
    m_seoList->SetRows(rows);
    m_seoShownMode = mode;
    m_seoShownRows = std::move(rows);
}

void CNorvexDlg::OnListRightClick(const QPoint &globalPos) {
    if (m_seoList->SelectionMark() < 0)
        return;
    QMenu menu(this);
    QAction *update = menu.addAction(AnsiToQString("更新"));
    QAction *history = menu.addAction(AnsiToQString("历史记录"));
    QAction *chosen = menu.exec(globalPos);
    if (chosen == update)
        OnUpdateSelectedSite();
    else if (chosen == history)
        ShowSiteHistory(m_seoList->SlotOfRow(m_seoList->SelectionMark()));
}

// The history panel for the site of a slot, with the kind of the list on show
// (inclusion or backlinks), as if its sidebar item had been clicked.
void CNorvexDlg::ShowSiteHistory(int slot) {
    constexpr int kHistoryItem = 4;
    const int kind = m_selectedItem == 1 ? 1 : 0;
    const SettingsRecord rec = AppSettings.Snapshot();
    auto it = rec.SeoSites.find(SeoSlotKey(slot));
    HistoryPanel *history = m_panels.HistoryView();
    if (it == rec.SeoSites.end() || !history)
        return;
    // Through the sidebar, so its marker moves to the history item too.
    if (m_sidebar->GetSelFolder() != 0)
        m_sidebar->SetSelFolder(0);
    if (!m_sidebar->ChooseItem(kHistoryItem))
        return;
    ApplyLayout();
    history->ShowSite(it->second, kind);
}

void CNorvexDlg::OnUpdateSelectedSite() {
    if (m_seoUpdateRunning || OpenFolder() != 0 || m_selectedItem < 0 || m_selectedItem > 1)
        return;
    int row = m_seoList->SelectionMark();
    if (row < 0)
        return;
    const int slot = m_seoList->SlotOfRow(row);
    const int mode = m_selectedItem;
    m_seoUpdateRunning = true;
    m_updatingMode = mode;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PlaceUpdatingPicture();
    UiPost::Sender post = m_updatePost.MakeSender();
    bool started =
        WorkerThreads::Instance().Start("seo-update", [this, post, slot, mode](std::stop_token) {
            const bool noneObtained = UpdateSeoRow(slot, mode).NoneObtained();
            post([this, noneObtained] { FinishSeoUpdate(noneObtained); });
        });
    if (!started)
        FinishSeoUpdate(false);
}

void CNorvexDlg::FinishSeoUpdate(bool noneObtained) {
    m_seoUpdateRunning = false;
    m_updatingMode = -1;
    PlaceUpdatingPicture();
    QApplication::restoreOverrideCursor();
    m_seoShownMode = -1;
    update();
    // Without this an update that learnt nothing would pass for one that found zeros.
    if (noneObtained) {
        const QString text =
            AnsiToQString("更新失败：所有搜索引擎都没有应答，请检查网络连接后再试。");
        if (messageBox)
            messageBox(text);
        else
            ShowMessage(text);
    }
    emit SeoUpdateFinished();
}

void CNorvexDlg::ShowMessage(const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void CNorvexDlg::OpenAlertBox(const QString &text, std::function<void()> closed) {
    auto *box = new QMessageBox(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ServerAlert"));
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QDialog::finished, this, [closed = std::move(closed)] { closed(); });
    box->show();
}

bool CNorvexDlg::focusNextPrevChild(bool next) {
    if (m_queryPanel) {
        QWidget *edit = m_queryPanel->Edit();
        QWidget *button = m_queryPanel->Button();
        QWidget *at = focusWidget();
        if ((at == edit || at == button) && edit->isVisible() && button->isVisible()) {
            QWidget *other = at == edit ? button : edit;
            if (other->isEnabled()) {
                other->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    return QDialog::focusNextPrevChild(next);
}

} // namespace norvex
