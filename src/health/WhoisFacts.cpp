#include "health/WhoisFacts.h"

#include "health/AnswerText.h"
#include "health/RegistryDate.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace norvex {
namespace {

enum class Field { Expires, Created, Updated, Registrar, NameServer, Status };

enum LabelFlag : unsigned {
    kColon = 0,          // the value follows a colon (or '=', or the label alone ends the line)
    kBare = 1,           // the value may also follow after blanks only
    kNumbered = 2,       // digits may follow the label ("ns_name_01")
    kDateInBrackets = 4, // the date stands in parentheses after other words
};

struct LabelRow {
    Field field;
    const char8_t *label; // lower case, single blanks; compared without regard to ASCII case
    unsigned flags;
};

// Every label a registry writes before a fact.  A new registry is a row here.  Labels are
// matched at the start of a line (after indentation, list marks and "[ ]"), followed by
// dot leaders and a colon, or standing alone on the line with the value on the lines
// under it.
constexpr LabelRow kLabels[] = {
    // Expiry.
    {Field::Expires, u8"registry expiry date", kColon},
    {Field::Expires, u8"registrar registration expiration date", kColon},
    {Field::Expires, u8"registration expiration date", kColon},
    {Field::Expires, u8"domain expiration date", kColon},
    {Field::Expires, u8"domain expiry date", kColon},
    {Field::Expires, u8"domain expires", kColon},
    {Field::Expires, u8"expiration date", kColon},
    {Field::Expires, u8"expiration time", kColon},
    {Field::Expires, u8"expiry date", kColon},
    {Field::Expires, u8"expire date", kColon},
    {Field::Expires, u8"expire-date", kColon},
    {Field::Expires, u8"expires on", kBare},
    {Field::Expires, u8"expires at", kColon},
    {Field::Expires, u8"expires", kColon},
    {Field::Expires, u8"expire", kColon},
    {Field::Expires, u8"expiry", kColon},
    {Field::Expires, u8"record expires on", kBare},
    {Field::Expires, u8"record expired", kColon},
    {Field::Expires, u8"exp date", kColon},
    {Field::Expires, u8"paid-till", kColon},
    {Field::Expires, u8"valid until", kColon},
    {Field::Expires, u8"validity", kColon},
    {Field::Expires, u8"renewal date", kColon},
    {Field::Expires, u8"domain_datebilleduntil", kColon},
    {Field::Expires, u8"billed until", kColon},
    {Field::Expires, u8"date d'expiration", kColon},
    {Field::Expires, u8"fecha de expiración", kColon},
    {Field::Expires, u8"fecha de vencimiento", kColon},
    {Field::Expires, u8"data de expiração", kColon},
    {Field::Expires, u8"data de validade", kColon},
    {Field::Expires, u8"ablaufdatum", kColon},
    {Field::Expires, u8"有效期至", kColon},
    {Field::Expires, u8"到期时间", kColon},
    {Field::Expires, u8"到期日期", kColon},
    {Field::Expires, u8"到期日", kColon},
    {Field::Expires, u8"过期时间", kColon},
    {Field::Expires, u8"過期日", kColon},
    {Field::Expires, u8"到期日期", kColon},
    {Field::Expires, u8"有効期限", kColon},
    {Field::Expires, u8"사용 종료일", kColon},
    // JPRS writes the expiry of organisational names in brackets after the state.
    {Field::Expires, u8"state", kDateInBrackets},
    {Field::Expires, u8"状態", kDateInBrackets},
    // Creation.
    {Field::Created, u8"creation date", kColon},
    {Field::Created, u8"created", kColon},
    {Field::Created, u8"created on", kColon},
    {Field::Created, u8"created date", kColon},
    {Field::Created, u8"create date", kColon},
    {Field::Created, u8"domain created", kColon},
    {Field::Created, u8"domain record activated", kColon},
    {Field::Created, u8"domain create date", kColon},
    {Field::Created, u8"registered", kColon},
    {Field::Created, u8"registered on", kColon},
    {Field::Created, u8"registered date", kColon},
    {Field::Created, u8"registration date", kColon},
    {Field::Created, u8"registration time", kColon},
    {Field::Created, u8"domain registration date", kColon},
    {Field::Created, u8"first registration date", kColon},
    {Field::Created, u8"record created on", kBare},
    {Field::Created, u8"record created", kColon},
    {Field::Created, u8"domain name commencement date", kColon},
    {Field::Created, u8"domain_dateregistered", kColon},
    {Field::Created, u8"fecha de registro", kColon},
    {Field::Created, u8"fecha de creación", kColon},
    {Field::Created, u8"fecha de creacion", kColon},
    {Field::Created, u8"注册时间", kColon},
    {Field::Created, u8"注册日期", kColon},
    {Field::Created, u8"創建日", kColon},
    {Field::Created, u8"登録年月日", kColon},
    {Field::Created, u8"등록일", kColon},
    // Last change.
    {Field::Updated, u8"updated date", kColon},
    {Field::Updated, u8"updated", kColon},
    {Field::Updated, u8"updated on", kColon},
    {Field::Updated, u8"update date", kColon},
    {Field::Updated, u8"last updated", kColon},
    {Field::Updated, u8"last updated on", kColon},
    {Field::Updated, u8"last updated date", kColon},
    {Field::Updated, u8"last update", kColon},
    {Field::Updated, u8"last-update", kColon},
    {Field::Updated, u8"last-updated", kColon},
    {Field::Updated, u8"last modified", kColon},
    {Field::Updated, u8"last-modified", kColon},
    {Field::Updated, u8"modified", kColon},
    {Field::Updated, u8"modified date", kColon},
    {Field::Updated, u8"modification date", kColon},
    {Field::Updated, u8"changed", kColon},
    {Field::Updated, u8"domain last updated date", kColon},
    {Field::Updated, u8"domain record last updated", kColon},
    {Field::Updated, u8"record last updated on", kBare},
    {Field::Updated, u8"domain_datelastmodified", kColon},
    {Field::Updated, u8"last update on", kColon},
    {Field::Updated, u8"ultima actualizacion", kColon},
    {Field::Updated, u8"última actualización", kColon},
    {Field::Updated, u8"更新时间", kColon},
    {Field::Updated, u8"最終更新", kColon},
    {Field::Updated, u8"최근 정보 변경일", kColon},
    // Registrar.
    {Field::Registrar, u8"registrar", kColon},
    {Field::Registrar, u8"registrar name", kColon},
    {Field::Registrar, u8"registrar_name", kColon},
    {Field::Registrar, u8"registrar organization", kColon},
    {Field::Registrar, u8"registrar organisation", kColon},
    {Field::Registrar, u8"sponsoring registrar", kColon},
    {Field::Registrar, u8"sponsoring registrar organization", kColon},
    {Field::Registrar, u8"registration service provider", kColon},
    {Field::Registrar, u8"current registrar", kColon},
    {Field::Registrar, u8"current registar", kColon},
    {Field::Registrar, u8"authorized agency", kColon},
    {Field::Registrar, u8"注册商", kColon},
    {Field::Registrar, u8"注册服务机构", kColon},
    {Field::Registrar, u8"등록대행자", kColon},
    // Name servers.
    {Field::NameServer, u8"name server", kColon | kNumbered},
    {Field::NameServer, u8"name servers", kColon},
    {Field::NameServer, u8"name servers information", kColon},
    {Field::NameServer, u8"name server information", kColon},
    {Field::NameServer, u8"nameserver", kColon | kNumbered},
    {Field::NameServer, u8"nameservers", kColon},
    {Field::NameServer, u8"nserver", kColon | kNumbered},
    {Field::NameServer, u8"ns_name_", kColon | kNumbered},
    {Field::NameServer, u8"domain servers", kColon},
    {Field::NameServer, u8"domain servers in listed order", kColon},
    {Field::NameServer, u8"domain nameservers", kColon},
    {Field::NameServer, u8"domain name servers", kColon},
    {Field::NameServer, u8"servidor(es) de nombres de dominio", kColon},
    {Field::NameServer, u8"servidores de nombres", kColon},
    {Field::NameServer, u8"host name", kColon},
    {Field::NameServer, u8"hostname", kColon},
    {Field::NameServer, u8"primary server", kColon},
    {Field::NameServer, u8"secondary server", kColon},
    {Field::NameServer, u8"dns servers", kColon},
    {Field::NameServer, u8"ネームサーバ", kColon},
    {Field::NameServer, u8"域名服务器", kColon},
    // Status.
    {Field::Status, u8"domain status", kColon},
    {Field::Status, u8"status", kColon},
    {Field::Status, u8"state", kColon},
    {Field::Status, u8"registration status", kColon},
    {Field::Status, u8"query_status", kColon},
    {Field::Status, u8"域名状态", kColon},
};

// Keys inside a registrar block that hold its name, best first.
constexpr const char8_t *kRegistrarNameKeys[] = {
    u8"organization", u8"organisation", u8"organization name",
    u8"org",          u8"name",         u8"registrar name"};

// "[Section]" headers whose lines describe the whois service, not the domain.
constexpr const char8_t *kIgnoredSections[] = {u8"whois", u8"disclaimer"};

std::string_view U8View(const char8_t *s) {
    return reinterpret_cast<const char *>(s);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}
std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = Lower(c);
    return out;
}
// Lower case with every run of blanks made one space.
std::string NormalKey(std::string_view s) {
    std::string out;
    for (char c : TrimView(s)) {
        if (IsBlank(c)) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += Lower(c);
        }
    }
    return out;
}

constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";

struct Line {
    size_t indent = 0;
    std::string_view body;  // trimmed, list marks removed
    std::string bracketKey; // the normalised key of a "[Key] value" line, else empty
    std::string_view rest;  // what follows "]" on such a line
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view raw =
            text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        Line l;
        while (l.indent < raw.size() && IsBlank(raw[l.indent]))
            ++l.indent;
        std::string_view b = TrimView(raw);
        // List marks: "** Domain Servers:" and JPRS's "a. [Domain Name]".
        while (!b.empty() && b.front() == '*')
            b = TrimView(b.substr(1));
        if (b.size() > 3 && b[0] >= 'a' && b[0] <= 'z' && b[1] == '.' && IsBlank(b[2])) {
            std::string_view after = TrimView(b.substr(2));
            if (!after.empty() && after.front() == '[')
                b = after;
        }
        l.body = b;
        if (!b.empty() && b.front() == '[') {
            size_t close = b.find(']');
            if (close != std::string_view::npos) {
                l.bracketKey = NormalKey(b.substr(1, close - 1));
                l.rest = TrimView(b.substr(close + 1));
                if (l.rest.substr(0, 1) == ":")
                    l.rest = TrimView(l.rest.substr(1));
            }
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

// Where the value starts when `body` begins with `label`; nothing when it does not.
std::optional<std::string_view> MatchLabel(const Line &line, const LabelRow &row) {
    std::string_view label = U8View(row.label);
    if (!line.bracketKey.empty()) {
        std::string key = line.bracketKey;
        if (row.flags & kNumbered)
            while (!key.empty() && key.back() >= '0' && key.back() <= '9')
                key.pop_back();
        if (TrimView(key) != label)
            return std::nullopt;
        return line.rest;
    }
    std::string_view b = line.body;
    size_t i = 0;
    for (size_t j = 0; j < label.size(); ++j) {
        if (label[j] == ' ') {
            if (i >= b.size() || !IsBlank(b[i]))
                return std::nullopt;
            while (i < b.size() && IsBlank(b[i]))
                ++i;
        } else {
            if (i >= b.size() || Lower(b[i]) != label[j])
                return std::nullopt;
            ++i;
        }
    }
    if (row.flags & kNumbered) {
        size_t k = i;
        while (k < b.size() && IsBlank(b[k]))
            ++k;
        if (k < b.size() && b[k] >= '0' && b[k] <= '9') {
            while (k < b.size() && b[k] >= '0' && b[k] <= '9')
                ++k;
            i = k;
        }
    }
    size_t k = i;
    while (k < b.size() && (IsBlank(b[k]) || b[k] == '.'))
        ++k;
    if (k == b.size())
        return std::string_view();
    if (b[k] == ':' || b[k] == '=')
        return TrimView(b.substr(k + 1));
    if (b.substr(k, kFullWidthColon.size()) == kFullWidthColon)
        return TrimView(b.substr(k + kFullWidthColon.size()));
    if ((row.flags & kBare) && k > i && IsBlank(b[i]))
        return TrimView(b.substr(k));
    return std::nullopt;
}

// "Key: value" with a plain word key (no dot, no bracket), as opposed to a value line
// such as "ns1.example.net [192.0.2.1]" or "registered before 1 January 1996".
bool KeyOf(std::string_view body, std::string &key, std::string_view &value) {
    size_t colon = body.find(':');
    size_t wide = body.find(kFullWidthColon);
    size_t cut = std::min(colon, wide);
    if (cut == std::string_view::npos || cut == 0 || cut > 48)
        return false;
    std::string_view k = body.substr(0, cut);
    auto c0 = static_cast<unsigned char>(k.front());
    if (!((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z') || c0 >= 0x80))
        return false;
    for (char c : k)
        if (c == '.' || c == '[' || c == '(' || c == '/' || c == '@')
            return false;
    if (cut + 1 < body.size() && body[cut] == ':' && body[cut + 1] == '/')
        return false; // a URL
    key = NormalKey(k);
    value = TrimView(body.substr(cut + (cut == colon ? 1 : kFullWidthColon.size())));
    return true;
}

// The lines under a label that stands alone (or starts a list): non-blank lines that are
// indented deeper than the label, or that are not "Key: value" lines themselves.
std::vector<const Line *> BlockUnder(const std::vector<Line> &lines, size_t at, bool deeperOnly,
                                     bool skipBlanksFirst, size_t most = SIZE_MAX) {
    std::vector<const Line *> out;
    size_t j = at + 1;
    // A rule line ("-----") may underline the label.
    if (j < lines.size() && !lines[j].body.empty() &&
        lines[j].body.find_first_not_of("-=_") == std::string_view::npos)
        ++j;
    if (skipBlanksFirst)
        while (j < lines.size() && lines[j].body.empty() && j < at + 3)
            ++j;
    for (; j < lines.size() && out.size() < most; ++j) {
        const Line &l = lines[j];
        if (l.body.empty())
            break;
        std::string key;
        std::string_view value;
        bool deeper = l.indent > lines[at].indent;
        if (!deeper && (deeperOnly || KeyOf(l.body, key, value) || !l.bracketKey.empty()))
            break;
        out.push_back(&l);
    }
    return out;
}

std::optional<std::string> HostName(std::string_view value) {
    std::string key;
    std::string_view v;
    if (KeyOf(value, key, v))
        value = v;
    if (value.size() > 2 && (value[0] == '-' || value[0] == '*') && IsBlank(value[1]))
        value = TrimView(value.substr(2)); // a list bullet
    size_t end = 0;
    while (end < value.size() && !IsBlank(value[end]) && value[end] != ',' && value[end] != '[' &&
           value[end] != '(' && value[end] != '|')
        ++end;
    std::string host = LowerAscii(value.substr(0, end));
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    bool letter = false;
    for (char c : host) {
        if (c >= 'a' && c <= 'z')
            letter = true;
        else if (!((c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'))
            return std::nullopt;
    }
    if (!letter || host.find('.') == std::string::npos)
        return std::nullopt;
    return host;
}

std::string CleanStatus(std::string_view v) {
    for (std::string_view cut : {std::string_view(" http"), std::string_view("(http"),
                                 std::string_view(" ("), std::string_view("(")}) {
        size_t at = v.find(cut);
        if (at != std::string_view::npos && at > 0)
            v = v.substr(0, at);
    }
    return std::string(TrimView(v));
}

std::string CleanRegistrar(std::string_view v) {
    for (std::string_view cut :
         {std::string_view(" [Tag ="), std::string_view("(http"), std::string_view(" (http"),
          std::string_view(" http://"), std::string_view(" https://")}) {
        size_t at = v.find(cut);
        if (at != std::string_view::npos && at > 0)
            v = v.substr(0, at);
    }
    return std::string(TrimView(v));
}

// A list without repeats (ASCII case ignored) and of bounded length: a hostile answer
// with tens of thousands of entries costs one look-up each and keeps the first ones.
class UniqueList {
public:
    explicit UniqueList(std::vector<std::string> &list) : list_(list) {}
    bool Full() const { return list_.size() >= kMaxListed; }
    void Add(std::string value) {
        if (value.empty() || Full())
            return;
        if (seen_.insert(LowerAscii(value)).second)
            list_.push_back(std::move(value));
    }

private:
    std::vector<std::string> &list_;
    std::unordered_set<std::string> seen_;
};

class Extractor {
public:
    Extractor(std::string_view utf8, std::string_view domain)
        : lines_(SplitLines(utf8)), order_(DayOrderFor(domain)) {}

    void Run(DomainFacts &f) {
        UniqueList nameServers(f.nameServers), status(f.status);
        nameServers_ = &nameServers;
        status_ = &status;
        bool ignored = false;
        for (size_t i = 0; i < lines_.size(); ++i) {
            const Line &l = lines_[i];
            if (!l.bracketKey.empty() && l.rest.empty()) {
                ignored = false;
                for (const char8_t *name : kIgnoredSections)
                    ignored = ignored || l.bracketKey == U8View(name);
            }
            if (ignored || l.body.empty() || l.body.front() == '%' || l.body.front() == '#' ||
                l.body.substr(0, 3) == ">>>")
                continue;
            for (const LabelRow &row : kLabels) {
                auto value = MatchLabel(l, row);
                if (value)
                    Take(f, row, i, *value);
            }
        }
    }

private:
    std::optional<CivilDate> DateFrom(std::string_view v, unsigned flags) const {
        if (flags & kDateInBrackets) {
            size_t open = v.find('(');
            if (open == std::string_view::npos)
                return std::nullopt;
            v = v.substr(open + 1);
        }
        return ParseRegistryDate(v, order_);
    }

    void TakeDate(std::optional<CivilDate> &slot, const LabelRow &row, size_t at,
                  std::string_view value) {
        if (slot)
            return;
        if (!value.empty()) {
            slot = DateFrom(value, row.flags);
            return;
        }
        auto block = BlockUnder(lines_, at, false, false);
        if (!block.empty())
            slot = DateFrom(block.front()->body, row.flags);
    }

    void Take(DomainFacts &f, const LabelRow &row, size_t at, std::string_view value) {
        switch (row.field) {
        case Field::Expires:
            TakeDate(f.expires, row, at, value);
            break;
        case Field::Created:
            TakeDate(f.created, row, at, value);
            break;
        case Field::Updated:
            TakeDate(f.updated, row, at, value);
            break;
        case Field::Registrar:
            if (f.registrar.empty())
                f.registrar = value.empty() ? RegistrarBlock(at) : CleanRegistrar(value);
            break;
        case Field::NameServer:
            if (nameServers_->Full())
                break;
            if (auto host = HostName(value))
                nameServers_->Add(*host);
            for (const Line *l :
                 BlockUnder(lines_, at, !value.empty(), value.empty(), kMaxListed))
                if (auto host = HostName(l->body))
                    nameServers_->Add(*host);
            break;
        case Field::Status:
            if (status_->Full())
                break;
            if (!value.empty())
                status_->Add(CleanStatus(value));
            else
                for (const Line *l : BlockUnder(lines_, at, false, false, kMaxListed))
                    status_->Add(CleanStatus(l->body));
            break;
        }
    }

    // "Registrar:" alone: the name under it, from a name key when the block has one.
    std::string RegistrarBlock(size_t at) const {
        std::vector<const Line *> block = BlockUnder(lines_, at, false, false);
        // Some registries put the keys straight under, at the same indentation: the
        // lines up to the next blank one are searched for a name key only.
        std::vector<const Line *> keyed = block;
        if (block.empty())
            for (size_t j = at + 1; j < lines_.size() && !lines_[j].body.empty(); ++j)
                keyed.push_back(&lines_[j]);
        for (const char8_t *want : kRegistrarNameKeys) {
            for (const Line *l : keyed) {
                std::string key;
                std::string_view v;
                if (KeyOf(l->body, key, v) && key == U8View(want) && !v.empty())
                    return CleanRegistrar(v);
            }
        }
        for (const Line *l : block) {
            std::string key;
            std::string_view v;
            if (!KeyOf(l->body, key, v))
                return CleanRegistrar(l->body);
        }
        return {};
    }

    std::vector<Line> lines_;
    DayOrder order_;
    UniqueList *nameServers_ = nullptr;
    UniqueList *status_ = nullptr;
};

} // namespace

DomainFacts ExtractWhoisFactsUtf8(std::string_view utf8, std::string_view domain) {
    DomainFacts f;
    f.domain = LowerAscii(domain);
    f.source = FactsSource::Whois;
    Extractor(utf8, domain).Run(f);
    return f;
}

DomainFacts ExtractWhoisFacts(std::string_view raw, std::string_view domain) {
    return ExtractWhoisFactsUtf8(DecodeAnswer(raw, domain).utf8, domain);
}

} // namespace norvex
