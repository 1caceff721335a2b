#include "platform/AtomicFile.h"

#include "platform/Fd.h"
#include "platform/FileIo.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

void SyncFolder(const std::string &path) {
    Fd dir(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid())
        ::fsync(dir.Get());
}

} // namespace

std::string FolderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

AtomicWriteResult WriteFileAtomically(const std::string &path, std::string_view data,
                                      const AtomicWriteOptions &options) {
    AtomicWriteResult result;
    std::string tmpl = path + ".tmpXXXXXX";
    Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (!fd.Valid())
        return {AtomicWriteStep::CreateTemp, errno};

    bool ok = ::fchmod(fd.Get(), options.mode & 07777) == 0;
    if (ok && options.setOwner && (options.uid != ::geteuid() || options.gid != ::getegid()))
        (void)!::fchown(fd.Get(), options.uid, options.gid);
    ok = ok && WriteAll(fd.Get(), data) && ::fsync(fd.Get()) == 0;
    ok = fd.Close() && ok;
    if (!ok) {
        result = {AtomicWriteStep::Write, errno};
    } else if (options.noReplace) {
        if (::link(tmpl.c_str(), path.c_str()) != 0 && errno != EEXIST)
            result = {AtomicWriteStep::Replace, errno};
    } else if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        result = {AtomicWriteStep::Replace, errno};
    } else {
        SyncFolder(path);
        return result;
    }
    int err = result.err;
    ::unlink(tmpl.c_str());
    if (result.Ok())
        SyncFolder(path);
    result.err = err;
    return result;
}

bool RenameDurably(const std::string &from, const std::string &to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    SyncFolder(to);
    return true;
}

} // namespace norvex
