#pragma once
// The installed-app sign-in: the user's browser opens the consent page; Google sends it
// back to a listener on 127.0.0.1 with a code, which is exchanged (with the PKCE
// verifier) for a refresh token.  The token is handed to the caller, never printed.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace norvex {

struct Pkce {
    std::string verifier;  // 64 unreserved characters
    std::string challenge; // base64url(SHA-256(verifier))
};
Pkce MakePkce();
std::string PkceChallenge(std::string_view verifier);

struct LoginResult {
    bool ok = false;
    std::string refreshToken;
    std::string reason; // program text
};

class CGoogleLogin {
public:
    CGoogleLogin(std::string clientId, std::string clientSecret);
    ~CGoogleLogin();
    CGoogleLogin(const CGoogleLogin &) = delete;
    CGoogleLogin &operator=(const CGoogleLogin &) = delete;

    // Listens on a free port of 127.0.0.1; false when none could be had.
    bool Listen();
    // The consent page to open in the browser (valid after Listen).
    std::string ConsentAddress() const;
    std::string RedirectAddress() const;
    // Waits for the browser to come back (at most `timeout`, or until `stop`), then
    // exchanges the code for tokens.
    LoginResult Wait(std::chrono::seconds timeout, std::stop_token stop = {});

private:
    struct Listener;
    std::string clientId_, clientSecret_;
    Pkce pkce_;
    std::string state_;
    int port_ = 0;
    std::unique_ptr<Listener> listener_;
};

} // namespace norvex
