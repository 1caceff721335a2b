#include "app/cli/Cli.h"

#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "nettools/LookupTool.h"
#include "platform/Codepage.h"

namespace norvex::cli {
namespace {

int RunIp(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() != 1)
        return UsageError("ip");
    std::string name = Utf8ToCp936(args[0]);
    // Each --db file is read in the order given; a bare name means the current folder.
    // Without --db, the files of the settings (IPDATA Files) as the window's IP tool
    // uses them, else the usual search.
    std::string db;
    SettingsRecord settings;
    if (opt.db.empty()) {
        settings.IpDbFiles = ReadTextSetting(CInitFile(), Setting::IpDbFiles);
        db = IpDatabaseList(settings);
    }
    for (const std::string &f : opt.db) {
        if (!db.empty())
            db += ';';
        db += f.find('/') == std::string::npos ? "./" + f : f;
    }
    IpLookupParts parts;
    std::string text = IpLookupText(name, db, &parts);
    if (opt.json) {
        Json j;
        j.BeginObject().String("name", name).String("localIp", parts.localIp);
        if (parts.dbOpen)
            j.String("database", parts.dbPath);
        else
            j.Null("database");
        j.BeginArray("addresses");
        for (const auto &[addr, where] : parts.addresses) {
            j.BeginObject().String("address", addr);
            if (parts.dbOpen)
                j.String("location", where);
            j.EndObject();
        }
        j.EndArray().String("text", text).EndObject().PrintOut();
    } else {
        Print(text);
        if (text.empty() || text.back() != '\n')
            Print("\n");
    }
    // Files named (on the command line or in the settings) that give nothing are told.
    const bool named = !opt.db.empty() || !settings.IpDbFiles.empty();
    if (!parts.dbOpen && named)
        PrintError("norvex-cli: cannot use the IP database " + db);
    if (parts.addresses.empty())
        return kNothing;
    // A database named that could place none of the addresses is a failure.
    bool located = false;
    for (const auto &[addr, where] : parts.addresses)
        located = located || !where.empty();
    return !named || located ? kOk : kNothing;
}

Registrar reg({"ip", "NAME",
               "addresses of NAME with their locations (--db FILE: IP database; without it the "
               "settings' [IPDATA] Files, else the usual search)",
               RunIp});

} // namespace
} // namespace norvex::cli
