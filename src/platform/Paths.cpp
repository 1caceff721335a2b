#include "platform/Paths.h"

#include "platform/Text.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

std::mutex g_mutex;
std::string g_settingsOverride;

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

std::string HomeDir() {
    if (const char *h = std::getenv("HOME"); h && *h)
        return h;
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string XdgDir(const char *var, const char *fallback) {
    const char *v = std::getenv(var);
    std::string base = (v && *v == '/') ? std::string(v) : HomeDir() + fallback;
    return WithSlash(base) + "norvex/";
}

bool FileExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string ExecutablePath() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    buf.resize(static_cast<size_t>(n));
    // A program replaced by an update while it runs still has its old name.
    const std::string deleted = " (deleted)";
    if (buf.size() > deleted.size() && buf.ends_with(deleted))
        buf.resize(buf.size() - deleted.size());
    return buf;
}

std::string ExecutableDir() {
    std::string exe = ExecutablePath();
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string ConfigDir() {
    return XdgDir("XDG_CONFIG_HOME", "/.config");
}
std::string DataDir() {
    return XdgDir("XDG_DATA_HOME", "/.local/share");
}

bool MakeDirs(const std::string &dir) {
    if (dir.empty())
        return false;
    std::string partial;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        if (i < dir.size())
            partial += dir[i];
    }
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void SetSettingsFileOverride(const std::string &path) {
    std::lock_guard lock(g_mutex);
    g_settingsOverride = path;
}

std::string SettingsFilePath() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_settingsOverride.empty())
            return g_settingsOverride;
    }
    std::string portable = Format("%snorvex.ini", ExecutableDir().c_str());
    if (FileExists(portable))
        return portable;
    return ConfigDir() + "norvex.ini";
}

std::string SettingsDir() {
    std::string path = SettingsFilePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FindFileNoCase(const std::string &dir, const std::string &name) {
    std::string d = dir.empty() ? std::string("./") : WithSlash(dir);
    if (FileExists(d + name))
        return d + name;
    DIR *dp = ::opendir(d.c_str());
    if (!dp)
        return {};
    std::string found;
    while (const dirent *e = ::readdir(dp)) {
        if (EqualsNoCase(e->d_name, name) && FileExists(d + e->d_name)) {
            found = d + e->d_name;
            break;
        }
    }
    ::closedir(dp);
    return found;
}

std::string TempDir() {
    const char *t = std::getenv("TMPDIR");
    return WithSlash((t && *t) ? t : "/tmp");
}

} // namespace norvex
