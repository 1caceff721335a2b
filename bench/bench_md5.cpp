// MD5Context against OpenSSL's MD5 on the same 64 MiB buffer.
#include "nettools/MD5Context.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t> &Data() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(64u << 20);
        uint32_t x = 2463534242u;
        for (auto &b : d) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x);
        }
        return d;
    }();
    return data;
}

void BM_MD5Context(benchmark::State &state) {
    const auto &d = Data();
    for (auto _ : state) {
        norvex::MD5Context ctx;
        ctx.Update(d.data(), d.size());
        benchmark::DoNotOptimize(ctx.HexDigest());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(d.size()));
}

void BM_OpenSslMD5(benchmark::State &state) {
    const auto &d = Data();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(d.data(), d.size(), out, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(d.size()));
}

} // namespace

BENCHMARK(BM_MD5Context)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenSslMD5)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
