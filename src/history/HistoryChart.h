#pragma once
// What a history chart shows, worked out from the daily series without any drawing: one
// line per engine (or the round trip of a server, with its spread and loss), the value
// range with round tick marks, and the text for the day under the mouse.
#include "history/HistoryQuery.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace norvex {

struct ChartPoint {
    int64_t day = 0;
    std::optional<double> value;     // the day's average; none when nothing was read
    std::optional<double> low, high; // the day's spread
    double loss = 0;                 // share of failed observations, 0..1
};

struct ChartSeries {
    std::string name;               // engine, or the server's host
    std::vector<ChartPoint> points; // by day, only days with observations
};

struct ChartData {
    bool latency = false; // a server's round trip or a site's response time: band and loss
    int64_t fromDay = 0, toDay = 0; // shown days [fromDay, toDay)
    std::vector<ChartSeries> series;
    // Lines added to a day's text under the series (a site's certificate and domain days
    // left); code page 936.
    std::map<int64_t, std::string> dayNotes;
    // Counts (grouped digits) unless told otherwise: digits after the point and a unit.
    int decimals = 0;
    std::string unit;
    bool Empty() const;
};

// Engines of a site in a fixed order (the SEO table's), then any others by name.
ChartData SeoChart(const std::vector<DailyPoint> &daily, int64_t fromDay, int64_t toDay);
ChartData PingChart(const std::string &host, const std::vector<DailyPoint> &daily, int64_t fromDay,
                    int64_t toDay);
// A watched site's health: the HTTP check's total time (its spread, and the share of
// failed checks as the loss), with the fewest days left of the certificate and the domain
// as the day's notes.
ChartData HealthChart(const std::string &site, const std::vector<HealthDailyPoint> &daily,
                      int64_t fromDay, int64_t toDay);

// A value axis from 0 (counts and round trips are never negative) to a round top,
// with 3 to 6 ticks at round steps (1, 2 or 5 times a power of ten).
struct ChartAxis {
    double top = 1;
    double step = 1;
};
ChartAxis ValueAxis(const ChartData &data);

// "2026-12-01" + one "name: value" per series with data that day and the day's notes, for
// the mouse's day; empty when the day has neither.  Values as the program shows counts
// (1,234,567), round trips and response times in ms with the loss.
std::string ChartDayText(const ChartData &data, int64_t day);

// Each shown day has a slot of equal width across the plot and sits in its middle, so the
// first and the last day keep half a slot from the plot's edges.
// Position of `day` across a plot `width` wide.
double ChartDayX(const ChartData &data, int64_t day, double width);
// Day index shown at position x of a plot `width` wide (clamped to the range).
int64_t ChartDayAt(const ChartData &data, double x, double width);
// The days that get a label under a plot `width` wide, labels `labelWidth` wide: every
// day while they fit, else every n-th day counting back from the last shown day.
std::vector<int64_t> ChartLabelDays(const ChartData &data, double width, double labelWidth);

} // namespace norvex
