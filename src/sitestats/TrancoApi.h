#pragma once
// The rank list's web API: one domain's ranks over the last 30 days
// (GET /api/ranks/domain/NAME, endpoint "tranco").  The service allows about one
// query a second and answers 429 beyond that.
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace norvex {

enum class TrancoApiState {
    Ok,          // ranks came back
    NotListed,   // the service knows no rank of the domain (an empty list)
    RateLimited, // 429
    Failed,      // no answer, another status, or an answer that is not the documented JSON
};

struct TrancoDayRank {
    std::string date; // YYYY-MM-DD
    uint32_t rank = 0;
};

struct TrancoApiResult {
    TrancoApiState state = TrancoApiState::Failed;
    std::vector<TrancoDayRank> ranks; // oldest first
    long status = 0;
    std::string why;
};

// `domain` in ASCII form.
TrancoApiResult QueryTrancoApi(const std::string &domain, std::stop_token stop = {});
// Reads an answer body (exposed for the tests of odd answers).
TrancoApiResult ParseTrancoApiAnswer(const std::string &body);

} // namespace norvex
