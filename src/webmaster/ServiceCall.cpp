/*
 * Wraps HttpGet for the webmaster services' JSON interfaces. CallJson classifies each answer by
 * status into a CallFault and parses the body. It builds a reason from FaultText plus the
 * service's own error message when ServiceMessage finds one. UrlComponent and FormBody
 * percent-encode path parts and form bodies for the same requests.
 */
#include "webmaster/ServiceCall.h"

#include "platform/Codepage.h"
#include "platform/Text.h"

#include <cctype>

namespace norvex {
namespace {

// The error message a refusal carries: Google's {"error":{"message"}}, Bing's
// {"Message"}, Yandex's {"error_message"}, OAuth's {"error_description"}.
std::string ServiceMessage(const nlohmann::json &j) {
    // A nested "error" object wins and its message is returned even when empty. Otherwise the
    // result is the first non-empty string among the top-level keys, in the listed order.
    if (!j.is_object())
        return {};
    auto text = [&](const nlohmann::json &o, const char *key) -> std::string {
        auto it = o.find(key);
        return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (auto e = j.find("error"); e != j.end() && e->is_object())
        return text(*e, "message");
    for (const char *key : {"error_description", "error_message", "Message", "message", "error"})
        if (std::string m = text(j, key); !m.empty())
            return m;
    return {};
}

} // namespace

std::string FaultText(CallFault fault, long status) {
    switch (fault) {
    case CallFault::None:
        return {};
    case CallFault::Network:
        return "网络错误，服务没有应答";
    case CallFault::Unauthorized:
        return Format("密钥或授权无效 (HTTP %ld)", status);
    case CallFault::Forbidden:
        return Format("无权访问该网站，网站可能未在此账号下验证 (HTTP %ld)", status);
    case CallFault::NotFound:
        return Format("服务中没有该网站 (HTTP %ld)", status);
    case CallFault::RateLimited:
        return Format("请求过多或配额已用完 (HTTP %ld)，本次暂停查询，稍后再试", status);
    case CallFault::ServerError:
        return Format("服务器错误 (HTTP %ld)", status);
    case CallFault::BadRequest:
        return Format("请求被拒绝 (HTTP %ld)", status);
    case CallFault::BadAnswer:
        return "应答格式无法识别";
    }
    return {};
}

CallResult CallJson(const HttpRequest &req) {
    CallResult r;
    HttpResult h = HttpGet(req);
    r.status = h.status;
    // No status, or a failed transfer below 400, counts as a network fault. Its reason omits a
    // status and adds the transport error when there is one.
    if (h.status == 0 || (!h.ok && h.status < 400)) {
        r.fault = CallFault::Network;
        r.reason = FaultText(r.fault, 0);
        if (!h.error.empty())
            r.reason += "：" + h.error;
        return r;
    }
    // Parses without throwing. A bad body becomes a discarded value, which is a fault only for 2xx
    // answers; for refusals it just means no service message.
    r.body = nlohmann::json::parse(h.body, nullptr, false);
    if (h.status >= 200 && h.status < 300) {
        if (r.body.is_discarded()) {
            r.fault = CallFault::BadAnswer;
            r.reason = FaultText(r.fault, h.status);
        }
        return r;
    }
    std::string message = r.body.is_discarded() ? std::string() : ServiceMessage(r.body);
    // 401, 403, 404 and 429 each map to their own fault, 5xx to ServerError, and every other
    // status, such as 400 or 409, to BadRequest.
    if (h.status == 401)
        r.fault = CallFault::Unauthorized;
    else if (h.status == 403)
        r.fault = CallFault::Forbidden;
    else if (h.status == 404)
        r.fault = CallFault::NotFound;
    else if (h.status == 429)
        r.fault = CallFault::RateLimited;
    else if (h.status >= 500)
        r.fault = CallFault::ServerError;
    else
        r.fault = CallFault::BadRequest;
    // Quotas are also told as a 403 with a reason naming them.
    if (r.fault == CallFault::Forbidden &&
        (message.find("quota") != std::string::npos || message.find("Quota") != std::string::npos ||
         message.find("rate") != std::string::npos))
        r.fault = CallFault::RateLimited;
    // The service message is capped at 300 bytes, converted with Utf8ToCp936, and appended after
    // the fault text.
    r.reason = FaultText(r.fault, h.status);
    if (!message.empty()) {
        if (message.size() > 300)
            message.resize(300);
        r.reason += "：" + Utf8ToCp936(message);
    }
    return r;
}

// Every byte except A–Z, a–z, 0–9 and -_.~ becomes %XX in upper-case hex. A space gives %20, '/'
// gives %2F, and each UTF-8 byte of a non-ASCII character is encoded separately.
std::string UrlComponent(std::string_view text) {
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Keys and values are both encoded, and pairs are joined by '&' in the given order: {{"a","x
// y"},{"b","1"}} gives "a=x%20y&b=1".
std::string FormBody(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    std::string out;
    for (const auto &[k, v] : pairs) {
        if (!out.empty())
            out += '&';
        out += UrlComponent(k) + "=" + UrlComponent(v);
    }
    return out;
}

} // namespace norvex
