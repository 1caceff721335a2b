#include "seo/SeoTable.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "platform/Http.h"
#include "seo/EngineDefs.h"
#include "seo/HttpEngin.h"
#include "seo/SeoData.h"
#include "seo/SeoEngines.h"
#include "seo/SeoFetchMarks.h"
#include "seo/SeoObservations.h"
#include "seo/SeoRecord.h"

#include <mutex>

namespace norvex {

const std::array<SeoColumn, 8> &SeoTableColumns() {
    static const std::array<SeoColumn, 8> columns = {{{"域名地址", 100},
                                                      {"baidu", 80},
                                                      {"google", 80},
                                                      {"yahoo", 80},
                                                      {"sogou", 80},
                                                      {"soso", 80},
                                                      {"yodao", 80},
                                                      {"live", 80}}};
    return columns;
}

std::vector<SeoExtraColumn> SeoExtraColumns(int mode) {
    std::vector<SeoExtraColumn> out;
    for (const EngineDef &d : CurrentEngineDefs())
        if (!d.builtIn && d.enabled && d.query[mode ? 1 : 0].asked)
            out.push_back({d.name, d.label});
    return out;
}

bool SeoColumnShown(int column) {
    if (column < 1 || column > 7)
        return true;
    const std::optional<EngineDef> d = FindEngineDef(SeoTableColumns()[column].header);
    return !d || d->enabled;
}

std::string SeoSiteOfSlot(int n) {
    std::lock_guard lock(AppSettings.Mutex());
    return AppSettings.SeoSites[SeoSlotKey(n)];
}

namespace {

// Cells whose newest fetch failed: a stored "0" is no count and shows as one that could
// not be obtained; a stored count (the monitor keeps the last one it had) stays, with
// the failure in its tip.
void MarkFailures(SeoRow &row, int mode) {
    static constexpr const char *kColumnEngines[7] = {"baidu", "google", "yahoo", "sogou",
                                                      "soso",  "yodao",  "live"};
    const std::string site = SeoHistorySite(row.host);
    for (size_t c = 0; c < row.cells.size(); ++c) {
        const SeoEngine *e = FindSeoEngine(kColumnEngines[c]);
        if (!e || !e->pathTemplate[mode ? 1 : 0])
            continue;
        if (!SeoFetchMarks::Instance().FailedAt(site, mode, e->field))
            continue;
        // This run's fetches know why ("需要验证码", "页面已改版" ...).
        const std::string why = SeoFetchMarks::Instance().FailureWhy(site, mode, e->field);
        if (row.cells[c] == "0" || row.cells[c].empty()) {
            row.cells[c] = kSeoNotObtained;
            row.failures[c] = why.empty() ? "未能获取：搜索引擎没有应答，或返回的页面中没有数量"
                                          : "未能获取：" + why;
        } else {
            row.failures[c] = why.empty()
                                  ? "未能获取最新数量：搜索引擎没有应答，显示的是上次取得的数量"
                                  : "未能获取最新数量（" + why + "），显示的是上次取得的数量";
        }
    }
}

} // namespace

std::vector<SeoRow> SeoTableRows(int mode) {
    std::array<std::string, kSeoSlots> sites;
    {
        std::lock_guard lock(AppSettings.Mutex());
        for (int n = 0; n < kSeoSlots; ++n)
            sites[n] = AppSettings.SeoSites[SeoSlotKey(n)];
    }
    std::vector<SeoRow> rows;
    const std::vector<SeoExtraColumn> extra = SeoExtraColumns(mode);
    CInitFile ini;
    for (int n = 0; n < kSeoSlots; ++n) {
        if (sites[n].empty())
            continue;
        std::string key = SeoSlotKey(n);
        SeoData d = ReadSeoRecord(ini, SeoSection(mode), key.c_str());
        SeoRow row;
        row.slot = n;
        row.host = sites[n];
        row.cells = {d.baidu,
                     d.google,
                     d.yahoo,
                     d.sogou,
                     d.soso,
                     d.yodao,
                     mode ? std::string("不支持") : d.live};
        MarkFailures(row, mode);
        const std::string site = SeoHistorySite(row.host);
        for (const SeoExtraColumn &c : extra) {
            const SeoFetchMarks &marks = SeoFetchMarks::Instance();
            std::string count = marks.LastCount(site, mode, c.engine);
            std::string tip;
            if (marks.FailedAt(site, mode, c.engine)) {
                const std::string why = marks.FailureWhy(site, mode, c.engine);
                tip = count.empty() ? "未能获取：" + (why.empty() ? std::string("搜索引擎没有应答，或返回的页面中没有数量") : why)
                                    : "未能获取最新数量" + (why.empty() ? std::string() : "（" + why + "）") +
                                          "，显示的是上次取得的数量";
                if (count.empty())
                    count = kSeoNotObtained;
            }
            row.extraCells.push_back(std::move(count));
            row.extraFailures.push_back(std::move(tip));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

SeoRowUpdate UpdateSeoRow(int slot, int mode) {
    SeoRowUpdate result;
    if (slot < 0 || slot >= kSeoSlots)
        return result;
    std::string site = SeoSiteOfSlot(slot);
    if (site.empty())
        return result;
    FetchLimits limits;
    limits.totalTimeoutMs = AppSettings.Snapshot().SeoFetchTimeout * 1000L;
    SeoData data;
    unsigned obtained = 0;
    SeoFetchReasons reasons;
    CHttpEngin::GetSeoData(mode, site, data, limits, &obtained, &reasons);
    // Requests cut short at shutdown read as "0"; they must not replace stored counts.
    if (HttpStopped())
        return result;
    RecordSeoFetch(site, mode, data, obtained, source::kWindow, &reasons);
    RecordSeoExtra(site, mode, CHttpEngin::GetExtraCounts(mode, site, limits), source::kWindow);
    std::string key = SeoSlotKey(slot);
    // An engine switched off keeps the count it had.
    const SeoData stored = ReadSeoRecord(CInitFile(), SeoSection(mode), key.c_str());
    for (const EngineDef &d : CurrentEngineDefs())
        if (const SeoEngine *e = FindSeoEngine(d.name); e && !d.enabled)
            data.*e->member = stored.*e->member;
    CHttpEngin::SaveSeoData(SeoSection(mode), key.c_str(), data);
    result.stored = true;
    for (const SeoObservation &o : SeoFetchObservations(site, mode, data, obtained, "")) {
        ++result.asked;
        result.obtained += o.ok;
    }
    return result;
}

} // namespace norvex
