#include "FakeWebmaster.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <ctime>

namespace norvex::test {
namespace {

using nlohmann::json;

TestResponse JsonAnswer(int status, const json &body) {
    TestResponse r;
    r.status = status;
    r.body = body.dump();
    r.contentType = "application/json; charset=utf-8";
    return r;
}

std::string Header(const TestRequest &r, const std::string &name) {
    for (const auto &[k, v] : r.headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return v;
    return {};
}

std::string Base64UrlDecode(const std::string &in) {
    std::string b64 = in;
    for (char &c : b64)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (b64.size() % 4)
        b64 += '=';
    std::string out(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(b64.data()),
                            static_cast<int>(b64.size()));
    if (n < 0)
        return {};
    size_t pad = 0;
    for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i)
        ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::string Base64Url(const std::string &in) {
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(in.data()),
                            static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    for (char &c : out)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}

std::string PrivatePem(EVP_PKEY *key) {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

std::string KeyJson(const std::string &pem, const std::string &tokenUri) {
    return json{{"type", "service_account"},
                {"project_id", "norvex-test"},
                {"private_key_id", "k1"},
                {"private_key", pem},
                {"client_email", "reader@norvex-test.iam.gserviceaccount.com"},
                {"client_id", "1234"},
                {"token_uri", tokenUri}}
        .dump(2);
}

} // namespace

std::string PercentDecode(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::string QueryParam(const std::string &query, const std::string &name) {
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        std::string pair = query.substr(pos, end == std::string::npos ? end : end - pos);
        size_t eq = pair.find('=');
        if (PercentDecode(pair.substr(0, eq)) == name)
            return eq == std::string::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return {};
}

// Two RSA keys made once per process: making them takes a while.
struct FakeWebmaster::Keys {
    EVP_PKEY *key = nullptr;
    EVP_PKEY *foreign = nullptr;
    static const Keys &Shared() {
        static const Keys keys{EVP_RSA_gen(2048), EVP_RSA_gen(2048)};
        return keys;
    }
};

FakeWebmaster::FakeWebmaster() : keys_(std::make_unique<Keys>(Keys::Shared())) {
    server_.OnPrefix("/webmaster/api.svc/json/", [this](const TestRequest &r) { return Bing(r); });
    server_.On("/token", [this](const TestRequest &r) { return Token(r); });
    server_.On("/o/oauth2/v2/auth", [this](const TestRequest &r) { return Consent(r); });
    server_.OnPrefix("/webmasters/v3/", [this](const TestRequest &r) { return Console(r); });
    server_.On("/v1/urlInspection/index:inspect",
               [this](const TestRequest &r) { return Console(r); });
    server_.OnPrefix("/v4/user", [this](const TestRequest &r) { return Yandex(r); });
    server_.On("/indexnow", [this](const TestRequest &r) {
        std::lock_guard lock(mutex);
        indexNowBodies.push_back(json::parse(r.body, nullptr, false));
        TestResponse a;
        a.status = indexNowStatus;
        a.body = "";
        return a;
    });
}

FakeWebmaster::~FakeWebmaster() = default;

std::string FakeWebmaster::EndpointLines() const {
    std::string base = server_.Base();
    std::string out;
    for (const char *key : {"bing.webmaster", "google.searchconsole", "google.oauth",
                            "google.consent", "yandex.webmaster", "indexnow"})
        out += std::string(key) + "=" + base + "\r\n";
    return out;
}

std::string FakeWebmaster::WriteKeyFile(const TempDir &dir, const std::string &tokenUri) const {
    return dir.Write(
        "service-account.json",
        KeyJson(PrivatePem(keys_->key), tokenUri.empty() ? server_.Base() + "/token" : tokenUri));
}

std::string FakeWebmaster::WriteForeignKeyFile(const TempDir &dir) const {
    return dir.Write("foreign-account.json",
                     KeyJson(PrivatePem(keys_->foreign), server_.Base() + "/token"));
}

TestResponse FakeWebmaster::Bing(const TestRequest &r) {
    std::lock_guard lock(mutex);
    if (bingForceStatus)
        return JsonAnswer(bingForceStatus, {{"ErrorCode", 0}, {"Message", "forced"}});
    if (QueryParam(r.query, "apikey") != bingKey)
        return JsonAnswer(400, {{"ErrorCode", 3}, {"Message", "ERROR!!! InvalidApiKey"}});
    std::string method = r.path.substr(r.path.rfind('/') + 1);
    if (method == "GetUserSites")
        return JsonAnswer(200, {{"d", bingSites}});
    std::string site = QueryParam(r.query, "siteUrl");
    bool known = false;
    for (const json &s : bingSites)
        known = known || (s.value("Url", "") == site && s.value("IsVerified", false));
    if (!known)
        return JsonAnswer(400, {{"ErrorCode", 14}, {"Message", "ERROR!!! NotAuthorized"}});
    if (method == "GetCrawlStats")
        return JsonAnswer(200, {{"d", crawlStats}});
    if (method == "GetRankAndTrafficStats")
        return JsonAnswer(200, {{"d", rankStats}});
    if (method == "GetLinkCounts") {
        size_t page = static_cast<size_t>(std::stoi("0" + QueryParam(r.query, "page")));
        int total =
            bingLinkPagesClaimed >= 0 ? bingLinkPagesClaimed : static_cast<int>(linkPages.size());
        json links = page < linkPages.size() ? linkPages[page] : json::array();
        return JsonAnswer(200, {{"d",
                                 {{"__type", "LinkCounts:#Microsoft.Bing.Webmaster.Api"},
                                  {"Links", links},
                                  {"TotalPages", total}}}});
    }
    return JsonAnswer(404, {{"Message", "no such method"}});
}

bool FakeWebmaster::VerifyJwt(const std::string &jwt, std::string &why) {
    size_t a = jwt.find('.'), b = jwt.rfind('.');
    if (a == std::string::npos || a == b) {
        why = "not a JWT";
        return false;
    }
    std::string input = jwt.substr(0, b), sig = Base64UrlDecode(jwt.substr(b + 1));
    json header = json::parse(Base64UrlDecode(jwt.substr(0, a)), nullptr, false);
    json claims = json::parse(Base64UrlDecode(jwt.substr(a + 1, b - a - 1)), nullptr, false);
    if (header.is_discarded() || header.value("alg", "") != "RS256") {
        why = "alg";
        return false;
    }
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, keys_->key) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(sig.data()), sig.size(),
                         reinterpret_cast<const unsigned char *>(input.data()), input.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        why = "Invalid JWT Signature.";
        return false;
    }
    int64_t now = std::time(nullptr);
    if (claims.is_discarded() ||
        claims.value("iss", "") != "reader@norvex-test.iam.gserviceaccount.com" ||
        claims.value("aud", "") != server_.Base() + "/token" ||
        claims.value("scope", "") != "https://www.googleapis.com/auth/webmasters.readonly" ||
        claims.value("exp", int64_t(0)) <= now || claims.value("iat", int64_t(0)) > now + 60 ||
        claims.value("exp", int64_t(0)) - claims.value("iat", int64_t(0)) > 3600) {
        why = "Invalid JWT claims.";
        return false;
    }
    return true;
}

TestResponse FakeWebmaster::Token(const TestRequest &r) {
    std::lock_guard lock(mutex);
    if (r.method != "POST")
        return JsonAnswer(405, {{"error", "invalid_request"}});
    std::string grant = QueryParam(r.body, "grant_type");
    bool ok = false;
    std::string why = "unsupported grant";
    json answer;
    if (grant == "urn:ietf:params:oauth:grant-type:jwt-bearer") {
        ok = VerifyJwt(QueryParam(r.body, "assertion"), why);
        if (!ok)
            ++jwtRejected;
    } else if (grant == "refresh_token") {
        ok = QueryParam(r.body, "refresh_token") == refreshToken &&
             QueryParam(r.body, "client_id") == clientId &&
             QueryParam(r.body, "client_secret") == clientSecret;
        why = "Token has been expired or revoked.";
    } else if (grant == "authorization_code") {
        std::string code = QueryParam(r.body, "code");
        auto it = challenges_.find(code);
        std::string verifier = QueryParam(r.body, "code_verifier");
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char *>(verifier.data()), verifier.size(), digest);
        ok = it != challenges_.end() && QueryParam(r.body, "client_id") == clientId &&
             it->second ==
                 Base64Url(std::string(reinterpret_cast<const char *>(digest), sizeof digest));
        why = "Invalid code verifier.";
        if (ok) {
            challenges_.erase(it);
            answer["refresh_token"] = refreshToken;
        }
    }
    if (!ok)
        return JsonAnswer(400, {{"error", "invalid_grant"}, {"error_description", why}});
    std::string token = "access-" + std::to_string(++serial_);
    tokens_[token] = tokensIssued++ < expireTokens;
    answer["access_token"] = token;
    answer["expires_in"] = 3599;
    answer["token_type"] = "Bearer";
    return JsonAnswer(200, answer);
}

TestResponse FakeWebmaster::Consent(const TestRequest &r) {
    std::lock_guard lock(mutex);
    std::string redirect = QueryParam(r.query, "redirect_uri");
    if (QueryParam(r.query, "client_id") != clientId ||
        QueryParam(r.query, "code_challenge_method") != "S256" ||
        redirect.rfind("http://127.0.0.1:", 0) != 0)
        return JsonAnswer(400, {{"error", "invalid_request"}});
    // The user agreed: back to the program with a code.
    std::string code = "code-" + std::to_string(++serial_);
    challenges_[code] = QueryParam(r.query, "code_challenge");
    TestResponse a;
    a.status = 302;
    a.headers.push_back(
        {"Location", redirect + "/?code=" + code + "&state=" + QueryParam(r.query, "state")});
    return a;
}

bool FakeWebmaster::TokenValid(const TestRequest &r) {
    std::string auth = Header(r, "Authorization");
    if (auth.rfind("Bearer ", 0) != 0)
        return false;
    auto it = tokens_.find(auth.substr(7));
    return it != tokens_.end() && !it->second;
}

TestResponse FakeWebmaster::Console(const TestRequest &r) {
    std::lock_guard lock(mutex);
    json unauth = {{"error",
                    {{"code", 401},
                     {"message", "Request had invalid authentication credentials."},
                     {"status", "UNAUTHENTICATED"}}}};
    if (!TokenValid(r))
        return JsonAnswer(401, unauth);
    if (googleForceStatus)
        return JsonAnswer(googleForceStatus,
                          {{"error", {{"code", googleForceStatus}, {"message", "forced"}}}});
    std::string path = r.target.substr(0, r.target.find('?'));
    if (path == "/webmasters/v3/sites")
        return JsonAnswer(200,
                          siteEntries.empty() ? json::object() : json{{"siteEntry", siteEntries}});
    json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded())
        return JsonAnswer(400, {{"error", {{"code", 400}, {"message", "bad JSON"}}}});
    if (path == "/v1/urlInspection/index:inspect")
        return JsonAnswer(200, {{"inspectionResult", inspection}});
    const std::string head = "/webmasters/v3/sites/", tail = "/searchAnalytics/query";
    if (path.rfind(head, 0) != 0 || path.size() < head.size() + tail.size() ||
        path.compare(path.size() - tail.size(), tail.size(), tail) != 0 || r.method != "POST")
        return JsonAnswer(404, {{"error", {{"code", 404}, {"message", "not found"}}}});
    std::string property =
        PercentDecode(path.substr(head.size(), path.size() - head.size() - tail.size()));
    queriedProperties.push_back(property);
    bool owned = false;
    for (const json &e : siteEntries)
        owned = owned || (e.value("siteUrl", "") == property &&
                          e.value("permissionLevel", "") != "siteUnverifiedUser");
    if (!owned)
        return JsonAnswer(403,
                          {{"error",
                            {{"code", 403},
                             {"message", "User does not have sufficient permission for site '" +
                                             property + "'."}}}});
    std::string dim = body["dimensions"].is_array() && !body["dimensions"].empty()
                          ? body["dimensions"][0].get<std::string>()
                          : "";
    std::string start = body.value("startDate", ""), end = body.value("endDate", "");
    size_t limit = body.value("rowLimit", 1000);
    const json &source = dim == "date" ? dateRows : dim == "query" ? queryRows : pageRows;
    json rows = json::array();
    for (const json &row : source) {
        std::string key = row["keys"][0];
        if (dim == "date" && (key < start || key > end))
            continue;
        if (rows.size() < limit)
            rows.push_back(row);
    }
    json answer = {{"responseAggregationType", "byProperty"}};
    if (!rows.empty())
        answer["rows"] = rows; // no rows: the key is absent
    return JsonAnswer(200, answer);
}

TestResponse FakeWebmaster::Yandex(const TestRequest &r) {
    std::lock_guard lock(mutex);
    if (Header(r, "Authorization") != "OAuth " + yandexToken)
        return JsonAnswer(
            401, {{"error_code", "INVALID_OAUTH_TOKEN"}, {"error_message", "Invalid oauth token"}});
    if (yandexForceStatus)
        return JsonAnswer(yandexForceStatus,
                          {{"error_code", "FORCED"}, {"error_message", "forced"}});
    std::string path = r.target.substr(0, r.target.find('?'));
    std::string user = "/v4/user/" + std::to_string(yandexUser);
    if (path == "/v4/user" || path == "/v4/user/")
        return JsonAnswer(200, {{"user_id", yandexUser}});
    if (path == user + "/hosts")
        return JsonAnswer(200, {{"hosts", yandexHosts}});
    const std::string tail = "/summary";
    if (path.rfind(user + "/hosts/", 0) == 0 && path.size() > tail.size() &&
        path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
        std::string host = PercentDecode(
            path.substr(user.size() + 7, path.size() - user.size() - 7 - tail.size()));
        for (const json &h : yandexHosts)
            if (h.value("host_id", "") == host) {
                if (!h.value("verified", false))
                    return JsonAnswer(403, {{"error_code", "HOST_NOT_VERIFIED"},
                                            {"error_message", "Host not verified"}});
                return JsonAnswer(200, yandexSummary.value(host, json::object()));
            }
        return JsonAnswer(404,
                          {{"error_code", "HOST_NOT_FOUND"}, {"error_message", "Host not found"}});
    }
    return JsonAnswer(404, {{"error_code", "RESOURCE_NOT_FOUND"}, {"error_message", path}});
}

} // namespace norvex::test
