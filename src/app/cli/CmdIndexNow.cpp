#include "app/cli/Cli.h"

#include "core/InitFile.h"
#include "core/SettingsSchema.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/Http.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "webmaster/IndexNow.h"

namespace norvex::cli {
namespace {

// Sitemap indexes are followed one level, at most this many sitemaps.
constexpr size_t kMaxSitemaps = 50;

bool FetchText(const std::string &url, std::string &body) {
    HttpRequest req;
    req.url = url;
    req.maxBody = 64u * 1024 * 1024;
    HttpResult r = HttpGet(req);
    if (!r.ok || r.status != 200) {
        PrintError(Format("norvex-cli: 无法读取站点地图 %s (HTTP %ld)", Utf8ToCp936(url).c_str(),
                          r.status));
        return false;
    }
    body = std::move(r.body);
    return true;
}

bool SitemapUrls(const std::string &url, std::vector<std::string> &out) {
    std::string xml;
    if (!FetchText(url, xml))
        return false;
    std::vector<std::string> locs = SitemapLocations(xml);
    if (xml.find("<sitemapindex") == std::string::npos) {
        out.insert(out.end(), locs.begin(), locs.end());
        return true;
    }
    if (locs.size() > kMaxSitemaps)
        locs.resize(kMaxSitemaps);
    for (const std::string &child : locs) {
        std::string text;
        if (!FetchText(child, text))
            return false;
        std::vector<std::string> pages = SitemapLocations(text);
        out.insert(out.end(), pages.begin(), pages.end());
    }
    return true;
}

// The key of the settings, or a new one kept there with its file written beside the
// settings for the user to upload.
bool EnsureKey(std::string &key, std::string &newFile) {
    CInitFile ini;
    key = ReadTextSetting(ini, Setting::IndexNowKey);
    if (ValidIndexNowKey(key))
        return true;
    key = MakeIndexNowKey();
    newFile = SettingsDir() + key + ".txt";
    AtomicWriteOptions o;
    o.mode = 0644;
    if (!WriteFileAtomically(newFile, key, o).Ok()) {
        PrintError("norvex-cli: 无法写入密钥文件 " + newFile);
        return false;
    }
    if (!WriteSetting(ini, Setting::IndexNowKey, key)) {
        PrintError("norvex-cli: 无法把 IndexNow 密钥保存到设置文件");
        return false;
    }
    return true;
}

int RunIndexNow(const Options &opt, const std::vector<std::string> &args) {
    std::vector<std::string> urls;
    std::string sitemap;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--sitemap" && i + 1 < args.size() && sitemap.empty())
            sitemap = args[++i];
        else if (!args[i].empty() && args[i][0] != '-')
            urls.push_back(args[i]);
        else
            return UsageError("indexnow");
    }
    if (urls.empty() == sitemap.empty())
        return UsageError("indexnow");
    if (!sitemap.empty() && !SitemapUrls(sitemap, urls))
        return kNothing;
    std::string key, newFile;
    if (!EnsureKey(key, newFile))
        return kNothing;
    IndexNowResult r = SubmitIndexNow(urls, key);
    switch (r.fault) {
    case IndexNowFault::None:
        break;
    case IndexNowFault::NoUrls:
        PrintError("norvex-cli: 站点地图中没有网址");
        return kNothing;
    case IndexNowFault::NotUrl:
        PrintError("norvex-cli: 不是 http(s) 网址: " + Utf8ToCp936(r.detail));
        return kUsage;
    case IndexNowFault::MixedHosts:
        PrintError("norvex-cli: 一次只能提交同一主机的网址: " + Utf8ToCp936(r.detail));
        return kUsage;
    case IndexNowFault::BadKey:
        PrintError("norvex-cli: 设置中的 IndexNow 密钥无效");
        return kNothing;
    }
    std::string keyUrl = "https://" + r.host + "/" + key + ".txt";
    if (opt.json) {
        Json j;
        j.BeginObject().String("host", r.host).String("key_location", keyUrl);
        if (!newFile.empty())
            j.String("key_file", newFile);
        j.BeginArray("batches");
        for (const IndexNowBatch &b : r.batches)
            j.BeginObject()
                .Int("urls", static_cast<long long>(b.urls))
                .Int("status", b.status)
                .Bool("ok", b.ok)
                .String("answer", b.text)
                .EndObject();
        j.EndArray().Int("urls", static_cast<long long>(urls.size())).EndObject().PrintOut();
    } else {
        if (!newFile.empty())
            PrintLine("已生成 IndexNow 密钥。请把文件 " + newFile + " 上传到网站根目录，使 " +
                      keyUrl + " 能访问到它。");
        for (const IndexNowBatch &b : r.batches)
            PrintLine(Format("%zu 个网址: ", b.urls) + b.text);
        size_t sent = 0;
        for (const IndexNowBatch &b : r.batches)
            sent += b.urls;
        if (sent < urls.size())
            PrintLine(Format("其余 %zu 个网址未提交。", urls.size() - sent));
    }
    return r.Ok() ? kOk : kNothing;
}

Registrar reg({"indexnow", "URL... | --sitemap URL",
               "tells the search engines through IndexNow that the pages changed (all of one "
               "host; --sitemap: every page of a sitemap); the key is made once and its file "
               "written beside the settings for upload to the site's root",
               RunIndexNow});

} // namespace
} // namespace norvex::cli
