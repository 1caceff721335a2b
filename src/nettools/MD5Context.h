#pragma once
// MD5 message digest after RFC 1321.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvex {

class MD5Context {
public:
    MD5Context();
    void Update(const void *data, size_t len);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // 32 lower-case hexadecimal digits; finishes the digest first when needed.
    std::string HexDigest();
    // The 16 raw digest bytes; finishes the digest first when needed.
    const uint8_t *Digest();

private:
    void Finish();
    void Transform(const uint8_t *blocks, size_t count);

    uint32_t state_[4];
    uint32_t count_[2]; // message length in bits, low word first
    uint8_t buffer_[64];
    uint8_t digest_[16];
    bool finished_ = false;
};

// The four forms the MD5 tool shows, from code-page-936 input bytes.
struct Md5Forms {
    std::string upper32, lower32, upper16, lower16;
};
Md5Forms Md5FormsOf(std::string_view bytes);

} // namespace norvex
