#include "sitestats/TodaySources.h"

#include "core/InitFile.h"
#include "core/Observation.h"
#include "core/SettingsSchema.h"
#include "platform/Text.h"
#include "sitestats/Alexa.h"
#include "sitestats/AlexaReport.h"
#include "sitestats/SiteFigures.h"
#include "sitestats/TrancoList.h"

namespace norvex {

bool RecordHasRank(const CAlexa &record) {
    return MbFind(record.xml, "<POPULARITY") != std::string::npos;
}

bool RecordHasSpeed(const CAlexa &record) {
    return MbFind(record.xml, "<SPEED") != std::string::npos;
}

TodaySources QueryTodaySources(const std::string &site, const CAlexa &record, int64_t now,
                               std::stop_token stop) {
    TodaySources t;
    if (!RecordHasRank(record)) {
        TrancoList list;
        t.rank = QuerySiteRank(site, list, now, {}, stop);
    }
    if (!RecordHasSpeed(record)) {
        const std::string key = ReadTextSetting(CInitFile(), Setting::CruxKey);
        const std::string origin = CruxOrigin(site);
        if (!key.empty() && !origin.empty()) {
            t.phone = QueryCrux(origin, FormFactor::Phone, key, stop);
            t.desktop = QueryCrux(origin, FormFactor::Desktop, key, stop);
        }
    }
    // Each figure to the history, unless the window is closing (a cut transfer says
    // nothing about the service).
    if (!stop.stop_requested()) {
        std::vector<SiteFigureObservation> figures;
        auto add = [&figures](std::vector<SiteFigureObservation> more) {
            figures.insert(figures.end(), more.begin(), more.end());
        };
        if (t.rank)
            add(RankObservations(*t.rank, now, source::kWindow));
        for (const auto *r : {&t.phone, &t.desktop})
            if (*r)
                add(CruxObservations(site, **r, now, source::kWindow));
        RecordObservations(std::move(figures));
    }
    return t;
}

std::string TrancoBanner(const std::string &site, const SiteRank &rank) {
    const std::string change = RankChangeText(rank);
    return Format("                  ※网站[%s]在Tranco的综合排名为[%s]——[%s]※"
                  "                                    ",
                  site.c_str(), RankText(rank).c_str(), change.empty() ? "--" : change.c_str());
}

void ApplyTodaySources(AlexaReport &report, const std::string &site, const TodaySources &t) {
    auto field = [&report](const char *label) -> std::string * {
        for (auto &[l, v] : report.fields)
            if (l == label)
                return &v;
        return nullptr;
    };
    if (t.rank && t.rank->state != RankState::NoAnswer) {
        report.banner = TrancoBanner(site, *t.rank);
        if (std::string *v = field("综合排名:"))
            *v = RankText(*t.rank);
        if (std::string *v = field("排名趋势:")) {
            const std::string change = RankChangeText(*t.rank);
            *v = change.empty() ? "--" : change;
        }
    }
    if (t.phone && t.desktop) {
        // The phone's figures when it has them, else the desktop's.
        const CruxRecord &shown = t.phone->state == CruxState::Ok ? *t.phone : *t.desktop;
        std::string line = CruxLine(shown);
        if (shown.state == CruxState::Ok && &shown == &*t.desktop)
            line = "电脑 " + line;
        if (!line.empty()) {
            if (std::string *v = field("访问速度:"))
                *v = line;
            report.speedPercent.clear();
            report.speedTip = CruxTip(*t.phone, *t.desktop);
        }
    }
}

} // namespace norvex
