#pragma once
// Percent-encoding of a value put into a URL query.
#include <string>
#include <string_view>

namespace norvex {

// Every byte except the unreserved ones (letters, digits, "-", ".", "_", "~") becomes
// "%XX" with upper-case hexadecimal digits, so "," becomes "%2C" and no typed text can
// add a parameter, a fragment or a blank to the request.
std::string UrlEscape(std::string_view bytes);

} // namespace norvex
