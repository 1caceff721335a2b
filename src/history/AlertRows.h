#pragma once
// The alert rows of the history file (table alerts): the service's AlertStore.  Texts
// are code page 936 at this interface and UTF-8 in the file.  Throws SqliteError, as the
// store does; HistoryAlertStore (app) runs these through the file's fault handling.
#include "alerts/AlertStore.h"
#include "history/HistoryStore.h"

#include <vector>

namespace norvex {

int64_t AddAlertRow(HistoryStore &store, const AlertRow &row);
std::vector<AlertRow> DueAlertRows(HistoryStore &store, int64_t now);
void UpdateAlertRow(HistoryStore &store, const AlertRow &row);
std::vector<AlertRow> RecentAlertRows(const HistoryStore &store, size_t limit);

} // namespace norvex
