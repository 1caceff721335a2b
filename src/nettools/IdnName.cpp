#include "nettools/IdnName.h"

#include "platform/Codepage.h"

#include <idn2.h>

namespace norvex {
namespace {

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

bool IsLdh(std::string_view label) {
    for (unsigned char c : label)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-'))
            return false;
    return true;
}

// One label with characters beyond ASCII.  The library is asked without its STD3 flag,
// which in this version drops characters such as '_' or a blank instead of refusing
// them; the letters-digits-hyphen check of the result refuses them instead.
bool LabelToAscii(const std::string &label, std::string &out) {
    char *converted = nullptr;
    int rc = idn2_to_ascii_8z(label.c_str(), &converted, IDN2_NONTRANSITIONAL);
    bool ok = rc == IDN2_OK && converted && *converted && IsLdh(converted);
    if (ok)
        out = converted;
    idn2_free(converted);
    return ok;
}

} // namespace

WhoisNameForm WhoisNameFromUtf8(std::string_view utf8, std::string &ascii) {
    ascii.clear();
    for (unsigned char c : utf8)
        // A '?' is what a conversion leaves for a character it could not hold; no
        // domain name has one.
        if (c < 0x20 || c == 0x7F || c == '?')
            return WhoisNameForm::Refused;
    if (IsAscii(utf8)) {
        ascii = utf8;
        return WhoisNameForm::Unchanged;
    }
    // The ideographic and full-width full stops separate labels as '.' does.
    // (Built in one pass rather than with std::string::replace, which GCC 12 at -O2
    // flags with a false -Wrestrict, GCC bug 105329.)
    std::string name;
    name.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        bool stop = false;
        for (std::string_view dot : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"})
            if (utf8.substr(i).starts_with(dot)) {
                name += '.';
                i += dot.size();
                stop = true;
                break;
            }
        if (!stop)
            name += utf8[i++];
    }
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        std::string label =
            name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (IsAscii(label)) {
            out += label;
        } else {
            std::string converted;
            if (!LabelToAscii(label, converted))
                return WhoisNameForm::Refused;
            out += converted;
        }
        if (dot == std::string::npos)
            break;
        out += '.';
        start = dot + 1;
    }
    ascii = std::move(out);
    return WhoisNameForm::Converted;
}

WhoisNameForm WhoisNameFromCp936(std::string_view cp936, std::string &ascii) {
    if (IsAscii(cp936))
        return WhoisNameFromUtf8(cp936, ascii);
    return WhoisNameFromUtf8(Cp936ToUtf8(cp936), ascii);
}

} // namespace norvex
