#pragma once
// Private-profile INI functions: our own reader and writer with the classic rules.
// Sections and keys match without regard to ASCII case, the first match wins, blanks
// around keys and values are trimmed, one pair of surrounding double quotes is
// stripped, lines without "=" are not keys.  Writes put a new key at the end of its
// section and a new section at the end of the file, write CRLF line ends, and keep
// every line they do not change byte for byte.  Each write holds a process-wide mutex
// and an advisory lock on "<path>.lock", and replaces the file by write-to-temp +
// fsync + rename, so concurrent writers never lose each other's keys and a crash
// never leaves a torn file.
#include <cstddef>
#include <string>

namespace norvex {

// Reads `key` of `section` into `buf` (capacity `size`): copies at most size - 1
// bytes... exactly as GetPrivateProfileStringA: a value longer than the buffer is cut
// to size - 1 bytes and terminated.  Missing file/section/key gives `def`.  Returns
// the number of bytes stored, without the terminator.
size_t IniGetString(const std::string &path, const char *section, const char *key,
                    const char *def, char *buf, size_t size);
// The whole value, not cut.
std::string IniGetString(const std::string &path, const char *section, const char *key,
                         const char *def);
// Integer from the value's leading decimal digits with an optional sign; a value
// without digits reads 0; a missing key or an empty value reads `def`.  Digits wrap
// as 32-bit unsigned arithmetic does, so an unsigned value survives a cast back.
int IniGetInt(const std::string &path, const char *section, const char *key, int def);
// key == nullptr deletes the whole section (every section of that name);
// value == nullptr deletes the key.  Returns false when the file could not be written,
// and for text the file cannot hold: a line break in any part, a key holding "=" or
// starting with "[", an empty section or key name.  A write that changes nothing
// leaves the file untouched.
bool IniWriteString(const std::string &path, const char *section, const char *key,
                    const char *value);

} // namespace norvex
