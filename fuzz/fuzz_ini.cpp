#include "platform/Ini.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One scratch file per fuzzing process, on tmpfs when there is one (writes fsync).
const std::string &ScratchPath() {
    static const std::string path = [] {
        struct stat st {};
        std::string dir =
            ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm/" : "/tmp/";
        return dir + "fuzz_ini_" + std::to_string(::getpid()) + ".ini";
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            ::unlink(path.c_str());
            ::unlink((path + ".lock").c_str());
        });
        return true;
    }();
    (void)cleanup;
    return path;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &path = ScratchPath();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    char buf[256];
    size_t n = norvex::IniGetString(path, "CONFIG", "PingAddress", "d", buf, 255);
    Check(n < 255 && buf[n] == '\0');
    (void)norvex::IniGetInt(path, "TAVO", "WebID", 0);
    (void)norvex::IniGetString(path, "ADDRESS", "url_0", "");

    Check(norvex::IniWriteString(path, "fuzz", "probe", "value"));
    Check(norvex::IniGetString(path, "FUZZ", "PROBE", "") == "value");
    Check(norvex::IniWriteString(path, "fuzz", "probe", nullptr));
    Check(norvex::IniGetString(path, "fuzz", "probe", "gone") == "gone");
    Check(norvex::IniWriteString(path, "fuzz", nullptr, nullptr));
    Check(norvex::IniGetString(path, "fuzz", "probe", "gone") == "gone");
    return 0;
}
