#include "platform/Secrets.h"

#include "platform/AtomicFile.h"
#include "platform/Fd.h"
#include "platform/FileIo.h"
#include "platform/Logger.h"
#include "platform/Paths.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace norvex {
namespace {

constexpr std::string_view kPrefix = "enc:";
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

std::mutex g_mutex;
std::string g_keyOverride;
std::string g_cachedPath; // the key file g_cachedKey was read from
std::optional<Key> g_cachedKey;

std::string KeyFilePath() {
    if (!g_keyOverride.empty())
        return g_keyOverride;
    return ConfigDir() + "secret.key";
}

enum class KeyFile { Ok, Missing, Bad };

KeyFile ReadKey(const std::string &path, Key &key) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
        return errno == ENOENT ? KeyFile::Missing : KeyFile::Bad;
    size_t got = 0;
    unsigned char extra;
    size_t more = 0;
    // A key file of another length is not ours: never guess which bytes to use.
    bool ok = ReadFull(fd.Get(), key.data(), key.size(), got) && got == key.size() &&
              ReadFull(fd.Get(), &extra, 1, more) && more == 0;
    if (!ok)
        sodium_memzero(key.data(), key.size());
    return ok ? KeyFile::Ok : KeyFile::Bad;
}

// Writes a fresh key to a temp file and links it into place; link() fails when
// another process got there first, and then both use the file that won.
bool CreateKey(const std::string &path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    if (slash != std::string::npos && !MakeDirs(dir))
        return false;
    Key key;
    randombytes_buf(key.data(), key.size());
    AtomicWriteOptions options;
    options.mode = 0600;
    options.noReplace = true;
    bool ok =
        WriteFileAtomically(
            path, std::string_view(reinterpret_cast<const char *>(key.data()), key.size()), options)
            .Ok();
    sodium_memzero(key.data(), key.size());
    return ok;
}

// The key, made on first use.  Cached per key file path.
std::optional<Key> GetKey(bool create) {
    if (sodium_init() < 0)
        return std::nullopt;
    std::lock_guard lock(g_mutex);
    std::string path = KeyFilePath();
    if (g_cachedKey && g_cachedPath == path)
        return g_cachedKey;
    Key key;
    KeyFile state = ReadKey(path, key);
    if (state == KeyFile::Missing && create && CreateKey(path))
        state = ReadKey(path, key);
    if (state != KeyFile::Ok)
        return std::nullopt;
    g_cachedPath = path;
    g_cachedKey = key;
    sodium_memzero(key.data(), key.size());
    return g_cachedKey;
}

} // namespace

std::string ProtectSecret(std::string_view clear) {
    if (clear.empty())
        return {};
    std::optional<Key> key = GetKey(true);
    if (!key)
        return {};
    std::vector<unsigned char> blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    clear.size());
    unsigned char *nonce = blob.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(clear.data()), clear.size(),
                          nonce, key->data());
    sodium_memzero(key->data(), key->size());
    std::string b64(sodium_base64_ENCODED_LEN(blob.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), blob.data(), blob.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    b64.resize(std::strlen(b64.c_str()));
    return std::string(kPrefix) + b64;
}

std::string UnprotectSecret(std::string_view stored) {
    // Whatever comes out of here is secret: the log never shows it.
    if (stored.substr(0, kPrefix.size()) != kPrefix) {
        RedactSecret(stored);
        return std::string(stored);
    }
    std::string_view b64 = stored.substr(kPrefix.size());
    if (sodium_init() < 0)
        return {};
    std::vector<unsigned char> blob(b64.size() / 4 * 3 + 3);
    size_t len = 0;
    if (sodium_base642bin(blob.data(), blob.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    if (len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return {};
    std::optional<Key> key = GetKey(false);
    if (!key)
        return {};
    size_t clearLen = len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
    std::string clear(clearLen, '\0');
    int rc = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char *>(clear.data()), blob.data() + crypto_secretbox_NONCEBYTES,
        len - crypto_secretbox_NONCEBYTES, blob.data(), key->data());
    sodium_memzero(key->data(), key->size());
    if (rc != 0)
        return {};
    RedactSecret(clear);
    return clear;
}

void SetSecretKeyFileOverride(const std::string &path) {
    std::lock_guard lock(g_mutex);
    g_keyOverride = path;
    if (g_cachedKey)
        sodium_memzero(g_cachedKey->data(), g_cachedKey->size());
    g_cachedKey.reset();
    g_cachedPath.clear();
}

} // namespace norvex
