#pragma once
// One reading of a settings file, parsed once and then asked for any number of keys with
// exactly the rules of IniGetString / IniGetInt (Ini.h): a load of every setting reads
// the file once instead of once per key.  A missing or unreadable file is an empty
// snapshot, where every key gives its default.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvex {

class IniSnapshot {
public:
    IniSnapshot() = default;
    // Reads the file at `path` now.
    explicit IniSnapshot(const std::string &path);
    // The text of a settings file, as if read from one.
    static IniSnapshot FromText(std::string_view text);

    // As IniGetString with a buffer: at most size - 1 bytes and a terminator.
    size_t GetString(const char *section, const char *key, const char *def, char *buf,
                     size_t size) const;
    // As IniGetString: the whole value.
    std::string GetString(const char *section, const char *key, const char *def) const;
    // As IniGetInt.
    int GetInt(const char *section, const char *key, int def) const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys; // in file order, unquoted
    };
    void Parse(std::string_view text);
    const std::string *Find(const char *section, const char *key) const;

    std::vector<Section> sections_; // in file order, duplicates included
};

} // namespace norvex
