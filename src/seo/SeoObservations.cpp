#include "seo/SeoObservations.h"

#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "platform/Text.h"
#include "seo/EngineDefs.h"
#include "seo/SeoEngines.h"
#include "seo/SeoFetchMarks.h"
#include "seo/SeoRecord.h"
#include "web/Uri.h"

namespace norvex {

std::string SeoHistorySite(const std::string &site) {
    std::string host = CUri(site).host;
    return MbLower(host.empty() ? site : host);
}

std::vector<SeoObservation> SeoFetchObservations(const std::string &site, int mode,
                                                 const SeoData &data, unsigned obtained,
                                                 const char *source,
                                                 const SeoFetchReasons *reasons) {
    std::vector<SeoObservation> out;
    std::string key = SeoHistorySite(site);
    unsigned bit = 1;
    // An engine its definitions switch off or do not ask is no failed fetch.
    const std::vector<EngineDef> defs = CurrentEngineDefs();
    size_t index = 0;
    for (const SeoEngine &e : SeoEngines()) {
        const size_t at = index++;
        bool asked = false;
        for (const EngineDef &d : defs)
            if (d.name == e.field)
                asked = d.enabled && d.query[mode ? 1 : 0].asked;
        bool got = (obtained & bit) != 0;
        bit <<= 1;
        if (!asked)
            continue;
        SeoObservation o;
        o.site = key;
        o.engine = e.field;
        o.kind = mode ? kSeoBacklinks : kSeoInclusion;
        o.ok = got;
        if (got)
            o.text = data.*e.member;
        else if (reasons)
            o.why = (*reasons)[at];
        o.source = source;
        out.push_back(std::move(o));
    }
    return out;
}

void RecordSeoFetch(const std::string &site, int mode, const SeoData &data, unsigned obtained,
                    const char *source, const SeoFetchReasons *reasons) {
    std::vector<SeoObservation> fetch =
        SeoFetchObservations(site, mode, data, obtained, source, reasons);
    for (SeoObservation &o : fetch)
        o.time = UtcNowSeconds();
    // The table tells a failed fetch from a count of 0 by these marks.
    SeoFetchMarks::Instance().Note(fetch);
    if (CurrentObservationSink())
        RecordObservations(std::move(fetch));
}

void RecordSeoExtra(const std::string &site, int mode, const std::vector<SeoExtraCount> &counts,
                    const char *source) {
    std::vector<SeoObservation> fetch;
    for (const SeoExtraCount &c : counts) {
        SeoObservation o;
        o.time = UtcNowSeconds();
        o.site = SeoHistorySite(site);
        o.engine = c.engine;
        o.kind = mode ? kSeoBacklinks : kSeoInclusion;
        o.ok = c.ok;
        o.text = c.count;
        o.why = c.why;
        o.source = source;
        fetch.push_back(std::move(o));
    }
    if (fetch.empty())
        return;
    SeoFetchMarks::Instance().Note(fetch);
    if (CurrentObservationSink())
        RecordObservations(std::move(fetch));
}

std::vector<SeoObservation> StoredSeoObservations(const CInitFile &ini) {
    std::vector<SeoObservation> out;
    for (int n = 0; n < kSeoSlots; ++n) {
        std::string key = SeoSlotKey(n);
        std::string site = ReadTextSetting(ini, Setting::SeoSite, n);
        if (site.empty())
            continue;
        for (int mode : {kSeoInclusion, kSeoBacklinks}) {
            SeoData d = ReadSeoRecord(ini, SeoSection(mode), key.c_str());
            for (const SeoEngine &e : SeoEngines()) {
                const std::string &count = d.*e.member;
                if (!e.pathTemplate[mode] || count.empty() || count == "0")
                    continue;
                SeoObservation o;
                o.site = SeoHistorySite(site);
                o.engine = e.field;
                o.kind = mode;
                o.ok = true;
                o.text = count;
                o.source = source::kImport;
                out.push_back(std::move(o));
            }
        }
    }
    return out;
}

} // namespace norvex
