/*
 * Checks MD5Context against known digests, inputs at the 55/56/63/64-byte padding edges, feeding
 * the same bytes in chunks of several sizes, taking the digest more than once mid-stream, and
 * hashing Chinese text as code page 936 bytes. Md5FormsOf's four hex forms are checked last. Each
 * case builds a fresh context through the Md5 helper unless it drives Update itself.
 */
#include "nettools/MD5Context.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

// One Update over the whole string, then the lowercase hex digest; every one-shot expectation
// below goes through this.
std::string Md5(const std::string &bytes) {
    MD5Context ctx;
    ctx.Update(bytes.data(), bytes.size());
    return ctx.HexDigest();
}

TEST(MD5, Rfc1321TestSuite) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The message is printed in quotes so a failing empty input is still visible.
    for (const auto &[msg, want] : suite)
        EXPECT_EQ(Md5(msg), want) << '"' << msg << '"';
}

TEST(MD5, PaddingAroundTheBlockEdge) {
    // 55 bytes fit the length in one block; 56 to 63 take a second; 64 is a full block.
    EXPECT_EQ(Md5(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(Md5(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Md5(std::string(63, 'a')), "b06521f39153d618550606be297466d5");
    EXPECT_EQ(Md5(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
    // A million bytes spans 15625 full blocks, so many compression rounds run before the padding
    // block.
    EXPECT_EQ(Md5(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5, IncrementalEqualsOneShot) {
    std::string msg;
    // Because 7 and 256 share no factor, i * 7 + 3 cycles through all 256 byte values in every 256
    // steps, high bytes included.
    for (int i = 0; i < 1000; ++i)
        msg += static_cast<char>(i * 7 + 3);
    const std::string whole = Md5(msg);
    // Chunk sizes sit just below, at and above the 64-byte block and the 55-byte padding limit.
    // The last chunk is shortened by min, e.g. step 3 leaves a final single byte since 1000 = 333
    // * 3 + 1.
    for (size_t step : {1u, 3u, 55u, 63u, 64u, 65u, 200u}) {
        MD5Context ctx;
        for (size_t at = 0; at < msg.size(); at += step)
            ctx.Update(msg.data() + at, std::min(step, msg.size() - at));
        EXPECT_EQ(ctx.HexDigest(), whole) << "step " << step;
    }
}

TEST(MD5, DigestCanBeTakenAgainAndContinued) {
    MD5Context ctx;
    ctx.Update("ab");
    // Asking twice must give the same digest, so HexDigest cannot have consumed the buffered
    // bytes.
    EXPECT_EQ(ctx.HexDigest(), Md5("ab"));
    EXPECT_EQ(ctx.HexDigest(), Md5("ab"));
    // Continuing after a digest must hash "abc" as a whole.
    ctx.Update("c");
    EXPECT_EQ(ctx.HexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5, ChineseIsHashedAsCodePage936Bytes) {
    // "你好" in code page 936 is C4 E3 BA C3.
    EXPECT_EQ(std::string("你好"), "\xC4\xE3\xBA\xC3");
    // Holds only while the source literal is compiled to the bytes checked on the line above.
    EXPECT_EQ(Md5("你好"), Md5("\xC4\xE3\xBA\xC3"));
    EXPECT_EQ(Md5("\xC4\xE3\xBA\xC3"), "b94ae3c6d892b29cf48d9bea819b27b9");
    EXPECT_NE(Md5("\xC4\xE3\xBA\xC3"), "7eca689f0d3389d9dea66ae112e5cfd7"); // UTF-8 digest
}

TEST(MD5, FourFormsOfTheTool) {
    // The 16-character forms are the middle of the 32: characters 8 to 23.
    Md5Forms f = Md5FormsOf("abc");
    EXPECT_EQ(f.upper32, "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(f.lower32, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(f.upper16, "3CD24FB0D6963F7D");
    EXPECT_EQ(f.lower16, "3cd24fb0d6963f7d");
}

} // namespace
} // namespace norvex
