#pragma once
// Health alerts in the program's words: a popup notice in the look of the SEO change
// notices ("[site] ..." title, "☆ ...；<br/>" lines), and the one-line summary the tray
// tooltip shows.  Texts are code page 936.
#include "core/NoticeItem.h"
#include "health/HealthAlerts.h"

#include <string>
#include <vector>

namespace norvex {

NoticeItem AlertNotice(const HealthAlert &alert);
// Several alerts of one site in one notice (one line each, in order).
NoticeItem AlertsNotice(const std::vector<HealthAlert> &alerts);
// The notice text without markup, for a desktop notification's body.
std::string PlainText(const std::string &html);

// "网站监控：N 个网站正常" or the count of failed, warned and unchecked sites; a site
// with no check yet is never counted as fine.
std::string HealthSummary(int sites, int failed, int warned, int unchecked = 0);

} // namespace norvex
