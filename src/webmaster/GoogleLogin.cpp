#include "webmaster/GoogleLogin.h"

#include "platform/Codepage.h"
#include "platform/Endpoints.h"
#include "platform/Random.h"
#include "webmaster/GoogleAuth.h"
#include "webmaster/ServiceCall.h"

#include <httplib.h>
#include <openssl/sha.h>

namespace norvex {
namespace {

std::string RandomText(size_t n) {
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += abc[RandomBelow(66)];
    return out;
}

} // namespace

std::string PkceChallenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(verifier.data()), verifier.size(), digest);
    return Base64Url(std::string_view(reinterpret_cast<const char *>(digest), sizeof digest));
}

Pkce MakePkce() {
    Pkce p;
    p.verifier = RandomText(64);
    p.challenge = PkceChallenge(p.verifier);
    return p;
}

struct CGoogleLogin::Listener {
    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false;
    std::string code, error;
};

CGoogleLogin::CGoogleLogin(std::string clientId, std::string clientSecret)
    : clientId_(std::move(clientId)), clientSecret_(std::move(clientSecret)), pkce_(MakePkce()),
      state_(RandomText(24)) {}

CGoogleLogin::~CGoogleLogin() {
    if (listener_) {
        listener_->server.stop();
        if (listener_->thread.joinable())
            listener_->thread.join();
    }
}

bool CGoogleLogin::Listen() {
    listener_ = std::make_unique<Listener>();
    Listener *l = listener_.get();
    l->server.Get("/", [this, l](const httplib::Request &req, httplib::Response &res) {
        // Only the answer to this sign-in (its state) counts; anything else is refused.
        if (req.get_param_value("state") != state_) {
            res.status = 400;
            res.set_content("unknown sign-in", "text/plain");
            return;
        }
        {
            std::lock_guard lock(l->mutex);
            l->answered = true;
            l->code = req.get_param_value("code");
            l->error = req.get_param_value("error");
        }
        l->cv.notify_all();
        std::string page = l->code.empty() ? "登录没有完成，请回到程序查看原因。"
                                           : "登录完成，可以关闭此页，回到程序。";
        res.set_content("<!doctype html><meta charset=\"utf-8\"><p>" + Cp936ToUtf8(page),
                        "text/html; charset=utf-8");
    });
    port_ = l->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        listener_.reset();
        return false;
    }
    l->thread = std::thread([l] { l->server.listen_after_bind(); });
    return true;
}

std::string CGoogleLogin::RedirectAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string CGoogleLogin::ConsentAddress() const {
    return Endpoint("google.consent") + "/o/oauth2/v2/auth?" +
           FormBody({{"client_id", clientId_},
                     {"redirect_uri", RedirectAddress()},
                     {"response_type", "code"},
                     {"scope", kGoogleScope},
                     {"code_challenge", pkce_.challenge},
                     {"code_challenge_method", "S256"},
                     {"state", state_},
                     {"access_type", "offline"},
                     {"prompt", "consent"}});
}

LoginResult CGoogleLogin::Wait(std::chrono::seconds timeout, std::stop_token stop) {
    LoginResult out;
    if (!listener_) {
        out.reason = "无法在 127.0.0.1 上监听登录回调";
        return out;
    }
    Listener *l = listener_.get();
    std::string code, error;
    {
        std::unique_lock lock(l->mutex);
        auto until = std::chrono::steady_clock::now() + timeout;
        // Woken every half second to notice a stop request.
        while (!l->answered && !stop.stop_requested() && std::chrono::steady_clock::now() < until)
            l->cv.wait_for(lock, std::chrono::milliseconds(500));
        if (!l->answered) {
            out.reason = stop.stop_requested() ? "登录已取消" : "等待浏览器登录超时";
            return out;
        }
        code = l->code;
        error = l->error;
    }
    if (code.empty()) {
        out.reason = "浏览器中的登录未完成" + (error.empty() ? std::string() : "：" + error);
        return out;
    }
    TokenAnswer a = PostTokenForm(Endpoint("google.oauth") + "/token",
                                  FormBody({{"grant_type", "authorization_code"},
                                            {"code", code},
                                            {"client_id", clientId_},
                                            {"client_secret", clientSecret_},
                                            {"redirect_uri", RedirectAddress()},
                                            {"code_verifier", pkce_.verifier}}),
                                  stop);
    if (a.fault != CallFault::None) {
        out.reason = a.reason;
        return out;
    }
    if (a.refreshToken.empty()) {
        out.reason = "登录失败：应答中没有刷新令牌";
        return out;
    }
    out.ok = true;
    out.refreshToken = a.refreshToken;
    return out;
}

} // namespace norvex
