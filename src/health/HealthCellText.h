#pragma once
// What the site-health window shows of one recorded check: the cell's text, the time
// taken, and the reason in the program's words when the check did not pass.  Works on
// observations, so a check made in this run and one read back from the history read the
// same.  Texts are code page 936.
#include "core/Observation.h"

#include <string>
#include <vector>

namespace norvex {

// "200 正常", "HTTP 503", "超时", "无法访问"; "12 天", "已过期", "无法读取", "查询失败".
std::string HealthCellText(const HealthObservation &o);
// "85 ms", or "-" when the site gave no answer to time.
std::string HealthLatencyText(const HealthObservation &o);
// Why the check did not pass ("无法访问：..."), the warning it gives ("证书还有 12 天到
// 期"), or empty when it passed.
std::string HealthReason(const HealthObservation &o);
// Every check's line for a row's tooltip ("访问：...", "证书：...", "域名：..."), passed
// checks included, in the order given.
std::string HealthRowDetail(const std::vector<HealthObservation> &checks);

} // namespace norvex
