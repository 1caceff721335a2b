/*
 * Caches one domain check per domain for a local day. The map lock only finds or creates an entry,
 * so different domains are asked in parallel, while each entry's own lock lets one caller at a
 * time run `ask` for that domain.
 */
#include "health/DomainCache.h"

#include "platform/Clock.h"

namespace norvex {

DomainCheck DomainCache::Get(const std::string &domain, int64_t day,
                             const std::function<DomainCheck()> &ask) {
    std::shared_ptr<Entry> e;
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Entry> &slot = entries_[domain];
        if (!slot)
            slot = std::make_shared<Entry>();
        e = slot;
    }
    // A waiter behind a successful ask returns the kept check; after a failure nothing is kept, so
    // it asks again.
    std::lock_guard busy(e->busy);
    if (e->kept && e->day == day)
        return e->check;
    DomainCheck got = ask();
    {
        std::lock_guard lock(mutex_);
        ++asked_;
    }
    if (got.Ok()) {
        e->kept = true;
        e->day = day;
        e->check = got;
    }
    return got;
}

int DomainCache::Asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

int64_t LocalDayNumber() {
    std::tm now = Clock().LocalNow();
    return CivilDate{now.tm_year + 1900, now.tm_mon + 1, now.tm_mday}.DaysSinceEpoch();
}

} // namespace norvex
