#include "platform/FileIo.h"

#include <cerrno>
#include <unistd.h>

namespace norvex {

bool ReadFull(int fd, void *into, size_t size, size_t &got) {
    got = 0;
    auto *p = static_cast<char *>(into);
    while (got < size) {
        ssize_t n = ::read(fd, p + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool PreadFull(int fd, void *into, size_t size, off_t offset, size_t &got) {
    got = 0;
    auto *p = static_cast<char *>(into);
    while (got < size) {
        ssize_t n = ::pread(fd, p + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool ReadToEnd(int fd, std::string &out, size_t limit) {
    char buf[65536];
    size_t taken = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (static_cast<size_t>(n) > limit - taken)
            return false;
        taken += static_cast<size_t>(n);
        out.append(buf, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, const void *data, size_t size) {
    auto *p = static_cast<const char *>(data);
    size_t off = 0;
    while (off < size) {
        ssize_t n = ::write(fd, p + off, size - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

} // namespace norvex
