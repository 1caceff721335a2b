#include "platform/MappedFile.h"

#include "platform/Fd.h"
#include "platform/FileIo.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace norvex {
namespace {

// The guarded mappings, read by the signal handler without a lock: a slot is claimed
// with `used`, then filled (`end` last); a reader of `end` sees the slot complete.
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<std::atomic<bool> *> damaged{nullptr};
};
Slot g_slots[MappedFile::kMaxGuarded];
struct sigaction g_previous {};
uintptr_t g_pageSize = 4096;
std::once_flag g_installed;

void ForwardToPrevious(int sig, siginfo_t *info, void *ctx) {
    if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
        g_previous.sa_sigaction(sig, info, ctx);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN &&
        g_previous.sa_handler) {
        g_previous.sa_handler(sig);
        return;
    }
    // Default action: the faulting access runs again and ends the process as it would
    // have without us; a SIGBUS sent by another process is raised again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    if (info->si_code <= 0)
        ::raise(sig);
}

void OnSigbus(int sig, siginfo_t *info, void *ctx) {
    int savedErrno = errno;
    auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
    if (info->si_code > 0) {
        for (Slot &s : g_slots) {
            uintptr_t end = s.end.load(std::memory_order_acquire);
            uintptr_t begin = s.begin.load(std::memory_order_relaxed);
            if (end == 0 || addr < begin || addr >= end)
                continue;
            // The file ends before this page, so it ends before every later one too:
            // zero pages stand in for the rest of the mapping.  The raw system call
            // keeps sanitizer interceptors out of the signal handler.
            uintptr_t from = addr & ~(g_pageSize - 1);
            long r = ::syscall(SYS_mmap, from, end - from, PROT_READ,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (r == -1)
                break;
            if (std::atomic<bool> *d = s.damaged.load(std::memory_order_relaxed))
                d->store(true, std::memory_order_release);
            errno = savedErrno;
            return;
        }
    }
    ForwardToPrevious(sig, info, ctx);
    errno = savedErrno;
}

void InstallHandler() {
    g_pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = OnSigbus;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous);
}

int ClaimSlot(const void *data, size_t length, std::atomic<bool> *damaged) {
    for (int i = 0; i < MappedFile::kMaxGuarded; ++i) {
        bool expected = false;
        if (!g_slots[i].used.compare_exchange_strong(expected, true))
            continue;
        g_slots[i].damaged.store(damaged, std::memory_order_relaxed);
        g_slots[i].begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_relaxed);
        g_slots[i].end.store(reinterpret_cast<uintptr_t>(data) + length, std::memory_order_release);
        return i;
    }
    return -1;
}

void ReleaseSlot(int i) {
    g_slots[i].end.store(0, std::memory_order_release);
    g_slots[i].begin.store(0, std::memory_order_relaxed);
    g_slots[i].damaged.store(nullptr, std::memory_order_relaxed);
    g_slots[i].used.store(false, std::memory_order_release);
}

} // namespace

MappedFile::~MappedFile() {
    Close();
}

void MappedFile::Close() {
    if (slot_ >= 0)
        ReleaseSlot(slot_);
    if (mapped_)
        ::munmap(const_cast<unsigned char *>(data_), mapped_);
    copy_.reset();
    data_ = nullptr;
    size_ = mapped_ = 0;
    slot_ = -1;
    status_ = Status::Closed;
    damaged_.store(false, std::memory_order_release);
}

bool MappedFile::Watch(const void *data, size_t size) {
    Close();
    std::call_once(g_installed, InstallHandler);
    if (!data || size == 0)
        return false;
    slot_ = ClaimSlot(data, size, &damaged_);
    if (slot_ < 0)
        return false;
    data_ = static_cast<const unsigned char *>(data);
    size_ = size;
    status_ = Status::Ok;
    return true;
}

MappedFile::Status MappedFile::Open(const std::string &path) {
    Close();
    std::call_once(g_installed, InstallHandler);
    // Without O_NONBLOCK, opening a FIFO waits for a writer for ever.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid())
        return status_ = Status::NotFound;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return status_ = Status::NotRegular;
    int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    if (st.st_size <= 0)
        return status_ = Status::Empty;
    auto size = static_cast<size_t>(st.st_size);
    void *map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.Get(), 0);
    if (map != MAP_FAILED) {
        slot_ = ClaimSlot(map, size, &damaged_);
        if (slot_ >= 0) {
            data_ = static_cast<const unsigned char *>(map);
            size_ = mapped_ = size;
            return status_ = Status::Ok;
        }
        ::munmap(map, size);
    }
    // Every guard is taken (or mapping failed): a private copy cannot be cut short.
    copy_.reset(new (std::nothrow) unsigned char[size]);
    size_t got = 0;
    bool ok = copy_ && PreadFull(fd.Get(), copy_.get(), size, 0, got) && got > 0;
    if (!ok) {
        copy_.reset();
        return status_ = Status::Failed;
    }
    data_ = copy_.get();
    size_ = got;
    return status_ = Status::Ok;
}

} // namespace norvex
