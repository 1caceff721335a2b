/*
 * Fetches the update server's version file, whose text is "version|size", and decides whether and
 * how the program should update. FetchVersionFile fetches the text over HTTP, ParseVersionFile and
 * ServerVersion turn it into numbers, and CheckForUpdate passes the setting, the server's version,
 * the process's own command line and the install location to DecideUpdate. DecideUpdate chooses
 * between running the updater, reporting a package-managed install and asking the user. The last
 * two functions format download-progress text.
 */
#include "notify/LiveUpdate.h"

#include "core/AppSettings.h"
#include "platform/Endpoints.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "web/HttpFetch.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <locale.h>
#include <unistd.h>

namespace norvex {
namespace {

constexpr const char *kBlanks = " \t\r\n\v\f";
// A version file is two short fields; anything larger is not one.
constexpr size_t kMaxVersionFile = 64 * 1024;

// atof as the C locale reads it: a desktop locale with a decimal comma must not turn
// "1.06" into 1.
double AtofC(const std::string &text) {
    // The locale is created on the first call and kept for the rest of the process; if it cannot
    // be created, the current locale's atof is used instead.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    if (!c)
        return std::atof(text.c_str());
    // Only the leading number is read, so "1.06abc" gives 1.06 and text with no number gives 0.
    return strtod_l(text.c_str(), nullptr, c);
}

bool Writable(const std::string &path) {
    return ::access(path.c_str(), W_OK) == 0;
}

} // namespace

// With wantSize set and a '|' after the first character, the part after the bar is read; otherwise
// the part before it. Text with no '|', or "|2048" with wantSize set, gives an empty part and
// reads as kOwnVersion; for example, "1.06|2048" gives 1.06, or 2048 with wantSize set.
double ParseVersionFile(std::string_view text, bool wantSize) {
    if (text.empty())
        return 0;
    size_t p = MbFind(text, "|");
    std::string_view part;
    if (wantSize && p != npos && p > 0)
        part = text.substr(p + 1);
    else if (p != npos)
        part = text.substr(0, p);
    std::string trimmed = Trim(part, kBlanks);
    if (trimmed.empty())
        return kOwnVersion;
    // "inf", "nan" or an exponent past double's range is no version or size: read as
    // unreadable text is, 0, so it never outranks a real version nor sizes a download.
    double value = AtofC(trimmed);
    return std::isfinite(value) ? value : 0;
}

// This is stricter than ParseVersionFile: " 1.06 | 2048\r\n" gives 1.06, while "1.06|", "1e3|5",
// "1.2.3|5" and "0|5" all give nullopt.
std::optional<double> ServerVersion(std::string_view text) {
    size_t bar = text.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    std::string version = Trim(text.substr(0, bar), kBlanks);
    std::string size = Trim(text.substr(bar + 1), kBlanks);
    auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    size_t dot = version.find('.');
    bool plain = dot == std::string::npos ? digits(version)
                                          : digits(std::string_view(version).substr(0, dot)) &&
                                                digits(std::string_view(version).substr(dot + 1));
    if (!plain || !digits(size) || version.size() > 32)
        return std::nullopt;
    double value = AtofC(version);
    if (!std::isfinite(value) || !(value > 0))
        return std::nullopt;
    return value;
}

std::string VersionField(std::string_view text) {
    // Unlike ParseVersionFile, text without a '|' gives an empty string here.
    size_t p = MbFind(text, "|");
    if (p == npos)
        return {};
    return Trim(text.substr(0, p), kBlanks);
}

int SizeFieldBytes(double sizeField) {
    if (!(sizeField > 0))
        return 0; // also NaN
    // The value is clamped and truncated: 3e9 gives INT_MAX and 2048.7 gives 2048.
    if (sizeField >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(sizeField);
}

VersionFile FetchVersionFile(std::stop_token stop) {
    HttpRequest req;
    req.url = Endpoint("update") + "/version.cz";
    req.extraHeader = CHttpFetch::HeaderBlock();
    req.agent = CHttpFetch::AgentName();
    req.maxBody = kMaxVersionFile;
    req.stop = stop;
    HttpResult res = HttpGet(req);
    VersionFile file;
    // A cut body is reported first, ahead of any other error, and the text is read only when every
    // check passed.
    if (res.truncated)
        file.error = Format("larger than %zu bytes", kMaxVersionFile);
    else if (!res.ok)
        file.error = res.error;
    else if (res.status != 200)
        file.error = Format("HTTP %ld", res.status);
    else
        file.ok = true;
    if (file.ok)
        file.text = ReadBodyAsText(res.body);
    return file;
}

double ReadVersionFile(bool wantSize) {
    VersionFile file = FetchVersionFile();
    // A failed fetch or an empty body gives 0, the same as unreadable text.
    if (!file.ok || file.text.empty())
        return 0;
    return ParseVersionFile(file.text, wantSize);
}

std::string OwnCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // In /proc/self/cmdline, arguments are separated by NUL and end with one, so "prog\0-u\0"
    // becomes "prog -u"; an unreadable file gives an empty string.
    while (!raw.empty() && raw.back() == '\0')
        raw.pop_back();
    for (char &c : raw)
        if (c == '\0')
            c = ' ';
    return raw;
}

bool IsUpdaterCommandLine(std::string_view commandLine) {
    return commandLine.find(kUpdateMarker) != std::string_view::npos;
}

bool IsUpdaterProcess() {
    return IsUpdaterCommandLine(OwnCommandLine());
}

bool IsPackageManagedInstall(const std::string &exePath) {
    if (exePath.empty())
        return true;
    // An empty path, or one under /usr but not under /usr/local, counts as package-managed without
    // any file check.
    if (exePath.rfind("/usr/", 0) == 0 && exePath.rfind("/usr/local/", 0) != 0)
        return true;
    size_t slash = exePath.rfind('/');
    // The directory keeps its trailing slash, so "/opt/x/bin/app" gives "/opt/x/bin/" and a bare
    // name gives ".".
    std::string dir = slash == std::string::npos ? std::string(".") : exePath.substr(0, slash + 1);
    // Replacing means writing a file beside the executable and renaming it over it.
    return !Writable(exePath) || !Writable(dir);
}

UpdateCheck DecideUpdate(int autoUpdate, double serverVersion, std::string_view commandLine,
                         bool packageManaged) {
    UpdateCheck check;
    // With updates turned off, the default check is returned with no version recorded.
    if (autoUpdate == 0)
        return check;
    check.version = serverVersion;
    // Only a strictly newer version goes on; an equal version, NaN, or the 0 of a failed read
    // leaves the action at its default.
    if (!(serverVersion > kOwnVersion))
        return check;
    // An updater command line takes precedence over a package-managed install.
    if (IsUpdaterCommandLine(commandLine))
        check.action = UpdateAction::kRunUpdater;
    else if (packageManaged)
        check.action = UpdateAction::kPackageManaged;
    else
        check.action = UpdateAction::kAsk;
    return check;
}

UpdateCheck CheckForUpdate() {
    int autoUpdate = AppSettings.Snapshot().AutoUpdate;
    if (autoUpdate == 0)
        return {};
    // This reads the version field through the lenient ParseVersionFile, not through
    // ServerVersion.
    double version = ReadVersionFile(false);
    return DecideUpdate(autoUpdate, version, OwnCommandLine(),
                        IsPackageManagedInstall(ExecutablePath()));
}

std::string ProgressSizeText(long long bytes) {
    if (bytes <= 0)
        return "0K";
    // For example, 1536 bytes gives "    1.50K", the number padded to eight characters.
    return Format("%8.2fK", static_cast<double>(bytes) / 1024);
}

std::string ProgressLabel(const std::string &current, const std::string &total) {
    return Format("下载进度(%s/%s)", current.c_str(), total.c_str());
}

} // namespace norvex
