/*
 * Decides whether downloaded bytes carry an Ed25519 signature from a trusted update key. The
 * trusted keys are the built-in one plus hex lines from a root-owned keys file.
 * UpdateSignatureCheck takes the signature and the keys, is fed the message piece by piece through
 * Update, and answers once through Verify. VerifyUpdateFile feeds it a header naming the version
 * and the size and then the file read by offset, so a signature holds only for those bytes at that
 * version and length. VerifyUpdateSignature checks a message held in memory against one hex key in
 * a single libsodium call.
 */
#include "notify/UpdateSignature.h"

#include "platform/Fd.h"
#include "platform/FileIo.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

// Cap handed to ReadToEnd when the keys file is read.
constexpr size_t kMaxKeysFile = 64 * 1024;

// The static local runs sodium_init once, on first use; if it fails, every check here returns
// false.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Guards the test override; while the override is empty, the path kUpdateKeysFile is used.
std::mutex g_keysFileMutex;
std::string g_keysFileForTests;

std::string KeysFilePath() {
    std::lock_guard lock(g_keysFileMutex);
    return g_keysFileForTests.empty() ? std::string(kUpdateKeysFile) : g_keysFileForTests;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Needs exactly two hex digits per key byte, the first one high, in either case; on false `key`
// may already be partly written.
bool ParseUpdateKey(std::string_view hex, UpdateKey &key) {
    if (hex.size() != key.size() * 2)
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        key[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

std::vector<UpdateKey> ReadUpdateKeysFile(const std::string &path) {
    std::vector<UpdateKey> keys;
    // Not following a link and not waiting on a FIFO; the checks are made on what was
    // opened, so the file cannot be swapped between check and read.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A file that cannot be opened yields no keys rather than an error.
    if (!fd.Valid())
        return keys;
    struct stat st {};
    std::string text;
    // Reads at most kMaxKeysFile bytes, so that a longer file is seen to be too long.
    bool trusted = ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
                   (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                   ReadToEnd(fd.Get(), text, kMaxKeysFile);
    if (!trusted)
        return keys;
    size_t pos = 0;
    // Text after '#' is dropped and blanks are trimmed; what remains must be exactly one key in
    // hex, and any other line is skipped. A last line without a newline is read too.
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        line = line.substr(0, line.find('#'));
        UpdateKey key;
        if (ParseUpdateKey(Trim(line, " \t\r\v\f"), key))
            keys.push_back(key);
    }
    return keys;
}

std::vector<UpdateKey> TrustedUpdateKeys() {
    std::vector<UpdateKey> keys(1);
    // The built-in key comes first and the keys from the file follow in file order.
    ParseUpdateKey(kBuiltInUpdateKey, keys[0]);
    for (const UpdateKey &k : ReadUpdateKeysFile(KeysFilePath()))
        keys.push_back(k);
    return keys;
}

void SetUpdateKeysFileForTests(const std::string &path) {
    std::lock_guard lock(g_keysFileMutex);
    g_keysFileForTests = path;
}

std::string UpdateMessageHead(std::string_view version, unsigned long long size) {
    // Version "1.06" and size 1234 give "norvex-update v1\n1.06\n1234\n", which is hashed ahead of
    // the file's bytes.
    return "norvex-update v1\n" + std::string(version) + "\n" + std::to_string(size) + "\n";
}

// Ed25519 verification as libsodium does it (cofactorless: [S]B = R + [k]A with
// k = SHA-512(R || A || message) mod L), with the hash fed piece by piece; libsodium
// offers a one-call check only over a message held whole in memory.  R and A must be
// canonical points of the prime-order subgroup and S a canonical scalar, which every
// honest signature and key are.
struct UpdateSignatureCheck::Impl {
    // Each key needs its own running SHA-512, because k hashes A along with R and the message.
    struct Candidate {
        UpdateKey key;
        crypto_hash_sha512_state hash;
    };
    unsigned char r[32]{}, s[32]{};
    // usable is false when the signature or every key was rejected; verified marks that Verify has
    // already finalised the hashes.
    bool usable = false;
    bool verified = false;
    std::vector<Candidate> candidates;
};

UpdateSignatureCheck::UpdateSignatureCheck(std::string_view signature,
                                           const std::vector<UpdateKey> &keys)
    : impl_(std::make_unique<Impl>()) {
    if (!SodiumReady() || signature.size() != crypto_sign_BYTES)
        return;
    std::memcpy(impl_->r, signature.data(), 32);
    std::memcpy(impl_->s, signature.data() + 32, 32);
    // S is canonical when reducing it mod L, read as 64 bytes with a zero upper half, leaves it
    // unchanged.
    unsigned char wide[64] = {}, reduced[32];
    std::memcpy(wide, impl_->s, 32);
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    if (sodium_memcmp(reduced, impl_->s, 32) != 0 || !crypto_core_ed25519_is_valid_point(impl_->r))
        return;
    // Keys that are not valid points are skipped; each remaining hash starts with R and A, and
    // Update then adds the message.
    for (const UpdateKey &key : keys) {
        if (!crypto_core_ed25519_is_valid_point(key.data()))
            continue;
        Impl::Candidate c;
        c.key = key;
        crypto_hash_sha512_init(&c.hash);
        crypto_hash_sha512_update(&c.hash, impl_->r, 32);
        crypto_hash_sha512_update(&c.hash, key.data(), 32);
        impl_->candidates.push_back(c);
    }
    impl_->usable = !impl_->candidates.empty();
}

UpdateSignatureCheck::~UpdateSignatureCheck() = default;

// Every candidate gets the same bytes in call order.
void UpdateSignatureCheck::Update(const void *data, size_t size) {
    for (Impl::Candidate &c : impl_->candidates)
        crypto_hash_sha512_update(&c.hash, static_cast<const unsigned char *>(data), size);
}

bool UpdateSignatureCheck::Verify() {
    // A second call returns false, since the hashes were finalised by the first.
    if (!impl_->usable || impl_->verified)
        return false;
    impl_->verified = true;
    unsigned char sb[32];
    // [S]B is the same for every key, so it is computed once.
    if (crypto_scalarmult_ed25519_base_noclamp(sb, impl_->s) != 0)
        return false;
    // Accepts on the first key whose R + [k]A equals [S]B, compared in constant time; a key whose
    // arithmetic fails is passed over.
    for (Impl::Candidate &c : impl_->candidates) {
        unsigned char digest[64], k[32], ka[32], sum[32];
        crypto_hash_sha512_final(&c.hash, digest);
        crypto_core_ed25519_scalar_reduce(k, digest);
        if (crypto_scalarmult_ed25519_noclamp(ka, k, c.key.data()) != 0 ||
            crypto_core_ed25519_add(sum, impl_->r, ka) != 0)
            continue;
        if (crypto_verify_32(sum, sb) == 0)
            return true;
    }
    return false;
}

bool VerifyUpdateFile(int fd, std::string_view version, std::string_view signature,
                      const std::vector<UpdateKey> &keys) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const auto size = static_cast<unsigned long long>(st.st_size);
    UpdateSignatureCheck check(signature, keys);
    const std::string head = UpdateMessageHead(version, size);
    check.Update(head.data(), head.size());
    char buf[65536];
    unsigned long long done = 0;
    // pread by offset leaves the descriptor's file position untouched; the loop ends on a read of
    // zero bytes, and a read error rejects the file.
    for (;;) {
        size_t n = 0;
        if (!PreadFull(fd, buf, sizeof buf, static_cast<off_t>(done), n))
            return false;
        if (n == 0)
            break;
        check.Update(buf, n);
        done += n;
    }
    // A file that changed length while it was read is not the file that was sized.
    return done == size && check.Verify();
}

bool VerifyUpdateSignature(std::string_view message, std::string_view signature,
                           std::string_view publicKeyHex) {
    UpdateKey key;
    // The hex key is trimmed first, and the signature must be 64 bytes.
    if (!SodiumReady() || signature.size() != crypto_sign_BYTES ||
        !ParseUpdateKey(Trim(publicKeyHex), key))
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.data()),
                                       reinterpret_cast<const unsigned char *>(message.data()),
                                       message.size(), key.data()) == 0;
}

} // namespace norvex
