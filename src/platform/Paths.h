#pragma once
// Where the program's files live.
#include <string>

namespace norvex {

// Full path of the running executable (/proc/self/exe).
std::string ExecutablePath();
// Its directory with a trailing '/'.
std::string ExecutableDir();
// $XDG_CONFIG_HOME/norvex/ (default ~/.config/norvex/), with a trailing '/'.
std::string ConfigDir();
// $XDG_DATA_HOME/norvex/ (default ~/.local/share/norvex/), with a trailing '/'.
std::string DataDir();
// Creates `dir` and its parents (mode 0700 for new folders); true when it exists after.
bool MakeDirs(const std::string &dir);

// The settings file: norvex.ini beside the executable when that file exists (a
// portable install), otherwise ConfigDir() + "norvex.ini".  An override (the CLI's
// --ini, tests) wins over both.
std::string SettingsFilePath();
void SetSettingsFileOverride(const std::string &path); // empty clears it
// Folder of the settings file, with a trailing '/'.
std::string SettingsDir();

// The file named `name` in `dir`, matched without regard to ASCII case; empty when
// there is none.
std::string FindFileNoCase(const std::string &dir, const std::string &name);

// The temporary directory ($TMPDIR or /tmp) with a trailing '/'.
std::string TempDir();

} // namespace norvex
