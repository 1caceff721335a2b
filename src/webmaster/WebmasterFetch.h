#pragma once
// One fetch of every configured webmaster source for one site: each source is asked in
// turn and what it observed (figures and failed calls) goes to the history.
#include "webmaster/WebmasterSource.h"

#include <memory>
#include <vector>

namespace norvex {

// The reports of sources that are configured, in the sources' order; the observations
// are recorded (core/Observation.h).
std::vector<WebmasterReport>
FetchWebmaster(const std::vector<std::unique_ptr<WebmasterSource>> &sources,
               const WebmasterQuery &q);

} // namespace norvex
