#include "app/cli/DomainFactsOut.h"

#include "app/cli/Cli.h"
#include "platform/Codepage.h"

#include <cstdio>
#include <string>

namespace norvex::cli {
namespace {

nlohmann::ordered_json DateOrNull(const std::optional<CivilDate> &d) {
    return d ? nlohmann::ordered_json(d->Iso()) : nlohmann::ordered_json(nullptr);
}

void Row(const char *cp936Label, std::string_view utf8Value) {
    // A registry's text on one line: its line breaks would forge further rows.
    std::string value(utf8Value);
    for (char &c : value)
        if (c == '\n' || c == '\r')
            c = ' ';
    WriteShown(Cp936ToUtf8(cp936Label) + value + "\n");
}

std::string DateText(const std::optional<CivilDate> &d) {
    return d ? d->Iso() : "unknown";
}

std::string Joined(const std::vector<std::string> &items) {
    std::string out;
    for (const std::string &s : items)
        out += (out.empty() ? "" : ", ") + s;
    return out.empty() ? "unknown" : out;
}

} // namespace

nlohmann::ordered_json FactsJson(const DomainFacts &f) {
    nlohmann::ordered_json j;
    j["domain"] = f.domain;
    j["expires"] = DateOrNull(f.expires);
    j["created"] = DateOrNull(f.created);
    j["updated"] = DateOrNull(f.updated);
    j["registrar"] =
        f.registrar.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.registrar);
    j["name_servers"] = f.nameServers;
    j["status"] = f.status;
    j["source"] = SourceName(f.source);
    return j;
}

void PrintJson(const nlohmann::ordered_json &j) {
    std::string text = Json::JsonText(j) + '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void PrintFactsText(const DomainFacts &f, bool withDaysLeft, std::optional<int64_t> daysLeft) {
    Row("域名：", f.domain);
    Row("到期日期：", DateText(f.expires));
    if (withDaysLeft)
        Row("剩余天数：", daysLeft ? std::to_string(*daysLeft) : std::string("unknown"));
    Row("注册日期：", DateText(f.created));
    Row("更新日期：", DateText(f.updated));
    Row("注册商：", f.registrar.empty() ? std::string("unknown") : f.registrar);
    Row("域名服务器：", Joined(f.nameServers));
    Row("状态：", Joined(f.status));
    Row("来源：", SourceName(f.source));
}

} // namespace norvex::cli
