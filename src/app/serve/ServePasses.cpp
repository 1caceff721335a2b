#include "app/serve/ServePasses.h"

#include "core/InitFile.h"
#include "core/Observation.h"
#include "health/HealthNotice.h"
#include "history/HistoryRecorder.h"
#include "history/WebmasterHistory.h"
#include "history/WebmasterText.h"
#include "platform/Clock.h"
#include "platform/Logger.h"
#include "platform/Text.h"
#include "sitestats/AnalyticsSource.h"
#include "sitestats/TavoFetch.h"
#include "webmaster/SiteName.h"
#include "webmaster/WebmasterConfig.h"
#include "webmaster/WebmasterFetch.h"

#include <atomic>
#include <map>
#include <set>

namespace norvex {
namespace {

constexpr int kWebmasterPeriodSeconds = 6 * 3600; // as the window's fetch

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

} // namespace

std::vector<ServePass> ServePasses(const ServePassContext &ctx) {
    return {StatsPass(), WebmasterPass(ctx)};
}

} // namespace norvex
