#include "health/WatchState.h"

#include "platform/Ini.h"

namespace norvex {
namespace {

constexpr const char *kStateSection = "WATCHSTATE";

} // namespace

std::string LoadWatchState(const std::string &iniPath) {
    std::string s = IniGetString(iniPath, kStateSection, "Sites", "");
    for (char &c : s)
        if (c == '|')
            c = '\n';
    return s;
}

bool SaveWatchState(const std::string &iniPath, const std::string &state) {
    std::string s = state;
    for (char &c : s)
        if (c == '\n')
            c = '|';
    return IniWriteString(iniPath, kStateSection, "Sites", s.c_str());
}

} // namespace norvex
