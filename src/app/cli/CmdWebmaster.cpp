/*
 * Implements the webmaster command in three modes that exclude each other. One is a browser
 * sign-in that saves a Google refresh token, one is a Search Console inspection of one page, and
 * one is a report of a site's figures from the configured webmaster sources. For a report,
 * RunWebmaster builds a query, fetches one report per source, summarises each and prints it as
 * text or as entries of one JSON array. Text received as UTF-8 is converted to code page 936
 * before printing.
 */
#include "app/cli/Cli.h"

#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "platform/Codepage.h"
#include "platform/Text.h"
#include "webmaster/GoogleLogin.h"
#include "webmaster/GoogleSearchConsole.h"
#include "webmaster/SiteName.h"
#include "webmaster/WebmasterConfig.h"
#include "webmaster/WebmasterDays.h"
#include "webmaster/WebmasterFetch.h"
#include "webmaster/WebmasterSummary.h"

#include <cstdio>
#include <cstdlib>

namespace norvex::cli {
namespace {

// Any service other than bing or google is labelled Yandex.
const char *ServiceLabel(const std::string &service) {
    return service == "bing" ? "Bing" : service == "google" ? "Google" : "Yandex";
}

// A missing figure prints as a dash. With share the value is a fraction, so 0.0345 prints as
// 3.45%. With decimal one place is kept, and any other figure is rounded to a whole number.
std::string Figure(const std::optional<double> &v, bool share = false, bool decimal = false) {
    if (!v)
        return "—";
    if (share)
        return Format("%.2f%%", *v * 100);
    return decimal ? Format("%.1f", *v) : Format("%.0f", *v);
}

// A source that did not answer is still printed, marked and with dashes. Each failure gets its own
// line, and an empty top list prints no heading.
void PrintText(const WebmasterSummary &s, const WebmasterReport &r) {
    PrintLine(std::string(ServiceLabel(s.service)) + (s.answered ? "" : " (无应答)") +
              ": 索引页面 " + Figure(s.indexedPages) + "  外链 " + Figure(s.inboundLinks) +
              "  点击 " + Figure(s.clicks) + "  展示 " + Figure(s.impressions) + "  点击率 " +
              Figure(s.ctr, true) + "  平均排名 " + Figure(s.position, false, true));
    for (const std::string &f : s.failures)
        PrintLine("  失败 " + f);
    auto top = [](const char *title, const std::vector<WebmasterTopRow> &rows) {
        if (rows.empty())
            return;
        PrintLine(std::string("  ") + title);
        for (const WebmasterTopRow &t : rows)
            PrintLine(Format("    %-40s 点击 %.0f  展示 %.0f  排名 %.1f",
                             Utf8ToCp936(t.key).c_str(), t.clicks, t.impressions, t.position));
    };
    top("热门查询 (28 天)", r.topQueries);
    top("热门网页 (28 天)", r.topPages);
}

// num writes null for a missing figure, so every source object has the same keys. Each Begin call
// is closed by a matching End call.
void PutJson(Json &j, const WebmasterSummary &s, const WebmasterReport &r) {
    auto num = [&](const char *key, const std::optional<double> &v) {
        if (v)
            j.Number(key, *v);
        else
            j.Null(key);
    };
    j.BeginObject()
        .String("source", s.service)
        .String("site", s.site)
        .Bool("answered", s.answered)
        .String("property", r.property);
    num("indexed_pages", s.indexedPages);
    num("inbound_links", s.inboundLinks);
    num("clicks", s.clicks);
    num("impressions", s.impressions);
    num("ctr", s.ctr);
    num("position", s.position);
    j.BeginArray("days");
    for (const WebmasterDay &d : s.days) {
        j.BeginObject().String("date", IsoOfDay(d.day));
        num("clicks", d.clicks);
        num("impressions", d.impressions);
        num("ctr", d.ctr);
        num("position", d.position);
        j.EndObject();
    }
    j.EndArray();
    // The pairs hold pointers to the report's vectors, so the rows are not copied for the loop.
    for (auto [key, rows] : {std::pair{"top_queries", &r.topQueries}, {"top_pages", &r.topPages}}) {
        j.BeginArray(key);
        for (const WebmasterTopRow &t : *rows)
            j.BeginObject()
                .String("key", Utf8ToCp936(t.key))
                .Number("clicks", t.clicks)
                .Number("impressions", t.impressions)
                .Number("ctr", t.ctr)
                .Number("position", t.position)
                .EndObject();
        j.EndArray();
    }
    j.BeginArray("failures");
    for (const std::string &f : s.failures)
        j.StringValue(f);
    j.EndArray().EndObject();
}

// Only google is accepted, and its client ID must already be set. The listener must be up before
// the consent address is printed, and stdout is flushed so the address shows while Wait blocks for
// up to ten minutes.
int Login(const std::string &service) {
    if (service != "google") {
        PrintError("norvex-cli: 只有 Google 需要在浏览器中登录 (--login google)");
        return kUsage;
    }
    CInitFile ini;
    WebmasterKeys keys = ReadWebmasterKeys(ini);
    if (keys.google.clientId.empty()) {
        PrintError("norvex-cli: 请先在设置中填写 Google 客户端 ID (GoogleClientId) 和客户端密钥");
        return kNothing;
    }
    CGoogleLogin login(keys.google.clientId, keys.google.clientSecret);
    if (!login.Listen()) {
        PrintError("norvex-cli: 无法在 127.0.0.1 上监听登录回调");
        return kNothing;
    }
    PrintLine("请在浏览器中打开下面的地址并同意授权，完成后回到这里：");
    PrintLine(login.ConsentAddress());
    std::fflush(stdout);
    LoginResult r = login.Wait(std::chrono::minutes(10));
    if (!r.ok) {
        PrintError("norvex-cli: " + r.reason);
        return kNothing;
    }
    // A failed write of the refresh token fails the login, even though consent was given.
    if (!WriteSetting(ini, Setting::GoogleRefreshToken, r.refreshToken)) {
        PrintError("norvex-cli: 无法保存登录结果到设置文件");
        return kNothing;
    }
    PrintLine("Google 登录完成，授权已保存。");
    return kOk;
}

// The exit code follows r.ok in both forms; JSON carries the details only on success and the
// reason otherwise.
int Inspect(const Options &opt, const std::string &url) {
    WebmasterKeys keys = ReadWebmasterKeys(CInitFile());
    CGoogleSearchConsole gsc(std::make_shared<CGoogleAuth>(keys.google));
    UrlInspection r = gsc.Inspect(url);
    if (opt.json) {
        Json j;
        j.BeginObject().String("url", Utf8ToCp936(url)).Bool("ok", r.ok);
        if (r.ok)
            j.String("property", Utf8ToCp936(r.property))
                .String("verdict", Utf8ToCp936(r.verdict))
                .String("coverage_state", Utf8ToCp936(r.coverageState))
                .String("indexing_state", Utf8ToCp936(r.indexingState))
                .String("page_fetch_state", Utf8ToCp936(r.pageFetchState))
                .String("robots_txt_state", Utf8ToCp936(r.robotsTxtState))
                .String("last_crawl_time", Utf8ToCp936(r.lastCrawlTime))
                .String("google_canonical", Utf8ToCp936(r.googleCanonical));
        else
            j.String("reason", r.reason);
        j.EndObject().PrintOut();
    } else if (r.ok) {
        PrintLine("资源: " + Utf8ToCp936(r.property));
        PrintLine("结论: " + Utf8ToCp936(r.verdict) + "  " + Utf8ToCp936(r.coverageState));
        PrintLine("抓取: " + Utf8ToCp936(r.pageFetchState) + "  robots.txt: " +
                  Utf8ToCp936(r.robotsTxtState) + "  最近抓取: " + Utf8ToCp936(r.lastCrawlTime));
        if (!r.googleCanonical.empty())
            PrintLine("规范网址: " + Utf8ToCp936(r.googleCanonical));
    } else {
        PrintError("norvex-cli: " + r.reason);
    }
    return r.ok ? kOk : kNothing;
}

int RunWebmaster(const Options &opt, const std::vector<std::string> &args) {
    std::string site, only, login, inspect;
    int days = 28;
    // An option takes the next argument only when one exists. An option given last falls through
    // to the later branches and ends as a usage error.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        bool more = i + 1 < args.size();
        if (a == "--days" && more) {
            char *end = nullptr;
            // The whole argument must be a number from 1 to 540; for example, "30x" leaves end on
            // the 'x' and is rejected.
            long v = std::strtol(args[++i].c_str(), &end, 10);
            if (*end || v < 1 || v > 540)
                return UsageError("webmaster");
            days = static_cast<int>(v);
        } else if (a == "--source" && more) {
            only = args[++i];
            if (!IsWebmasterService(only))
                return UsageError("webmaster");
        } else if (a == "--login" && more) {
            login = args[++i];
        } else if (a == "--inspect" && more) {
            inspect = args[++i];
        } else if (site.empty() && !a.empty() && a[0] != '-') {
            site = Utf8ToCp936(a);
        } else {
            return UsageError("webmaster");
        }
    }
    // --login excludes both the site and --inspect, and --inspect excludes the site. --days and
    // --source are accepted alongside them but are not used by those modes.
    if (!login.empty())
        return site.empty() && inspect.empty() ? Login(login) : UsageError("webmaster");
    if (!inspect.empty())
        return site.empty() ? Inspect(opt, inspect) : UsageError("webmaster");
    if (site.empty())
        return UsageError("webmaster");
    // The sources are asked about the host taken from the site, not the text as given.
    if (HostOfSite(site).empty()) {
        PrintError("norvex-cli: not a site address: " + site);
        return kUsage;
    }
    WebmasterKeys keys = ReadWebmasterKeys(CInitFile());
    if (!keys.Any()) {
        PrintError("norvex-cli: 没有设置任何站长平台的密钥或登录 ([WEBMASTER])");
        return kNothing;
    }
    WebmasterQuery q;
    q.site = HostOfSite(site);
    q.days = days;
    q.source = source::kCli;
    std::vector<WebmasterReport> reports = FetchWebmaster(MakeWebmasterSources(keys, only), q);
    bool answered = false;
    Json j;
    if (opt.json)
        j.BeginArray();
    for (const WebmasterReport &r : reports) {
        WebmasterSummary s = Summarize(r, q.site);
        answered = answered || s.answered;
        if (opt.json)
            PutJson(j, s, r);
        else
            PrintText(s, r);
    }
    if (opt.json)
        j.EndArray().PrintOut();
    else if (reports.empty())
        PrintLine("没有可查询的来源");
    // Success needs at least one answering source. A JSON run prints an array even when there are
    // no reports.
    return answered ? kOk : kNothing;
}

Registrar reg({"webmaster",
               "SITE [--days N] [--source bing|google|yandex] | --login google | --inspect URL",
               "figures of SITE from the search engines' webmaster services set up in "
               "[WEBMASTER]: indexed pages, inbound links, clicks, impressions, CTR, average "
               "position over --days (default 28), top queries and pages; --login google "
               "signs in through the browser; --inspect URL asks the index status of a page; "
               "exit 1 when no source answered",
               RunWebmaster});

} // namespace
} // namespace norvex::cli
