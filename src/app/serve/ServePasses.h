#pragma once
// The passes `serve` runs on periods of their own, besides the schedule's SEO and
// server monitors and the site watch: the statistics fetch and the webmaster services'
// figures.  A fetcher that
// `serve` should run adds one row to ServePasses() (ServePasses.cpp); the service
// runs each on a worker, one at a time per row, and logs one line per pass.
#include "alerts/AlertMessage.h"
#include "core/AppSettings.h"

#include <functional>
#include <memory>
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

class HistoryRecorder;

// What a pass may use besides the settings: the history (to read what it just stored)
// and the service's alerts (called on the pass's worker).
struct ServePassContext {
    std::shared_ptr<HistoryRecorder> history; // may be null
    std::function<void(AlertMessage)> alert;
};

std::vector<ServePass> ServePasses(const ServePassContext &ctx);

} // namespace norvex
