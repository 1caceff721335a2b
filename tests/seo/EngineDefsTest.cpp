// The scraped engines as data: the built-in definitions are the engine table itself, a
// definitions file beside the settings mends, switches off or adds an engine (a faulty
// entry is skipped and named), and --explain tells why an engine gives nothing.
#include "seo/EngineDefs.h"
#include "seo/EngineDefsUpdate.h"
#include "seo/HttpEngin.h"
#include "seo/SeoEngines.h"
#include "seo/SeoExplain.h"

#include "FakeEngines.h"
#include "platform/Text.h"

#include "CliRunner.h"
#include "support/UpdateSigner.h"

#include <gtest/gtest.h>

#include <functional>

namespace norvex {
namespace {

std::string Or(const char *s) {
    return s ? s : "";
}

TEST(EngineDefs, TheBuiltInDefinitionsAreTheEngineTableByteForByte) {
    test::FakeEngines engines; // every endpoint known
    const std::vector<EngineDef> defs = BuiltInEngineDefs();
    ASSERT_EQ(defs.size(), SeoEngines().size());
    for (size_t i = 0; i < defs.size(); ++i) {
        const SeoEngine &e = SeoEngines()[i];
        const EngineDef &d = defs[i];
        SCOPED_TRACE(e.field);
        EXPECT_EQ(d.name, e.field);
        EXPECT_EQ(d.label, e.reportName);
        EXPECT_TRUE(d.enabled && d.builtIn);
        for (int m = 0; m < 2; ++m) {
            EXPECT_EQ(d.query[m].asked, e.pathTemplate[m] != nullptr);
            EXPECT_EQ(EngineRequestTemplate(d.query[m]), SeoRequestTemplate(e, m));
            EXPECT_EQ(d.query[m].firstMarker, Or(e.firstMarker[m]));
            EXPECT_EQ(d.query[m].secondMarker, Or(e.secondMarker[m]));
            EXPECT_EQ(d.query[m].endMarker, Or(e.endMarker[m]));
        }
    }
    // Without a file the definitions in use are these.
    const std::vector<EngineDef> current = CurrentEngineDefs();
    ASSERT_EQ(current.size(), defs.size());
    EXPECT_TRUE(EngineDefsProblems().empty());
}

TEST(EngineDefs, AFileMendsSwitchesOffAndAddsAndSkipsWhatIsWrong) {
    test::FakeEngines engines;
    struct Case {
        const char *json;
        size_t engines;
        std::vector<std::string> problems; // starts of the problems, in order
    };
    const Case cases[] = {
        {R"({"version":2,"engines":[{"name":"baidu","enabled":false},
             {"name":"google","site":{"markers":["约 ","找到约 "],"end":" 条结果"}},
             {"name":"bing","label":"必应","site":{"base":"http://127.0.0.1:9","path":"/search?q=site%%3A%s","markers":["约 "],"end":" 条"}}]})",
         8,
         {}},
        {"not json", 7, {"不是有效的 JSON 对象"}},
        {R"({"engines":{}})", 7, {"缺少“engines”列表"}},
        {R"({"engines":[{"name":"Bad Name"},
             {"name":"x","label":"X","site":{"base":"http://127.0.0.1:9","path":"/q=%s&%d","markers":["a"]}},
             {"name":"y","label":"Y","site":{"base":"ftp://127.0.0.1","path":"/q=%s","markers":["a"]}},
             {"name":"z","label":"Z","site":{"base":"http://127.0.0.1:9","path":"/q=%s"}},
             {"name":"w","site":{"base":"http://127.0.0.1:9","path":"/q=%s","markers":["a"]}},
             {"name":"sogou","enabled":"no"},
             {"name":"live","links":null,"label":"Live"}]})",
         7,
         {"第 1 项：“name”", "第 2 项：site：“path”", "第 3 项：site：没有可用的地址",
          "第 4 项：site：缺少“markers”", "第 5 项：新的搜索引擎需要", "第 6 项：“enabled”"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        std::vector<EngineDef> defs = BuiltInEngineDefs();
        EngineDefsResult r = ApplyEngineDefs(Cp936ToUtf8(c.json), defs); // files are UTF-8
        EXPECT_EQ(defs.size(), c.engines);
        ASSERT_EQ(r.problems.size(), c.problems.size());
        for (size_t i = 0; i < c.problems.size(); ++i)
            EXPECT_EQ(r.problems[i].rfind(c.problems[i], 0), 0u) << r.problems[i];
    }
    // The first file's effect.
    std::vector<EngineDef> defs = BuiltInEngineDefs();
    EngineDefsResult r = ApplyEngineDefs(Cp936ToUtf8(cases[0].json), defs);
    EXPECT_EQ(r.version, 2);
    EXPECT_FALSE(defs[0].enabled);
    EXPECT_EQ(defs[1].query[0].firstMarker, "约 ");
    EXPECT_EQ(defs[1].query[0].endpointKey, "seo.google"); // what was not given stays
    EXPECT_EQ(defs[7].label, "必应");
    EXPECT_FALSE(defs[7].builtIn);
    EXPECT_FALSE(defs[7].query[1].asked);
}

TEST(EngineDefs, FilesBesideTheSettingsCountAtTheNextQuery) {
    test::FakeEngines engines;
    test::ServeTypicalPages(engines);
    // The update server's file mends Google's marker; the user's file switches Baidu off
    // and, being read last, wins where both speak.
    engines.Dir().Write("engines-update.json",
                        Cp936ToUtf8(R"({"version":5,"engines":[{"name":"google","site":{"markers":["约有 <b>"]}},
                            {"name":"soso","enabled":false}]})"));
    engines.Dir().Write("engines.json", R"({"engines":[{"name":"baidu","enabled":false},
                                                        {"name":"soso","enabled":true}]})");
    SeoData data;
    unsigned obtained = 0;
    CHttpEngin::GetSeoData(kSeoInclusion, "example.com", data, {}, &obtained);
    EXPECT_EQ(engines.Server("seo.baidu").Requests().size(), 0u); // not asked
    EXPECT_EQ(data.baidu, "0");
    EXPECT_EQ(obtained & 1u, 0u);
    EXPECT_EQ(data.google, "1,230");
    EXPECT_EQ(data.soso, "2,100");
    // Mended back: asked again without a restart.
    engines.Dir().Write("engines.json", R"({"engines":[]})");
    CHttpEngin::GetSeoData(kSeoInclusion, "example.com", data, {}, &obtained);
    EXPECT_EQ(data.baidu, "1,230,000");
    // A broken file is named and changes nothing.
    engines.Dir().Write("engines.json", "{");
    ASSERT_EQ(EngineDefsProblems().size(), 1u);
    EXPECT_EQ(EngineDefsProblems()[0].rfind("engines.json: ", 0), 0u);
    EXPECT_TRUE(CurrentEngineDefs()[0].enabled);
}

TEST(SeoExplain, EachWayAnEngineGivesNothingHasItsReason) {
    test::HttpTestServer server;
    struct Case {
        const char *name;
        int status;
        std::string body;
        SeoFailure failure;
        int marker;
        const char *count;
    };
    const std::string marker = "找到约 ";
    const Case cases[] = {
        {"counted", 200, test::EnginePage(marker + "1,234 条结果"), SeoFailure::None, 1, "1,234"},
        {"second marker", 200, test::EnginePage("共 56 条结果"), SeoFailure::None, 2, "56"},
        {"changed", 200, test::EnginePage("<span class=n>1,234</span> results"),
         SeoFailure::PageChanged, 0, ""},
        {"captcha", 200, test::EnginePage("请输入验证码"), SeoFailure::Captcha, 0, ""},
        {"blocked", 429, test::EnginePage("too many"), SeoFailure::Blocked, 0, ""},
        {"not a count", 200, test::EnginePage(marker + "many 条结果"), SeoFailure::NotACount, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.On("/search", [&c](const test::TestRequest &) {
            test::TestResponse r;
            r.status = c.status;
            r.body = c.body;
            return r;
        });
        EngineDef d;
        d.name = "test";
        d.label = "test";
        d.query[0] = {true, "", server.Base(), "/search?q=site%%3A%s", marker, "共 ", " 条结果"};
        SeoExplanation x = ExplainSeoEngine(d, 0, "example.com", {});
        EXPECT_EQ(x.url, server.Base() + "/search?q=site%3Aexample.com");
        EXPECT_EQ(x.status, c.status);
        EXPECT_EQ(x.failure, c.failure);
        EXPECT_EQ(x.marker, c.marker);
        EXPECT_EQ(x.count, c.count);
    }
    // No answer at all, a switched-off engine and a query the engine does not have.
    EngineDef d;
    d.name = d.label = "gone";
    d.query[0] = {true, "", "http://127.0.0.1:1", "/s?q=%s", marker, "", ""};
    EXPECT_EQ(ExplainSeoEngine(d, 0, "example.com", {}).failure, SeoFailure::NoAnswer);
    EXPECT_EQ(ExplainSeoEngine(d, 1, "example.com", {}).failure, SeoFailure::NotAsked);
    d.enabled = false;
    EXPECT_EQ(ExplainSeoEngine(d, 0, "example.com", {}).failure, SeoFailure::Disabled);
}

TEST(SeoExplain, TheCommandLineTellsPerEngineWhatWasAskedAndFound) {
    test::FakeEngines engines;
    test::ServeTypicalPages(engines);
    engines.SetPage("seo.google", 0, test::EnginePage("我们的系统检测到您的计算机网络中存在异常流量"));
    engines.SetPage("seo.sogou", 0, test::EnginePage("新的页面"));
    engines.Dir().Write("engines.json", R"({"engines":[{"name":"live","enabled":false}]})");
    test::CliRun r = test::RunCli({"--ini", engines.SettingsPath(), "--endpoints",
                                   engines.Dir().Path() + "endpoints.ini", "seo", "--explain",
                                   "example.com"});
    EXPECT_EQ(r.status, 0);
    const std::string out = Utf8ToCp936(r.out);
    EXPECT_NE(out.find("百度 (baidu): " + engines.Server("seo.baidu").Base() +
                       "/s?wd=site%3Aexample.com&cl=3\n  HTTP 200，找到标记“百度一下，找到相关网页约” → 1,230,000\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(out.find("  HTTP 200，未找到标记“约有 <b>”：需要验证码\n"), std::string::npos) << r.out;
    EXPECT_NE(out.find("  HTTP 200，未找到标记“<span>找到 ”：页面已改版\n"), std::string::npos) << r.out;
    EXPECT_NE(out.find("live (live)\n  已停用\n"), std::string::npos) << r.out;
    // The plain query shows the switched-off engine as such.
    r = test::RunCli({"--ini", engines.SettingsPath(), "--endpoints",
                      engines.Dir().Path() + "endpoints.ini", "seo", "example.com"});
    EXPECT_NE(r.out.find(Cp936ToUtf8("live: 已停用\n")), std::string::npos) << r.out;
}


// update --engines: the update server's file under the update's signature rules, kept
// only when newer; anything else leaves the definitions as they were.
TEST(EngineDefs, TheUpdateServersFileIsTakenOnlySignedAndNewer) {
    test::UpdateSigner maker, stranger;
    test::TrustedUpdateKeysFile trusted({maker.PublicHex()});
    if (!trusted.Usable())
        GTEST_SKIP() << "only root can make a trusted keys file";
    test::TempDir dir;
    test::HttpTestServer server;
    std::string file, sig;
    bool sigThere = true;
    server.On("/engines.json", [&](const test::TestRequest &) {
        test::TestResponse r;
        r.body = file;
        return r;
    });
    server.On("/engines.json.sig", [&](const test::TestRequest &) {
        test::TestResponse r;
        r.status = sigThere ? 200 : 404;
        r.body = sig;
        return r;
    });
    SetEndpointsFileOverride(dir.Write("endpoints.ini", "[endpoints]\r\nupdate=" + server.Base() + "\r\n"));
    SetSettingsFileOverride(dir.Path() + "norvex.ini");
    auto offer = [&](int version, const test::UpdateSigner &by) {
        file = Format(R"({"version":%d,"engines":[{"name":"soso","enabled":false}]})", version);
        sig = by.Sign(EnginesSignedMessage(file));
    };
    struct Step {
        const char *what;
        std::function<void()> set;
        EnginesUpdateStep expected;
        bool sosoEnabled;
    };
    const Step steps[] = {
        {"signed by the maker", [&] { offer(3, maker); }, EnginesUpdateStep::Updated, false},
        {"the same again", [&] { offer(3, maker); }, EnginesUpdateStep::NotNewer, false},
        {"older", [&] { offer(2, maker); }, EnginesUpdateStep::NotNewer, false},
        {"a stranger's key", [&] { offer(4, stranger); }, EnginesUpdateStep::BadSignature, false},
        {"changed after signing",
         [&] {
             offer(4, maker);
             file.replace(file.find("false"), 5, "true ");
         },
         EnginesUpdateStep::BadSignature, false},
        {"a program's signature",
         [&] {
             offer(4, maker);
             sig = maker.SignUpdate("4", file);
         },
         EnginesUpdateStep::BadSignature, false},
        {"no signature",
         [&] {
             offer(4, maker);
             sigThere = false;
         },
         EnginesUpdateStep::NoSignature, false},
        {"signed but no definitions",
         [&] {
             sigThere = true;
             file = R"({"version":9})";
             sig = maker.Sign(EnginesSignedMessage(file));
         },
         EnginesUpdateStep::NotDefinitions, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.set();
        EnginesUpdateResult r = UpdateEngineDefsFromServer();
        EXPECT_EQ(r.step, s.expected) << EnginesUpdateText(r);
        EXPECT_EQ(FindEngineDef("soso")->enabled, s.sosoEnabled);
    }
    SetEndpointsFileOverride("");
    SetSettingsFileOverride("");
}


TEST(EngineDefs, AnAddedEngineIsAskedByTheCommandLineAndKeptInTheHistory) {
    test::FakeEngines engines;
    test::ServeTypicalPages(engines);
    engines.Server("seo.baidu").On("/added", [](const test::TestRequest &) {
        test::TestResponse r;
        r.body = test::EnginePage("找到约 4,321 条结果");
        return r;
    });
    engines.Dir().Write("engines.json",
                        Cp936ToUtf8(R"({"engines":[{"name":"added","label":"新引擎","site":{"base":")" +
                                    engines.Server("seo.baidu").Base() +
                                    R"(","path":"/added?q=%s","markers":["找到约 "],"end":" 条结果"}}]})"));
    const std::vector<std::string> common = {"--ini", engines.SettingsPath(), "--endpoints",
                                             engines.Dir().Path() + "endpoints.ini"};
    auto run = [&](std::vector<std::string> rest) {
        std::vector<std::string> a = common;
        a.insert(a.end(), rest.begin(), rest.end());
        return test::RunCli(a);
    };
    test::CliRun r = run({"seo", "example.com"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(Cp936ToUtf8("live: 12,345\n新引擎: 4,321\n")), std::string::npos) << r.out;
    r = run({"history", "seo", "example.com", "--engine", "added"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("4,321"), std::string::npos) << r.out;
    EXPECT_EQ(run({"history", "seo", "example.com", "--engine", "nosuch"}).status, 2);
}

} // namespace
} // namespace norvex
