#include "app/serve/ServePasses.h"

#include "core/InitFile.h"
#include "core/Observation.h"
#include "health/HealthNotice.h"
#include "history/HistoryRecorder.h"
#include "history/SiteFigureHistory.h"
#include "history/WebmasterHistory.h"
#include "history/WebmasterText.h"
#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/Text.h"
#include "sitestats/AnalyticsSource.h"
#include "sitestats/RankNotice.h"
#include "sitestats/SiteFigures.h"
#include "sitestats/SiteRank.h"
#include "sitestats/TavoFetch.h"
#include "sitestats/TrancoList.h"
#include "webmaster/SiteName.h"
#include "webmaster/WebmasterConfig.h"
#include "webmaster/WebmasterFetch.h"

#include <atomic>
#include <map>
#include <set>

namespace norvex {
namespace {

constexpr int kWebmasterPeriodSeconds = 6 * 3600; // as the window's fetch
constexpr int kRankPeriodSeconds = 6 * 3600;      // as the window's rank watch

// The float window's statistics fetch: the account's counters or the analytics
// service's figures, every minute unless the service asks for longer.
ServePass StatsPass() {
    return {"stats",
            [](const SettingsRecord &) {
                return AnalyticsConfigured(ReadAnalyticsConfig(CInitFile()))
                           ? TavoFetchState::kPeriodMs / 1000
                           : 0;
            },
            [](const SettingsRecord &, std::stop_token stop) {
                StatsFetchOutcome r = FetchStatsOnce(CInitFile(), stop);
                return ServePassResult{r.summary, r.nextInMs / 1000};
            }};
}

// Tells the change of indexed pages or inbound links the fetch at or after `since`
// stored, once the history has written it.
void AlertWebmasterChange(const ServePassContext &ctx, const std::string &host, int64_t since) {
    if (!ctx.history || !ctx.alert)
        return;
    std::function<void(AlertMessage)> alert = ctx.alert;
    ctx.history->Post([alert, host, since](HistoryStore *store) {
        if (!store)
            return;
        std::optional<NoticeItem> notice;
        try {
            notice = WebmasterChangeNotice(host, LatestWebmaster(*store, host), since);
        } catch (const std::exception &e) {
            LogError("history", std::string("reading webmaster figures failed: ") + e.what());
        }
        if (!notice)
            return;
        AlertMessage m;
        m.event = AlertEvent::Webmaster;
        m.subject = host;
        m.title = notice->title;
        m.body = PlainText(notice->content);
        m.time = UtcNowSeconds();
        alert(std::move(m));
    });
}

// The webmaster services' figures of every SEO site, every six hours; the first pass of
// a run asks for a year of daily figures (the charts' year), later ones four weeks.
ServePass WebmasterPass(const ServePassContext &ctx) {
    auto asked = std::make_shared<std::set<std::string>>();
    // A fetch is known by the second it was recorded in (see WebmasterChangeNotice): a
    // second fetch of a site in the same second (SIGHUP twice) waits for the next one.
    auto lastStart = std::make_shared<std::map<std::string, int64_t>>();
    return {"webmaster",
            [](const SettingsRecord &) {
                return ReadWebmasterKeys(CInitFile()).Any() ? kWebmasterPeriodSeconds : 0;
            },
            [ctx, asked, lastStart](const SettingsRecord &s, std::stop_token stop) {
                const WebmasterKeys keys = ReadWebmasterKeys(CInitFile());
                int sites = 0, answered = 0;
                for (const auto &[slot, site] : s.SeoSites) {
                    const std::string host = HostOfSite(Trim(site));
                    if (host.empty() || stop.stop_requested())
                        continue;
                    WebmasterQuery q;
                    q.site = host;
                    q.days = asked->insert(host).second ? 365 : 28;
                    q.stop = stop;
                    if ((*lastStart)[host] >= UtcNowSeconds() &&
                        !InterruptibleSleep(stop, std::chrono::milliseconds(1000)))
                        break;
                    const int64_t since = UtcNowSeconds();
                    (*lastStart)[host] = since;
                    std::vector<WebmasterReport> reports;
                    try {
                        reports = FetchWebmaster(MakeWebmasterSources(keys), q);
                    } catch (const std::exception &e) {
                        LogError("webmaster", "fetch of " + host + " failed: " + e.what());
                    }
                    ++sites;
                    bool ok = false;
                    for (const WebmasterReport &r : reports)
                        ok = ok || r.outcome == WebmasterOutcome::Answered;
                    if (ok) {
                        ++answered;
                        AlertWebmasterChange(ctx, host, since);
                    }
                }
                return ServePassResult{
                    Format("%d sites asked, %d with figures", sites, answered), 0};
            }};
}

// Every SEO site's rank in the daily list, every six hours as the window's rank watch
// (the list is fetched at most daily and looked up locally); a rank that moved by a
// tenth or more since the fetch before is an alert.
ServePass RankPass(const ServePassContext &ctx) {
    return {"rank", [](const SettingsRecord &s) { return s.SeoSites.empty() ? 0 : kRankPeriodSeconds; },
            [ctx](const SettingsRecord &s, std::stop_token stop) {
                TrancoList list;
                const int64_t now = UtcNowSeconds();
                std::vector<std::pair<std::string, SiteRank>> ranked;
                std::vector<SiteFigureObservation> figures;
                int sites = 0;
                for (const auto &[slot, typed] : s.SeoSites) {
                    const std::string site = Trim(typed);
                    if (site.empty() || stop.stop_requested())
                        continue;
                    ++sites;
                    SiteRank r = QuerySiteRank(site, list, now, {true, false}, stop);
                    for (SiteFigureObservation &o : RankObservations(r, now, source::kMonitor))
                        figures.push_back(std::move(o));
                    if (r.state == RankState::Ranked && r.rank)
                        ranked.emplace_back(site, std::move(r));
                }
                if (stop.stop_requested())
                    return ServePassResult{"stopped", 0};
                RecordObservations(std::move(figures));
                if (ctx.history && ctx.alert && !ranked.empty()) {
                    std::function<void(AlertMessage)> alert = ctx.alert;
                    // The history thread runs this after the ranks just recorded.
                    ctx.history->Post([alert, ranked, now](HistoryStore *store) {
                        for (const auto &[site, r] : ranked) {
                            if (!store)
                                return;
                            try {
                                const SiteFigureFilter filter{{r.domain}, "tranco", kRankMetric};
                                std::optional<double> previous;
                                if (auto p = LastFigureBefore(*store, filter, now))
                                    previous = p->value;
                                if (auto n = RankChangeNotice(site, previous, *r.rank)) {
                                    AlertMessage m;
                                    m.event = AlertEvent::Rank;
                                    m.subject = site;
                                    m.title = n->title;
                                    m.body = PlainText(n->content);
                                    m.time = UtcNowSeconds();
                                    alert(std::move(m));
                                }
                            } catch (const std::exception &e) {
                                LogError("history", std::string("reading ranks failed: ") + e.what());
                            }
                        }
                    });
                }
                return ServePassResult{Format("%d sites, %d ranked", sites,
                                              static_cast<int>(ranked.size())),
                                       0};
            }};
}

} // namespace

std::vector<ServePass> ServePasses(const ServePassContext &ctx) {
    return {StatsPass(), WebmasterPass(ctx), RankPass(ctx)};
}

} // namespace norvex
