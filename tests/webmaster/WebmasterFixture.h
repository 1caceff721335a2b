#pragma once
// The webmaster fakes on loopback with every service's endpoint pointing at them, and
// helpers to read what a source reported.
#include "platform/Endpoints.h"
#include "webmaster/WebmasterSource.h"

#include "FakeWebmaster.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norvex::test {

inline constexpr int64_t kToday = 20797; // 2026-12-10

// "/Date(ms+hhmm)/" of local midnight of `day` at `offsetMinutes`.
inline std::string JsonDate(int64_t day, int offsetMinutes) {
    long long ms = (day * 86400LL - offsetMinutes * 60LL) * 1000;
    int a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char buf[64];
    std::snprintf(buf, sizeof buf, "/Date(%lld%c%02d%02d)/", ms, offsetMinutes < 0 ? '-' : '+',
                  a / 60, a % 60);
    return buf;
}

class WebmasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\r\n" + fake.EndpointLines()));
    }
    void TearDown() override { SetEndpointsFileOverride(""); }

    WebmasterQuery Query(const std::string &site = "example.com", int days = 28) const {
        WebmasterQuery q;
        q.site = site;
        q.days = days;
        q.today = kToday;
        return q;
    }

    TempDir dir;
    FakeWebmaster fake;
};

// The figure reported for `metric` on `day`, if any.
inline std::optional<double> FigureOf(const WebmasterReport &r, const std::string &metric,
                                      int64_t day) {
    for (const WebmasterObservation &o : r.observations)
        if (o.ok && o.metric == metric && o.day == day)
            return o.value;
    return std::nullopt;
}

// The failures' reasons, joined.
inline std::string Failures(const WebmasterReport &r) {
    std::string out;
    for (const WebmasterObservation &o : r.observations)
        if (!o.ok)
            out += o.metric + ": " + o.reason + "\n";
    return out;
}

inline size_t RequestsTo(HttpTestServer &s, const std::string &prefix) {
    size_t n = 0;
    for (const TestRequest &r : s.Requests())
        n += r.path.rfind(prefix, 0) == 0;
    return n;
}

} // namespace norvex::test
