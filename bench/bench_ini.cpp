// Settings-file reads and writes: a missing file (the endpoints lookup without an
// endpoints.ini), a key of a settings-sized file, a key at the end of files of growing
// size, one write (read-modify-write, fsync, rename) to a settings-sized file, and a
// load of every setting (CInitFile::LoadAll) from a settings-sized file.
#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "platform/Ini.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string ScratchPath(const char *name) {
    return "/tmp/norvex-bench-" + std::to_string(::getpid()) + "-" + name;
}

// A settings file as the program leaves it: four sections, ten sites with counts.
std::string SettingsText() {
    std::string t = "[CONFIG]\r\nVersion=1.05\r\nIsNew=0\r\nAutoPrompt=1\r\nAutoUpdate=1\r\n"
                    "AutoPingAndPrompt=1\r\nPingDelay=10\r\nPingAddress=a.com,b.com\r\n"
                    "AutoSeo=1\r\nAutoSeoDelay=10\r\n[ADDRESS]\r\n";
    for (int i = 0; i < 10; ++i)
        t += "url_" + std::to_string(i) + "=www.site" + std::to_string(i) + ".com\r\n";
    for (const char *sec : {"RESULT", "LINKS"}) {
        t += std::string("[") + sec + "]\r\n";
        for (int i = 0; i < 10; ++i)
            t += "url_" + std::to_string(i) + "=123|4567|89|1011|1213|1415|1617\r\n";
    }
    t += "[TAVO]\r\nWebID=12345\r\nPWD=enc:AAAA\r\nAutoBind=1\r\nIP=100\r\nPV=200\r\n";
    return t;
}

void WriteText(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void BM_ReadMissingFile(benchmark::State &state) {
    std::string path = ScratchPath("missing.ini");
    for (auto _ : state)
        benchmark::DoNotOptimize(norvex::IniGetString(path, "endpoints", "seo.baidu", ""));
}
BENCHMARK(BM_ReadMissingFile);

void BM_ReadSettingsKey(benchmark::State &state) {
    std::string path = ScratchPath("settings.ini");
    WriteText(path, SettingsText());
    for (auto _ : state)
        benchmark::DoNotOptimize(norvex::IniGetString(path, "TAVO", "PV", ""));
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadSettingsKey);

void BM_ReadLastKeyOfLines(benchmark::State &state) {
    std::string path = ScratchPath("large.ini");
    std::string text = "[S]\r\n";
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "key" + std::to_string(i) + "=value" + std::to_string(i) + "\r\n";
    WriteText(path, text);
    std::string last = "key" + std::to_string(state.range(0) - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(norvex::IniGetString(path, "S", last.c_str(), ""));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadLastKeyOfLines)->Arg(100)->Arg(1000)->Arg(10000);

void BM_WriteSettingsKey(benchmark::State &state) {
    std::string path = ScratchPath("write.ini");
    WriteText(path, SettingsText());
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            norvex::IniWriteString(path, "TAVO", "PV", std::to_string(++n).c_str()));
    std::remove(path.c_str());
    std::remove((path + ".lock").c_str());
}
BENCHMARK(BM_WriteSettingsKey);

void BM_LoadAllSettings(benchmark::State &state) {
    std::string path = ScratchPath("load.ini");
    WriteText(path, SettingsText());
    norvex::CInitFile ini(path);
    norvex::CAppSettings settings;
    for (auto _ : state)
        ini.LoadAll(settings);
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadAllSettings);

} // namespace

BENCHMARK_MAIN();
