#pragma once
// Eight loopback servers standing in for the search engines (Yahoo's site explorer is
// a host of its own), with endpoints.ini and the settings file pointed at them.
#include "HttpTestServer.h"
#include "platform/Codepage.h"
#include "platform/Endpoints.h"
#include "platform/Paths.h"
#include "seo/SeoData.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace norvex::test {

enum class PageCode { Gbk, Utf8Declared, Utf8Undeclared };

// A page around `fragment` (program text) in the given encoding.
inline std::string EnginePage(const std::string &fragment, PageCode code = PageCode::Gbk) {
    std::string head = code == PageCode::Gbk            ? "<meta http-equiv=\"Content-Type\" "
                                                          "content=\"text/html; charset=gb2312\">"
                       : code == PageCode::Utf8Declared ? "<meta http-equiv=\"Content-Type\" "
                                                          "content=\"text/html; charset=utf-8\">"
                                                        : "";
    std::string page = "<html><head>" + head + "<title>搜索结果</title></head><body>\n" +
                       "<div id=\"nav\">网页 新闻 图片</div>\n<div>" + fragment +
                       "</div>\n<p>更多结果</p></body></html>\n";
    return code == PageCode::Gbk ? page : Cp936ToUtf8(page);
}

class FakeEngines {
public:
    // Endpoint key -> request path the engine answers on.
    static const std::map<std::string, std::string> &Paths() {
        static const std::map<std::string, std::string> paths = {
            {"seo.baidu", "/s"},      {"seo.google", "/search"},
            {"seo.yahoo", "/s"},      {"seo.yahoo.explorer", "/search"},
            {"seo.sogou", "/web"},    {"seo.soso", "/q"},
            {"seo.yodao", "/search"}, {"seo.live", "/results.aspx"}};
        return paths;
    }

    FakeEngines() {
        std::string ini = "[endpoints]\r\n";
        for (const auto &[key, path] : Paths()) {
            auto server = std::make_unique<HttpTestServer>();
            server->On(path, [this, key = key](const TestRequest &req) {
                TestResponse r;
                std::lock_guard lock(mutex_);
                bool link =
                    req.query.find("link%3A") != std::string::npos || key == "seo.yahoo.explorer";
                auto it = pages_.find(key + (link ? "#1" : "#0"));
                r.body = it == pages_.end() ? EnginePage("没有找到结果") : it->second;
                return r;
            });
            ini += key + "=" + server->Base() + "\r\n";
            servers_[key] = std::move(server);
        }
        SetEndpointsFileOverride(dir_.Write("endpoints.ini", ini));
        SetSettingsFileOverride(dir_.Path() + "norvex.ini");
    }
    ~FakeEngines() {
        SetEndpointsFileOverride("");
        SetSettingsFileOverride("");
    }

    // The page engine `key` (endpoint key) answers for mode 0 or 1.
    void SetPage(const std::string &key, int mode, std::string page) {
        std::lock_guard lock(mutex_);
        pages_[key + (mode ? "#1" : "#0")] = std::move(page);
    }
    void ClearPages() {
        std::lock_guard lock(mutex_);
        pages_.clear();
    }
    HttpTestServer &Server(const std::string &key) { return *servers_.at(key); }
    size_t TotalRequests() const {
        size_t n = 0;
        for (const auto &[key, s] : servers_)
            n += s->Requests().size();
        return n;
    }
    void ClearRequests() {
        for (auto &[key, s] : servers_)
            s->ClearRequests();
    }
    std::string SettingsPath() const { return dir_.Path() + "norvex.ini"; }
    const TempDir &Dir() const { return dir_; }

private:
    TempDir dir_;
    std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    std::map<std::string, std::unique_ptr<HttpTestServer>> servers_;
};

// Fragments that each engine's page shows for a count, per mode.
inline std::string BaiduFragment(const std::string &n) {
    return "百度一下，找到相关网页约" + n + "篇，用时0.001秒</div><div>";
}
inline std::string GoogleFragment(const std::string &n, int mode) {
    return "约有 <b>" + n + (mode ? "</b> 项链接到" : "</b> 项符合") + "，用时 0.20 秒";
}
inline std::string YahooFragment(const std::string &n, int mode) {
    return mode ? "链向该地址的网页： 共 <strong>" + n + "</strong> 条"
                : "<span>找到相关网页约" + n + "条，用时0.1秒</span>";
}
inline std::string SogouFragment(const std::string &n) {
    return "<span>找到 " + n + " 个网页</span>";
}
inline std::string SosoFragment(const std::string &n) {
    return "<p>搜索到约" + n + "项结果</p>";
}
inline std::string YodaoFragment(const std::string &boldText) {
    return "搜索到结果约 <b>" + boldText + "</b> 条，";
}
inline std::string LiveFragment(const std::string &n) {
    return "<h2>Web results <span id=\"count\">1-10 of " + n + "</span></h2>";
}

// Every engine answering both modes with a count (Live only for inclusion).
inline void ServeTypicalPages(FakeEngines &f, PageCode code = PageCode::Gbk) {
    for (int mode : {0, 1}) {
        f.SetPage("seo.baidu", mode, EnginePage(BaiduFragment(mode ? "8,100" : "1,230,000"), code));
        f.SetPage("seo.google", mode,
                  EnginePage(GoogleFragment(mode ? "310" : "1,230", mode), code));
        f.SetPage(mode ? "seo.yahoo.explorer" : "seo.yahoo", mode,
                  EnginePage(YahooFragment(mode ? "456" : "12,300", mode), code));
        f.SetPage("seo.sogou", mode, EnginePage(SogouFragment(mode ? "22" : "7,890"), code));
        f.SetPage("seo.soso", mode, EnginePage(SosoFragment(mode ? "33" : "2,100"), code));
        f.SetPage("seo.yodao", mode,
                  EnginePage(YodaoFragment(mode ? "44" : "1亿2345万6789"), code));
        f.SetPage("seo.live", mode, EnginePage(LiveFragment("12,345"), code));
    }
}

// The counts ServeTypicalPages gives.
inline SeoData TypicalCounts(int mode) {
    SeoData d;
    d.baidu = mode ? "8,100" : "1,230,000";
    d.google = mode ? "310" : "1,230";
    d.yahoo = mode ? "456" : "12,300";
    d.sogou = mode ? "22" : "7,890";
    d.soso = mode ? "33" : "2,100";
    d.yodao = mode ? "44" : "123,456,789";
    d.live = mode ? "0" : "12,345";
    return d;
}

} // namespace norvex::test
