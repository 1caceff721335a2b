#pragma once
// `history alerts`: the alert rows with their delivery state.
#include "app/cli/Cli.h"

namespace norvex::cli {

int RunHistoryAlerts(const Options &opt, const std::vector<std::string> &args);

} // namespace norvex::cli
