#pragma once
// The webmaster services' keys and sign-ins from the settings file ([WEBMASTER]), and
// the sources they make.  Secrets come back in clear here and go nowhere else.
#include "webmaster/GoogleAuth.h"
#include "webmaster/WebmasterSource.h"

#include <memory>
#include <string>
#include <vector>

namespace norvex {

class CInitFile;

struct WebmasterKeys {
    std::string bingApiKey;
    GoogleSignIn google;
    std::string yandexToken;
    bool Any() const { return !bingApiKey.empty() || google.Configured() || !yandexToken.empty(); }
};

WebmasterKeys ReadWebmasterKeys(const CInitFile &ini);

// One source per service, in the order bing, google, yandex (each answers
// NotConfigured without its key).  `only` names one service, empty for all.
std::vector<std::unique_ptr<WebmasterSource>> MakeWebmasterSources(const WebmasterKeys &keys,
                                                                   const std::string &only = {});

// "bing", "google", "yandex": a service's own name, or empty.
bool IsWebmasterService(const std::string &name);

} // namespace norvex
