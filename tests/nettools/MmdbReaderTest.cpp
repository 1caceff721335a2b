#include "nettools/MmdbReader.h"
#include "nettools/IpDatabaseSet.h"
#include "nettools/MmdbMetadata.h"
#include "platform/Codepage.h"
#include "support/HttpTestServer.h"

#include "MmdbBuilder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

using test::MmdbBuilder;
using M = MmdbBuilder;

IpAddress A(const char *text) {
    return *IpAddress::Parse(text);
}

std::string Zh(const char *programText) {
    return Cp936ToUtf8(programText);
}

// A city file in the nested shape, with a flat record and gaps in the Chinese names.
MmdbBuilder Sample() {
    MmdbBuilder b;
    b.Add("1.0.0.0/8", M::Map({{"city", M::Names("Shenzhen", Zh("深圳"))},
                               {"country", M::Names("China", Zh("中国"))},
                               {"subdivisions", M::Array({M::Names("Guangdong", Zh("广东"))})}}));
    b.Add("1.2.0.0/16", M::Map({{"city", M::Names("Shenzhen")},
                                {"country", M::Names("China", Zh("中国"))},
                                {"subdivisions", M::Array({M::Names("Guangdong", Zh("广东"))})}}));
    b.Add("8.0.0.0/8", M::Map({{"city", M::Str("Mountain View")},
                               {"country_code", M::Str("US")},
                               {"state1", M::Str("California")},
                               {"state2", M::Str("")}}));
    b.Add("2001:db8::/32", M::Map({{"country", M::Names("Japan")}}));
    b.Add("2001:db8:1::/48", M::Map({{"latitude", M::Str("1")}})); // nothing to show
    return b;
}

TEST(MmdbReader, ChineseNamesWhereTheFileHasThemElseEnglish) {
    test::TempDir dir;
    CMmdbReader db(dir.Write("sample.mmdb", Sample().Build()));
    ASSERT_TRUE(db.IsOpen());
    EXPECT_TRUE(db.HasIPv6());
    struct Case {
        const char *address;
        std::optional<std::string> text;
    } cases[] = {
        {"1.9.9.9", "中国广东深圳"},
        {"1.2.3.4", "中国 广东 Shenzhen"}, // a name without Chinese: the names stand apart
        {"8.8.8.8", "US California Mountain View"},
        {"2001:db8:ffff::1", "Japan"},
        {"2001:db8:1::1", std::nullopt}, // a record without any name
        {"9.9.9.9", std::nullopt},
        {"2001:db9::1", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(db.Locate(A(c.address)), c.text) << c.address;
    EXPECT_EQ(db.Text(A("8.8.4.4"), {"state1"}), "California");
    EXPECT_EQ(db.Text(A("1.9.9.9"), {"subdivisions", "0", "names", "zh-CN"}), Zh("广东"));
    EXPECT_EQ(db.Text(A("1.9.9.9"), {"subdivisions", "1", "names", "en"}), std::nullopt);

    MmdbBuilder v4;
    v4.ipVersion = 4;
    v4.Add("10.0.0.0/8", M::Map({{"country", M::Names("Private", Zh("内网"))}}));
    CMmdbReader four(dir.Write("four.mmdb", v4.Build()));
    ASSERT_TRUE(four.IsOpen());
    EXPECT_FALSE(four.HasIPv6());
    EXPECT_EQ(four.Locate(A("10.1.1.1")), "内网");
    EXPECT_EQ(four.Locate(A("::1")), std::nullopt);

    // Told from the content, whatever the name, and asked after a database that
    // knows nothing of the address.
    std::string named = dir.Write("named.dat", Sample().Build());
    CIpDatabaseSet set(dir.Path() + "four.mmdb;" + named);
    ASSERT_EQ(set.Databases().size(), 2u);
    EXPECT_EQ(set.Databases()[1]->Format(), IpDbFormat::Mmdb);
    EXPECT_EQ(set.Locate(A("10.0.0.1")), "内网");
    EXPECT_EQ(set.Locate(A("1.9.9.9")), "中国广东深圳");
}

TEST(MmdbReader, BadFilesNeverCrashOrBlock) {
    test::TempDir dir;
    std::string good = Sample().Build();
    ASSERT_EQ(::mkfifo((dir.Path() + "fifo.mmdb").c_str(), 0600), 0);
    EXPECT_FALSE(CMmdbReader(dir.Path() + "fifo.mmdb").IsOpen());
    EXPECT_FALSE(CMmdbReader(dir.Path()).IsOpen());
    EXPECT_FALSE(CMmdbReader(dir.Path() + "missing.mmdb").IsOpen());
    EXPECT_FALSE(CMmdbReader(dir.Write("marker.mmdb", "\xAB\xCD\xEFMaxMind.com")).IsOpen());
    // Every prefix, and every other byte of the tree and data section spoilt in turn.
    for (size_t cut = 0; cut < good.size(); cut += 5) {
        CMmdbReader db(dir.Write("cut.mmdb", good.substr(0, cut)));
        (void)db.Locate(A("1.2.3.4"));
    }
    size_t marker = good.find("\xAB\xCD\xEFMaxMind.com");
    for (size_t i = 0; i < marker; i += 2) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0xA5);
        CMmdbReader db(dir.Write("bad.mmdb", bad));
        for (const char *addr : {"1.2.3.4", "8.8.8.8", "2001:db8::1", "::"})
            (void)db.Locate(A(addr));
    }
}

// The library trusts the metadata's node count and record size: a tree that cannot fit
// before the metadata, or a record size it does not know, is refused before it looks.
TEST(MmdbReader, MetadataIsCheckedAgainstTheFileSize) {
    test::TempDir dir;
    const struct {
        const char *name;
        uint64_t nodes, recordSize;
        MmdbMetadataFault fault;
    } cases[] = {
        {"as built", 0, 24, MmdbMetadataFault::None},
        {"node_count 0xFFFFFFFF", 0xFFFFFFFFu, 24, MmdbMetadataFault::TreeTooLarge},
        {"node_count 2^31", 0x80000000u, 28, MmdbMetadataFault::TreeTooLarge},
        {"one node too many", 0, 24, MmdbMetadataFault::TreeTooLarge}, // set below
        {"record size 0", 0, 0, MmdbMetadataFault::BadValue},
        {"record size 64", 0, 64, MmdbMetadataFault::BadValue},
        {"node_count past 32 bits", 0x100000000ull, 24, MmdbMetadataFault::BadValue},
    };
    for (const auto &c : cases) {
        MmdbBuilder b = Sample();
        b.declaredNodes = c.nodes;
        b.declaredRecordSize = c.recordSize;
        std::string file = b.Build();
        if (std::string(c.name) == "one node too many") {
            // The smallest count whose tree and separator reach past the metadata marker.
            size_t marker = file.find("\xAB\xCD\xEFMaxMind.com");
            b.declaredNodes = (marker - 16) / 6 + 1;
            file = b.Build();
        }
        std::string path = dir.Write("crafted.mmdb", file);
        size_t tail = std::min<size_t>(file.size(), 128 * 1024 + 14);
        EXPECT_EQ(
            CheckMmdbMetadata(std::string_view(file).substr(file.size() - tail), file.size()).fault,
            c.fault)
            << c.name;
        CMmdbReader db(path);
        EXPECT_EQ(db.IsOpen(), c.fault == MmdbMetadataFault::None) << c.name;
        (void)db.Locate(A("1.2.3.4"));
    }
}

TEST(MmdbReader, FileCutShortWhileOpenAnswersNothing) {
    // A long first record pushes the others' data pages past the first.
    MmdbBuilder padded;
    padded.Add("9.0.0.0/8", M::Map({{"city", M::Str(std::string(20000, 'x'))}}));
    padded.Add("1.0.0.0/8", M::Map({{"country", M::Names("China", Zh("中国"))}}));
    test::TempDir dir;
    std::string path = dir.Write("live.mmdb", padded.Build());
    CMmdbReader db(path);
    ASSERT_TRUE(db.IsOpen());
    ASSERT_EQ(db.Locate(A("1.9.9.9")), "中国");
    ASSERT_EQ(::truncate(path.c_str(), 4096), 0);
    EXPECT_EQ(db.Locate(A("1.9.9.9")), std::nullopt);
    EXPECT_TRUE(db.Damaged());
}

} // namespace
} // namespace norvex
