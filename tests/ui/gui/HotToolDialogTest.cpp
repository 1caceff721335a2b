// The web page panel's own pages: "loading" first, and in place of the engine's error
// page a Chinese page of ours that names the address and tries again on a click.
#include "ui/gui/HotToolDialog.h"

#include "support/QtTestApp.h"
#include "ui/gui/HtmlView.h"
#include "ui/gui/QtText.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(HotToolDialog, PageThatCannotBeLoadedShowsOurOwnPage) {
    test::App();
    CHotToolDialog panel;
    ASSERT_TRUE(panel.OwnPageShown());
    EXPECT_TRUE(panel.OwnPage()->toPlainText().contains(AnsiToQString("正在载入中")));

    panel.OnWebLoaded(false);
    ASSERT_TRUE(panel.OwnPageShown());
    const QString text = panel.OwnPage()->toPlainText();
    EXPECT_TRUE(text.contains(AnsiToQString("无法打开这个页面"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("This site can"))) << text.toStdString();
    EXPECT_TRUE(panel.OwnPage()->HasElement(QStringLiteral("retry")));

    // Trying again shows "loading" until the engine answers.
    panel.OwnPage()->ClickElement(QStringLiteral("retry"));
    EXPECT_TRUE(panel.OwnPage()->toPlainText().contains(AnsiToQString("正在载入中")));
}

} // namespace
} // namespace norvex
