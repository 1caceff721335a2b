/*
 * Runs the watch command once. It reads the watched sites from the settings file and checks each
 * site's HTTP answer, certificate and domain expiry in pool jobs bounded by a time budget. Each
 * job judges its own result, folds its level into a shared worst level under a mutex, records
 * observations and hands a ready-built printer to OrderedOutput, which prints in the sites' order.
 * After the pool returns, Finish prints what is left and a summary names the sites the budget cut
 * short. The run succeeds only when no site was unchecked, no section was skipped and every level
 * was Ok.
 */
#include "app/cli/Cli.h"
#include "app/cli/CliSettings.h"
#include "app/cli/DomainFactsOut.h"

#include "core/AppSettings.h"
#include "core/Observation.h"
#include "health/CertText.h"
#include "health/CheckPool.h"
#include "health/DomainCache.h"
#include "health/FailureReason.h"
#include "health/HealthReport.h"
#include "health/ServerGate.h"
#include "health/SiteCheck.h"
#include "health/WatchConfig.h"
#include "platform/Clock.h"
#include "platform/Codepage.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <chrono>
#include <functional>
#include <mutex>

namespace norvex::cli {
namespace {

// Unknown falls through to the same text as any value outside the listed cases.
const char *LevelText(HealthLevel l) {
    switch (l) {
    case HealthLevel::Ok:
        return "正常";
    case HealthLevel::Warning:
        return "警告";
    case HealthLevel::Failed:
        return "故障";
    case HealthLevel::Unknown:
        break;
    }
    return "未知";
}

// Builds the HTTP part of a line: the verdict's text, the status code only when one was received
// (status > 0), and timings only when a first byte was timed and the site was reachable. For
// example, Up with status 200, 120 ms and 340 ms shows all three parts.
std::string HttpText(const HttpCheckResult &r) {
    std::string state;
    switch (r.verdict) {
    case HttpVerdict::Up:
        state = "正常";
        break;
    case HttpVerdict::BadStatus:
        state = "状态码异常";
        break;
    case HttpVerdict::KeywordFailed:
        state = "关键字不符";
        break;
    case HttpVerdict::TooManyRedirects:
        state = "重定向过多";
        break;
    case HttpVerdict::TimedOut:
        state = "超时";
        break;
    case HttpVerdict::Unreachable:
        state = "无法访问";
        break;
    }
    std::string out = "网站：" + state;
    if (r.status > 0)
        out += Format(" (HTTP %ld)", r.status);
    if (r.firstByteMs >= 0 && r.verdict != HttpVerdict::Unreachable)
        out += Format("，首字节 %ld 毫秒，共 %ld 毫秒", r.firstByteMs, r.totalMs);
    return out;
}

// The states are tested in order. Expired shows the negated count, so days -3 reads as 3 days
// overdue. Invalid only adds a prefix and then falls through to the remaining days. Unreachable
// and error end the text, and a missing count gives an unknown-date text.
std::string DaysText(const char *what, const CheckVerdict &v, std::optional<int64_t> days) {
    std::string out = std::string(what) + "：";
    if (v.state == "expired")
        return out + Format("已过期 %lld 天", static_cast<long long>(-*days));
    if (v.state == "invalid")
        out += "无效，";
    if (v.state == "unreachable")
        return out + "无法读取";
    if (v.state == "error")
        return out + "查询失败";
    if (!days)
        return out + "到期日未知";
    return out + Format("剩余 %lld 天", static_cast<long long>(*days));
}

const char *UnknownText(UnknownDate u) {
    switch (u) {
    case UnknownDate::NotPublished:
        return "注册局不公布到期日";
    case UnknownDate::NotAnswered:
        return "查询没有得到回答";
    case UnknownDate::NotUnderstood:
        return "无法识别回答中的日期";
    case UnknownDate::None:
        break;
    }
    return "";
}

// A failed lookup wins over everything else, then a missing day count with its reason. Only then
// is the verdict's day text used, with the expiry date appended when it was entered by hand.
std::string DomainText(const DomainCheck &d, const CheckVerdict &v) {
    if (!d.Ok())
        return "域名：查询失败（" + Utf8ToCp936(d.error) + "）";
    if (!d.daysLeft)
        return std::string("域名：到期日未知（") + UnknownText(d.unknown) + "）";
    std::string out = DaysText("域名", v, d.daysLeft);
    if (d.manual)
        out += Format("（到期日 %s，手工填写）", d.facts.expires->Iso().c_str());
    return out;
}

// Without a handshake only the failure reason is shown. A problem other than expiry is appended,
// and when it does not make the certificate fail it carries the expiry-only marker.
std::string CertText(const CertCheckResult &c) {
    if (!c.handshake)
        return "证书：无法读取（" + CertFailureReason(c) + "）";
    std::string out = "证书：" + CertDaysText(c);
    if (c.problem != CertProblem::None && c.problem != CertProblem::Expired)
        out += "，" + CertProblemText(c) + (c.Failing() ? "" : "（只检查到期）");
    return out;
}

nlohmann::ordered_json OptDays(std::optional<int64_t> d) {
    return d ? nlohmann::ordered_json(*d) : nlohmann::ordered_json(nullptr);
}

// Absent numbers become null rather than being dropped, so a section that is present always has
// the same keys. Sections for checks that were not run are left out entirely.
nlohmann::ordered_json SiteJson(const WatchedSite &site, const SiteCheckResult &r,
                                const std::vector<int> &thresholds, HealthLevel level) {
    nlohmann::ordered_json j;
    j["site"] = site.name;
    j["url"] = Cp936ToUtf8(site.url);
    j["level"] = LevelName(level);
    if (r.http) {
        const HttpCheckResult &h = *r.http;
        j["http"] = {
            {"state", VerdictName(h.verdict)},
            {"status", h.status > 0 ? nlohmann::ordered_json(h.status) : nullptr},
            {"first_byte_ms", h.firstByteMs >= 0 ? nlohmann::ordered_json(h.firstByteMs) : nullptr},
            {"total_ms", h.totalMs >= 0 ? nlohmann::ordered_json(h.totalMs) : nullptr},
            {"redirects", h.redirects},
            {"error",
             h.error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(h.error)}};
    }
    if (r.cert) {
        const CertCheckResult &c = *r.cert;
        nlohmann::ordered_json cj;
        cj["state"] = JudgeCert(c, thresholds).state;
        cj["days_left"] = OptDays(c.daysLeft);
        // Fields that need a certificate are written only after a handshake. notAfter and each
        // chain link's notAfter are epoch seconds, rendered in UTC as ISO 8601 with a trailing Z,
        // which fits the 32-byte buffers.
        if (c.handshake) {
            std::time_t t = static_cast<std::time_t>(c.notAfter);
            std::tm tm{};
            gmtime_r(&t, &tm);
            char iso[32];
            std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &tm);
            cj["not_after"] = iso;
            cj["issuer"] = c.issuer;
            cj["name_matches"] = c.nameMatches;
            cj["chain_verified"] = c.chainVerified;
            cj["names"] = c.names;
            nlohmann::ordered_json chain = nlohmann::ordered_json::array();
            for (const CertInChain &link : c.findings.chain) {
                std::time_t when = static_cast<std::time_t>(link.notAfter);
                std::tm at{};
                gmtime_r(&when, &at);
                char stamp[32];
                std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &at);
                chain.push_back(
                    {{"subject", link.subject}, {"issuer", link.issuer}, {"not_after", stamp}});
            }
            cj["chain"] = chain;
            cj["key"] = c.findings.keyText;
        }
        cj["problem"] = c.handshake && c.problem != CertProblem::None
                            ? nlohmann::ordered_json(CertProblemName(c.problem))
                            : nlohmann::ordered_json(nullptr);
        cj["problem_text"] = c.handshake && c.problem != CertProblem::None
                                 ? nlohmann::ordered_json(Cp936ToUtf8(CertProblemText(c)))
                                 : nlohmann::ordered_json(nullptr);
        cj["expiry_only"] = c.expiryOnly;
        // Without a handshake the connection error is reported; otherwise the verification error
        // is reported, or null when verification gave none.
        cj["error"] = !c.handshake            ? nlohmann::ordered_json(c.error)
                      : c.verifyError.empty() ? nlohmann::ordered_json(nullptr)
                                              : nlohmann::ordered_json(c.verifyError);
        j["cert"] = cj;
    }
    if (r.domain) {
        // Starts from the domain facts and writes the verdict and lookup details over them, so
        // these keys replace any facts of the same name.
        nlohmann::ordered_json dj = FactsJson(r.domain->facts);
        dj["domain"] = site.domain;
        dj["state"] = JudgeDomain(*r.domain, thresholds).state;
        dj["days_left"] = OptDays(r.domain->daysLeft);
        if (!r.domain->Ok())
            dj["error"] = r.domain->error;
        dj["expires_manual"] = r.domain->manual;
        dj["unknown"] = r.domain->unknown == UnknownDate::None
                            ? nlohmann::ordered_json(nullptr)
                            : nlohmann::ordered_json(UnknownDateName(r.domain->unknown));
        j["domain"] = dj;
    }
    return j;
}

// Starts at Ok and keeps the worse level of each check that ran; a check that was not due leaves
// the level as it is.
HealthLevel SiteLevel(const SiteCheckResult &r, const std::vector<int> &thresholds) {
    HealthLevel level = HealthLevel::Ok;
    if (r.http)
        level = Worse(level, JudgeHttp(*r.http).level);
    if (r.cert)
        level = Worse(level, JudgeCert(*r.cert, thresholds).level);
    if (r.domain)
        level = Worse(level, JudgeDomain(*r.domain, thresholds).level);
    return level;
}

std::string SiteLine(const WatchedSite &site, const SiteCheckResult &r,
                     const std::vector<int> &thresholds, HealthLevel level) {
    std::string line = site.name + " [" + LevelText(level) + "] ";
    if (r.http)
        line += HttpText(*r.http);
    if (r.cert)
        line += "；" + CertText(*r.cert);
    if (r.domain)
        line += "；" + DomainText(*r.domain, JudgeDomain(*r.domain, thresholds));
    return line;
}

// The sections that cannot be watched, each with its reason, on stderr.
void TellSkipped(const std::vector<SkippedSite> &skipped) {
    for (const SkippedSite &s : skipped)
        PrintError(Format("[WATCH_%d] %s 无法监控：%s\n", s.slot,
                          s.url.empty() ? "(空)" : s.url.c_str(), SiteProblemText(s.problem)));
}

// Results arrive in any order; lines go out in the sites' order as soon as they can.
class OrderedOutput {
public:
    explicit OrderedOutput(size_t n) : lines_(n), ready_(n, false) {}
    // Stores the printer for slot i, then prints every consecutive ready slot from next_. For
    // example, if results arrive for slots 1 then 0, the first call prints nothing and the second
    // prints 0 and 1. Printing happens under the lock, so lines from concurrent jobs never
    // interleave.
    void Put(size_t i, std::function<void()> line) {
        std::lock_guard lock(mutex_);
        lines_[i] = std::move(line);
        ready_[i] = true;
        Flush(false);
    }
    // Prints what is left, a skipped site as an empty slot.
    void Finish() {
        std::lock_guard lock(mutex_);
        Flush(true);
    }

private:
    // With all false, printing stops at the first slot that is not ready. With all true, it walks
    // to the end, printing ready slots and passing over the rest. Because next_ only moves
    // forward, no slot prints twice.
    void Flush(bool all) {
        while (next_ < lines_.size() && (ready_[next_] || all)) {
            if (ready_[next_]) {
                lines_[next_]();
                std::fflush(stdout);
            }
            ++next_;
        }
    }
    std::mutex mutex_;
    std::vector<std::function<void()>> lines_;
    std::vector<bool> ready_;
    size_t next_ = 0;
};

int RunWatch(const Options &opt, const std::vector<std::string> &args) {
    if (args.size() != 1 || args[0] != "--once")
        return UsageError("watch");
    if (!LoadSettingsOrSay())
        return kNothing;
    WatchConfig cfg = ReadWatchConfig(SettingsFilePath());
    TellSkipped(cfg.skipped);
    std::vector<WatchedSite> sites = cfg.Sites(AppSettings.Snapshot());
    if (sites.empty()) {
        PrintError("没有要检查的网站：请在设置中添加网站，或先添加 SEO 网站。\n");
        return kNothing;
    }
    SiteCheckOptions checkOpt;
    checkOpt.caFile = cfg.caFile;
    // Every job copies checkOpt, and each copy shares this gate through the shared_ptr and the one
    // cache through the pointer.
    checkOpt.domain.gate = std::make_shared<ServerGate>();
    DomainCache cache;
    checkOpt.domainCache = &cache;

    // The job lambdas capture these locals by reference and write worst and out concurrently, so
    // the locals must outlive the pool run.
    std::mutex levelMutex;
    HealthLevel worst = HealthLevel::Ok;
    OrderedOutput out(sites.size());
    std::vector<CheckJob> jobs;
    jobs.reserve(sites.size());
    for (size_t i = 0; i < sites.size(); ++i) {
        jobs.push_back({sites[i].host, [&, i](std::stop_token stop) {
                            const WatchedSite &site = sites[i];
                            SiteCheckOptions o = checkOpt;
                            o.stop = stop;
                            // HTTP is always due. The other two flags follow whether the site uses
                            // https and whether it names a domain.
                            DueChecks due{true, site.https, !site.domain.empty()};
                            SiteCheckResult r = CheckSite(site, due, UtcNowSeconds(), o);
                            // A failure counts only after the configured number in a row,
                            // so one lost packet does not fail a cron run: the HTTP check
                            // is asked again, within the run's time budget.
                            for (int attempt = 1; r.http && !r.http->Up() &&
                                                  attempt < cfg.failuresBeforeDown &&
                                                  !stop.stop_requested();
                                 ++attempt) {
                                // A false return from the one-second pause ends the retries. Each
                                // retry checks HTTP alone and replaces only r.http, keeping the
                                // first certificate and domain results. With failuresBeforeDown 3,
                                // for example, at most three HTTP checks run.
                                if (!InterruptibleSleep(stop, std::chrono::seconds(1)))
                                    break;
                                r.http = CheckSite(site, {true, false, false}, UtcNowSeconds(), o)
                                             .http;
                            }
                            // A stopped job records nothing and fills no slot, which Finish then
                            // passes over.
                            if (stop.stop_requested())
                                return; // cut short by the budget: told in the summary
                            HealthLevel level = SiteLevel(r, cfg.thresholds);
                            {
                                std::lock_guard lock(levelMutex);
                                worst = Worse(worst, level);
                            }
                            for (HealthObservation &ob :
                                 HealthObservations(r, cfg.thresholds, source::kCli))
                                RecordObservation(std::move(ob));
                            // The text or JSON is built now, inside the job, and captured by
                            // value; only the printing waits for earlier slots.
                            if (opt.json)
                                out.Put(i, [j = SiteJson(site, r, cfg.thresholds, level)] {
                                    PrintJson(j);
                                });
                            else
                                out.Put(i, [line = SiteLine(site, r, cfg.thresholds, level)] {
                                    PrintLine(line);
                                });
                        }});
    }
    CheckPoolOptions pool;
    pool.parallel = cfg.parallel;
    pool.budget = std::chrono::seconds(cfg.passSeconds);
    CheckPoolReport report = RunChecks(std::move(jobs), pool);
    // Finish runs after the pool, so slots left empty by stopped jobs stop holding back the later
    // lines.
    out.Finish();

    size_t unchecked = report.outcomes.size() - report.Count(JobOutcome::Finished);
    std::string summary =
        Format("共 %d 个网站，用时 %.1f 秒（同时检查最多 %d 个，每个主机最多 2 个；本次时间上限 %d 秒）",
               static_cast<int>(sites.size()), report.elapsed.count() / 1000.0, cfg.parallel,
               cfg.passSeconds);
    if (unchecked > 0) {
        summary += Format("；%d 个网站因超出时间上限没有检查完：", static_cast<int>(unchecked));
        // named counts every unfinished site, but only the first 20 are listed. For example, 23
        // unfinished sites list 20 names, leave named at 23 and add the trailing 等, while exactly
        // 20 add nothing.
        int named = 0;
        for (size_t i = 0; i < sites.size(); ++i)
            if (report.outcomes[i] != JobOutcome::Finished && named++ < 20)
                summary += (named > 1 ? "、" : "") + sites[i].name;
        if (named > 20)
            summary += " 等";
    }
    if (!cfg.skipped.empty())
        summary += Format("；%d 个设置项无法监控（见上）", static_cast<int>(cfg.skipped.size()));
    // In JSON mode the summary goes to stderr, so stdout holds only the per-site JSON.
    if (opt.json)
        PrintError(summary + "\n");
    else
        PrintLine(summary);
    bool fine = worst == HealthLevel::Ok && unchecked == 0 && cfg.skipped.empty();
    return fine ? kOk : kNothing;
}

Registrar reg({"watch", "--once",
               "checks every watched site once (HTTP, certificate, domain); exit 0 when all "
               "are fine, 1 on any warning or failure",
               RunWatch});

} // namespace
} // namespace norvex::cli
