/*
 * Runs one fetch of the float window's figures and keeps what it got. The source built from the
 * config is asked once. Unless the transfer was stopped, the outcome goes to the observation
 * history, and on success today's visitors, pageviews and online count are written to the settings
 * file. The other functions read or reset those stored values, and a reset lasts until the next
 * successful fetch overwrites it.
 */
#include "sitestats/AnalyticsFetch.h"

#include "core/InitFile.h"
#include "core/Observation.h"
#include "core/SettingsSchema.h"
#include "platform/Http.h"
#include "platform/Text.h"
#include "sitestats/SiteFigures.h"

#include <algorithm>

namespace norvex {

AnalyticsFetchResult FetchAnalyticsCounters(const AnalyticsConfig &cfg, const CInitFile &ini,
                                            std::stop_token stop) {
    AnalyticsFetchResult r;
    // With nothing configured, no source is built and nothing is written or recorded, and nextInMs
    // keeps its default minute.
    if (!AnalyticsConfigured(cfg)) {
        r.figures.state = AnalyticsState::NotConfigured;
        return r;
    }
    std::unique_ptr<AnalyticsSource> source = MakeAnalyticsSource(cfg);
    r.figures = source->Fetch(stop);
    // The wait is the largest of a minute, the source's interval and any 429 wait. For example,
    // 60, 300 and 0 give 300000 ms.
    r.nextInMs = std::max({60, source->MinIntervalSeconds(), r.figures.retryAfterSeconds}) * 1000;
    const AnalyticsFigures &f = r.figures;
    // A transfer cut short at shutdown says nothing about the service.
    if (!HttpStopped() && CurrentObservationSink()) {
        StatsObservation o;
        o.ok = f.state == AnalyticsState::Ok;
        if (o.ok) {
            o.ip = Format("%lld", static_cast<long long>(*f.visitorsToday));
            o.pv = Format("%lld", static_cast<long long>(*f.pageviewsToday));
        }
        o.source = std::string(source::kStats) + "." + AnalyticsKindName(cfg.kind);
        RecordObservation(std::move(o));
        RecordObservations(AnalyticsObservations(cfg, f, UtcNowSeconds(), source::kStats));
    }
    // A failed fetch returns before any write, so the stored figures from the last success stay in
    // place.
    if (f.state != AnalyticsState::Ok)
        return r;
    const std::string online =
        f.visitorsNow ? Format("%lld", static_cast<long long>(*f.visitorsNow)) : std::string();
    // The writes stop at the first failure and report its fault, and any write before it stays in
    // the file. An absent online count is stored as an empty string.
    if (!WriteSetting(ini, Setting::StatsIP,
                      Format("%lld", static_cast<long long>(*f.visitorsToday))) ||
        !WriteSetting(ini, Setting::StatsPV,
                      Format("%lld", static_cast<long long>(*f.pageviewsToday))) ||
        !WriteSetting(ini, Setting::AnalyticsOnline, online)) {
        r.writeFault = IniLastWriteFault();
        return r;
    }
    r.stored = true;
    return r;
}

bool FloatWindowHasSource(uint32_t webId, const CInitFile &ini) {
    const AnalyticsConfig cfg = ReadAnalyticsConfig(ini);
    // For the account kind, only the passed webId decides the answer and the file's WebID is
    // ignored.
    return cfg.kind == AnalyticsKind::Tavo ? webId != 0 : AnalyticsConfigured(cfg);
}

std::string ReadOnlineText(const CInitFile &ini) {
    const std::string n = Trim(ReadTextSetting(ini, Setting::AnalyticsOnline));
    // A blank or whitespace-only value gives empty text instead of "在线 ".
    return n.empty() ? std::string() : "在线 " + n;
}

void ResetAnalyticsCounters(const CInitFile &ini) {
    WriteSetting(ini, Setting::StatsIP, std::string(DefaultText(Setting::StatsIP)));
    WriteSetting(ini, Setting::StatsPV, std::string(DefaultText(Setting::StatsPV)));
    RemoveSetting(ini, Setting::AnalyticsOnline);
}

} // namespace norvex
