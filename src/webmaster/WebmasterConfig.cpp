/*
 * Turns the [WEBMASTER] settings into keys, and the keys into one source object per service.
 * MakeWebmasterSources builds each source whether or not its key is set, so deciding whether a
 * source is configured is left to the source.
 */
#include "webmaster/WebmasterConfig.h"

#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "webmaster/BingWebmaster.h"
#include "webmaster/GoogleSearchConsole.h"
#include "webmaster/YandexWebmaster.h"

namespace norvex {

WebmasterKeys ReadWebmasterKeys(const CInitFile &ini) {
    WebmasterKeys k;
    k.bingApiKey = ReadTextSetting(ini, Setting::BingApiKey);
    k.google.keyFile = ReadTextSetting(ini, Setting::GoogleKeyFile);
    k.google.clientId = ReadTextSetting(ini, Setting::GoogleClientId);
    k.google.clientSecret = ReadTextSetting(ini, Setting::GoogleClientSecret);
    k.google.refreshToken = ReadTextSetting(ini, Setting::GoogleRefreshToken);
    k.yandexToken = ReadTextSetting(ini, Setting::YandexToken);
    return k;
}

bool IsWebmasterService(const std::string &name) {
    return name == "bing" || name == "google" || name == "yandex";
}

// Each test compares with a fixed lower-case name, so an `only` that names no service, such as
// "baidu" or "Bing", gives an empty vector rather than all three.
std::vector<std::unique_ptr<WebmasterSource>> MakeWebmasterSources(const WebmasterKeys &keys,
                                                                   const std::string &only) {
    std::vector<std::unique_ptr<WebmasterSource>> out;
    if (only.empty() || only == "bing")
        out.push_back(std::make_unique<CBingWebmaster>(keys.bingApiKey));
    if (only.empty() || only == "google")
        out.push_back(
            std::make_unique<CGoogleSearchConsole>(std::make_shared<CGoogleAuth>(keys.google)));
    if (only.empty() || only == "yandex")
        out.push_back(std::make_unique<CYandexWebmaster>(keys.yandexToken));
    return out;
}

} // namespace norvex
