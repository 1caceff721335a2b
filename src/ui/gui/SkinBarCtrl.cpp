/*
 * Shows a vertical sidebar of folder headers; the open folder's inside area holds either a child
 * widget or a scrollable list of text items. Folders and their items live in m_folders, and every
 * rectangle used for painting, hit testing and focus frames comes from a SkinBarLayout snapshot
 * built by Layout() from the current size and scroll state. The owner callback is asked before a
 * folder opens or an item is chosen, and only a return of 1 lets either happen; it is also told
 * about marks and deletions. A mouse press starts tracking a header or item, and the release acts
 * only over that same target. Keyboard focus steps through the KeyOrder list, and hiding or losing
 * focus cancels a press.
 */
#include "ui/gui/SkinBarCtrl.h"

#include "ui/gui/DrawHelpers.h"
#include "ui/gui/MemDC.h"
#include "ui/gui/QtText.h"
#include "ui/gui/Resources.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <algorithm>
#include <stdexcept>

namespace norvex {

namespace {

// kSurface is the fill colour handed to the off-screen buffer; the three name colours are for
// normal, hovered and open folder headers.
const QColor kSurface(0xF6, 0xF6, 0xF5);
const QColor kNameNormal(0x33, 0x33, 0x33);
const QColor kNameHot(30, 83, 123);
const QColor kNameOpen(0, 51, 153);
// Folder icons are painted as a square of this size, 9 px in and 2 px down from the header's
// top-left corner.
constexpr int kIconSize = 32;

// Bold 12-pixel font for the open or pressed folder's name; Qt uses the first family in the list
// that is installed.
QFont OpenFolderFont() {
    QFont f;
    f.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    f.setPixelSize(12);
    f.setBold(true);
    return f;
}

// Draws one scroll arrow button: a pale fill, a border, and a filled triangle scaled from a fifth
// of the rect height. For a 20 px tall rect, h is 4, so the triangle is 12.8 px wide and 6.4 px
// tall, centred.
void DrawArrow(QPainter &dc, const QRect &r, bool up) {
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, true);
    dc.fillRect(r, QColor(0xEE, 0xF5, 0xFA));
    dc.setPen(QColor(0x9C, 0xBF, 0xD8));
    // Shrinking by one pixel keeps the 1-pixel outline inside r, because QPainter draws a
    // rectangle's outline one pixel past its right and bottom edges.
    dc.drawRect(r.adjusted(0, 0, -1, -1));
    const QPointF c = QRectF(r).center();
    const qreal h = r.height() / 5.0;
    QPainterPath tri;
    // The up triangle has its base below the centre and its apex above; the down triangle is the
    // mirror image.
    if (up) {
        tri.moveTo(c.x() - 1.6 * h, c.y() + h * 0.8);
        tri.lineTo(c.x() + 1.6 * h, c.y() + h * 0.8);
        tri.lineTo(c.x(), c.y() - h * 0.8);
    } else {
        tri.moveTo(c.x() - 1.6 * h, c.y() - h * 0.8);
        tri.lineTo(c.x() + 1.6 * h, c.y() - h * 0.8);
        tri.lineTo(c.x(), c.y() + h * 0.8);
    }
    tri.closeSubpath();
    dc.fillPath(tri, QColor(30, 83, 123));
    dc.restore();
}

} // namespace

// Mouse tracking makes mouseMoveEvent fire with no button held, which the hover highlight needs.
// StrongFocus allows keyboard navigation, and WA_OpaquePaintEvent stops Qt from erasing the
// background before paintEvent.
CSkinBarCtrl::CSkinBarCtrl(QWidget *parent)
    : QWidget(parent), m_font(QApplication::font()),
      m_backColor(QApplication::palette().color(QPalette::Dark)),
      m_itemTextColor(QApplication::palette().color(QPalette::Base)) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

CSkinBarCtrl::~CSkinBarCtrl() {
    NotifyDestroy();
}

// Sends the owner kItemDeleted for every item of a folder, then kFolderDeleted for that folder,
// folder by folder. The flag makes any second call, including the one from the destructor, send
// nothing. The text pointers point into stored strings and are valid only during the callback.
void CSkinBarCtrl::NotifyDestroy() {
    if (m_destroyNotified)
        return;
    m_destroyNotified = true;
    for (size_t f = 0; f < m_folders.size(); ++f) {
        const CSkinBarFolder &folder = m_folders[f];
        for (size_t i = 0; i < folder.items.size(); ++i)
            Notify(kItemDeleted,
                   {static_cast<int>(i), folder.items[i].text.c_str(), 0, folder.items[i].data});
        Notify(kFolderDeleted, {static_cast<int>(f), folder.name.c_str(), 1, folder.iconId});
    }
}

// An out-of-range slot is ignored. The bitmap's size is stored with it, and MarkerRect later reads
// that width and height.
void CSkinBarCtrl::SetImage(int slot, const QPixmap &bmp) {
    if (slot < 0 || slot >= kImgCount)
        return;
    const QSize size = BitmapSize(bmp);
    m_images[slot] = {bmp, size.width(), size.height()};
    update();
}

// Ids fill consecutive slots from 0, so {a, b, c} sets slots 0, 1 and 2; ids beyond kImgCount are
// dropped by SetImage's range check.
void CSkinBarCtrl::LoadImages(std::initializer_list<int> bitmapIds) {
    int slot = 0;
    for (int id : bitmapIds)
        SetImage(slot++, LoadBitmapRes(id));
}

// Throws std::invalid_argument for a bad index, and many methods call it just for that check.
const CSkinBarFolder &CSkinBarCtrl::FolderAt(int index) const {
    if (index < 0 || index >= GetFolderCount())
        throw std::invalid_argument("sidebar folder index out of range");
    return m_folders[static_cast<size_t>(index)];
}

// Returns -1 when there are no folders and throws for a bad folder. The item is appended at the
// end of the list; `index` is only clamped to 0..new size and returned, so index 9 with three
// items after the push returns 3.
int CSkinBarCtrl::InsertItem(int folder, int index, const std::string &text, int data) {
    if (m_folders.empty())
        return -1;
    // Called only for its range check.
    FolderAt(folder);
    auto &items = m_folders[static_cast<size_t>(folder)].items;
    items.push_back({text, data});
    update();
    return std::clamp(index, 0, static_cast<int>(items.size()));
}

// Counts the items of the selected folder, or 0 when there are no folders.
int CSkinBarCtrl::GetItemCount() const {
    if (m_folders.empty())
        return 0;
    return static_cast<int>(FolderAt(m_selFolder).items.size());
}

// With no owner set this returns 0, so SetSelFolder and ChooseItem, which need a 1, then do
// nothing.
int CSkinBarCtrl::Notify(int code, const SkinBarNotify &notify) {
    return m_owner ? m_owner(code, notify) : 0;
}

// When folders exist, a bad index throws before the owner is asked. If the owner does not return
// 1, nothing changes. On acceptance the old child is hidden, the item list scrolls back to the
// top, the chosen item is cleared, hover on the newly open header is dropped, and the new child is
// fitted to the inside area.
void CSkinBarCtrl::SetSelFolder(int index) {
    if (m_folders.empty())
        return;
    const CSkinBarFolder &folder = FolderAt(index);
    if (Notify(kFolderOpened, {index, folder.name.c_str(), 1, folder.iconId}) != 1)
        return;
    // Must run before m_selFolder changes, because -1 resolves to the folder that was open.
    if (QWidget *old = GetFolderChild(-1))
        old->hide();
    m_selFolder = index;
    m_firstItem = 0;
    m_selItem = -1;
    if (m_hotFolder == index)
        m_hotFolder = -1;
    if (QWidget *child = m_folders[static_cast<size_t>(index)].child) {
        child->setGeometry(GetInsideRect());
        child->show();
    }
    // An owner's repaint of its own area does not reach into this child in Qt.
    update();
}

int CSkinBarCtrl::GetFolderData(int index) const {
    return FolderAt(index == -1 ? m_selFolder : index).data;
}

// Returns nullptr for -1 only when there are no folders; any other bad index throws.
QWidget *CSkinBarCtrl::GetFolderChild(int index) const {
    if (index == -1 && m_folders.empty())
        return nullptr;
    return FolderAt(index == -1 ? m_selFolder : index).child;
}

// Reparenting makes the child owned by this control, so Qt deletes it with the bar. The child
// stays hidden until SetSelFolder opens its folder. Adding a folder does not select it. Returns
// the new folder's index.
int CSkinBarCtrl::AddFolderWithChild(const std::string &name, QWidget *child, int iconId,
                                     int data) {
    CSkinBarFolder folder;
    folder.name = name;
    folder.data = data;
    folder.iconId = iconId;
    if (child) {
        child->setParent(this);
        child->hide();
        folder.child = child;
    }
    m_folders.push_back(std::move(folder));
    update();
    return GetFolderCount() - 1;
}

// Takes data before iconId, the reverse of AddFolderWithChild.
int CSkinBarCtrl::AddFolder(const std::string &name, int data, int iconId) {
    return AddFolderWithChild(name, nullptr, iconId, data);
}

// Returns an empty string for an index outside the selected folder's items.
std::string CSkinBarCtrl::GetItemText(int index) const {
    if (!IsValidItem(index))
        return {};
    return m_folders[static_cast<size_t>(m_selFolder)].items[static_cast<size_t>(index)].text;
}

// Item heights are measured only for a valid folder. Pass -1 when only header or inside rects are
// needed: this skips text measuring and avoids recursion, since GetItemSize itself calls
// Layout(-1).
SkinBarLayout CSkinBarCtrl::Layout(int folder) const {
    SkinBarLayout l;
    l.width = width();
    l.height = height();
    l.folderCount = GetFolderCount();
    l.selFolder = m_selFolder;
    l.folderHeight = m_folderHeight;
    l.itemLeft = m_itemLeft;
    l.itemTop = m_itemTop;
    l.firstItem = m_firstItem;
    if (folder >= 0 && folder < l.folderCount) {
        const auto &items = m_folders[static_cast<size_t>(folder)].items;
        for (size_t i = 0; i < items.size(); ++i)
            l.itemHeights.push_back(GetItemSize(folder, static_cast<int>(i)).height());
    }
    return l;
}

// Throws for a bad folder; the item index goes to the layout unchecked.
QRect CSkinBarCtrl::GetItemRect(int folder, int index) const {
    FolderAt(folder);
    return ToQRect(Layout(folder).ItemRect(index));
}

void CSkinBarCtrl::SetFont(const QFont &font) {
    m_font = font;
    update();
}

void CSkinBarCtrl::SetItemTextColor(const QColor &c) {
    m_itemTextColor = c;
    update();
}

bool CSkinBarCtrl::IsValidItem(int index) const {
    return index >= 0 && index < GetItemCount();
}

QRect CSkinBarCtrl::GetInsideRect() const {
    return ToQRect(Layout(-1).InsideRect());
}

// Returns false and leaves rect untouched for an out-of-range index; HighlightFolder relies on -1
// failing here.
bool CSkinBarCtrl::GetFolderRect(int index, QRect &rect) const {
    if (index < 0 || index >= GetFolderCount())
        return false;
    rect = ToQRect(Layout(-1).FolderRect(index));
    return true;
}

std::pair<int, int> CSkinBarCtrl::GetVisibleRange(int folder) const {
    FolderAt(folder);
    return Layout(folder).VisibleRange();
}

// Width is the indent plus the text's single-line advance. Height is the text wrapped to the
// inside-area width, with at least 1 px so a collapsed bar still measures; the 100000 bound keeps
// the height from limiting the wrap. Empty text gives the indent and zero height.
QSize CSkinBarCtrl::GetItemSize(int folder, int index) const {
    const auto &items = FolderAt(folder).items;
    if (index < 0 || index >= static_cast<int>(items.size()))
        return {};
    const QString text = AnsiToQString(items[static_cast<size_t>(index)].text);
    if (text.isEmpty())
        return {m_itemIndent, 0};
    const QFontMetrics fm(m_font);
    const int areaWidth = std::max(1, Layout(-1).InsideRect().Width());
    const QRect wrapped =
        fm.boundingRect(QRect(0, 0, areaWidth, 100000), Qt::TextWordWrap | Qt::AlignHCenter, text);
    return {m_itemIndent + fm.horizontalAdvance(text), wrapped.height()};
}

// Arrow rects are passed only while their arrows are shown, so hidden arrows never catch clicks.
// Their right and bottom edges are left+width and top+height, not QRect::right().
SkinBarLayout::Hit CSkinBarCtrl::HitTest(const QPoint &pt) const {
    auto toBar = [](const QRect &r, bool shown) {
        return shown ? LayoutRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}
                     : LayoutRect{};
    };
    return Layout(m_folders.empty() ? -1 : m_selFolder)
        .HitTest(pt.x(), pt.y(), toBar(m_upArrowRect, m_upArrowShown),
                 toBar(m_downArrowRect, m_downArrowShown));
}

// True when the focus is on a widget inside this control, such as a folder's child. Highlighting
// is skipped then, and losing focus to it does not cancel a press.
bool CSkinBarCtrl::FocusInChild() const {
    const QWidget *focus = QApplication::focusWidget();
    return focus && focus != this && isAncestorOf(focus);
}

// Placed 20 px right of the item's left edge and 2 px above it, sized by the marker bitmap;
// DrawItem draws the marker at the same point.
QRect CSkinBarCtrl::MarkerRect(int item) const {
    if (!IsValidItem(item))
        return {};
    const QRect r = GetItemRect(m_selFolder, item);
    const Image &marker = m_images[kImgMarker];
    return QRect(r.left() + 20, r.top() - 2, marker.width, marker.height);
}

// Repaints the old marker, posts kItemMarked, stores the new index and repaints the new item with
// its marker. An index of -1 clears the mark, sending empty text and repainting nothing new.
void CSkinBarCtrl::HighlightItem(int index) {
    if (FocusInChild())
        return;
    if (index != m_markedItem && m_markedItem >= 0)
        update(MarkerRect(m_markedItem));
    // Posted: the receiver gets its own copy of the text, alive for its call.
    const std::string text = GetItemText(index);
    QMetaObject::invokeMethod(
        this,
        [this, index, text] {
            Notify(kItemMarked, {index, text.c_str(), 0, -1});
        },
        Qt::QueuedConnection);
    m_markedItem = index;
    if (IsValidItem(index))
        update(GetItemRect(m_selFolder, index).united(MarkerRect(index)));
}

// Ignores the current hot folder and the open folder. Repaints the old and new headers; -1 clears
// the hover because GetFolderRect(-1) fails.
void CSkinBarCtrl::HighlightFolder(int index) {
    if (FocusInChild() || index == m_hotFolder || index == m_selFolder)
        return;
    QRect r;
    if (GetFolderRect(m_hotFolder, r))
        update(r);
    m_hotFolder = index;
    if (GetFolderRect(index, r))
        update(r);
}

// The state picks the bitmap, font and colour: hot uses the hot image, while open and pressed
// share the open image and bold font. The name is elided to fit a rect inset by 4 px, and the icon
// is drawn only if its resource loads. save/restore keeps the font and pen from leaking into later
// drawing.
void CSkinBarCtrl::DrawFolder(QPainter &dc, int index, const QRect &rect, int state) const {
    const CSkinBarFolder &folder = FolderAt(index);
    dc.save();
    const Image *img = &m_images[kImgNormal];
    QFont font = m_font;
    QColor color = kNameNormal;
    if (state == kStateHot) {
        img = &m_images[kImgHot];
        color = kNameHot;
    } else if (state == kStateOpen || state == kStatePressed) {
        img = &m_images[kImgOpen];
        font = OpenFolderFont();
        color = kNameOpen;
    }
    DrawBitmap(dc, img->bmp, rect.left(), rect.top());
    dc.setFont(font);
    dc.setPen(color);
    const QRect textRect = rect.adjusted(4, 2, -4, 0);
    const QString name =
        QFontMetrics(font).elidedText(AnsiToQString(folder.name), Qt::ElideRight, textRect.width());
    dc.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, name);
    const QIcon icon = LoadIconRes(folder.iconId);
    if (!icon.isNull())
        icon.paint(&dc, QRect(rect.left() + 9, rect.top() + 2, kIconSize, kIconSize));
    dc.restore();
}

// Recomputes the item rect itself; `rect` supplies only the text's vertical extent. The clip
// leaves out any shown arrow so items never paint over it, and text starts 34 px plus the indent
// past the item's left edge.
void CSkinBarCtrl::DrawItem(QPainter &dc, int folder, const QRect &rect, int index,
                            int state) const {
    const auto &items = FolderAt(folder).items;
    if (index < 0 || index >= static_cast<int>(items.size()))
        return;
    const QRect r = GetItemRect(folder, index);
    dc.save();
    QRegion clip(this->rect());
    if (m_upArrowShown)
        clip -= m_upArrowRect;
    if (m_downArrowShown)
        clip -= m_downArrowRect;
    dc.setClipRegion(clip, Qt::IntersectClip);
    if (state == kStatePressed)
        DrawBitmap(dc, m_images[kImgMarker].bmp, r.left() + 20, r.top() - 2);
    dc.setFont(m_font);
    dc.setPen(m_itemTextColor);
    const int left = r.left() + 4 + m_itemIndent + 30;
    const int right = r.left() + r.width() - 4;
    const QRect textRect(left, rect.top(), std::max(0, right - left), rect.height());
    const QString text = QFontMetrics(m_font).elidedText(
        AnsiToQString(items[static_cast<size_t>(index)].text), Qt::ElideRight, textRect.width());
    dc.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    dc.restore();
}

// Starts at the first scrolled-in item and stops at the first one whose top is below the area; the
// marked item is drawn pressed.
void CSkinBarCtrl::PaintItems(QPainter &dc, int folder, const QRect &area) {
    const auto &items = FolderAt(folder).items;
    for (int i = m_firstItem; i < static_cast<int>(items.size()); ++i) {
        const QRect r = GetItemRect(folder, i);
        if (r.top() > area.top() + area.height())
            break;
        DrawItem(dc, folder, r, i, i == m_markedItem ? kStatePressed : kStateNormal);
    }
}

// Arrows are squares of the style's scrollbar width, 5 px in from the inside area's top-right and
// bottom-right corners. With 10 items and a visible range ending at 6, 6 < 9 shows the down arrow.
// Runs during painting, so HitTest sees the arrows from the last paint.
void CSkinBarCtrl::UpdateArrows(int itemCount, const SkinBarLayout &layout) {
    const LayoutRect inside = layout.InsideRect();
    const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    m_upArrowRect = QRect(inside.right - w - 5, inside.top + 5, w, w);
    m_downArrowRect = QRect(inside.right - w - 5, inside.bottom - w - 5, w, w);
    m_upArrowShown = m_firstItem >= 1;
    m_downArrowShown = layout.VisibleRange().second < itemCount - 1;
}

// Draws into a memory buffer in this order: the inside background, then headers, then arrows and
// items, then the dotted focus frame. Background and item list are drawn only when the open folder
// has no child, since a child covers that area.
void CSkinBarCtrl::paintEvent(QPaintEvent *) {
    QPainter target(this);
    CMemDC mem(target, rect(), kSurface);
    if (!mem.IsValid())
        return;
    QPainter &dc = mem.Painter();
    const bool any = !m_folders.empty();
    const SkinBarLayout layout = Layout(any ? m_selFolder : -1);
    const QRect inside = ToQRect(layout.InsideRect());
    const bool hasChild = any && GetFolderChild(-1);
    if (!hasChild) {
        StretchBitmap(m_images[kImgBack].bmp, dc, inside.left(), inside.top(),
                      inside.left() + inside.width(), inside.top() + inside.height());
        DrawBitmap(dc, m_images[kImgBottom].bmp, inside.left(), inside.top() + inside.height() - 7);
    }
    for (int i = 0; i < GetFolderCount(); ++i) {
        int state = i == m_selFolder ? kStatePressed : kStateNormal;
        // Hover and press looks are part of the state, so a full repaint keeps them.
        if (i == PressedFolder())
            state = kStatePressed;
        else if (i == m_hotFolder && i != m_selFolder && m_trackFolder < 0)
            state = kStateHot;
        DrawFolder(dc, i, ToQRect(layout.FolderRect(i)), state);
    }
    if (any && !hasChild) {
        const int count = static_cast<int>(layout.itemHeights.size());
        UpdateArrows(count, layout);
        if (m_upArrowShown)
            DrawArrow(dc, m_upArrowRect, true);
        if (m_downArrowShown)
            DrawArrow(dc, m_downArrowRect, false);
        PaintItems(dc, m_selFolder, inside);
    } else {
        // Marks the arrows hidden so HitTest and DrawItem's clip ignore stale rects when there is
        // a child or no folder.
        m_upArrowShown = m_downArrowShown = false;
    }
    if (hasFocus()) {
        const QRect mark = KeyFocusRect();
        if (!mark.isEmpty()) {
            dc.setPen(QPen(QColor(0, 51, 153), 1, Qt::DotLine));
            dc.setBrush(Qt::NoBrush);
            dc.drawRect(mark.adjusted(0, 0, -1, -1));
        }
    }
}

// During a header press this only flips m_trackOver and repaints when the pointer crosses the
// header's edge. During an item press it does nothing; otherwise the hover follows the hit test.
void CSkinBarCtrl::mouseMoveEvent(QMouseEvent *event) {
    const QPoint pt = event->position().toPoint();
    if (m_trackFolder >= 0) {
        QRect r;
        GetFolderRect(m_trackFolder, r);
        const bool over = r.contains(pt);
        if (over != m_trackOver) {
            m_trackOver = over;
            update(r);
        }
        return;
    }
    if (m_trackItem >= 0)
        return;
    const SkinBarLayout::Hit hit = HitTest(pt);
    if (hit.kind == SkinBarLayout::kFolder)
        HighlightFolder(hit.index);
    else if (m_hotFolder >= 0)
        HighlightFolder(-1);
}

// Clears the hover on leave, unless a header press is in progress.
void CSkinBarCtrl::leaveEvent(QEvent *event) {
    if (m_trackFolder < 0 && m_hotFolder >= 0)
        HighlightFolder(-1);
    QWidget::leaveEvent(event);
}

// A left press takes the focus. On a header it starts tracking and repaints it pressed; on an item
// it records the item and keeps the mark. A press anywhere else, or on a header, clears
// m_markedItem.
void CSkinBarCtrl::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    const SkinBarLayout::Hit hit = HitTest(event->position().toPoint());
    if (hit.kind == SkinBarLayout::kFolder) {
        m_trackFolder = hit.index;
        m_trackOver = true;
        QRect r;
        GetFolderRect(hit.index, r);
        update(r);
    } else if (hit.kind == SkinBarLayout::kItem) {
        m_trackItem = hit.index;
        return;
    }
    m_markedItem = -1;
}

// A header release opens that folder only if the pointer is still over it and it is not already
// open. An item release clears a temporary mark and chooses the item only when released over it,
// so pressing item 2 and releasing on item 3 chooses nothing.
void CSkinBarCtrl::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint pt = event->position().toPoint();
    if (m_trackFolder >= 0) {
        const int folder = m_trackFolder;
        m_trackFolder = -1;
        m_trackOver = false;
        QRect r;
        GetFolderRect(folder, r);
        update(r);
        if (r.contains(pt) && folder != m_selFolder)
            SetSelFolder(folder);
        return;
    }
    if (m_trackItem >= 0) {
        const int item = m_trackItem;
        m_trackItem = -1;
        if (item != m_selItem)
            HighlightItem(-1);
        const SkinBarLayout::Hit hit = HitTest(pt);
        if (hit.kind != SkinBarLayout::kItem || hit.index != item)
            return;
        ChooseItem(item);
    }
}

// Returns false for an invalid item or when the owner does not return 1. Otherwise it repaints the
// markers of the previously chosen and marked items, then marks this one.
bool CSkinBarCtrl::ChooseItem(int item) {
    if (!IsValidItem(item))
        return false;
    const std::string text = GetItemText(item);
    if (Notify(kItemClicked, {item, text.c_str(), 0, 0}) != 1)
        return false;
    if (m_selItem >= 0 && m_selItem != item)
        update(MarkerRect(m_selItem));
    if (m_markedItem >= 0 && m_markedItem != item)
        update(MarkerRect(m_markedItem));
    m_selItem = item;
    HighlightItem(item);
    return true;
}

// Lists headers and items in on-screen order. With three folders and folder 1 open holding two
// items, the order is F0, F1, I0, I1, F2; the items are left out when the open folder has a child.
std::vector<CSkinBarCtrl::KeyEntry> CSkinBarCtrl::KeyOrder() const {
    std::vector<KeyEntry> order;
    for (int f = 0; f <= m_selFolder && f < GetFolderCount(); ++f)
        order.push_back({true, f});
    if (!m_folders.empty() && !GetFolderChild(-1))
        for (int i = 0; i < GetItemCount(); ++i)
            order.push_back({false, i});
    for (int f = m_selFolder + 1; f < GetFolderCount(); ++f)
        order.push_back({true, f});
    return order;
}

// A header frame is inset by 2, 3, 3 and 3 px. An item frame starts 34 px in and reaches 2 px
// above and below the item. Returns an empty rect for an invalid item.
QRect CSkinBarCtrl::KeyFocusRect() const {
    QRect r;
    if (m_keyFocus.folder) {
        if (!GetFolderRect(m_keyFocus.index, r))
            return {};
        return r.adjusted(2, 3, -3, -3);
    }
    if (!IsValidItem(m_keyFocus.index))
        return {};
    r = GetItemRect(m_selFolder, m_keyFocus.index);
    return QRect(r.left() + 34, r.top() - 2, r.width() - 36, r.height() + 4);
}

// If the current entry is not in the list, focus goes to the first entry and the step is ignored.
// Otherwise the step is clamped at both ends, with no wrap, and both old and new frames are
// repainted.
void CSkinBarCtrl::MoveKeyFocus(int step) {
    const std::vector<KeyEntry> order = KeyOrder();
    if (order.empty())
        return;
    auto at = std::find(order.begin(), order.end(), m_keyFocus);
    int i = at == order.end() ? 0 : static_cast<int>(at - order.begin()) + step;
    i = std::clamp(i, 0, static_cast<int>(order.size()) - 1);
    update(KeyFocusRect());
    m_keyFocus = order[static_cast<size_t>(i)];
    update(KeyFocusRect());
}

// A header entry opens its folder unless it is already open, and the owner may still refuse; an
// item entry goes through ChooseItem.
void CSkinBarCtrl::ActivateKeyFocus() {
    if (m_keyFocus.folder) {
        if (m_keyFocus.index >= 0 && m_keyFocus.index < GetFolderCount() &&
            m_keyFocus.index != m_selFolder) {
            SetSelFolder(m_keyFocus.index);
            update();
        }
        return;
    }
    ChooseItem(m_keyFocus.index);
}

// Resets the focus entry on Tab or Backtab, or when the stored entry is no longer in the key
// order.
void CSkinBarCtrl::focusInEvent(QFocusEvent *event) {
    // Tab lands on the chosen item, or on the open folder's header.
    const std::vector<KeyEntry> order = KeyOrder();
    if (std::find(order.begin(), order.end(), m_keyFocus) == order.end() ||
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        m_keyFocus =
            IsValidItem(m_selItem) ? KeyEntry{false, m_selItem} : KeyEntry{true, m_selFolder};
    update();
    QWidget::focusInEvent(event);
}

// Repaints a pressed header and clears all press state without opening or choosing anything.
void CSkinBarCtrl::CancelTracking() {
    if (m_trackFolder >= 0) {
        QRect r;
        if (GetFolderRect(m_trackFolder, r))
            update(r);
    }
    m_trackFolder = -1;
    m_trackOver = false;
    m_trackItem = -1;
}

void CSkinBarCtrl::focusOutEvent(QFocusEvent *event) {
    // Repaints the frame area so the dotted frame, drawn only while focused, disappears.
    update(KeyFocusRect());
    // A popup or dialog taking the focus mid-press ends the press like a lost capture.
    if (event->reason() != Qt::PopupFocusReason && !FocusInChild())
        CancelTracking();
    QWidget::focusOutEvent(event);
}

// Cancels any press so a hidden control does not keep a half-finished one.
void CSkinBarCtrl::hideEvent(QHideEvent *event) {
    CancelTracking();
    QWidget::hideEvent(event);
}

// While a press is active, every key except Escape is swallowed; Escape and unhandled keys go to
// QWidget. Up and Down move the key focus, and Return, Enter and Space activate it.
void CSkinBarCtrl::keyPressEvent(QKeyEvent *event) {
    if ((m_trackFolder >= 0 || m_trackItem >= 0) && event->key() != Qt::Key_Escape) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        MoveKeyFocus(-1);
        return;
    case Qt::Key_Down:
        MoveKeyFocus(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        ActivateKeyFocus();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

} // namespace norvex
