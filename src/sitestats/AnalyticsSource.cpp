/*
 * Maps analytics kinds to their settings names and titles, reads and writes the ANALYTICS
 * settings, and builds the source object for a config. The kKinds table holds each kind's name and
 * title. Lookups by kind fall back to its first row, and lookups by name ignore case. A config
 * from ReadAnalyticsConfig is what MakeAnalyticsSource turns into one class per kind.
 */
#include "sitestats/AnalyticsSource.h"

#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "platform/Text.h"
#include "sitestats/MatomoSource.h"
#include "sitestats/PlausibleSource.h"
#include "sitestats/TavoSource.h"
#include "sitestats/TongjiSource.h"
#include "sitestats/UmamiSource.h"

namespace norvex {
namespace {

struct KindRow {
    AnalyticsKind kind;
    const char *name;
    const char *title;
};

constexpr KindRow kKinds[] = {
    {AnalyticsKind::Tavo, "tavo", "TAVO统计账号"},
    {AnalyticsKind::Plausible, "plausible", "Plausible"},
    {AnalyticsKind::Umami, "umami", "Umami"},
    {AnalyticsKind::Matomo, "matomo", "Matomo"},
    {AnalyticsKind::Tongji, "tongji", "百度统计"},
};

const KindRow &Row(AnalyticsKind k) {
    for (const KindRow &r : kKinds)
        if (r.kind == k)
            return r;
    // A kind missing from the table answers as the first row, "tavo", instead of failing.
    return kKinds[0];
}

} // namespace

const char *AnalyticsKindName(AnalyticsKind k) {
    return Row(k).name;
}

const char *AnalyticsKindTitle(AnalyticsKind k) {
    return Row(k).title;
}

std::optional<AnalyticsKind> ParseAnalyticsKind(std::string_view name) {
    for (const KindRow &r : kKinds)
        if (EqualsNoCase(name, r.name))
            return r.kind;
    return std::nullopt;
}

AnalyticsConfig ReadAnalyticsConfig(const CInitFile &ini) {
    AnalyticsConfig cfg;
    // A missing, blank or unknown Kind becomes Tavo. Because matching ignores case, "Umami" and
    // "umami" both parse.
    cfg.kind = ParseAnalyticsKind(Trim(ReadTextSetting(ini, Setting::AnalyticsKind)))
                   .value_or(AnalyticsKind::Tavo);
    cfg.url = Trim(ReadTextSetting(ini, Setting::AnalyticsUrl));
    cfg.siteId = Trim(ReadTextSetting(ini, Setting::AnalyticsSiteId));
    // Unlike url and siteId, the token and password are not trimmed, so surrounding blanks remain
    // part of them.
    cfg.token = ReadTextSetting(ini, Setting::AnalyticsToken);
    cfg.webId = static_cast<uint32_t>(ReadIntSetting(ini, Setting::WebID));
    cfg.password = ReadTextSetting(ini, Setting::Password);
    return cfg;
}

bool AnalyticsConfigured(const AnalyticsConfig &cfg) {
    // The account kind needs only a non-zero WebID. Every other kind needs a site and a token but
    // not an address.
    if (cfg.kind == AnalyticsKind::Tavo)
        return cfg.webId != 0;
    return !cfg.siteId.empty() && !cfg.token.empty();
}

bool WriteAnalyticsConfig(const CInitFile &ini, const AnalyticsConfig &cfg) {
    bool ok = WriteSetting(ini, Setting::AnalyticsKind, std::string(AnalyticsKindName(cfg.kind)));
    // Each write is called before "&& ok", so it still runs after an earlier failure, and the
    // result is false if any write failed.
    ok = WriteSetting(ini, Setting::AnalyticsUrl, cfg.url) && ok;
    ok = WriteSetting(ini, Setting::AnalyticsSiteId, cfg.siteId) && ok;
    // An empty token removes the key from the file instead of storing an empty value.
    ok = (cfg.token.empty() ? RemoveSetting(ini, Setting::AnalyticsToken)
                            : WriteSetting(ini, Setting::AnalyticsToken, cfg.token)) &&
         ok;
    return ok;
}

std::string AnalyticsStateText(const AnalyticsFigures &f) {
    switch (f.state) {
    case AnalyticsState::Ok:
        return "连接成功";
    case AnalyticsState::NotConfigured:
        return "请填写网站ID和令牌";
    case AnalyticsState::NoAddress:
        return "请填写统计服务的地址";
    case AnalyticsState::BadToken:
        return "令牌无效或没有该网站的权限";
    case AnalyticsState::UnknownSite:
        return "统计服务中没有这个网站";
    case AnalyticsState::RateLimited:
        // The wait shown is the figures' retryAfterSeconds, for example 请求过于频繁，请60秒后再试.
        return Format("请求过于频繁，请%d秒后再试", f.retryAfterSeconds);
    case AnalyticsState::Failed:
        break;
    }
    // Failed and any value outside the switch share the no-answer text.
    return "统计服务没有应答";
}

std::unique_ptr<AnalyticsSource> MakeAnalyticsSource(const AnalyticsConfig &cfg) {
    switch (cfg.kind) {
    case AnalyticsKind::Tavo:
        return std::make_unique<TavoSource>(cfg);
    case AnalyticsKind::Plausible:
        return std::make_unique<PlausibleSource>(cfg);
    case AnalyticsKind::Umami:
        return std::make_unique<UmamiSource>(cfg);
    case AnalyticsKind::Matomo:
        return std::make_unique<MatomoSource>(cfg);
    case AnalyticsKind::Tongji:
        return std::make_unique<TongjiSource>(cfg);
    }
    // Only a value outside the enum reaches this line, and it gets nullptr.
    return nullptr;
}

} // namespace norvex
