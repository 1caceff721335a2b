#include "history/SiteTrend.h"

#include "history/HistoryStore.h"
#include "history/SiteFigureHistory.h"
#include "history/WebmasterHistory.h"

#include <map>

namespace norvex {
namespace {

// Where a figure is kept: the service filter, the metric, and (for the speed) the form
// factor tried after the first.
struct FigureKey {
    const char *service;
    const char *metric;
};

FigureKey KeyOf(TrendFigure f) {
    switch (f) {
    case TrendFigure::Visitors:
        return {"analytics", "visitors_today"};
    case TrendFigure::Pageviews:
        return {"analytics", "pageviews_today"};
    case TrendFigure::Rank:
        return {"tranco", "rank"};
    case TrendFigure::Lcp:
        return {"crux", "phone.lcp_ms"};
    case TrendFigure::Clicks:
        break;
    }
    return {"", "clicks"};
}

std::vector<ChartPoint> ClickPoints(const HistoryStore &store, const TrendSite &site,
                                    int64_t fromDay, int64_t toDay) {
    // The first of the site's names the services' figures are kept under.
    for (const std::string &name : site.names) {
        std::map<int64_t, double> byDay;
        for (const WebmasterPoint &p : WebmasterFigures(store, name, "", fromDay, toDay))
            if (p.metric == "clicks")
                byDay[p.day] += p.value;
        if (byDay.empty())
            continue;
        std::vector<ChartPoint> out;
        for (const auto &[day, value] : byDay) {
            ChartPoint pt;
            pt.day = day;
            pt.value = value;
            out.push_back(pt);
        }
        return out;
    }
    return {};
}

std::vector<ChartPoint> FigurePoints(const HistoryStore &store, const TrendSite &site,
                                     const FigureKey &key, int64_t fromDay, int64_t toDay) {
    SiteFigureFilter filter{site.names, key.service, key.metric};
    // Several analytics services may have counted one site: a day's figure is the one
    // fetched last.
    std::map<int64_t, SiteFigurePoint> byDay;
    for (const SiteFigurePoint &p : SiteFigurePoints(store, filter, fromDay, toDay)) {
        if (p.metric != key.metric)
            continue;
        auto [it, added] = byDay.emplace(p.day, p);
        if (!added && p.fetched >= it->second.fetched)
            it->second = p;
    }
    std::vector<ChartPoint> out;
    for (const auto &[day, p] : byDay) {
        ChartPoint pt;
        pt.day = day;
        pt.value = p.value;
        out.push_back(pt);
    }
    return out;
}

} // namespace

const char *TrendFigureTitle(TrendFigure f) {
    switch (f) {
    case TrendFigure::Visitors:
        return "访客数";
    case TrendFigure::Pageviews:
        return "浏览量";
    case TrendFigure::Rank:
        return "Tranco排名";
    case TrendFigure::Lcp:
        return "LCP(手机)";
    case TrendFigure::Clicks:
        break;
    }
    return "站长平台点击";
}

ChartData SiteTrendChart(const HistoryStore &store, const std::vector<TrendSite> &sites,
                         TrendFigure figure, int64_t fromDay, int64_t toDay) {
    ChartData data;
    data.fromDay = fromDay;
    data.toDay = toDay;
    if (figure == TrendFigure::Lcp)
        data.unit = "ms";
    const FigureKey key = KeyOf(figure);
    for (size_t i = 0; i < sites.size() && i < kTrendMaxSites; ++i) {
        ChartSeries series;
        series.name = sites[i].label;
        series.points = figure == TrendFigure::Clicks
                            ? ClickPoints(store, sites[i], fromDay, toDay)
                            : FigurePoints(store, sites[i], key, fromDay, toDay);
        // A site without figures keeps its colour and its place in the legend.
        data.series.push_back(std::move(series));
    }
    return data;
}

} // namespace norvex
