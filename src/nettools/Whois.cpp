#include "nettools/Whois.h"

#include "nettools/IdnName.h"
#include "platform/Endpoints.h"
#include "platform/Sockets.h"
#include "platform/Text.h"
#include "web/HttpFetch.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace norvex {
namespace {

constexpr bool kReferral = true;

// The internationalised suffixes (".中国", ".香港", ...) are keyed by their ASCII form,
// which is what the suffix lookup sees.
const std::vector<WhoisRegistry> &Groups() {
    static const std::vector<WhoisRegistry> groups = {
        {1, "whois.nic.ac", {".ac"}},
        {2, "whois.nic.af", {".af"}},
        {3, "whois.nic.ag", {".com.ag", ".edu.ag", ".gov.ag", ".net.ag", ".org.ag", ".ag"}},
        {4, "whois.amnic.net", {".am"}},
        {5, "whois.nic.as", {".as"}},
        {6, "whois.nic.at", {".ac.at", ".co.at", ".gv.at", ".or.at", ".at"}},
        {7, "whois.auda.org.au", {".asn.au", ".com.au", ".id.au", ".net.au", ".org.au"}},
        {8, "whois.aunic.net", {".edu.au"}},
        {9, "whois.ripe.net", {".bg",     ".cz",      ".gl",       ".gm",     ".co.hu",  ".info.hu",
                               ".org.hu", ".priv.hu", ".sport.hu", ".tm.hu",  ".hu",     ".lt",
                               ".asn.lv", ".com.lv",  ".conf.lv",  ".edu.lv", ".gov.lv", ".id.lv",
                               ".mil.lv", ".net.lv",  ".org.lv",   ".lv",     ".tm.mc",  ".asso.mc",
                               ".mc",     ".com.mt",  ".edu.mt",   ".net.mt", ".org.mt", ".tm.mt",
                               ".uu.mt",  ".mt",      ".sk",       ".sm",     ".bbs.tr", ".com.tr",
                               ".edu.tr", ".gen.tr",  ".gov.tr",   ".k12.tr", ".mil.tr", ".net.tr",
                               ".nom.tr", ".org.tr",  ".com.ua",   ".edu.ua", ".gov.ua", ".org.ua",
                               ".net.ua", ".va"}},
        {10,
         "whois.registro.br",
         {".agr.br", ".am.br",  ".art.br", ".com.br", ".coop.br", ".esp.br", ".etc.br", ".far.br",
          ".fm.br",  ".g12.br", ".gov.br", ".imb.br", ".ind.br",  ".inf.br", ".mil.br", ".net.br",
          ".org.br", ".psi.br", ".rec.br", ".srv.br", ".tmp.br",  ".tur.br", ".tv.br",  ".edu.br",
          ".nom.br", ".adm.br", ".adv.br", ".arq.br", ".ato.br",  ".bio.br", ".bmd.br", ".cim.br",
          ".cng.br", ".cnt.br", ".ecn.br", ".eng.br", ".eti.br",  ".fnd.br", ".fot.br", ".fst.br",
          ".ggf.br", ".jor.br", ".lel.br", ".mat.br", ".med.br",  ".mus.br", ".not.br", ".ntr.br",
          ".odo.br", ".ppg.br", ".pro.br", ".psc.br", ".qsl.br",  ".trd.br", ".vet.br", ".zlg.br",
          ".br"}},
        {11, "whois.belizenic.bz", {".com.bz", ".net.bz", ".org.bz", ".bz"}},
        {12,
         "whois.cira.ca",
         {".bc.ca", ".mb.ca", ".nb.ca", ".nf.ca", ".ns.ca", ".nt.ca", ".on.ca", ".pe.ca", ".qc.ca",
          ".sk.ca", ".yk.ca", ".ca"}},
        {13, "whois.nic.cd", {".cd"}},
        {14, "whois.nic.cl", {".cl"}},
        {15, "whois.nic.ch", {".ch"}},
        {16, "whois.nic.ck", {".co.ck", ".edu.ck", ".gov.ck", ".net.ck", ".org.ck"}},
        {17, "whois.netcom.cm", {".cm"}},
        {18,
         "whois.cnnic.cn",
         {".edu.cn", ".ac.cn", ".ah.cn", ".bj.cn", ".com.cn",     ".cq.cn",     ".gd.cn", ".gov.cn",
          ".gs.cn",  ".gx.cn", ".gz.cn", ".hb.cn", ".he.cn",      ".hi.cn",     ".hk.cn", ".hl.cn",
          ".hn.cn",  ".jl.cn", ".js.cn", ".mo.cn", ".net.cn",     ".nm.cn",     ".nx.cn", ".ln.cn",
          ".org.cn", ".qh.cn", ".sc.cn", ".sh.cn", ".sn.cn",      ".tj.cn",     ".tw.cn", ".yn.cn",
          ".xj.cn",  ".xz.cn", ".zj.cn", ".cn",    ".xn--fiqs8s", ".xn--fiqz9s"}},
        {19, "whois.nic.cx", {".cx"}},
        {20, "whois.denic.de", {".de"}},
        {21, "whois.dk-hostmaster.dk", {".dk"}},
        {22,
         "whois.usp.ac.fj",
         {".ac.fj", ".biz.fj", ".com.fj", ".gov.fj", ".info.fj", ".mil.fj", ".name.fj", ".net.fj",
          ".org.fj", ".pro.fj", ".school.fj"}},
        {23,
         "whois.rotld.ro",
         {".fo", ".arts.ro", ".com.ro", ".firm.ro", ".info.ro", ".nom.ro", ".nt.ro", ".org.ro",
          ".rec.ro", ".store.ro", ".tm.ro", ".www.ro", ".ro"}},
        {24,
         "whois.nic.fr",
         {".asso.fr", ".com.fr", ".nom.fr", ".prd.fr", ".presse.fr", ".tm.fr", ".fr", ".pm",
          ".re"}},
        {25,
         "whois.channelisles.net",
         {".co.gg", ".gov.gg", ".net.gg", ".org.gg", ".sch.gg", ".gg", ".je"}},
        {26, "whois.adamsnames.tc", {".gs", ".ms", ".tc", ".tf", ".vg"}},
        {27,
         "whois.hkirc.hk",
         {".com.hk", ".edu.hk", ".gov.hk", ".net.hk", ".org.hk", ".xn--j6w193g"}},
        {28, "whois.registry.hm", {".hm"}},
        {29, "whois.weare.ie", {".ie"}},
        {30,
         "whois.isoc.org.il",
         {".ac.il", ".co.il", ".gov.il", ".idf.il", ".k12.il", ".muni.il", ".net.il", ".org.il"}},
        {31,
         "whois.nic.ir",
         {".ac.ir", ".co.ir", ".gov.ir", ".id.ir", ".net.ir", ".org.ir", ".sch.ir", ".ir",
          ".xn--mgba3a4f16a"}},
        {32, "whois.isnic.is", {".is"}},
        {33, "whois.nic.it", {".it"}},
        {34,
         "whois.jprs.jp",
         {".ac.jp", ".ad.jp", ".co.jp", ".ed.jp", ".go.jp", ".ne.jp", ".or.jp", ".geo.jp"}},
        {35,
         "whois.kr",
         {".ac.kr", ".co.kr", ".go.kr", ".ne.kr", ".or.kr", ".pe.kr", ".re.kr", ".seoul.kr",
          ".kyonggi.kr", ".xn--3e0b707e"}},
        {36, "whois.nic.la", {".la"}},
        {37, "whois.nic.li", {".li"}},
        {38, "whois.dns.lu", {".lu"}},
        {39, "whois.mx", {".com.mx", ".edu.mx", ".gob.mx", ".net.mx", ".org.mx", ".mx"}},
        {40, "whois.norid.no", {".no"}},
        {41, "whois.iis.nu", {".nu"}},
        {42, "whois.dns.pl", {".biz.pl", ".com.pl", ".net.pl", ".org.pl", ".pl"}},
        {43,
         "whois.srs.net.nz",
         {".ac.nz", ".co.nz", ".cri.nz", ".gen.nz", ".govt.nz", ".iwi.nz", ".net.nz", ".org.nz",
          ".mil.nz", ".school.nz"}},
        {44, "whois.ripn.net", {".ru", ".com.ru", ".net.ru", ".org.ru", ".pp.ru"}},
        {45, "whois.eu.org", {".eu.org"}},
        {46, "whois.za.net", {".za.net", ".za.org"}},
        {47, "whois.iis.se", {".pp.se", ".press.se", ".org.se", ".se"}},
        {48,
         "whois.sgnic.sg",
         {".com.sg", ".edu.sg", ".gov.sg", ".not.sg", ".org.sg", ".per.sg", ".xn--yfro4i67o",
          ".xn--clchc0ea0b2g2a9gcd"}},
        {49,
         "whois.nic.sh",
         {".com.sh", ".co.sh", ".net.sh", ".org.sh", ".edu.sh", ".gov.sh", ".mil.sh", ".sh"}},
        {50, "whois.register.si", {".si"}},
        {51, "whois.nic.st", {".st"}},
        {52, "whois.tcinet.ru", {".su", ".xn--p1ai"}},
        {53,
         "whois.thnic.co.th",
         {".ac.th", ".co.th", ".go.th", ".in.th", ".mi.th", ".net.th", ".or.th", ".xn--o3cw4h"}},
        {54, "whois.nic.tj", {".tj"}},
        {55, "whois.nic.tm", {".tm"}},
        {56, "whois.tonic.to", {".to"}},
        {57, "tvwhois.verisign-grs.com", {".tv"}},
        {58,
         "whois.twnic.net.tw",
         {".com.tw", ".idv.tw", ".net.tw", ".org.tw", ".xn--kpry57d", ".xn--kprw13d"}},
        {59, "whois.co.ug", {".co.ug", ".or.ug", ".ac.ug", ".sc.ug", ".go.ug", ".ne.ug"}},
        {60, "whois.ja.net", {".ac.uk", ".gov.uk"}},
        {61,
         "whois.nic.uk",
         {".co.uk", ".ltd.uk", ".me.uk", ".net.uk", ".org.uk", ".plc.uk", ".sch.uk"}},
        {62, "whois.uk.co", {".uk.co"}},
        {63, "whois.nic.us", {".us"}},
        {64, "whois.website.ws", {".com.ws", ".edu.ws", ".gov.ws", ".net.ws", ".org.ws", ".ws"}},
        {65,
         "whois.centralnic.com",
         {".br.com", ".cn.com", ".de.com", ".eu.com", ".gb.com", ".gb.net", ".hu.com", ".no.com",
          ".qc.com", ".ru.com", ".sa.com", ".se.com", ".se.net", ".uk.com", ".uk.net", ".us.com",
          ".uy.com", ".za.com"}},
        {66, "whois.verisign-grs.com", {".com", ".net"}, kReferral},
        {67, "whois.pir.org", {".org"}},
        {68, "whois.afilias.net", {".info"}},
        {69, "whois.nic.name", {".name"}},
        {70, "whois.nic.biz", {".biz"}},
        {71, "ccwhois.verisign-grs.com", {".cc"}, kReferral},
        {72, "whois.educause.edu", {".edu"}},
        {73, "whois.nic.mil", {".mil"}},
        {74, "whois.iana.org", {".int"}},
        {75, "whois.nic.coop", {".coop"}},
    };
    return groups;
}

std::map<std::string, int> g_table;
std::map<int, const WhoisRegistry *> g_byId;
std::once_flag g_filled;

bool HasControlChar(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A zero byte in an answer is dropped alone: the text after it in the same chunk (an
// expiry date, say) is kept.
void AppendWithoutNul(void *ctx, const char *data, size_t len) {
    auto *answer = static_cast<std::string *>(ctx);
    for (size_t from = 0; from < len;) {
        const void *nul = std::memchr(data + from, '\0', len - from);
        size_t to = nul ? static_cast<size_t>(static_cast<const char *>(nul) - data) : len;
        answer->append(data + from, to - from);
        from = to + 1;
    }
}

} // namespace

CWhois::CWhois() {
    std::call_once(g_filled, [] {
        g_table = WhoisSuffixTable(Groups());
        for (const WhoisRegistry &r : Groups())
            g_byId[r.id] = &r;
    });
}

CWhois::~CWhois() = default;

const std::map<std::string, int> &WhoisServerTable() {
    return g_table;
}

const std::vector<WhoisRegistry> &WhoisRegistries() {
    return Groups();
}

std::map<std::string, int> WhoisSuffixTable(const std::vector<WhoisRegistry> &registries) {
    std::map<std::string, int> table;
    for (const WhoisRegistry &r : registries)
        for (const char *suffix : r.suffixes)
            table[suffix] = r.id;
    return table;
}

std::string WhoisEndpointKey(const WhoisRegistry &registry) {
    return Format("whois.g%d", registry.id);
}

int WhoisGroupCount() {
    int highest = 0;
    for (const WhoisRegistry &r : Groups())
        highest = std::max(highest, r.id);
    return highest;
}

std::string WhoisGroupHost(int group) {
    CWhois filled;
    auto it = g_byId.find(group);
    if (it == g_byId.end())
        return {};
    return Endpoint(WhoisEndpointKey(*it->second), it->second->host);
}

std::vector<std::string> ReferralServers() {
    std::vector<std::string> out;
    for (const WhoisRegistry &r : Groups())
        if (r.referral)
            out.push_back(WhoisGroupHost(r.id));
    return out;
}

std::string GetWhoisServer(const std::string &domain) {
    CWhois filled;
    std::vector<std::string> parts;
    SplitString(".", domain, parts);
    size_t n = parts.size();
    auto lookup = [](const std::string &key) -> std::string {
        auto it = g_table.find(key);
        return it == g_table.end() ? std::string() : WhoisGroupHost(it->second);
    };
    if (n >= 3) {
        std::string host = lookup("." + parts[n - 2] + "." + parts[n - 1]);
        if (!host.empty())
            return host;
        return lookup("." + parts[n - 1]);
    }
    if (n == 2)
        return lookup("." + parts[1]);
    return {};
}

namespace {

enum class Exchange { Failed, Answered, AnswerTimedOut, ConnectTimedOut };

bool Sent(Exchange e) {
    return e == Exchange::Answered || e == Exchange::AnswerTimedOut;
}

// One exchange.  The two time-outs tell that asking the same server again would only
// wait as long again.
Exchange AskServer(const std::string &server, std::string &answer, const std::string &domain,
                   const WhoisOptions &opt) {
    // A CR or LF in the name would let the user send extra request lines.
    if (HasControlChar(domain))
        return Exchange::Failed;
    std::vector<uint32_t> addr = ResolveIPv4(server, 1);
    if (addr.empty())
        return Exchange::Failed;
    if (opt.asked)
        opt.asked->push_back(server);
    // The request line travels with its terminating zero byte.
    std::string request = domain + "\r\n";
    request.push_back('\0');

    TcpExchangeLimits limits;
    limits.connectMs = opt.connectMs;
    limits.sendMs = opt.sendMs;
    limits.recvMs = opt.recvMs;
    limits.totalMs = opt.totalMs;
    limits.maxAnswer = opt.maxAnswer;
    limits.chunk = 1024;
    limits.stop = opt.stop;
    limits.cut = opt.cut;
    std::string received;
    switch (TcpExchange(addr[0], EndpointInt("whois.port", 43), request, limits, AppendWithoutNul,
                        &received)) {
    case TcpExchangeStatus::Ok:
        answer = std::move(received);
        return Exchange::Answered;
    case TcpExchangeStatus::TimedOut:
        answer = std::move(received);
        return Exchange::AnswerTimedOut;
    case TcpExchangeStatus::ConnectTimedOut:
        return Exchange::ConnectTimedOut;
    default:
        return Exchange::Failed;
    }
}

// The first pass; `registryTimedOut` tells whether the registry asked let its time run out.
bool ReferralPass(const std::string &domain, std::string &server, std::string &firstAnswer,
                  const WhoisOptions &opt, bool &registryTimedOut) {
    registryTimedOut = false;
    server = GetWhoisServer(domain);
    if (server.empty())
        return false;
    for (const std::string &referral : ReferralServers()) {
        if (server != referral)
            continue;
        Exchange got = AskServer(server, firstAnswer, domain, opt);
        registryTimedOut = got == Exchange::AnswerTimedOut || got == Exchange::ConnectTimedOut;
        if (Sent(got) && !firstAnswer.empty()) {
            std::string next;
            if (FindReferralServer(firstAnswer, next))
                server = next;
        }
        break;
    }
    return true;
}

// The registry whose answers arrive in UTF-8: ".cn" and its internationalised suffixes.
bool AnswersInUtf8(std::string_view domain) {
    for (std::string_view suffix : {".cn", ".xn--fiqs8s", ".xn--fiqz9s"})
        if (domain.size() >= suffix.size() &&
            EqualsNoCase(domain.substr(domain.size() - suffix.size()), suffix))
            return true;
    return false;
}

} // namespace

bool QueryWhoisServer(const std::string &server, std::string &answer, const std::string &domain,
                      const WhoisOptions &opt) {
    return Sent(AskServer(server, answer, domain, opt));
}

bool FindReferralServer(std::string_view answer, std::string &server) {
    // Registries now write "Registrar WHOIS Server:", so letter case is not compared.
    static constexpr std::string_view kMarker = "Whois Server:";
    size_t at = MbFindNoCase(answer, kMarker);
    if (at == npos)
        return false;
    size_t from = at + kMarker.size();
    size_t nl = answer.find('\n', from);
    server = nl == std::string_view::npos ? std::string() : Trim(answer.substr(from, nl - from));
    return true;
}

bool QueryWithReferral(const std::string &domain, std::string &server, std::string &firstAnswer,
                       const WhoisOptions &opt) {
    bool timedOut;
    return ReferralPass(domain, server, firstAnswer, opt, timedOut);
}

bool GetWhois(const std::string &domain, std::string &text, const WhoisOptions &opt) {
    auto report = [&opt](WhoisStatus st) {
        if (opt.status)
            *opt.status = st;
    };
    if (domain.empty()) {
        report(WhoisStatus::NoAnswer);
        return true;
    }
    CWhois filled;
    text.clear();
    if (opt.cut)
        *opt.cut = false;
    std::string name;
    if (WhoisNameFromCp936(domain, name) == WhoisNameForm::Refused) {
        report(WhoisStatus::Refused);
        return false;
    }
    if (opt.queried)
        *opt.queried = name;
    std::string server, first;
    bool registryTimedOut;
    if (!ReferralPass(name, server, first, opt, registryTimedOut)) {
        report(WhoisStatus::NoServer);
        return false;
    }
    // The registry without a referral line is asked again, unless its first answer
    // already ran out of time: a second ask would only wait as long again.
    bool askAgain = !(registryTimedOut && server == GetWhoisServer(name));
    if (!server.empty() && askAgain) {
        std::string second;
        if (QueryWhoisServer(server, second, name, opt)) {
            text += second;
            if (AnswersInUtf8(name))
                CHttpFetch::Utf8ToAnsi(text);
        }
    }
    text += first;
    report(text.empty() ? WhoisStatus::NoAnswer : WhoisStatus::Answered);
    return true;
}

} // namespace norvex
