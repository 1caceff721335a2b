#include "app/cli/Cli.h"

#include "app/cli/CliHistory.h"
#include "history/HistoryFile.h"
#include "notify/LiveUpdate.h"

#include "platform/Codepage.h"
#include "platform/Endpoints.h"
#include "platform/Paths.h"

#include <CLI/CLI.hpp>

#include <cctype>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace norvex::cli {
namespace {

std::vector<Command> &Registry() {
    static std::vector<Command> commands;
    return commands;
}

std::map<std::string, OptionDeclarer, std::less<>> &Declarers() {
    static std::map<std::string, OptionDeclarer, std::less<>> declarers;
    return declarers;
}

const Command *Find(std::string_view name) {
    for (const Command &c : Registry())
        if (name == c.name)
            return &c;
    return nullptr;
}

void PrintHelp(FILE *to) {
    std::vector<Command> sorted = Registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command &a, const Command &b) { return std::strcmp(a.name, b.name) < 0; });
    std::fprintf(to, "Usage: norvex-cli [--ini FILE] [--endpoints FILE] [--db FILE] "
                     "[--history FILE] [--json] COMMAND [ARGS]\n"
                     "       norvex-cli help [COMMAND]\n\n"
                     "Runs Norvex's tools without a window, on the same settings file.\n\n"
                     "Commands:\n");
    // Summaries wrap at word boundaries so that each line stays within 80 columns.
    const size_t width = 80 - 31;
    for (const Command &c : sorted) {
        std::string head = std::string(c.name) + " " + c.usage;
        std::string summary = c.summary;
        std::string line;
        bool first = true;
        // A command line wider than its column stands alone, the summary below it.
        if (head.size() > 28) {
            std::fprintf(to, "  %s\n", head.c_str());
            head.clear();
        }
        auto flush = [&] {
            std::fprintf(to, "  %-28s %s\n", first ? head.c_str() : "", line.c_str());
            first = false;
            line.clear();
        };
        size_t pos = 0;
        while (pos < summary.size()) {
            size_t end = summary.find(' ', pos);
            std::string word = summary.substr(pos, end == std::string::npos ? end : end - pos);
            pos = end == std::string::npos ? summary.size() : end + 1;
            if (!line.empty() && line.size() + 1 + word.size() > width)
                flush();
            line += (line.empty() ? "" : " ") + word;
        }
        if (!line.empty() || first)
            flush();
    }
    std::fprintf(to,
                 "\nOptions:\n"
                 "  --ini FILE        settings file to use instead of the usual one ($NORVEX_INI)\n"
                 "  --endpoints FILE  service addresses to use (see endpoints.ini)\n"
                 "  --db FILE         IP database (QQWry.Dat, .ipdb, .mmdb); may be repeated\n"
                 "  --history FILE    history database to use instead of the usual one\n"
                 "  --json            machine-readable output\n"
                 "  -h, --help        this text (help COMMAND: one command's usage)\n\n"
                 "Options may stand before or after the command, as --ini FILE or\n"
                 "--ini=FILE; words after -- are the command's own, whatever they look like.\n"
                 "Exit status: 0 success, 1 nothing found or failed, 2 bad usage.\n");
}

void PrintCommandHelp(const Command &c) {
    std::printf("usage: norvex-cli %s %s\n  %s\n", c.name, c.usage, c.summary);
}

// The options every command takes, declared on the program and again on each command so
// that they may stand before or after it; in both places --ini=FILE and --ini FILE.
class GlobalOptions {
public:
    explicit GlobalOptions(CLI::App &app) {
        auto single = [&](const char *name, const char *what) {
            return app.add_option(name)->description(what)->type_name("FILE")->multi_option_policy(
                CLI::MultiOptionPolicy::TakeLast);
        };
        ini_ = single("--ini", "settings file");
        endpoints_ = single("--endpoints", "service addresses");
        history_ = single("--history", "history database");
        // Repeatable, one file each time: "--db A --db B", never "--db A B".
        db_ = app.add_option("--db")
                  ->description("IP database")
                  ->type_name("FILE")
                  ->allow_extra_args(false)
                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        json_ = app.add_flag("--json")->description("machine-readable output");
    }
    // Adds what was given here to `opt`: a later file wins, databases add up.
    void Into(Options &opt) const {
        auto last = [](const CLI::Option *o, std::string &into) {
            if (o->count() > 0 && !o->results().empty())
                into = o->results().back();
        };
        last(ini_, opt.ini);
        last(endpoints_, opt.endpoints);
        last(history_, opt.history);
        for (const std::string &file : db_->results())
            opt.db.push_back(file);
        if (json_->count() > 0)
            opt.json = true;
    }

private:
    CLI::Option *ini_ = nullptr;
    CLI::Option *endpoints_ = nullptr;
    CLI::Option *history_ = nullptr;
    CLI::Option *db_ = nullptr;
    CLI::Option *json_ = nullptr;
};

// The first word of `args` that looks like a long option the command does not take, or
// "". A command's options are the ones its usage line and summary name; the updater's own
// command line is an argument whatever it looks like.
std::string UnknownOption(const Command &c, const std::vector<std::string> &args) {
    std::string named = std::string(c.usage) + " " + c.summary;
    for (const std::string &a : args) {
        if (a.size() < 3 || a.compare(0, 2, "--") != 0 || IsUpdaterCommandLine(a))
            continue;
        std::string name = a.substr(0, a.find('='));
        size_t at = named.find(name);
        while (at != std::string::npos) {
            size_t end = at + name.size();
            if (end == named.size() ||
                !(std::isalnum(static_cast<unsigned char>(named[end])) || named[end] == '-'))
                break;
            at = named.find(name, end);
        }
        if (at == std::string::npos)
            return a;
    }
    return {};
}

} // namespace

void Register(Command cmd) {
    Registry().push_back(std::move(cmd));
}

void Register(Command cmd, OptionDeclarer declare) {
    Declarers()[cmd.name] = std::move(declare);
    Register(std::move(cmd));
}

int UsageError(const char *name) {
    if (const Command *c = Find(name))
        std::fprintf(stderr, "usage: norvex-cli %s %s\n", c->name, c->usage);
    else
        std::fprintf(stderr, "usage: norvex-cli COMMAND [ARGS] (see --help)\n");
    return kUsage;
}

int Main(int argc, char **argv) {
    CLI::App app{"", "norvex-cli"};
    // The help texts are the program's own (PrintHelp and each command's usage line), so
    // -h and --help reach the code below as plain words.
    app.set_help_flag();
    app.allow_extras();
    // One command per run: a later word that names a command is that command's argument
    // ("md5 seo" hashes "seo").
    app.require_subcommand(0, 1);
    GlobalOptions before(app);
    std::vector<std::pair<CLI::App *, const Command *>> commands;
    for (const Command &c : Registry()) {
        CLI::App *sub = app.add_subcommand(c.name);
        if (auto d = Declarers().find(c.name); d != Declarers().end())
            d->second(*sub);
        commands.emplace_back(sub, &c);
    }
    CLI::App *helpCmd = app.add_subcommand("help");
    std::vector<std::pair<CLI::App *, GlobalOptions>> after;
    for (CLI::App *sub : app.get_subcommands({})) {
        sub->set_help_flag();
        sub->allow_extras();
        after.emplace_back(sub, GlobalOptions(*sub));
    }
    // Words after "--" are the command's arguments whatever they look like; the parser
    // sees only what stands before it.
    std::vector<std::string> words(argv + 1, argv + argc);
    std::vector<std::string> literal;
    if (auto mark = std::find(words.begin(), words.end(), "--"); mark != words.end()) {
        literal.assign(mark + 1, words.end());
        words.erase(mark, words.end());
    }
    std::reverse(words.begin(), words.end()); // the order CLI::App::parse takes
    try {
        app.parse(words);
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "norvex-cli: %s (see --help)\n", e.what());
        return kUsage;
    }

    std::vector<std::string> stray = app.remaining();
    std::vector<CLI::App *> chosen = app.get_subcommands();
    if (!stray.empty()) {
        const std::string &first = stray.front();
        if (first == "-h" || first == "--help") {
            PrintHelp(stdout);
            return kOk;
        }
        if (!first.empty() && first[0] == '-')
            std::fprintf(stderr, "norvex-cli: unknown option '%s' (see --help)\n", first.c_str());
        else
            std::fprintf(stderr, "norvex-cli: unknown command '%s' (see --help)\n", first.c_str());
        return kUsage;
    }
    if (chosen.empty() && !literal.empty()) {
        std::fprintf(stderr, "norvex-cli: unknown command '%s' (see --help)\n",
                     literal.front().c_str());
        return kUsage;
    }
    if (chosen.empty()) {
        PrintHelp(stderr);
        return kUsage;
    }
    CLI::App *sub = chosen.front();
    std::vector<std::string> args = sub->remaining();
    if (sub == helpCmd) {
        args.insert(args.end(), literal.begin(), literal.end());
        if (args.empty()) {
            PrintHelp(stdout);
            return kOk;
        }
        const Command *cmd = args.size() == 1 ? Find(args.front()) : nullptr;
        if (!cmd) {
            std::fprintf(stderr, "norvex-cli: unknown command '%s' (see --help)\n",
                         args.front().c_str());
            return kUsage;
        }
        PrintCommandHelp(*cmd);
        return kOk;
    }
    const Command *cmd = nullptr;
    for (const auto &[owner, c] : commands)
        if (owner == sub)
            cmd = c;

    Options opt;
    before.Into(opt);
    for (const auto &[owner, options] : after)
        if (owner == sub)
            options.Into(opt);
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        std::find(args.begin(), args.end(), "-h") != args.end()) {
        PrintCommandHelp(*cmd);
        return kOk;
    }
    std::string unknown = UnknownOption(*cmd, args);
    if (!literal.empty())
        opt.literalFrom = args.size();
    args.insert(args.end(), literal.begin(), literal.end());
    if (!unknown.empty()) {
        std::fprintf(stderr, "norvex-cli: unknown option '%s' for %s\nusage: norvex-cli %s %s\n",
                     unknown.c_str(), cmd->name, cmd->name, cmd->usage);
        return kUsage;
    }
    // The settings file: --ini, else $NORVEX_INI as the desktop program reads it.
    if (!opt.ini.empty())
        SetSettingsFileOverride(opt.ini);
    else if (const char *env = std::getenv("NORVEX_INI"); env && *env)
        SetSettingsFileOverride(env);
    if (!opt.endpoints.empty())
        SetEndpointsFileOverride(opt.endpoints);
    if (!opt.history.empty())
        SetHistoryFileOverride(opt.history);
    InstallCliHistory();
    int status = cmd->run(opt, args);
    // A command whose observation could not be stored (full disk, busy or read-only
    // history) has not done its job: a cron run must see that.
    if (!FinishCliHistory() && status == kOk)
        status = kNothing;
    return status;
}

} // namespace norvex::cli

int main(int argc, char **argv) {
    return norvex::cli::Main(argc, argv);
}
