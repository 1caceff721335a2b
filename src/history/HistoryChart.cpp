/*
 * Turns per-day aggregates into chart data without drawing anything. SeoChart groups points into
 * one series per engine, in a fixed rank order. PingChart and HealthChart each build one latency
 * series, and HealthChart also collects certificate and domain days-left into per-day notes.
 * ValueAxis derives a round top and step from the finished series. ChartDayX, ChartDayAt and
 * ChartLabelDays map days to and from horizontal positions using equal slots over [fromDay,
 * toDay), and ChartDayText builds the text for one day from the same ChartData.
 */
#include "history/HistoryChart.h"

#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

namespace norvex {
namespace {

// The SEO table's column order.
constexpr const char *kEngineOrder[] = {"baidu", "google", "yahoo", "sogou",
                                        "soso",  "yodao",  "live"};

// Returns the name's index in kEngineOrder, or the table size (7) for any other name, so unknown
// engines rank after all known ones.
int EngineRank(const std::string &name) {
    for (size_t i = 0; i < std::size(kEngineOrder); ++i)
        if (name == kEngineOrder[i])
            return static_cast<int>(i);
    return static_cast<int>(std::size(kEngineOrder));
}

// A day's point: its average, its spread and the share of its `count` observations that
// failed.
ChartPoint PointOf(int64_t day, std::optional<double> avg, std::optional<int64_t> min,
                   std::optional<int64_t> max, int64_t count, int64_t failures) {
    ChartPoint p;
    p.day = day;
    p.value = avg;
    if (min)
        p.low = static_cast<double>(*min);
    if (max)
        p.high = static_cast<double>(*max);
    // With no observations the loss stays 0 rather than dividing by zero; 4 observations with 1
    // failure give 0.25.
    if (count > 0)
        p.loss = static_cast<double>(failures) / static_cast<double>(count);
    return p;
}

ChartPoint PointOf(const DailyPoint &d) {
    return PointOf(d.day, d.avg, d.min, d.max, d.count, d.failures);
}

std::string Grouped(double value) {
    // Rounds to the nearest integer and groups the digits of its magnitude in threes from the
    // right: 1234567.4 becomes "1,234,567".
    auto v = static_cast<long long>(std::llround(value));
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string out = v < 0 ? "-" : "";
    // Length of the first group: 7 digits give 1, and 6 digits give 3 rather than 0, so no empty
    // leading group is written.
    size_t lead = digits.size() % 3 ? digits.size() % 3 : 3;
    out.append(digits, 0, lead);
    for (size_t i = lead; i < digits.size(); i += 3)
        out += ',' + digits.substr(i, 3);
    return out;
}

std::string DayText(int64_t day) {
    // A day counts days since the Unix epoch, and UTC keeps the printed date independent of the
    // local zone; day 1 gives 1970-01-02.
    time_t t = static_cast<time_t>(day) * 86400;
    tm parts{};
    gmtime_r(&t, &parts);
    return Format("%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

} // namespace

// True both when there are no series and when every series has no points; PingChart and
// HealthChart always add one series, even an empty one.
bool ChartData::Empty() const {
    for (const ChartSeries &s : series)
        if (!s.points.empty())
            return false;
    return true;
}

ChartData SeoChart(const std::vector<DailyPoint> &daily, int64_t fromDay, int64_t toDay) {
    ChartData data;
    data.fromDay = fromDay;
    data.toDay = toDay;
    // Keyed by (rank, name) so that iteration yields known engines in table order, then other
    // engines alphabetically.
    std::map<std::pair<int, std::string>, std::vector<ChartPoint>> byEngine;
    for (const DailyPoint &d : daily)
        if (d.day >= fromDay && d.day < toDay)
            byEngine[{EngineRank(d.series), d.series}].push_back(PointOf(d));
    for (auto &[key, points] : byEngine) {
        // Each engine's points are put in day order whatever order the input rows came in.
        std::sort(points.begin(), points.end(),
                  [](const ChartPoint &a, const ChartPoint &b) { return a.day < b.day; });
        data.series.push_back({key.second, std::move(points)});
    }
    return data;
}

ChartData PingChart(const std::string &host, const std::vector<DailyPoint> &daily, int64_t fromDay,
                    int64_t toDay) {
    ChartData data;
    // The latency flag makes ValueAxis include each day's high and makes ChartDayText show
    // milliseconds and loss.
    data.latency = true;
    data.fromDay = fromDay;
    data.toDay = toDay;
    ChartSeries s{host, {}};
    for (const DailyPoint &d : daily)
        if (d.day >= fromDay && d.day < toDay)
            s.points.push_back(PointOf(d));
    std::sort(s.points.begin(), s.points.end(),
              [](const ChartPoint &a, const ChartPoint &b) { return a.day < b.day; });
    data.series.push_back(std::move(s));
    return data;
}

ChartData HealthChart(const std::string &site, const std::vector<HealthDailyPoint> &daily,
                      int64_t fromDay, int64_t toDay) {
    ChartData data;
    data.latency = true;
    data.fromDay = fromDay;
    data.toDay = toDay;
    ChartSeries s{site, {}};
    // Per day, the smallest days-left seen: first for the certificate, second for the domain.
    std::map<int64_t, std::pair<std::optional<int64_t>, std::optional<int64_t>>> daysLeft;
    for (const HealthDailyPoint &d : daily) {
        if (d.day < fromDay || d.day >= toDay)
            continue;
        if (d.check == "http") {
            // Only HTTP rows become plotted points, with checks as the observation count and
            // failures giving the loss.
            s.points.push_back(PointOf(d.day, d.msAvg, d.msMin, d.msMax, d.checks, d.failures));
        } else if (d.daysLeftMin && (d.check == "cert" || d.check == "domain")) {
            auto &slot = d.check == "cert" ? daysLeft[d.day].first : daysLeft[d.day].second;
            // Keeps the minimum across rows of the same day and check: 30 then 28 leaves 28.
            slot = slot ? std::min(*slot, *d.daysLeftMin) : *d.daysLeftMin;
        }
    }
    std::sort(s.points.begin(), s.points.end(),
              [](const ChartPoint &a, const ChartPoint &b) { return a.day < b.day; });
    data.series.push_back(std::move(s));
    // Each entry has at least one side set, because entries are created only when a days-left
    // value exists; when both are set they are joined with a full-width comma.
    for (const auto &[day, left] : daysLeft) {
        std::string note;
        if (left.first)
            note += Format("证书剩余 %lld 天", static_cast<long long>(*left.first));
        if (left.second)
            note += Format("%s域名剩余 %lld 天", note.empty() ? "" : "，",
                           static_cast<long long>(*left.second));
        data.dayNotes[day] = note;
    }
    return data;
}

ChartAxis ValueAxis(const ChartData &data) {
    // In latency charts the top also covers each day's high, so the whole spread band fits under
    // the axis.
    double top = 0;
    for (const ChartSeries &s : data.series)
        for (const ChartPoint &p : s.points) {
            if (p.value)
                top = std::max(top, *p.value);
            if (data.latency && p.high)
                top = std::max(top, *p.high);
        }
    ChartAxis axis;
    // A top of 0, NaN or infinity keeps the default axis.
    if (!(top > 0) || !std::isfinite(top))
        return axis; // 0..1 in one step: an empty or all-zero chart
    // The smallest round step that covers the top in at most 5 steps.
    double power = std::pow(10.0, std::floor(std::log10(top / 5)));
    // Example: top 730 gives power 100; step 100 covers 500 and step 200 covers 1000, so the step
    // is 200 and the top is 800. The factor 10 is needed for a top such as 40 (power 1, step 10).
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        axis.step = m * power;
        if (axis.step * 5 >= top)
            break;
    }
    axis.top = std::ceil(top / axis.step) * axis.step;
    // Guards against floating rounding leaving ceil(top/step)*step just below top.
    if (axis.top < top)
        axis.top += axis.step;
    return axis;
}

std::string ChartDayText(const ChartData &data, int64_t day) {
    std::string lines;
    for (const ChartSeries &s : data.series) {
        // Linear search, because points exist only for days with observations and the day may have
        // none.
        auto it = std::find_if(s.points.begin(), s.points.end(),
                               [day](const ChartPoint &p) { return p.day == day; });
        if (it == s.points.end())
            continue;
        std::string value;
        if (data.latency) {
            // A latency day without an average shows the no-reply text, and the loss is printed as
            // a percentage: 0.25 shows as 25%.
            value = it->value ? Format("%.0f ms", *it->value) : std::string("无回应");
            if (it->low && it->high)
                value += Format(" (%.0f-%.0f)", *it->low, *it->high);
            value += Format("，失败 %.0f%%", it->loss * 100);
        } else if (!it->value) {
            value = "未取得";
        } else if (data.decimals > 0 || !data.unit.empty()) {
            value = Format("%.*f", data.decimals, *it->value) + data.unit;
        } else {
            value = Grouped(*it->value);
        }
        lines += "\n" + s.name + ": " + value;
    }
    if (auto note = data.dayNotes.find(day); note != data.dayNotes.end()) {
        lines += '\n';
        lines += note->second;
    }
    // The date line is prefixed only when some series or note produced a line; otherwise the
    // result is empty.
    return lines.empty() ? std::string() : DayText(day) + lines;
}

double ChartDayX(const ChartData &data, int64_t day, double width) {
    // The day count is at least 1, so an empty or reversed range does not divide by zero. For days
    // 100 to 110 at width 500, each slot is 50 wide, so day 100 sits at 25 and day 109 at 475.
    const int64_t days = std::max<int64_t>(data.toDay - data.fromDay, 1);
    return width * (static_cast<double>(day - data.fromDay) + 0.5) / static_cast<double>(days);
}

int64_t ChartDayAt(const ChartData &data, double x, double width) {
    const int64_t days = data.toDay - data.fromDay;
    // A range of one day or fewer, or a plot without positive width, always maps to fromDay.
    if (days <= 1 || !(width > 0))
        return data.fromDay;
    // Inverse of ChartDayX: x 130 of 500 with 10 days gives floor(2.6) = 2, that is fromDay + 2.
    // The clamp maps positions outside the plot to the first or last day.
    const double slot = std::floor(x / width * static_cast<double>(days));
    return data.fromDay +
           static_cast<int64_t>(std::clamp(slot, 0.0, static_cast<double>(days - 1)));
}

std::vector<int64_t> ChartLabelDays(const ChartData &data, double width, double labelWidth) {
    std::vector<int64_t> out;
    const int64_t days = data.toDay - data.fromDay;
    if (days <= 0 || !(width > 0) || !(labelWidth > 0))
        return out;
    const double slot = width / static_cast<double>(days);
    // Label stride in days: 30 days across 300 gives slots 10 wide, so 45-wide labels take every
    // 5th day.
    const int64_t every = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(labelWidth / slot)));
    // Counting back from toDay - 1 ensures the last day always gets a label; inserting at the
    // front keeps the result in ascending order.
    for (int64_t day = data.toDay - 1; day >= data.fromDay; day -= every)
        out.insert(out.begin(), day);
    return out;
}

} // namespace norvex
