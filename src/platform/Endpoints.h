#pragma once
// Addresses of every outside service the program calls.  Each has a built-in default
// in one table (Endpoints.cpp); endpoints.ini beside the settings file, or the file
// named by $NORVEX_ENDPOINTS, overrides any of them in its [endpoints] section:
//     [endpoints]
//     seo.baidu=http://127.0.0.1:8080
//     whois.port=4343
#include <string>
#include <string_view>

namespace norvex {

// The value for `key`: the override file's, else the built-in table's, else
// `fallback`.  Service rows are a base URL "scheme://host[:port]" without a trailing
// slash.
std::string Endpoint(std::string_view key, std::string_view fallback = {});
int EndpointInt(std::string_view key, int fallback);
// The file consulted for overrides (the CLI's --endpoints and tests); empty restores
// the rule above.
void SetEndpointsFileOverride(const std::string &path);
std::string EndpointsFilePath();

} // namespace norvex
