#pragma once
// The daily list's rank of every SEO site in the background: after the start and then
// every few hours (the list itself is fetched at most daily and looked up locally).  The
// ranks go to the history; a rank that moved by a tenth or more since the fetch before
// becomes a notice for the popup queue.
#include "core/NoticeItem.h"
#include "ui/gui/UiPost.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace norvex {

class HistoryRecorder;

class RankWatch : public QObject {
public:
    // `history` may be null: then the ranks are recorded through the process's sink, but
    // no change is told.
    explicit RankWatch(std::shared_ptr<HistoryRecorder> history, QObject *parent = nullptr);
    ~RankWatch() override;

    // Arms the passes: the first after `first`, then every `every`.
    void Start(std::chrono::milliseconds first, std::chrono::milliseconds every);
    // Every SEO site of the settings.
    void CheckAll();
    // These sites (code page 936, as typed); ignored while a pass runs.
    void Check(std::vector<std::string> sites);
    bool Busy() const { return running_; }

    std::function<void(NoticeItem)> pushNotice;
    std::function<void()> finished; // after each pass, its notices pushed

private:
    void Finish(std::vector<NoticeItem> notices);

    std::shared_ptr<HistoryRecorder> history_;
    QTimer *timer_;
    bool running_ = false;
    UiPost post_{this};
};

} // namespace norvex
