#include "nettools/LookupTool.h"

#include "core/AppSettings.h"
#include "nettools/IpDatabaseSet.h"
#include "nettools/PingObservation.h"
#include "platform/Codepage.h"
#include "platform/Sockets.h"
#include "platform/Text.h"

namespace norvex {

const char *const kWhoisTimeoutText = "   可能由于网速的原因，请求超时...";
const char *const kNotDomainText = "   “%s”不是域名，请输入完整的域名（如：abc.com）...";
const char *const kWrongFolderText = "请输入正确的地址，请重试...";
const char *const kNotResolvedText = "此域名还未解析！";
const char *const kNoIPv6DataText = "（IP库中没有IPv6地址的数据）";
const char *const kDatabaseTipText =
    "\r\n\r\n  [友情提示：下载纯真/珊瑚虫IP库（qqwry.dat），可以定位到城市的地址！] ";

namespace {

// What fits the edit box's read buffer, never ending on half a double-byte character.
std::string AsRead(const std::string &typed) {
    if (typed.size() < kQueryTextBuffer)
        return typed;
    size_t keep = 0;
    size_t limit = kQueryTextBuffer - 1;
    while (keep < limit) {
        size_t step = IsLeadByte(static_cast<unsigned char>(typed[keep])) ? 2 : 1;
        if (keep + step > limit)
            break;
        keep += step;
    }
    return typed.substr(0, keep);
}

} // namespace

void ResolveHostAddresses(const std::string &name, std::vector<std::string> &list) {
    for (uint32_t a : ResolveIPv4(name, 10))
        list.push_back(Ipv4ToText(a));
    if (list.size() < 10)
        for (const IpAddress &a : ResolveIPv6(name, 10 - list.size()))
            list.push_back(a.ToText());
}

std::string GetLocalIp() {
    std::string host = LocalHostName();
    if (host.empty())
        return {};
    std::vector<uint32_t> a = ResolveIPv4(host, 1);
    return a.empty() ? std::string() : Ipv4ToText(a[0]);
}

std::string WhoisToolText(const std::string &typed, const WhoisOptions &opt) {
    // A name of one label has no suffix to pick a server by; no server is asked.
    std::vector<std::string> labels;
    SplitString(".", typed, labels);
    if (labels.size() < 2)
        return Format(kNotDomainText, typed.c_str());
    std::string record;
    if (!GetWhois(typed, record, opt) || record.empty())
        return kWhoisTimeoutText;
    return record;
}

std::string IpDatabaseList(const SettingsRecord &settings) {
    return settings.IpDbFiles.empty() ? std::string(kUsualDatabaseName)
                                      : Cp936ToUtf8(settings.IpDbFiles);
}

std::string IpLookupText(const std::string &typed, const std::string &dbFile,
                         IpLookupParts *parts) {
    CIpDatabaseSet db(dbFile);
    std::string local = GetLocalIp();
    std::string out =
        "\r\n[本机IP： " + Format("%s", local.c_str()) + " ]\r\n\r\n查询结果如下：\r\n";
    std::vector<std::string> list;
    ResolveHostAddresses(typed, list);
    if (parts) {
        parts->localIp = local;
        parts->dbOpen = db.IsOpen();
        parts->dbPath = db.Paths();
    }
    if (list.empty())
        out = kNotResolvedText;
    for (const std::string &addr : list) {
        out += Format("    %s", addr.c_str());
        std::string where;
        if (db.IsOpen()) {
            std::optional<IpAddress> ip = IpAddress::Parse(addr);
            if (ip && ip->v6 && !db.HasIPv6()) {
                out += Format("    %s\r\n", kNoIPv6DataText);
            } else {
                if (ip)
                    where = db.Locate(*ip).value_or(std::string());
                out += Format("    %s\r\n", where.c_str());
            }
        }
        if (parts)
            parts->addresses.emplace_back(addr, where);
    }
    if (!db.IsOpen())
        out += kDatabaseTipText;
    return out;
}

std::optional<std::string> QueryButtonText(int selFolder, int selectedTool,
                                           const std::string &typed, const LookupOptions &opt) {
    std::string text = AsRead(typed);
    if (text.empty())
        return std::nullopt;
    if (selFolder != kToolsFolder)
        return std::string(kWrongFolderText);
    switch (selectedTool) {
    case kToolWhois:
        return WhoisToolText(text, opt.whois);
    case kToolIpLookup:
        return IpLookupText(text, opt.dbFile);
    case kToolPing: {
        PingDetails details;
        std::string report = PingReport(text, &details, opt.ping);
        RecordPingRun(text, details, source::kPingTool, opt.ping.stop);
        return report;
    }
    default:
        return std::nullopt;
    }
}

} // namespace norvex
