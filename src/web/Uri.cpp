#include "web/Uri.h"

#include "platform/Text.h"

#include <cctype>

namespace norvex {
namespace {

bool HostCharOk(unsigned char c) {
    // Letters, digits, '-', '.', '_' and any byte of a non-ASCII (internationalised)
    // name; blanks, controls and URL delimiters are not part of a host.
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c >= 0x80;
}

} // namespace

CUri::CUri(const std::string &address) : text(address) {
    if (text.empty())
        return;
    std::string scheme;
    std::string h;
    std::string p;
    uint16_t n = 80;
    if (Parse(scheme, h, p, n)) {
        host = h;
        path = p;
        port = n;
        url = port == 80 ? Format("%s%s%s", scheme.c_str(), host.c_str(), path.c_str())
                         : Format("%s%s:%d%s", scheme.c_str(), host.c_str(), port, path.c_str());
    }
}

CUri::~CUri() = default;

bool CUri::Parse(std::string &scheme, std::string &hostOut, std::string &pathOut,
                 uint16_t &portOut) {
    if (text.empty())
        return false;
    text = MbLower(text);
    std::string s = Trim(text, " \t\r\n");
    bool https = false;
    if (s.rfind("https://", 0) == 0) {
        https = true;
        s.erase(0, 8);
    } else if (s.rfind("http://", 0) == 0) {
        s.erase(0, 7);
    }
    // Authority ends at the first '/', '?' or '#'.
    size_t end = s.find_first_of("/?#");
    std::string authority = s.substr(0, end);
    std::string rest = end == std::string::npos ? std::string() : s.substr(end);
    // Drop user information.
    if (size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);

    std::string h;
    std::string portText;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        h = authority.substr(0, close + 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return false;
            hasPort = true;
            portText = after.substr(1);
        }
        for (size_t i = 1; i + 1 < h.size(); ++i)
            if (!std::isxdigit(static_cast<unsigned char>(h[i])) && h[i] != ':' && h[i] != '.')
                return false;
    } else {
        size_t colon = authority.find(':');
        h = authority.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        for (unsigned char c : h)
            if (!HostCharOk(c))
                return false;
    }
    if (h.empty())
        return false;
    unsigned long portNum = https ? 443 : 80;
    if (hasPort) {
        // A colon needs a port after it: "ftp://host" typed without http:// is junk.
        if (portText.empty() || portText.size() > 5)
            return false;
        portNum = 0;
        for (char c : portText) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
            portNum = portNum * 10 + static_cast<unsigned long>(c - '0');
        }
        if (portNum == 0 || portNum > 65535)
            return false;
    }
    // Path as a browser-mode canonicaliser leaves it: "/" for a bare host, blanks
    // escaped.
    std::string p = rest.empty() || rest[0] != '/' ? "/" + rest : rest;
    std::string canon;
    for (char c : p) {
        if (c == ' ')
            canon += "%20";
        else
            canon += c;
    }
    scheme = https ? "https://" : "http://";
    hostOut = h;
    pathOut = canon;
    portOut = static_cast<uint16_t>(portNum);
    return true;
}

} // namespace norvex
