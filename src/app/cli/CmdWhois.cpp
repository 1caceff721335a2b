/*
 * Runs the whois command. It turns the UTF-8 domain into its ASCII query form, asks the WHOIS
 * servers and prints the record as text or JSON, or hands a --parse request with all its arguments
 * to RunWhoisParse. The exit code tells a found record from a name that cannot be queried and from
 * any other failure.
 */
#include "app/cli/Cli.h"
#include "app/cli/CmdWhoisParse.h"

#include "nettools/IdnName.h"
#include "nettools/LookupTool.h"
#include "nettools/Whois.h"
#include "platform/Codepage.h"
#include "platform/Text.h"

namespace norvex::cli {
namespace {

// Adds a final newline only when the text lacks one, which includes empty text.
void PrintText(const std::string &text) {
    Print(text);
    if (text.empty() || text.back() != '\n')
        Print("\n");
}

// Returns null for any other status, which the JSON writes as a null problem.
const char *ProblemName(WhoisStatus st) {
    switch (st) {
    case WhoisStatus::Refused:
        return "refused";
    case WhoisStatus::NoServer:
        return "no-server";
    case WhoisStatus::NoAnswer:
        return "no-answer";
    default:
        return nullptr;
    }
}

int RunWhois(const Options &opt, const std::vector<std::string> &args) {
    if (!args.empty() && args[0] == "--parse")
        return RunWhoisParse(opt, args);
    if (args.size() != 1 || args[0].empty())
        return UsageError("whois");
    // The argument is UTF-8: its ASCII form is made from it directly, since code page
    // 936 cannot hold every character of an internationalised name.
    std::string shown = Utf8ToCp936(args[0]);
    std::string ascii;
    bool refused = WhoisNameFromUtf8(args[0], ascii) == WhoisNameForm::Refused;
    std::vector<std::string> asked;
    WhoisOptions wo;
    wo.asked = &asked;
    // status starts as Refused. A refused name never calls GetWhois, so it keeps that status, gets
    // the usage message and exits as a usage error.
    WhoisStatus status = WhoisStatus::Refused;
    wo.status = &status;
    bool cut = false;
    wo.cut = &cut;
    std::string record;
    // An empty record counts as not found even when GetWhois succeeds.
    bool found = !refused && GetWhois(ascii, record, wo) && !record.empty();
    if (opt.json) {
        Json j;
        j.BeginObject().String("domain", shown);
        if (refused)
            j.Null("query");
        else
            j.String("query", ascii);
        j.String("server", refused ? std::string() : GetWhoisServer(ascii));
        j.BeginArray("asked");
        for (const std::string &s : asked)
            j.StringValue(s);
        j.EndArray().Bool("found", found);
        if (const char *problem = found ? nullptr : ProblemName(status))
            j.String("problem", problem);
        else
            j.Null("problem");
        j.String("text", found ? record : kWhoisTimeoutText).EndObject().PrintOut();
    } else if (found) {
        PrintText(record);
    } else if (status == WhoisStatus::Refused) {
        PrintError("norvex-cli: 域名中有不能查询的字符：" + shown);
    } else if (status == WhoisStatus::NoServer) {
        PrintError("norvex-cli: 没有这个域名后缀的WHOIS服务器：" + shown);
    } else {
        PrintText(kWhoisTimeoutText);
    }
    // maxAnswer is in bytes; shifting it right by 20 gives whole MiB.
    if (found && cut)
        PrintError(Format("norvex-cli: WHOIS 服务器的回答超过 %zu MiB，后面的部分已舍弃。",
                          wo.maxAnswer >> 20));
    if (found)
        return kOk;
    return status == WhoisStatus::Refused ? kUsage : kNothing;
}

Registrar reg({"whois", "[--parse FILE] DOMAIN",
               "whois record of DOMAIN (registrar's answer, then registry's); "
               "internationalised names are asked in their ASCII form; with --parse, "
               "the facts of a saved answer in FILE",
               RunWhois});

} // namespace
} // namespace norvex::cli
