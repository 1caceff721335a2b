#include "health/WatchConfig.h"

#include "core/AppSettings.h"
#include "nettools/Whois.h"
#include "platform/Ini.h"
#include "platform/Text.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace norvex {
namespace {

constexpr const char *kSection = "WATCH";

std::string SiteSection(int slot) {
    return std::string(kSection) + "_" + std::to_string(slot);
}

std::string Lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool HostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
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

std::string RegisteredDomain(const std::string &host) {
    static CWhois tableFiller; // fills the suffix table once
    const auto &table = WhoisServerTable();
    std::string best;
    for (size_t dot = host.find('.'); dot != std::string::npos; dot = host.find('.', dot + 1)) {
        std::string suffix = host.substr(dot);
        if (table.count(suffix)) {
            best = suffix;
            break; // the first hit from the left is the longest suffix
        }
    }
    std::string rest = best.empty() ? host : host.substr(0, host.size() - best.size());
    size_t cut = rest.rfind('.');
    if (!best.empty())
        return (cut == std::string::npos ? rest : rest.substr(cut + 1)) + best;
    // No known suffix: the last two labels.
    size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0)
        return host;
    size_t prev = host.rfind('.', last - 1);
    return prev == std::string::npos ? host : host.substr(prev + 1);
}

bool ParseWatchedUrl(const std::string &text, WatchedSite &site) {
    std::string t = Trim(text);
    std::string lower = Lower(t);
    bool https = true;
    size_t start = 0;
    if (lower.rfind("https://", 0) == 0) {
        start = 8;
    } else if (lower.rfind("http://", 0) == 0) {
        https = false;
        start = 7;
    } else if (lower.find("://") != std::string::npos) {
        return false; // not a web address
    }
    size_t end = t.find_first_of("/?#", start);
    std::string authority =
        t.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.find('@') != std::string::npos)
        return false; // no credentials in a watched address
    std::string host = Lower(authority);
    int port = https ? 443 : 80;
    if (size_t colon = host.rfind(':'); colon != std::string::npos) {
        std::string digits = host.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), ::isdigit))
            return false;
        port = std::stoi(digits);
        if (port <= 0 || port > 65535)
            return false;
        host.resize(colon);
    }
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    if (host.empty() || host.front() == '.' || host.find("..") != std::string::npos ||
        !std::all_of(host.begin(), host.end(), HostChar))
        return false;
    // Appended piece by piece: GCC 12 at -O2 reports a false -Wrestrict for
    // std::string's insert and operator+ here (GCC bug 105329).
    std::string path;
    if (end == std::string::npos || t[end] != '/')
        path = '/';
    if (end != std::string::npos)
        path.append(t, end);
    std::string hostPort = host;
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
    bool address = std::all_of(host.begin(), host.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    });
    site.domain = address || host.find('.') == std::string::npos ? "" : RegisteredDomain(host);
    return true;
}

WatchConfig ReadWatchConfig(const std::string &ini) {
    WatchConfig cfg;
    cfg.enabled = IniGetInt(ini, kSection, "Enabled", 1) != 0;
    cfg.seoSites = IniGetInt(ini, kSection, "SeoSites", 1) != 0;
    int failures = IniGetInt(ini, kSection, "Failures", 2);
    cfg.failuresBeforeDown = failures <= 0 ? 2 : std::min(failures, 20);
    cfg.httpMinutes = Minutes(IniGetInt(ini, kSection, "HttpMinutes", 5), 5);
    cfg.thresholds = ParseThresholds(IniGetString(ini, kSection, "Days", "30,14,7,1"));
    cfg.caFile = IniGetString(ini, kSection, "CaFile", "");
    int count = std::clamp(IniGetInt(ini, kSection, "Count", 0), 0, kMaxWatchedUserSites);
    for (int slot = 1; slot <= count; ++slot) {
        std::string sec = SiteSection(slot);
        WatchedSite site;
        if (!ParseWatchedUrl(IniGetString(ini, sec.c_str(), "Url", ""), site))
            continue;
        site.slot = slot;
        site.httpMinutes = Minutes(IniGetInt(ini, sec.c_str(), "HttpMinutes", 0), cfg.httpMinutes);
        site.keyword = IniGetString(ini, sec.c_str(), "Keyword", "");
        int rule = IniGetInt(ini, sec.c_str(), "KeywordRule", 0);
        site.rule = site.keyword.empty() ? KeywordRule::None
                    : rule == 1          ? KeywordRule::MustAppear
                    : rule == 2          ? KeywordRule::MustNotAppear
                                         : KeywordRule::None;
        cfg.userSites.push_back(std::move(site));
    }
    return cfg;
}

bool WriteWatchConfig(const std::string &ini, const WatchConfig &cfg) {
    int oldCount = std::clamp(IniGetInt(ini, kSection, "Count", 0), 0, kMaxWatchedUserSites);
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
    for (const auto &u : userSites)
        if (hosts.insert(u.name).second)
            out.push_back(u);
    return out;
}

} // namespace norvex
