#pragma once
// The texts of the query panel's three tools (whois, IP lookup, ping) as functions of
// the typed text and the selected tool, and the two name-resolution helpers they use.
// Thread-safe; the window runs them on a worker thread and shows the returned text.
#include "nettools/Ping.h"
#include "nettools/Whois.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

struct SettingsRecord;

inline constexpr int kToolsFolder = 2;
enum LookupToolIndex { kToolWhois = 0, kToolIpLookup = 1, kToolPing = 2, kToolMd5 = 3 };
// The edit box is read into a buffer of this many bytes, terminator included.
inline constexpr size_t kQueryTextBuffer = 260;

struct LookupOptions {
    std::string dbFile = "QQWry.Dat"; // a bare name is searched for, a path is used as is
    WhoisOptions whois;
    PingOptions ping;
};

// The database list the window's IP tool reads: the files of the settings (code page 936
// there, file names in UTF-8 here), or the usual search when none are set.
std::string IpDatabaseList(const SettingsRecord &settings);

// The output box's new text for a press of the query button, or nothing when the
// output stays as it is (empty text, tool 3, no tool).  `typed` is code page 936.
std::optional<std::string> QueryButtonText(int selFolder, int selectedTool,
                                           const std::string &typed, const LookupOptions &opt = {});

// Tool 0: the record text, or the time-out text; for a name of one label (no dot), the
// not-a-domain text with the name in it.
std::string WhoisToolText(const std::string &typed, const WhoisOptions &opt = {});

struct IpLookupParts {
    std::string localIp;
    bool dbOpen = false;
    std::string dbPath;
    std::vector<std::pair<std::string, std::string>> addresses; // address, location
};
// Tool 1: header, addresses with locations, the database tip.
std::string IpLookupText(const std::string &typed, const std::string &dbFile = "QQWry.Dat",
                         IpLookupParts *parts = nullptr);

// Addresses of `name` as text, at most 10: the IPv4 ones first, then IPv6, each in the
// resolver's order.
void ResolveHostAddresses(const std::string &name, std::vector<std::string> &list);
// The local machine's address as dotted text, or empty.
std::string GetLocalIp();

extern const char *const kWhoisTimeoutText;
extern const char *const kNotDomainText; // a format: the name typed
extern const char *const kWrongFolderText;
extern const char *const kNotResolvedText;
extern const char *const kDatabaseTipText;
// Shown in place of the location of an IPv6 address when no database has IPv6 data.
extern const char *const kNoIPv6DataText;

} // namespace norvex
