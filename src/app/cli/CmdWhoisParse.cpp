#include "app/cli/CmdWhoisParse.h"

#include "app/cli/DomainFactsOut.h"
#include "health/DomainLookup.h"
#include "health/RdapFacts.h"
#include "health/WhoisFacts.h"
#include "platform/Codepage.h"

#include "platform/Fd.h"
#include "platform/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace norvex::cli {

int RunWhoisParse(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() != 3 || args[0] != "--parse" || args[1].empty() || args[2].empty())
        return UsageError("whois");
    // A saved answer is a regular file; a device or a FIFO could feed or block for ever.
    // Read at most the network's cap and say when the file held more.
    constexpr size_t kCap = 4u << 20;
    Fd fd(::open(args[1].c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
        PrintError("无法读取文件：" + Utf8ToCp936(args[1]));
        return kNothing;
    }
    if (!S_ISREG(st.st_mode)) {
        PrintError("不是普通文件，无法读取：" + Utf8ToCp936(args[1]));
        return kNothing;
    }
    std::string raw(kCap + 1, '\0');
    size_t got = 0;
    bool read = ReadFull(fd.Get(), raw.data(), raw.size(), got);
    raw.resize(got);
    if (!read) {
        PrintError("无法读取文件：" + Utf8ToCp936(args[1]));
        return kNothing;
    }
    if (raw.size() > kCap) {
        raw.resize(kCap);
        PrintError("norvex-cli: 文件超过 4 MiB，只读取了前 4 MiB。");
    }
    std::string domain = NormalizeDomain(args[2]);

    DomainFacts facts;
    if (LooksLikeRdapJson(raw)) {
        if (auto rdap = ParseRdapDomain(raw, domain))
            facts = rdap->facts;
    } else {
        facts = ExtractWhoisFacts(raw, domain);
    }
    facts.domain = domain;
    if (facts.source == FactsSource::None)
        facts.source = FactsSource::Rdap; // an RDAP text that is not a domain object
    if (opt.json)
        PrintJson(FactsJson(facts));
    else
        PrintFactsText(facts, false, std::nullopt);
    return facts.Any() ? kOk : kNothing;
}

} // namespace norvex::cli
