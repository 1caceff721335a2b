#include "ui/gui/Resources.h"

#include "support/QtTestApp.h"
#include "ui/gui/QtText.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(ResourcesTest, EveryBitmapAndIconLoadsAtTheSizeTheLayoutDrawsIt) {
    test::App();
    const struct {
        int id, w, h;
    } sizes[] = {
        {131, 160, 29}, {132, 1, 29},  {133, 2, 29},   {137, 630, 55}, {138, 1, 74},
        {139, 25, 27},  {140, 15, 15}, {141, 15, 15},  {142, 15, 15},  {143, 15, 15},
        {144, 170, 30}, {145, 170, 7}, {146, 170, 30}, {147, 170, 30}, {148, 170, 1},
        {152, 16, 16},  {154, 71, 25}, {155, 71, 25},  {156, 71, 25},  {157, 71, 25},
        {166, 158, 48}, {168, 1, 48},  {169, 121, 48}, {173, 69, 22},  {174, 69, 22},
        {180, 100, 35}, {197, 71, 25}, {198, 71, 25},  {204, 107, 44}, {205, 15, 17},
        {206, 1, 24},   {210, 15, 15}, {215, 11, 11},  {216, 11, 11},  {217, 11, 11},
        {218, 11, 11},  {219, 11, 11},
    };
    for (const auto &s : sizes) {
        const QPixmap pm = LoadBitmapRes(s.id);
        EXPECT_EQ(pm.size(), QSize(s.w, s.h)) << "bitmap " << s.id;
    }
    for (int id : {128, 150, 153, 201}) {
        EXPECT_FALSE(LoadIconRes(id).isNull()) << "icon " << id;
        EXPECT_EQ(LoadIconPixmapRes(id).size(), QSize(32, 32)) << "icon " << id;
    }
}

TEST(ResourcesTest, MissingResourcesLoadEmpty) {
    test::App();
    EXPECT_TRUE(LoadBitmapRes(9999).isNull());
    EXPECT_TRUE(LoadBitmapRes(-1).isNull());
    QPixmap bmp = LoadBitmapRes(131);
    EXPECT_FALSE(LoadBitmapRes(bmp, 9999));
    EXPECT_TRUE(bmp.isNull());
    EXPECT_TRUE(LoadBitmapRes(bmp, 180));
    EXPECT_EQ(bmp.size(), QSize(100, 35));
    EXPECT_TRUE(LoadIconRes(9999).isNull());
    EXPECT_TRUE(LoadStringRes(9999).isEmpty());
    EXPECT_TRUE(LoadHtmlRes(9999).isEmpty());
    EXPECT_TRUE(LoadResBytes(QStringLiteral("../strings"), 1).isEmpty());
}

TEST(ResourcesTest, StringTableKeepsTextsAndLineBreaks) {
    test::App();
    EXPECT_EQ(QStringToAnsi(LoadStringRes(101)), "关于 Norvex(&A)...");
    EXPECT_EQ(QStringToAnsi(LoadStringRes(104)), "站长每天必用的工具...");
    EXPECT_EQ(QStringToAnsi(LoadStringRes(151)), "\r\n站长每天必用工具，欢迎使用...");
    EXPECT_EQ(QStringToAnsi(LoadStringRes(1203)), "MD5加密服务，包含32位/16位加密方式...");
    // The note about one Windows version is dropped; the rest of the tip stays.
    EXPECT_EQ(QStringToAnsi(LoadStringRes(1202)), "Ping服务器，可以测得服务器是否处于激活状态...");
    const std::string s150 = QStringToAnsi(LoadStringRes(150));
    EXPECT_EQ(s150.rfind("\r\n∷搜索引擎收录∷\r\n", 0), 0u);
    EXPECT_NE(s150.find("\r\n\r\n\r\n  [所得的数据"), std::string::npos);
    for (int id : {103, 105, 152, 1000, 1001, 1002, 1003, 1100, 1101, 1102, 1200, 1201, 1202})
        EXPECT_FALSE(LoadStringRes(id).isEmpty()) << id;
}

TEST(ResourcesTest, LoadingPageIsThere) {
    test::App();
    EXPECT_TRUE(LoadHtmlRes(106).contains(QStringLiteral("正在载入中......")));
}

} // namespace
} // namespace norvex
