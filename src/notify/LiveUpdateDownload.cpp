#include "notify/LiveUpdateDownload.h"

#include "core/WorkerThreads.h"
#include "notify/LiveUpdate.h"
#include "notify/LiveUpdateHandOver.h"
#include "notify/UpdateSignature.h"
#include "platform/AtomicFile.h"
#include "platform/Endpoints.h"
#include "platform/Fd.h"
#include "platform/FileIo.h"
#include "platform/Http.h"
#include "platform/Text.h"
#include "web/HttpFetch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

int ClampInt(size_t n) {
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

HttpRequest UpdateRequest(const std::string &path) {
    HttpRequest req;
    req.url = Endpoint("update") + path;
    req.extraHeader = CHttpFetch::HeaderBlock();
    req.agent = CHttpFetch::AgentName();
    req.totalTimeoutMs = 30L * 60 * 1000;
    return req;
}

} // namespace

LiveUpdateState::LiveUpdateState(std::string tempPath, int oldProcess)
    : m_tempPath(std::move(tempPath)), oldProcess_(oldProcess) {}

LiveUpdateState::~LiveUpdateState() {
    if (oldProcess_ >= 0)
        ::close(oldProcess_);
}

std::shared_ptr<LiveUpdateState> LiveUpdateState::FromCommandLine(std::string_view commandLine) {
    int handle = -1;
    std::string target;
    if (!ParseHandOver(commandLine, handle, target))
        return nullptr;
    int owned = -1;
    if (handle > 2 && IsProcessHandle(handle)) {
        owned = handle;
        // The new program started at the end must not inherit it.
        ::fcntl(owned, F_SETFD, FD_CLOEXEC);
    }
    return std::shared_ptr<LiveUpdateState>(
        new LiveUpdateState(Format("%s.temp", target.c_str()), owned));
}

std::string LiveUpdateState::TargetPath() const {
    size_t dot = m_tempPath.rfind('.');
    return dot == std::string::npos ? m_tempPath : m_tempPath.substr(0, dot);
}

std::string LiveUpdateState::Failure() const {
    std::lock_guard lock(failureMutex_);
    return failure_;
}

void LiveUpdateState::Fail(const char *text) {
    {
        std::lock_guard lock(failureMutex_);
        failure_ = text;
    }
    stage_.store(Stage::kFailed, std::memory_order_release);
}

bool LiveUpdateState::Start() {
    // The worker holds the state, so it outlives a dialog that is closed early.
    auto self = shared_from_this();
    return WorkerThreads::Instance().Start("update-download",
                                           [self](std::stop_token stop) { self->Run(stop); });
}

void LiveUpdateState::Run(std::stop_token stop) {
    std::stop_callback onShutdown(stop, [this] { cancel_.request_stop(); });
    std::stop_token cancel = cancel_.get_token();
    Fd temp;              // the temporary file, closed on every way out
    bool ownTemp = false; // this run holds the temporary file's lock
    // Ends the update: the partial file (when this run made it) is removed and the old
    // program stays as it was.
    auto fail = [&](const char *text) {
        if (ownTemp)
            ::unlink(m_tempPath.c_str()); // while the lock is still held
        temp.Close();
        Fail(text);
    };
    auto cancelled = [&] {
        if (!cancel.stop_requested())
            return false;
        fail(kUpdateCancelledText);
        return true;
    };

    m_done.store(false, std::memory_order_release);
    stage_.store(Stage::kDownloading, std::memory_order_release);
    // The version is read once: the signature must cover it, and only a newer one is
    // taken, so that an older signed build is never put back in place.
    VersionFile offer = FetchVersionFile(cancel);
    m_sizeField.store(SizeFieldBytes(ParseVersionFile(offer.text, true)),
                      std::memory_order_release);
    if (cancelled())
        return;
    const std::string version = VersionField(offer.text);
    if (!offer.ok || !(ParseVersionFile(offer.text, false) > kOwnVersion)) {
        fail(kUpdateDownloadFailedText);
        return;
    }

    // The lock keeps a second updater out; the file is emptied only once it is held.
    temp.Reset(::open(m_tempPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (temp.Valid() && ::flock(temp.Get(), LOCK_EX | LOCK_NB) != 0)
        temp.Reset();
    const int fd = temp.Get();
    ownTemp = fd >= 0;
    if (fd < 0 || ::ftruncate(fd, 0) != 0) {
        fail(kUpdateReplaceFailedText);
        return;
    }

    // Written as it arrives, so memory does not grow with the program's size.
    bool writeFailed = false;
    HttpRequest req = UpdateRequest("/norvex.exe");
    req.maxBody = maxProgramBytes;
    req.sink = [fd, &writeFailed](const char *data, size_t size) {
        writeFailed = !WriteAll(fd, data, size);
        return !writeFailed;
    };
    req.progress = [this](size_t got, size_t announced) {
        if (announced > 0)
            m_totalBytes.store(ClampInt(announced), std::memory_order_release);
        m_downloadedBytes.store(ClampInt(got), std::memory_order_release);
        return true;
    };
    req.stop = cancel;
    HttpResult exe = HttpGet(req);
    if (cancelled())
        return;
    if (writeFailed) {
        fail(kUpdateReplaceFailedText);
        return;
    }
    if (!exe.ok || exe.status != 200 || exe.received == 0) {
        fail(kUpdateDownloadFailedText);
        return;
    }
    if (::fsync(fd) != 0) {
        fail(kUpdateReplaceFailedText);
        return;
    }
    m_downloadedBytes.store(ClampInt(exe.received), std::memory_order_release);
    m_done.store(true, std::memory_order_release);

    // Downloaded code is never run unchecked: what is on disk must carry a trusted
    // key's signature for this version and exactly these bytes.
    stage_.store(Stage::kVerifying, std::memory_order_release);
    HttpRequest sigReq = UpdateRequest("/norvex.exe.sig");
    sigReq.maxBody = 4096;
    sigReq.stop = cancel;
    HttpResult sig = HttpGet(sigReq);
    if (cancelled())
        return;
    if (!sig.ok || sig.status != 200 || sig.body.empty()) {
        fail(kUpdateSignatureMissingText);
        return;
    }
    struct stat written {};
    if (::fstat(fd, &written) != 0 ||
        static_cast<unsigned long long>(written.st_size) != exe.received ||
        !VerifyUpdateFile(fd, version, sig.body, TrustedUpdateKeys())) {
        fail(kUpdateSignatureBadText);
        return;
    }

    // The file stays open and locked until it is in place, so that a second updater
    // cannot empty or rewrite it once it has been checked.
    stage_.store(Stage::kWaiting, std::memory_order_release);
    WaitResult waited = WaitForProcessEnd(oldProcess_, oldProcessTimeout, cancel);
    if (cancelled())
        return;
    if (waited != WaitResult::kEnded) {
        fail(kUpdateOldRunningText);
        return;
    }

    std::string target = TargetPath();
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    // rename() puts the new file in place in one step; no delete is needed first.
    if (::fchmod(fd, mode | S_IRUSR | S_IXUSR) != 0 || !RenameDurably(m_tempPath, target)) {
        fail(kUpdateReplaceFailedText);
        return;
    }
    ownTemp = false;
    // Starting a program that a descriptor still holds for writing fails (ETXTBSY); the
    // file was synced before its check, so closing it loses nothing.
    temp.Close();
    stage_.store(Stage::kReplaced, std::memory_order_release);
}

UpdateProgress ProgressFor(long long downloaded, long long announced, long long sizeField,
                           bool done) {
    UpdateProgress p;
    long long total = announced > sizeField ? announced : sizeField;
    std::string totalText = ProgressSizeText(total);
    if (done) {
        p.text = ProgressLabel(totalText, totalText);
        p.bar = 100;
        return p;
    }
    p.text = ProgressLabel(ProgressSizeText(downloaded), totalText);
    // A size that was never learned leaves the bar at 0; more than announced stops at 100.
    if (total > 0 && downloaded > 0)
        p.bar = static_cast<int>(std::min<long long>(100, downloaded * 100 / total));
    return p;
}

UpdateProgress PollUpdateProgress(const LiveUpdateState &state) {
    LiveUpdateState::Stage stage = state.GetStage();
    bool done = state.m_done.load(std::memory_order_acquire);
    UpdateProgress p = ProgressFor(state.m_downloadedBytes.load(std::memory_order_acquire),
                                   state.m_totalBytes.load(std::memory_order_acquire),
                                   state.m_sizeField.load(std::memory_order_acquire), done);
    if (stage == LiveUpdateState::Stage::kReplaced) {
        p.outcome = UpdateProgress::Outcome::kReplaced;
    } else if (stage == LiveUpdateState::Stage::kFailed) {
        p.outcome = UpdateProgress::Outcome::kFailed;
        p.message = state.Failure();
    }
    return p;
}

} // namespace norvex
