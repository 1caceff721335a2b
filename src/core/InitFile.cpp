#include "core/InitFile.h"

#include "core/AppSettings.h"
#include "core/SettingsSchema.h"
#include "core/SettingsWriteFailure.h"
#include "platform/Ini.h"
#include "platform/IniSnapshot.h"
#include "platform/Paths.h"
#include "platform/Secrets.h"
#include "platform/Text.h"

#include <sys/stat.h>

namespace norvex {

CInitFile::CInitFile() : path(SettingsFilePath()) {}

CInitFile::CInitFile(std::string filePath) : path(std::move(filePath)) {}

CInitFile::~CInitFile() = default;

bool CInitFile::FileExists() const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int CInitFile::ReadString(const char *section, const char *key, const char *def,
                          std::string &out) const {
    char buf[256] = {};
    size_t n = IniGetString(path, section, key, def, buf, 255);
    out.assign(buf, n);
    return static_cast<int>(n);
}

int CInitFile::ReadInt(const char *section, const char *key, int def) const {
    return IniGetInt(path, section, key, def);
}

bool CInitFile::WriteInt(const char *section, const char *key, int value) const {
    return WriteString(section, key, Format("%d", value).c_str());
}

bool CInitFile::WriteString(const char *section, const char *key, const char *value) const {
    if (IniWriteString(path, section, key, value))
        return true;
    ReportSettingsWriteFailure(path, IniLastWriteFault());
    return false;
}

int ReadSeoFetchTimeout(const CInitFile &ini) {
    return ReadIntSetting(ini, Setting::SeoFetchTimeout);
}

void CInitFile::LoadAll(CAppSettings &settings) const {
    if (!FileExists()) {
        size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            MakeDirs(path.substr(0, slash + 1));
        WriteFirstRunSettings(*this);
    }

    // One reading of the file for every key, with the per-key rules.
    const IniSnapshot ini(path);
    // The version is the program's own, whatever the file says.
    SettingsRecord rec;
    rec.IsNew = LoadInt(ini, Setting::IsNew);
    rec.AutoPrompt = LoadInt(ini, Setting::AutoPrompt);
    rec.AutoUpdate = LoadInt(ini, Setting::AutoUpdate);
    rec.AutoPingAndPrompt = LoadInt(ini, Setting::AutoPingAndPrompt);
    rec.PingDelay = LoadInt(ini, Setting::PingDelay);
    rec.AutoSeo = LoadInt(ini, Setting::AutoSeo);
    rec.AutoSeoDelay = LoadInt(ini, Setting::AutoSeoDelay);
    rec.SeoFetchTimeout = LoadInt(ini, Setting::SeoFetchTimeout);
    rec.PingAddress = LoadText(ini, Setting::PingAddress);
    for (int i = 0; i < kSettingSlots; ++i) {
        std::string host = LoadText(ini, Setting::SeoSite, i);
        if (!host.empty())
            rec.SeoSites[SettingKey(Setting::SeoSite, i)] = std::move(host);
    }
    // A password the file does not hold (or that cannot be unprotected) keeps the one
    // in memory.
    {
        std::lock_guard lock(settings.Mutex());
        rec.PWD = settings.PWD;
    }
    const SettingSpec &pwd = Spec(Setting::Password);
    if (std::string stored = ini.GetString(pwd.section, pwd.key, ""); !stored.empty()) {
        rec.PWD = LoadText(ini, Setting::Password);
        // A clear-text password from an older file is stored protected now, so that no
        // later rewrite of the file carries it on in clear.  Best effort: a file that
        // cannot be written keeps it as it was, and the read above stands.
        if (stored.rfind("enc:", 0) != 0) {
            std::string protectedForm = ProtectSecret(rec.PWD);
            if (!protectedForm.empty())
                IniWriteString(path, pwd.section, pwd.key, protectedForm.c_str());
        }
    }
    rec.WebID = static_cast<uint32_t>(LoadInt(ini, Setting::WebID));
    rec.AutoBind = LoadInt(ini, Setting::AutoBind);
    rec.IpDbFiles = LoadText(ini, Setting::IpDbFiles);

    settings.Replace(std::move(rec));
}

} // namespace norvex
