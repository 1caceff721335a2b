// IndexNow submissions against the loopback fake.
#include "webmaster/IndexNow.h"

#include "WebmasterFixture.h"

namespace norvex {
namespace {

using test::WebmasterTest;

std::vector<std::string> Pages(size_t n, const std::string &host = "example.com") {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back("https://" + host + "/p" + std::to_string(i));
    return out;
}

// Adds nothing to the shared fixture, whose SetUp points every service endpoint at the loopback
// fake for each test and whose TearDown clears that override again.
class IndexNowTest : public WebmasterTest {};

// kIndexNowBatch + 1 URLs have to split into one full batch and one batch of a single URL, and
// each batch reaches the fake as its own JSON body.
TEST_F(IndexNowTest, UrlsGoInBatchesOfTenThousandWithTheKeyAndItsPlace) {
    std::string key = MakeIndexNowKey();
    ASSERT_TRUE(ValidIndexNowKey(key));
    // Two generated keys must differ, so MakeIndexNowKey cannot return a fixed value.
    EXPECT_NE(key, MakeIndexNowKey());
    IndexNowResult r = SubmitIndexNow(Pages(kIndexNowBatch + 1), key);
    EXPECT_TRUE(r.Ok());
    ASSERT_EQ(r.batches.size(), 2u);
    EXPECT_EQ(r.batches[0].urls, kIndexNowBatch);
    EXPECT_EQ(r.batches[1].urls, 1u);
    // The fake keeps every JSON body it receives, so the number of bodies is the number of
    // requests that were sent.
    ASSERT_EQ(fake.indexNowBodies.size(), 2u);
    const nlohmann::json &first = fake.indexNowBodies[0];
    EXPECT_EQ(first["host"], "example.com");
    EXPECT_EQ(first["key"], key);
    EXPECT_EQ(first["keyLocation"], "https://example.com/" + key + ".txt");
    EXPECT_EQ(first["urlList"].size(), kIndexNowBatch);
}

// For each row the fake answers with that status, and the row states whether the result is Ok,
// what text the first batch must contain, and whether the result is rate-limited.
TEST_F(IndexNowTest, EachAnswerIsToldPlainlyAndA429StopsTheRest) {
    struct Row {
        int status;
        bool ok;
        const char *text;
    } rows[] = {{200, true, "已提交"},
                {202, true, "密钥待验证"},
                {400, false, "请求格式错误"},
                {403, false, "密钥无效"},
                {422, false, "不属于该主机"},
                {429, false, "请求过多"},
                {500, false, "意外的应答 (HTTP 500)"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        fake.indexNowStatus = row.status;
        // The bodies are cleared on each row, so the count below covers only this row's
        // submission.
        fake.indexNowBodies.clear();
        // kIndexNowBatch + 5 URLs make two batches, so a second request is seen whenever it is
        // sent.
        IndexNowResult r = SubmitIndexNow(Pages(kIndexNowBatch + 5), "0123456789abcdef");
        EXPECT_EQ(r.Ok(), row.ok);
        ASSERT_FALSE(r.batches.empty());
        // The text is matched as a substring, so a batch text may say more than the row's text,
        // for example the HTTP status that the 500 row expects.
        EXPECT_NE(r.batches[0].text.find(row.text), std::string::npos) << r.batches[0].text;
        // A refusal is not repeated for the next batch.
        EXPECT_EQ(fake.indexNowBodies.size(), row.ok ? 2u : 1u);
        // Only 429 sets rateLimited; the other refusals, 500 among them, fail without it.
        EXPECT_EQ(r.rateLimited, row.status == 429);
    }
}

// Each malformed input comes back with a fault, and the empty body list at the end shows that none
// of them reached the fake.
TEST_F(IndexNowTest, WhatCannotBeSentIsRefusedBeforeSending) {
    std::vector<std::string> mixed = Pages(2);
    mixed.push_back("https://other.org/x");
    // Two example.com pages plus one on other.org give MixedHosts.
    EXPECT_EQ(SubmitIndexNow(mixed, "0123456789abcdef").fault, IndexNowFault::MixedHosts);
    // An ftp URL counts as NotUrl even though its host is example.com.
    EXPECT_EQ(SubmitIndexNow({"ftp://example.com/x"}, "0123456789abcdef").fault,
              IndexNowFault::NotUrl);
    // An empty list is its own fault, NoUrls, and not a success with nothing to do.
    EXPECT_EQ(SubmitIndexNow({}, "0123456789abcdef").fault, IndexNowFault::NoUrls);
    // The 16-character key used elsewhere passes, but "short" and a key that contains spaces are
    // both BadKey.
    EXPECT_EQ(SubmitIndexNow(Pages(1), "short").fault, IndexNowFault::BadKey);
    EXPECT_EQ(SubmitIndexNow(Pages(1), "has space in it").fault, IndexNowFault::BadKey);
    EXPECT_TRUE(fake.indexNowBodies.empty());
}

// A plain TEST with no fixture, because only parsing is checked here and no request is made.
TEST(IndexNow, SitemapLocationsAreDecoded) {
    std::string xml = R"(<?xml version="1.0"?><urlset>
      <url><loc> https://example.com/a?x=1&amp;y=2 </loc></url>
      <url><loc><![CDATA[https://example.com/b]]></loc></url>
      <url><loc></loc></url></urlset>)";
    // Each loc is trimmed of whitespace, "&amp;" is decoded, CDATA is unwrapped, and the empty
    // third loc is left out.
    EXPECT_EQ(SitemapLocations(xml),
              (std::vector<std::string>{"https://example.com/a?x=1&y=2", "https://example.com/b"}));
    // The scheme is matched in any case, the user part is dropped, the host is lowercased and a
    // non-default port is kept; without a scheme the host is empty.
    EXPECT_EQ(UrlHost("HTTPS://user@Example.COM:8443/x"), "example.com:8443");
    EXPECT_EQ(UrlHost("example.com/x"), "");
}

} // namespace
} // namespace norvex
