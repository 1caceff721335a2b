#pragma once
// The text rules of the settings file shared by its reader (Ini.cpp, IniSnapshot.cpp)
// and its writer (IniWrite.cpp): line splitting, names matched without regard to ASCII
// case, trimming, quotes, integers.  Only the settings store includes this.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norvex::ini {

inline constexpr std::string_view kBlanks = " \t\v\f";
inline constexpr const char *kNewline = "\r\n";

std::string_view TrimBlanks(std::string_view s);
// Case-blind name comparison that leaves both bytes of a double-byte character alone.
bool NameEquals(std::string_view a, std::string_view b);

enum class Kind { Other, Section, Key };

struct Line {
    size_t begin = 0;
    size_t end = 0;  // end of the content, before the line break
    size_t next = 0; // start of the following line
    Kind kind = Kind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed, quotes not yet stripped
};

// Walks the lines of a text, split at CRLF, LF or a lone CR.  The next LF and CR
// positions are remembered, so a file with CR-only line ends is still one pass.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : base_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}
    bool Next(Line &line);

private:
    const char *Find(const char *from, char c) const;

    const char *base_;
    const char *p_;
    const char *end_;
    const char *lf_ = nullptr;
    const char *cr_ = nullptr;
};

std::string_view StripQuotes(std::string_view v);
// The value of `key` in the first section called `section`.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key);
// The classic rule: a default comes back without its trailing blanks.
std::string_view DefaultValue(const char *def);
// Leading decimal digits with an optional sign, wrapping as 32-bit unsigned arithmetic
// does; no digits read 0.  (A missing or empty value is the caller's default.)
int ParseInt(std::string_view s);

enum class ReadStatus { Ok, Missing, Error };
// The whole regular file behind `fd`.
ReadStatus ReadWhole(int fd, std::string &out);
// The whole file at `path`: Missing when there is none, Error when it is no regular file
// or cannot be read.
ReadStatus ReadFile(const std::string &path, std::string &out);

} // namespace norvex::ini
