#include "seo/SeoFetchMarks.h"

namespace norvex {

SeoFetchMarks &SeoFetchMarks::Instance() {
    static SeoFetchMarks marks;
    return marks;
}

void SeoFetchMarks::Note(const std::vector<SeoObservation> &fetch) {
    std::lock_guard lock(mutex_);
    for (const SeoObservation &o : fetch) {
        Mark &m = marks_[Key(o.site, o.kind, o.engine)];
        std::string count = o.ok ? o.text : m.count; // a failure keeps the last count
        m = Mark{!o.ok, o.time, true, o.why, std::move(count)};
    }
}

void SeoFetchMarks::Seed(const std::vector<SeoObservation> &recorded) {
    std::lock_guard lock(mutex_);
    for (const SeoObservation &o : recorded) {
        Mark &m = marks_[Key(o.site, o.kind, o.engine)];
        if (!m.thisRun)
            m = Mark{!o.ok, o.time, false, {}, o.ok ? o.text : m.count};
    }
}

std::optional<int64_t> SeoFetchMarks::FailedAt(const std::string &site, int kind,
                                               const std::string &engine) const {
    std::lock_guard lock(mutex_);
    auto it = marks_.find(Key(site, kind, engine));
    if (it == marks_.end() || !it->second.failed)
        return std::nullopt;
    return it->second.time;
}

std::string SeoFetchMarks::LastCount(const std::string &site, int kind,
                                     const std::string &engine) const {
    std::lock_guard lock(mutex_);
    auto it = marks_.find(Key(site, kind, engine));
    return it == marks_.end() ? std::string() : it->second.count;
}

std::string SeoFetchMarks::FailureWhy(const std::string &site, int kind,
                                      const std::string &engine) const {
    std::lock_guard lock(mutex_);
    auto it = marks_.find(Key(site, kind, engine));
    return it == marks_.end() || !it->second.failed ? std::string() : it->second.why;
}

void SeoFetchMarks::Clear() {
    std::lock_guard lock(mutex_);
    marks_.clear();
}

} // namespace norvex
