// Cutting the seven counts out of a 1 MB result page against a plain memmem scan of
// the same page for the same strings (the two charset declarations, the markers, "</").
#include "seo/SeoEngines.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using norvex::SeoEngine;
using norvex::SeoEngines;

// About 1 MB of GBK result-page text with every engine's count at the end, where each
// search has to cross the whole page.
const std::string &Page() {
    static const std::string page = [] {
        std::string p = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                        "charset=gb2312\"><title>搜索结果</title></head><body>\n";
        const std::string block =
            "<div class=\"r\"><h3><a href=\"http://www.example.com/page.html\">示例网站 - "
            "网页标题，中文说明文字</a></h3><p>这是一段摘要文字，包含关键词和一些说明。"
            "Example text 2008-01-01 </p><span>www.example.com/ 12K - 网页快照</span></div>\n";
        while (p.size() < (1u << 20))
            p += block;
        p += "<div>百度一下，找到相关网页约1,230,000篇，</div>"
             "<p>约有 <b>1,230</b> 项符合</p>"
             "<p><span>找到相关网页约12,300条，</span></p>"
             "<p><span>找到 7,890 个网页</span></p>"
             "<p>搜索到约2,100项结果</p>"
             "<p>搜索到结果约 <b>1亿2345万6789</b> 条，</p>"
             "<h2>Web results <span id=\"count\">1-10 of 12,345</span></h2></body></html>\n";
        return p;
    }();
    return page;
}

void BM_CutSevenCounts(benchmark::State &state) {
    const std::string &page = Page();
    for (auto _ : state) {
        for (const SeoEngine &e : SeoEngines()) {
            std::string count;
            norvex::CutSeoCount(page, e.firstMarker[0], e.secondMarker[0], e.endMarker[0], count);
            if (e.member == &norvex::SeoData::yodao)
                count = norvex::NormaliseYodaoCount(count);
            else if (e.member == &norvex::SeoData::live)
                count = norvex::NormaliseLiveCount(count);
            benchmark::DoNotOptimize(count);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 7 *
                            static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_CutSevenCounts);

const char *Find(const std::string &hay, size_t from, const char *needle) {
    return static_cast<const char *>(
        memmem(hay.data() + from, hay.size() - from, needle, std::strlen(needle)));
}

void MemmemScan(benchmark::State &state, bool charset) {
    const std::string &page = Page();
    for (auto _ : state) {
        for (const SeoEngine &e : SeoEngines()) {
            if (charset) {
                benchmark::DoNotOptimize(Find(page, 1, "charset=utf-8"));
                benchmark::DoNotOptimize(Find(page, 1, "charset=UTF-8"));
            }
            const char *hit = Find(page, 0, e.firstMarker[0]);
            size_t len = std::strlen(e.firstMarker[0]);
            if (!hit) {
                hit = Find(page, 0, e.secondMarker[0]);
                len = std::strlen(e.secondMarker[0]);
            }
            if (!hit)
                continue;
            size_t start = static_cast<size_t>(hit - page.data()) + len;
            const char *close = Find(page, start, "</");
            if (!close)
                continue;
            std::string piece(page.data() + start, close);
            benchmark::DoNotOptimize(Find(piece, 0, e.endMarker[0]));
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 7 *
                            static_cast<int64_t>(page.size()));
}

void BM_MemmemSevenMarkers(benchmark::State &state) {
    MemmemScan(state, true);
}
BENCHMARK(BM_MemmemSevenMarkers);

// The engines' own markers only, without the charset test each cut also makes.
void BM_MemmemEngineMarkersOnly(benchmark::State &state) {
    MemmemScan(state, false);
}
BENCHMARK(BM_MemmemEngineMarkersOnly);

} // namespace

BENCHMARK_MAIN();
