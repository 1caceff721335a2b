#include "app/cli/Cli.h"

#include "platform/Codepage.h"

#include <cstdio>

namespace norvex::cli {

void Print(std::string_view cp936) {
    std::string utf8 = Cp936ToUtf8(cp936);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

void PrintLine(std::string_view cp936) {
    Print(cp936);
    std::fputc('\n', stdout);
}

void PrintError(std::string_view cp936) {
    std::string utf8 = Cp936ToUtf8(cp936);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fputc('\n', stderr);
}

std::string JsonEscape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

void Json::Sep() {
    if (!first_.back())
        out_ += ',';
    first_.back() = false;
}

Json &Json::Key(std::string_view key) {
    Sep();
    out_ += '"' + JsonEscape(Cp936ToUtf8(key)) + "\":";
    return *this;
}

Json &Json::BeginObject() {
    if (!out_.empty() && out_.back() != ':')
        Sep();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

Json &Json::ObjectIn(std::string_view key) {
    Key(key);
    out_ += '{';
    first_.push_back(true);
    return *this;
}

Json &Json::EndObject() {
    out_ += '}';
    first_.pop_back();
    return *this;
}

Json &Json::BeginArray(std::string_view key) {
    if (!key.empty())
        Key(key);
    else
        Sep();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

Json &Json::EndArray() {
    out_ += ']';
    first_.pop_back();
    return *this;
}

Json &Json::String(std::string_view key, std::string_view cp936Value) {
    Key(key);
    out_ += '"' + JsonEscape(Cp936ToUtf8(cp936Value)) + '"';
    return *this;
}

Json &Json::StringValue(std::string_view cp936Value) {
    Sep();
    out_ += '"' + JsonEscape(Cp936ToUtf8(cp936Value)) + '"';
    return *this;
}

Json &Json::Number(std::string_view key, double value) {
    Key(key);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    out_ += buf;
    return *this;
}

Json &Json::Int(std::string_view key, long long value) {
    Key(key);
    out_ += std::to_string(value);
    return *this;
}

Json &Json::Bool(std::string_view key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
    return *this;
}

Json &Json::Null(std::string_view key) {
    Key(key);
    out_ += "null";
    return *this;
}

void Json::PrintOut() const {
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    std::fputc('\n', stdout);
}

} // namespace norvex::cli
