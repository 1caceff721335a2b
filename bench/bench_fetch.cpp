// A 2 MiB page fetched over loopback by the program's fetcher, against the curl
// command fetching the same page (its own transfer time, so process start-up is not
// counted against it).
#include "platform/Http.h"
#include "web/HttpEngin.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct LoopbackServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::string page;

    LoopbackServer() {
        page.reserve(2u << 20);
        while (page.size() < (2u << 20))
            page += "<li><a href=\"/r\">result line of a long search page</a></li>\n";
        page.resize(2u << 20);
        server.Get("/page", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(page, "text/html");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        server.stop();
        thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/page"; }
};

LoopbackServer &Server() {
    static LoopbackServer s;
    return s;
}

void BM_GetHtml2MiB(benchmark::State &state) {
    setenv("no_proxy", "*", 1);
    std::string url = Server().Url();
    for (auto _ : state) {
        std::string text;
        norvex::CHttpEngin::GetHtml(url.c_str(), text);
        if (text.size() != (2u << 20))
            state.SkipWithError("short page");
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (2 << 20));
}

// Uses manual time: curl's own time_total for each transfer.
void BM_CurlCommand2MiB(benchmark::State &state) {
    std::string cmd =
        "curl --noproxy '*' -s -o /dev/null -w '%{time_total}' '" + Server().Url() + "'";
    for (auto _ : state) {
        FILE *p = popen(cmd.c_str(), "r");
        if (!p) {
            state.SkipWithError("no curl command");
            break;
        }
        char buf[64] = {};
        size_t n = fread(buf, 1, sizeof buf - 1, p);
        int rc = pclose(p);
        if (rc != 0 || n == 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(std::atof(buf));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (2 << 20));
}

} // namespace

BENCHMARK(BM_GetHtml2MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CurlCommand2MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK_MAIN();
