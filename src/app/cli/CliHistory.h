#pragma once
// The command line's history: a recorder that writes at once, installed as the
// process's observation sink, so every count, ping run and statistics fetch of a
// command lands in the history file.  The file is opened only when first used.
#include "history/HistoryRecorder.h"

#include <memory>

namespace norvex::cli {

// Installs the recorder (messages go to stderr).
void InstallCliHistory();
std::shared_ptr<HistoryRecorder> CliHistory();
// After a command that wrote observations: rolls up finished days and prunes old rows.
// False when an observation of the command could not be stored (its message was given).
bool FinishCliHistory();

} // namespace norvex::cli
