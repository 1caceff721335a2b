#pragma once
// Base64 (RFC 4648, with padding) for mail bodies, encoded words and HTTP logins.
#include <string>
#include <string_view>

namespace norvex {

std::string Base64Encode(std::string_view data);

} // namespace norvex
