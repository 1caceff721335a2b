#pragma once
// The figures `serve` exposes to Prometheus: a fixed table of metric families (name,
// type, help), each holding samples by label set, rendered in the Prometheus text
// format or in OpenMetrics.  Label values are UTF-8.  Thread-safe: the passes set
// samples from their workers while a scrape renders.
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvex {

enum class MetricType { Gauge, Counter };

struct MetricFamily {
    const char *name; // a counter's name ends in "_total"
    MetricType type;
    const char *help;
};

using MetricLabels = std::vector<std::pair<std::string, std::string>>;

enum class MetricsFormat { Prometheus, OpenMetrics };

class MetricsRegistry {
public:
    MetricsRegistry();

    // Sets a gauge's sample; false for a name not in the table (or not a gauge).
    bool Set(std::string_view name, const MetricLabels &labels, double value);
    // Adds to a counter's sample (created at 0).
    bool Add(std::string_view name, const MetricLabels &labels, double delta = 1);
    // Drops every sample of `name` whose labels include `label`=`value` (a site removed).
    void Forget(std::string_view name, std::string_view label, std::string_view value);
    // The sample, or NaN when there is none (tests and the bench).
    double Value(std::string_view name, const MetricLabels &labels) const;
    size_t Series() const;

    std::string Render(MetricsFormat format) const;
    // The Content-Type of a rendering.
    static const char *ContentType(MetricsFormat format);
    // The format an Accept header asks for: OpenMetrics when it names it.
    static MetricsFormat FormatFor(std::string_view accept);

    static const std::vector<MetricFamily> &Families();

private:
    static std::string LabelText(const MetricLabels &labels);
    bool Change(std::string_view name, MetricType type, const MetricLabels &labels, double value,
                bool add);

    mutable std::mutex mutex_;
    // family name -> rendered label set -> value; maps keep the output in a stable order.
    std::map<std::string, std::map<std::string, double>, std::less<>> samples_;
};

} // namespace norvex
