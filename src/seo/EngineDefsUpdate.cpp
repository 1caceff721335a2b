#include "seo/EngineDefsUpdate.h"

#include "notify/UpdateSignature.h"
#include "platform/AtomicFile.h"
#include "platform/Endpoints.h"
#include "platform/Http.h"
#include "platform/Text.h"
#include "seo/EngineDefs.h"
#include "web/HttpFetch.h"

#include <fstream>
#include <iterator>

namespace norvex {
namespace {

constexpr size_t kMaxFile = 256 * 1024;

HttpRequest Request(const std::string &path, size_t maxBody, std::stop_token stop) {
    HttpRequest req;
    req.url = Endpoint("update") + path;
    req.extraHeader = CHttpFetch::HeaderBlock();
    req.agent = CHttpFetch::AgentName();
    req.totalTimeoutMs = 60L * 1000;
    req.maxBody = maxBody;
    req.stop = stop;
    return req;
}

// The version of the kept file; 0 when there is none or it does not read.
int KeptVersion() {
    std::ifstream in(UpdatedEnginesPath(), std::ios::binary);
    if (!in)
        return 0;
    std::string data((std::istreambuf_iterator<char>(in)), {});
    std::vector<EngineDef> defs = BuiltInEngineDefs();
    EngineDefsResult r = ApplyEngineDefs(data, defs);
    return r.ok ? r.version : 0;
}

} // namespace

std::string EnginesSignedMessage(std::string_view file) {
    return "norvex-engines v1\n" + std::string(file);
}

EnginesUpdateResult UpdateEngineDefsFromServer(std::stop_token stop) {
    EnginesUpdateResult r;
    r.kept = KeptVersion();
    HttpResult file = HttpGet(Request("/engines.json", kMaxFile, stop));
    if (!file.ok || file.status != 200 || file.body.empty()) {
        r.step = EnginesUpdateStep::NoFile;
        r.detail = file.ok ? Format("HTTP %ld", file.status) : file.error;
        return r;
    }
    HttpResult sig = HttpGet(Request("/engines.json.sig", 4096, stop));
    if (!sig.ok || sig.status != 200 || sig.body.empty()) {
        r.step = EnginesUpdateStep::NoSignature;
        r.detail = sig.ok ? Format("HTTP %ld", sig.status) : sig.error;
        return r;
    }
    UpdateSignatureCheck check(sig.body, TrustedUpdateKeys());
    const std::string message = EnginesSignedMessage(file.body);
    check.Update(message.data(), message.size());
    if (!check.Verify()) {
        r.step = EnginesUpdateStep::BadSignature;
        return r;
    }
    std::vector<EngineDef> defs = BuiltInEngineDefs();
    EngineDefsResult parsed = ApplyEngineDefs(file.body, defs);
    r.offered = parsed.version;
    if (!parsed.ok || parsed.version <= 0) {
        r.step = EnginesUpdateStep::NotDefinitions;
        if (!parsed.problems.empty())
            r.detail = parsed.problems.front();
        return r;
    }
    if (parsed.version <= r.kept) {
        r.step = EnginesUpdateStep::NotNewer;
        return r;
    }
    if (!WriteFileAtomically(UpdatedEnginesPath(), file.body).Ok()) {
        r.step = EnginesUpdateStep::WriteFailed;
        r.detail = UpdatedEnginesPath();
        return r;
    }
    r.step = EnginesUpdateStep::Updated;
    return r;
}

std::string EnginesUpdateText(const EnginesUpdateResult &r) {
    switch (r.step) {
    case EnginesUpdateStep::Updated:
        return Format("搜索引擎定义已更新到版本 %d（原来 %d）。", r.offered, r.kept);
    case EnginesUpdateStep::NotNewer:
        return Format("搜索引擎定义已是最新（版本 %d）。", r.kept);
    case EnginesUpdateStep::NoFile:
        return "无法从更新服务器取得搜索引擎定义文件（" + r.detail + "），原来的定义没有改变。";
    case EnginesUpdateStep::NoSignature:
        return "更新服务器上没有搜索引擎定义文件的签名（" + r.detail + "），原来的定义没有改变。";
    case EnginesUpdateStep::BadSignature:
        return "搜索引擎定义文件的签名无效，原来的定义没有改变。";
    case EnginesUpdateStep::NotDefinitions:
        return "搜索引擎定义文件无法识别" + (r.detail.empty() ? std::string() : "（" + r.detail + "）") +
               "，原来的定义没有改变。";
    case EnginesUpdateStep::WriteFailed:
        return "无法保存搜索引擎定义文件：" + r.detail;
    }
    return {};
}

} // namespace norvex
