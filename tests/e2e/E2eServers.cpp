// Loopback services for the desktop tests: an HTTP server with the maker's pages and
// today's statistics services (the rank list from DIR/top-1m.csv.zip when present, one
// domain's ranks, one origin's speed, one analytics site "site-7"), the webmaster
// services (Bing knows example.com; its pages in the index are read from
// DIR/bing-indexed when a case writes it), and a whois server that never answers.
// Writes DIR/ports ("http PORT", "whois PORT", "webmaster PORT") once all listen and
// logs every request to DIR/requests.log ("http PATH", "webmaster PATH", "whois LINE",
// "whois-left" when a whois client gave up waiting);
// runs until SIGTERM or SIGINT.
//   norvex_e2e_servers DIR
#include "support/FakeStatsServices.h"
#include "support/FakeWebmaster.h"
#include "support/HttpTestServer.h"
#include "support/WhoisTestServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex logMutex;
std::string logPath;

void LogLine(const std::string &line) {
    std::lock_guard lock(logMutex);
    std::ofstream(logPath, std::ios::app) << line << '\n';
}

// A page that loads one more resource, so its request shows that the page was parsed
// by the web engine and not only fetched.
std::string Page(const std::string &path) {
    return "<html><head><meta charset=\"utf-8\"></head>"
           "<body style=\"font:16px sans-serif;background:#eef6ee\"><h2>e2e page " +
           path +
           "</h2><img src=\"/e2e-beacon.gif\" width=\"1\" height=\"1\">"
           "<p><a href=\"/other/z_code.htm\" style=\"font-size:40px\">link</a></p></body></html>";
}

std::string OneLine(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '\0'))
        s.pop_back();
    for (char &c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    logPath = dir + "/requests.log";

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr); // the servers' threads inherit the mask

    norvex::test::HttpTestServer http;
    for (const char *path : {"/tools/hot.html", "/hot.html", "/plus/toolnew.html",
                             "/other/z_code.htm", "/e2e-beacon.gif"}) {
        const std::string p = path;
        http.On(p, [p](const norvex::test::TestRequest &) {
            LogLine("http " + p);
            norvex::test::TestResponse r;
            if (p == "/e2e-beacon.gif") {
                r.contentType = "image/gif";
                r.body = std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
            } else {
                r.body = Page(p);
            }
            return r;
        });
    }
    // Today's statistics services; each request is logged as "stats SERVICE".
    norvex::test::FakeStatsServices stats(http);
    stats.OnRequest([](const std::string &service) { LogLine("stats " + service); });
    // The list is read when asked for: a case writes it after the servers started.
    http.On("/top-1m.csv.zip", [dir](const norvex::test::TestRequest &) {
        LogLine("stats tranco.list");
        norvex::test::TestResponse r;
        std::ifstream list(dir + "/top-1m.csv.zip", std::ios::binary);
        r.status = list ? 200 : 404;
        r.contentType = "application/zip";
        r.body = std::string(std::istreambuf_iterator<char>(list), {});
        return r;
    });
    stats.SetRanks("example-one.cn", {{"2026-12-01", 900}, {"2026-12-15", 830}});
    stats.SetCrux("https://example-one.cn", "PHONE",
                  R"({"record":{"metrics":{"largest_contentful_paint":{"percentiles":{"p75":1900}},)"
                  R"("interaction_to_next_paint":{"percentiles":{"p75":90}},)"
                  R"("cumulative_layout_shift":{"percentiles":{"p75":"0.05"}}}}})");
    stats.SetAnalyticsSite({"site-7", 7, 321, 4567});
    norvex::test::WhoisTestServer whois;
    whois.SetMode(norvex::test::WhoisTestServer::Mode::Silent);

    // Bing's figures for example.com: a week of pages in the index, clicks and
    // impressions, and inbound links.
    norvex::test::FakeWebmaster webmaster;
    const long long today = static_cast<long long>(std::time(nullptr)) / 86400;
    auto jsonDate = [](long long day) { return "/Date(" + std::to_string(day * 86400000LL) + ")/"; };
    auto setIndexed = [&](long long latest) {
        std::lock_guard lock(webmaster.mutex);
        webmaster.crawlStats = nlohmann::json::array();
        webmaster.rankStats = nlohmann::json::array();
        for (long long d = 7; d >= 1; --d) {
            webmaster.crawlStats.push_back(
                {{"Date", jsonDate(today - d)}, {"InIndex", latest - (d - 1) * 10}});
            webmaster.rankStats.push_back({{"Date", jsonDate(today - d)},
                                           {"Clicks", 30 + d * 3},
                                           {"Impressions", 900 + d * 40}});
        }
    };
    {
        std::lock_guard lock(webmaster.mutex);
        webmaster.bingSites = nlohmann::json::array(
            {{{"Url", "https://example.com/"}, {"IsVerified", true}}});
        webmaster.linkPages = {nlohmann::json::array(
            {{{"Url", "https://example.com/"}, {"Count", 310}},
             {{"Url", "https://example.com/about"}, {"Count", 12}}})};
    }
    setIndexed(1200);

    {
        const std::string tmp = dir + "/ports.tmp";
        std::ofstream(tmp) << "http " << http.Port() << "\nwhois " << whois.Port()
                           << "\nwebmaster " << webmaster.Server().Port() << "\n";
        std::rename(tmp.c_str(), (dir + "/ports").c_str());
    }

    // The whois server records what it read and when a client gave up waiting; pass
    // both on to the log, with the webmaster services' requests.  A new count of Bing's
    // pages in the index is taken from DIR/bing-indexed.
    std::jthread whoisLog([&](std::stop_token st) {
        size_t seen = 0, seenWebmaster = 0;
        int left = 0;
        std::string indexed;
        while (!st.stop_requested()) {
            const auto asked = webmaster.Server().Requests();
            for (; seenWebmaster < asked.size(); ++seenWebmaster)
                LogLine("webmaster " + asked[seenWebmaster].path);
            std::ifstream file(dir + "/bing-indexed");
            std::string now;
            if (file >> now && now != indexed) {
                indexed = now;
                setIndexed(std::atoll(now.c_str()));
            }
            const auto requests = whois.Requests();
            for (; seen < requests.size(); ++seen)
                LogLine("whois " + OneLine(requests[seen]));
            for (; left < whois.Departures(); ++left)
                LogLine("whois-left");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int sig = 0;
    sigwait(&stop, &sig);
    return 0;
}
