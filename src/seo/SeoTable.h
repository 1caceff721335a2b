#pragma once
// The SEO results table without its window: the columns, the rows built from the
// stored records, and the update of one site.  The window shows what these return.
#include <array>
#include <string>
#include <vector>

namespace norvex {

struct SeoColumn {
    const char *header;
    int width; // pixels
};
// "域名地址" then the seven engines in column order.
const std::array<SeoColumn, 8> &SeoTableColumns();

struct SeoRow {
    int slot = 0;     // the site's slot: updates address it, not the row number
    std::string host; // column 0
    // Columns 1-7: baidu, google, yahoo, sogou, soso, yodao, live.
    std::array<std::string, 7> cells;
    // Per cell: why its newest fetch gave no count ("未能获取：..."), empty when it did.
    // A stored "0" from a failed fetch reads "—" in `cells`: it is no count of 0.
    std::array<std::string, 7> failures;
    // The columns of added engines (SeoExtraColumns), each its newest count or "—".
    std::vector<std::string> extraCells, extraFailures;
};

// The engines a definitions file added, switched on, that have a query of this kind: one
// column each after the seven, headed by their labels.
struct SeoExtraColumn {
    std::string engine, label;
};
std::vector<SeoExtraColumn> SeoExtraColumns(int mode);

// What an update of one row did.
struct SeoRowUpdate {
    bool stored = false; // counts were stored (false: no site, or the program is stopping)
    int asked = 0;       // engines asked
    int obtained = 0;    // engines that gave a count
    explicit operator bool() const { return stored; }
    // Every engine failed: nothing was learnt (offline, or every engine refused).
    bool NoneObtained() const { return stored && asked > 0 && obtained == 0; }
};

// The host of slot `n` in AppSettings.SeoSites, looked up under the settings lock; an
// absent slot is entered with an empty host, as the settings dialog expects.
std::string SeoSiteOfSlot(int n);

// One row per slot 0-9 that has a site, in slot order, from the stored records of the
// mode's section (mode 0 "RESULT", mode 1 "LINKS"); in mode 1 the live cell is
// "不支持".
std::vector<SeoRow> SeoTableRows(int mode);

// Queries every engine for the site of `slot` in `mode` and stores the result in the
// mode's section under the slot's key.  Blocks for the six or seven requests, each
// within SeoFetchTimeout: run it off the window thread.  Not stored when the slot has
// no site or the program is stopping.
SeoRowUpdate UpdateSeoRow(int slot, int mode);

// Whether column c (1-7, the engines) is shown: an engine switched off by its
// definitions is not.
bool SeoColumnShown(int column);

// The marks that stand for a count not obtained.
inline constexpr const char *kSeoNotObtained = "—";

} // namespace norvex
