#pragma once
// What the settings dialog saves, without the dialog: the values of its form, the two
// address-list rules and the OK sequence that writes the settings file, reloads the
// settings and tells the main window.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

class CAppSettings;
class CInitFile;
struct SettingsRecord;

// The values of the dialog's elements, one member per element id.
struct SettingsForm {
    int AutoUpdate = 0;
    int AutoSeoPrompt = 0;
    std::string SeoUrls;
    int AutoPingServer = 0;
    int PingDelay = 0;
    std::string PingAddress;
    int AutoSeo = 0;
    unsigned AutoSeoDelay = 0;
    std::string pwd;
    unsigned webid = 0;
    int AutoTavo = 0;
    std::string IpDbFiles;
};

// Shows one message box with an OK button (the dialog's; tests record the text).
using SettingsMessageFn = std::function<void(const std::string &text)>;

inline constexpr int kMaxListEntries = 10;

// The form as the dialog opens on `settings`.
SettingsForm FormFromSettings(const SettingsRecord &settings);
// The hosts of slots 0 up to the map's size (at most 10), each after "," but the first
// slot's; empty hosts are skipped.
std::string JoinSeoSites(const SettingsRecord &settings);
// Every "," at both ends removed.
std::string StripCommas(std::string_view text);
// The pieces of `text` at each ",", keeping a piece only when no earlier kept piece
// equals it without regard to letter case.
std::vector<std::string> SplitUnique(std::string_view text);
// A numeric field as the dialog reads it at OK: the leading decimal digits with an
// optional sign; text without them reads 0.
long ReadNumericField(std::string_view text);

// Stores the site list of `seoUrls` in section ADDRESS; false (nothing written) when it
// names more than ten sites.  A changed list clears every stored count.
bool SaveSeoSites(const CInitFile &ini, const SettingsRecord &current, const std::string &seoUrls,
                  const SettingsMessageFn &message);
// Stores the server list of `pingAddress`; false (nothing written) when it names more
// than ten servers.
bool SavePingAddresses(const CInitFile &ini, const SettingsRecord &current,
                       const std::string &pingAddress, const SettingsMessageFn &message);

// Stores the IP database list, blanks around it and around each name dropped; an empty
// list removes the IPDATA section.  Nothing is written when the list is unchanged.
void SaveIpDbFiles(const CInitFile &ini, const SettingsRecord &current, const std::string &files);

// Every check of OK, before anything is written: false, with the refusal told through
// `message`, when a list names more than ten entries.
bool CheckSettingsForm(const SettingsForm &form, const SettingsRecord &current,
                       const SettingsMessageFn &message);
// Writes what CheckSettingsForm accepted: both lists and every setting, then reloads
// `settings`.  Returns the settings-applied flag (0 when automatic update was on before
// and after, else 1).
intptr_t SaveSettingsForm(SettingsForm &form, const CInitFile &ini, CAppSettings &settings);

// The OK action after the form has been read: checks, saves and calls `applied` with
// the flag before returning true.  False when the check refused the form: nothing was
// written and the dialog stays open.
bool ApplySettingsForm(SettingsForm &form, const CInitFile &ini, CAppSettings &settings,
                       const SettingsMessageFn &message,
                       const std::function<void(intptr_t flag)> &applied);

} // namespace norvex
