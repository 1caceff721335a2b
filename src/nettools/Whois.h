#pragma once
// Whois client: the suffix table, one exchange over the whois protocol, and the
// referral from a registry's answer to the registrar's own server.
#include "core/WorkerThreads.h"
#include <cstddef>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace norvex {

// How a whole query went, for callers that say more than the record text.
enum class WhoisStatus {
    Answered, // a server answered with text
    Refused,  // the name holds characters no domain name has (nothing was sent)
    NoServer, // no server is known for the name's suffix (nothing was sent)
    NoAnswer, // every exchange failed or gave nothing
};

// Limits of one exchange; tests shorten them, the window passes its stop token.
struct WhoisOptions {
    int connectMs = 15000;
    int sendMs = 6000;
    int recvMs = 6000;
    int totalMs = 120000;        // a server dripping bytes ends here at the latest
    size_t maxAnswer = 4u << 20; // bytes kept of one answer
    // The process's stop token by default, so that a query ends when the program does.
    std::stop_token stop = WorkerThreads::Instance().Token();
    std::vector<std::string> *asked = nullptr; // when set, receives each server asked
    WhoisStatus *status = nullptr;             // when set, receives how GetWhois went
    std::string *queried = nullptr;            // when set, receives the name as sent
    bool *cut = nullptr; // when set, receives whether an answer was cut at maxAnswer
};

// Constructing one fills the process-wide table the first time.
class CWhois {
public:
    CWhois();
    virtual ~CWhois();
};

// One registry row of the whois table. `id` is the row's own for good: the endpoints key
// "whois.g<id>" names it, so a new row takes the next free id and no row is renumbered
// when rows are added, moved or removed.
struct WhoisRegistry {
    int id;
    const char *host; // the registry's whois server, unless the endpoints file says otherwise
    std::vector<const char *> suffixes; // ".com", ".com.cn"; internationalised ones in ASCII form
    bool referral = false;              // its answers name the registrar's server, asked next
};
// Every registry, in the table's order.
const std::vector<WhoisRegistry> &WhoisRegistries();
// Suffix -> registry id of `registries`.
std::map<std::string, int> WhoisSuffixTable(const std::vector<WhoisRegistry> &registries);
// The endpoints key that overrides the registry's server: "whois.g<id>".
std::string WhoisEndpointKey(const WhoisRegistry &registry);

// Suffix key (".com", ".com.cn") -> registry id (server group).  Filled by CWhois.
const std::map<std::string, int> &WhoisServerTable();
// The highest registry id; ids run from 1 to it.
int WhoisGroupCount();
// Host of registry `group`: the endpoints row "whois.g<N>", else the registry's server;
// empty for an id no row has.
std::string WhoisGroupHost(int group);
// Hosts of the registries marked `referral` (.com/.net, .cc), in the table's order.
std::vector<std::string> ReferralServers();

// The server for the domain's last two labels, else its last label; empty when none.
std::string GetWhoisServer(const std::string &domain);
// One exchange; true when the request was sent, `answer` then holds what arrived.
bool QueryWhoisServer(const std::string &server, std::string &answer, const std::string &domain,
                      const WhoisOptions &opt = {});
// Asks a referral registry and takes the registrar's server from its answer.  False
// only when no server is known for the domain.
bool QueryWithReferral(const std::string &domain, std::string &server, std::string &firstAnswer,
                       const WhoisOptions &opt = {});
// The registrar's server named in a registry answer; found: true, `server` trimmed
// (possibly empty).
bool FindReferralServer(std::string_view answer, std::string &server);
// The record text: registrar's answer then registry's answer.  An internationalised
// name is looked up and sent in its ASCII form; a name holding control characters, a
// '?' or a label without an ASCII form is refused (false, empty text).  A registry
// whose first answer ran out of time is not asked a second time.
bool GetWhois(const std::string &domain, std::string &text, const WhoisOptions &opt = {});

} // namespace norvex
