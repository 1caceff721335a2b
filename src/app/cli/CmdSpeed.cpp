#include "app/cli/Cli.h"

#include "app/cli/CliSettings.h"
#include "core/InitFile.h"
#include "core/Observation.h"
#include "core/SettingsSchema.h"
#include "platform/Codepage.h"
#include "sitestats/CruxReport.h"
#include "sitestats/SiteFigures.h"

namespace norvex::cli {
namespace {

// JSON keys per metric, in CruxMetric order.
constexpr const char *kValueKeys[kCruxMetrics] = {"lcp_ms", "inp_ms", "cls", "fcp_ms", "ttfb_ms"};
constexpr const char *kRatingKeys[kCruxMetrics] = {"lcp_rating", "inp_rating", "cls_rating",
                                                   "fcp_rating", "ttfb_rating"};

const char *StateName(CruxState s) {
    switch (s) {
    case CruxState::Ok:
        return "ok";
    case CruxState::NoData:
        return "no-data";
    case CruxState::NoKey:
        return "no-key";
    case CruxState::BadKey:
        return "bad-key";
    case CruxState::RateLimited:
        return "rate-limited";
    case CruxState::Failed:
        break;
    }
    return "failed";
}

int RunSpeed(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() != 1 || args[0].empty())
        return UsageError("speed");
    const std::string site = Utf8ToCp936(args[0]);
    const std::string origin = CruxOrigin(site);
    if (origin.empty()) {
        PrintError("norvex-cli: not a site address: " + site);
        return kUsage;
    }
    if (!LoadSettingsOrSay())
        return kNothing;
    const std::string key = ReadTextSetting(CInitFile(), Setting::CruxKey);
    if (key.empty()) {
        PrintError("norvex-cli: no API key for the speed report is set (CRUX Key)");
        return kNothing;
    }
    const CruxRecord records[] = {QueryCrux(origin, FormFactor::Phone, key),
                                  QueryCrux(origin, FormFactor::Desktop, key)};
    const int64_t now = UtcNowSeconds();
    for (const CruxRecord &r : records)
        RecordObservations(CruxObservations(site, r, now, source::kCli));
    Json j;
    j.BeginArray();
    bool any = false, failed = false;
    for (const CruxRecord &r : records) {
        any = any || r.state == CruxState::Ok;
        failed = failed || (r.state != CruxState::Ok && r.state != CruxState::NoData);
        if (!opt.json) {
            const std::string line = r.state == CruxState::Ok || r.state == CruxState::NoData
                                         ? CruxLine(r)
                                         : "未取得 (" + r.why + ")";
            PrintLine(std::string(r.formFactor == FormFactor::Phone ? "手机: " : "电脑: ") + line);
            if (r.state == CruxState::Ok) {
                std::string more;
                for (CruxMetric m : {CruxMetric::Fcp, CruxMetric::Ttfb})
                    if (const auto &v = r.metrics[static_cast<size_t>(m)])
                        more += std::string(CruxMetricLabel(m)) + " " + CruxMetricText(m, v->p75) +
                                " " + SpeedRatingText(v->rating) + " ";
                PrintLine("      " + more + "[" + r.firstDate + " 至 " + r.lastDate + "]");
            }
            continue;
        }
        j.BeginObject()
            .String("site", site)
            .String("origin", origin)
            .String("form_factor", FormFactorName(r.formFactor))
            .String("state", StateName(r.state));
        for (size_t i = 0; i < kCruxMetrics; ++i) {
            if (r.metrics[i]) {
                j.Number(kValueKeys[i], r.metrics[i]->p75);
                j.String(kRatingKeys[i], SpeedRatingName(r.metrics[i]->rating));
            } else {
                j.Null(kValueKeys[i]).Null(kRatingKeys[i]);
            }
        }
        if (r.firstDate.empty())
            j.Null("first_date").Null("last_date");
        else
            j.String("first_date", r.firstDate).String("last_date", r.lastDate);
        j.EndObject();
    }
    j.EndArray();
    if (opt.json)
        j.PrintOut();
    for (const CruxRecord &r : records)
        if (r.state != CruxState::Ok && r.state != CruxState::NoData)
            PrintError(std::string("norvex-cli: ") + FormFactorName(r.formFactor) + ": " + r.why);
    return any && !failed ? kOk : kNothing;
}

Registrar reg({"speed", "SITE",
               "real-user speed of the site (p75 LCP, INP, CLS, FCP, TTFB with ratings, phone and "
               "desktop) from the Chrome UX Report; needs CRUX Key",
               RunSpeed});

} // namespace
} // namespace norvex::cli
