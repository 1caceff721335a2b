#include "web/HttpFetch.h"

#include "platform/Codepage.h"
#include "platform/Http.h"
#include "platform/Paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace norvex {

CHttpFetch::~CHttpFetch() = default;

const std::string &CHttpFetch::HeaderBlock() {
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

std::string CHttpFetch::AgentName() {
    std::string exe = ExecutablePath();
    size_t slash = exe.rfind('/');
    std::string base = slash == std::string::npos ? exe : exe.substr(slash + 1);
    return base.empty() ? std::string("norvex") : base;
}

void ReadBodyAsTextInPlace(std::string &body) {
    // Pieces of at most 1023 characters (carriage returns dropped, not counted) that end
    // at a line feed; a NUL cuts the rest of its piece.  Runs without CR, LF or NUL are
    // moved whole, so a page costs one table scan and a few moves per line.  The text
    // is never longer than what it was read from, so it is written over the body as
    // the scan goes: no second buffer, no copy of a page that needs no change.
    static const auto special = [] {
        std::array<bool, 256> t{};
        t['\r'] = t['\n'] = t['\0'] = true;
        return t;
    }();
    char *p = body.data();
    const size_t n = body.size();
    size_t i = 0; // read
    size_t w = 0; // write, never past i
    while (i < n) {
        size_t pieceLen = 0;
        bool cut = false; // a NUL was seen in this piece
        while (i < n && pieceLen < 1023) {
            size_t lim = i + std::min(1023 - pieceLen, n - i);
            size_t j = i;
            while (j < lim && !special[static_cast<unsigned char>(p[j])])
                ++j;
            if (!cut) {
                if (w != i)
                    std::memmove(p + w, p + i, j - i);
                w += j - i;
            }
            pieceLen += j - i;
            i = j;
            if (j == lim)
                break;
            char c = p[j];
            ++i;
            if (c == '\r')
                continue;
            ++pieceLen;
            if (c == '\0') {
                cut = true;
                continue;
            }
            if (!cut)
                p[w++] = '\n';
            break; // a line feed ends the piece
        }
    }
    body.resize(w);
}

std::string ReadBodyAsText(const std::string &body) {
    std::string text = body;
    ReadBodyAsTextInPlace(text);
    return text;
}

void CHttpFetch::GetHtml(const char *url, std::string &text) {
    FetchHtml(url, text, FetchLimits{});
}

bool CHttpFetch::FetchHtml(const char *url, std::string &text, const FetchLimits &limits,
                           std::string *why, long *status) {
    if (status)
        *status = 0;
    if (!url) {
        if (why)
            *why = "no address";
        return false;
    }
    HttpRequest req;
    req.url = url;
    req.extraHeader = HeaderBlock();
    req.agent = AgentName();
    req.totalTimeoutMs = std::max(1L, limits.totalTimeoutMs);
    req.connectTimeoutMs = std::min(req.connectTimeoutMs, req.totalTimeoutMs);
    req.stop = limits.stop;
    HttpResult res = HttpGet(req);
    if (status)
        *status = res.status;
    ReadBodyAsTextInPlace(res.body);
    if (text.empty())
        text = std::move(res.body);
    else
        text += res.body;
    if (!res.ok) {
        if (why)
            *why = res.error.empty() ? std::string("transfer failed") : res.error;
        return false;
    }
    if (res.status < 200 || res.status > 299) {
        if (why)
            *why = "HTTP status " + std::to_string(res.status);
        return false;
    }
    return true;
}

namespace {

// The decoding shared by Utf8ToWide and Utf8ToAnsi.  The length of a sequence comes
// from its lead byte; what is not the lead of a shorter form counts as a six-byte lead.
// `sink.Unit(u)` takes each 16-bit unit, `sink.Pair(high, low)` each surrogate pair.
// Decoding stops at a sequence cut short by the end of the text, and reads no byte
// beyond `len`.  Every sequence is read whole before the sink sees it, and yields at
// most as many units as it has bytes.
// The sink travels by value so that its members stay in registers: stores through a
// char pointer could otherwise alias them.
template <typename Sink> Sink DecodeUtf8(const unsigned char *p, size_t len, Sink sink) {
    size_t i = 0;
    while (i < len) {
        unsigned c = p[i];
        if (c < 0x80) {
            // Runs of ASCII (page markup) go eight bytes at a time.
            size_t run = 1;
            while (i + run + 8 <= len) {
                uint64_t w;
                std::memcpy(&w, p + i + run, 8);
                if (w & 0x8080808080808080ull)
                    break;
                run += 8;
            }
            while (i + run < len && p[i + run] < 0x80)
                ++run;
            sink.Ascii(p + i, run);
            i += run;
            continue;
        }
        // The common well-formed three-byte sequence (Chinese text) first.
        if ((c & 0xF0) == 0xE0 && i + 2 < len && (p[i + 1] & 0xC0) == 0x80 &&
            (p[i + 2] & 0xC0) == 0x80) {
            unsigned u = (c & 0x0F) << 12 | (p[i + 1] & 0x3Fu) << 6 | (p[i + 2] & 0x3Fu);
            sink.Unit((u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) ? u'?'
                                                                  : static_cast<char16_t>(u));
            i += 3;
            continue;
        }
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
            sink.Unit(u'?');
            i += k;
            continue;
        }
        auto cont = [&](size_t j) { return static_cast<unsigned>(p[i + j] & 0x3F); };
        // Over-long forms and encoded surrogates are malformed too: an over-long NUL
        // would otherwise cut the converted text short.
        if (seq == 2) {
            unsigned u = (c & 0x1F) << 6 | cont(1);
            sink.Unit(u < 0x80 ? u'?' : static_cast<char16_t>(u));
        } else if (seq == 3) {
            unsigned u = (c & 0x0F) << 12 | cont(1) << 6 | cont(2);
            sink.Unit((u < 0x800 || (u >= 0xD800 && u <= 0xDFFF)) ? u'?'
                                                                  : static_cast<char16_t>(u));
        } else {
            unsigned cp = (c & 0x07) << 18 | cont(1) << 12 | cont(2) << 6 | cont(3);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                cp -= 0x10000;
                sink.Pair(static_cast<char16_t>(0xD800 | (cp >> 10)),
                          static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
            } else {
                sink.Unit(u'?');
            }
        }
        i += seq;
    }
    return sink;
}

struct UnitSink {
    char16_t *out;
    size_t n = 0;
    void Ascii(const unsigned char *s, size_t count) {
        for (size_t k = 0; k < count; ++k)
            out[n + k] = s[k];
        n += count;
    }
    void Unit(char16_t u) { out[n++] = u; }
    void Pair(char16_t high, char16_t low) {
        out[n++] = high;
        out[n++] = low;
    }
};

// Writes the code page 936 form of each unit, as Utf16ToCp936 does.  A unit never
// takes more bytes than the UTF-8 sequence it came from, so `out` may be the input.
struct AnsiSink {
    const uint16_t *table;
    char *out;
    size_t n = 0;
    // ASCII is the same in code page 936; the copy may overlap its source.
    void Ascii(const unsigned char *s, size_t count) {
        if (out + n != reinterpret_cast<const char *>(s))
            std::memmove(out + n, s, count);
        n += count;
    }
    void Unit(char16_t u) {
        unsigned v = table[u];
        if (v == kCp936NoForm) {
            out[n++] = '?';
        } else if (v < 0x100) {
            out[n++] = static_cast<char>(v);
        } else {
            out[n++] = static_cast<char>(v >> 8);
            out[n++] = static_cast<char>(v & 0xFF);
        }
    }
    void Pair(char16_t, char16_t) { out[n++] = '?'; } // nothing beyond the BMP is in it
};

} // namespace

bool Utf8ToWide(const char *utf8, std::unique_ptr<char16_t[]> &units, size_t &count) {
    if (!utf8)
        return false;
    return Utf8ToWide(utf8, std::strlen(utf8), units, count);
}

bool Utf8ToWide(const char *utf8, size_t len, std::unique_ptr<char16_t[]> &units, size_t &count) {
    if (!utf8)
        return false;
    units.reset(new char16_t[len + 1]);
    UnitSink sink =
        DecodeUtf8(reinterpret_cast<const unsigned char *>(utf8), len, UnitSink{units.get()});
    sink.out[sink.n] = 0;
    count = sink.n;
    return true;
}

void CHttpFetch::Utf8ToAnsi(std::string &text) {
    if (text.empty())
        return;
    // Decoded and converted in one pass, in place: the same bytes as converting the
    // units of Utf8ToWide with Utf16ToCp936, without two buffers the size of the page.
    // The text ends at its first NUL, as the classic "%s" copy of the result did.
    size_t len = strnlen(text.data(), text.size());
    AnsiSink sink = DecodeUtf8(reinterpret_cast<const unsigned char *>(text.data()), len,
                               AnsiSink{Cp936UnitTable(), text.data()});
    text.resize(sink.n);
}

} // namespace norvex
