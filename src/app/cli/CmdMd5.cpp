#include "app/cli/Cli.h"

#include "nettools/MD5Context.h"
#include "platform/Codepage.h"

namespace norvex::cli {
namespace {

int RunMd5(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() != 1)
        return UsageError("md5");
    // The terminal's UTF-8 becomes the program's code page 936 before hashing.
    std::string text = Utf8ToCp936(args[0]);
    if (text.empty()) {
        PrintError("norvex-cli: nothing to hash");
        return kNothing;
    }
    Md5Forms f = Md5FormsOf(text);
    if (opt.json) {
        Json j;
        j.BeginObject()
            .String("upper32", f.upper32)
            .String("lower32", f.lower32)
            .String("upper16", f.upper16)
            .String("lower16", f.lower16)
            .EndObject()
            .PrintOut();
        return kOk;
    }
    PrintLine("32位(大): " + f.upper32);
    PrintLine("32位(小): " + f.lower32);
    PrintLine("16位(大): " + f.upper16);
    PrintLine("16位(小): " + f.lower16);
    return kOk;
}

Registrar reg({"md5", "TEXT", "MD5 of TEXT (as code page 936 bytes) in its four forms", RunMd5});

} // namespace
} // namespace norvex::cli
