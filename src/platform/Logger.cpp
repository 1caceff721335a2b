#include "platform/Logger.h"

#include "platform/Codepage.h"
#include "platform/FileIo.h"
#include "platform/TerminalText.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

struct LevelRow {
    LogLevel level;
    const char *name;
    int priority; // syslog priority, the journal's "<N>" prefix
    const char *colour;
};

constexpr std::array<LevelRow, 4> kLevels{{
    {LogLevel::Debug, "debug", 7, "\033[2m"},
    {LogLevel::Info, "info", 6, "\033[32m"},
    {LogLevel::Warning, "warning", 4, "\033[33m"},
    {LogLevel::Error, "error", 3, "\033[31m"},
}};

const LevelRow &RowOf(LogLevel level) {
    return kLevels[static_cast<size_t>(level)];
}

// Words that mark a parameter's value as secret ("password=", "access_token=", "apikey").
constexpr std::array<std::string_view, 8> kSecretNames{"pass", "pwd",  "token",     "secret",
                                                       "key",  "auth", "signature", "credential"};

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

bool IsSecretName(std::string_view name) {
    std::string lower = MbLower(name);
    return std::any_of(kSecretNames.begin(), kSecretNames.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

bool EndsValue(char c) {
    return c == '&' || c == ' ' || c == '\t' || c == '"' || c == '\'' || c == ',' || c == ';' ||
           c == '\n' || c == '\r';
}

// name=value and "name": "value" with a secret-looking name.
void ScrubParameters(std::string &s) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '=' && s[i] != ':')
            continue;
        size_t nameEnd = i;
        bool quoted = s[i] == ':' && nameEnd > 0 && s[nameEnd - 1] == '"';
        if (s[i] == ':' && !quoted)
            continue;
        if (quoted)
            --nameEnd;
        size_t nameBegin = nameEnd;
        while (nameBegin > 0 && IsNameChar(s[nameBegin - 1]))
            --nameBegin;
        if (nameBegin == nameEnd || !IsSecretName(s.substr(nameBegin, nameEnd - nameBegin)))
            continue;
        size_t v = i + 1;
        while (quoted && v < s.size() && s[v] == ' ')
            ++v;
        bool inQuotes = v < s.size() && s[v] == '"';
        if (inQuotes)
            ++v;
        size_t end = v;
        while (end < s.size() && (inQuotes ? s[end] != '"' : !EndsValue(s[end])))
            ++end;
        if (end > v) {
            s.replace(v, end - v, "***");
            i = v + 2;
        }
    }
}

// scheme://user:password@host -> scheme://user:***@host
void ScrubUrlPasswords(std::string &s) {
    for (size_t at = s.find("://"); at != std::string::npos; at = s.find("://", at + 3)) {
        size_t begin = at + 3;
        size_t end = begin;
        while (end < s.size() && s[end] != '/' && s[end] != '@' && !EndsValue(s[end]))
            ++end;
        if (end >= s.size() || s[end] != '@')
            continue;
        size_t colon = s.find(':', begin);
        if (colon != std::string::npos && colon < end && end > colon + 1)
            s.replace(colon + 1, end - colon - 1, "***");
    }
}

// "Authorization: <anything>" to the end of the line, and "Bearer <token>".
void ScrubAuthorization(std::string &s) {
    constexpr std::string_view kHeader = "Authorization:";
    for (size_t p = MbFindNoCase(s, kHeader); p != npos; p = MbFindNoCase(s, kHeader, p + 1)) {
        size_t v = p + kHeader.size();
        size_t end = s.find_first_of("\r\n", v);
        if (end == std::string::npos)
            end = s.size();
        s.replace(v, end - v, " ***");
    }
    constexpr std::string_view kBearer = "Bearer ";
    for (size_t p = MbFindNoCase(s, kBearer); p != npos; p = MbFindNoCase(s, kBearer, p + 1)) {
        size_t v = p + kBearer.size();
        size_t end = v;
        while (end < s.size() && !EndsValue(s[end]))
            ++end;
        if (end > v && s.compare(v, end - v, "***") != 0)
            s.replace(v, end - v, "***");
    }
}

void ReplaceAll(std::string &s, std::string_view what, std::string_view with) {
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
        s.replace(p, what.size(), with);
}

// One event, one line: controls made visible, line breaks escaped.
std::string OneLine(std::string_view utf8) {
    std::string shown = ShowControls(utf8);
    ReplaceAll(shown, "\r", "^M");
    ReplaceAll(shown, "\n", "\\n");
    ReplaceAll(shown, "\t", " ");
    return shown;
}

// systemd sets $JOURNAL_STREAM to the device and inode of the stream it connected.
bool StderrIsJournal() {
    const char *v = std::getenv("JOURNAL_STREAM");
    if (!v)
        return false;
    struct stat st {};
    if (::fstat(2, &st) != 0)
        return false;
    unsigned long long dev = 0, ino = 0;
    if (std::sscanf(v, "%llu:%llu", &dev, &ino) != 2)
        return false;
    return dev == static_cast<unsigned long long>(st.st_dev) &&
           ino == static_cast<unsigned long long>(st.st_ino);
}

bool StderrWantsColour() {
    const char *term = std::getenv("TERM");
    return IsTerminal(2) && !std::getenv("NO_COLOR") && term && std::string_view(term) != "dumb";
}

std::string UtcStamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms.count()));
}

LogLevel LevelFromEnvironment() {
    LogLevel level = LogLevel::Info;
    if (const char *v = std::getenv("NORVEX_LOG_LEVEL"))
        ParseLogLevel(v, level);
    return level;
}

} // namespace

const char *LogLevelName(LogLevel level) {
    return RowOf(level).name;
}

bool ParseLogLevel(std::string_view text, LogLevel &out) {
    std::string t = MbLower(Trim(text));
    if (t == "warn")
        t = "warning";
    if (t == "err")
        t = "error";
    for (const LevelRow &row : kLevels) {
        if (t == row.name || t == std::to_string(row.priority)) {
            out = row.level;
            return true;
        }
    }
    return false;
}

Logger &Logger::Instance() {
    // Never destroyed: workers finishing after main returns may still log.
    static auto *instance = new Logger;
    return *instance;
}

Logger::Logger() : level_(LevelFromEnvironment()) {}

void Logger::SetLevel(LogLevel level) {
    std::lock_guard lock(mutex_);
    level_ = level;
}

LogLevel Logger::Level() const {
    std::lock_guard lock(mutex_);
    return level_;
}

bool Logger::Enabled(LogLevel level) const {
    return static_cast<int>(level) >= static_cast<int>(Level());
}

void Logger::SetStderr(bool on) {
    std::lock_guard lock(mutex_);
    toStderr_ = on;
}

bool Logger::SetFile(const std::string &path, uint64_t maxBytes, int keep) {
    std::lock_guard lock(mutex_);
    if (fileFd_ >= 0)
        ::close(fileFd_);
    fileFd_ = -1;
    filePath_ = path;
    maxBytes_ = maxBytes;
    keep_ = std::max(keep, 1);
    fileSize_ = 0;
    if (path.empty())
        return true;
    fileFd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fileFd_ < 0) {
        filePath_.clear();
        return false;
    }
    struct stat st {};
    if (::fstat(fileFd_, &st) == 0)
        fileSize_ = static_cast<uint64_t>(st.st_size);
    return true;
}

void Logger::RedactSecret(std::string_view secret) {
    if (secret.size() < 4)
        return;
    // Lines are scrubbed as UTF-8; a secret in program text is held in that form too.
    std::string utf8 = Cp936ToUtf8(secret);
    std::lock_guard lock(mutex_);
    for (const std::string &form : {std::string(secret), utf8})
        if (std::find(secrets_.begin(), secrets_.end(), form) == secrets_.end())
            secrets_.push_back(form);
    // Longest first, so a secret containing another is blanked whole.
    std::sort(secrets_.begin(), secrets_.end(),
              [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
}

std::string Logger::Scrub(std::string_view text) const {
    std::string s(text);
    {
        std::lock_guard lock(mutex_);
        for (const std::string &secret : secrets_)
            ReplaceAll(s, secret, "***");
    }
    ScrubUrlPasswords(s);
    ScrubAuthorization(s);
    ScrubParameters(s);
    return s;
}

void Logger::Write(LogLevel level, std::string_view where, std::string_view text) {
    if (!Enabled(level))
        return;
    std::string body = OneLine(Scrub(Cp936ToUtf8(text)));
    const LevelRow &row = RowOf(level);
    std::string stamp = UtcStamp();
    std::string plain = stamp + " " + row.name + " " + std::string(where) + ": " + body + "\n";

    std::lock_guard lock(mutex_);
    if (toStderr_) {
        std::string out;
        if (StderrIsJournal())
            out = Format("<%d>", row.priority) + std::string(where) + ": " + body + "\n";
        else if (StderrWantsColour())
            out = stamp + " " + row.colour + row.name + "\033[0m " + std::string(where) + ": " +
                  body + "\n";
        else
            out = plain;
        WriteAll(2, out.data(), out.size());
    }
    if (fileFd_ >= 0)
        WriteFileLine(plain);
}

void Logger::WriteFileLine(const std::string &line) {
    if (fileSize_ > 0 && fileSize_ + line.size() > maxBytes_)
        RotateLocked();
    if (fileFd_ < 0)
        return;
    if (WriteAll(fileFd_, line.data(), line.size()))
        fileSize_ += line.size();
}

void Logger::RotateLocked() {
    ::close(fileFd_);
    fileFd_ = -1;
    for (int i = keep_ - 1; i >= 1; --i) {
        std::string from = i == 1 ? filePath_ : filePath_ + "." + std::to_string(i - 1);
        std::string to = filePath_ + "." + std::to_string(i);
        ::rename(from.c_str(), to.c_str());
    }
    if (keep_ == 1)
        ::unlink(filePath_.c_str());
    fileFd_ = ::open(filePath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    fileSize_ = 0;
}

void Logger::ResetForTests() {
    SetFile("");
    std::lock_guard lock(mutex_);
    toStderr_ = true;
    secrets_.clear();
    level_ = LevelFromEnvironment();
}

void LogDebug(std::string_view where, std::string_view text) {
    Logger::Instance().Write(LogLevel::Debug, where, text);
}
void LogInfo(std::string_view where, std::string_view text) {
    Logger::Instance().Write(LogLevel::Info, where, text);
}
void LogWarning(std::string_view where, std::string_view text) {
    Logger::Instance().Write(LogLevel::Warning, where, text);
}
void LogError(std::string_view where, std::string_view text) {
    Logger::Instance().Write(LogLevel::Error, where, text);
}
void RedactSecret(std::string_view secret) {
    Logger::Instance().RedactSecret(secret);
}

} // namespace norvex
