#include "app/cli/Cli.h"

#include "platform/Codepage.h"
#include "platform/TerminalText.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace norvex::cli {
namespace {

// On a terminal, control characters from outside are shown instead of obeyed; a pipe
// or a file gets the bytes as they are.
void Write(std::string_view utf8, FILE *to, int fd) {
    static const bool terminal[3] = {false, IsTerminal(STDOUT_FILENO), IsTerminal(STDERR_FILENO)};
    if (terminal[fd]) {
        std::string shown = ShowControls(utf8);
        std::fwrite(shown.data(), 1, shown.size(), to);
    } else {
        std::fwrite(utf8.data(), 1, utf8.size(), to);
    }
}

} // namespace

void WriteUtf8(std::string_view utf8) {
    Write(utf8, stdout, STDOUT_FILENO);
}

void WriteUtf8Error(std::string_view utf8) {
    Write(utf8, stderr, STDERR_FILENO);
}

void WriteShown(std::string_view utf8) {
    std::string shown = ShowControls(utf8);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
}

void Print(std::string_view cp936) {
    Write(Cp936ToUtf8(cp936), stdout, STDOUT_FILENO);
}

void PrintLine(std::string_view cp936) {
    Print(cp936);
    std::fputc('\n', stdout);
}

void PrintError(std::string_view cp936) {
    Write(Cp936ToUtf8(cp936), stderr, STDERR_FILENO);
    std::fputc('\n', stderr);
}

namespace {

// A finite number with no fraction that a double holds exactly is written as an integer
// ("25", not "25.0"), as the document always had it; one that is not finite is null.
nlohmann::ordered_json NumberValue(double value) {
    if (!std::isfinite(value))
        return nullptr;
    if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0)
        return static_cast<long long>(value);
    return value;
}

} // namespace

std::string Json::JsonText(const nlohmann::ordered_json &doc) {
    std::string dumped = doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Outside strings the text is ASCII without DEL, so every DEL or C1 is inside one.
    std::string out;
    out.reserve(dumped.size());
    for (size_t i = 0; i < dumped.size(); ++i) {
        auto c = static_cast<unsigned char>(dumped[i]);
        unsigned escaped = 0x100;
        if (c == 0x7F)
            escaped = c;
        else if (c == 0xC2 && i + 1 < dumped.size() &&
                 static_cast<unsigned char>(dumped[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(dumped[i + 1]) < 0xA0)
            escaped = static_cast<unsigned char>(dumped[++i]);
        if (escaped == 0x100) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", escaped);
            out += buf;
        }
    }
    return out;
}

void Json::Put(nlohmann::ordered_json value, bool open) {
    nlohmann::ordered_json *slot = &root_;
    if (open_.empty()) {
        root_ = std::move(value);
    } else if (nlohmann::ordered_json &top = *open_.back(); top.is_array()) {
        top.push_back(std::move(value));
        slot = &top.back();
    } else {
        slot = &(top[key_] = std::move(value));
    }
    key_.clear();
    // Only the innermost open container changes, so the pointers to the outer ones
    // stay valid.
    if (open)
        open_.push_back(slot);
}

Json &Json::Key(std::string_view key) {
    key_ = Cp936ToUtf8(key);
    return *this;
}

Json &Json::BeginObject() {
    Put(nlohmann::ordered_json::object(), true);
    return *this;
}

Json &Json::ObjectIn(std::string_view key) {
    return Key(key).BeginObject();
}

Json &Json::EndObject() {
    if (!open_.empty())
        open_.pop_back();
    return *this;
}

Json &Json::BeginArray(std::string_view key) {
    if (!key.empty())
        Key(key);
    Put(nlohmann::ordered_json::array(), true);
    return *this;
}

Json &Json::EndArray() {
    if (!open_.empty())
        open_.pop_back();
    return *this;
}

Json &Json::String(std::string_view key, std::string_view cp936Value) {
    return Key(key).StringValue(cp936Value);
}

Json &Json::StringValue(std::string_view cp936Value) {
    Put(Cp936ToUtf8(cp936Value), false);
    return *this;
}

Json &Json::Number(std::string_view key, double value) {
    Key(key);
    Put(NumberValue(value), false);
    return *this;
}

Json &Json::Int(std::string_view key, long long value) {
    Key(key);
    Put(value, false);
    return *this;
}

Json &Json::Bool(std::string_view key, bool value) {
    Key(key);
    Put(value, false);
    return *this;
}

Json &Json::Null(std::string_view key) {
    Key(key);
    Put(nullptr, false);
    return *this;
}

void Json::PrintOut() const {
    std::string text = Text() + '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace norvex::cli
