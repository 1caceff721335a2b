#pragma once
// The host a site is known by, however it is typed ("Example.com", "https://example.com/",
// "sc-domain:example.com"), for matching it against a service's list of properties.
#include <string>
#include <string_view>

namespace norvex {

// Lower-case host of a site or property; empty when there is none.
std::string HostOfSite(std::string_view site);

} // namespace norvex
