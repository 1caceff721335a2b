// The site-health window's texts from recorded checks, and the summary that never calls
// an unchecked site fine.
#include "health/HealthCellText.h"
#include "health/HealthNotice.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

// hasDays records whether days was given, because daysLeft 0 is also a real value: an expiry less
// than a day ago.
HealthObservation Check(const char *check, int level, const char *state, int status = -1,
                        long totalMs = -1, std::optional<int64_t> days = {},
                        const char *detail = "") {
    HealthObservation o;
    o.check = check;
    o.level = level;
    o.state = state;
    o.status = status;
    o.totalMs = totalMs;
    o.hasDays = days.has_value();
    o.daysLeft = days.value_or(0);
    o.detail = detail;
    return o;
}

// Latency is "-" whenever totalMs is -1, and also for the unreachable HTTP row, even though it
// took 3 ms. For an invalid certificate the reason keeps only the detail text after "; ".
TEST(HealthCellText, CellLatencyAndReasonOfEachState) {
    struct Row {
        HealthObservation o;
        const char *cell, *latency, *reason;
    } rows[] = {
        {Check("http", 1, "up", 200, 85), "200 正常", "85 ms", ""},
        {Check("http", 3, "status", 503, 40), "HTTP 503", "40 ms", "网站返回错误状态 HTTP 503"},
        {Check("http", 3, "unreachable", -1, 3, {}, "Connection refused"), "无法访问", "-",
         "无法访问网站：Connection refused"},
        {Check("http", 3, "timeout", -1, 20000), "超时", "20000 ms", "网站在限定时间内没有应答"},
        {Check("http", 3, "keyword", 200, 50), "关键字不符", "50 ms", "页面内容不符合关键字规则"},
        {Check("cert", 1, "valid", -1, -1, 90, "CN=CA"), "90 天", "-", ""},
        {Check("cert", 2, "expiring", -1, -1, 12), "12 天", "-", "证书还有 12 天到期"},
        {Check("cert", 3, "invalid", -1, -1, 40, "CN=CA; unable to get local issuer"),
         "40 天（无效）", "-", "证书无效：unable to get local issuer"},
        {Check("cert", 3, "unreachable", -1, -1, {}, "Connection refused"), "无法读取", "-",
         "无法读取证书：Connection refused"},
        {Check("cert", 3, "expired", -1, -1, -2), "已过期 2 天", "-", "证书已过期 2 天"},
        // An hour after expiry: expired, no whole day yet.
        {Check("cert", 3, "expired", -1, -1, 0), "已过期 0 天", "-", "证书已过期 0 天"},
        {Check("domain", 2, "error"), "查询失败", "-", "域名信息查询失败"},
        {Check("domain", 1, "unknown"), "未知", "-", ""},
        {Check("domain", 2, "expiring", -1, -1, 20), "20 天", "-", "域名还有 20 天到期"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.o.check + " " + r.o.state);
        EXPECT_EQ(HealthCellText(r.o), r.cell);
        EXPECT_EQ(HealthLatencyText(r.o), r.latency);
        EXPECT_EQ(HealthReason(r.o), r.reason);
    }
    // Each row is prefixed with its check's label and the rows are joined by newlines. The unknown
    // domain has an empty reason, so its cell text is shown instead.
    EXPECT_EQ(HealthRowDetail({rows[2].o, rows[6].o, rows[12].o}),
              "访问：无法访问网站：Connection refused\n证书：证书还有 12 天到期\n域名：未知");
}

// Fields are sites, failed, warned and unchecked. The "all fine" wording appears only when all
// three counts are zero. When every site is unchecked, the text says so instead of listing counts.
TEST(HealthCellText, SummaryNeverCallsAnUncheckedSiteFine) {
    struct Row {
        int sites, failed, warned, unchecked;
        const char *text;
    } rows[] = {
        {0, 0, 0, 0, "网站监控：未添加网站"},
        {6, 0, 0, 0, "网站监控：6 个网站正常"},
        {6, 0, 0, 6, "网站监控：6 个网站尚未检查"},
        {6, 4, 0, 0, "网站监控：6 个网站，4 个故障"},
        {6, 0, 1, 2, "网站监控：6 个网站，1 个警告，2 个尚未检查"},
        {3, 0, 0, 1, "网站监控：3 个网站，1 个尚未检查"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(HealthSummary(r.sites, r.failed, r.warned, r.unchecked), r.text);
    }
}

} // namespace
} // namespace norvex
