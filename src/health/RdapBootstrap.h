#pragma once
// Which RDAP server answers for a domain's suffix: the IANA bootstrap file for domains
// (RFC 9224, "dns.json").  A copy ships inside the program; a newer one fetched from
// the "rdap.bootstrap" endpoint is kept in the data folder and used instead.  The
// endpoints file may also name a server for one suffix ("rdap.<suffix>").
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace norvex {

struct RdapServices {
    std::string publication; // as the file states it
    std::map<std::string, std::string>
        base; // suffix (lower case, no dot) -> base URL ending in '/'
};

// Reads a bootstrap file; nothing when it is not one (no "services" array).  An https
// URL is preferred over an http one for the same suffix.
std::optional<RdapServices> ParseRdapBootstrap(std::string_view json);

// A bootstrap file fetched from outside (or kept from such a fetch) is used only when it
// is plausible: version "1.0", every server https, at least kMinBootstrapSuffixes
// suffixes, .com, .net and .org among them.  `why` (program text) says what was wrong.
inline constexpr size_t kMinBootstrapSuffixes = 100;
struct BootstrapCheck {
    std::optional<RdapServices> services; // set when the file is usable
    std::string why;
};
BootstrapCheck CheckFetchedRdapBootstrap(std::string_view json);

// The base URL (ending in '/') for `domain`'s longest listed suffix; empty when none.
std::string RdapBaseFor(std::string_view domain);

// The bootstrap file shipped with the program.
std::string_view ShippedRdapBootstrap();
// Where a refreshed copy is kept.
std::string RdapBootstrapCachePath();

// Fetches the current file from the endpoint, checks it (CheckFetchedRdapBootstrap) and
// keeps it for later lookups.  False (and why, in `error`) when it could not be fetched
// or is not a plausible bootstrap file; the copy in use then stays as it was.
bool RefreshRdapBootstrap(std::string *error = nullptr);

} // namespace norvex
