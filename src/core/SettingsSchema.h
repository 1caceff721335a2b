#pragma once
// Every setting of the settings file, declared once: section, key, type, default,
// limits and whether it is secret.  The load, the first-run file, the settings dialog's
// save, the statistics fetch and the SEO monitor all name settings through this table,
// so a key or default never has to be kept in step in two places.
#include <array>
#include <climits>
#include <string>
#include <string_view>

namespace norvex {

class CInitFile;
class IniSnapshot;

enum class Setting {
    Version,
    IsNew,
    AutoPrompt,
    AutoUpdate,
    AutoPingAndPrompt,
    PingDelay,
    PingAddress,
    AutoSeo,
    AutoSeoDelay,
    SeoFetchTimeout,
    SeoSite,   // ADDRESS url_N: the host of slot N
    SeoResult, // RESULT url_N: the inclusion counts of slot N's site
    SeoLinks,  // LINKS url_N: the backlink counts of slot N's site
    WebID,
    Password,
    AutoBind,
    StatsIP, // the last counters of the statistics fetch
    StatsPV,
    IpDbFiles, // the IP tool's database files, ';' between them
    AnalyticsKind, // the float window's source: "tavo", "plausible", "umami"...
    AnalyticsUrl,
    AnalyticsSiteId,
    AnalyticsToken,
    AnalyticsOnline, // the last count of visitors online, for the float window
    CruxKey,         // the speed report's API key
    // The webmaster services' keys and sign-ins.
    BingApiKey,
    GoogleKeyFile, // path of a service-account key file
    GoogleClientId,
    GoogleClientSecret,
    GoogleRefreshToken, // earned by the installed-app sign-in
    YandexToken,
    IndexNowKey, // made once by norvex-cli indexnow
    Count
};

enum class SettingType {
    Int,      // written "%d"
    Unsigned, // written "%u", read as a 32-bit integer and cast
    Text,     // read through the 255-byte buffer: longer values come back cut to 254 bytes
    LongText, // text read whole
    Secret,   // text stored only in its protected form (Secrets.h), read whole
};

// How a loaded integer that is not usable reads.
enum class LowValue {
    Kept,
    ZeroIsDefault,        // 0 reads as the default
    NotPositiveIsDefault, // 0 or less reads as the default
};

struct SettingSpec {
    Setting id;
    const char *section;
    const char *key; // for a slot family a pattern with one %d ("url_%d")
    SettingType type;
    int defInt = 0;           // default of an integer
    const char *defText = ""; // default of a text
    LowValue low = LowValue::Kept;
    int max = INT_MAX;     // a larger loaded integer reads as this
    int saveMin = INT_MIN; // the settings dialog stores at least this
    bool firstRun = false; // written, with its default, when the file is first made
    bool perSlot = false;  // one key per slot 0..kSettingSlots-1
};

inline constexpr int kSettingSlots = 10;

// In file order: the first-run keys are written in this order.
inline constexpr std::array<SettingSpec, static_cast<size_t>(Setting::Count)> kSettings = {{
    {Setting::Version, "CONFIG", "Version", SettingType::Text, 0, "1.05", LowValue::Kept, INT_MAX,
     INT_MIN, true},
    {Setting::IsNew, "CONFIG", "IsNew", SettingType::Int, 1, "", LowValue::Kept, INT_MAX, INT_MIN,
     true},
    {Setting::AutoPrompt, "CONFIG", "AutoPrompt", SettingType::Int, 1, "", LowValue::Kept, INT_MAX,
     INT_MIN, true},
    {Setting::AutoUpdate, "CONFIG", "AutoUpdate", SettingType::Int, 1, "", LowValue::Kept, INT_MAX,
     INT_MIN, true},
    {Setting::AutoPingAndPrompt, "CONFIG", "AutoPingAndPrompt", SettingType::Int, 0},
    {Setting::PingDelay, "CONFIG", "PingDelay", SettingType::Int, 10, "", LowValue::ZeroIsDefault,
     INT_MAX, 10},
    {Setting::PingAddress, "CONFIG", "PingAddress", SettingType::Text},
    {Setting::AutoSeo, "CONFIG", "AutoSeo", SettingType::Int, 1},
    {Setting::AutoSeoDelay, "CONFIG", "AutoSeoDelay", SettingType::Int, 10, "",
     LowValue::ZeroIsDefault, INT_MAX, 10},
    // Seconds each search-engine fetch may take, connecting included.
    {Setting::SeoFetchTimeout, "CONFIG", "SeoFetchTimeout", SettingType::Int, 20, "",
     LowValue::NotPositiveIsDefault, 300},
    {Setting::SeoSite, "ADDRESS", "url_%d", SettingType::Text, 0, "", LowValue::Kept, INT_MAX,
     INT_MIN, false, true},
    {Setting::SeoResult, "RESULT", "url_%d", SettingType::Text, 0, "0|0|0|0|0|0|0", LowValue::Kept,
     INT_MAX, INT_MIN, false, true},
    {Setting::SeoLinks, "LINKS", "url_%d", SettingType::Text, 0, "0|0|0|0|0|0|0", LowValue::Kept,
     INT_MAX, INT_MIN, false, true},
    {Setting::WebID, "TAVO", "WebID", SettingType::Unsigned, 0},
    {Setting::Password, "TAVO", "PWD", SettingType::Secret},
    {Setting::AutoBind, "TAVO", "AutoBind", SettingType::Int, 1},
    {Setting::StatsIP, "TAVO", "IP", SettingType::Text, 0, "loading."},
    {Setting::StatsPV, "TAVO", "PV", SettingType::Text, 0, "loading."},
    // A section of its own: a file whose user never set it keeps every other byte.
    {Setting::IpDbFiles, "IPDATA", "Files", SettingType::LongText},
    // The analytics service the float window reads, in a section of its own.
    {Setting::AnalyticsKind, "ANALYTICS", "Kind", SettingType::Text, 0, "tavo"},
    {Setting::AnalyticsUrl, "ANALYTICS", "Url", SettingType::LongText},
    {Setting::AnalyticsSiteId, "ANALYTICS", "SiteId", SettingType::Text},
    {Setting::AnalyticsToken, "ANALYTICS", "Token", SettingType::Secret},
    {Setting::AnalyticsOnline, "ANALYTICS", "Online", SettingType::Text},
    {Setting::CruxKey, "CRUX", "Key", SettingType::Secret},
    {Setting::BingApiKey, "WEBMASTER", "BingApiKey", SettingType::Secret},
    {Setting::GoogleKeyFile, "WEBMASTER", "GoogleKeyFile", SettingType::LongText},
    {Setting::GoogleClientId, "WEBMASTER", "GoogleClientId", SettingType::LongText},
    {Setting::GoogleClientSecret, "WEBMASTER", "GoogleClientSecret", SettingType::Secret},
    {Setting::GoogleRefreshToken, "WEBMASTER", "GoogleRefreshToken", SettingType::Secret},
    {Setting::YandexToken, "WEBMASTER", "YandexToken", SettingType::Secret},
    {Setting::IndexNowKey, "WEBMASTER", "IndexNowKey", SettingType::Text},
}};

constexpr const SettingSpec &Spec(Setting s) {
    return kSettings[static_cast<size_t>(s)];
}

constexpr int DefaultInt(Setting s) {
    return Spec(s).defInt;
}

constexpr const char *DefaultText(Setting s) {
    return Spec(s).defText;
}

// A decimal text default ("1.05") as a number: its digits over a power of ten. Both are
// exact doubles, so the quotient rounds once, as the literal 1.05 does.
constexpr double DefaultDecimal(Setting s) {
    double digits = 0, scale = 1;
    bool fraction = false;
    for (const char *p = Spec(s).defText; *p; ++p) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        digits = digits * 10 + (*p - '0');
        if (fraction)
            scale *= 10;
    }
    return digits / scale;
}

// The key of a setting; `slot` for a slot family ("url_3").
std::string SettingKey(Setting s, int slot = 0);

// An integer setting as loaded: the default for a missing or empty value, then the low
// value and maximum rules.
int LoadInt(const IniSnapshot &ini, Setting s);
int ReadIntSetting(const CInitFile &ini, Setting s);
// A text setting with its default; a secret comes back in clear.
std::string LoadText(const IniSnapshot &ini, Setting s, int slot = 0);
std::string ReadTextSetting(const CInitFile &ini, Setting s, int slot = 0);

// An integer as the settings dialog stores it (at least its save minimum).
int SaveValue(Setting s, int value);

// Writes a setting: an integer by its type, a text as given, a secret protected.
// Failures are reported as every settings write is (SettingsWriteFailure.h).
bool WriteSetting(const CInitFile &ini, Setting s, int value, int slot = 0);
bool WriteSetting(const CInitFile &ini, Setting s, const std::string &text, int slot = 0);
// Removes a setting's key, or every key of its section.
bool RemoveSetting(const CInitFile &ini, Setting s, int slot = 0);
bool RemoveSection(const CInitFile &ini, Setting s);

// The settings a new file starts with, in file order.
void WriteFirstRunSettings(const CInitFile &ini);

} // namespace norvex
