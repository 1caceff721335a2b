#include "app/cli/Cli.h"
#include "app/cli/DomainFactsOut.h"

#include "health/DomainLookup.h"
#include "health/RdapBootstrap.h"
#include "health/WatchConfig.h"
#include "nettools/IdnName.h"
#include "platform/Ascii.h"

namespace norvex::cli {
namespace {

int RunDomain(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() != 1 || args[0].empty())
        return UsageError("domain");
    if (args[0] == "--refresh-bootstrap") {
        std::string why;
        if (!RefreshRdapBootstrap(&why)) {
            PrintError("RDAP 服务器列表更新失败：" + why + "；继续使用原来的列表。");
            return kNothing;
        }
        PrintLine("RDAP 服务器列表已更新。");
        return kOk;
    }
    if (args[0].front() == '-')
        return UsageError("domain");
    // As whois does: internationalised and full-width names are asked in ASCII form; a
    // name with no such form goes on as typed and is told it is malformed.
    std::string ascii;
    if (WhoisNameFromUtf8(args[0], ascii) == WhoisNameForm::Refused)
        ascii = args[0];
    // A host name is asked about as the domain its registry holds ("shop.example.co.uk"
    // -> "example.co.uk"), as the site watch does.
    if (std::string reg = RegistryDomain(ascii); !reg.empty() && reg != AsciiLower(ascii)) {
        if (!opt.json)
            PrintLine("按注册域名 " + reg + " 查询。");
        ascii = reg;
    }
    DomainCheck check = CheckDomain(ascii);
    if (opt.json) {
        nlohmann::ordered_json j = FactsJson(check.facts);
        j["days_left"] = check.daysLeft ? nlohmann::ordered_json(*check.daysLeft)
                                        : nlohmann::ordered_json(nullptr);
        if (!check.Ok())
            j["error"] = check.error;
        PrintJson(j);
    } else if (check.Ok()) {
        PrintFactsText(check.facts, true, check.daysLeft);
    }
    if (!check.Ok()) {
        WriteUtf8Error(check.error + "\n");
        return kNothing;
    }
    return kOk;
}

Registrar reg({"domain", "DOMAIN",
               "registration facts of DOMAIN (RDAP, then whois) and the days until it "
               "expires; --refresh-bootstrap fetches the current list of RDAP servers",
               RunDomain});

} // namespace
} // namespace norvex::cli
