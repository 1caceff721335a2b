#pragma once
// The popup notice for a site whose rank in the daily list moved: in the look of the SEO
// change notices, told when the rank moved by at least a tenth of the rank before (a
// rank of 500 000 moves by thousands from one day to the next without meaning much).
#include "core/NoticeItem.h"

#include <optional>
#include <string>

namespace norvex {

inline constexpr double kRankNoticeShare = 0.10;

// Whether the move from `previous` to `current` is told.
bool RankMoveWorthTelling(double previous, double current);

// "[site] Tranco排名" with "☆ 综合排名由 12,345 升至 10,800；<br/>"; none for a move
// too small or without a rank before.
std::optional<NoticeItem> RankChangeNotice(const std::string &site,
                                           const std::optional<double> &previous, double current);

} // namespace norvex
