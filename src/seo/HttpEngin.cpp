#include "seo/HttpEngin.h"

#include "core/InitFile.h"
#include "seo/SeoData.h"
#include "seo/EngineDefs.h"
#include "seo/SeoEngines.h"
#include "seo/SeoExplain.h"
#include "seo/SeoRecord.h"
#include "web/ScrapedCount.h"
#include "web/Uri.h"

namespace norvex {
namespace {

const char *OrNull(const std::string &s) {
    return s.empty() ? nullptr : s.c_str();
}

// One engine's query as its definition says (GetCount's steps, with the answer's status
// kept); false (count untouched) when it is switched off, not asked or no marker was
// found.  `failure` gets why no count came of it, None when one did.
bool QueryEngine(const EngineDef &d, int mode, const std::string &site, std::string &count,
                 const FetchLimits &limits, SeoFailure *failure = nullptr) {
    const EngineQuery &q = d.query[mode ? 1 : 0];
    SeoFailure why = SeoFailure::None;
    if (!d.enabled || !q.asked) {
        if (failure)
            *failure = d.enabled ? SeoFailure::NotAsked : SeoFailure::Disabled;
        return false;
    }
    const std::string host = CUri(site).host;
    const std::string url = host.empty() ? std::string() : FormatSeoUrl(EngineRequestTemplate(q), host);
    bool got = false;
    if (url.empty()) {
        why = SeoFailure::NoAnswer;
    } else {
        std::string page;
        long status = 0;
        const bool answered = CHttpFetch::FetchHtml(url.c_str(), page, limits, nullptr, &status);
        int which = 0;
        got = CutSeoCount(page, q.firstMarker.c_str(), OrNull(q.secondMarker),
                          OrNull(q.endMarker), count, &which);
        if (d.reading == EngineCountReading::Yodao)
            count = NormaliseYodaoCount(count);
        else if (d.reading == EngineCountReading::Live)
            count = NormaliseLiveCount(count);
        const std::optional<std::string> usable = ScrapedCount(count);
        if (!got || !usable || usable->empty()) {
            why = ClassifySeoPage(answered, status, page, which, usable.value_or(""));
            if (why == SeoFailure::None)
                why = SeoFailure::NotACount;
        }
    }
    if (failure)
        *failure = why;
    return got;
}

bool QueryNamed(const char *name, int mode, const std::string &site, std::string &count,
                const FetchLimits &limits) {
    std::optional<EngineDef> d = FindEngineDef(name);
    return d && QueryEngine(*d, mode, site, count, limits);
}

} // namespace

bool CHttpEngin::GetCount(const char *endMarker, std::string &count, const std::string &urlTemplate,
                          const std::string &site, const char *firstMarker,
                          const char *secondMarker, const FetchLimits &limits) {
    std::string host = CUri(site).host;
    // A site that does not split into a host has nothing to ask about.
    if (host.empty())
        return false;
    std::string url = FormatSeoUrl(urlTemplate, host);
    if (url.empty())
        return false;
    std::string page;
    FetchHtml(url.c_str(), page, limits);
    return CutSeoCount(page, firstMarker, secondMarker, endMarker, count);
}

bool CHttpEngin::GetYodaoCount(int link, const std::string &site, std::string &count,
                               const FetchLimits &limits) {
    return QueryNamed("yodao", link, site, count, limits);
}

bool CHttpEngin::GetLiveCount(const std::string &site, std::string &count,
                              const FetchLimits &limits) {
    return QueryNamed("live", kSeoInclusion, site, count, limits);
}

void CHttpEngin::GetSeoData(int link, const std::string &site, SeoData &data,
                            const FetchLimits &limits, unsigned *obtained,
                            SeoFetchReasons *reasons) {
    if (obtained)
        *obtained = 0;
    size_t index = 0;
    unsigned bit = 1;
    const std::vector<EngineDef> defs = CurrentEngineDefs();
    for (const SeoEngine &e : SeoEngines()) {
        std::string result;
        bool got = false;
        SeoFailure failure = SeoFailure::NotAsked;
        // The table's seven columns as their definitions say (one switched off is not
        // asked; live has no backlink query unless a definitions file gives one).
        for (const EngineDef &d : defs)
            if (d.name == e.field)
                got = QueryEngine(d, link, site, result, limits, &failure);
        if (reasons)
            (*reasons)[index] = SeoFailureText(failure);
        ++index;
        // The count goes into a "|"-joined record on one line of the settings file and
        // into the change notices: a text that is not a count was not obtained.
        std::optional<std::string> count = ScrapedCount(result);
        bool usable = count && !count->empty();
        data.*e.member = usable ? std::move(*count) : "0";
        if (got && usable && obtained)
            *obtained |= bit;
        bit <<= 1;
    }
}

std::vector<SeoExtraCount> CHttpEngin::GetExtraCounts(int link, const std::string &site,
                                                      const FetchLimits &limits) {
    std::vector<SeoExtraCount> out;
    for (const EngineDef &d : CurrentEngineDefs()) {
        if (d.builtIn || !d.enabled || !d.query[link ? 1 : 0].asked)
            continue;
        SeoExtraCount c;
        c.engine = d.name;
        std::string result;
        SeoFailure failure = SeoFailure::None;
        QueryEngine(d, link, site, result, limits, &failure);
        std::optional<std::string> count = ScrapedCount(result);
        c.ok = failure == SeoFailure::None && count && !count->empty();
        if (c.ok)
            c.count = *count;
        else
            c.why = SeoFailureText(failure == SeoFailure::None ? SeoFailure::NotACount : failure);
        out.push_back(std::move(c));
    }
    return out;
}

bool CHttpEngin::SaveSeoData(const char *section, const char *key, const SeoData &data) {
    return CInitFile().WriteString(section, key, SeoRecordText(data).c_str());
}

void CHttpEngin::ParseSeoData(const std::string &text, SeoData &data) {
    data = ParseSeoRecord(text);
}

} // namespace norvex
