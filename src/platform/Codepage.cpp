#include "platform/Codepage.h"

#include <cerrno>
#include <iconv.h>

namespace norvex {
namespace {

// One converter per thread and direction: iconv_open is not free and the handles
// are not thread-safe.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Converts `in`; on a character the target cannot hold or an invalid input
    // sequence, writes `replacement` and skips `skip(in, pos)` input bytes.
    template <typename Skip>
    std::string Run(const char *in, size_t inLen, std::string_view replacement, Skip skip) {
        std::string out;
        if (cd_ == reinterpret_cast<iconv_t>(-1) || inLen == 0)
            return out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(inLen * 2 + 16);
        char *src = const_cast<char *>(in);
        size_t srcLeft = inLen;
        size_t used = 0;
        while (srcLeft > 0) {
            char *dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (r != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL (cut-short sequence at the end).
            if (out.size() - used < replacement.size() + 8)
                out.resize(out.size() * 2);
            out.replace(used, replacement.size(), replacement);
            used += replacement.size();
            size_t n = skip(src, srcLeft);
            src += n;
            srcLeft -= n;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t cd_;
};

size_t Utf8SeqLen(const char *p, size_t left) {
    auto c = static_cast<unsigned char>(*p);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A broken sequence is skipped only up to its first non-continuation byte.
    for (size_t i = 1; i < n; ++i)
        if (i >= left || (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80)
            return i;
    return n < left ? n : left;
}

size_t Utf16SeqLen(const char *p, size_t left) {
    if (left < 2)
        return left;
    auto unit = [p](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(p[at]) |
                                     static_cast<unsigned char>(p[at + 1]) << 8);
    };
    // A pair is skipped whole; a lone high surrogate keeps the unit after it.
    unsigned u = unit(0);
    bool pair = u >= 0xD800 && u <= 0xDBFF && left >= 4 && unit(2) >= 0xDC00 && unit(2) <= 0xDFFF;
    return pair ? 4 : 2;
}

size_t OneByte(const char *, size_t) {
    return 1;
}

} // namespace

std::string Cp936ToUtf8(std::string_view text) {
    thread_local Converter c("UTF-8", "CP936");
    return c.Run(text.data(), text.size(), "\xEF\xBF\xBD", OneByte);
}

std::string Utf8ToCp936(std::string_view text) {
    thread_local Converter c("CP936", "UTF-8");
    return c.Run(text.data(), text.size(), "?", Utf8SeqLen);
}

std::u16string Cp936ToUtf16(std::string_view text) {
    thread_local Converter c("UTF-16LE", "CP936");
    std::string bytes = c.Run(text.data(), text.size(), std::string_view("\xFD\xFF", 2), OneByte);
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return out;
}

std::string Utf16ToCp936(std::u16string_view text) {
    thread_local Converter c("CP936", "UTF-16LE");
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return c.Run(bytes.data(), bytes.size(), "?", Utf16SeqLen);
}

} // namespace norvex
