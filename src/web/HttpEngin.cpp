#include "web/HttpEngin.h"

#include "platform/Codepage.h"
#include "platform/Http.h"
#include "platform/Paths.h"

#include <cstring>

namespace norvex {

CHttpEngin::~CHttpEngin() = default;

const std::string &CHttpEngin::HeaderBlock() {
    static const std::string block = [] {
        const std::string sep = std::string(" ") + std::string(8, '\t') + "   ";
        return std::string("UserAgent:Mozilla/5.0 (Windows; U; Windows NT 5.2; zh-CN; "
                           "rv:1.8.1.9) Gecko/20071025 Firefox/2.0.0.9") +
               sep +
               "Accept:text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,"
               "text/plain;q=0.8,image/png,*/*;q=0.5" +
               sep + "AcceptCharset:gb2312,utf-8;q=0.7,*;q=0.7" + sep +
               "AcceptEncoding:gzip,deflate";
    }();
    return block;
}

std::string CHttpEngin::AgentName() {
    std::string exe = ExecutablePath();
    size_t slash = exe.rfind('/');
    std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
    return base.empty() ? std::string("norvex") : base;
}

std::string ReadBodyAsText(const std::string &body) {
    std::string text;
    text.reserve(body.size());
    char piece[1025];
    size_t len = 0;
    auto flush = [&] {
        text.append(piece, strnlen(piece, len));
        len = 0;
    };
    for (char c : body) {
        if (c == '\r')
            continue;
        piece[len++] = c;
        if (c == '\n' || len == 1023)
            flush();
    }
    if (len)
        flush();
    return text;
}

void CHttpEngin::GetHtml(const char *url, std::string &text) {
    if (!url)
        return;
    HttpRequest req;
    req.url = url;
    req.extraHeader = HeaderBlock();
    req.agent = AgentName();
    HttpResult res = HttpGet(req);
    text += ReadBodyAsText(res.body);
}

bool Utf8ToWide(const char *utf8, std::unique_ptr<char16_t[]> &units, size_t &count) {
    if (!utf8)
        return false;
    return Utf8ToWide(utf8, std::strlen(utf8), units, count);
}

bool Utf8ToWide(const char *utf8, size_t len, std::unique_ptr<char16_t[]> &units, size_t &count) {
    if (!utf8)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    // Every sequence yields at most one unit per byte (a four-byte one yields two).
    units.reset(new char16_t[len + 1]);
    char16_t *out = units.get();
    size_t n = 0;
    size_t i = 0;
    while (i < len) {
        unsigned c = p[i];
        if (c < 0x80) {
            out[n++] = static_cast<char16_t>(c);
            ++i;
            continue;
        }
        // The length comes from the lead byte; anything that is not a lead byte of a
        // shorter form counts as a six-byte lead.
        size_t seq = (c & 0xE0) == 0xC0   ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                     : (c & 0xFC) == 0xF8 ? 5
                                          : 6;
        size_t k = 1;
        while (k < seq && i + k < len && (p[i + k] & 0xC0) == 0x80)
            ++k;
        if (k < seq && i + k == len) // cut short by the end of the text: stop there
            break;
        // A malformed sequence (a continuation byte missing) becomes one '?' and
        // decoding goes on at the byte that broke it, so no ASCII is swallowed.
        if (k < seq || seq > 4) {
            out[n++] = u'?';
            i += k;
            continue;
        }
        auto cont = [&](size_t j) { return static_cast<unsigned>(p[i + j] & 0x3F); };
        // Over-long forms and encoded surrogates are malformed too: an over-long NUL
        // would otherwise cut the converted text short.
        if (seq == 2) {
            unsigned u = (c & 0x1F) << 6 | cont(1);
            out[n++] = u < 0x80 ? u'?' : static_cast<char16_t>(u);
        } else if (seq == 3) {
            unsigned u = (c & 0x0F) << 12 | cont(1) << 6 | cont(2);
            out[n++] =
                (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) ? u'?' : static_cast<char16_t>(u);
        } else {
            unsigned cp = (c & 0x07) << 18 | cont(1) << 12 | cont(2) << 6 | cont(3);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                cp -= 0x10000;
                out[n++] = static_cast<char16_t>(0xD800 | (cp >> 10));
                out[n++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
            } else {
                out[n++] = u'?';
            }
        }
        i += seq;
    }
    out[n] = 0;
    count = n;
    return true;
}

void CHttpEngin::Utf8ToAnsi(std::string &text) {
    if (text.empty())
        return;
    std::unique_ptr<char16_t[]> units;
    size_t count = 0;
    if (!Utf8ToWide(text.c_str(), units, count))
        return;
    std::string out = Utf16ToCp936(std::u16string_view(units.get(), count));
    // Formatted through "%s" in the classic code: the result ends at its first NUL.
    out.resize(strnlen(out.c_str(), out.size()));
    text = std::move(out);
}

} // namespace norvex
