#include "seo/EngineDefs.h"

#include "platform/Codepage.h"
#include "platform/Endpoints.h"
#include "platform/Logger.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "seo/SeoEngines.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace norvex {
namespace {

constexpr size_t kMaxFileBytes = 256 * 1024;
constexpr size_t kMaxEngines = 32;
constexpr size_t kMaxText = 512;

std::string Text(const char *s) {
    return s ? std::string(s) : std::string();
}

bool NameOk(const std::string &name) {
    if (name.empty() || name.size() > 32)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// A UTF-8 text field as program text; nullopt (with the reason) when it is not text or
// too long.
std::optional<std::string> Field(const nlohmann::json &o, const char *key, std::string &why) {
    auto it = o.find(key);
    if (it == o.end())
        return std::nullopt;
    if (!it->is_string() || it->get_ref<const std::string &>().size() > kMaxText) {
        why = std::string("“") + key + "”不是文本或太长";
        return std::nullopt;
    }
    return Utf8ToCp936(it->get_ref<const std::string &>());
}

// One query object onto `q`; false with `why` when something in it is wrong.
bool ApplyQuery(const nlohmann::json &o, EngineQuery &q, std::string &why) {
    if (o.is_null()) {
        q = EngineQuery{};
        return true;
    }
    if (!o.is_object()) {
        why = "查询不是对象";
        return false;
    }
    EngineQuery next = q;
    next.asked = true;
    for (auto [key, into] : {std::pair{"endpoint", &next.endpointKey}, {"base", &next.base},
                             {"path", &next.path}, {"end", &next.endMarker}}) {
        if (auto v = Field(o, key, why))
            *into = *v;
        else if (!why.empty())
            return false;
    }
    if (auto it = o.find("markers"); it != o.end()) {
        if (!it->is_array() || it->empty() || it->size() > 2) {
            why = "“markers”应为一个或两个文本";
            return false;
        }
        std::vector<std::string> markers;
        for (const auto &m : *it) {
            if (!m.is_string() || m.get_ref<const std::string &>().empty() ||
                m.get_ref<const std::string &>().size() > kMaxText) {
                why = "“markers”应为一个或两个非空文本";
                return false;
            }
            markers.push_back(Utf8ToCp936(m.get_ref<const std::string &>()));
        }
        next.firstMarker = markers[0];
        next.secondMarker = markers.size() > 1 ? markers[1] : std::string();
    }
    if (next.path.empty() || FormatSeoUrl(next.path, "example.com").empty()) {
        why = "“path”应含一个 %s（网站），其余的 % 写作 %%";
        return false;
    }
    if (next.firstMarker.empty()) {
        why = "缺少“markers”";
        return false;
    }
    const std::string address = next.base.empty() ? Endpoint(next.endpointKey) : next.base;
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) {
        why = "没有可用的地址（“endpoint”或以 http(s):// 开头的“base”）";
        return false;
    }
    q = std::move(next);
    return true;
}

bool ApplyEntry(const nlohmann::json &o, std::vector<EngineDef> &defs, std::string &why) {
    if (!o.is_object()) {
        why = "条目不是对象";
        return false;
    }
    auto name = o.find("name");
    if (name == o.end() || !name->is_string() || !NameOk(name->get<std::string>())) {
        why = "“name”应为小写字母、数字、- 或 _ 组成的名称";
        return false;
    }
    const std::string n = name->get<std::string>();
    EngineDef *known = nullptr;
    for (EngineDef &d : defs)
        if (d.name == n)
            known = &d;
    EngineDef def = known ? *known : EngineDef{};
    def.name = n;
    if (auto label = Field(o, "label", why))
        def.label = *label;
    else if (!why.empty())
        return false;
    if (auto it = o.find("enabled"); it != o.end()) {
        if (!it->is_boolean()) {
            why = "“enabled”应为 true 或 false";
            return false;
        }
        def.enabled = it->get<bool>();
    }
    for (auto [key, mode] : {std::pair{"site", 0}, {"links", 1}})
        if (auto it = o.find(key); it != o.end() && !ApplyQuery(*it, def.query[mode], why)) {
            why = std::string(key) + "：" + why;
            return false;
        }
    if (!known) {
        if (def.label.empty() || !def.query[0].asked) {
            why = "新的搜索引擎需要“label”和“site”";
            return false;
        }
        if (defs.size() >= kMaxEngines) {
            why = "搜索引擎太多";
            return false;
        }
        defs.push_back(std::move(def));
    } else {
        *known = std::move(def);
    }
    return true;
}

std::string ReadSmallFile(const std::string &path, bool &present) {
    std::ifstream in(path, std::ios::binary);
    present = static_cast<bool>(in);
    if (!in)
        return {};
    std::string data;
    data.resize(kMaxFileBytes + 1);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

std::mutex &DefsMutex() {
    static std::mutex m;
    return m;
}

// What the files look like on disk (their paths, sizes and times of change): the
// definitions are read again when it changes, so a mended file counts at the next query.
std::string FilesStamp() {
    std::string stamp;
    for (const std::string &path : {UpdatedEnginesPath(), UserEnginesPath()}) {
        struct stat st {};
        stamp += path;
        if (::stat(path.c_str(), &st) == 0)
            stamp += Format(":%lld:%lld.%09ld", static_cast<long long>(st.st_size),
                            static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
        stamp += '\n';
    }
    return stamp;
}

struct Loaded {
    bool done = false;
    std::string stamp;
    std::vector<EngineDef> defs;
    std::vector<std::string> problems;
};

Loaded &State() {
    static Loaded s;
    return s;
}

void LoadLocked(Loaded &s) {
    s.stamp = FilesStamp();
    s.defs = BuiltInEngineDefs();
    s.problems.clear();
    for (const std::string &path : {UpdatedEnginesPath(), UserEnginesPath()}) {
        bool present = false;
        const std::string data = ReadSmallFile(path, present);
        if (!present)
            continue;
        const std::string file = path.substr(path.find_last_of('/') + 1);
        if (data.size() > kMaxFileBytes) {
            s.problems.push_back(file + ": 文件太大，未使用");
            continue;
        }
        EngineDefsResult r = ApplyEngineDefs(data, s.defs);
        for (const std::string &p : r.problems)
            s.problems.push_back(file + ": " + p);
    }
    for (const std::string &p : s.problems)
        LogWarning("seo", "engine definitions: " + p);
    s.done = true;
}

} // namespace

std::vector<EngineDef> BuiltInEngineDefs() {
    std::vector<EngineDef> out;
    for (const SeoEngine &e : SeoEngines()) {
        EngineDef d;
        d.name = e.field;
        d.label = e.reportName;
        d.builtIn = true;
        d.reading = d.name == "yodao"  ? EngineCountReading::Yodao
                    : d.name == "live" ? EngineCountReading::Live
                                       : EngineCountReading::Plain;
        for (int m = 0; m < 2; ++m) {
            if (!e.pathTemplate[m])
                continue;
            EngineQuery &q = d.query[m];
            q.asked = true;
            q.endpointKey = Text(e.endpointKey[m]);
            q.path = Text(e.pathTemplate[m]);
            q.firstMarker = Text(e.firstMarker[m]);
            q.secondMarker = Text(e.secondMarker[m]);
            q.endMarker = Text(e.endMarker[m]);
        }
        out.push_back(std::move(d));
    }
    return out;
}

EngineDefsResult ApplyEngineDefs(std::string_view json, std::vector<EngineDef> &defs) {
    EngineDefsResult r;
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        r.problems.push_back("不是有效的 JSON 对象，未使用");
        return r;
    }
    if (auto v = doc.find("version"); v != doc.end() && v->is_number_integer())
        r.version = v->get<int>();
    auto engines = doc.find("engines");
    if (engines == doc.end() || !engines->is_array()) {
        r.problems.push_back("缺少“engines”列表，未使用");
        return r;
    }
    std::vector<EngineDef> next = defs;
    int index = 0;
    for (const auto &entry : *engines) {
        std::string why;
        if (!ApplyEntry(entry, next, why))
            r.problems.push_back(Format("第 %d 项：", index + 1) + why + "，已跳过");
        ++index;
    }
    defs = std::move(next);
    r.ok = true;
    return r;
}

std::vector<EngineDef> CurrentEngineDefs() {
    std::lock_guard lock(DefsMutex());
    Loaded &s = State();
    if (!s.done || s.stamp != FilesStamp())
        LoadLocked(s);
    return s.defs;
}

void ReloadEngineDefs() {
    std::lock_guard lock(DefsMutex());
    LoadLocked(State());
}

std::vector<std::string> EngineDefsProblems() {
    std::lock_guard lock(DefsMutex());
    Loaded &s = State();
    if (!s.done || s.stamp != FilesStamp())
        LoadLocked(s);
    return s.problems;
}

std::optional<EngineDef> FindEngineDef(std::string_view name) {
    for (EngineDef &d : CurrentEngineDefs())
        if (d.name == name)
            return std::move(d);
    return std::nullopt;
}

std::string UserEnginesPath() {
    return SettingsDir() + "engines.json";
}

std::string UpdatedEnginesPath() {
    return SettingsDir() + "engines-update.json";
}

std::string EngineRequestTemplate(const EngineQuery &q) {
    if (!q.asked)
        return {};
    const std::string base = q.base.empty() ? Endpoint(q.endpointKey) : q.base;
    std::string out;
    out.reserve(base.size() + q.path.size() + 8);
    for (char c : base) {
        out += c;
        if (c == '%')
            out += '%';
    }
    out += q.path;
    return out;
}

} // namespace norvex
