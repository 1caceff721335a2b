// The daily rank list on a generated list of a million names: building the index from
// the zip (what a fresh download costs), opening the index (mapped), and lookups of
// random names, half of them listed; the process's resident memory after the lookups.
// Goals: lookup at most 1 µs, building at most 1 s, resident at most 40 MB.
#include "sitestats/TrancoIndex.h"

#include "../tests/support/ZipWriter.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr size_t kNames = 1000000;

std::string Dir() {
    return std::string(NORVEX_BENCH_DATA_DIR) + "/";
}

// The zip is made once and kept beside the benchmark.
const std::string &ListZip() {
    static const std::string path = [] {
        const std::string p = Dir() + "tranco-bench-1m.zip";
        struct stat st {};
        if (stat(p.c_str(), &st) != 0)
            norvex::test::WriteZip(p, "top-1m.csv", norvex::test::GeneratedList(kNames));
        return p;
    }();
    return path;
}

const std::string &Index() {
    static const std::string path = [] {
        // Built once and kept, so a run of the lookups alone measures what a program that
        // opens a kept index holds.
        const std::string p = Dir() + "tranco-bench-1m.index";
        struct stat st {};
        if (stat(p.c_str(), &st) != 0)
            norvex::BuildTrancoIndex(ListZip(), p, 20000);
        return p;
    }();
    return path;
}

long StatusKib(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

void BM_TrancoBuildIndex(benchmark::State &state) {
    const std::string zip = ListZip();
    const std::string out = Dir() + "tranco-bench-build.index";
    for (auto _ : state) {
        const norvex::TrancoListResult r = norvex::BuildTrancoIndex(zip, out, 20000);
        if (!r.Ok() || r.names != kNames)
            state.SkipWithError("the index was not built");
    }
    state.counters["peak_resident_kib"] = static_cast<double>(StatusKib("VmHWM:"));
    state.counters["names"] = static_cast<double>(kNames);
}
BENCHMARK(BM_TrancoBuildIndex)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TrancoOpen(benchmark::State &state) {
    const std::string index = Index();
    for (auto _ : state) {
        norvex::TrancoIndex idx;
        benchmark::DoNotOptimize(idx.Open(index).names);
    }
}
BENCHMARK(BM_TrancoOpen)->Unit(benchmark::kMicrosecond);

void BM_TrancoFindRandom(benchmark::State &state) {
    norvex::TrancoIndex idx;
    if (!idx.Open(Index()).Ok()) {
        state.SkipWithError("no index");
        return;
    }
    // Names of the generated list (hits) and near misses, shuffled.
    std::vector<std::string> names;
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i) {
        const size_t n = 1 + rng() % kNames;
        static const char *const kTlds[] = {"com", "net", "org", "cn", "co.uk", "de", "io"};
        // Piece by piece: GCC 12 misreads chains of short concatenations (-Wrestrict).
        std::string name = i % 2 ? "sitex" : "site";
        name += std::to_string((n * 2654435761u) % 100000007u);
        name += '-';
        name += std::to_string(n);
        name += '.';
        name += kTlds[n % 7];
        names.push_back(std::move(name));
    }
    size_t i = 0, found = 0;
    for (auto _ : state) {
        found += idx.Find(names[i++ & 4095]).has_value();
    }
    benchmark::DoNotOptimize(found);
    // The mapped list's pages that lookups touched count as resident too (file pages the
    // kernel can drop at any time); the program's own memory is RssAnon.
    state.counters["resident_kib"] = static_cast<double>(StatusKib("VmRSS:"));
    state.counters["anon_kib"] = static_cast<double>(StatusKib("RssAnon:"));
    state.counters["file_kib"] = static_cast<double>(StatusKib("RssFile:"));
}
BENCHMARK(BM_TrancoFindRandom)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
