#pragma once
// The process-wide settings record, filled from the settings file by
// CInitFile::LoadAll and never written back.  Worker threads take a Snapshot() at the
// start of a run; the window thread reads the fields directly (LoadAll runs on it).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace norvex {

struct SettingsRecord {
    double Version = 1.05;
    int IsNew = 1;
    // Slot key ("url_0" ... "url_9") -> host; only non-empty slots after a load.
    std::map<std::string, std::string> SeoSites;
    int AutoPrompt = 1;
    int AutoUpdate = 1;
    int AutoPingAndPrompt = 0;
    int PingDelay = 10;
    std::string PingAddress;
    int AutoSeo = 1;
    int AutoSeoDelay = 10;
    // Seconds each search-engine fetch may take, connecting included (CONFIG
    // SeoFetchTimeout); see ReadSeoFetchTimeout.
    int SeoFetchTimeout = 20;
    // Statistics view password in clear text (memory only), kept whole.
    std::string PWD;
    uint32_t WebID = 0;
    int AutoBind = 1;
    // The IP tool's database files (IPDATA Files), separated by ';', code page 936, read
    // whole; empty: the usual search beside the executable and in the data folder.
    std::string IpDbFiles;
};

class CAppSettings : public SettingsRecord {
public:
    // The settings lock: held by LoadAll while it replaces the record and by anyone
    // reading it off the window thread.
    std::mutex &Mutex() const { return mutex_; }
    SettingsRecord Snapshot() const {
        std::lock_guard lock(mutex_);
        return static_cast<const SettingsRecord &>(*this);
    }
    void Replace(SettingsRecord rec) {
        std::lock_guard lock(mutex_);
        static_cast<SettingsRecord &>(*this) = std::move(rec);
    }

private:
    mutable std::mutex mutex_;
};

extern CAppSettings AppSettings;

} // namespace norvex
