/*
 * Runs a seven-day Fetch against one webmaster source and condenses the report, through Summarize,
 * into a single status line with configured and answered flags. The line names the property and
 * whichever of indexed pages, links, clicks and impressions the summary holds.
 */
#include "webmaster/WebmasterCheck.h"

#include "platform/Text.h"
#include "webmaster/WebmasterSummary.h"

namespace norvex {
namespace {

// Any service name other than "bing" or "google" is labelled Yandex.
const char *Label(const std::string &service) {
    return service == "bing" ? "Bing" : service == "google" ? "Google" : "Yandex";
}

} // namespace

WebmasterCheck CheckWebmasterSource(WebmasterSource &source, const std::string &site,
                                    std::stop_token stop) {
    WebmasterQuery q;
    q.site = site;
    q.days = 7;
    q.stop = stop;
    const WebmasterReport r = source.Fetch(q);
    WebmasterCheck out;
    const std::string head = std::string(Label(source.Name())) + "：";
    if (r.outcome == WebmasterOutcome::NotConfigured) {
        out.text = head + "未设置";
        return out;
    }
    out.configured = true;
    const WebmasterSummary s = Summarize(r, site);
    if (!s.answered) {
        // Shows the first summarized failure, or a generic no-answer text when the summary lists
        // none.
        out.text = head + (s.failures.empty() ? std::string("没有应答") : s.failures.front());
        return out;
    }
    out.answered = true;
    out.text = head + "连接成功";
    if (!r.property.empty())
        out.text += "（" + r.property + "）";
    std::string figures;
    // Only figures the summary holds are listed, each rounded to a whole number by %.0f. With
    // none, the line says there is no data yet.
    auto add = [&](const char *title, const std::optional<double> &v) {
        if (v)
            figures += (figures.empty() ? "" : "，") + std::string(title) + Format(" %.0f", *v);
    };
    add("索引页面", s.indexedPages);
    add("外链", s.inboundLinks);
    add("7天点击", s.clicks);
    add("7天展示", s.impressions);
    out.text += figures.empty() ? "，暂无数据" : "：" + figures;
    // The failure count covers all failures, but only the first one's text is shown.
    if (!s.failures.empty())
        out.text += Format("；%d 项失败：", static_cast<int>(s.failures.size())) + s.failures.front();
    return out;
}

} // namespace norvex
