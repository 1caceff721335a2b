#pragma once
// Which stored counts come from a fetch that failed.  The settings file keeps a failed
// engine's count as "0", the same as a real 0; the observations of each fetch (and,
// after a restart, the newest rows of the history) tell them apart, so the table can
// show a failure as one.  Process-wide and thread-safe: the window's update, the
// monitor's passes and the history's reader report here from their threads.
#include "core/Observation.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace norvex {

class SeoFetchMarks {
public:
    static SeoFetchMarks &Instance();

    // A fetch of this run: each engine's newest outcome.
    void Note(const std::vector<SeoObservation> &fetch);
    // Outcomes read back from the history: taken only for engines this run has not
    // fetched yet (its own fetches are newer).
    void Seed(const std::vector<SeoObservation> &recorded);
    // When the newest fetch of the engine's count for `site` (SeoHistorySite) failed,
    // its time (0 when not known); nothing when it gave a count or was never made.
    std::optional<int64_t> FailedAt(const std::string &site, int kind,
                                    const std::string &engine) const;
    // The newest count obtained (this run's, or the history's), empty when none.
    std::string LastCount(const std::string &site, int kind, const std::string &engine) const;
    // Why that failed fetch gave nothing, when this run knows ("需要验证码" ...).
    std::string FailureWhy(const std::string &site, int kind, const std::string &engine) const;
    void Clear();

private:
    struct Mark {
        bool failed = false;
        int64_t time = 0;
        bool thisRun = false;
        std::string why;
        std::string count; // the newest count obtained
    };
    using Key = std::tuple<std::string, int, std::string>;
    mutable std::mutex mutex_;
    std::map<Key, Mark> marks_;
};

} // namespace norvex
