#include "platform/Endpoints.h"

#include "platform/Ini.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <mutex>

namespace norvex {
namespace {

struct Row {
    const char *key;
    const char *value;
};

// Built-in defaults.  Keep one row per outside service.
constexpr Row kDefaults[] = {
    // Search-engine result pages.
    {"seo.baidu", "http://www.baidu.com"},
    {"seo.google", "http://www.google.com"},
    {"seo.yahoo", "http://search.yahoo.com"},
    {"seo.yahoo.explorer", "http://siteexplorer.search.yahoo.com"},
    {"seo.sogou", "http://www.sogou.com"},
    {"seo.soso", "http://www.soso.com"},
    {"seo.yodao", "http://www.youdao.com"},
    {"seo.live", "http://www.bing.com"},
    // Site rank data and the maker's details page for it.
    {"alexa.data", "http://data.alexa.com"},
    {"alexa.details", "https://www.norvex.example"},
    // Web-site trends report.
    {"trends", "http://trends.google.com"},
    // Web-statistics API of the float window.
    {"stats.api", "https://api.tavo.example"},
    {"stats.salt", "NorvexTavoClient-19"},
    // Today's rank list (its API and the daily zip), real-user speed, and the analytics
    // services the float window can read (Matomo is always the user's own server).
    {"tranco", "https://tranco-list.eu"},
    {"tranco.list", "https://tranco-list.eu/top-1m.csv.zip"},
    {"crux", "https://chromeuxreport.googleapis.com"},
    {"plausible", "https://plausible.io"},
    {"umami", "https://api.umami.is/v1"},
    {"matomo", ""},
    {"tongji", "https://openapi.baidu.com"},
    // Self-update server.
    {"update", "https://update.norvex.example"},
    // The maker's pages, the help page and the link label's site.
    {"maker.pages", "https://www.norvex.example"},
    {"maker.help", "https://www.norvex.example/help/"},
    {"maker.link", "https://www.norvex.example"},
    // Whois: the port every registry answers on; group hosts live with the whois table.
    {"whois.port", "43"},
    // Where the RDAP bootstrap file for domains is refreshed from (/rdap/dns.json).
    {"rdap.bootstrap", "https://data.iana.org"},
    // The search engines' own webmaster services.
    {"bing.webmaster", "https://ssl.bing.com"},
    {"google.searchconsole", "https://searchconsole.googleapis.com"},
    {"google.oauth", "https://oauth2.googleapis.com"},
    {"google.consent", "https://accounts.google.com"},
    {"yandex.webmaster", "https://api.webmaster.yandex.net"},
    {"indexnow", "https://api.indexnow.org"},
};

std::mutex g_mutex;
std::string g_override;

} // namespace

void SetEndpointsFileOverride(const std::string &path) {
    std::lock_guard lock(g_mutex);
    g_override = path;
}

std::string EndpointsFilePath() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty())
            return g_override;
    }
    if (const char *env = std::getenv("NORVEX_ENDPOINTS"); env && *env)
        return env;
    return SettingsDir() + "endpoints.ini";
}

std::string Endpoint(std::string_view key, std::string_view fallback) {
    std::string k(key);
    std::string builtin(fallback);
    for (const Row &r : kDefaults)
        if (k == r.key)
            builtin = r.value;
    std::string v = IniGetString(EndpointsFilePath(), "endpoints", k.c_str(), "");
    if (v.empty())
        return builtin;
    while (!v.empty() && v.back() == '/' && v.find("://") != std::string::npos &&
           v.find('/', v.find("://") + 3) == v.size() - 1)
        v.pop_back();
    return v;
}

int EndpointInt(std::string_view key, int fallback) {
    std::string v = Endpoint(key, std::to_string(fallback));
    char *end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    return end == v.c_str() ? fallback : static_cast<int>(n);
}

} // namespace norvex
