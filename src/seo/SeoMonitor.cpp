#include "seo/SeoMonitor.h"


#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "seo/EngineDefs.h"
#include "seo/HttpEngin.h"
#include "seo/SeoData.h"
#include "seo/SeoEngines.h"
#include "seo/SeoFetchMarks.h"
#include "seo/SeoObservations.h"
#include "seo/SeoRecord.h"

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>

namespace norvex {
namespace {

// The stored order, which is also the order of the change lines.
constexpr const char *kCompareOrder[] = {"baidu", "google", "live", "soso",
                                         "sogou", "yahoo",  "yodao"};

std::string ChangeContent(const std::string &report) {
    std::tm now = Clock().LocalNow();
    return Format("[%d：%d：%d] SEO数据变化情况如下：<br/>%s", now.tm_hour, now.tm_min, now.tm_sec,
                  report.c_str());
}

void Notify(const SeoMonitorTarget &target, NoticeItem item) {
    if (target.notices)
        target.notices->Push(item);
    if (target.onNotice)
        target.onNotice(item);
}

bool Store(const SeoMonitorTarget &target, std::stop_token stop,
           const std::function<void()> &write) {
    if (stop.stop_requested())
        return false;
    if (!target.storeGate) {
        write();
        return true;
    }
    return target.storeGate(stop, write);
}

// Queries one kind for a site and compares, stores and reports it.  False when the
// pass was stopped (then nothing more is stored).
bool CheckKind(const SeoMonitorTarget &target, std::stop_token stop, const FetchLimits &limits,
               int kind, const std::string &site, const std::string &key) {
    const char *section = SeoSection(kind);
    SeoData old = ReadSeoRecord(CInitFile(), section, key.c_str());
    SeoData fresh;
    unsigned obtained = 0;
    SeoFetchReasons reasons;
    CHttpEngin::GetSeoData(kind, site, fresh, limits, &obtained, &reasons);
    if (stop.stop_requested())
        return false;
    RecordSeoFetch(site, kind, fresh, obtained, source::kMonitor, &reasons);
    // Engines a definitions file added: compared with the last count known for them.
    const std::vector<SeoExtraCount> extra = CHttpEngin::GetExtraCounts(kind, site, limits);
    std::vector<std::string> extraBefore;
    for (const SeoExtraCount &c : extra)
        extraBefore.push_back(
            SeoFetchMarks::Instance().LastCount(SeoHistorySite(site), kind, c.engine));
    RecordSeoExtra(site, kind, extra, source::kMonitor);
    std::string report;
    for (const char *field : kCompareOrder) {
        const SeoEngine *e = FindSeoEngine(field);
        if (kind == kSeoBacklinks && e->member == &SeoData::live) {
            // assign(1, '0') rather than = "0": GCC 12 warns -Wrestrict on assigning a
            // literal to a std::string at -O2, a false positive (GCC bug 105329).
            fresh.live.assign(1, '0');
            continue;
        }
        AppendChange(kind, e->reportName, old.*e->member, fresh.*e->member, report);
    }
    for (size_t i = 0; i < extra.size(); ++i) {
        if (!extra[i].ok || extraBefore[i].empty())
            continue; // nothing to compare with, or no count now
        std::optional<EngineDef> def = FindEngineDef(extra[i].engine);
        std::string now = extra[i].count;
        AppendChange(kind, def ? def->label.c_str() : extra[i].engine.c_str(), extraBefore[i], now,
                     report);
    }
    bool stored = false;
    if (!Store(target, stop,
               [&] { stored = CHttpEngin::SaveSeoData(section, key.c_str(), fresh); }))
        return false;
    // A change that could not be stored would be reported again by every pass; the
    // settings file's fault is told once by the store.
    if (stored && !report.empty()) {
        NoticeItem item;
        item.title = Format(kind ? "[%s] 反向链接" : "[%s] 搜索引擎收录", site.c_str());
        item.content = ChangeContent(report);
        Notify(target, std::move(item));
    }
    return true;
}

} // namespace

void AppendChange(int kind, const char *engineName, const std::string &oldCount,
                  std::string &newCount, std::string &report) {
    if (EqualsNoCase(newCount, "0") && !EqualsNoCase(oldCount, "0"))
        newCount = oldCount;
    if (!EqualsNoCase(oldCount, newCount))
        report += Format(kind ? "☆ %s反链由 %s 到 %s；<br/>" : "☆ %s收录由 %s 到 %s；<br/>",
                         engineName, oldCount.c_str(), newCount.c_str());
}

int SeoMonitorProc(const SeoMonitorTarget &target, std::stop_token stop) {
    std::array<std::string, kSeoSlots> sites;
    FetchLimits limits;
    limits.stop = stop;
    {
        std::lock_guard lock(AppSettings.Mutex());
        for (int n = 0; n < kSeoSlots; ++n)
            sites[n] = AppSettings.SeoSites[SeoSlotKey(n)];
        limits.totalTimeoutMs = std::max(1, AppSettings.SeoFetchTimeout) * 1000L;
    }
    for (int n = 0; n < kSeoSlots; ++n) {
        if (stop.stop_requested())
            return 0;
        std::string key = SeoSlotKey(n);
        if (sites[n].empty()) {
            if (!Store(target, stop, [n] {
                    CInitFile ini;
                    RemoveSetting(ini, Setting::SeoResult, n);
                    RemoveSetting(ini, Setting::SeoLinks, n);
                }))
                return 0;
            continue;
        }
        if (!CheckKind(target, stop, limits, kSeoInclusion, sites[n], key))
            return 0;
        if (!Clock().SleepFor(stop, std::chrono::milliseconds(1000)))
            return 0;
        if (!CheckKind(target, stop, limits, kSeoBacklinks, sites[n], key))
            return 0;
    }
    if (stop.stop_requested())
        return 0;
    int autoSeo;
    long long delay;
    {
        std::lock_guard lock(AppSettings.Mutex());
        autoSeo = AppSettings.AutoSeo;
        delay = AppSettings.AutoSeoDelay;
    }
    if (autoSeo) {
        // The store turns 0 into 10 minutes; a negative or huge hand-edited value must
        // not give a timer that never fires or an overflowing period.
        if (delay <= 0)
            delay = 10;
        target.window.SetTimer(kSeoMonitorTimer,
                               static_cast<int>(std::min<long long>(delay * 60000, INT_MAX)));
    }
    return 0;
}

} // namespace norvex
