#pragma once
// The updater's work: download the new executable beside the old one (old path +
// ".temp", written as it arrives), check its signature (UpdateSignature.h) for the
// version the server offers, wait for the old process to end, and put the new file in
// its place.  The state is shared between the download worker and the update dialog
// and outlives the dialog.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace norvex {

// What the user is told when the update stops; the old program is left as it was.
inline constexpr const char *kUpdateDownloadFailedText = "下载新程序失败，原来的程序没有改变。";
inline constexpr const char *kUpdateSignatureMissingText =
    "没有找到新程序的签名，已停止更新，原来的程序没有改变。";
inline constexpr const char *kUpdateSignatureBadText =
    "新程序的签名无效，已停止更新，原来的程序没有改变。";
inline constexpr const char *kUpdateOldRunningText =
    "原来的程序在60秒内没有退出，已停止更新，原来的程序没有改变。";
inline constexpr const char *kUpdateCancelledText = "更新已取消，原来的程序没有改变。";
inline constexpr const char *kUpdateReplaceFailedText =
    "无法替换原来的程序，已停止更新，原来的程序没有改变。";

class LiveUpdateState : public std::enable_shared_from_this<LiveUpdateState> {
public:
    enum class Stage { kDownloading, kVerifying, kWaiting, kReplaced, kFailed };

    // From the updater's command line; null when it is not a hand-over command line.
    // Takes over the inherited handle of the old process.
    static std::shared_ptr<LiveUpdateState> FromCommandLine(std::string_view commandLine);
    ~LiveUpdateState();
    LiveUpdateState(const LiveUpdateState &) = delete;
    LiveUpdateState &operator=(const LiveUpdateState &) = delete;

    // Starts the download worker (WorkerThreads); false when it could not start.
    bool Start();
    // The worker's body; `stop` (the program's shutdown) cancels like Cancel().
    void Run(std::stop_token stop);
    // The user closed the update dialog: the worker stops before it replaces anything,
    // removes the partial file and leaves the old program as it is.
    void Cancel() { cancel_.request_stop(); }

    // The old executable: m_tempPath without its last "." and what follows.
    std::string TargetPath() const;
    Stage GetStage() const { return stage_.load(std::memory_order_acquire); }
    // The text for the user once the stage is kFailed.
    std::string Failure() const;

    // Published by the worker, read by the dialog's timer.
    std::atomic<int> m_totalBytes{0};      // length the connection announced; 0 until known
    std::atomic<int> m_downloadedBytes{0}; // bytes received so far
    std::atomic<bool> m_done{false};       // the file is complete and closed
    // Integer part of the version file's size field (SizeFieldBytes), read once when the
    // download starts.
    std::atomic<int> m_sizeField{0};
    const std::string m_tempPath;

    // How long the updater waits for the old process to end.
    std::chrono::milliseconds oldProcessTimeout{60000};
    // The largest program taken; a longer download fails.
    size_t maxProgramBytes = 512u * 1024 * 1024;

private:
    LiveUpdateState(std::string tempPath, int oldProcess);
    void Fail(const char *text);

    int oldProcess_ = -1;
    std::stop_source cancel_;
    std::atomic<Stage> stage_{Stage::kDownloading};
    mutable std::mutex failureMutex_;
    std::string failure_;
};

// The update dialog's timer-1 tick, read from the state.
struct UpdateProgress {
    enum class Outcome {
        kRunning,  // keep the timer; show text and bar
        kReplaced, // kill the timer; show text and bar, then kUpdateDoneText, start
                   // TargetPath() (StartProgram), RemoveUpdaterCopy, quit
        kFailed,   // kill the timer; tell `message`; the old program is unchanged
    };
    Outcome outcome = Outcome::kRunning;
    std::string text; // the label
    int bar = 0;      // the progress bar, 0..100
    std::string message;
};
UpdateProgress PollUpdateProgress(const LiveUpdateState &state);
// The label and bar for given counters.
UpdateProgress ProgressFor(long long downloaded, long long announced, long long sizeField,
                           bool done);

} // namespace norvex
