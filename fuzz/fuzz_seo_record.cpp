// The stored count record read from arbitrary text, and the round trip of records
// whose counts hold no separator.
#include "seo/SeoRecord.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    norvex::SeoData d = norvex::ParseSeoRecord(text);
    size_t total = d.baidu.size() + d.google.size() + d.live.size() + d.soso.size() +
                   d.sogou.size() + d.yahoo.size() + d.yodao.size();
    if (total > size)
        std::abort();

    // Counts as pages show them: printable ASCII without "|", cut at 0xFF bytes.
    norvex::SeoData r;
    std::string *fields[] = {&r.baidu, &r.google, &r.yahoo, &r.sogou, &r.soso, &r.yodao, &r.live};
    size_t f = 0;
    for (size_t i = 0; i < size && f < 7; ++i) {
        if (data[i] == 0xFF)
            ++f;
        else if (data[i] >= 0x20 && data[i] < 0x7F && data[i] != '|')
            *fields[f] += static_cast<char>(data[i]);
    }
    if (!(norvex::ParseSeoRecord(norvex::SeoRecordText(r)) == r))
        std::abort();
    return 0;
}
