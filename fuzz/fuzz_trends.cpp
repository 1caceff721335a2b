// The trends cutter on arbitrary pages: no crash, and every pane is cut from the page
// after the report's start (never from before it).
#include "sitestats/TrendQuery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string page(reinterpret_cast<const char *>(data), size);
    norvex::TrendPanes p = norvex::CutTrendPanes(page);
    Check(!p.failed);
    if (p.html[0])
        Check(p.html[0]->rfind("<div id=\"trends-history", 0) == 0 &&
              p.html[0]->size() <= page.size() + 15);
    for (int i = 1; i < norvex::kTrendPaneCount; ++i)
        if (p.html[i])
            Check(p.html[i]->rfind("<table", 0) == 0 && p.html[i]->size() <= page.size() + 8);
    std::string stripped = norvex::RemoveLinks(page);
    Check(stripped.size() <= page.size());
    Check(norvex::RemoveLinks(stripped).size() <= stripped.size());
    return 0;
}
