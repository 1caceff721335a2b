#pragma once
// Protection of secrets stored in the settings file (the statistics password):
// libsodium crypto_secretbox with a random key kept in ConfigDir()/secret.key
// (mode 0600).  The stored form is "enc:" + base64(nonce + box).
#include <string>
#include <string_view>

namespace norvex {

// The stored form of `clear`; empty text stays empty.  Falls back to "" (nothing
// stored) when no key can be made, so the secret is never written in the clear.
std::string ProtectSecret(std::string_view clear);
// The clear text of a stored value.  A value without the "enc:" prefix is clear text
// from an older file and comes back as it is; a value that cannot be opened gives "".
std::string UnprotectSecret(std::string_view stored);
// Tests point the key file elsewhere; empty restores the default.
void SetSecretKeyFileOverride(const std::string &path);

} // namespace norvex
