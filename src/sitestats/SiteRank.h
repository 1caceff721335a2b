#pragma once
// A site's rank from the daily list (kept locally) and its recent course from the
// list's API: what the rank panel, `norvex-cli rank` and the history show.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace norvex {

class TrancoList;

enum class RankState {
    Ranked,    // the list (or the API) holds the registered domain
    NotListed, // it is outside the top million
    NoAnswer,  // no list is kept and the API did not answer
};

struct SiteRank {
    std::string site;   // as given (code page 936)
    std::string domain; // the registered domain asked about (ASCII)
    RankState state = RankState::NoAnswer;
    std::optional<uint32_t> rank;
    std::string date;   // YYYY-MM-DD of the rank; empty without one
    std::string source; // "tranco-list" or "tranco-api"
    // Rank now minus rank a day and 30 days before, from the API's days: positive
    // means the site fell.  Empty when the API gave no such day.
    std::optional<int64_t> change1d, change30d;
    std::string why; // why there is no answer, for the CLI and the log
};

// The registered domain of a typed site (code page 936, any form the user types),
// ASCII; empty when it has none.
std::string RankDomainOf(const std::string &site);

struct SiteRankOptions {
    bool refreshList = true; // fetch today's list first when the kept one is older
    bool askApi = true;      // ask the API for the last 30 days
};

// Blocks for the fetches.  `now` in Unix seconds.
SiteRank QuerySiteRank(const std::string &site, TrancoList &list, int64_t now,
                       const SiteRankOptions &options = {}, std::stop_token stop = {});

// "YYYY-MM-DD" of a Unix day, and back (nothing for another form).
std::string IsoDay(int64_t unixDay);
std::optional<int64_t> DayOfIso(const std::string &iso);

// The panel's texts: the rank or "未进入前一百万" (never 0), and the course as
// "日↑12 月↓300" (↑: the site rose).
std::string RankText(const SiteRank &r);
std::string RankChangeText(const SiteRank &r);

} // namespace norvex
