#pragma once
// A newer engine definitions file from the update server, under the update's own rules:
// "/engines.json" with its signature "/engines.json.sig", the Ed25519 signature by a
// trusted update key (the built-in one or the administrator's list) of
//     "norvex-engines v1\n" FILE
// (so a program's signature cannot pass for a definitions file, nor the reverse).  The
// file must read as definitions and carry a "version" above the one kept; it then
// replaces engines-update.json beside the settings in one step.
#include <stop_token>
#include <string>
#include <string_view>

namespace norvex {

enum class EnginesUpdateStep {
    Updated,
    NotNewer,       // the server's version is not above the kept one
    NoFile,         // the definitions file could not be fetched
    NoSignature,    // its signature could not be fetched
    BadSignature,   // not signed by a trusted key, or not these bytes
    NotDefinitions, // signed, but not a definitions file this program reads
    WriteFailed,    // the kept file could not be replaced
};

struct EnginesUpdateResult {
    EnginesUpdateStep step = EnginesUpdateStep::NoFile;
    int offered = 0; // the server file's version
    int kept = 0;    // the version kept before (0 for none)
    std::string detail;
};

std::string EnginesSignedMessage(std::string_view file);

EnginesUpdateResult UpdateEngineDefsFromServer(std::stop_token stop = {});

// The result in the program's words.
std::string EnginesUpdateText(const EnginesUpdateResult &r);

} // namespace norvex
