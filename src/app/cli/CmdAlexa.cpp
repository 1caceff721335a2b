#include "app/cli/Cli.h"

#include "platform/Codepage.h"
#include "platform/Text.h"
#include "sitestats/Alexa.h"
#include "sitestats/AlexaReport.h"

namespace norvex::cli {
namespace {

int RunAlexa(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() != 1 || args[0].empty())
        return UsageError("alexa");
    std::string site = Utf8ToCp936(args[0]);
    CAlexa record(site);
    AlexaReport r = MakeAlexaReport(site, record);
    // The window says the service did not answer; here it is a failure.
    if (!r.answered) {
        std::string why =
            "the rank data service failed (" +
            (record.fetchFailure.empty() ? std::string("empty answer") : record.fetchFailure) + ")";
        if (opt.json)
            Json().BeginObject().String("site", site).String("error", why).EndObject().PrintOut();
        PrintError("norvex-cli: " + why);
        return kNothing;
    }
    if (opt.json) {
        static const char *const kKeys[] = {"title", "owner",   "email", "phone",   "rank",
                                            "delta", "created", "speed", "address", "description"};
        Json j;
        j.BeginObject().String("site", site).String("banner", Trim(r.banner));
        for (size_t i = 0; i < r.fields.size(); ++i)
            j.String(kKeys[i], r.fields[i].second);
        j.String("speedPercent", r.speedPercent).String("speedTip", r.speedTip);
        j.EndObject().PrintOut();
    } else {
        PrintLine(Trim(r.banner));
        for (const auto &[label, value] : r.fields)
            PrintLine(label + " " + value);
    }
    // An empty record (unknown site, service unreachable) gives only the fallbacks.
    return record.xml.empty() ? kNothing : kOk;
}

Registrar reg({"alexa", "SITE", "rank data of SITE: rank, rank change, speed, directory entry",
               RunAlexa});

} // namespace
} // namespace norvex::cli
