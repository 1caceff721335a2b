// One scrape of the service's /metrics with 1,000 series: the rendering alone in both
// formats, and the whole request over loopback (cpp-httplib's server and client).
// Goal: at most 2 ms per scrape.
#include "app/serve/MetricsRegistry.h"
#include "app/serve/MetricsServer.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <memory>
#include <string>

namespace {

using namespace norvex;

// 1,000 series as 50 sites with their HTTP, certificate and domain figures, 40 SEO
// engines-by-site pairs and the check times make them.
std::shared_ptr<MetricsRegistry> Filled() {
    auto m = std::make_shared<MetricsRegistry>();
    size_t n = 0;
    for (int i = 0; n < 1000; ++i) {
        std::string site = "site" + std::to_string(i) + ".test";
        m->Set("norvex_http_up", {{"site", site}}, 1);
        m->Set("norvex_http_status_code", {{"site", site}}, 200);
        m->Set("norvex_http_duration_seconds", {{"site", site}, {"phase", "first_byte"}}, 0.012);
        m->Set("norvex_http_duration_seconds", {{"site", site}, {"phase", "total"}}, 0.034);
        m->Set("norvex_tls_cert_not_after_timestamp_seconds", {{"site", site}}, 1.8e9 + i);
        m->Set("norvex_tls_cert_valid", {{"site", site}}, 1);
        m->Set("norvex_domain_expiry_timestamp_seconds", {{"domain", site}, {"source", "rdap"}},
               1.9e9 + i);
        for (const char *engine : {"baidu", "google", "sogou", "so360", "bing"}) {
            m->Set("norvex_seo_indexed_pages", {{"site", site}, {"engine", engine}}, 12345 + i);
            m->Set("norvex_seo_fetch_success", {{"site", site}, {"engine", engine}}, 1);
        }
        m->Set("norvex_check_timestamp_seconds", {{"check", "http"}, {"subject", site}}, 1.7e9);
        n = m->Series();
    }
    return m;
}

void BM_Render(benchmark::State &state) {
    auto m = Filled();
    MetricsFormat f = state.range(0) ? MetricsFormat::OpenMetrics : MetricsFormat::Prometheus;
    for (auto _ : state)
        benchmark::DoNotOptimize(m->Render(f));
    state.counters["series"] = static_cast<double>(m->Series());
}
BENCHMARK(BM_Render)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Scrape(benchmark::State &state) {
    auto m = Filled();
    MetricsServer server(m);
    server.SetAccess({"bench-token", "", ""});
    std::string error;
    if (!server.Start({"127.0.0.1", 0}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    httplib::Client client("127.0.0.1", server.Port());
    client.set_keep_alive(true);
    httplib::Headers auth{{"Authorization", "Bearer bench-token"}};
    for (auto _ : state) {
        auto r = client.Get("/metrics", auth);
        if (!r || r->status != 200) {
            state.SkipWithError("scrape failed");
            break;
        }
        benchmark::DoNotOptimize(r->body.size());
    }
    state.counters["series"] = static_cast<double>(m->Series());
}
BENCHMARK(BM_Scrape)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
