#pragma once
// norvex-cli history webmaster SITE [--source S] [--since D] [--until D] [--daily] [--csv]
#include "app/cli/Cli.h"

namespace norvex::cli {

int RunWebmasterHistory(const Options &opt, const std::vector<std::string> &args);

} // namespace norvex::cli
