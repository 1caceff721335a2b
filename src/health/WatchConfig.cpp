#include "health/WatchConfig.h"

#include "core/AppSettings.h"
#include "platform/Codepage.h"
#include "platform/Ini.h"
#include "platform/IniSnapshot.h"
#include "platform/Ascii.h"
#include "platform/Text.h"

#include <libpsl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

namespace norvex {
namespace {

constexpr const char *kSection = "WATCH";

std::string SiteSection(int slot) {
    return std::string(kSection) + "_" + std::to_string(slot);
}

bool HostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// "ftp://", "file:", "gopher://", "mailto:": a scheme that is not a host with a port
// ("localhost:8080").
bool HasOtherScheme(const std::string &lower) {
    if (lower.find("://") != std::string::npos)
        return true;
    size_t colon = lower.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(lower[0])))
        return false;
    if (lower.find_first_of("/.[") < colon)
        return false; // a dotted host or an address before the colon
    size_t end = lower.find_first_of("/?#", colon + 1);
    std::string after = lower.substr(colon + 1, end == std::string::npos ? end : end - colon - 1);
    return !after.empty() && !std::all_of(after.begin(), after.end(), ::isdigit);
}

int Minutes(int v, int def) {
    if (v <= 0)
        return def;
    return std::min(v, 24 * 60);
}

} // namespace

std::vector<int> ParseThresholds(const std::string &text) {
    std::set<int, std::greater<>> days;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            bool negative = i > 0 && text[i - 1] == '-';
            long v = 0;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
                   v < 100000)
                v = v * 10 + (text[i++] - '0');
            if (!negative && v > 0 && v <= 3650)
                days.insert(static_cast<int>(v));
        } else {
            ++i;
        }
    }
    if (days.empty())
        return {30, 14, 7, 1};
    return {days.begin(), days.end()};
}

std::string ThresholdsText(const std::vector<int> &days) {
    std::string out;
    for (int d : days) {
        if (!out.empty())
            out += ',';
        out += std::to_string(d);
    }
    return out;
}

std::string RegistryDomain(const std::string &host) {
    // The system's list when present, else the one built into the library.
    static const psl_ctx_t *const psl = psl_latest(nullptr);
    if (!psl || host.find('.') == std::string::npos)
        return {};
    bool ascii = std::all_of(host.begin(), host.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string name = ascii ? AsciiLower(host) : Cp936ToUtf8(host);
    // The longest suffix a registry runs (the ICANN part of the list; a suffix it does
    // not know is one label), plus one label: "shop.example.co.uk" -> "example.co.uk".
    // Suffixes that companies hand out ("github.io") are not registrations.
    if (psl_is_public_suffix2(psl, name.c_str(), PSL_TYPE_ICANN))
        return {};
    size_t label = 0;
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
        if (psl_is_public_suffix2(psl, name.c_str() + dot + 1, PSL_TYPE_ICANN)) {
            std::string reg = name.substr(label);
            return ascii ? reg : Utf8ToCp936(reg);
        }
        label = dot + 1;
    }
    return {};
}

const char *SiteProblemText(SiteProblem p) {
    switch (p) {
    case SiteProblem::None:
        return "";
    case SiteProblem::Empty:
        return "没有填写网址";
    case SiteProblem::NotWeb:
        return "只能监控 http:// 或 https:// 网址";
    case SiteProblem::Credentials:
        return "网址中不能含有用户名或密码";
    case SiteProblem::BadPort:
        return "端口不正确（应为 1-65535）";
    case SiteProblem::BadHost:
        return "主机名不正确";
    case SiteProblem::OverLimit:
        return "超出可监控网站的数量上限";
    case SiteProblem::Duplicate:
        return "与前面的网址重复";
    }
    return "";
}

std::optional<CivilDate> ParseIsoDate(const std::string &text) {
    std::string t = Trim(text);
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' ||
        std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(t[i])))
            return std::nullopt;
    CivilDate date{y, m, d};
    if (!date.Valid())
        return std::nullopt;
    return date;
}

bool ParseWatchedUrl(const std::string &text, WatchedSite &site) {
    return CheckWatchedUrl(text, site) == SiteProblem::None;
}

SiteProblem CheckWatchedUrl(const std::string &text, WatchedSite &site) {
    std::string t = Trim(text);
    if (t.empty())
        return SiteProblem::Empty;
    std::string lower = AsciiLower(t);
    bool https = true;
    size_t start = 0;
    if (lower.rfind("https://", 0) == 0) {
        start = 8;
    } else if (lower.rfind("http://", 0) == 0) {
        https = false;
        start = 7;
    } else if (HasOtherScheme(lower)) {
        return SiteProblem::NotWeb; // "ftp://", "file:", "gopher://", "mailto:"...
    }
    size_t end = t.find_first_of("/?#", start);
    std::string authority =
        t.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.find('@') != std::string::npos)
        return SiteProblem::Credentials; // no credentials in a watched address
    std::string host = AsciiLower(authority);
    int port = https ? 443 : 80;
    bool v6 = !host.empty() && host.front() == '[';
    size_t close = v6 ? host.find(']') : std::string::npos;
    if (v6 && close == std::string::npos)
        return SiteProblem::BadHost;
    size_t colon = host.rfind(':');
    if (v6 && colon < close)
        colon = std::string::npos;
    if (v6 && colon == std::string::npos && close + 1 != host.size())
        return SiteProblem::BadHost;
    if (colon != std::string::npos) {
        std::string digits = host.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), ::isdigit))
            return SiteProblem::BadPort;
        port = std::stoi(digits);
        if (port <= 0 || port > 65535)
            return SiteProblem::BadPort;
        host.resize(colon);
    }
    if (v6) {
        host = host.substr(1, close - 1);
        unsigned char buf[16];
        if (inet_pton(AF_INET6, host.c_str(), buf) != 1)
            return SiteProblem::BadHost;
    } else {
        while (!host.empty() && host.back() == '.')
            host.pop_back();
        if (host.empty() || host.front() == '.' || host.find("..") != std::string::npos ||
            !std::all_of(host.begin(), host.end(), HostChar))
            return SiteProblem::BadHost;
    }
    // Appended piece by piece: GCC 12 at -O2 reports a false -Wrestrict for
    // std::string's insert and operator+ here (GCC bug 105329).
    std::string path;
    if (end == std::string::npos || t[end] != '/')
        path = '/';
    if (end != std::string::npos)
        path.append(t, end);
    std::string hostPort = v6 ? "[" + host + "]" : host;
    if (port != (https ? 443 : 80)) {
        hostPort += ':';
        hostPort += std::to_string(port);
    }
    site.host = host;
    site.name = hostPort;
    site.https = https;
    site.port = port;
    site.url = https ? "https://" : "http://";
    site.url += hostPort;
    site.url += path;
    // Addresses and single-label hosts have no registration to look up.
    bool address = v6 || std::all_of(host.begin(), host.end(), [](char c) {
                       return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
                   });
    site.domain = address ? "" : RegistryDomain(host);
    return SiteProblem::None;
}

WatchConfig ReadWatchConfig(const std::string &path) {
    IniSnapshot ini(path); // one reading for any number of sites
    WatchConfig cfg;
    cfg.enabled = ini.GetInt(kSection, "Enabled", 1) != 0;
    cfg.seoSites = ini.GetInt(kSection, "SeoSites", 1) != 0;
    int failures = ini.GetInt(kSection, "Failures", 2);
    cfg.failuresBeforeDown = failures <= 0 ? 2 : std::min(failures, 20);
    cfg.httpMinutes = Minutes(ini.GetInt(kSection, "HttpMinutes", 5), 5);
    cfg.thresholds = ParseThresholds(ini.GetString(kSection, "Days", "30,14,7,1"));
    cfg.caFile = ini.GetString(kSection, "CaFile", "");
    int parallel = ini.GetInt(kSection, "Parallel", 32);
    cfg.parallel = parallel <= 0 ? 32 : std::min(parallel, kMaxParallelChecks);
    int seconds = ini.GetInt(kSection, "PassSeconds", 240);
    cfg.passSeconds = seconds <= 0 ? 240 : std::clamp(seconds, 10, 24 * 3600);
    int count = std::max(0, ini.GetInt(kSection, "Count", 0));
    std::set<std::string> urls;
    for (int slot = 1; slot <= count; ++slot) {
        std::string sec = SiteSection(slot);
        std::string url = ini.GetString(sec.c_str(), "Url", "");
        if (slot > kMaxWatchedUserSites) {
            // Only sections that exist are named: a damaged Count names no phantoms.
            if (!url.empty())
                cfg.skipped.push_back({slot, url, SiteProblem::OverLimit});
            if (slot > kMaxWatchedUserSites + 100)
                break;
            continue;
        }
        WatchedSite site;
        SiteProblem problem = CheckWatchedUrl(url, site);
        if (problem == SiteProblem::None && !urls.insert(site.url).second)
            problem = SiteProblem::Duplicate;
        if (problem != SiteProblem::None) {
            cfg.skipped.push_back({slot, url, problem});
            continue;
        }
        site.slot = slot;
        site.httpMinutes = Minutes(ini.GetInt(sec.c_str(), "HttpMinutes", 0), cfg.httpMinutes);
        site.keyword = ini.GetString(sec.c_str(), "Keyword", "");
        int rule = ini.GetInt(sec.c_str(), "KeywordRule", 0);
        site.rule = site.keyword.empty() ? KeywordRule::None
                    : rule == 1          ? KeywordRule::MustAppear
                    : rule == 2          ? KeywordRule::MustNotAppear
                                         : KeywordRule::None;
        site.expiryOnly = ini.GetInt(sec.c_str(), "ExpiryOnly", 0) != 0;
        site.manualExpires = ParseIsoDate(ini.GetString(sec.c_str(), "Expires", ""));
        cfg.userSites.push_back(std::move(site));
    }
    return cfg;
}

bool WriteWatchConfig(const std::string &ini, const WatchConfig &cfg) {
    int oldCount = std::clamp(IniGetInt(ini, kSection, "Count", 0), 0, kMaxWatchedUserSites);
    IniWriteString(ini, kSection, "Parallel",
                   cfg.parallel == 32 ? nullptr : std::to_string(cfg.parallel).c_str());
    IniWriteString(ini, kSection, "PassSeconds",
                   cfg.passSeconds == 240 ? nullptr : std::to_string(cfg.passSeconds).c_str());
    bool ok = IniWriteString(ini, kSection, "Enabled", cfg.enabled ? "1" : "0");
    ok &= IniWriteString(ini, kSection, "SeoSites", cfg.seoSites ? "1" : "0");
    ok &= IniWriteString(ini, kSection, "Failures", std::to_string(cfg.failuresBeforeDown).c_str());
    ok &= IniWriteString(ini, kSection, "HttpMinutes", std::to_string(cfg.httpMinutes).c_str());
    ok &= IniWriteString(ini, kSection, "Days", ThresholdsText(cfg.thresholds).c_str());
    // An emptied field removes the key: the system's authorities again.
    ok &=
        IniWriteString(ini, kSection, "CaFile", cfg.caFile.empty() ? nullptr : cfg.caFile.c_str());
    int slot = 0;
    for (const WatchedSite &s : cfg.userSites) {
        if (slot == kMaxWatchedUserSites)
            break;
        std::string sec = SiteSection(++slot);
        IniWriteString(ini, sec.c_str(), nullptr, nullptr); // no stale keys
        ok &= IniWriteString(ini, sec.c_str(), "Url", s.url.c_str());
        if (s.httpMinutes != cfg.httpMinutes)
            ok &= IniWriteString(ini, sec.c_str(), "HttpMinutes",
                                 std::to_string(s.httpMinutes).c_str());
        if (!s.keyword.empty() && s.rule != KeywordRule::None) {
            ok &= IniWriteString(ini, sec.c_str(), "Keyword", s.keyword.c_str());
            ok &= IniWriteString(ini, sec.c_str(), "KeywordRule",
                                 s.rule == KeywordRule::MustAppear ? "1" : "2");
        }
        if (s.expiryOnly)
            ok &= IniWriteString(ini, sec.c_str(), "ExpiryOnly", "1");
        if (s.manualExpires)
            ok &= IniWriteString(ini, sec.c_str(), "Expires", s.manualExpires->Iso().c_str());
    }
    for (int gone = slot + 1; gone <= oldCount; ++gone)
        ok &= IniWriteString(ini, SiteSection(gone).c_str(), nullptr, nullptr);
    ok &= IniWriteString(ini, kSection, "Count", std::to_string(slot).c_str());
    return ok;
}

std::vector<WatchedSite> WatchConfig::Sites(const SettingsRecord &seo) const {
    std::vector<WatchedSite> out;
    std::set<std::string> hosts;
    auto userFor = [this](const std::string &name) -> const WatchedSite * {
        for (const auto &u : userSites)
            if (u.name == name)
                return &u;
        return nullptr;
    };
    if (seoSites) {
        for (int i = 0; i < kSettingSlots; ++i) {
            auto it = seo.SeoSites.find(SettingKey(Setting::SeoSite, i));
            if (it == seo.SeoSites.end())
                continue;
            WatchedSite site;
            if (!ParseWatchedUrl(it->second, site) || hosts.count(site.name))
                continue;
            site.httpMinutes = httpMinutes;
            site.fromSeo = true;
            if (const WatchedSite *u = userFor(site.name)) {
                site = *u;
                site.fromSeo = true;
            }
            hosts.insert(site.name);
            out.push_back(std::move(site));
        }
    }
    std::set<std::string> urls;
    for (const auto &s : out)
        urls.insert(s.url);
    for (const auto &u : userSites) {
        if (hosts.insert(u.name).second) {
            urls.insert(u.url);
            out.push_back(u);
        } else if (urls.insert(u.url).second) {
            // Another address on a host already watched: its own name, host and path.
            WatchedSite more = u;
            size_t path = u.url.find('/', u.url.find("://") + 3);
            more.name += path == std::string::npos ? std::string() : u.url.substr(path);
            if (hosts.insert(more.name).second)
                out.push_back(std::move(more));
        }
    }
    return out;
}

} // namespace norvex
