#include "ui/SettingsSave.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "platform/Secrets.h"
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
    const size_t slots = std::min<size_t>(s.SeoSites.size(), kMaxListEntries);
    for (size_t i = 0; i < slots; ++i) {
        auto it = s.SeoSites.find(Format("url_%d", static_cast<int>(i)));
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

long ReadNumericField(std::string_view text) {
    std::string t = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    long value = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
        if (value > 100000000L)
            break; // far beyond any sensible minutes or site id
        value = value * 10 + (t[i] - '0');
    }
    return negative ? -value : value;
}

bool SaveSeoSites(const CInitFile &ini, const SettingsRecord &current, const std::string &seoUrls,
                  const SettingsMessageFn &message) {
    if (seoUrls.empty())
        return true;
    std::string text = StripCommas(seoUrls);
    if (!current.SeoSites.empty() && EqualsNoCase(JoinSeoSites(current), text))
        return true;
    std::vector<std::string> pieces = SplitUnique(text);
    if (pieces.size() > static_cast<size_t>(kMaxListEntries)) {
        if (message)
            message(Format("最多只允许%d个URL，您填写了%d个URL，请重新填写！", kMaxListEntries,
                           static_cast<int>(pieces.size())));
        return false;
    }
    ini.WriteString("ADDRESS", nullptr, nullptr);
    for (size_t i = 0; i < pieces.size(); ++i) {
        CUri uri(pieces[i]);
        ini.WriteString("ADDRESS", Format("url_%d", static_cast<int>(i)).c_str(),
                        uri.GetHost().c_str());
    }
    ini.WriteString("RESULT", nullptr, nullptr);
    ini.WriteString("LINKS", nullptr, nullptr);
    return true;
}

bool SavePingAddresses(const CInitFile &ini, const SettingsRecord &current,
                       const std::string &pingAddress, const SettingsMessageFn &message) {
    if (pingAddress.empty())
        return true;
    std::string text = StripCommas(pingAddress);
    if (EqualsNoCase(text, current.PingAddress))
        return true;
    std::vector<std::string> pieces = SplitUnique(text);
    if (pieces.size() > static_cast<size_t>(kMaxListEntries)) {
        if (message)
            message(Format("最多只允许%d个地址，您填写了%d个地址，请重新填写！", kMaxListEntries,
                           static_cast<int>(pieces.size())));
        return false;
    }
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined += ",";
        joined += pieces[i];
    }
    ini.WriteString("CONFIG", "PingAddress", joined.c_str());
    return true;
}

void SaveIpDbFiles(const CInitFile &ini, const SettingsRecord &current, const std::string &files) {
    std::string list;
    size_t start = 0;
    for (;;) {
        size_t semi = files.find(';', start);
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
        ini.WriteString(kIpDataSection, nullptr, nullptr);
    else
        ini.WriteString(kIpDataSection, kIpDbFilesKey, list.c_str());
}

bool ApplySettingsForm(SettingsForm &form, const CInitFile &ini, CAppSettings &settings,
                       const SettingsMessageFn &message,
                       const std::function<void(intptr_t flag)> &applied) {
    const SettingsRecord before = settings.Snapshot();
    if (!SaveSeoSites(ini, before, form.SeoUrls, message))
        return false;
    if (!SavePingAddresses(ini, before, form.PingAddress, message))
        return false;

    if (form.PingDelay < 10)
        form.PingDelay = 10;
    if (static_cast<int>(form.AutoSeoDelay) < 10)
        form.AutoSeoDelay = 10;

    ini.WriteInt("CONFIG", "AutoPrompt", form.AutoSeoPrompt);
    ini.WriteInt("CONFIG", "AutoUpdate", form.AutoUpdate);
    ini.WriteInt("CONFIG", "AutoPingAndPrompt", form.AutoPingServer);
    ini.WriteInt("CONFIG", "PingDelay", form.PingDelay);
    ini.WriteInt("CONFIG", "AutoSeo", form.AutoSeo);
    ini.WriteInt("CONFIG", "AutoSeoDelay", static_cast<int>(form.AutoSeoDelay));

    // The password is stored only in its protected form.
    if (!EqualsNoCase(form.pwd, before.PWD))
        ini.WriteString("TAVO", "PWD", ProtectSecret(form.pwd).c_str());
    if (form.AutoTavo != before.AutoBind)
        ini.WriteInt("TAVO", "AutoBind", form.AutoTavo);
    if (form.webid != before.WebID) {
        ini.WriteString("TAVO", "WebID", Format("%u", form.webid).c_str());
        ini.WriteString("TAVO", "IP", "loading.");
        ini.WriteString("TAVO", "PV", "loading.");
    }

    SaveIpDbFiles(ini, before, form.IpDbFiles);

    const intptr_t flag = (form.AutoUpdate != 0 && before.AutoUpdate != 0) ? 0 : 1;
    if (before.IsNew != 0)
        ini.WriteInt("CONFIG", "IsNew", 0);
    ini.LoadAll(settings);
    if (applied)
        applied(flag);
    return true;
}

} // namespace norvex
