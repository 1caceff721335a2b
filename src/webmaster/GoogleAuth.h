#pragma once
// Access tokens for the Search Console: from a service-account key file (an RS256 JWT
// signed with OpenSSL, exchanged at the key file's own token_uri) or from the refresh
// token the installed-app sign-in earned (exchanged at the google.oauth endpoint).
// A token is kept until shortly before it runs out; a refused one is renewed once.
#include "webmaster/ServiceCall.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace norvex {

inline constexpr const char *kGoogleScope = "https://www.googleapis.com/auth/webmasters.readonly";

struct ServiceAccountKey {
    std::string clientEmail;
    std::string privateKeyPem;
    std::string tokenUri;
};

// The key file's fields; nothing, with the reason (program text) in `why`, for a file
// that cannot be read, is not a service-account key, or names a token address that is
// neither https nor on this machine (the signed assertion would travel in the clear).
std::optional<ServiceAccountKey> LoadServiceAccountKey(const std::string &path, std::string &why);

// base64url without padding, as JWTs and PKCE use it.
std::string Base64Url(std::string_view bytes);
// The signed assertion "header.claims.signature" for `scope`, valid an hour from `now`
// (Unix seconds); empty with `why` set when the key cannot sign.
std::string MakeServiceAccountJwt(const ServiceAccountKey &key, std::string_view scope, int64_t now,
                                  std::string &why);

struct GoogleSignIn {
    std::string keyFile;      // service-account key file; wins when set
    std::string clientId;     // installed app
    std::string clientSecret; // installed app
    std::string refreshToken; // earned by the installed-app sign-in
    bool Configured() const { return !keyFile.empty() || !refreshToken.empty(); }
};

struct TokenResult {
    std::string token; // empty on failure
    CallFault fault = CallFault::None;
    std::string reason; // program text
};

class CGoogleAuth {
public:
    explicit CGoogleAuth(GoogleSignIn signIn) : signIn_(std::move(signIn)) {}
    bool Configured() const { return signIn_.Configured(); }
    // A token for the next call; `renew` drops the one kept (it was refused).
    TokenResult Token(bool renew, std::stop_token stop = {});

private:
    TokenResult Fetch(std::stop_token stop);

    GoogleSignIn signIn_;
    std::mutex mutex_;
    std::string token_;
    int64_t expires_ = 0; // Unix seconds
};

// The token exchange's POST: form body in, access (and refresh) token out.
struct TokenAnswer {
    std::string accessToken, refreshToken;
    int64_t expiresIn = 0;
    CallFault fault = CallFault::None;
    std::string reason;
};
TokenAnswer PostTokenForm(const std::string &url, const std::string &form, std::stop_token stop);

// True for an https address, or an http one on 127.0.0.1, ::1 or localhost.
bool SafeTokenAddress(const std::string &url);

} // namespace norvex
