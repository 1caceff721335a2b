#include "seo/SeoEngines.h"

#include "platform/Endpoints.h"
#include "platform/Text.h"
#include "seo/HttpEngin.h"

#include <cstring>
#include <limits>

namespace norvex {
namespace {

constexpr const char *kGoogleSite =
    "/search?complete=1&hl=zh-CN&q=site%%3A%s&btnG=Google+%%E6%%90%%9C%%E7%%B4%%A2&meta=";
constexpr const char *kGoogleLink =
    "/search?complete=1&hl=zh-CN&q=link%%3A%s&btnG=Google+%%E6%%90%%9C%%E7%%B4%%A2&meta=&aq=f";
constexpr const char *kYodaoSite = "/search?q=site%%3A%s&btnIndex=+%%E6%%90%%9C+%%E7%%B4%%A2+&"
                                   "ue=utf8&keyfrom=web.index";
constexpr const char *kYodaoLink = "/search?q=link%%3A%s&btnIndex=+%%E6%%90%%9C+%%E7%%B4%%A2+&"
                                   "ue=utf8&keyfrom=web.index";

const std::array<SeoEngine, 7> kEngines = {{
    {"baidu",
     "百度",
     &SeoData::baidu,
     {"seo.baidu", "seo.baidu"},
     {"/s?wd=site%%3A%s&cl=3", "/s?wd=link%%3A%s&cl=3"},
     {"百度一下，找到相关网页约", "百度一下，找到相关网页约"},
     {"百度一下，找到相关网页", "百度一下，找到相关网页"},
     {"篇，", "篇，"}},
    {"google",
     "谷歌",
     &SeoData::google,
     {"seo.google", "seo.google"},
     {kGoogleSite, kGoogleLink},
     {"约有 <b>", "约有 <b>"},
     {"共有 <b>", "共有 <b>"},
     {"</b> 项符合", "</b> 项链接到"}},
    // The backlink count comes from the site explorer, asked with the bare host.
    {"yahoo",
     "雅虎",
     &SeoData::yahoo,
     {"seo.yahoo", "seo.yahoo.explorer"},
     {"/s?p=site%%3A%s&v=web", "/search?p=%s&bwm=i"},
     {"找到相关网页约", "链向该地址的网页： 共 <strong>"},
     {"找到相关网页约", "链向该地址的网页： 共 <strong>"},
     {"条，", "</strong> 条"}},
    {"sogou",
     "搜狗",
     &SeoData::sogou,
     {"seo.sogou", "seo.sogou"},
     {"/web?query=site%%3A%s&pid=58009401&w=01010100", "/web?query=link%%3A%s&num=10"},
     {"<span>找到 ", "<span>找到 "},
     {"<span>找到 ", "<span>找到 "},
     {" 个网页", " 个网页"}},
    {"soso",
     "搜搜",
     &SeoData::soso,
     {"seo.soso", "seo.soso"},
     {"/q?pid=s.idx&w=site%%3A%s", "/q?w=link%%3A%s&sc=web&ch=w.ptl&lr=chs"},
     {"搜索到约", "搜索到约"},
     {"搜索到约", "搜索到约"},
     {"项结果", "项结果"}},
    {"yodao",
     "有道",
     &SeoData::yodao,
     {"seo.yodao", "seo.yodao"},
     {kYodaoSite, kYodaoLink},
     {"搜索到结果约", "搜索到结果约"},
     {"搜索到结果", "搜索到结果"},
     {"</b> 条，", "</b> 条，"}},
    // Live has no backlink query: its backlink count is always "0".
    {"live",
     "live",
     &SeoData::live,
     {"seo.live", nullptr},
     {"/results.aspx?q=site%%3A%s&go=Search&mkt=en-us&scope=&FORM=LIVSOP", nullptr},
     {"web results <span id=\"count\">", nullptr},
     {"Web results <span id=\"count\">", nullptr},
     {"</span></h2>", nullptr}},
}};

// The integer value as atol reads it, saturated instead of overflowing.
int64_t AtoL(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        neg = s[i++] == '-';
    int64_t v = 0;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
    }
    return neg ? -v : v;
}

int64_t SatMul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                                  : std::numeric_limits<int64_t>::max();
    return r;
}

int64_t SatAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return r;
}

} // namespace

const std::array<SeoEngine, 7> &SeoEngines() {
    return kEngines;
}

const SeoEngine *FindSeoEngine(std::string_view field) {
    for (const SeoEngine &e : kEngines)
        if (field == e.field)
            return &e;
    return nullptr;
}

std::string SeoRequestTemplate(const SeoEngine &engine, int mode) {
    int m = mode ? 1 : 0;
    if (!engine.pathTemplate[m])
        return {};
    std::string base = Endpoint(engine.endpointKey[m]);
    std::string out;
    out.reserve(base.size() + std::strlen(engine.pathTemplate[m]) + 8);
    for (char c : base) {
        out += c;
        if (c == '%')
            out += '%';
    }
    out += engine.pathTemplate[m];
    return out;
}

std::string FormatSeoUrl(const std::string &urlTemplate, const std::string &host) {
    std::string out;
    out.reserve(urlTemplate.size() + host.size());
    bool hostUsed = false;
    for (size_t i = 0; i < urlTemplate.size(); ++i) {
        char c = urlTemplate[i];
        if (c != '%') {
            out += c;
            continue;
        }
        char d = i + 1 < urlTemplate.size() ? urlTemplate[i + 1] : '\0';
        if (d == '%') {
            out += '%';
        } else if (d == 's' && !hostUsed) {
            out += host;
            hostUsed = true;
        } else {
            return {};
        }
        ++i;
    }
    return out;
}

bool PageDeclaresUtf8(std::string_view page) {
    for (std::string_view pat : {"charset=utf-8", "charset=UTF-8"}) {
        size_t at = MbFind(page, pat);
        if (at == 0) // the pattern starts with an ASCII letter: byte 1 is a boundary
            at = MbFind(page, pat, 1);
        if (at != npos)
            return true;
    }
    return false;
}

bool CutSeoCount(std::string_view page, const char *firstMarker, const char *secondMarker,
                 const char *endMarker, std::string &count, int *which) {
    if (which)
        *which = 0;
    std::string converted;
    std::string_view text = page;
    if (PageDeclaresUtf8(page)) {
        converted.assign(page);
        CHttpEngin::Utf8ToAnsi(converted);
        text = converted;
    }
    std::string_view marker = firstMarker ? firstMarker : "";
    size_t pos = firstMarker ? MbFind(text, marker) : npos;
    int found = pos == npos ? 0 : 1;
    if (pos == npos && secondMarker && (!firstMarker || std::strcmp(secondMarker, firstMarker))) {
        marker = secondMarker;
        pos = MbFind(text, marker);
        found = pos == npos ? 0 : 2;
    }
    if (pos == npos)
        return false;
    if (which)
        *which = found;
    // The marker is whole characters, so the text after it starts on a boundary.
    size_t start = pos + marker.size();
    size_t close = MbFind(text, "</", start);
    if (close == npos) {
        count.clear();
        return true;
    }
    std::string piece = MbLower(text.substr(start, close - start));
    if (endMarker) {
        size_t end = MbFind(piece, endMarker);
        if (end != npos)
            piece.resize(end);
    }
    count = std::move(piece);
    return true;
}

std::string GroupThousands(int64_t value) {
    uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(mag);
    std::string out = value < 0 ? "-" : "";
    size_t lead = digits.size() % 3 ? digits.size() % 3 : 3;
    out.append(digits, 0, lead);
    for (size_t i = lead; i < digits.size(); i += 3) {
        out += ',';
        out.append(digits, i, 3);
    }
    return out;
}

std::string NormaliseYodaoCount(std::string_view text) {
    size_t b = MbFind(text, "<b>");
    if (b == npos)
        b = MbFind(text, "<B>");
    if (b == npos)
        return std::string(text);
    std::string_view s = text.substr(b + 3);
    // 64 bits: counts of several 亿 do not fit the 32-bit sum of older versions.
    int64_t sum = 0;
    std::string_view yi = "亿";
    if (size_t p = MbFind(s, yi); p != npos) {
        sum = SatMul(AtoL(s.substr(0, p)), 100000000);
        s.remove_prefix(p + yi.size());
    }
    std::string_view wan = "万";
    if (size_t p = MbFind(s, wan); p != npos) {
        sum = SatAdd(sum, SatMul(AtoL(s.substr(0, p)), 10000));
        s.remove_prefix(p + wan.size());
    }
    sum = SatAdd(sum, AtoL(s));
    return GroupThousands(sum);
}

std::string NormaliseLiveCount(std::string_view text) {
    std::string t = MbLower(text);
    if (size_t p = MbFind(t, "of"); p != npos)
        t.erase(0, p + 2);
    return Trim(t, " \t\n\v\f\r");
}

} // namespace norvex
