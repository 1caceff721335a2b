#pragma once
// The program's log: one line per event, with a level and the part of the program
// that wrote it.  Lines go to stderr (the CLI and `serve`; under systemd each line
// starts with its syslog priority "<3>" so the journal files it at the right level)
// and, for the desktop program, to a rotating file (norvex.log, .1, .2).
//
// Nothing secret reaches a line: every clear text the secret store hands out, and
// every value registered with RedactSecret, is replaced by "***", as are URL
// credentials, Authorization headers and query values named like keys or tokens.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

enum class LogLevel { Debug, Info, Warning, Error };

// "debug", "info", "warning", "error".
const char *LogLevelName(LogLevel level);
// Reads a level name (also "warn", "err" and the digits 7, 6, 4, 3); false when unknown.
bool ParseLogLevel(std::string_view text, LogLevel &out);

class Logger {
public:
    static Logger &Instance();

    // Lines below `level` are dropped.  The default is Info, or $NORVEX_LOG_LEVEL.
    void SetLevel(LogLevel level);
    LogLevel Level() const;
    bool Enabled(LogLevel level) const;

    // Whether lines go to stderr (on by default).
    void SetStderr(bool on);
    // Also write to `path`, rotated when it would pass `maxBytes`: the file becomes
    // path.1, path.1 becomes path.2 and so on, `keep` files in all.  Empty stops it.
    // False when the file cannot be opened (the log then goes on to stderr only).
    bool SetFile(const std::string &path, uint64_t maxBytes = 1024 * 1024, int keep = 3);

    // Values never to be written (passwords, tokens, keys); short values (under 4
    // bytes) are not registered, they would blank out ordinary words.
    void RedactSecret(std::string_view secret);

    // One event.  `where` names the part of the program ("serve", "worker", "history");
    // `text` is program text (code page 936) and is written as UTF-8 with line breaks
    // and control characters made visible, so one event stays one line.
    void Write(LogLevel level, std::string_view where, std::string_view text);

    // The line `text` becomes with secrets blanked out (what Write writes).
    std::string Scrub(std::string_view text) const;

    // Back to the defaults (stderr on, no file, no secrets, level from the environment).
    void ResetForTests();

private:
    Logger();
    void WriteFileLine(const std::string &line);
    void RotateLocked();

    mutable std::mutex mutex_;
    LogLevel level_ = LogLevel::Info;
    bool toStderr_ = true;
    std::string filePath_;
    int fileFd_ = -1;
    uint64_t fileSize_ = 0;
    uint64_t maxBytes_ = 0;
    int keep_ = 3;
    std::vector<std::string> secrets_;
};

void LogDebug(std::string_view where, std::string_view text);
void LogInfo(std::string_view where, std::string_view text);
void LogWarning(std::string_view where, std::string_view text);
void LogError(std::string_view where, std::string_view text);
// Registers a secret with the process's logger.
void RedactSecret(std::string_view secret);

} // namespace norvex
