#include "sitestats/TrancoList.h"

#include "platform/AtomicFile.h"
#include "platform/Endpoints.h"
#include "platform/Fd.h"
#include "platform/FileIo.h"
#include "platform/Http.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

constexpr int64_t kDay = 86400;
// After a failed fetch the next one waits this long.
constexpr int64_t kRetrySeconds = 3600;
// The zip of a million names is about 10 MB; anything far larger is not the list.
constexpr size_t kMaxListBytes = 64u * 1024 * 1024;

std::string FetchFailure(const HttpResult &res) {
    if (!res.ok)
        return res.error.empty() ? std::string("no answer") : res.error;
    return "HTTP status " + std::to_string(res.status);
}

} // namespace

TrancoList::TrancoList(std::string folder) : folder_(std::move(folder)) {}

std::string TrancoList::DefaultFolder() {
    return DataDir() + "tranco/";
}

// The time of the last failed fetch is kept as text in "last-failure".
bool TrancoList::RecentFailure(int64_t now) const {
    Fd fd(open((folder_ + "last-failure").c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd.Valid() || !ReadToEnd(fd.Get(), text, 32))
        return false;
    char *end = nullptr;
    const long long when = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && when <= now && now - when < kRetrySeconds;
}

void TrancoList::NoteFailure(int64_t now) const {
    WriteFileAtomically(folder_ + "last-failure", std::to_string(now), {.mode = 0644});
}

bool TrancoList::EnsureOpen() {
    if (!opened_)
        opened_ = index_.Open(IndexPath()).Ok();
    return opened_;
}

bool TrancoList::Available() {
    return EnsureOpen();
}

int64_t TrancoList::Day() {
    return EnsureOpen() ? index_.Day() : 0;
}

std::optional<uint32_t> TrancoList::Find(std::string_view name) {
    if (!EnsureOpen())
        return std::nullopt;
    return index_.Find(name);
}

TrancoRefreshResult TrancoList::Refresh(int64_t now, std::stop_token stop) {
    TrancoRefreshResult r;
    const int64_t today = now / kDay;
    MakeDirs(folder_);
    if (!EnsureOpen()) {
        // A kept zip without a usable index (removed, damaged): index it again.
        struct stat zipStat {};
        if (stat(ZipPath().c_str(), &zipStat) == 0) {
            r.list = BuildTrancoIndex(ZipPath(), IndexPath(), zipStat.st_mtime / kDay);
            EnsureOpen();
        }
    }
    if (opened_ && index_.Day() >= today) {
        r.state = TrancoRefresh::Current;
        return r;
    }
    if (RecentFailure(now)) {
        r.state = TrancoRefresh::Waiting;
        EnsureOpen();
        return r;
    }

    // Fetch into a temp file of its own; it replaces the kept list only once indexed.
    std::string part = folder_ + "top-1m.csv.zip.XXXXXX";
    Fd fd(mkostemp(part.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        r.state = TrancoRefresh::Failed;
        r.why = "cannot create a file in " + folder_;
        EnsureOpen();
        return r;
    }
    HttpRequest req;
    req.url = Endpoint("tranco.list");
    req.totalTimeoutMs = 300000;
    req.maxBody = kMaxListBytes;
    req.stop = stop;
    bool writeFailed = false;
    req.sink = [&fd, &writeFailed](const char *data, size_t n) {
        writeFailed = !WriteAll(fd.Get(), std::string_view(data, n));
        return !writeFailed;
    };
    const HttpResult res = HttpGet(req);
    r.status = res.status;
    fd.Reset();
    if (!res.ok || res.status != 200 || writeFailed) {
        r.state = TrancoRefresh::Failed;
        r.why = writeFailed ? "cannot write " + part : FetchFailure(res);
        unlink(part.c_str());
        NoteFailure(now);
        EnsureOpen();
        return r;
    }
    // The index of the new list goes beside the kept one until both can take over.
    const std::string newIndex = IndexPath() + ".new";
    r.list = BuildTrancoIndex(part, newIndex, today);
    if (!r.list.Ok()) {
        r.state = TrancoRefresh::Failed;
        r.why = "the fetched list is unusable";
        unlink(part.c_str());
        NoteFailure(now);
        EnsureOpen();
        return r;
    }
    if (!RenameDurably(part, ZipPath()) || !RenameDurably(newIndex, IndexPath())) {
        r.state = TrancoRefresh::Failed;
        r.why = "cannot replace the kept list in " + folder_;
        unlink(part.c_str());
        unlink(newIndex.c_str());
        EnsureOpen();
        return r;
    }
    unlink((folder_ + "last-failure").c_str());
    r.state = TrancoRefresh::Downloaded;
    opened_ = false;
    EnsureOpen();
    return r;
}

} // namespace norvex
