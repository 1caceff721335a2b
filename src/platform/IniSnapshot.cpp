#include "platform/IniSnapshot.h"

#include "platform/IniText.h"

#include <cstring>

namespace norvex {

using namespace ini;

IniSnapshot::IniSnapshot(const std::string &path) {
    std::string text;
    if (ReadFile(path, text) == ReadStatus::Ok)
        Parse(text);
}

IniSnapshot IniSnapshot::FromText(std::string_view text) {
    IniSnapshot s;
    s.Parse(text);
    return s;
}

void IniSnapshot::Parse(std::string_view text) {
    Line line;
    Scanner scan(text);
    // Keys before the first section belong to none and are never found.
    while (scan.Next(line)) {
        if (line.kind == Kind::Section)
            sections_.push_back({std::string(line.name), {}});
        else if (line.kind == Kind::Key && !sections_.empty())
            sections_.back().keys.emplace_back(line.name, StripQuotes(line.value));
    }
}

// Only the first section of a name is looked in, and in it the first key of a name,
// as the per-key reader does.
const std::string *IniSnapshot::Find(const char *section, const char *key) const {
    if (!section || !key)
        return nullptr;
    std::string_view s = TrimBlanks(section), k = TrimBlanks(key);
    for (const Section &sec : sections_) {
        if (!NameEquals(sec.name, s))
            continue;
        for (const auto &[name, value] : sec.keys) {
            if (NameEquals(name, k))
                return &value;
        }
        return nullptr;
    }
    return nullptr;
}

size_t IniSnapshot::GetString(const char *section, const char *key, const char *def, char *buf,
                              size_t size) const {
    if (!buf || size == 0)
        return 0;
    const std::string *v = Find(section, key);
    std::string_view src = v ? std::string_view(*v) : DefaultValue(def);
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(buf, src.data(), n);
    buf[n] = '\0';
    return n;
}

std::string IniSnapshot::GetString(const char *section, const char *key, const char *def) const {
    const std::string *v = Find(section, key);
    return v ? *v : std::string(DefaultValue(def));
}

int IniSnapshot::GetInt(const char *section, const char *key, int def) const {
    const std::string *v = Find(section, key);
    if (!v || v->empty())
        return def;
    return ParseInt(*v);
}

} // namespace norvex
