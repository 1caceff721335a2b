#pragma once
// The trends panel's chart from the history: one figure (visitors, pageviews, the daily
// list's rank, the phone LCP or the webmaster services' clicks) for up to five sites,
// one line per site.  Texts are code page 936.
#include "history/HistoryChart.h"

#include <array>
#include <string>
#include <vector>

namespace norvex {

class HistoryStore;

enum class TrendFigure { Visitors, Pageviews, Rank, Lcp, Clicks };
inline constexpr std::array<TrendFigure, 5> kTrendFigures = {
    TrendFigure::Visitors, TrendFigure::Pageviews, TrendFigure::Rank, TrendFigure::Lcp,
    TrendFigure::Clicks};
// "访客数", "浏览量", "Tranco排名", "LCP(手机)", "站长平台点击".
const char *TrendFigureTitle(TrendFigure f);

inline constexpr size_t kTrendMaxSites = 5;

struct TrendSite {
    std::string label;              // as the user typed it
    std::vector<std::string> names; // the names its figures may be kept under
};

// Days [fromDay, toDay).  A day's clicks are the sum of the services that gave one;
// sites beyond the fifth are left out.
ChartData SiteTrendChart(const HistoryStore &store, const std::vector<TrendSite> &sites,
                         TrendFigure figure, int64_t fromDay, int64_t toDay);

} // namespace norvex
