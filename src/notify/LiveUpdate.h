#pragma once
// The self-update's decisions and texts: the update server's version file, whether to
// offer an update, the updater's command-line marker, and the update dialog's progress
// texts.  Qt-free; the windows show what these give.
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace norvex {

// A process whose command line holds this marker is an updater.
inline constexpr const char *kUpdateMarker = "$temp$";
// The program's own version; only a strictly greater server version is offered.
inline constexpr double kOwnVersion = 1.05;

inline constexpr const char *kUpdateQuestion = "已经有新版本的程序，是否下载新程序进行更新？";
inline constexpr const char *kUpdateDoneText = "恭喜你已经完成更新！";
// Instead of the question when the program cannot replace itself (installed by the
// system's package manager, or in a folder the user cannot write).
inline constexpr const char *kPackageManagedText =
    "已经有新版本的程序，请通过系统的软件包管理器更新。";

// Reads a version file's text: the version (wantSize false) or the size field
// (wantSize true).  The part before the first "|" is the version, the part after it
// the size; blanks around either are ignored; an empty part reads 1.05; a part that
// does not start with a number reads 0 (atof in the C locale).  An empty text reads 0.
double ParseVersionFile(std::string_view text, bool wantSize);
// The server's version where it must be one: a file "VERSION|SIZE" whose VERSION is a
// plain decimal number above 0 ("1.06") and SIZE a whole number of bytes, blanks around
// either ignored.  Nothing for anything else (an HTML page, junk, "|123", "-5|1"), so
// that a file that is not a version file never reads as the program's own version.
std::optional<double> ServerVersion(std::string_view text);
// The version as text, as an update's signature covers it: the part before the first
// "|" with the blanks around it removed (empty when there is no "|").
std::string VersionField(std::string_view text);
// A number read from the server as a count of bytes: its integer part, kept within
// 0 .. INT_MAX (NaN reads 0), so that no text makes the conversion undefined.
int SizeFieldBytes(double sizeField);

struct VersionFile {
    bool ok = false;   // the whole file came with status 200
    std::string text;  // as the page fetcher reads it
    std::string error; // why not, for diagnostics (e.g. "HTTP 404")
};
// Fetches "/version.cz" of the update server (at most 64 KiB); a stop request ends
// the transfer.
VersionFile FetchVersionFile(std::stop_token stop = {});
// Fetches and reads it; 0 when the fetch failed or nothing came.
double ReadVersionFile(bool wantSize);

// The own command line: the arguments joined by one blank.
std::string OwnCommandLine();
bool IsUpdaterCommandLine(std::string_view commandLine);
bool IsUpdaterProcess();

// True when `exePath` must not replace itself: a file or folder the user cannot write,
// or a system location (under /usr, except /usr/local) owned by the package manager.
bool IsPackageManagedInstall(const std::string &exePath);

enum class UpdateAction {
    kNone,           // nothing to do
    kAsk,            // ask kUpdateQuestion; on OK hand over (LiveUpdateHandOver.h) and quit
    kRunUpdater,     // this is the updater: run the update dialog
    kPackageManaged, // tell kPackageManagedText; never replace
};

struct UpdateCheck {
    UpdateAction action = UpdateAction::kNone;
    double version = 0; // the server's version (0 when not asked or unreachable)
};

// The decision once the server's version is known.
UpdateCheck DecideUpdate(int autoUpdate, double serverVersion, std::string_view commandLine,
                         bool packageManaged);
// The main window's timer-1 check: AutoUpdate from AppSettings, the server's version,
// the marker, the install.  Blocks for the fetch (run it off the window thread and hand
// the result back).
UpdateCheck CheckForUpdate();

// "%8.2fK" of bytes / 1024 when bytes > 0, else "0K".
std::string ProgressSizeText(long long bytes);
// The dialog's label: "下载进度(%s/%s)".
std::string ProgressLabel(const std::string &current, const std::string &total);

} // namespace norvex
