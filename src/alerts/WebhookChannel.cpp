#include "alerts/WebhookChannel.h"

#include "platform/Codepage.h"
#include "platform/Http.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <ctime>

namespace norvex {

std::string IsoUtc(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

WebhookChannel::WebhookChannel(std::string url, std::string caFile)
    : url_(std::move(url)), caFile_(std::move(caFile)) {}

std::string WebhookChannel::Body(const AlertMessage &m) const {
    nlohmann::ordered_json j;
    j["event"] = AlertEventName(m.event);
    j["subject"] = Cp936ToUtf8(m.subject);
    j["title"] = Cp936ToUtf8(m.title);
    j["text"] = Cp936ToUtf8(m.body);
    j["time"] = IsoUtc(m.time);
    j["timestamp"] = m.time;
    j["source"] = "norvex";
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AlertSendResult WebhookChannel::Send(const AlertMessage &m, std::stop_token stop) {
    AlertSendResult r;
    std::string target = Target();
    if (target.rfind("http://", 0) != 0 && target.rfind("https://", 0) != 0) {
        r.error = "Url is not an http or https address";
        return r;
    }
    HttpRequest req;
    req.url = target;
    req.agent = "Norvex";
    req.caFile = caFile_;
    req.connectTimeoutMs = 10000;
    req.totalTimeoutMs = 30000;
    req.maxBody = 64 * 1024;
    req.stop = stop;
    req.post = true;
    req.postBody = Body(m);
    req.headers = {"Content-Type: application/json; charset=utf-8"};
    req.maxRedirects = 0;
    HttpResult res = HttpGet(req);
    r.ok = res.ok && res.status >= 200 && res.status < 300;
    if (!r.ok)
        r.error = res.status > 0 ? Format("HTTP %ld", res.status) : res.error;
    return r;
}

} // namespace norvex
