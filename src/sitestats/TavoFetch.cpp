/*
 * Fetches the statistics counters shown by the float window and logged by `serve`. For the Tavo
 * account it draws a random number, signs a request, splits the "|" answer and stores IP and PV in
 * the settings file. FetchStatsOnce picks between that path and another analytics service as the
 * settings say. TavoFetchState runs one fetch at a time on a worker thread: an atomic busy flag
 * admits one launch, and a mutex-guarded window handle names where the finished fetch arms its
 * timer and repaints.
 */
#include "sitestats/TavoFetch.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/RunnerLock.h"
#include "core/SettingsSchema.h"
#include "core/WorkerThreads.h"
#include "nettools/MD5Context.h"
#include "platform/Endpoints.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "sitestats/AnalyticsFetch.h"
#include "sitestats/TavoObservation.h"
#include "sitestats/UrlEscape.h"
#include "web/HttpFetch.h"
#include "web/ScrapedCount.h"

#include <vector>

namespace norvex {

// The waiting text is both counters' default in the settings file.
static_assert(std::string_view(Spec(Setting::StatsIP).defText) == Spec(Setting::StatsPV).defText);

// The webId is printed in decimal, then the password and the salt follow. For example, webId 42
// with password "pw" hashes "42pw" plus the salt, and keeps 10 hex digits.
std::string TavoSignature(uint32_t webId, std::string_view password, std::string_view salt) {
    std::string text = Format("%d%s", static_cast<int>(webId), std::string(password).c_str());
    text.append(salt);
    MD5Context md5;
    md5.Update(text);
    return md5.HexDigest().substr(0, 10);
}

std::string TavoRequestUrl(std::string_view base, uint32_t webId, std::string_view password,
                           std::string_view sig, int ran) {
    return std::string(base) + Format("/client/get_current_data.php?web_id=%d&p=%s&sig=%s&ran=%d",
                                      static_cast<int>(webId), UrlEscape(password).c_str(),
                                      std::string(sig).c_str(), ran);
}

// Fields beyond the second are ignored, and the order is PV first, IP second.
bool ParseTavoAnswer(std::string_view answer, std::string &ip, std::string &pv) {
    if (answer.empty() || EqualsNoCase(answer, "error"))
        return false;
    std::vector<std::string> fields;
    SplitString("|", answer, fields);
    if (fields.size() < 2)
        return false;
    std::optional<std::string> i = ScrapedCount(fields[1]);
    std::optional<std::string> p = ScrapedCount(fields[0]);
    if (!i || !p)
        return false;
    // A counter is a number: blanks around it (an answer ending its line) are not.
    ip = Trim(*i, " ");
    pv = Trim(*p, " ");
    return true;
}

TavoFetchResult FetchTavoCounters(uint32_t webId, const std::string &password,
                                  const CInitFile &ini) {
    TavoFetchResult result;
    // WebID 0 sends nothing, so requested, answered and stored all stay false.
    if (webId == 0)
        return result;
    // The range std::rand had (0 .. 2^31 - 1), drawn anew for every request.
    int ran = static_cast<int>(RandomBelow(0x80000000u));
    std::string sig = TavoSignature(webId, password, Endpoint("stats.salt"));
    std::string url = TavoRequestUrl(Endpoint("stats.api"), webId, password, sig, ran);
    std::string answer;
    CHttpFetch::GetHtml(url.c_str(), answer);
    // Set once the request was attempted, however it went; an unusable answer shows only as
    // answered being false.
    result.requested = true;
    bool usable = ParseTavoAnswer(answer, result.ip, result.pv);
    result.answered = usable;
    // Recorded before the counters are stored, so that a first-start import of the
    // stored counters never repeats this fetch.
    RecordTavoFetch(result, usable);
    if (!usable)
        return result;
    // If either write fails, stored stays false; the IP may already be written when the PV write
    // is the one that fails.
    if (!WriteSetting(ini, Setting::StatsIP, result.ip) ||
        !WriteSetting(ini, Setting::StatsPV, result.pv)) {
        result.writeFault = IniLastWriteFault();
        return result;
    }
    result.stored = true;
    return result;
}

TavoCounters ReadTavoCounters(const CInitFile &ini) {
    TavoCounters c;
    c.ip = ReadTextSetting(ini, Setting::StatsIP);
    c.pv = ReadTextSetting(ini, Setting::StatsPV);
    return c;
}

// The constructor is private, which is why this uses `new` rather than make_shared.
std::shared_ptr<TavoFetchState> TavoFetchState::Create() {
    return std::shared_ptr<TavoFetchState>(new TavoFetchState);
}

// Only a weak_ptr is kept, so the state lives as long as some window holds it. Once all windows
// release it, the next call makes a fresh one. The mutex makes windows created at the same time
// get the same state.
std::shared_ptr<TavoFetchState> TavoFetchState::Shared() {
    static std::mutex lock;
    static std::weak_ptr<TavoFetchState> shared;
    std::lock_guard g(lock);
    std::shared_ptr<TavoFetchState> state = shared.lock();
    if (!state) {
        state = Create();
        shared = state;
    }
    return state;
}

bool TavoFetchState::StartIfConfigured(const WindowHandle &window) {
    {
        // A fetch under way reports to the newest window when it ends.
        std::lock_guard g(windowLock_);
        window_ = window;
    }
    // The window is stored before the busy test, so even a refused start redirects the running
    // fetch's report to this window.
    if (Busy())
        return false;
    if (!FloatWindowHasSource(AppSettings.Snapshot().WebID, CInitFile()))
        return false;
    return Launch(window);
}

// Unlike StartIfConfigured, this does not look at the account; FetchProc's fetch then sends
// nothing for WebID 0.
bool TavoFetchState::OnTimer(const WindowHandle &window) {
    return Launch(window);
}

bool TavoFetchState::Launch(const WindowHandle &window) {
    {
        std::lock_guard g(windowLock_);
        window_ = window;
    }
    bool expected = false;
    // Only the caller that flips busy from false to true starts a worker; every other caller
    // returns false.
    if (!busy_.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return false;
    // The worker holds a shared_ptr to this state, which keeps it alive after every window has let
    // go.
    auto self = shared_from_this();
    bool started = WorkerThreads::Instance().Start("tavo-fetch",
                                                   [self](std::stop_token) { self->FetchProc(); });
    // If no worker started, busy is cleared so that the next timer or start can try again.
    if (!started)
        busy_.store(false, std::memory_order_release);
    return started;
}

WindowHandle TavoFetchState::Window() const {
    std::lock_guard g(windowLock_);
    return window_;
}

StatsFetchOutcome FetchStatsOnce(const CInitFile &ini, std::stop_token stop) {
    StatsFetchOutcome out;
    const AnalyticsConfig cfg = ReadAnalyticsConfig(ini);
    // The account path keeps nextInMs at its 60000 default.
    if (cfg.kind == AnalyticsKind::Tavo) {
        SettingsRecord account = AppSettings.Snapshot();
        TavoFetchResult r = FetchTavoCounters(account.WebID, account.PWD, ini);
        out.requested = r.requested;
        out.answered = r.answered;
        if (!r.requested)
            out.summary = "no account";
        else if (!r.answered)
            out.summary = "no counters in the answer";
        else if (!r.stored)
            out.summary = "counters not stored: the settings file refused";
        else
            out.summary = "IP " + r.ip + ", PV " + r.pv;
        return out;
    }
    // Another analytics service: its figures take the counters' places.
    AnalyticsFetchResult r = FetchAnalyticsCounters(cfg, ini, stop);
    out.requested = true;
    out.answered = r.figures.state == AnalyticsState::Ok;
    out.nextInMs = r.nextInMs;
    // A failed analytics fetch logs the service's reason instead of the counts.
    out.summary = std::string(AnalyticsKindName(cfg.kind)) + ": " +
                  (out.answered ? Format("%lld visitors, %lld page views today",
                                         static_cast<long long>(r.figures.visitorsToday.value_or(0)),
                                         static_cast<long long>(r.figures.pageviewsToday.value_or(0)))
                                : r.figures.why);
    return out;
}

void TavoFetchState::FetchProc() {
    CInitFile ini;
    // When the service holds the settings file, no fetch runs and the status is left as it was;
    // the timer still fires after the default period.
    int nextMs = kPeriodMs;
    // When `serve` runs the monitors of this settings file it fetches the counters too:
    // the window shows what it stored instead of asking a second time.
    if (RunnerLock::Holder(ini.path) != RunnerRole::Service) {
        StatsFetchOutcome r = FetchStatsOnce(ini, WorkerThreads::Instance().Token());
        nextMs = r.nextInMs;
        // The status changes only when a request went out, so WebID 0 leaves the previous status.
        if (r.requested)
            status_.store(r.answered ? TavoStatus::Answered : TavoStatus::NoAnswer,
                          std::memory_order_release);
    }
    // The window is read after the fetch, so the timer and repaint go to the newest window. The
    // timer is armed before busy is cleared, and the repaint comes last, so the window sees busy
    // already false.
    const WindowHandle window = Window();
    window.SetTimer(kTimerId, nextMs);
    busy_.store(false, std::memory_order_release);
    window.Invalidate();
}

} // namespace norvex
