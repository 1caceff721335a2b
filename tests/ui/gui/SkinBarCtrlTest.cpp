#include "ui/gui/SkinBarCtrl.h"

#include "support/QtTestApp.h"
#include "ui/gui/Resources.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <gtest/gtest.h>
#include <stdexcept>

namespace norvex {
namespace {

struct Received {
    int code;
    int index;
    std::string text;
    int isFolder;
    int data;
};

class SkinBarCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        bar = std::make_unique<CSkinBarCtrl>();
        bar->resize(170, 400);
        bar->LoadImages({146, 144, 147, 148, 145, 152});
        const char *names[3] = {"SEO信息查询", "站长推荐", "其他工具"};
        const int icons[3] = {150, 201, 153};
        for (int f = 0; f < 3; ++f) {
            bar->AddFolder(names[f], f, icons[f]);
            for (int i = 0; i < 4; ++i)
                bar->InsertItem(f, i, "项目" + std::to_string(f * 4 + i), 0);
        }
        bar->SetNotifyOwner([this](int code, const SkinBarNotify &n) {
            got.push_back({code, n.index, n.text ? n.text : "", n.isFolder, n.data});
            if (code == CSkinBarCtrl::kFolderOpened)
                return answerFolder;
            if (code == CSkinBarCtrl::kItemClicked)
                return answerItem;
            return 1;
        });
    }
    void TearDown() override {
        if (bar)
            bar->SetNotifyOwner({});
    }

    int Count(int code) const {
        return static_cast<int>(std::count_if(got.begin(), got.end(),
                                              [&](const Received &r) { return r.code == code; }));
    }
    QPoint ItemCentre(int i) const { return bar->GetItemRect(bar->GetSelFolder(), i).center(); }
    QPoint HeaderCentre(int f) const {
        QRect r;
        bar->GetFolderRect(f, r);
        return r.center();
    }
    void Click(QPoint press, QPoint release) {
        test::Mouse(bar.get(), QEvent::MouseButtonPress, press);
        test::Mouse(bar.get(), QEvent::MouseMove, release);
        test::Mouse(bar.get(), QEvent::MouseButtonRelease, release);
    }

    std::unique_ptr<CSkinBarCtrl> bar;
    std::vector<Received> got;
    int answerFolder = 1;
    int answerItem = 1;
};

TEST_F(SkinBarCtrlTest, OperationsOnTheOpenFolder) {
    EXPECT_EQ(bar->GetFolderCount(), 3);
    EXPECT_EQ(bar->GetItemCount(), 4);
    EXPECT_EQ(bar->GetItemText(2), "项目2");
    EXPECT_EQ(bar->GetItemText(4), "");
    EXPECT_TRUE(bar->IsValidItem(3));
    EXPECT_FALSE(bar->IsValidItem(-1));
    EXPECT_EQ(bar->GetFolderData(-1), 0);
    EXPECT_EQ(bar->GetFolderData(2), 2);
    EXPECT_EQ(bar->GetInsideRect(), QRect(0, 29, 170, 311));
    // The index does not choose the position; it comes back clamped.
    EXPECT_EQ(bar->InsertItem(1, 99, "x", 0), 5);
    EXPECT_THROW(bar->InsertItem(5, 0, "x", 0), std::invalid_argument);
    EXPECT_THROW(bar->GetFolderData(3), std::invalid_argument);
    QRect r;
    EXPECT_FALSE(bar->GetFolderRect(3, r));
}

TEST_F(SkinBarCtrlTest, EmptyControlGivesNeutralValues) {
    CSkinBarCtrl empty;
    EXPECT_EQ(empty.GetItemCount(), 0);
    EXPECT_EQ(empty.InsertItem(0, 0, "x", 0), -1);
    EXPECT_EQ(empty.GetFolderChild(-1), nullptr);
    EXPECT_EQ(empty.GetItemText(0), "");
    empty.SetSelFolder(1);
    EXPECT_EQ(empty.GetSelFolder(), 0);
}

TEST_F(SkinBarCtrlTest, OwnerConsentDecidesWhetherAFolderOpens) {
    answerFolder = 0;
    bar->SetSelFolder(2);
    EXPECT_EQ(bar->GetSelFolder(), 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, CSkinBarCtrl::kFolderOpened);
    EXPECT_EQ(got[0].isFolder, 1);
    EXPECT_EQ(got[0].data, 153); // the folder's icon id
    EXPECT_EQ(got[0].text, "其他工具");

    answerFolder = 1;
    bar->SetSelFolder(2);
    EXPECT_EQ(bar->GetSelFolder(), 2);
    EXPECT_EQ(bar->GetInsideRect(), QRect(0, 89, 170, 311));
    EXPECT_EQ(bar->SelItem(), -1);
    EXPECT_EQ(bar->FirstItem(), 0);
}

TEST_F(SkinBarCtrlTest, HeaderClickOpensOnlyWhenReleasedOnTheSameHeader) {
    test::Mouse(bar.get(), QEvent::MouseButtonPress, HeaderCentre(2));
    EXPECT_EQ(bar->PressedFolder(), 2);
    test::Mouse(bar.get(), QEvent::MouseMove, QPoint(80, 200));
    EXPECT_EQ(bar->PressedFolder(), -1); // drawn normal while off the header
    test::Mouse(bar.get(), QEvent::MouseMove, HeaderCentre(2));
    EXPECT_EQ(bar->PressedFolder(), 2);
    test::Mouse(bar.get(), QEvent::MouseMove, QPoint(80, 200));
    test::Mouse(bar.get(), QEvent::MouseButtonRelease, QPoint(80, 200));
    EXPECT_EQ(bar->PressedFolder(), -1);
    EXPECT_EQ(bar->GetSelFolder(), 0);
    EXPECT_EQ(Count(CSkinBarCtrl::kFolderOpened), 0);

    Click(HeaderCentre(2), HeaderCentre(2));
    EXPECT_EQ(bar->GetSelFolder(), 2);
    EXPECT_EQ(Count(CSkinBarCtrl::kFolderOpened), 1);
    // Clicking the open folder's header asks nothing.
    Click(HeaderCentre(2), HeaderCentre(2));
    EXPECT_EQ(Count(CSkinBarCtrl::kFolderOpened), 1);
}

TEST_F(SkinBarCtrlTest, LostPressChoosesNothing) {
    bar->show();
    test::Mouse(bar.get(), QEvent::MouseButtonPress, HeaderCentre(1));
    ASSERT_EQ(bar->PressedFolder(), 1);
    bar->hide();
    EXPECT_EQ(bar->PressedFolder(), -1);
    test::Mouse(bar.get(), QEvent::MouseButtonRelease, HeaderCentre(1));
    EXPECT_EQ(bar->GetSelFolder(), 0);
    EXPECT_EQ(Count(CSkinBarCtrl::kFolderOpened), 0);
}

TEST_F(SkinBarCtrlTest, ItemClickWithConsentMarksAndChoosesTheItem) {
    Click(ItemCentre(1), ItemCentre(1));
    ASSERT_EQ(Count(CSkinBarCtrl::kItemClicked), 1);
    EXPECT_EQ(got.back().index, 1);
    EXPECT_EQ(got.back().text, "项目1");
    EXPECT_EQ(bar->SelItem(), 1);
    EXPECT_EQ(bar->MarkedItem(), 1);

    // The mark notification is posted and carries its own copy of the text.
    ASSERT_TRUE(test::WaitFor([&] {
        return std::any_of(got.begin(), got.end(), [](const Received &r) {
            return r.code == CSkinBarCtrl::kItemMarked && r.index == 1;
        });
    }));
    const auto marked = std::find_if(got.begin(), got.end(), [](const Received &r) {
        return r.code == CSkinBarCtrl::kItemMarked && r.index == 1;
    });
    EXPECT_EQ(marked->text, "项目1");
    EXPECT_EQ(marked->data, -1);

    // Clicking the chosen item again notifies again; the mark stays.
    Click(ItemCentre(1), ItemCentre(1));
    EXPECT_EQ(Count(CSkinBarCtrl::kItemClicked), 2);
    EXPECT_EQ(bar->MarkedItem(), 1);
    EXPECT_EQ(bar->SelItem(), 1);
}

TEST_F(SkinBarCtrlTest, RefusedItemClickChoosesNothing) {
    answerItem = 0;
    Click(ItemCentre(2), ItemCentre(2));
    EXPECT_EQ(Count(CSkinBarCtrl::kItemClicked), 1);
    EXPECT_EQ(bar->SelItem(), -1);
    EXPECT_EQ(bar->MarkedItem(), -1);
}

TEST_F(SkinBarCtrlTest, ClickAndMoveOffSendsNothingAndDropsTheMark) {
    Click(ItemCentre(0), ItemCentre(0));
    ASSERT_EQ(bar->MarkedItem(), 0);
    got.clear();
    // Pressed on another item, released elsewhere: no choice, the mark is removed.
    Click(ItemCentre(2), QPoint(80, 250));
    EXPECT_EQ(Count(CSkinBarCtrl::kItemClicked), 0);
    EXPECT_EQ(bar->MarkedItem(), -1);
    EXPECT_EQ(bar->SelItem(), 0);

    // Pressed on the chosen item and released elsewhere: the mark stays.
    bar->HighlightItem(0);
    Click(ItemCentre(0), QPoint(80, 250));
    EXPECT_EQ(Count(CSkinBarCtrl::kItemClicked), 0);
    EXPECT_EQ(bar->MarkedItem(), 0);
}

TEST_F(SkinBarCtrlTest, HotHeaderFollowsThePointer) {
    test::Mouse(bar.get(), QEvent::MouseMove, HeaderCentre(1));
    EXPECT_EQ(bar->HotFolder(), 1);
    test::Mouse(bar.get(), QEvent::MouseMove, HeaderCentre(2));
    EXPECT_EQ(bar->HotFolder(), 2);
    // The open folder's header never takes the hot look.
    test::Mouse(bar.get(), QEvent::MouseMove, HeaderCentre(0));
    EXPECT_EQ(bar->HotFolder(), 2);
    test::Mouse(bar.get(), QEvent::MouseMove, ItemCentre(0));
    EXPECT_EQ(bar->HotFolder(), -1);
}

TEST_F(SkinBarCtrlTest, TallItemsShowTheDownArrowWhichDoesNothing) {
    (void)bar->grab();
    EXPECT_FALSE(bar->DownArrowShown());
    QFont big = bar->GetFont();
    big.setPixelSize(120);
    bar->SetFont(big);
    (void)bar->grab();
    EXPECT_TRUE(bar->DownArrowShown());
    EXPECT_FALSE(bar->UpArrowShown());
    const QRect inside = bar->GetInsideRect();
    EXPECT_EQ(bar->DownArrowRect().bottom() + 1, inside.bottom() + 1 - 5);
    got.clear();
    Click(bar->DownArrowRect().center(), bar->DownArrowRect().center());
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(bar->FirstItem(), 0);
}

TEST_F(SkinBarCtrlTest, EmptyItemTextHasNoHeight) {
    bar->InsertItem(0, 4, "", 0);
    bar->InsertItem(0, 5, "后", 0);
    EXPECT_EQ(bar->GetItemSize(0, 4).height(), 0);
    EXPECT_EQ(bar->GetItemRect(0, 5).top(), bar->GetItemRect(0, 4).top() + 5);
}

TEST_F(SkinBarCtrlTest, LongTextMeasuresWrappedButDrawsOnOneLine) {
    bar->InsertItem(0, 4, std::string(60, 'w') + " " + std::string(60, 'w'), 0);
    const int one = bar->GetItemSize(0, 0).height();
    EXPECT_GT(bar->GetItemSize(0, 4).height(), one);
}

TEST_F(SkinBarCtrlTest, PaintDrawsTheSkinAndTheMarker) {
    const QImage before = bar->grab().toImage();
    const QPixmap marker = LoadBitmapRes(152);
    ASSERT_FALSE(marker.isNull());
    Click(ItemCentre(0), ItemCentre(0));
    const QImage after = bar->grab().toImage();
    const QRect r = bar->GetItemRect(0, 0);
    const QPoint inMarker(r.left() + 20 + 8, r.top() - 2 + 8);
    EXPECT_NE(before.pixelColor(inMarker), after.pixelColor(inMarker));
    // The open header uses image slot 2 at its natural size.
    const QImage open = LoadBitmapRes(147).toImage();
    EXPECT_EQ(after.pixelColor(160, 5), open.pixelColor(160, 6));
}

TEST_F(SkinBarCtrlTest, DestructionNotifiesEveryItemThenItsFolder) {
    bar->NotifyDestroy();
    ASSERT_EQ(got.size(), 15u);
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[f * 5 + i].code, CSkinBarCtrl::kItemDeleted);
            EXPECT_EQ(got[f * 5 + i].index, i);
        }
        EXPECT_EQ(got[f * 5 + 4].code, CSkinBarCtrl::kFolderDeleted);
        EXPECT_EQ(got[f * 5 + 4].index, f);
    }
    bar.reset(); // sends nothing twice
    EXPECT_EQ(got.size(), 15u);
}

// Tab reaches the sidebar; Up and Down walk the headers and the open folder's items in
// screen order; Enter opens a header and Space chooses an item, with the owner's consent,
// as a click does.
TEST_F(SkinBarCtrlTest, KeyboardWalksAndChooses) {
    EXPECT_TRUE(bar->focusPolicy() & Qt::TabFocus);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(bar.get(), &in);
    using E = CSkinBarCtrl::KeyEntry;
    EXPECT_EQ(bar->KeyFocus(), (E{true, 0}));
    auto key = [&](int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(bar.get(), &press);
    };
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(bar->KeyFocus(), (E{false, 1}));
    key(Qt::Key_Space);
    EXPECT_EQ(Count(CSkinBarCtrl::kItemClicked), 1);
    EXPECT_EQ(bar->SelItem(), 1);
    EXPECT_EQ(bar->MarkedItem(), 1);

    // Past the last item: the headers below, then it stops at the last one.
    for (int i = 0; i < 6; ++i)
        key(Qt::Key_Down);
    EXPECT_EQ(bar->KeyFocus(), (E{true, 2}));
    key(Qt::Key_Return);
    EXPECT_EQ(bar->GetSelFolder(), 2);
    key(Qt::Key_Up);
    EXPECT_EQ(bar->KeyFocus(), (E{true, 1}));

    // Refused by the owner: nothing is chosen.
    answerItem = 0;
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    EXPECT_EQ(bar->SelItem(), -1);
}

// Choosing from code (another window's shortcut) moves the marker like a click.
TEST_F(SkinBarCtrlTest, ChooseItemMovesTheMarker) {
    Click(ItemCentre(0), ItemCentre(0));
    ASSERT_EQ(bar->MarkedItem(), 0);
    EXPECT_TRUE(bar->ChooseItem(3));
    EXPECT_EQ(bar->SelItem(), 3);
    EXPECT_EQ(bar->MarkedItem(), 3);
    EXPECT_FALSE(bar->ChooseItem(7));
    EXPECT_EQ(bar->SelItem(), 3);
}

} // namespace
} // namespace norvex
