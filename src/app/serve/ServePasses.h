#pragma once
// The passes `serve` runs on periods of their own, besides the schedule's SEO and
// server monitors and the site watch: the statistics fetch today.  A fetcher that
// `serve` should run adds one row to ServePasses() (ServePasses.cpp); the service
// runs each on a worker, one at a time per row, and logs one line per pass.
#include "core/AppSettings.h"

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace norvex {

struct ServePassResult {
    std::string summary; // the log line's summary, code page 936
    int nextInSeconds = 0; // a longer wait than the period asked for (a rate limit); 0: none
};

struct ServePass {
    const char *name; // the log's and the metrics' name of the pass ("stats")
    // Seconds between passes under these settings; 0 or less: not run.
    std::function<int(const SettingsRecord &)> periodSeconds;
    // One pass, on a worker; `stop` ends it early.
    std::function<ServePassResult(const SettingsRecord &, std::stop_token)> run;
};

std::vector<ServePass> ServePasses();

} // namespace norvex
