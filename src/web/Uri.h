#pragma once
// Splits an address typed by the user; callers read only the host.
#include <cstdint>
#include <string>

namespace norvex {

class CUri {
public:
    explicit CUri(const std::string &address);
    virtual ~CUri();

    // Lower-cases `text`, adds "http://" when it has no http(s) scheme, and splits
    // it.  False (outputs untouched) when `text` is empty or cannot be split.
    bool Parse(std::string &scheme, std::string &hostOut, std::string &pathOut, uint16_t &portOut);
    std::string GetHost() const { return host; }

    std::string text;
    std::string url;
    std::string host;
    std::string path;
    uint16_t port = 80;
};

} // namespace norvex
