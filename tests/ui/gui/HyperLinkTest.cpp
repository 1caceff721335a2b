#include "ui/gui/HyperLink.h"

#include "support/QtTestApp.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

class HyperLinkTest : public test::WithApp, public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        link = std::make_unique<CHyperLink>(&parent);
        link->setGeometry(0, 0, 60, 15);
        link->SetOpener([this](const QUrl &u) {
            opened.push_back(u);
            return true;
        });
    }
    std::vector<QUrl> opened;
    QWidget parent;
    std::unique_ptr<CHyperLink> link;
};

TEST_F(HyperLinkTest, SetLinkRefusesTooLongTexts) {
    EXPECT_FALSE(link->SetLink(std::string(32, 'a'), ""));
    EXPECT_TRUE(link->SetLink(std::string(31, 'a'), ""));
    EXPECT_FALSE(link->SetLink("Zorbel", std::string(1024, 'u')));
    EXPECT_EQ(link->DisplayText(), QString(31, u'a')); // the refused call changed nothing
    EXPECT_TRUE(link->SetLink("Zorbel", "http://tools.example/" + std::string(1000, 'u')));
}

TEST_F(HyperLinkTest, EmptyTextAndUrlUseTheControlsOwnText) {
    link->setText(QStringLiteral("example.com"));
    EXPECT_EQ(link->DisplayText(), QStringLiteral("example.com"));
    EXPECT_EQ(link->Target(), QStringLiteral("example.com"));
    ASSERT_TRUE(link->SetLink("", "http://tools.example/"));
    EXPECT_EQ(link->DisplayText(), QStringLiteral("example.com"));
    EXPECT_EQ(link->Target(), QStringLiteral("http://tools.example/"));
}

TEST_F(HyperLinkTest, OwnTextIsCutAt31BytesWithoutSplittingACharacter) {
    link->setText(QString(20, u'站')); // 40 bytes in code page 936
    EXPECT_EQ(link->DisplayText(), QString(15, u'站'));
}

TEST_F(HyperLinkTest, OpensOncePerReleaseAndNotOnPress) {
    ASSERT_TRUE(link->SetLink("Zorbel", "http://tools.example/"));
    test::Mouse(link.get(), QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_TRUE(opened.empty());
    test::Mouse(link.get(), QEvent::MouseButtonRelease, QPoint(5, 5));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("http://tools.example/")));
    test::Mouse(link.get(), QEvent::MouseButtonPress, QPoint(5, 5));
    test::Mouse(link.get(), QEvent::MouseButtonRelease, QPoint(200, 5));
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(HyperLinkTest, HoverEndsWhenThePointerLeaves) {
    test::Mouse(link.get(), QEvent::MouseMove, QPoint(5, 5));
    EXPECT_TRUE(link->IsHover());
    test::Mouse(link.get(), QEvent::MouseMove, QPoint(60, 15)); // the edge is inside
    EXPECT_TRUE(link->IsHover());
    test::Mouse(link.get(), QEvent::MouseMove, QPoint(61, 5));
    EXPECT_FALSE(link->IsHover());
}

TEST_F(HyperLinkTest, LinkFontIsBoldUnderlined) {
    EXPECT_TRUE(link->LinkFont().underline());
    EXPECT_EQ(link->LinkFont().weight(), QFont::Bold);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
}

} // namespace
} // namespace norvex
