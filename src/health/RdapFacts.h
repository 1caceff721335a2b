#pragma once
// The facts of a domain read from an RDAP answer (RFC 9083 JSON).
#include "health/DomainFacts.h"

#include <optional>
#include <string>
#include <string_view>

namespace norvex {

struct RdapDomain {
    DomainFacts facts;
    // The registrar's own RDAP record of the domain, when the registry's answer links
    // to it (rel "related") over https; empty otherwise.
    std::string registrarLink;
};

// Reads a domain object: events "expiration", "registration", "last changed"; the
// entity with role "registrar" (its vCard "fn", else "org", else its handle);
// "nameservers"; "status".  Nothing when the text is not JSON or not a domain object.
std::optional<RdapDomain> ParseRdapDomain(std::string_view json, std::string_view domain);

// True when `text` looks like an RDAP JSON object (a saved answer given to the parser).
bool LooksLikeRdapJson(std::string_view text);

} // namespace norvex
