#pragma once
// The scraped search engines as data: for each engine and query (site: and link:) the
// address asked, the markers the count sits between and how it is read out.  The
// built-in definitions are the program's own values; a signed file from the update
// server (engines-update.json) and then the user's file (engines.json), both beside
// the settings file, may mend an engine, switch one off or add one.  Texts are code
// page 936 inside; the files are UTF-8 JSON.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// A count's extra reading after the cut (SeoEngines.h).
enum class EngineCountReading { Plain, Yodao, Live };

struct EngineQuery {
    bool asked = false;
    std::string endpointKey;  // the endpoints file's key of the engine's address
    std::string base;         // the address when that key is not known (added engines)
    std::string path;         // printf template with one %s for the host, %% for %
    std::string firstMarker;  // the count follows it
    std::string secondMarker; // tried when the first is missing; empty for none
    std::string endMarker;    // the count ends before it; empty for none
};

struct EngineDef {
    std::string name;  // "baidu"; for an added engine its own ("bing")
    std::string label; // as the program names it ("百度")
    bool enabled = true;
    bool builtIn = false; // one of the seven of the SEO table
    EngineCountReading reading = EngineCountReading::Plain;
    EngineQuery query[2]; // 0 site:, 1 link:
};

// The seven engines exactly as the program has always asked them.
std::vector<EngineDef> BuiltInEngineDefs();

// What reading a definitions file gave.
struct EngineDefsResult {
    bool ok = false;   // the file was read and applied (possibly with skipped entries)
    int version = 0;   // the file's "version"
    std::vector<std::string> problems; // why an entry or the file was left out (program text)
};

// Applies a definitions file (UTF-8 JSON) onto `defs`: an entry naming an engine there
// changes what it gives (label, enabled, site/links; "links": null stops that query),
// an entry with another name adds an engine (it needs "label" and "site").  An entry
// with a fault is skipped whole and named in the problems; a file that is not JSON of
// this shape changes nothing.
EngineDefsResult ApplyEngineDefs(std::string_view json, std::vector<EngineDef> &defs);

// The definitions in use (a copy): the built-in ones, then the update server's file, then
// the user's file.  The files are read again when one of them changed on disk.
std::vector<EngineDef> CurrentEngineDefs();
void ReloadEngineDefs();
// The problems the last read found, per file ("engines.json: ...").
std::vector<std::string> EngineDefsProblems();
std::optional<EngineDef> FindEngineDef(std::string_view name);

std::string UserEnginesPath();    // engines.json beside the settings file
std::string UpdatedEnginesPath(); // engines-update.json beside the settings file

// The full request template of a query: the engine's address (any "%" doubled) and the
// path.  Empty when the query is not asked.
std::string EngineRequestTemplate(const EngineQuery &q);

} // namespace norvex
