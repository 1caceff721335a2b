#pragma once
// The per-use handle on the settings file.  Construction only computes the path.
#include <string>

namespace norvex {

class CAppSettings;

class CInitFile {
public:
    CInitFile();
    explicit CInitFile(std::string filePath);
    virtual ~CInitFile();

    bool FileExists() const;
    // Reads into a 256-byte buffer with a limit of 255, as the classic profile call
    // does (values come back cut to 254 bytes); returns the length stored.
    int ReadString(const char *section, const char *key, const char *def, std::string &out) const;
    int ReadInt(const char *section, const char *key, int def) const;
    bool WriteInt(const char *section, const char *key, int value) const;
    // key == nullptr deletes the section; value == nullptr deletes the key.
    bool WriteString(const char *section, const char *key, const char *value) const;
    // Creates the file with its four CONFIG keys when missing, then reads every
    // setting into `settings` under its lock.
    void LoadAll(CAppSettings &settings) const;

    std::string path;
};

// CONFIG SeoFetchTimeout, seconds, with the table's default and limit
// (Setting::SeoFetchTimeout).
int ReadSeoFetchTimeout(const CInitFile &ini);

} // namespace norvex
