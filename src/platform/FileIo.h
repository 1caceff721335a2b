#pragma once
// Reads and writes that finish their job: a call interrupted by a signal (EINTR) is
// made again, a short transfer goes on from where it stopped.  Every loop over read(),
// pread() and write() in the program is one of these.
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace norvex {

// Reads until `size` bytes are in or the end of the file comes; `got` says how many
// arrived.  False on a read error (what arrived before it is kept in `got`).
bool ReadFull(int fd, void *into, size_t size, size_t &got);
// The same from `offset` on with pread(), which leaves the file position alone.
bool PreadFull(int fd, void *into, size_t size, off_t offset, size_t &got);
// Appends everything up to the end of the file to `out`, at most `limit` bytes: a
// file with more than that is an error (false), so a caller never takes a cut file
// for a whole one.
bool ReadToEnd(int fd, std::string &out, size_t limit = static_cast<size_t>(-1));
// Writes all of `data`.  False on a write error or when write() makes no progress.
bool WriteAll(int fd, const void *data, size_t size);
inline bool WriteAll(int fd, std::string_view data) {
    return WriteAll(fd, data.data(), data.size());
}

} // namespace norvex
