#include "core/InitFile.h"

#include "core/AppSettings.h"
#include "core/SettingsWriteFailure.h"
#include "platform/Ini.h"
#include "platform/IniSnapshot.h"
#include "platform/Paths.h"
#include "platform/Secrets.h"
#include "platform/Text.h"

#include <sys/stat.h>

namespace norvex {
namespace {

// CONFIG SeoFetchTimeout: the default when missing or not above 0, at most the maximum.
int ClampSeoFetchTimeout(int seconds) {
    if (seconds <= 0)
        return kDefaultSeoFetchTimeout;
    return seconds < kMaxSeoFetchTimeout ? seconds : kMaxSeoFetchTimeout;
}

} // namespace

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
    return ClampSeoFetchTimeout(ini.ReadInt("CONFIG", "SeoFetchTimeout", kDefaultSeoFetchTimeout));
}

void CInitFile::LoadAll(CAppSettings &settings) const {
    if (!FileExists()) {
        size_t slash = path.rfind('/');
        if (slash != std::string::npos)
            MakeDirs(path.substr(0, slash + 1));
        WriteString("CONFIG", "Version", "1.05");
        WriteString("CONFIG", "IsNew", "1");
        WriteString("CONFIG", "AutoPrompt", "1");
        WriteString("CONFIG", "AutoUpdate", "1");
    }

    // One reading of the file for every key, with the per-key rules.
    const IniSnapshot ini(path);
    auto readInt = [&ini](const char *section, const char *key, int def) {
        return ini.GetInt(section, key, def);
    };
    // Cut to 254 bytes, as ReadString does.
    auto readString = [&ini](const char *section, const char *key, std::string &out) {
        char buf[256] = {};
        size_t n = ini.GetString(section, key, "", buf, 255);
        out.assign(buf, n);
        return n;
    };

    SettingsRecord rec;
    rec.Version = 1.05;
    rec.IsNew = readInt("CONFIG", "IsNew", 1);
    rec.AutoPrompt = readInt("CONFIG", "AutoPrompt", 1);
    rec.AutoUpdate = readInt("CONFIG", "AutoUpdate", 1);
    rec.AutoPingAndPrompt = readInt("CONFIG", "AutoPingAndPrompt", 0);
    rec.PingDelay = readInt("CONFIG", "PingDelay", 10);
    if (rec.PingDelay == 0)
        rec.PingDelay = 10;
    rec.AutoSeo = readInt("CONFIG", "AutoSeo", 1);
    rec.AutoSeoDelay = readInt("CONFIG", "AutoSeoDelay", 10);
    if (rec.AutoSeoDelay == 0)
        rec.AutoSeoDelay = 10;
    rec.SeoFetchTimeout =
        ClampSeoFetchTimeout(readInt("CONFIG", "SeoFetchTimeout", kDefaultSeoFetchTimeout));

    readString("CONFIG", "PingAddress", rec.PingAddress);

    for (int i = 0; i < 10; ++i) {
        std::string key = Format("url_%d", i);
        std::string host;
        if (readString("ADDRESS", key.c_str(), host) > 0)
            rec.SeoSites[key] = host;
    }

    // Read whole: the protected form of a long password is longer than the 254-byte cut.
    std::string stored = ini.GetString("TAVO", "PWD", "");
    {
        std::lock_guard lock(settings.Mutex());
        rec.PWD = settings.PWD;
    }
    if (!stored.empty())
        rec.PWD = UnprotectSecret(stored);

    rec.WebID = static_cast<uint32_t>(readInt("TAVO", "WebID", 0));
    rec.AutoBind = readInt("TAVO", "AutoBind", 1);
    rec.IpDbFiles = ini.GetString(kIpDataSection, kIpDbFilesKey, "");

    settings.Replace(std::move(rec));
}

} // namespace norvex
