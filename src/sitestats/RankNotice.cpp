/*
 * Decides whether a site's rank moved enough to tell, and builds the popup notice that shows the
 * old and new rank with thousands separators.
 */
#include "sitestats/RankNotice.h"

#include "platform/Text.h"

#include <cmath>

namespace norvex {
namespace {

// Rounds to the nearest whole number and drops the sign, then puts a comma before every three
// digits from the right. For example, 1234567.4 becomes "1234567", which has a lead of 1 and gives
// "1,234,567"; 123456 has a lead of 3 and gives "123,456".
std::string Grouped(double value) {
    const std::string digits = std::to_string(std::llabs(std::llround(value)));
    std::string out;
    const size_t lead = digits.size() % 3 ? digits.size() % 3 : 3;
    out.append(digits, 0, lead);
    for (size_t i = lead; i < digits.size(); i += 3)
        out += ',' + digits.substr(i, 3);
    return out;
}

} // namespace

bool RankMoveWorthTelling(double previous, double current) {
    // Ranks below 1 are rejected, and so is NaN, because every comparison with it is false.
    if (!(previous >= 1) || !(current >= 1))
        return false;
    // For example, a previous rank of 12345 needs a move of at least 1234.5; a move to 10800 is
    // 1545, so it is told.
    return std::fabs(current - previous) >= previous * kRankNoticeShare;
}

std::optional<NoticeItem> RankChangeNotice(const std::string &site,
                                           const std::optional<double> &previous, double current) {
    if (!previous || !RankMoveWorthTelling(*previous, current))
        return std::nullopt;
    NoticeItem item;
    item.title = Format("[%s] Tranco排名", site.c_str());
    // A smaller number is a better rank.
    item.content = Format("☆ 综合排名由 %s %s %s；<br/>", Grouped(*previous).c_str(),
                          current < *previous ? "升至" : "降至", Grouped(current).c_str());
    return item;
}

} // namespace norvex
