#include "alerts/SmtpChannel.h"

#include "platform/Base64.h"
#include "platform/Codepage.h"
#include "platform/Random.h"
#include "platform/Text.h"

#include <ctime>

namespace norvex {
namespace {

// RFC 2047 encoded word, so the subject may hold any script.
std::string EncodedWord(const std::string &utf8) {
    return "=?UTF-8?B?" + Base64Encode(utf8) + "?=";
}

std::string MailDate(int64_t now) {
    std::time_t t = static_cast<std::time_t>(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    static const char *kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return Format("%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string Crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

std::vector<std::string> SplitAddresses(const std::string &list) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : list + ",") {
        if (c == ',' || c == ';') {
            std::string a = Trim(cur);
            if (!a.empty())
                out.push_back(a);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

SmtpChannel::SmtpChannel(SmtpSettings s) : s_(std::move(s)) {}

std::string SmtpChannel::Compose(const AlertMessage &m, int64_t now) const {
    std::string to;
    for (const std::string &a : s_.to)
        to += to.empty() ? a : ", " + a;
    std::string body = Base64Encode(Crlf(Cp936ToUtf8(m.body)));
    std::string wrapped;
    for (size_t i = 0; i < body.size(); i += 76)
        wrapped += body.substr(i, 76) + "\r\n";
    return "From: Norvex <" + s_.from + ">\r\n" + "To: " + to + "\r\n" +
           "Subject: " + EncodedWord(Cp936ToUtf8(m.title)) + "\r\n" + "Date: " + MailDate(now) +
           "\r\n" +
           Format("Message-ID: <%llx.%u@norvex>\r\n", static_cast<unsigned long long>(now),
                  static_cast<unsigned>(RandomBelow(0xFFFFFFFFu))) +
           "MIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "X-Norvex-Event: " +
           AlertEventName(m.event) + "\r\n\r\n" + wrapped;
}

std::string SmtpChannel::Where() const {
    std::string to;
    for (const std::string &a : s_.to)
        to += to.empty() ? a : ", " + a;
    return Format("%s:%d -> ", s_.server.c_str(), s_.port) + to;
}

AlertSendResult SmtpChannel::Send(const AlertMessage &m, std::stop_token stop) {
    SmtpRequest req;
    req.host = s_.server;
    req.port = s_.port;
    req.security = s_.security;
    req.user = s_.user;
    req.password = s_.password;
    req.from = s_.from;
    req.to = s_.to;
    req.caFile = s_.caFile;
    req.stop = stop;
    req.message = Compose(m, std::time(nullptr));
    SmtpResult res = SmtpSend(req);
    AlertSendResult r;
    r.ok = res.ok;
    r.error = res.error;
    return r;
}

} // namespace norvex
