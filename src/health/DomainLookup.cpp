/*
 * Checks one domain's registration. It asks the registry's RDAP record first, then the registrar's
 * RDAP record when the registry gives no expiry, and whois with referral otherwise. A shared
 * ServerGate limits the queries that enter one server and keeps the pauses imposed by 429 or quota
 * answers. Every path that reaches a server ends in Finish, which fills the days left and the
 * reason a date is unknown.
 */
#include "health/DomainLookup.h"

#include "health/RdapBootstrap.h"
#include "health/RdapFacts.h"
#include "health/WhoisFacts.h"
#include "platform/Clock.h"
#include "platform/Http.h"
#include "platform/Ascii.h"
#include "platform/Text.h"

#include <ctime>

namespace norvex {
namespace {

enum class RdapOutcome { Answer, NoAnswer, Paused };

struct RdapGot {
    RdapOutcome outcome = RdapOutcome::NoAnswer;
    std::optional<RdapDomain> domain;
};

// Returns Paused when the gate already pauses the server or it answers 429, which starts a pause
// of kServerPause. Returns NoAnswer when no place is given, the request fails or is not 200, or
// the record holds no fact. Returns Answer otherwise.
RdapGot FetchRdap(const std::string &url, const std::string &domain, bool httpsOnly,
                  const DomainLookupOptions &opt, ServerGate &gate) {
    RdapGot got;
    std::string server = ServerKey(url);
    if (gate.Paused(server)) {
        got.outcome = RdapOutcome::Paused;
        return got;
    }
    ServerGate::Place place = gate.Enter(server, opt.whois.stop);
    if (!place)
        return got;
    HttpRequest req;
    req.url = url;
    req.extraHeader = "Accept: application/rdap+json";
    req.agent = "norvex";
    req.connectTimeoutMs = opt.rdapConnectMs;
    req.totalTimeoutMs = opt.rdapTotalMs;
    // 2u << 20 is 2097152 bytes, a 2 MiB cap on the record.
    req.maxBody = 2u << 20;
    req.maxRedirects = 3;
    req.httpsOnly = httpsOnly;
    req.caFile = opt.caFile;
    req.stop = opt.whois.stop;
    HttpResult r = HttpGet(req);
    if (r.status == 429) {
        gate.BackOff(server, kServerPause,
                     std::string(U8(u8"RDAP 服务器 ")) + server +
                         U8(u8" 要求暂停查询（HTTP 429），15 分钟内不再询问"));
        got.outcome = RdapOutcome::Paused;
        return got;
    }
    if (!r.ok || r.status != 200)
        return got;
    got.domain = ParseRdapDomain(r.body, domain);
    if (got.domain && got.domain->facts.Any())
        got.outcome = RdapOutcome::Answer;
    return got;
}

// Accepts only lower-case ASCII letters, digits, hyphens and dots, at most 253 characters. The
// name needs a dot, no leading dot and no empty label, so a name with non-ASCII letters fails
// here.
bool IsLdhDomain(const std::string &d) {
    if (d.empty() || d.size() > 253 || d.find('.') == std::string::npos)
        return false;
    for (char c : d)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return false;
    return d.front() != '.' && d.find("..") == std::string::npos;
}

// Always recomputes daysLeft. An error makes the reason NotAnswered whatever was set before. A
// success keeps a NotUnderstood set by the caller and otherwise marks a missing expiry
// NotPublished.
void Finish(DomainCheck &check) {
    check.daysLeft = DaysLeft(check.facts);
    if (!check.Ok())
        check.unknown = UnknownDate::NotAnswered;
    else if (!check.facts.expires && check.unknown == UnknownDate::None)
        check.unknown = UnknownDate::NotPublished;
}

} // namespace

// Only spaces and tabs are trimmed at the front, but at the back every dot goes too: "
// Example.COM.. " becomes "example.com".
std::string NormalizeDomain(std::string_view domain) {
    while (!domain.empty() && (domain.front() == ' ' || domain.front() == '\t'))
        domain.remove_prefix(1);
    while (!domain.empty() &&
           (domain.back() == ' ' || domain.back() == '\t' || domain.back() == '.'))
        domain.remove_suffix(1);
    return AsciiLower(domain);
}

// Counts from the local calendar day, not the hour: an expiry of tomorrow gives 1, and one of
// yesterday gives -1.
std::optional<int64_t> DaysLeft(const DomainFacts &facts) {
    if (!facts.expires)
        return std::nullopt;
    std::tm now = Clock().LocalNow();
    CivilDate today{now.tm_year + 1900, now.tm_mon + 1, now.tm_mday};
    return DaysBetween(today, *facts.expires);
}

bool IsQuotaAnswer(std::string_view answer) {
    // Refusals are short; a full record that mentions a limit is not one.
    if (answer.size() > 2048)
        return false;
    std::string low = AsciiLower(answer);
    for (const char *mark : {"quota exceeded", "query limit", "limit exceeded", "too many queries",
                             "too many requests", "rate limit", "exceeded the maximum",
                             "try again later"})
        if (low.find(mark) != std::string::npos)
            return true;
    return false;
}

bool HasExpiryLabel(std::string_view answer) {
    std::string low = AsciiLower(answer);
    for (const char *mark : {"expir", "paid-till", "valid until", "renewal date", "free-date"})
        if (low.find(mark) != std::string::npos)
            return true;
    return false;
}

DomainCheck CheckDomain(const std::string &asked, const DomainLookupOptions &opt) {
    DomainCheck check;
    check.checkedAt = Clock().UtcNow();
    std::string domain = NormalizeDomain(asked);
    check.facts.domain = domain;
    if (!IsLdhDomain(domain)) {
        check.error = U8(u8"域名格式不正确");
        check.unknown = UnknownDate::NotUnderstood;
        return check;
    }
    // Without a shared gate, a new one lives only for this call, so its pauses do not reach other
    // checks.
    std::shared_ptr<ServerGate> own = opt.gate ? opt.gate : std::make_shared<ServerGate>();
    ServerGate &gate = *own;
    // Holds the RDAP pause reason, which is reported if whois cannot be queried either.
    std::string pausedWhy;

    if (std::string base = RdapBaseFor(domain); !base.empty()) {
        RdapGot registry = FetchRdap(base + "domain/" + domain, domain, false, opt, gate);
        if (registry.outcome == RdapOutcome::Paused)
            pausedWhy = gate.Paused(ServerKey(base)).value_or("");
        // An RDAP answer ends the check; whois is asked only when RDAP pauses, fails or gives no
        // facts.
        if (registry.outcome == RdapOutcome::Answer) {
            check.server = base;
            DomainFacts facts = registry.domain->facts;
            // The registrar's record only when the registry withholds the date; only
            // over https, since the link comes from an answer we do not control.
            const std::string &link = registry.domain->registrarLink;
            if (!facts.expires && link.rfind("https://", 0) == 0) {
                RdapGot registrar = FetchRdap(link, domain, true, opt, gate);
                if (registrar.outcome == RdapOutcome::Answer) {
                    facts = MergeFacts(registrar.domain->facts, facts);
                    check.server = link;
                }
            }
            check.facts = facts;
            Finish(check);
            return check;
        }
    }

    // Whois: the registry's answer names the registrar's server for thin registries.
    CWhois filled;
    std::string registryServer = GetWhoisServer(domain);
    // A paused whois server is not asked, and its pause reason becomes the error.
    if (auto why = gate.Paused(registryServer)) {
        check.error = *why;
        Finish(check);
        return check;
    }
    std::string server, registryAnswer;
    bool queried;
    {
        ServerGate::Place place = gate.Enter(registryServer, opt.whois.stop);
        queried = place && QueryWithReferral(domain, server, registryAnswer, opt.whois);
    }
    if (!queried) {
        check.error = !pausedWhy.empty() ? pausedWhy : U8(u8"没有可查询此域名后缀的服务器");
        Finish(check);
        return check;
    }
    // A refusal pauses the registry server for kServerPause and ends the check with that reason.
    if (IsQuotaAnswer(registryAnswer)) {
        std::string why = std::string(U8(u8"whois 服务器 ")) + registryServer +
                          U8(u8" 回答查询次数已达上限，15 分钟内不再询问");
        gate.BackOff(registryServer, kServerPause, why);
        check.error = why;
        Finish(check);
        return check;
    }
    std::string registrarAnswer;
    // A referral back to the registry server that already answered is not queried twice.
    bool askedRegistry = !registryAnswer.empty() && server == registryServer;
    if (!server.empty() && !askedRegistry && !gate.Paused(server)) {
        ServerGate::Place place = gate.Enter(server, opt.whois.stop);
        if (place)
            QueryWhoisServer(server, registrarAnswer, domain, opt.whois);
        if (IsQuotaAnswer(registrarAnswer)) {
            gate.BackOff(server, kServerPause,
                         std::string(U8(u8"whois 服务器 ")) + server +
                             U8(u8" 回答查询次数已达上限，15 分钟内不再询问"));
            // The refusal text is dropped so it is not parsed as facts; the registry's answer
            // still counts.
            registrarAnswer.clear();
        }
    }
    DomainFacts registry = ExtractWhoisFacts(registryAnswer, domain);
    DomainFacts registrar = ExtractWhoisFacts(registrarAnswer, domain);
    // Registrar facts win field by field, and the domain and source are then set whatever the
    // answers held.
    check.facts = MergeFacts(registrar, registry);
    check.facts.domain = domain;
    check.facts.source = FactsSource::Whois;
    check.server = registrarAnswer.empty() ? registryServer : server;
    // No text from either server counts as a timeout; text without any fact counts as no
    // registration found.
    if (registryAnswer.empty() && registrarAnswer.empty())
        check.error = U8(u8"查询超时或服务器没有回答");
    else if (!check.facts.Any())
        check.error = U8(u8"没有找到该域名的注册信息");
    // Set before Finish, which keeps NotUnderstood over NotPublished.
    if (check.Ok() && !check.facts.expires &&
        (HasExpiryLabel(registryAnswer) || HasExpiryLabel(registrarAnswer)))
        check.unknown = UnknownDate::NotUnderstood;
    Finish(check);
    return check;
}

} // namespace norvex
