#pragma once
// The statistics float window's fetch of the live IP and PV counters: the signed
// request, the answer, the counters stored in the settings file, and the one-minute
// cycle with its busy flag.  Qt-free; the window owns a TavoFetchState and paints what
// ReadTavoCounters gives.
#include "core/SettingsSchema.h"
#include "core/WindowHandle.h"
#include "platform/Ini.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace norvex {

class CInitFile;

// Shown for a counter that was never fetched.
inline constexpr const char *kTavoLoading = Spec(Setting::StatsIP).defText;

// First 10 of the 32 lower-case hexadecimal digits of MD5(webId "%d" + password + salt).
std::string TavoSignature(uint32_t webId, std::string_view password, std::string_view salt);
// The API request; the password is percent-encoded in the URL (the signature is over the
// password itself).
std::string TavoRequestUrl(std::string_view base, uint32_t webId, std::string_view password,
                           std::string_view sig, int ran);
// Reads an answer: false for an empty answer, "error" in any case, fewer than two
// "|"-separated fields, or a field 0 or 1 that is not a count (ScrapedCount: a page of
// text, markup, escape sequences); otherwise field 1 is the IP count and field 0 the
// PV count, as ScrapedCount gives them without blanks around.
bool ParseTavoAnswer(std::string_view answer, std::string &ip, std::string &pv);

struct TavoFetchResult {
    bool requested = false; // a request was sent (WebID not 0)
    bool answered = false;  // the service gave usable counters
    bool stored = false;    // counters were stored
    std::string ip, pv;     // what was stored (or could not be)
    // Set when the answer was usable but the settings file could not be written.
    IniWriteFault writeFault = IniWriteFault::None;
};

// One fetch for the given account: draws `ran` (0 .. 2^31 - 1, a fresh random number), signs,
// fetches, and on a usable answer writes IP and PV into section TAVO through `ini`.
// WebID 0 sends nothing.  Blocks for the fetch.
TavoFetchResult FetchTavoCounters(uint32_t webId, const std::string &password,
                                  const CInitFile &ini);

struct TavoCounters {
    std::string ip, pv;
};
// What the window paints: IP and PV of section TAVO, each "loading." when absent.
TavoCounters ReadTavoCounters(const CInitFile &ini);

// One fetch of the statistics source the settings name (the account, or an analytics
// service), stored where the float window reads it.  The window's cycle and
// `norvex-cli serve` both run it.
struct StatsFetchOutcome {
    bool requested = false; // a source was asked
    bool answered = false;  // it gave usable figures
    int nextInMs = 60000;   // when the next fetch may start (a service's rate limit)
    std::string summary;    // for a log line, code page 936
};
StatsFetchOutcome FetchStatsOnce(const CInitFile &ini, std::stop_token stop = {});

// How the newest fetch went, for the window to say so.
enum class TavoStatus { NotYet, Answered, NoAnswer };

// The window's fetch cycle.  Owned by the window through a shared_ptr, so a worker that
// outlives the window only touches this state and the (then inert) WindowHandle.
class TavoFetchState : public std::enable_shared_from_this<TavoFetchState> {
public:
    static constexpr int kTimerId = 1;
    static constexpr int kPeriodMs = 60000;

    static std::shared_ptr<TavoFetchState> Create();
    // The process's one cycle: every float window shares it, so a window made while an
    // earlier one's fetch still runs (new settings) does not start a second fetch.
    static std::shared_ptr<TavoFetchState> Shared();

    // Window initialisation: when no fetch runs and the account's WebID is not 0, sets
    // busy and starts a fetch.  True when one was started.
    bool StartIfConfigured(const WindowHandle &window);
    // Timer 1, after the window killed it: when no fetch runs, sets busy and starts one.
    bool OnTimer(const WindowHandle &window);
    bool Busy() const { return busy_.load(std::memory_order_acquire); }
    TavoStatus Status() const { return status_.load(std::memory_order_acquire); }

    // The worker's body: takes the account from AppSettings, fetches and stores, then
    // arms timer 1 for the next minute, clears busy and asks for a repaint, on the
    // window that started the latest fetch or attempt.
    void FetchProc();

private:
    TavoFetchState() = default;
    bool Launch(const WindowHandle &window);
    WindowHandle Window() const;
    std::atomic<bool> busy_{false};
    mutable std::mutex windowLock_;
    WindowHandle window_;
    std::atomic<TavoStatus> status_{TavoStatus::NotYet};
};

} // namespace norvex
