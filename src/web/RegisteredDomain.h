#pragma once
// The registered domain of a host (the part a registrant holds: "example.co.uk" for
// "www.example.co.uk"), by the public suffix list (libpsl: the system's newest list
// file, else the one built into the library).
#include <string>
#include <string_view>

namespace norvex {

// `host` in ASCII form (IDNA labels already converted), any case.  Empty when the host
// is itself a public suffix ("co.uk"), is empty or is an address.
std::string RegisteredDomain(std::string_view host);

} // namespace norvex
