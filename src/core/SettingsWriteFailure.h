#pragma once
// A settings file that cannot be written (read-only, a folder where no lock or temp file
// can be made, not a regular file) is told to the user once per file and cause, not at
// every write: the monitors write every few minutes.  The program registers how it
// tells (the main window a message box, the command line a line on stderr).
#include "platform/Ini.h"

#include <functional>
#include <string>

namespace norvex {

using SettingsWriteFailureHandler =
    std::function<void(const std::string &path, IniWriteFault fault)>;

// Replaces the handler; an empty one tells nobody.  Causes already told stay told.
void SetSettingsWriteFailureHandler(SettingsWriteFailureHandler handler);
// Called after a failed write of `path`: calls the handler the first time `fault`
// happens for that path.  Text the file cannot hold is the writer's fault, not the
// file's, and is not told.  Any thread.
void ReportSettingsWriteFailure(const std::string &path, IniWriteFault fault);
// While one lives, failures reported on its thread are kept here instead of being told:
// a save that writes many settings says what went wrong once, in its own words.
class SettingsWriteCapture {
public:
    SettingsWriteCapture();
    ~SettingsWriteCapture();
    SettingsWriteCapture(const SettingsWriteCapture &) = delete;
    SettingsWriteCapture &operator=(const SettingsWriteCapture &) = delete;

    bool Failed() const { return fault_ != IniWriteFault::None; }
    const std::string &Path() const { return path_; }
    IniWriteFault Fault() const { return fault_; }
    void Record(const std::string &path, IniWriteFault fault);

private:
    SettingsWriteCapture *outer_;
    std::string path_; // the first failure
    IniWriteFault fault_ = IniWriteFault::None;
};

// Forgets what was told (tests).
void ResetSettingsWriteFailures();

// Program text saying why `path` could not be written.
std::string SettingsWriteFailureText(const std::string &path, IniWriteFault fault);

} // namespace norvex
