#pragma once
// The command line's shared parts: the registry of subcommands, the options every
// subcommand takes, output converted from code page 936 to UTF-8, and the builder of
// --json documents.
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace norvex::cli {

enum ExitCode { kOk = 0, kNothing = 1, kUsage = 2 };

struct Options {
    std::string ini;             // --ini FILE
    std::string endpoints;       // --endpoints FILE
    std::vector<std::string> db; // --db FILE, as often as given
    std::string history;         // --history FILE
    bool json = false;           // --json
    // The index in the command's arguments from which they followed "--": words there are
    // arguments even when they start with '-'.
    size_t literalFrom = static_cast<size_t>(-1);
};

struct Command {
    const char *name;
    const char *usage;   // arguments, e.g. "[--links] SITE"
    const char *summary; // one line for --help
    // args: what followed the subcommand, global options removed; text is UTF-8.
    std::function<int(const Options &, const std::vector<std::string> &)> run;
};

// Registers a subcommand; used by the Cmd*.cpp files through a static Registrar.
void Register(Command cmd);
// A command with options of its own declares them on its CLI11 subcommand; they are
// parsed there and taken out of the arguments `run` sees.
using OptionDeclarer = std::function<void(CLI::App &)>;
void Register(Command cmd, OptionDeclarer declare);
struct Registrar {
    explicit Registrar(Command cmd) { Register(std::move(cmd)); }
    Registrar(Command cmd, OptionDeclarer declare) { Register(std::move(cmd), std::move(declare)); }
};

// Writes code-page-936 program text to stdout as UTF-8.
void Print(std::string_view cp936);
void PrintLine(std::string_view cp936);
// Writes an error (code page 936) to stderr as UTF-8.
void PrintError(std::string_view cp936);
// Writes UTF-8 text to stdout / stderr as it is; on a terminal, control characters from
// outside (C0, DEL, C1) are shown instead of obeyed.  Every human-readable output goes
// through these or through Print*.
void WriteUtf8(std::string_view utf8);
void WriteUtf8Error(std::string_view utf8);
// The program's own summaries of outside text (domain facts, history rows) are never a
// byte-exact record: their control characters are shown wherever they go.
void WriteShown(std::string_view utf8);
// Prints the usage line of `name` to stderr and returns kUsage.
int UsageError(const char *name);

// Builds a --json document in the order of the calls (nlohmann ordered_json); values
// given as code page 936 are converted to UTF-8.  A number that is not finite is null.
class Json {
public:
    Json &BeginObject();
    Json &EndObject();
    Json &BeginArray(std::string_view key = {});
    Json &EndArray();
    // Names the next value of the open object (BeginObject, BeginArray without a key,
    // StringValue).
    Json &Key(std::string_view key);
    Json &String(std::string_view key, std::string_view cp936Value);
    Json &StringValue(std::string_view cp936Value);
    Json &Number(std::string_view key, double value);
    Json &Int(std::string_view key, long long value);
    Json &Bool(std::string_view key, bool value);
    Json &Null(std::string_view key);
    Json &ObjectIn(std::string_view key); // "key": {
    const nlohmann::ordered_json &Document() const { return root_; }
    std::string Text() const { return JsonText(root_); }
    void PrintOut() const; // writes the document and a newline to stdout

    // One line of JSON: UTF-8 kept as it is, DEL and the C1 controls escaped like the
    // C0 ones (some terminals obey them), bytes that are not UTF-8 replaced.
    static std::string JsonText(const nlohmann::ordered_json &doc);

private:
    void Put(nlohmann::ordered_json value, bool open);
    nlohmann::ordered_json root_;
    std::vector<nlohmann::ordered_json *> open_; // innermost last
    std::string key_;
};

} // namespace norvex::cli
