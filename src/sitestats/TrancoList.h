#pragma once
// The daily rank list kept in the data folder: downloaded at most once a day (UTC),
// checked and indexed before it replaces the one kept, and looked up through its index.
#include "sitestats/TrancoIndex.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace norvex {

enum class TrancoRefresh {
    Current,    // the kept list is today's: nothing fetched
    Downloaded, // today's list was fetched and indexed
    Waiting,    // a fetch failed less than an hour ago: none tried, the kept list stays
    Failed,     // the fetch or the new file failed: the kept list (if any) stays
};

struct TrancoRefreshResult {
    TrancoRefresh state = TrancoRefresh::Current;
    TrancoListResult list; // of the new file, when one was fetched
    long status = 0;       // HTTP status of the fetch
    std::string why;       // the fetch's failure, for the log and the CLI
};

class TrancoList {
public:
    // `folder` with a trailing '/'; DefaultFolder() is the data folder's "tranco/".
    explicit TrancoList(std::string folder = DefaultFolder());
    static std::string DefaultFolder();

    std::string ZipPath() const { return folder_ + "top-1m.csv.zip"; }
    std::string IndexPath() const { return folder_ + "top-1m.index"; }

    // Fetches the list (endpoint "tranco.list") when the kept one is not from the UTC
    // day of `nowSeconds`, then opens the index.  A kept zip without a usable index is
    // indexed again without a fetch.
    TrancoRefreshResult Refresh(int64_t nowSeconds, std::stop_token stop = {});

    // The kept list's rank of `name` (TrancoName form); nothing when it is not listed.
    std::optional<uint32_t> Find(std::string_view name);
    // Whether a list is kept and opened.
    bool Available();
    int64_t Day();

private:
    bool EnsureOpen();
    bool RecentFailure(int64_t nowSeconds) const;
    void NoteFailure(int64_t nowSeconds) const;

    std::string folder_;
    TrancoIndex index_;
    bool opened_ = false;
};

} // namespace norvex
