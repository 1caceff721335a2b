// When a moved rank in the daily list is told, and how.
#include "sitestats/RankNotice.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

TEST(RankNotice, AMoveOfATenthOrMoreIsTold) {
    const struct {
        std::optional<double> previous;
        double current;
        const char *content; // nullptr: no notice
    } cases[] = {
        {12345, 10800, "☆ 综合排名由 12,345 升至 10,800；<br/>"},
        {1000, 1100, "☆ 综合排名由 1,000 降至 1,100；<br/>"}, // exactly a tenth
        {1000, 1099, nullptr},
        {1000, 901, nullptr},
        {10, 9, "☆ 综合排名由 10 升至 9；<br/>"},
        {std::nullopt, 500, nullptr}, // a first rank
        {0, 500, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.current);
        std::optional<NoticeItem> n = RankChangeNotice("example.com", c.previous, c.current);
        if (!c.content) {
            EXPECT_FALSE(n);
            continue;
        }
        ASSERT_TRUE(n);
        EXPECT_EQ(n->title, "[example.com] Tranco排名");
        EXPECT_EQ(n->content, c.content);
    }
}

} // namespace
} // namespace norvex
