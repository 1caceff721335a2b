#include "notify/LiveUpdateDownload.h"

#include "core/WorkerThreads.h"
#include "notify/LiveUpdate.h"
#include "notify/LiveUpdateHandOver.h"
#include "platform/Endpoints.h"
#include "platform/Http.h"
#include "platform/Text.h"
#include "web/HttpEngin.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

int ClampInt(size_t n) {
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

bool WriteWhole(int fd, const std::string &data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t w = ::write(fd, data.data() + off, data.size() - off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        off += static_cast<size_t>(w);
    }
    return true;
}

bool ReadWhole(const std::string &path, std::string &out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

HttpRequest UpdateRequest(const std::string &path) {
    HttpRequest req;
    req.url = Endpoint("update") + path;
    req.extraHeader = CHttpEngin::HeaderBlock();
    req.agent = CHttpEngin::AgentName();
    req.totalTimeoutMs = 30L * 60 * 1000;
    req.maxBody = 512u * 1024 * 1024;
    return req;
}

} // namespace

bool VerifyUpdateSignature(std::string_view data, std::string_view signature,
                           std::string_view publicKeyHex) {
    if (!SodiumReady() || signature.size() != crypto_sign_BYTES)
        return false;
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    size_t keyLen = 0;
    std::string hex = Trim(publicKeyHex);
    if (sodium_hex2bin(key, sizeof key, hex.data(), hex.size(), nullptr, &keyLen, nullptr) != 0 ||
        keyLen != sizeof key)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.data()),
                                       reinterpret_cast<const unsigned char *>(data.data()),
                                       data.size(), key) == 0;
}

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
    // Stops the update when it was cancelled, leaving the old program as it was.
    auto cancelled = [&] {
        if (!cancel.stop_requested())
            return false;
        ::unlink(m_tempPath.c_str());
        Fail(kUpdateCancelledText);
        return true;
    };

    m_done.store(false, std::memory_order_release);
    stage_.store(Stage::kDownloading, std::memory_order_release);
    m_sizeField.store(static_cast<int>(ReadVersionFile(true)), std::memory_order_release);

    HttpRequest req = UpdateRequest("/norvex.exe");
    req.progress = [this, &cancel](size_t got, size_t announced) {
        if (announced > 0)
            m_totalBytes.store(ClampInt(announced), std::memory_order_release);
        m_downloadedBytes.store(ClampInt(got), std::memory_order_release);
        return !cancel.stop_requested();
    };
    HttpResult exe = HttpGet(req);
    if (cancelled())
        return;
    if (!exe.ok || exe.status != 200 || exe.body.empty()) {
        Fail(kUpdateDownloadFailedText);
        return;
    }

    int fd = ::open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (fd < 0) {
        Fail(kUpdateReplaceFailedText);
        return;
    }
    bool written =
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteWhole(fd, exe.body) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        written = false;
    if (!written) {
        ::unlink(m_tempPath.c_str());
        Fail(kUpdateReplaceFailedText);
        return;
    }
    m_downloadedBytes.store(ClampInt(exe.body.size()), std::memory_order_release);
    m_done.store(true, std::memory_order_release);

    // Downloaded code is never run unchecked: what is on disk must carry the update
    // key's signature.
    stage_.store(Stage::kVerifying, std::memory_order_release);
    HttpRequest sigReq = UpdateRequest("/norvex.exe.sig");
    sigReq.maxBody = 4096;
    HttpResult sig = HttpGet(sigReq);
    if (cancelled())
        return;
    if (!sig.ok || sig.status != 200 || sig.body.empty()) {
        ::unlink(m_tempPath.c_str());
        Fail(kUpdateSignatureMissingText);
        return;
    }
    std::string onDisk;
    if (!ReadWhole(m_tempPath, onDisk) ||
        !VerifyUpdateSignature(onDisk, sig.body, Endpoint("update.pubkey"))) {
        ::unlink(m_tempPath.c_str());
        Fail(kUpdateSignatureBadText);
        return;
    }

    stage_.store(Stage::kWaiting, std::memory_order_release);
    WaitResult waited = WaitForProcessEnd(oldProcess_, oldProcessTimeout, cancel);
    if (cancelled())
        return;
    if (waited != WaitResult::kEnded) {
        ::unlink(m_tempPath.c_str());
        Fail(kUpdateOldRunningText);
        return;
    }

    std::string target = TargetPath();
    struct stat st {};
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
    // rename() puts the new file in place in one step; no delete is needed first.
    if (::chmod(m_tempPath.c_str(), mode | S_IRUSR | S_IXUSR) != 0 ||
        ::rename(m_tempPath.c_str(), target.c_str()) != 0) {
        ::unlink(m_tempPath.c_str());
        Fail(kUpdateReplaceFailedText);
        return;
    }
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
