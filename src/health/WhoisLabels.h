#pragma once
// The labels registries (and registrars) write before the facts of a domain, in every
// language met so far: one table, read by the whois extractor (WhoisFacts).
#include <span>

namespace norvex {

enum class WhoisField { Expires, Created, Updated, Registrar, NameServer, Status };

enum WhoisLabelFlag : unsigned {
    kColon = 0,          // the value follows a colon (or '=', or the label alone ends the line)
    kBare = 1,           // the value may also follow after blanks only
    kNumbered = 2,       // digits may follow the label ("ns_name_01", "Name server 2")
    kDateInBrackets = 4, // the date stands in parentheses after other words
};

struct WhoisLabel {
    WhoisField field;
    // Lower case (ASCII, Latin, Greek and Cyrillic letters folded); a blank, '-' or '_'
    // stands for any run of blanks, hyphens and underscores in the answer.
    const char8_t *label;
    unsigned flags;
};

// Every label, the more specific before the shorter ones that start them.
std::span<const WhoisLabel> WhoisLabels();

} // namespace norvex
