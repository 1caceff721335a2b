#pragma once
// Domain answers kept per registered domain for the local day: every site of one domain
// and every pass of the day share one RDAP/whois question.  A lookup that several
// threads want at once is asked once; the others wait for its answer.  Only answers are
// kept: a lookup that failed is asked again next time.
#include "health/DomainFacts.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace norvex {

class DomainCache {
public:
    // The day's answer for `domain` (`day`: days since 1970 of the local date), else what
    // `ask` returns, kept when it is an answer.
    DomainCheck Get(const std::string &domain, int64_t day,
                    const std::function<DomainCheck()> &ask);
    // How many times `ask` ran.
    int Asked() const;

private:
    struct Entry {
        std::mutex busy; // held while the domain is being asked
        bool kept = false;
        int64_t day = 0;
        DomainCheck check;
    };
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    int asked_ = 0;
};

// Today's local date as days since 1970.
int64_t LocalDayNumber();

} // namespace norvex
