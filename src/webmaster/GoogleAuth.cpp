#include "webmaster/GoogleAuth.h"

#include "core/Observation.h"
#include "platform/Endpoints.h"
#include "platform/Text.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace norvex {
namespace {

std::string ReadSmallFile(const std::string &path, bool &ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!ok)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    ok = text.size() < 1024 * 1024;
    return ok ? text : std::string();
}

// A token kept within this many seconds of its end is renewed first.
constexpr int64_t kTokenMargin = 60;

} // namespace

bool SafeTokenAddress(const std::string &url) {
    if (url.rfind("https://", 0) == 0)
        return url.size() > 8;
    for (const char *local : {"http://127.0.0.1", "http://[::1]", "http://localhost"}) {
        size_t n = std::string(local).size();
        if (url.rfind(local, 0) == 0 && (url.size() == n || url[n] == ':' || url[n] == '/'))
            return true;
    }
    return false;
}

std::optional<ServiceAccountKey> LoadServiceAccountKey(const std::string &path, std::string &why) {
    bool ok = false;
    std::string text = ReadSmallFile(path, ok);
    if (!ok) {
        why = "无法读取服务账号密钥文件：" + path;
        return std::nullopt;
    }
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    auto field = [&](const char *key) {
        auto it = j.is_object() ? j.find(key) : j.end();
        return j.is_object() && it != j.end() && it->is_string() ? it->get<std::string>()
                                                                 : std::string();
    };
    ServiceAccountKey key{field("client_email"), field("private_key"), field("token_uri")};
    if (j.is_discarded() || field("type") != "service_account" || key.clientEmail.empty() ||
        key.privateKeyPem.empty() || key.tokenUri.empty()) {
        why = "密钥文件不是服务账号密钥 (JSON)";
        return std::nullopt;
    }
    if (!SafeTokenAddress(key.tokenUri)) {
        why = "密钥文件中的 token_uri 不是 https 地址，已拒绝";
        return std::nullopt;
    }
    return key;
}

std::string Base64Url(std::string_view bytes) {
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) |
                     (static_cast<uint8_t>(bytes[i + 1]) << 8) | static_cast<uint8_t>(bytes[i + 2]);
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += abc[v & 63];
    }
    if (size_t rest = bytes.size() - i; rest > 0) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        if (rest == 2)
            out += abc[(v >> 6) & 63];
    }
    return out;
}

std::string MakeServiceAccountJwt(const ServiceAccountKey &key, std::string_view scope, int64_t now,
                                  std::string &why) {
    nlohmann::ordered_json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    nlohmann::ordered_json claims = {{"iss", key.clientEmail},
                                     {"scope", std::string(scope)},
                                     {"aud", key.tokenUri},
                                     {"iat", now},
                                     {"exp", now + 3600}};
    std::string input = Base64Url(header.dump()) + "." + Base64Url(claims.dump());

    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(key.privateKeyPem.data(), static_cast<int>(key.privateKeyPem.size())),
        BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
        EVP_PKEY_free);
    if (!pkey || EVP_PKEY_base_id(pkey.get()) != EVP_PKEY_RSA) {
        why = "密钥文件中的私钥无法读取 (需要 RSA 私钥)";
        return {};
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t len = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len,
                       reinterpret_cast<const unsigned char *>(input.data()), input.size()) != 1) {
        why = "无法用密钥签名";
        return {};
    }
    std::string sig(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len,
                       reinterpret_cast<const unsigned char *>(input.data()), input.size()) != 1) {
        why = "无法用密钥签名";
        return {};
    }
    sig.resize(len);
    return input + "." + Base64Url(sig);
}

TokenAnswer PostTokenForm(const std::string &url, const std::string &form, std::stop_token stop) {
    TokenAnswer a;
    HttpRequest req;
    req.url = url;
    req.post = true;
    req.postBody = form;
    req.headers = {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"};
    req.maxRedirects = 0;
    req.stop = stop;
    CallResult r = CallJson(req);
    if (!r.Ok()) {
        // The token service refuses a bad grant with 400 "invalid_grant".
        a.fault = r.fault == CallFault::BadRequest ? CallFault::Unauthorized : r.fault;
        a.reason = "登录失败：" + r.reason;
        return a;
    }
    auto text = [&](const char *key) {
        auto it = r.body.is_object() ? r.body.find(key) : r.body.end();
        return r.body.is_object() && it != r.body.end() && it->is_string() ? it->get<std::string>()
                                                                           : std::string();
    };
    a.accessToken = text("access_token");
    a.refreshToken = text("refresh_token");
    if (auto e = r.body.find("expires_in"); e != r.body.end() && e->is_number_integer())
        a.expiresIn = e->get<int64_t>();
    if (a.accessToken.empty()) {
        a.fault = CallFault::BadAnswer;
        a.reason = "登录失败：应答中没有访问令牌";
    }
    return a;
}

TokenResult CGoogleAuth::Token(bool renew, std::stop_token stop) {
    std::lock_guard lock(mutex_);
    if (renew)
        token_.clear();
    if (!token_.empty() && UtcNowSeconds() + kTokenMargin < expires_)
        return {token_, CallFault::None, {}};
    return Fetch(stop);
}

TokenResult CGoogleAuth::Fetch(std::stop_token stop) {
    TokenResult out;
    TokenAnswer a;
    int64_t now = UtcNowSeconds();
    if (!signIn_.keyFile.empty()) {
        std::optional<ServiceAccountKey> key = LoadServiceAccountKey(signIn_.keyFile, out.reason);
        if (!key) {
            out.fault = CallFault::Unauthorized;
            return out;
        }
        std::string jwt = MakeServiceAccountJwt(*key, kGoogleScope, now, out.reason);
        if (jwt.empty()) {
            out.fault = CallFault::Unauthorized;
            return out;
        }
        a = PostTokenForm(key->tokenUri,
                          FormBody({{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"},
                                    {"assertion", jwt}}),
                          stop);
    } else if (!signIn_.refreshToken.empty()) {
        a = PostTokenForm(Endpoint("google.oauth") + "/token",
                          FormBody({{"grant_type", "refresh_token"},
                                    {"refresh_token", signIn_.refreshToken},
                                    {"client_id", signIn_.clientId},
                                    {"client_secret", signIn_.clientSecret}}),
                          stop);
    } else {
        out.fault = CallFault::Unauthorized;
        out.reason = "未设置 Google 登录";
        return out;
    }
    if (a.fault != CallFault::None) {
        out.fault = a.fault;
        out.reason = a.reason;
        return out;
    }
    token_ = a.accessToken;
    expires_ = now + (a.expiresIn > 0 ? a.expiresIn : 3600);
    out.token = token_;
    return out;
}

} // namespace norvex
