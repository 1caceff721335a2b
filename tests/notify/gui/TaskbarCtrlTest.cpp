#include "notify/gui/TaskbarCtrl.h"
#include "core/NoticeQueue.h"
#include "support/QtTestApp.h"
#include "ui/gui/HtmlView.h"
#include "ui/gui/QtText.h"

#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace norvex {
namespace {

NoticeItem Item(const std::string &title, const std::string &content = "c",
                const std::string &detail = "") {
    return NoticeItem{title, content, detail};
}

class TaskbarCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        popup = std::make_unique<CTaskbarCtrl>();
        popup->SetWorkAreaProvider([this] { return workArea; });
    }
    QString Title() const { return popup->View()->InnerHtml(QStringLiteral("title")); }
    QString NextClass() const { return popup->View()->Class(QStringLiteral("next")); }
    void Click(const char *id) { popup->View()->ClickElement(QString::fromLatin1(id)); }
    // Runs slide ticks until the slide has ended; returns the number of ticks.
    int SlideToEnd() {
        int ticks = 0;
        while (popup->SlideTimerActive() && ticks < 1000) {
            popup->OnTimer(1);
            ++ticks;
        }
        return ticks;
    }

    QRect workArea{0, 0, 800, 600};
    NoticeQueue queue;
    std::unique_ptr<CTaskbarCtrl> popup;
};

TEST_F(TaskbarCtrlTest, StartsHiddenWithThePage) {
    EXPECT_EQ(popup->GetState(), CTaskbarCtrl::Hidden);
    EXPECT_EQ(popup->size(), QSize(256, 160));
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
    for (const char *id : {"title", "close", "content", "prev", "next", "view"})
        EXPECT_TRUE(popup->View()->HasElement(QString::fromLatin1(id))) << id;
    EXPECT_EQ(Title(), AnsiToQString("提示信息"));
    EXPECT_EQ(NextClass(), QStringLiteral("hide"));
}

TEST_F(TaskbarCtrlTest, SlidesTwoPixelsPerTickFromTheWorkAreasBottomRight) {
    popup->ShowNotice(Item("t"));
    EXPECT_EQ(popup->SlidePeriod(), 6u);
    EXPECT_EQ(popup->Position(), QPoint(800 - 256, 600));
    EXPECT_TRUE(popup->isVisible());
    popup->OnTimer(1);
    EXPECT_EQ(popup->GetState(), CTaskbarCtrl::SlidingIn);
    EXPECT_EQ(popup->Position(), QPoint(544, 598));
    EXPECT_EQ(SlideToEnd(), 80); // 79 more moving ticks and the one that finds it in place
    EXPECT_EQ(popup->GetState(), CTaskbarCtrl::Shown);
    EXPECT_EQ(popup->Position(), QPoint(544, 440));
    EXPECT_EQ(popup->geometry(), QRect(544, 440, 256, 160));
}

TEST_F(TaskbarCtrlTest, WorkAreaIsReadForEveryNotice) {
    popup->ShowNotice(Item("a"));
    SlideToEnd();
    Click("close");
    workArea = QRect(0, 40, 700, 500); // a taskbar at the top and one on the right
    popup->ShowNotice(Item("b"));
    EXPECT_EQ(popup->Position(), QPoint(700 - 256, 540));
    SlideToEnd();
    EXPECT_EQ(popup->Position(), QPoint(444, 380));
}

TEST_F(TaskbarCtrlTest, ThreeQueuedRecordsThroughTheTick) {
    for (const char *t : {"first", "second", "third"})
        queue.Push(Item(t));
    PopupTick(queue, *popup, 1);
    EXPECT_EQ(Title(), QStringLiteral("first"));
    EXPECT_EQ(NextClass(), QStringLiteral("hide")); // two remain: link untouched
    EXPECT_EQ(queue.Size(), 2u);
    popup->OnTimer(1);
    PopupTick(queue, *popup, 1); // popup busy: the link appears
    EXPECT_EQ(NextClass(), QStringLiteral("show"));
    EXPECT_EQ(queue.Size(), 2u);
    Click("next");
    EXPECT_EQ(popup->GetState(), CTaskbarCtrl::Hidden);
    EXPECT_FALSE(popup->isVisible());
    PopupTick(queue, *popup, 1);
    EXPECT_EQ(Title(), QStringLiteral("second"));
    EXPECT_EQ(NextClass(), QStringLiteral("show")); // one remains: link keeps its class
    SlideToEnd();
    Click("close"); // close with records waiting acts like next
    PopupTick(queue, *popup, 1);
    EXPECT_EQ(Title(), QStringLiteral("third"));
    EXPECT_EQ(NextClass(), QStringLiteral("hide"));
    EXPECT_TRUE(queue.Empty());
    // Empty queue: the tick changes nothing whatever the state.
    SlideToEnd();
    PopupTick(queue, *popup, 1);
    EXPECT_EQ(NextClass(), QStringLiteral("hide"));
    EXPECT_EQ(popup->GetState(), CTaskbarCtrl::Shown);
}

TEST_F(TaskbarCtrlTest, CloseDuringTheSlideStopsItAndTheNextStartsFresh) {
    popup->ShowNotice(Item("a"));
    for (int i = 0; i < 10; ++i)
        popup->OnTimer(1);
    EXPECT_EQ(popup->Position().y(), 580);
    Click("close");
    EXPECT_EQ(popup->GetState(), CTaskbarCtrl::Hidden);
    EXPECT_FALSE(popup->SlideTimerActive());
    EXPECT_FALSE(popup->isVisible());
    popup->ShowNotice(Item("b"));
    EXPECT_EQ(popup->Position().y(), 600);
}

TEST_F(TaskbarCtrlTest, CloseBeforeTheFirstStepLeavesNoSlideRunning) {
    popup->ShowNotice(Item("a"));
    Click("close");
    EXPECT_FALSE(popup->SlideTimerActive());
    EXPECT_EQ(popup->GetState(), CTaskbarCtrl::Hidden);
}

TEST_F(TaskbarCtrlTest, AutoPromptOffKeepsTheBacklogUntilItIsOn) {
    queue.Push(Item("old"));
    queue.Push(Item("new"));
    PopupTick(queue, *popup, 0);
    PopupTick(queue, *popup, 0);
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_EQ(popup->GetState(), CTaskbarCtrl::Hidden);
    EXPECT_FALSE(popup->isVisible());
    PopupTick(queue, *popup, 1);
    EXPECT_EQ(Title(), QStringLiteral("old"));
    EXPECT_EQ(queue.Size(), 1u);
}

TEST_F(TaskbarCtrlTest, ClearedQueueShowsNothing) {
    queue.Push(Item("a"));
    queue.Push(Item("b"));
    queue.Clear();
    PopupTick(queue, *popup, 1);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(Title(), AnsiToQString("提示信息"));
}

TEST_F(TaskbarCtrlTest, ContentIsHtmlAndDetailGoesToTheViewElement) {
    popup->ShowNotice(Item("<b>站点</b>", "line one<br/>line two", "d-1"));
    const QString shown = popup->ContentView()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("line one\nline two")) ||
                shown.contains(QStringLiteral("line one\u2028line two")))
        << shown.toStdString();
    EXPECT_EQ(popup->View()->InnerHtml(QStringLiteral("content")),
              QStringLiteral("line one<br/>line two"));
    EXPECT_EQ(popup->View()->Attribute(QStringLiteral("view"), QStringLiteral("detail")),
              QStringLiteral("d-1"));
    EXPECT_TRUE(popup->View()->toPlainText().contains(AnsiToQString("站点")));
    EXPECT_FALSE(popup->View()->toPlainText().contains(QStringLiteral("<b>")));
}

TEST_F(TaskbarCtrlTest, LongContentScrollsInsideTheFixedPopup) {
    std::string content;
    for (int i = 0; i < 30; ++i)
        content += "change line<br/>";
    popup->ShowNotice(Item("t", content));
    popup->ContentView()->resize(popup->ContentView()->size()); // layout
    EXPECT_EQ(popup->size(), QSize(256, 160));
    EXPECT_EQ(popup->ContentView()->height(), 80);
    EXPECT_GT(popup->ContentView()->verticalScrollBar()->maximum(), 0);
}

// Between the title bar and the bottom edge the popup's left margin is plain frame
// background: no picture of the page shows there around the content area. The bottom
// line keeps its place below the 80-pixel content area, so "next" stays visible.
TEST_F(TaskbarCtrlTest, LeftMarginIsPlainAndTheBottomLineStaysBelowTheContent) {
    popup->ShowNotice(Item("t", "c"));
    popup->ShowNextLink(true);
    SlideToEnd();
    const QImage shot = popup->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(256, 160));
    const QRgb back = qRgb(0xE3, 0xF0, 0xF7);
    int top = 1;
    while (top < 60 && shot.pixel(10, top) != back)
        ++top;
    ASSERT_LT(top, 60) << "no frame background below the title bar";
    const QRect content = popup->ContentView()->geometry();
    for (int y = top; y < shot.height() - 3; ++y)
        for (int x = 1; x <= content.left(); ++x)
            if (!content.contains(x, y)) {
                ASSERT_EQ(shot.pixel(x, y), back) << "at " << x << "," << y;
            }

    int inkBelow = 0;
    for (int y = content.bottom() + 1; y < shot.height() - 3; ++y)
        for (int x = 120; x < 250; ++x)
            inkBelow += qGray(shot.pixel(x, y)) < 160;
    EXPECT_GT(inkBelow, 10) << "the next link is not drawn below the content area";
}

TEST_F(TaskbarCtrlTest, PrevAndViewDoNothing) {
    popup->ShowNotice(Item("a"));
    SlideToEnd();
    Click("prev");
    Click("view");
    EXPECT_EQ(popup->GetState(), CTaskbarCtrl::Shown);
}

} // namespace
} // namespace norvex
