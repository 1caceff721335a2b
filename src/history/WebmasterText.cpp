#include "history/WebmasterText.h"

#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace norvex {

const char *const kWebmasterPanelMetrics[6] = {"indexed_pages", "inbound_links", "clicks",
                                               "impressions",   "ctr",           "position"};
const char *const kWebmasterServices[3] = {"bing", "google", "yandex"};

namespace {

std::string Grouped(double value) {
    auto v = static_cast<long long>(std::llround(value));
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out = v < 0 ? "-" : "";
    size_t lead = digits.size() % 3 ? digits.size() % 3 : 3;
    out.append(digits, 0, lead);
    for (size_t i = lead; i < digits.size(); i += 3)
        out += ',' + digits.substr(i, 3);
    return out;
}

int ServiceRank(const std::string &service) {
    for (size_t i = 0; i < std::size(kWebmasterServices); ++i)
        if (service == kWebmasterServices[i])
            return static_cast<int>(i);
    return static_cast<int>(std::size(kWebmasterServices));
}

} // namespace

std::string WebmasterServiceLabel(const std::string &service) {
    if (service == "bing")
        return "Bing";
    if (service == "google")
        return "Google";
    if (service == "yandex")
        return "Yandex";
    return service;
}

std::string WebmasterMetricTitle(const std::string &metric) {
    static const std::map<std::string, const char *> titles = {
        {"indexed_pages", "索引页面"},  {"inbound_links", "外链"},
        {"clicks", "点击"},             {"impressions", "展示"},
        {"ctr", "点击率"},              {"position", "平均排名"},
        {"crawled_pages", "抓取页面"},  {"crawl_errors", "抓取错误"},
        {"excluded_pages", "排除页面"}, {"sqi", "站点质量指数"}};
    auto it = titles.find(metric);
    return it == titles.end() ? metric : it->second;
}

std::string WebmasterValueText(const std::string &metric, double value) {
    if (metric == "ctr")
        return Format("%.2f%%", value * 100);
    if (metric == "position")
        return Format("%.1f", value);
    return Grouped(value);
}

std::string WebmasterChangeText(const std::string &metric, double value,
                                const std::optional<double> &previous) {
    if (!previous)
        return {};
    const double d = value - *previous;
    if (metric == "ctr")
        return std::fabs(d) < 0.00005 ? "持平" : Format("%+.2f%%", d * 100);
    if (metric == "position")
        return std::fabs(d) < 0.05 ? "持平" : Format("%+.1f", d);
    if (std::llround(d) == 0)
        return "持平";
    std::string out = Grouped(d);
    if (d > 0)
        out.insert(out.begin(), '+');
    return out;
}

void AddDerivedCtr(std::vector<WebmasterLatest> &latest) {
    std::vector<WebmasterLatest> added;
    for (const char *service : kWebmasterServices) {
        const WebmasterLatest *clicks = nullptr, *shows = nullptr;
        bool hasCtr = false;
        for (const WebmasterLatest &l : latest) {
            if (l.service != service)
                continue;
            clicks = l.metric == "clicks" ? &l : clicks;
            shows = l.metric == "impressions" ? &l : shows;
            hasCtr = hasCtr || l.metric == "ctr";
        }
        if (hasCtr || !clicks || !shows || clicks->day != shows->day || !(shows->value > 0))
            continue;
        WebmasterLatest ctr = *clicks;
        ctr.metric = "ctr";
        ctr.value = clicks->value / shows->value;
        ctr.previous.reset();
        if (clicks->previous && shows->previous && *shows->previous > 0)
            ctr.previous = *clicks->previous / *shows->previous;
        added.push_back(std::move(ctr));
    }
    latest.insert(latest.end(), added.begin(), added.end());
}

ChartData WebmasterChart(const std::vector<WebmasterPoint> &points, const std::string &metric,
                         int64_t fromDay, int64_t toDay) {
    ChartData data;
    data.fromDay = fromDay;
    data.toDay = toDay;
    if (metric == "ctr") {
        data.unit.assign(1, '%');
        data.decimals = 2;
    } else if (metric == "position") {
        data.decimals = 1;
    }
    std::map<std::pair<int, std::string>, std::vector<ChartPoint>> byService;
    if (metric == "ctr") {
        // Services without a CTR of their own: each day's clicks over its impressions.
        std::map<std::string, bool> own;
        std::map<std::pair<std::string, int64_t>,
                 std::pair<std::optional<double>, std::optional<double>>>
            days;
        for (const WebmasterPoint &p : points) {
            own[p.service] = own[p.service] || p.metric == "ctr";
            if (p.metric == "clicks")
                days[{p.service, p.day}].first = p.value;
            else if (p.metric == "impressions")
                days[{p.service, p.day}].second = p.value;
        }
        for (const auto &[key, figures] : days) {
            const auto &[clicks, shows] = figures;
            if (own[key.first] || key.second < fromDay || key.second >= toDay || !clicks ||
                !shows || !(*shows > 0))
                continue;
            ChartPoint pt;
            pt.day = key.second;
            pt.value = *clicks / *shows * 100;
            byService[{ServiceRank(key.first), key.first}].push_back(pt);
        }
    }
    for (const WebmasterPoint &p : points) {
        if (p.metric != metric || p.day < fromDay || p.day >= toDay)
            continue;
        ChartPoint pt;
        pt.day = p.day;
        pt.value = metric == "ctr" ? p.value * 100 : p.value;
        byService[{ServiceRank(p.service), p.service}].push_back(pt);
    }
    for (auto &[key, series] : byService) {
        std::sort(series.begin(), series.end(),
                  [](const ChartPoint &a, const ChartPoint &b) { return a.day < b.day; });
        data.series.push_back({WebmasterServiceLabel(key.second), std::move(series)});
    }
    return data;
}

std::optional<NoticeItem> WebmasterChangeNotice(const std::string &site,
                                                const std::vector<WebmasterLatest> &latest,
                                                int64_t since) {
    std::string lines;
    for (const char *service : kWebmasterServices)
        for (const char *metric : {"indexed_pages", "inbound_links"})
            for (const WebmasterLatest &l : latest) {
                if (l.service != service || l.metric != metric || l.fetched < since ||
                    !l.previous || std::llround(*l.previous) == std::llround(l.value))
                    continue;
                lines += Format("☆ %s%s由 %s 到 %s；<br/>", WebmasterServiceLabel(l.service).c_str(),
                                WebmasterMetricTitle(l.metric).c_str(),
                                Grouped(*l.previous).c_str(), Grouped(l.value).c_str());
            }
    if (lines.empty())
        return std::nullopt;
    NoticeItem item;
    item.title = Format("[%s] 站长平台数据", site.c_str());
    item.content = lines;
    return item;
}

} // namespace norvex
