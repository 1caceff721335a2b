#pragma once
// The webmaster services' fetch in the background: every SEO site after the start and
// then every few hours, or one site when the panel asks.  One site at a time on a
// worker; the figures go to the history, and a change in indexed pages or inbound links
// becomes a notice for the popup queue.
#include "core/NoticeItem.h"
#include "ui/gui/UiPost.h"
#include "webmaster/WebmasterSource.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace norvex {

class HistoryRecorder;

class WebmasterWatch : public QObject {
public:
    // `history` may be null: then figures are fetched and shown, but no change is told.
    WebmasterWatch(std::shared_ptr<HistoryRecorder> history, std::string iniPath,
                   QObject *parent = nullptr);
    ~WebmasterWatch() override;

    // Arms the passes: the first after `first`, then every `every`.
    void Start(std::chrono::milliseconds first, std::chrono::milliseconds every);
    // Every SEO site of the settings, each once.
    void FetchAll();
    // One site's host; a host already waiting or being fetched is not asked twice.
    void Fetch(const std::string &host);
    bool Busy() const { return running_ || waiting_ || !pending_.empty(); }

    std::function<void(NoticeItem)> pushNotice;
    std::function<void(const std::string &host)> started;
    std::function<void(const std::string &host, const std::vector<WebmasterReport> &)> fetched;

private:
    void Next();
    void Finish(const std::string &host, std::vector<WebmasterReport> reports,
                std::optional<NoticeItem> notice);

    std::shared_ptr<HistoryRecorder> history_;
    std::string iniPath_;
    QTimer *timer_;
    std::deque<std::string> pending_;
    std::string current_;
    bool running_ = false;
    bool waiting_ = false;
    std::map<std::string, int64_t> lastStart_;
    std::set<std::string> fetchedLong_; // hosts whose year of figures was asked in this run
    UiPost post_{this};
};

} // namespace norvex
