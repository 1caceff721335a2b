#pragma once
// Owner of one file descriptor: closed when the owner goes, handed on by move.
#include <unistd.h>

namespace norvex {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : fd_(other.Release()) {}
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    // Closes the descriptor held (if any) and takes `fd`.
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now and says whether close() reported success (a late write error shows
    // here on some file systems).
    bool Close() {
        int f = Release();
        return f < 0 || ::close(f) == 0;
    }

private:
    int fd_ = -1;
};

} // namespace norvex
