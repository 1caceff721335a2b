#pragma once
// The border between the program's code page 936 text and Qt's QString.
#include "platform/Codepage.h"

#include <QString>
#include <string>
#include <string_view>

namespace norvex {

inline QString AnsiToQString(std::string_view cp936) {
    std::u16string u = Cp936ToUtf16(cp936);
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

inline std::string QStringToAnsi(const QString &text) {
    return Utf16ToCp936(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()),
                            static_cast<size_t>(text.size())));
}

} // namespace norvex
