#pragma once
// The webmaster services' figures in the program's words: names of services and
// figures, values and their change since the last fetch as the panel shows them, and the
// popup notice for a change in indexed pages or inbound links, in the look of the SEO
// change notices.  Texts are code page 936.
#include "core/NoticeItem.h"
#include "history/HistoryChart.h"
#include "history/WebmasterHistory.h"

#include <optional>
#include <string>
#include <vector>

namespace norvex {

// The figures the panel shows, in its order.
extern const char *const kWebmasterPanelMetrics[6];
// The services, in the order the sources are asked.
extern const char *const kWebmasterServices[3];

// "Bing", "Google", "Yandex"; the name itself for another.
std::string WebmasterServiceLabel(const std::string &service);
// "索引页面", "外链", "点击", "展示", "点击率", "平均排名"; the name itself for another.
std::string WebmasterMetricTitle(const std::string &metric);
// 1,234 / 2.35% (a CTR, stored as a share) / 8.4 (a position).
std::string WebmasterValueText(const std::string &metric, double value);
// "+12", "-0.4", "+0.12%", "持平"; empty without an earlier figure.
std::string WebmasterChangeText(const std::string &metric, double value,
                                const std::optional<double> &previous);

// A service that gives clicks and impressions but no CTR (Bing) gets one: the clicks over
// the impressions of the same day, for the latest figure and the one before.
void AddDerivedCtr(std::vector<WebmasterLatest> &latest);

// One line per source of `metric` over days [fromDay, toDay); a CTR in percent, worked
// out from the day's clicks and impressions for a service without one of its own.
ChartData WebmasterChart(const std::vector<WebmasterPoint> &points, const std::string &metric,
                         int64_t fromDay, int64_t toDay);

// Indexed pages and inbound links that the fetch at or after `since` changed: one notice
// for the site ("[site] 站长平台数据", one "☆ ...；<br/>" line each); none without a change.
std::optional<NoticeItem> WebmasterChangeNotice(const std::string &site,
                                                const std::vector<WebmasterLatest> &latest,
                                                int64_t since);

} // namespace norvex
