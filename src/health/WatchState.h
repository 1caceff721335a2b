#pragma once
// Where the site watch keeps its alert state between runs: [WATCHSTATE] Sites= in the
// settings file, the state's lines joined by '|'.  The window's watch and `serve` share it.
#include <string>

namespace norvex {

std::string LoadWatchState(const std::string &iniPath);
// False when the settings file could not be written.
bool SaveWatchState(const std::string &iniPath, const std::string &state);

} // namespace norvex
