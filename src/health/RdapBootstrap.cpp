#include "health/RdapBootstrap.h"

#include "platform/AtomicFile.h"
#include "platform/Endpoints.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/Ascii.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string_view>
#include <utility>
#include <sys/stat.h>

extern "C" const char kNorvexRdapBootstrap[];
extern "C" const unsigned long kNorvexRdapBootstrapSize;

namespace norvex {
namespace {

std::mutex g_mutex;
std::optional<RdapServices> g_loaded;
std::string g_loadedFrom;   // cache path looked at
int64_t g_loadedStamp = -1; // its modification time in ns when read, -1 when absent

int64_t Stamp(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::optional<std::string> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The services in use: the refreshed copy when it reads, else the shipped one.  The
// kept file is read again when it changes (another process refreshed it).
const RdapServices &Services() {
    std::string cache = RdapBootstrapCachePath();
    int64_t stamp = Stamp(cache);
    if (!g_loaded || g_loadedFrom != cache || g_loadedStamp != stamp) {
        g_loaded.reset();
        // The kept copy came from outside: it is held to the same checks as a fresh one.
        if (auto text = ReadFile(cache))
            g_loaded = CheckFetchedRdapBootstrap(*text).services;
        g_loadedFrom = cache;
        g_loadedStamp = stamp;
        if (!g_loaded)
            g_loaded = ParseRdapBootstrap(ShippedRdapBootstrap());
        if (!g_loaded)
            g_loaded = RdapServices{};
    }
    return *g_loaded;
}

} // namespace

std::optional<RdapServices> ParseRdapBootstrap(std::string_view text) {
    using nlohmann::json;
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    auto services = j.find("services");
    if (services == j.end() || !services->is_array())
        return std::nullopt;
    RdapServices out;
    if (auto p = j.find("publication"); p != j.end() && p->is_string())
        out.publication = p->get<std::string>();
    for (const json &svc : *services) {
        if (!svc.is_array() || svc.size() < 2 || !svc[0].is_array() || !svc[1].is_array())
            continue;
        std::string chosen;
        for (const json &u : svc[1]) {
            if (!u.is_string())
                continue;
            std::string url = u.get<std::string>();
            if (url.rfind("https://", 0) == 0 || (chosen.empty() && url.rfind("http://", 0) == 0))
                chosen = url;
            if (chosen.rfind("https://", 0) == 0)
                break;
        }
        if (chosen.empty())
            continue;
        if (chosen.back() != '/')
            chosen += '/';
        for (const json &t : svc[0]) {
            if (!t.is_string())
                continue;
            std::string tld = AsciiLower(t.get<std::string>());
            while (!tld.empty() && tld.front() == '.')
                tld.erase(tld.begin());
            while (!tld.empty() && tld.back() == '.')
                tld.pop_back();
            if (!tld.empty())
                out.base.emplace(tld, chosen);
        }
    }
    if (out.base.empty())
        return std::nullopt;
    return out;
}

BootstrapCheck CheckFetchedRdapBootstrap(std::string_view text) {
    using nlohmann::json;
    BootstrapCheck out;
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    auto version = j.is_object() ? j.find("version") : j.end();
    if (!j.is_object() || version == j.end() || *version != "1.0") {
        out.why = "不是 1.0 版的 RDAP 服务器列表";
        return out;
    }
    if (auto services = j.find("services"); services != j.end() && services->is_array())
        for (const json &svc : *services)
            if (svc.is_array() && svc.size() >= 2 && svc[1].is_array())
                for (const json &u : svc[1])
                    if (!u.is_string() || u.get<std::string>().rfind("https://", 0) != 0) {
                        std::string shown =
                            u.is_string() ? u.get<std::string>().substr(0, 100) : std::string("?");
                        for (char &c : shown)
                            if (c < 0x21 || c > 0x7E)
                                c = '?';
                        out.why = "列表中有不是 https 的服务器：" + shown;
                        return out;
                    }
    std::optional<RdapServices> parsed = ParseRdapBootstrap(text);
    if (!parsed) {
        out.why = "不是 RDAP 服务器列表";
        return out;
    }
    if (parsed->base.size() < kMinBootstrapSuffixes) {
        out.why = Format("列表只有 %zu 个域名后缀，不像完整的列表", parsed->base.size());
        return out;
    }
    for (const char *big : {"com", "net", "org"})
        if (!parsed->base.count(big)) {
            out.why = Format("列表中没有 .%s", big);
            return out;
        }
    out.services = std::move(parsed);
    return out;
}

std::string_view ShippedRdapBootstrap() {
    return {kNorvexRdapBootstrap, kNorvexRdapBootstrapSize};
}

std::string RdapBootstrapCachePath() {
    return DataDir() + "rdap-dns.json";
}

std::string RdapBaseFor(std::string_view domain) {
    std::string d = AsciiLower(domain);
    while (!d.empty() && d.back() == '.')
        d.pop_back();
    // Longest suffix first: "example.co.uk" asks for "co.uk", then "uk".
    for (size_t dot = d.find('.'); dot != std::string::npos; dot = d.find('.', dot + 1)) {
        std::string suffix = d.substr(dot + 1);
        std::string over = Endpoint("rdap." + suffix);
        if (!over.empty())
            return over.back() == '/' ? over : over + '/';
        std::lock_guard lock(g_mutex);
        const RdapServices &s = Services();
        if (auto it = s.base.find(suffix); it != s.base.end())
            return it->second;
    }
    // Registries with an RDAP server that the bootstrap file does not list.
    static constexpr std::pair<std::string_view, std::string_view> kOutsideBootstrap[] = {
        {"de", "https://rdap.denic.de/"},
        {"ch", "https://rdap.nic.ch/"},
        {"li", "https://rdap.nic.ch/"},
    };
    size_t dot = d.rfind('.');
    std::string_view tld = dot == std::string::npos ? std::string_view(d)
                                                    : std::string_view(d).substr(dot + 1);
    for (const auto &[suffix, base] : kOutsideBootstrap)
        if (tld == suffix)
            return std::string(base);
    return {};
}

bool RefreshRdapBootstrap(std::string *error) {
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    HttpRequest req;
    req.url = Endpoint("rdap.bootstrap", "https://data.iana.org") + "/rdap/dns.json";
    req.connectTimeoutMs = 10000;
    req.totalTimeoutMs = 30000;
    req.maxBody = 4u << 20;
    HttpResult r = HttpGet(req);
    if (!r.ok || r.status != 200)
        return fail(r.error.empty() ? "HTTP " + std::to_string(r.status) : r.error);
    if (BootstrapCheck check = CheckFetchedRdapBootstrap(r.body); !check.services)
        return fail(check.why);
    std::string path = RdapBootstrapCachePath();
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && !MakeDirs(path.substr(0, slash + 1)))
        return fail("cannot create " + path.substr(0, slash + 1));
    // A failed write leaves the cached file as it was.
    AtomicWriteOptions options;
    options.mode = 0644;
    AtomicWriteResult written = WriteFileAtomically(path, r.body, options);
    if (!written.Ok())
        return fail("cannot write " + path + ": " + std::strerror(written.err));
    std::lock_guard lock(g_mutex);
    g_loaded.reset();
    return true;
}

} // namespace norvex
