#include "platform/IniSecret.h"

#include "platform/Ini.h"
#include "platform/Logger.h"
#include "platform/Secrets.h"
#include "platform/Text.h"

namespace norvex {

std::string IniReadSecret(const std::string &iniPath, const char *section, const char *key) {
    std::string stored = Trim(IniGetString(iniPath, section, key, ""));
    std::string clear = UnprotectSecret(stored);
    if (!stored.empty() && stored.rfind("enc:", 0) != 0) {
        std::string protectedForm = ProtectSecret(clear);
        if (protectedForm.empty() ||
            !IniWriteString(iniPath, section, key, protectedForm.c_str()))
            LogWarning("settings", std::string("[") + section + "] " + key +
                                       " is kept in clear: the settings file could not be "
                                       "rewritten");
    }
    if (!clear.empty())
        RedactSecret(clear);
    return clear;
}

} // namespace norvex
