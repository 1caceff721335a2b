/*
 * Turns an RDAP domain answer into DomainFacts. The text is parsed with nlohmann::json without
 * exceptions, then events, the registrar entity, name servers, status and one related link are
 * each read on their own, so a missing or malformed part leaves only that field empty. Helpers
 * return empty strings or null rather than failing. LooksLikeRdapJson is the gate that decides
 * whether saved text is handed to ParseRdapDomain.
 */
#include "health/RdapFacts.h"

#include "health/RegistryDate.h"
#include "platform/Ascii.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

namespace norvex {
namespace {

using nlohmann::json;

// Empty when the key is absent or holds a non-string, so callers test emptiness instead of type.
std::string Str(const json &j, const char *key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool HasRole(const json &entity, std::string_view role) {
    auto it = entity.find("roles");
    if (it == entity.end() || !it->is_array())
        return false;
    for (const json &r : *it)
        if (r.is_string() && r.get<std::string>() == role)
            return true;
    return false;
}

// The vCard property `name` ("fn", "org") of an entity's jCard.
std::string VcardText(const json &entity, std::string_view name) {
    // A jCard is ["vcard", [properties]] and each property is [name, parameters, type, value], so
    // the value sits at index 3; a structured value such as a multi-part org yields its first
    // string.
    auto it = entity.find("vcardArray");
    if (it == entity.end() || !it->is_array() || it->size() < 2 || !(*it)[1].is_array())
        return {};
    for (const json &prop : (*it)[1]) {
        if (!prop.is_array() || prop.size() < 4 || !prop[0].is_string() ||
            prop[0].get<std::string>() != name)
            continue;
        const json &v = prop[3];
        if (v.is_string())
            return v.get<std::string>();
        if (v.is_array() && !v.empty() && v[0].is_string())
            return v[0].get<std::string>();
    }
    return {};
}

// Checks this level for a registrar before descending into nested "entities", so a registrar at
// the top wins over a deeper one. Depths 0 to 3 are searched, which bounds recursion on deeply
// nested answers.
const json *FindRegistrar(const json &entities, int depth) {
    if (!entities.is_array() || depth > 3)
        return nullptr;
    for (const json &e : entities)
        if (e.is_object() && HasRole(e, "registrar"))
            return &e;
    for (const json &e : entities) {
        if (!e.is_object())
            continue;
        auto inner = e.find("entities");
        if (inner != e.end())
            if (const json *found = FindRegistrar(*inner, depth + 1))
                return found;
    }
    return nullptr;
}

// "NS1.Example.COM." becomes "ns1.example.com", so both spellings count as one host in the
// duplicate check below.
std::string LowerHost(std::string s) {
    s = AsciiLower(s);
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

} // namespace

// Text whose first non-blank character is not '{' is refused without parsing.
bool LooksLikeRdapJson(std::string_view text) {
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos || text[i] != '{')
        return false;
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    return j.is_object() && (j.contains("objectClassName") || j.contains("rdapConformance"));
}

std::optional<RdapDomain> ParseRdapDomain(std::string_view text, std::string_view domain) {
    // With exceptions off, invalid JSON gives a discarded value, which is not an object, so the
    // result is nullopt.
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_object())
        return std::nullopt;
    std::string cls = Str(j, "objectClassName");
    // Accepts class "domain", or no class with an ldhName; {"objectClassName":"nameserver"} is
    // refused.
    if (cls != "domain" && !(cls.empty() && j.contains("ldhName")))
        return std::nullopt;

    RdapDomain out;
    DomainFacts &f = out.facts;
    f.source = FactsSource::Rdap;
    // A caller-given domain takes precedence over the answer's own ldhName.
    f.domain = LowerHost(std::string(domain.empty() ? Str(j, "ldhName") : std::string(domain)));

    if (auto ev = j.find("events"); ev != j.end() && ev->is_array()) {
        for (const json &e : *ev) {
            if (!e.is_object())
                continue;
            std::string action = Str(e, "eventAction");
            std::optional<CivilDate> *slot = nullptr;
            if (action == "expiration")
                slot = &f.expires;
            else if (action == "registration")
                slot = &f.created;
            else if (action == "last changed")
                slot = &f.updated;
            // The first event of each action that parses wins; if a date does not parse, the slot
            // stays empty and a later event with the same action may still fill it.
            if (slot && !*slot)
                *slot = ParseRegistryDate(Str(e, "eventDate"));
        }
    }
    if (auto ents = j.find("entities"); ents != j.end()) {
        // Name falls back from vCard "fn" to "org" to the entity's handle.
        if (const json *r = FindRegistrar(*ents, 0)) {
            f.registrar = VcardText(*r, "fn");
            if (f.registrar.empty())
                f.registrar = VcardText(*r, "org");
            if (f.registrar.empty())
                f.registrar = Str(*r, "handle");
        }
    }
    if (auto ns = j.find("nameservers"); ns != j.end() && ns->is_array()) {
        std::unordered_set<std::string> seen;
        for (const json &n : *ns) {
            // The cap counts distinct hosts kept, not entries read.
            if (f.nameServers.size() >= kMaxListed)
                break;
            if (!n.is_object())
                continue;
            // unicodeName is used only when ldhName is missing or empty.
            std::string host = LowerHost(Str(n, "ldhName"));
            if (host.empty())
                host = LowerHost(Str(n, "unicodeName"));
            if (!host.empty() && seen.insert(host).second)
                f.nameServers.push_back(host);
        }
    }
    // Status strings are kept as given, duplicates included, up to kMaxListed.
    if (auto st = j.find("status"); st != j.end() && st->is_array())
        for (const json &s : *st)
            if (s.is_string() && f.status.size() < kMaxListed)
                f.status.push_back(s.get<std::string>());
    if (auto links = j.find("links"); links != j.end() && links->is_array()) {
        for (const json &l : *links) {
            if (!l.is_object() || Str(l, "rel") != "related")
                continue;
            std::string href = Str(l, "href");
            std::string type = Str(l, "type");
            // Only https: the link comes from an answer, and is followed without asking.
            if (LowerHost(href.substr(0, 8)) == "https://" && href.size() <= 2048 &&
                href.find("/domain/") != std::string::npos &&
                (type.empty() || type == "application/rdap+json")) {
                out.registrarLink = href;
                break;
            }
        }
    }
    return out;
}

} // namespace norvex
