#pragma once
// The bitmap-skinned sidebar: a stack of folder headers with one folder open, its items
// listed between the headers above and below it. Every choice is reported to the owner,
// whose answer decides whether a folder opens or an item is chosen.
#include "ui/SkinBarLayout.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

// The record behind every sidebar notification; `text` is code page 936 and lives only
// for the duration of the call.
struct SkinBarNotify {
    int index = 0;
    const char *text = nullptr;
    unsigned char isFolder = 0;
    int data = 0;
};

struct CSkinBarItem {
    std::string text; // code page 936
    int data = 0;
};

struct CSkinBarFolder {
    std::string name; // code page 936
    int data = 0;
    int iconId = 0;
    std::vector<CSkinBarItem> items;
    QPointer<QWidget> child; // takes the place of the item list when set
};

class CSkinBarCtrl : public QWidget {
    Q_OBJECT
public:
    // Message number and notification codes, as the owner sees them.
    static constexpr int kMessage = 0x465;
    static constexpr int kItemDeleted = 10001;
    static constexpr int kItemClicked = 10002;
    static constexpr int kItemMarked = 10003;
    static constexpr int kFolderDeleted = 10011;
    static constexpr int kFolderOpened = 10012;

    enum ImageSlot { kImgNormal, kImgHot, kImgOpen, kImgBack, kImgBottom, kImgMarker, kImgCount };
    enum DrawState { kStateNormal = 0, kStateHot = 1, kStateOpen = 2, kStatePressed = 3 };

    // Receives (code, record) and answers; 1 gives consent to 10002 and 10012.
    using Owner = std::function<int(int code, const SkinBarNotify &notify)>;

    explicit CSkinBarCtrl(QWidget *parent = nullptr);
    ~CSkinBarCtrl() override;

    void SetNotifyOwner(Owner owner) { m_owner = std::move(owner); }
    // Sends the destruction notifications now (once); the destructor sends them otherwise.
    // An owner that goes away first must call this or clear the owner before it does.
    void NotifyDestroy();

    // Images by slot: normal, hot, open/pressed header, item background, item-area bottom
    // edge, marker.
    void SetImage(int slot, const QPixmap &bmp);
    // Loads bitmap resources into slots 0..5 in order.
    void LoadImages(std::initializer_list<int> bitmapIds);

    int InsertItem(int folder, int index, const std::string &text, int data);
    int GetItemCount() const;
    void SetSelFolder(int index);
    int GetSelFolder() const { return m_selFolder; }
    int GetFolderCount() const { return static_cast<int>(m_folders.size()); }
    int GetFolderData(int index = -1) const;
    QWidget *GetFolderChild(int index = -1) const;
    int AddFolderWithChild(const std::string &name, QWidget *child, int iconId, int data);
    int AddFolder(const std::string &name, int data, int iconId);
    // Empty when the index is invalid.
    std::string GetItemText(int index) const;
    QRect GetItemRect(int folder, int index) const;
    void SetFont(const QFont &font);
    QFont GetFont() const { return m_font; }
    void SetBackColor(const QColor &c) { m_backColor = c; }
    QColor BackColor() const { return m_backColor; }
    void SetItemTextColor(const QColor &c);
    bool IsValidItem(int index) const;
    QRect GetInsideRect() const;
    bool GetFolderRect(int index, QRect &rect) const;
    std::pair<int, int> GetVisibleRange(int folder) const;
    QSize GetItemSize(int folder, int index) const;
    SkinBarLayout::Hit HitTest(const QPoint &pt) const;
    void HighlightItem(int index);
    void HighlightFolder(int index);
    // Chooses an item of the open folder as a click on it does: the owner is asked, and
    // on its consent the item becomes the chosen one and carries the marker.
    bool ChooseItem(int index);

    // Keyboard: Tab reaches the control; Up and Down move a focus mark over the headers
    // and the open folder's items; Enter or Space opens the header or chooses the item.
    // The entry under the mark: a header (folder index) or an item (item index).
    struct KeyEntry {
        bool folder = true;
        int index = 0;
        bool operator==(const KeyEntry &) const = default;
    };
    KeyEntry KeyFocus() const { return m_keyFocus; }

    int HotFolder() const { return m_hotFolder; }
    int MarkedItem() const { return m_markedItem; }
    int SelItem() const { return m_selItem; }
    int FirstItem() const { return m_firstItem; }
    bool UpArrowShown() const { return m_upArrowShown; }
    bool DownArrowShown() const { return m_downArrowShown; }
    QRect UpArrowRect() const { return m_upArrowRect; }
    QRect DownArrowRect() const { return m_downArrowRect; }
    // The header drawn pressed while a header click is tracked, -1 otherwise.
    int PressedFolder() const { return m_trackFolder >= 0 && m_trackOver ? m_trackFolder : -1; }

    void DrawFolder(QPainter &dc, int index, const QRect &rect, int state) const;
    void PaintItems(QPainter &dc, int folder, const QRect &rect);
    void DrawItem(QPainter &dc, int folder, const QRect &rect, int index, int state) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Image {
        QPixmap bmp;
        int width = 0, height = 0;
    };

    SkinBarLayout Layout(int folder) const;
    const CSkinBarFolder &FolderAt(int index) const;
    int Notify(int code, const SkinBarNotify &notify);
    bool FocusInChild() const;
    // The press being tracked is abandoned (focus or window lost): nothing is chosen.
    void CancelTracking();
    QRect MarkerRect(int item) const;
    void UpdateArrows(int itemCount, const SkinBarLayout &layout);
    // Headers above the item list, the items, then the headers below, in screen order.
    std::vector<KeyEntry> KeyOrder() const;
    QRect KeyFocusRect() const;
    void MoveKeyFocus(int step);
    void ActivateKeyFocus();
    static QRect ToQRect(const LayoutRect &r) {
        return QRect(r.left, r.top, r.Width(), r.Height());
    }

    Image m_images[kImgCount];
    int m_folderHeight = 30;
    int m_selFolder = 0;
    int m_hotFolder = -1;
    int m_markedItem = -1;
    int m_selItem = -1;
    int m_firstItem = 0;
    bool m_upArrowShown = false;
    bool m_downArrowShown = false;
    QFont m_font;
    QRect m_upArrowRect, m_downArrowRect;
    int m_itemIndent = 4;
    int m_itemLeft = 3;
    int m_itemTop = 0;
    std::vector<CSkinBarFolder> m_folders;
    QColor m_backColor;
    QColor m_itemTextColor;
    Owner m_owner;
    bool m_destroyNotified = false;

    // Click tracking: a pressed header or item until the button is released.
    int m_trackFolder = -1;
    bool m_trackOver = false;
    int m_trackItem = -1;
    KeyEntry m_keyFocus;
};

} // namespace norvex
