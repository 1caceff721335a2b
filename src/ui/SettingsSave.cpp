/*
 * Turns the settings dialog's form into settings-file writes. FormFromSettings fills the form. On
 * OK, ApplySettingsForm first runs CheckSettingsForm, so a list of more than ten entries is
 * refused before anything is written. It then calls SaveSettingsForm, which takes a snapshot of
 * the old settings, writes both lists, the scalar settings and the changed secrets, and finally
 * reloads the settings from the file. Every "unchanged" test compares against that snapshot, never
 * against values already written.
 */
#include "ui/SettingsSave.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "platform/Text.h"
#include "web/Uri.h"

#include <cctype>

namespace norvex {

SettingsForm FormFromSettings(const SettingsRecord &s) {
    SettingsForm f;
    f.AutoUpdate = s.AutoUpdate;
    f.AutoSeoPrompt = s.AutoPrompt;
    f.SeoUrls = JoinSeoSites(s);
    f.AutoPingServer = s.AutoPingAndPrompt;
    f.PingDelay = s.PingDelay;
    f.PingAddress = s.PingAddress;
    f.AutoSeo = s.AutoSeo;
    f.AutoSeoDelay = static_cast<unsigned>(s.AutoSeoDelay);
    f.pwd = s.PWD;
    f.webid = s.WebID;
    f.AutoTavo = s.AutoBind;
    f.IpDbFiles = s.IpDbFiles;
    return f;
}

std::string JoinSeoSites(const SettingsRecord &s) {
    std::string text;
    // Only slots below both the map's size and ten are read, so a gap in the slot numbers can
    // leave a higher slot out.
    const size_t slots = std::min<size_t>(s.SeoSites.size(), kMaxListEntries);
    for (size_t i = 0; i < slots; ++i) {
        auto it = s.SeoSites.find(SettingKey(Setting::SeoSite, static_cast<int>(i)));
        if (it == s.SeoSites.end() || it->second.empty())
            continue;
        if (i > 0)
            text += ",";
        text += it->second;
    }
    return text;
}

std::string StripCommas(std::string_view text) {
    return Trim(text, ",");
}

// For example, "a.com,A.com,b.com" keeps "a.com" and "b.com". An empty text, or two adjacent
// commas, yields an empty piece, which is also deduplicated.
std::vector<std::string> SplitUnique(std::string_view text) {
    std::vector<std::string> kept;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string piece(
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        bool seen = false;
        for (const auto &k : kept)
            if (EqualsNoCase(k, piece)) {
                seen = true;
                break;
            }
        if (!seen)
            kept.push_back(std::move(piece));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return kept;
}

// For example, " -12abc" reads −12, "+7" reads 7 and "abc" reads 0.
long ReadNumericField(std::string_view text) {
    std::string t = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    long value = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
        // Accumulation stops once the value passes 100000000, so the result stays below about
        // 1000000009 and cannot overflow a long.
        if (value > 100000000L)
            break; // far beyond any sensible minutes or site id
        value = value * 10 + (t[i] - '0');
    }
    return negative ? -value : value;
}

namespace {

// The kept entries of a list field; nothing when the field is left empty or unchanged.
std::vector<std::string> ListEntries(const std::string &field, bool unchanged) {
    // An unchanged list counts as zero entries, so it can never be refused.
    if (field.empty() || unchanged)
        return {};
    return SplitUnique(StripCommas(field));
}

bool SeoSitesUnchanged(const SettingsRecord &current, const std::string &seoUrls) {
    // The field is compared case-insensitively with the stored hosts. With nothing stored, the
    // field never counts as unchanged.
    return !current.SeoSites.empty() && EqualsNoCase(JoinSeoSites(current), StripCommas(seoUrls));
}

bool PingAddressesUnchanged(const SettingsRecord &current, const std::string &pingAddress) {
    return EqualsNoCase(StripCommas(pingAddress), current.PingAddress);
}

// The refusal of a list of more than ten entries, or nothing.
std::string ListRefusal(size_t n, const char *fmt) {
    // Ten entries pass; eleven give the message formatted with 10 and 11.
    if (n <= static_cast<size_t>(kMaxListEntries))
        return {};
    return Format(fmt, kMaxListEntries, static_cast<int>(n));
}

constexpr const char *kTooManySites = "最多只允许%d个URL，您填写了%d个URL，请重新填写！";
constexpr const char *kTooManyServers = "最多只允许%d个地址，您填写了%d个地址，请重新填写！";

} // namespace

bool SaveSeoSites(const CInitFile &ini, const SettingsRecord &current, const std::string &seoUrls,
                  const SettingsMessageFn &message) {
    if (seoUrls.empty() || SeoSitesUnchanged(current, seoUrls))
        return true;
    std::vector<std::string> pieces = ListEntries(seoUrls, false);
    if (std::string refusal = ListRefusal(pieces.size(), kTooManySites); !refusal.empty()) {
        if (message)
            message(refusal);
        return false;
    }
    // The whole section is rewritten, so a shorter list leaves no stale higher slots. Only each
    // URL's host is stored.
    RemoveSection(ini, Setting::SeoSite);
    for (size_t i = 0; i < pieces.size(); ++i)
        WriteSetting(ini, Setting::SeoSite, CUri(pieces[i]).GetHost(), static_cast<int>(i));
    // Stored results are kept by slot number; once the sites change, those numbers would point to
    // other sites.
    RemoveSection(ini, Setting::SeoResult);
    RemoveSection(ini, Setting::SeoLinks);
    return true;
}

bool SavePingAddresses(const CInitFile &ini, const SettingsRecord &current,
                       const std::string &pingAddress, const SettingsMessageFn &message) {
    if (pingAddress.empty() || PingAddressesUnchanged(current, pingAddress))
        return true;
    std::vector<std::string> pieces = ListEntries(pingAddress, false);
    if (std::string refusal = ListRefusal(pieces.size(), kTooManyServers); !refusal.empty()) {
        if (message)
            message(refusal);
        return false;
    }
    // The deduplicated pieces are rejoined into one comma-separated value.
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined += ",";
        joined += pieces[i];
    }
    WriteSetting(ini, Setting::PingAddress, joined);
    return true;
}

void SaveIpDbFiles(const CInitFile &ini, const SettingsRecord &current, const std::string &files) {
    std::string list;
    size_t start = 0;
    for (;;) {
        size_t semi = files.find(';', start);
        // Blanks around each name are trimmed and empty names dropped, so " a.dat ; ;b.dat" is
        // stored as "a.dat;b.dat".
        std::string name =
            Trim(files.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (!name.empty())
            list += (list.empty() ? "" : ";") + name;
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    if (list == current.IpDbFiles)
        return;
    if (list.empty())
        RemoveSection(ini, Setting::IpDbFiles);
    else
        WriteSetting(ini, Setting::IpDbFiles, list);
}

bool CheckSettingsForm(const SettingsForm &form, const SettingsRecord &current,
                       const SettingsMessageFn &message) {
    // Both refusals are computed, but only the first non-empty one is shown, so the user sees at
    // most one message.
    const std::string refusals[] = {
        ListRefusal(ListEntries(form.SeoUrls, SeoSitesUnchanged(current, form.SeoUrls)).size(),
                    kTooManySites),
        ListRefusal(
            ListEntries(form.PingAddress, PingAddressesUnchanged(current, form.PingAddress)).size(),
            kTooManyServers),
    };
    for (const std::string &refusal : refusals)
        if (!refusal.empty()) {
            if (message)
                message(refusal);
            return false;
        }
    return true;
}

intptr_t SaveSettingsForm(SettingsForm &form, const CInitFile &ini, CAppSettings &settings) {
    const SettingsRecord before = settings.Snapshot();
    // Checked before: neither list refuses here.
    SaveSeoSites(ini, before, form.SeoUrls, nullptr);
    SavePingAddresses(ini, before, form.PingAddress, nullptr);

    // The form keeps the value SaveValue returns, so the dialog and the file show the same number.
    form.PingDelay = SaveValue(Setting::PingDelay, form.PingDelay);
    form.AutoSeoDelay = static_cast<unsigned>(
        SaveValue(Setting::AutoSeoDelay, static_cast<int>(form.AutoSeoDelay)));

    WriteSetting(ini, Setting::AutoPrompt, form.AutoSeoPrompt);
    WriteSetting(ini, Setting::AutoUpdate, form.AutoUpdate);
    WriteSetting(ini, Setting::AutoPingAndPrompt, form.AutoPingServer);
    WriteSetting(ini, Setting::PingDelay, form.PingDelay);
    WriteSetting(ini, Setting::AutoSeo, form.AutoSeo);
    WriteSetting(ini, Setting::AutoSeoDelay, static_cast<int>(form.AutoSeoDelay));

    // A secret setting: stored only in its protected form.
    if (!EqualsNoCase(form.pwd, before.PWD))
        WriteSetting(ini, Setting::Password, form.pwd);
    // The bind flag, the site id and the counters are written only on a change.
    if (form.AutoTavo != before.AutoBind)
        WriteSetting(ini, Setting::AutoBind, form.AutoTavo);
    if (form.webid != before.WebID) {
        WriteSetting(ini, Setting::WebID, static_cast<int>(form.webid));
        // The counters of another site are not shown: back to the waiting text.
        WriteSetting(ini, Setting::StatsIP, std::string(Spec(Setting::StatsIP).defText));
        WriteSetting(ini, Setting::StatsPV, std::string(Spec(Setting::StatsPV).defText));
    }

    SaveIpDbFiles(ini, before, form.IpDbFiles);

    // For example, turning automatic update on when it was off gives flag 1; leaving it on gives
    // 0.
    const intptr_t flag = (form.AutoUpdate != 0 && before.AutoUpdate != 0) ? 0 : 1;
    // The new-install marker is cleared by the first save.
    if (before.IsNew != 0)
        WriteSetting(ini, Setting::IsNew, 0);
    // Reloading last makes `settings` reflect every write above.
    ini.LoadAll(settings);
    return flag;
}

bool ApplySettingsForm(SettingsForm &form, const CInitFile &ini, CAppSettings &settings,
                       const SettingsMessageFn &message,
                       const std::function<void(intptr_t flag)> &applied) {
    // The check runs on a fresh snapshot, so its "unchanged" tests match what SaveSettingsForm
    // will compare against.
    if (!CheckSettingsForm(form, settings.Snapshot(), message))
        return false;
    const intptr_t flag = SaveSettingsForm(form, ini, settings);
    if (applied)
        applied(flag);
    return true;
}

} // namespace norvex
