#include "app/cli/Cli.h"

#include "platform/Codepage.h"
#include "sitestats/TrendQuery.h"

namespace norvex::cli {
namespace {

constexpr const char *kPaneNames[kTrendPaneCount] = {"图表", "地区", "网站"};
constexpr const char *kPaneKeys[kTrendPaneCount] = {"chart", "regions", "sites"};

int RunTrends(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() != 1 || args[0].empty())
        return UsageError("trends");
    TrendPanes panes = QueryTrends(Utf8ToCp936(args[0]));
    bool any = false;
    for (const auto &p : panes.html)
        any = any || p.has_value();
    if (opt.json) {
        Json j;
        j.BeginObject();
        if (panes.failed)
            j.String("error", kTrendFailureText);
        for (int i = 0; i < kTrendPaneCount; ++i) {
            if (panes.html[i])
                j.String(kPaneKeys[i], *panes.html[i]);
            else
                j.Null(kPaneKeys[i]);
        }
        j.EndObject().PrintOut();
    } else if (panes.failed) {
        PrintLine(kTrendFailureText);
    } else {
        for (int i = 0; i < kTrendPaneCount; ++i) {
            if (!panes.html[i])
                continue;
            PrintLine(std::string("[") + kPaneNames[i] + "]");
            PrintLine(*panes.html[i]);
        }
    }
    if (!panes.failed && !any)
        PrintError("norvex-cli: the trends report holds no data for these sites");
    return any ? kOk : kNothing;
}

Registrar reg({"trends", "SITES",
               "visitor trends of up to five sites (comma-separated): chart, regions and "
               "related sites as HTML",
               RunTrends});

} // namespace
} // namespace norvex::cli
