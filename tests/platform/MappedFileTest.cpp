#include "platform/MappedFile.h"
#include "support/Bounded.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace norvex {
namespace {

using namespace std::chrono_literals;

// Byte i of the pattern file; never zero, so zeros stand out.
unsigned char PatternAt(size_t i) {
    return static_cast<unsigned char>(1 + (i * 7 + i / 4096) % 251);
}

std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(PatternAt(i));
    return s;
}

void Truncate(const std::string &path, off_t size) {
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

TEST(MappedFile, MapsARegularFileWithoutCopying) {
    test::TempDir dir;
    std::string path = dir.Write("data.bin", Pattern(3 * 4096 + 10));
    MappedFile f(path);
    ASSERT_EQ(f.LastStatus(), MappedFile::Status::Ok);
    ASSERT_EQ(f.Size(), 3u * 4096 + 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f.Data()), f.Size()), Pattern(f.Size()));
    EXPECT_FALSE(f.Damaged());
    // The bytes are the file's own pages: a change to the file shows through.
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "Z", 1, 5000), 1);
    ::close(fd);
    EXPECT_EQ(f.Data()[5000], 'Z');
}

// The file is cut short (or replaced in place by a shorter one) after it was mapped:
// reads past the new end see zeros, the mapping says it is damaged, the process lives.
TEST(MappedFile, FileCutShortUnderTheMapping) {
    struct Case {
        const char *what;
        off_t newSize;
        bool rewrite; // write other bytes into what is left
    } cases[] = {
        {"to nothing", 0, false},
        {"inside the first page", 100, false},
        {"at a page boundary", 2 * 4096, false},
        {"mid-page", 2 * 4096 + 123, false},
        {"rewritten shorter in place", 4096 + 1, true},
    };
    test::TempDir dir;
    const size_t size = 64 * 1024;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.Write("cut.bin", Pattern(size));
        MappedFile f(path);
        ASSERT_TRUE(f.IsOpen());
        const unsigned char *p = f.Data();
        EXPECT_EQ(p[size - 1], PatternAt(size - 1)); // every page seen once, while whole
        Truncate(path, c.newSize);
        if (c.rewrite) {
            int fd = ::open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            std::string other(static_cast<size_t>(c.newSize), 'n');
            ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0),
                      static_cast<ssize_t>(other.size()));
            ::close(fd);
        }
        EXPECT_FALSE(f.Damaged()) << "nothing past the end was read yet";
        // Read through volatile: an optimising build must not drop the reads.
        const volatile unsigned char *touch = p;
        for (size_t i = 0; i < size; i += 512)
            (void)touch[i];
        EXPECT_TRUE(f.Damaged());
        // Past the last page that still holds file bytes: zeros.
        size_t firstGone = (static_cast<size_t>(c.newSize) + 4095) / 4096 * 4096;
        for (size_t i = firstGone; i < size; i += 1000)
            ASSERT_EQ(p[i], 0) << i;
        // What is left of the file still reads as the file.
        if (c.newSize > 0) {
            EXPECT_EQ(p[0], c.rewrite ? 'n' : PatternAt(0));
        }
        f.Close();
        EXPECT_FALSE(f.Damaged());
    }
}

// Several readers scan the mapping while the file is cut short: every reader ends, and
// every one that finished after the cut learns that its data is damaged.
TEST(MappedFile, ReadersOnOtherThreadsSurviveTheCut) {
    test::TempDir dir;
    const size_t size = 1 << 20;
    std::string path = dir.Write("shared.bin", Pattern(size));
    MappedFile f(path);
    ASSERT_TRUE(f.IsOpen());
    std::atomic<bool> cut{false};
    std::atomic<int> sawDamage{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            const volatile unsigned char *p = f.Data();
            for (;;) {
                bool after = cut.load();
                unsigned sum = 0;
                for (size_t i = static_cast<size_t>(t) * 97; i < size; i += 4096)
                    sum += p[i];
                (void)sum;
                if (after) {
                    if (f.Damaged())
                        sawDamage.fetch_add(1);
                    return;
                }
            }
        });
    std::this_thread::sleep_for(20ms);
    Truncate(path, 4096);
    cut.store(true);
    for (std::thread &r : readers)
        r.join();
    EXPECT_EQ(sawDamage.load(), 4);
}

// A FIFO without a writer, a directory and a device are refused at once.
TEST(MappedFile, NonRegularFilesAreRefusedWithoutBlocking) {
    test::TempDir dir;
    std::string fifo = dir.Path() + "fifo.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        MappedFile::Status want;
    } cases[] = {
        {fifo, MappedFile::Status::NotRegular},
        {dir.Path(), MappedFile::Status::NotRegular},
        {"/dev/null", MappedFile::Status::NotRegular},
        {dir.Path() + "missing.dat", MappedFile::Status::NotFound},
        {dir.Write("empty.dat", ""), MappedFile::Status::Empty},
    };
    for (const Case &c : cases) {
        test::BoundedRun r = test::RunBounded(
            [&] {
                MappedFile f(c.path);
                return static_cast<int>(f.LastStatus()) + (f.IsOpen() ? 100 : 0);
            },
            10s);
        ASSERT_TRUE(r.finished) << c.path << " blocked the open";
        EXPECT_EQ(r.exitCode, static_cast<int>(c.want)) << c.path;
    }
}

// Past the guard's capacity files are read into memory, so they cannot be cut short.
TEST(MappedFile, BeyondTheGuardsCapacityTheBytesAreCopied) {
    test::TempDir dir;
    std::string path = dir.Write("many.bin", Pattern(3 * 4096));
    std::vector<std::unique_ptr<MappedFile>> files;
    for (int i = 0; i < MappedFile::kMaxGuarded + 2; ++i) {
        files.push_back(std::make_unique<MappedFile>(path));
        ASSERT_TRUE(files.back()->IsOpen()) << i;
    }
    Truncate(path, 10);
    const size_t at = 2 * 4096 + 5;
    for (size_t k = 0; k < files.size(); ++k) {
        bool copied = k >= static_cast<size_t>(MappedFile::kMaxGuarded);
        EXPECT_EQ(files[k]->Data()[at], copied ? PatternAt(at) : 0) << k;
        EXPECT_EQ(files[k]->Damaged(), !copied) << k;
    }
    // A closed mapping frees its guard for the next file.
    files[0].reset();
    dir.Write("many.bin", Pattern(3 * 4096));
    MappedFile again(path);
    Truncate(path, 10);
    EXPECT_EQ(again.Data()[at], 0);
    EXPECT_TRUE(again.Damaged());
}

// A SIGBUS from a mapping made elsewhere still ends the process as it would have.
TEST(MappedFile, ForeignFaultsKeepTheirDefaultAction) {
    test::TempDir dir;
    std::string path = dir.Write("foreign.bin", Pattern(4 * 4096));
    MappedFile ours(path); // installs the handler
    ASSERT_TRUE(ours.IsOpen());
    test::BoundedRun r = test::RunBounded(
        [&] {
            int fd = ::open(path.c_str(), O_RDONLY);
            void *m = ::mmap(nullptr, 4 * 4096, PROT_READ, MAP_SHARED, fd, 0);
            if (m == MAP_FAILED || ::ftruncate(::open(path.c_str(), O_WRONLY), 0) != 0)
                return 3;
            volatile unsigned char c = static_cast<unsigned char *>(m)[3 * 4096];
            (void)c;
            return 0;
        },
        10s);
    ASSERT_TRUE(r.finished);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer's own handler was there first: it reports the fault and exits.
    EXPECT_TRUE(r.signal != 0 || (r.exitCode != 0 && r.exitCode != 3)) << r.exitCode;
#else
    EXPECT_EQ(r.signal, SIGBUS);
#endif
}

} // namespace
} // namespace norvex
