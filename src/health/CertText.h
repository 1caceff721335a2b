#pragma once
// A certificate's state in the user's words (code page 936): its problem with the facts
// behind it, or the days left; one text for the popup, the health window, the command
// line and the history.
#include "health/CertCheck.h"

#include <string>

namespace norvex {

// "证书不包含这个主机名（证书适用于：shop.example.net）", "服务器没有发送中间证书", ...;
// empty when there is no problem.
std::string CertProblemText(const CertCheckResult &r);

// "已过期 3 天", "剩余 40 天" (whole days, counted one way everywhere).
std::string CertDaysText(const CertCheckResult &r);

} // namespace norvex
