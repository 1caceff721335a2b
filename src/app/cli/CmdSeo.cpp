#include "app/cli/Cli.h"

#include "core/InitFile.h"
#include "platform/Codepage.h"
#include "platform/Text.h"
#include "seo/EngineDefs.h"
#include "seo/HttpEngin.h"
#include "seo/SeoData.h"
#include "seo/SeoEngines.h"
#include "seo/SeoExplain.h"
#include "seo/SeoObservations.h"
#include "web/Uri.h"

namespace norvex::cli {
namespace {

// --explain: per engine the address asked, the HTTP status and the marker found or not.
int Explain(const Options &opt, const std::string &site, int mode, const FetchLimits &limits) {
    for (const std::string &p : EngineDefsProblems())
        PrintError("norvex-cli: " + p);
    bool found = false;
    Json j;
    if (opt.json)
        j.BeginObject()
            .String("site", site)
            .String("mode", mode ? "links" : "site")
            .BeginArray("engines");
    for (const EngineDef &d : CurrentEngineDefs()) {
        const SeoExplanation x = ExplainSeoEngine(d, mode, site, limits);
        found = found || x.failure == SeoFailure::None;
        if (opt.json) {
            j.BeginObject()
                .String("engine", x.engine)
                .String("name", x.label)
                .Bool("enabled", d.enabled)
                .String("url", x.url);
            if (x.url.empty())
                j.Null("status");
            else
                j.Int("status", x.status);
            if (x.marker)
                j.String("marker", x.markerText);
            else
                j.Null("marker");
            if (x.failure == SeoFailure::None)
                j.String("count", x.count).Null("failure");
            else
                j.Null("count").String("failure", SeoFailureText(x.failure));
            j.String("error", x.fault).EndObject();
            continue;
        }
        PrintLine(x.label + " (" + x.engine + ")" + (x.url.empty() ? "" : ": " + x.url));
        if (x.url.empty()) {
            PrintLine(std::string("  ") + SeoFailureText(x.failure));
            continue;
        }
        std::string line = x.status ? Format("  HTTP %ld", x.status) : std::string("  无应答");
        if (!x.fault.empty())
            line += "（" + x.fault + "）";
        line += x.marker ? "，找到标记“" + x.markerText + "”"
                         : "，未找到标记“" + x.markerText + "”";
        line += x.failure == SeoFailure::None ? " → " + x.count
                                              : std::string("：") + SeoFailureText(x.failure);
        PrintLine(line);
    }
    if (opt.json)
        j.EndArray().EndObject().PrintOut();
    return found ? kOk : kNothing;
}

int RunSeo(const Options &opt, const std::vector<std::string> &args) {
    int mode = kSeoInclusion;
    bool explain = false;
    std::string site;
    for (const std::string &a : args) {
        if (a == "--links")
            mode = kSeoBacklinks;
        else if (a == "--explain")
            explain = true;
        else if (site.empty() && !a.empty() && a[0] != '-')
            site = Utf8ToCp936(a);
        else
            return UsageError("seo");
    }
    if (site.empty())
        return UsageError("seo");
    if (CUri(site).host.empty()) {
        PrintError("norvex-cli: not a site address: " + site);
        return kUsage;
    }
    // Each engine within the settings file's SeoFetchTimeout, as the monitor asks.
    FetchLimits limits;
    limits.totalTimeoutMs = ReadSeoFetchTimeout(CInitFile()) * 1000L;
    if (explain)
        return Explain(opt, site, mode, limits);
    SeoData data;
    unsigned obtained = 0;
    SeoFetchReasons reasons;
    CHttpEngin::GetSeoData(mode, site, data, limits, &obtained, &reasons);
    RecordSeoFetch(site, mode, data, obtained, source::kCli, &reasons);

    bool found = false;
    Json j;
    if (opt.json)
        j.BeginObject()
            .String("site", site)
            .String("mode", mode ? "links" : "site")
            .BeginArray("engines");
    const std::vector<EngineDef> defs = CurrentEngineDefs();
    size_t index = 0;
    for (const SeoEngine &e : SeoEngines()) {
        // A count that could not be cut out is told with its reason, never as a 0.
        const std::string &why = reasons[index];
        const bool failed = !(obtained & (1u << index++)) && !why.empty();
        std::optional<EngineDef> def;
        for (const EngineDef &d : defs)
            if (d.name == e.field)
                def = d;
        const bool disabled = def && !def->enabled;
        bool unsupported = !disabled && def && !def->query[mode].asked;
        std::string count = disabled      ? std::string("已停用")
                            : unsupported ? std::string("不支持")
                                          : data.*e.member;
        found = found || (!unsupported && !disabled && count != "0");
        if (opt.json) {
            j.BeginObject()
                .String("engine", e.field)
                .String("name", e.reportName)
                .String("count", count)
                .Bool("supported", !unsupported);
            if (failed && !disabled && !unsupported)
                j.String("failure", why);
            j.EndObject();
        } else {
            PrintLine(std::string(e.reportName) + ": " +
                      (failed && !disabled && !unsupported ? "— " + why : count));
        }
    }
    // Engines a definitions file added, when switched on: their count or why there is none.
    const std::vector<SeoExtraCount> extra = CHttpEngin::GetExtraCounts(mode, site, limits);
    RecordSeoExtra(site, mode, extra, source::kCli);
    for (const SeoExtraCount &c : extra) {
        std::string label = c.engine;
        for (const EngineDef &d : defs)
            if (d.name == c.engine)
                label = d.label;
        found = found || c.ok;
        if (opt.json) {
            j.BeginObject().String("engine", c.engine).String("name", label);
            if (c.ok)
                j.String("count", c.count);
            else
                j.Null("count").String("failure", c.why);
            j.Bool("supported", true).EndObject();
        } else {
            PrintLine(label + ": " + (c.ok ? c.count : "— " + c.why));
        }
    }
    if (opt.json)
        j.EndArray().EndObject().PrintOut();
    return found ? kOk : kNothing;
}

Registrar reg({"seo", "[--links] [--explain] SITE",
               "search-engine inclusion (or with --links backlink) counts of SITE, one line "
               "per engine; exit 1 when every count is 0; --explain shows per engine the "
               "address asked, the HTTP status and which marker was found",
               RunSeo});

} // namespace
} // namespace norvex::cli
