/*
 * Reduces a site or property name to the host CUri parses from it. It first strips a "sc-domain:"
 * prefix, and the scheme and port of an id written like "https:example.com:443".
 */
#include "webmaster/SiteName.h"

#include "platform/Text.h"
#include "web/Uri.h"

namespace norvex {

std::string HostOfSite(std::string_view site) {
    std::string text = Trim(site);
    constexpr std::string_view domain = "sc-domain:";
    if (text.size() > domain.size() && EqualsNoCase(text.substr(0, domain.size()), domain))
        text = text.substr(domain.size());
    // Yandex host ids: "https:example.com:443".
    for (std::string_view scheme : {"https:", "http:"})
        if (text.size() > scheme.size() && EqualsNoCase(text.substr(0, scheme.size()), scheme) &&
            text.compare(scheme.size(), 2, "//") != 0) {
            // Only a scheme not followed by "//" is stripped, and then everything from the last
            // colon: "https:example.com:443" becomes "example.com".
            text = text.substr(scheme.size());
            if (size_t colon = text.rfind(':'); colon != std::string::npos)
                text.resize(colon);
        }
    return CUri(text).host;
}

} // namespace norvex
