#include "seo/SeoExplain.h"

#include "platform/Text.h"
#include "seo/SeoEngines.h"
#include "web/ScrapedCount.h"
#include "web/Uri.h"

namespace norvex {

const char *SeoFailureText(SeoFailure f) {
    switch (f) {
    case SeoFailure::None:
        return "";
    case SeoFailure::Disabled:
        return "已停用";
    case SeoFailure::NotAsked:
        return "不支持";
    case SeoFailure::NoAnswer:
        return "无应答";
    case SeoFailure::Blocked:
        return "被拒绝";
    case SeoFailure::Captcha:
        return "需要验证码";
    case SeoFailure::PageChanged:
        return "页面已改版";
    case SeoFailure::NotACount:
        return "不是数字";
    }
    return "";
}

SeoFailure ClassifySeoPage(bool answered, long status, std::string_view page, int which,
                           const std::string &count) {
    // Pages that ask for a person, in the words engines use (ASCII case folded).
    const std::string lower = MbLower(page);
    for (std::string_view word : {"captcha", "unusual traffic", "验证码", "安全验证",
                                  "异常流量", "are you a robot"})
        if (MbFind(lower, word) != npos)
            return which ? (count.empty() ? SeoFailure::Captcha : SeoFailure::None)
                         : SeoFailure::Captcha;
    if (status >= 400) // 403, 429 and 503 above all
        return SeoFailure::Blocked;
    if (!answered)
        return SeoFailure::NoAnswer;
    if (!which)
        return SeoFailure::PageChanged;
    if (count.empty())
        return SeoFailure::NotACount;
    return SeoFailure::None;
}

SeoExplanation ExplainSeoEngine(const EngineDef &def, int mode, const std::string &site,
                                const FetchLimits &limits) {
    SeoExplanation out;
    out.engine = def.name;
    out.label = def.label;
    const EngineQuery &q = def.query[mode ? 1 : 0];
    if (!def.enabled) {
        out.failure = SeoFailure::Disabled;
        return out;
    }
    if (!q.asked) {
        out.failure = SeoFailure::NotAsked;
        return out;
    }
    out.markerText = q.firstMarker;
    const std::string host = CUri(site).host;
    out.url = host.empty() ? std::string() : FormatSeoUrl(EngineRequestTemplate(q), host);
    if (out.url.empty()) {
        out.failure = SeoFailure::NoAnswer;
        out.fault = "无法组成查询地址";
        return out;
    }
    std::string page;
    const bool answered =
        CHttpFetch::FetchHtml(out.url.c_str(), page, limits, &out.fault, &out.status);
    std::string cut;
    CutSeoCount(page, q.firstMarker.c_str(), q.secondMarker.empty() ? nullptr : q.secondMarker.c_str(),
                q.endMarker.empty() ? nullptr : q.endMarker.c_str(), cut, &out.marker);
    if (out.marker == 2)
        out.markerText = q.secondMarker;
    if (def.reading == EngineCountReading::Yodao)
        cut = NormaliseYodaoCount(cut);
    else if (def.reading == EngineCountReading::Live)
        cut = NormaliseLiveCount(cut);
    std::optional<std::string> count = ScrapedCount(cut);
    const std::string usable = count ? *count : std::string();
    out.failure = ClassifySeoPage(answered, out.status, page, out.marker, usable);
    if (out.failure == SeoFailure::None)
        out.count = usable;
    if (answered)
        out.fault.clear();
    return out;
}

} // namespace norvex
