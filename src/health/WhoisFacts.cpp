#include "health/WhoisFacts.h"

#include "health/AnswerText.h"
#include "health/RegistryDate.h"
#include "health/WhoisLabels.h"
#include "platform/Ascii.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace norvex {
namespace {

using Field = WhoisField;
using LabelRow = WhoisLabel;

// Keys inside a registrar block that hold its name, best first.
constexpr const char8_t *kRegistrarNameKeys[] = {
    u8"organization", u8"organisation", u8"organization name",
    u8"org",          u8"name",         u8"registrar name"};

// "[Section]" headers whose lines describe the whois service, not the domain.
constexpr const char8_t *kIgnoredSections[] = {u8"whois", u8"disclaimer"};

// The states before a bracketed date ("[State] Connected (2027/06/30)") in which that
// date is the expiry; any other state's date (a deletion, say) is not taken.
constexpr std::string_view kStatesWithExpiry[] = {"connected", "active", "registered"};

std::string_view U8View(const char8_t *s) {
    return reinterpret_cast<const char *>(s);
}

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}
// The lower-case form of one UTF-8 letter of two bytes (Latin-1, Latin Extended-A,
// Greek, Cyrillic); the form keeps the byte length, so offsets in the folded text are
// offsets in the original.
char32_t FoldTwoByte(char32_t cp) {
    if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) || (cp >= 0x391 && cp <= 0x3AB) ||
        (cp >= 0x410 && cp <= 0x42F))
        return cp + 0x20;
    if (cp >= 0x400 && cp <= 0x40F)
        return cp + 0x50;
    bool evenUpper = (cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177) ||
                     (cp >= 0x460 && cp <= 0x4BF) || (cp >= 0x4D0 && cp <= 0x4FF);
    bool oddUpper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    if ((evenUpper && cp % 2 == 0) || (oddUpper && cp % 2 == 1))
        return cp + 1;
    return cp;
}

// Lower case of ASCII and of the two-byte letters above, byte for byte the same length.
std::string Fold(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x80) {
            out[i] = AsciiLower(out[i]);
        } else if (c >= 0xC2 && c <= 0xDF && i + 1 < out.size() &&
                   (static_cast<unsigned char>(out[i + 1]) & 0xC0) == 0x80) {
            char32_t cp =
                (char32_t(c & 0x1F) << 6) | (static_cast<unsigned char>(out[i + 1]) & 0x3F);
            char32_t low = FoldTwoByte(cp);
            if (low < 0x800) {
                out[i] = static_cast<char>(0xC0 | (low >> 6));
                out[i + 1] = static_cast<char>(0x80 | (low & 0x3F));
            }
            ++i;
        }
    }
    return out;
}

// Folded, with every run of blanks made one space.
std::string NormalKey(std::string_view s) {
    std::string out;
    for (char c : TrimView(s)) {
        if (IsBlank(c)) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else {
            out += c;
        }
    }
    return Fold(out);
}

constexpr std::string_view kFullWidthColon = "\xEF\xBC\x9A";

struct Line {
    size_t indent = 0;
    std::string_view body;  // trimmed, list marks removed
    std::string folded;     // body folded to lower case, same length
    std::string bracketKey; // the normalised key of a "[Key] value" line, else empty
    std::string_view rest;  // what follows "]" on such a line
};

// No-break spaces (U+00A0) and ideographic spaces (U+3000) become as many plain spaces
// as they have bytes, so labels and dates around them read as usual.
std::string WideBlanksAsSpaces(std::string_view utf8) {
    std::string out(utf8);
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '\xC2' && out[i + 1] == '\xA0')
            out.replace(i, 2, "  ");
        else if (out[i] == '\xE3' && i + 2 < out.size() && out[i + 1] == '\x80' &&
                 out[i + 2] == '\x80')
            out.replace(i, 3, "   ");
    }
    return out;
}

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
        l.folded = Fold(b);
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

bool IsSeparator(char c) {
    return IsBlank(c) || c == '-' || c == '_';
}

// Where `label` ends at the start of `folded`: a blank, '-' or '_' in the label takes a
// run of them in the text, anything else itself.
std::optional<size_t> MatchWords(std::string_view folded, std::string_view label) {
    size_t i = 0;
    for (char c : label) {
        if (IsSeparator(c)) {
            if (i >= folded.size() || !IsSeparator(folded[i]))
                return std::nullopt;
            while (i < folded.size() && IsSeparator(folded[i]))
                ++i;
        } else {
            if (i >= folded.size() || folded[i] != c)
                return std::nullopt;
            ++i;
        }
    }
    return i;
}

size_t SkipNumber(std::string_view b, size_t i) {
    size_t k = i;
    while (k < b.size() && IsBlank(b[k]))
        ++k;
    if (k < b.size() && b[k] >= '0' && b[k] <= '9') {
        while (k < b.size() && b[k] >= '0' && b[k] <= '9')
            ++k;
        return k;
    }
    return i;
}

struct LabelMatch {
    std::string_view value;
    DayOrder order = DayOrder::Unknown; // from a format note after the label
};

// The value after `label` when the line starts with it; nothing when it does not.
// A note in parentheses may stand between label and colon ("Expire (JJ/MM/AAAA) :",
// "Expiration Date (UTC):"); a date format in it says the order of day and month.
std::optional<LabelMatch> MatchLabel(const Line &line, const LabelRow &row) {
    std::string_view label = U8View(row.label);
    if ((row.flags & kDateInBrackets) && line.bracketKey.empty())
        return std::nullopt; // JPRS's bracketed layout only
    if (!line.bracketKey.empty()) {
        auto end = MatchWords(line.bracketKey, label);
        if (!end)
            return std::nullopt;
        size_t k = (row.flags & kNumbered) ? SkipNumber(line.bracketKey, *end) : *end;
        if (k != line.bracketKey.size())
            return std::nullopt;
        return LabelMatch{line.rest};
    }
    std::string_view b = line.body;
    auto end = MatchWords(line.folded, label);
    if (!end)
        return std::nullopt;
    size_t i = (row.flags & kNumbered) ? SkipNumber(b, *end) : *end;
    LabelMatch m;
    size_t k = i;
    while (k < b.size() && IsBlank(b[k]))
        ++k;
    if (k < b.size() && b[k] == '(' && k > i) {
        size_t close = b.find(')', k);
        if (close == std::string_view::npos || close - k > 32)
            return std::nullopt;
        m.order = DayOrderFromNote(b.substr(k + 1, close - k - 1));
        k = close + 1;
        i = k;
    }
    while (k < b.size() && (IsBlank(b[k]) || b[k] == '.'))
        ++k;
    if (k == b.size())
        return m;
    if (b[k] == ':' || b[k] == '=') {
        m.value = TrimView(b.substr(k + 1));
        return m;
    }
    if (b.substr(k, kFullWidthColon.size()) == kFullWidthColon) {
        m.value = TrimView(b.substr(k + kFullWidthColon.size()));
        return m;
    }
    if ((row.flags & kBare) && k > i && IsBlank(b[i])) {
        m.value = TrimView(b.substr(k));
        return m;
    }
    // A date may also stand in a column after a tab or a wider gap ("Expires\t2027-05-02");
    // it is taken only when it reads as a date, so prose after a label gives nothing.
    bool dateField =
        row.field == Field::Expires || row.field == Field::Created || row.field == Field::Updated;
    std::string_view gap = b.substr(i, k - i);
    if (dateField && gap.find_first_not_of(" \t") == std::string_view::npos &&
        (gap.find('\t') != std::string_view::npos || gap.size() >= 2)) {
        m.value = TrimView(b.substr(k));
        return m;
    }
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
    if (KeyOf(value, key, v)) {
        value = v;
    } else if (size_t colon = value.find(':');
               colon != std::string_view::npos && colon > 1 && value[colon - 1] == '.' &&
               value.substr(0, colon).find_first_not_of(
                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ .") ==
                   std::string_view::npos) {
        value = TrimView(value.substr(colon + 1)); // "Name..........: ns1.example.net"
    }
    if (value.size() > 2 && (value[0] == '-' || value[0] == '*') && IsBlank(value[1]))
        value = TrimView(value.substr(2)); // a list bullet
    size_t end = 0;
    while (end < value.size() && !IsBlank(value[end]) && value[end] != ',' && value[end] != '[' &&
           value[end] != '(' && value[end] != '|')
        ++end;
    std::string host = AsciiLower(value.substr(0, end));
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
        if (seen_.insert(AsciiLower(value)).second)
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
            for (const LabelRow &row : WhoisLabels()) {
                if (auto m = MatchLabel(l, row))
                    Take(f, row, i, *m);
            }
        }
    }

private:
    // The order of day and month: a format note at the label, else one after the date
    // ("05/06/2027 (DD/MM/YYYY)"), else the registry's.
    std::optional<CivilDate> DateFrom(std::string_view v, unsigned flags, DayOrder noted) const {
        if (flags & kDateInBrackets) {
            size_t open = v.find('(');
            if (open == std::string_view::npos)
                return std::nullopt;
            std::string state = NormalKey(v.substr(0, open));
            bool expiring = false;
            for (std::string_view known : kStatesWithExpiry)
                expiring = expiring || state == known;
            if (!expiring)
                return std::nullopt;
            v = v.substr(open + 1);
        }
        DayOrder order = noted;
        if (order == DayOrder::Unknown) {
            size_t open = v.find('(');
            size_t close = v.find(')', open == std::string_view::npos ? v.size() : open);
            if (open != std::string_view::npos && close != std::string_view::npos)
                order = DayOrderFromNote(v.substr(open + 1, close - open - 1));
        }
        return ParseRegistryDate(v, order == DayOrder::Unknown ? order_ : order);
    }

    void TakeDate(std::optional<CivilDate> &slot, const LabelRow &row, size_t at,
                  const LabelMatch &m) {
        if (slot)
            return;
        if (!m.value.empty()) {
            slot = DateFrom(m.value, row.flags, m.order);
            return;
        }
        auto block = BlockUnder(lines_, at, false, false);
        if (!block.empty())
            slot = DateFrom(block.front()->body, row.flags, m.order);
    }

    void Take(DomainFacts &f, const LabelRow &row, size_t at, const LabelMatch &m) {
        std::string_view value = m.value;
        switch (row.field) {
        case Field::Expires:
            TakeDate(f.expires, row, at, m);
            break;
        case Field::Created:
            TakeDate(f.created, row, at, m);
            break;
        case Field::Updated:
            TakeDate(f.updated, row, at, m);
            break;
        case Field::Registrar:
            if (f.registrar.empty())
                f.registrar = value.empty() ? RegistrarBlock(at) : CleanRegistrar(value);
            break;
        case Field::NameServer:
            if (nameServers_->Full())
                break;
            // The domain itself is no name server of its own: Punktum's "DNS:" line
            // repeats the name in its DNS form.
            if (auto host = HostName(value); host && *host != f.domain)
                nameServers_->Add(*host);
            for (const Line *l : BlockUnder(lines_, at, !value.empty(), value.empty(), kMaxListed))
                if (auto host = HostName(l->body); host && *host != f.domain)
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
    f.domain = AsciiLower(domain);
    f.source = FactsSource::Whois;
    const std::string text = WideBlanksAsSpaces(utf8); // the lines point into it
    Extractor(text, domain).Run(f);
    return f;
}

DomainFacts ExtractWhoisFacts(std::string_view raw, std::string_view domain) {
    return ExtractWhoisFactsUtf8(DecodeAnswer(raw, domain).utf8, domain);
}

} // namespace norvex
