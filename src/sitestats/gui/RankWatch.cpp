/*
 * Runs rank passes off the UI thread: CheckAll gathers the trimmed SEO sites from the settings
 * snapshot, and Check hands them to a named worker that queries each site against one shared list
 * and records the resulting figures. With a history recorder, a follow-up job on the history
 * thread compares each ranked site with its last stored rank and turns that into notices. Without
 * a recorder, the figures go through RecordObservations and no notice is made. The pass reports
 * back through the UiPost sender into Finish on the UI thread, which clears running_ and fires the
 * callbacks.
 */
#include "sitestats/gui/RankWatch.h"

#include "core/AppSettings.h"
#include "core/Observation.h"
#include "core/WorkerThreads.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "history/SiteFigureHistory.h"
#include "platform/Logger.h"
#include "platform/Text.h"
#include "sitestats/RankNotice.h"
#include "sitestats/SiteFigures.h"
#include "sitestats/SiteRank.h"
#include "sitestats/TrancoList.h"

#include <QTimer>

namespace norvex {

RankWatch::RankWatch(std::shared_ptr<HistoryRecorder> history, QObject *parent)
    : QObject(parent), history_(std::move(history)), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &RankWatch::CheckAll);
}

RankWatch::~RankWatch() {
    post_.Detach();
}

// Both the single shot and the repeating timer call CheckAll; a tick that comes while a pass still
// runs is dropped by Check's running_ guard.
void RankWatch::Start(std::chrono::milliseconds first, std::chrono::milliseconds every) {
    QTimer::singleShot(first, this, &RankWatch::CheckAll);
    timer_->start(every);
}

// Blank entries are skipped, so an all-blank list makes Check return at once; a site set in two
// slots is queried twice.
void RankWatch::CheckAll() {
    std::vector<std::string> sites;
    for (const auto &[slot, site] : AppSettings.Snapshot().SeoSites)
        if (!Trim(site).empty())
            sites.push_back(Trim(site));
    Check(std::move(sites));
}

void RankWatch::Check(std::vector<std::string> sites) {
    if (running_ || sites.empty())
        return;
    running_ = true;
    // The worker lambda holds its own reference to the recorder rather than reading history_
    // later.
    std::shared_ptr<HistoryRecorder> history = history_;
    UiPost::Sender send = post_.MakeSender();
    const bool ok = WorkerThreads::Instance().Start("rank-watch", [this, sites = std::move(sites),
                                                                   history,
                                                                   send](std::stop_token stop) {
        // One list for every site: fetched at most daily, then looked up locally.
        TrancoList list;
        const int64_t now = UtcNowSeconds();
        std::vector<std::pair<std::string, SiteRank>> ranked;
        std::vector<SiteFigureObservation> figures;
        for (const std::string &site : sites) {
            if (stop.stop_requested())
                return;
            SiteRank r = QuerySiteRank(site, list, now, {true, false}, stop);
            for (SiteFigureObservation &o : RankObservations(r, now, source::kMonitor))
                figures.push_back(std::move(o));
            // Only sites in the Ranked state with a rank are compared later; the other states
            // still leave their figures in `figures`.
            if (r.state == RankState::Ranked && r.rank)
                ranked.emplace_back(site, std::move(r));
        }
        if (stop.stop_requested())
            return;
        if (!history) {
            RecordObservations(std::move(figures));
            send([this] { Finish({}); });
            return;
        }
        history->Record(std::move(figures));
        // The history thread runs this after the ranks just recorded.
        history->Post([=, this](HistoryStore *store) {
            std::vector<NoticeItem> notices;
            for (const auto &[site, r] : ranked) {
                // Without a store, no site is compared, but Finish is still posted with an empty
                // notice list.
                if (!store)
                    break;
                try {
                    const SiteFigureFilter filter{{r.domain}, "tranco", kRankMetric};
                    std::optional<double> previous;
                    // This asks for the last stored figure earlier than `now`, the time this
                    // pass's observations were built with.
                    if (auto p = LastFigureBefore(*store, filter, now))
                        previous = p->value;
                    if (auto n = RankChangeNotice(site, previous, *r.rank))
                        notices.push_back(std::move(*n));
                } catch (const std::exception &e) {
                    LogError("history", std::string("reading ranks failed: ") + e.what());
                }
            }
            send([this, notices = std::move(notices)]() mutable { Finish(std::move(notices)); });
        });
    });
    if (!ok) // the program is stopping
        running_ = false;
}

// running_ is cleared before the callbacks, so a `finished` handler may start the next Check.
void RankWatch::Finish(std::vector<NoticeItem> notices) {
    running_ = false;
    if (pushNotice)
        for (NoticeItem &n : notices)
            pushNotice(std::move(n));
    if (finished)
        finished();
}

} // namespace norvex
