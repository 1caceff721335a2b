#include "history/gui/WebmasterWatch.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/Observation.h"
#include "core/WorkerThreads.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryStore.h"
#include "history/WebmasterText.h"
#include "platform/Logger.h"
#include "platform/Text.h"
#include "webmaster/SiteName.h"
#include "webmaster/WebmasterConfig.h"
#include "webmaster/WebmasterFetch.h"

#include <QTimer>

namespace norvex {

WebmasterWatch::WebmasterWatch(std::shared_ptr<HistoryRecorder> history, std::string iniPath,
                               QObject *parent)
    : QObject(parent), history_(std::move(history)), iniPath_(std::move(iniPath)),
      timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &WebmasterWatch::FetchAll);
}

WebmasterWatch::~WebmasterWatch() {
    post_.Detach();
}

void WebmasterWatch::Start(std::chrono::milliseconds first, std::chrono::milliseconds every) {
    QTimer::singleShot(first, this, &WebmasterWatch::FetchAll);
    timer_->start(every);
}

void WebmasterWatch::FetchAll() {
    // Without any key there is nothing to ask; the panel says how to set one.
    if (!ReadWebmasterKeys(CInitFile(iniPath_)).Any())
        return;
    for (const auto &[slot, site] : AppSettings.Snapshot().SeoSites) {
        const std::string host = HostOfSite(Trim(site));
        if (!host.empty())
            Fetch(host);
    }
}

void WebmasterWatch::Fetch(const std::string &host) {
    if (host.empty() || (running_ && current_ == host))
        return;
    for (const std::string &h : pending_)
        if (h == host)
            return;
    pending_.push_back(host);
    Next();
}

void WebmasterWatch::Next() {
    if (running_ || waiting_ || pending_.empty())
        return;
    const std::string host = pending_.front();
    // A fetch is known by the second it was recorded in: a second fetch of a site waits
    // for the next second, so the change since the last fetch is never lost.
    const int64_t now = UtcNowSeconds();
    if (lastStart_[host] >= now) {
        waiting_ = true;
        QTimer::singleShot(std::chrono::milliseconds(1000), this, [this] {
            waiting_ = false;
            Next();
        });
        return;
    }
    lastStart_[host] = now;
    pending_.pop_front();
    // The first fetch of a site in a run asks for a year of daily figures, so the year's
    // chart has them; later ones the last four weeks.
    const int days = fetchedLong_.insert(host).second ? 365 : 28;
    const std::string iniPath = iniPath_;
    std::shared_ptr<HistoryRecorder> history = history_;
    UiPost::Sender send = post_.MakeSender();
    running_ = true;
    current_ = host;
    if (started)
        started(host);
    const bool ok = WorkerThreads::Instance().Start(
        "webmaster", [=, this](std::stop_token stop) {
            std::vector<WebmasterReport> reports;
            const int64_t since = UtcNowSeconds();
            try {
                const WebmasterKeys keys = ReadWebmasterKeys(CInitFile(iniPath));
                WebmasterQuery q;
                q.site = host;
                q.days = days;
                q.source = source::kWebmaster;
                q.stop = stop;
                reports = FetchWebmaster(MakeWebmasterSources(keys), q);
            } catch (const std::exception &e) {
                LogError("webmaster", "fetch of " + host + " failed: " + e.what());
            }
            if (stop.stop_requested())
                return;
            bool answered = false;
            for (const WebmasterReport &r : reports)
                answered = answered || r.outcome == WebmasterOutcome::Answered;
            if (!history || !answered) {
                send([this, host, reports = std::move(reports)]() mutable {
                    Finish(host, std::move(reports), std::nullopt);
                });
                return;
            }
            // The history thread runs this after the figures just recorded.
            history->Post([=, this, reports = std::move(reports)](HistoryStore *store) mutable {
                std::optional<NoticeItem> notice;
                if (store) {
                    try {
                        notice = WebmasterChangeNotice(host, LatestWebmaster(*store, host), since);
                    } catch (const std::exception &e) {
                        LogError("history",
                                 std::string("reading webmaster figures failed: ") + e.what());
                    }
                }
                send([this, host, reports = std::move(reports), notice]() mutable {
                    Finish(host, std::move(reports), notice);
                });
            });
        });
    if (!ok) { // the program is stopping
        running_ = false;
        pending_.clear();
    }
}

void WebmasterWatch::Finish(const std::string &host, std::vector<WebmasterReport> reports,
                            std::optional<NoticeItem> notice) {
    running_ = false;
    current_.clear();
    if (notice && pushNotice)
        pushNotice(std::move(*notice));
    if (fetched)
        fetched(host, reports);
    Next();
}

} // namespace norvex
