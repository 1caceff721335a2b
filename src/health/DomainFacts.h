#pragma once
// What the program knows of a domain's registration: the facts taken from one registry
// or registrar answer (RDAP or whois), and the result of one check kept for the history.
// Texts are UTF-8: RDAP answers are UTF-8 and whois answers are decoded from whatever
// encoding their registry uses, so no registrar name loses a letter on the way to the
// JSON output or the history database.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// A calendar day as the registry wrote it (no time-zone shift).
struct CivilDate {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31

    // A real day of the Gregorian calendar between 1970 and 2399.
    bool Valid() const;
    // "YYYY-MM-DD".
    std::string Iso() const;
    // Days since 1970-01-01.
    int64_t DaysSinceEpoch() const;
    friend bool operator==(const CivilDate &, const CivilDate &) = default;
};

// Days from `from` to `to` (negative when `to` is earlier).
int64_t DaysBetween(const CivilDate &from, const CivilDate &to);

// The most name servers (and status words) kept from one answer: real domains have a
// handful, and a hostile answer's thousands must not cost more than a scan.
inline constexpr size_t kMaxListed = 100;

enum class FactsSource { None, Whois, Rdap };
const char *SourceName(FactsSource s); // "whois", "rdap", "" for None

struct DomainFacts {
    std::string domain; // as asked, lower case
    std::optional<CivilDate> expires;
    std::optional<CivilDate> created;
    std::optional<CivilDate> updated;
    std::string registrar;                // empty when the answer names none
    std::vector<std::string> nameServers; // lower case, without the final dot
    std::vector<std::string> status;
    FactsSource source = FactsSource::None;

    // True when the answer gave any fact at all.
    bool Any() const;
};

// Field by field: what `preferred` gives, else what `fallback` gives.  The registrar's
// answer is preferred over the registry's.
DomainFacts MergeFacts(const DomainFacts &preferred, const DomainFacts &fallback);

// Why a check has no expiry date.
enum class UnknownDate {
    None,         // there is a date
    NotPublished, // the registry's answer holds no expiry
    NotAnswered,  // no server answered (or it asked for a pause)
    NotUnderstood // the answer has an expiry label whose date was not read
};
const char *UnknownDateName(UnknownDate u); // "not_published", ... ; "" for None

// One domain check, the row a history store keeps.
struct DomainCheck {
    DomainFacts facts;
    int64_t checkedAt = 0;           // Unix time of the check
    std::optional<int64_t> daysLeft; // until facts.expires, from the local date of the check
    std::string server;              // the RDAP base URL or whois server that answered last
    std::string error;               // why no facts were found (UTF-8), empty on success
    UnknownDate unknown = UnknownDate::None;
    bool manual = false; // the expiry is the one the user entered, no registry gave one
    bool Ok() const { return error.empty(); }
};

} // namespace norvex
