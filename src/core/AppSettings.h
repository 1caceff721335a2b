#pragma once
// The process-wide settings record, filled from the settings file by
// CInitFile::LoadAll and never written back.  Worker threads take a Snapshot() at the
// start of a run; the window thread reads the fields directly (LoadAll runs on it).
#include "core/SettingsSchema.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace norvex {

// The defaults are the settings table's (SettingsSchema.h).
struct SettingsRecord {
    double Version = DefaultDecimal(Setting::Version);
    int IsNew = DefaultInt(Setting::IsNew);
    // Slot key ("url_0" ... "url_9") -> host; only non-empty slots after a load.
    std::map<std::string, std::string> SeoSites;
    int AutoPrompt = DefaultInt(Setting::AutoPrompt);
    int AutoUpdate = DefaultInt(Setting::AutoUpdate);
    int AutoPingAndPrompt = DefaultInt(Setting::AutoPingAndPrompt);
    int PingDelay = DefaultInt(Setting::PingDelay);
    std::string PingAddress = DefaultText(Setting::PingAddress);
    int AutoSeo = DefaultInt(Setting::AutoSeo);
    int AutoSeoDelay = DefaultInt(Setting::AutoSeoDelay);
    // Seconds each search-engine fetch may take, connecting included (CONFIG
    // SeoFetchTimeout); see ReadSeoFetchTimeout.
    int SeoFetchTimeout = DefaultInt(Setting::SeoFetchTimeout);
    // Statistics view password in clear text (memory only), kept whole.
    std::string PWD = DefaultText(Setting::Password);
    uint32_t WebID = static_cast<uint32_t>(DefaultInt(Setting::WebID));
    int AutoBind = DefaultInt(Setting::AutoBind);
    // The IP tool's database files (IPDATA Files), separated by ';', code page 936, read
    // whole; empty: the usual search beside the executable and in the data folder.
    std::string IpDbFiles = DefaultText(Setting::IpDbFiles);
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
