#pragma once
// A secret kept in the settings file ("enc:" form, see Secrets.h).  A value found in
// clear text (written by hand) is stored protected at once, so that no later rewrite
// of the file carries it on in clear; a file that cannot be written keeps it as it was.
#include <string>

namespace norvex {

// The clear text of [section] key; "" when absent or when it cannot be opened.
std::string IniReadSecret(const std::string &iniPath, const char *section, const char *key);

} // namespace norvex
