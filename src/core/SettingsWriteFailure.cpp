#include "core/SettingsWriteFailure.h"

#include "platform/Codepage.h"
#include "platform/Text.h"

#include <mutex>
#include <set>
#include <utility>

namespace norvex {
namespace {

struct Reporter {
    std::mutex mutex;
    SettingsWriteFailureHandler handler;
    std::set<std::pair<std::string, IniWriteFault>> told;
};

Reporter &TheReporter() {
    static auto *r = new Reporter; // workers may still write during exit
    return *r;
}

thread_local SettingsWriteCapture *t_capture = nullptr;

} // namespace

SettingsWriteCapture::SettingsWriteCapture() : outer_(t_capture) {
    t_capture = this;
}

SettingsWriteCapture::~SettingsWriteCapture() {
    t_capture = outer_;
}

void SettingsWriteCapture::Record(const std::string &path, IniWriteFault fault) {
    if (fault_ == IniWriteFault::None) {
        path_ = path;
        fault_ = fault;
    }
}

void SetSettingsWriteFailureHandler(SettingsWriteFailureHandler handler) {
    Reporter &r = TheReporter();
    std::lock_guard lock(r.mutex);
    r.handler = std::move(handler);
}

void ReportSettingsWriteFailure(const std::string &path, IniWriteFault fault) {
    if (fault == IniWriteFault::None || fault == IniWriteFault::BadText)
        return;
    if (t_capture) {
        t_capture->Record(path, fault);
        return;
    }
    Reporter &r = TheReporter();
    SettingsWriteFailureHandler handler;
    {
        std::lock_guard lock(r.mutex);
        if (!r.handler || !r.told.emplace(path, fault).second)
            return;
        handler = r.handler;
    }
    handler(path, fault);
}

void ResetSettingsWriteFailures() {
    Reporter &r = TheReporter();
    std::lock_guard lock(r.mutex);
    r.told.clear();
}

std::string SettingsWriteFailureText(const std::string &path, IniWriteFault fault) {
    const char *why = "设置文件写入失败";
    switch (fault) {
    case IniWriteFault::ReadOnly:
        why = "设置文件是只读的";
        break;
    case IniWriteFault::FolderNotWritable:
        why = "设置文件所在的文件夹不允许创建文件";
        break;
    case IniWriteFault::NoFolder:
        why = "设置文件所在的文件夹不存在";
        break;
    case IniWriteFault::NotRegular:
        why = "设置文件不是普通文件";
        break;
    default:
        break;
    }
    // File names are the system's UTF-8; the text is the program's code page.
    return Format("%s，设置和查询结果无法保存：\r\n%s", why, Utf8ToCp936(path).c_str());
}

} // namespace norvex
