#include "sitestats/SiteRank.h"
#include "sitestats/TrancoApi.h"
#include "sitestats/TrancoIndex.h"
#include "sitestats/TrancoList.h"
#include "sitestats/ZipEntryReader.h"

#include "FakeStatsServices.h"
#include "HttpTestServer.h"
#include "ZipWriter.h"
#include "platform/Endpoints.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace norvex {
namespace {

using test::FakeStatsServices;
using test::HttpTestServer;
using test::TempDir;

constexpr int64_t kDay = 86400;
constexpr int64_t kToday = 20000; // a Unix day
constexpr int64_t kNow = kToday * kDay + 3600;

std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Zip(const TempDir &dir, const std::string &csv,
                const std::string &member = "top-1m.csv") {
    const std::string path = dir.Path() + "made.zip";
    EXPECT_TRUE(test::WriteZip(path, member, csv));
    return ReadBytes(path);
}

TEST(TrancoIndexTest, FindsEveryNameAndNothingElse) {
    TempDir dir;
    const std::string zip = dir.Write("l.zip", Zip(dir, test::GeneratedList(5000)));
    const std::string index = dir.Path() + "l.index";
    const TrancoListResult built = BuildTrancoIndex(zip, index, kToday);
    ASSERT_TRUE(built.Ok());
    EXPECT_EQ(built.names, 5000u);
    TrancoIndex idx;
    ASSERT_TRUE(idx.Open(index).Ok());
    EXPECT_EQ(idx.Day(), kToday);
    std::istringstream rows(test::GeneratedList(5000));
    std::string row;
    size_t checked = 0;
    while (std::getline(rows, row)) {
        row.pop_back(); // CR
        const size_t comma = row.find(',');
        const uint32_t rank = static_cast<uint32_t>(std::stoul(row.substr(0, comma)));
        const std::string name = row.substr(comma + 1);
        ASSERT_EQ(idx.Find(name), rank) << name;
        // Near misses: one byte more, one less, a neighbour.
        EXPECT_FALSE(idx.Find(name + "x").has_value()) << name;
        EXPECT_FALSE(idx.Find(name.substr(0, name.size() - 1)).has_value()) << name;
        ++checked;
    }
    EXPECT_EQ(checked, 5000u);
    EXPECT_FALSE(idx.Find("").has_value());
    EXPECT_FALSE(idx.Find("a").has_value());
}

TEST(TrancoIndexTest, RowsOfEveryShape) {
    // Short names share prefixes with long ones, the first row has no CR, case and a
    // trailing dot are folded, duplicates keep the best rank, bad rows are skipped.
    const std::string csv = "1,a.b\n2,A.B.C.\r\n3,a.bcdefghij.com\r\n4,a.bcdefgh\r\n"
                            "5,a.bcdefgh\r\nx,bad.com\r\n6\r\n7,\r\n8,has space.com\r\n"
                            "0,zero.com\r\n9,last.org";
    TempDir dir;
    const std::string zip = dir.Write("l.zip", Zip(dir, csv));
    const TrancoListResult built = BuildTrancoIndex(zip, dir.Path() + "i", kToday);
    ASSERT_TRUE(built.Ok());
    EXPECT_EQ(built.skipped, 5u);
    TrancoIndex idx;
    ASSERT_TRUE(idx.Open(dir.Path() + "i").Ok());
    const struct {
        const char *name;
        int rank; // 0: not listed
    } cases[] = {{"a.b", 1},       {"a.b.c", 2},    {"a.bcdefghij.com", 3},
                 {"a.bcdefgh", 4}, {"a.bcdefg", 0}, {"last.org", 9},
                 {"bad.com", 0},   {"zero.com", 0}, {"a.bcdefghij.co", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = idx.Find(c.name);
        if (c.rank == 0)
            EXPECT_FALSE(got.has_value());
        else
            EXPECT_EQ(got, static_cast<uint32_t>(c.rank));
    }
}

TEST(TrancoIndexTest, BadListFilesAreToldApart) {
    TempDir dir;
    const std::string good = Zip(dir, test::GeneratedList(2000));
    const struct {
        const char *what;
        std::string bytes;
        TrancoListStep step;
    } cases[] = {
        {"html error page", "<html>502 Bad Gateway</html>", TrancoListStep::NotZip},
        {"empty file", "", TrancoListStep::NotZip},
        {"cut in the data", good.substr(0, good.size() / 2), TrancoListStep::Truncated},
        {"cut before the directory end", good.substr(0, good.size() - 10),
         TrancoListStep::Truncated},
        {"no csv inside", Zip(dir, "1,a.com\r\n", "readme.txt"), TrancoListStep::NoList},
        {"no rows", Zip(dir, "rank,domain\r\n\r\n"), TrancoListStep::Empty},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = dir.Write("bad.zip", c.bytes);
        const std::string index = dir.Path() + "bad.index";
        EXPECT_EQ(BuildTrancoIndex(zip, index, kToday).step, c.step);
        struct stat st {};
        EXPECT_NE(stat(index.c_str(), &st), 0) << "no index is left behind";
    }
    // A damaged member: its checksum fails at its end.
    std::string flipped = good;
    flipped[flipped.size() / 3] ^= 0x55;
    const std::string zip = dir.Write("flip.zip", flipped);
    EXPECT_NE(BuildTrancoIndex(zip, dir.Path() + "flip.index", kToday).step, TrancoListStep::Done);

    TrancoIndex idx;
    dir.Write("junk.index", std::string(400000, 'j'));
    EXPECT_EQ(idx.Open(dir.Path() + "junk.index").step, TrancoListStep::BadIndex);
    EXPECT_EQ(idx.Open(dir.Path() + "missing.index").step, TrancoListStep::BadIndex);
    EXPECT_FALSE(idx.Find("a.com").has_value());
}

class TrancoServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\n" + fake.EndpointLines()));
    }
    void TearDown() override { SetEndpointsFileOverride(""); }

    std::string Folder() const { return dir.Path() + "tranco/"; }

    TempDir dir;
    HttpTestServer server;
    FakeStatsServices fake{server};
};

TEST_F(TrancoServiceTest, ListIsFetchedAtMostDailyAndABadOneNeverReplacesTheKeptOne) {
    fake.SetList(Zip(dir, "1,google.com\r\n2,example-one.cn\r\n"));
    TrancoList list(Folder());
    EXPECT_EQ(list.Refresh(kNow).state, TrancoRefresh::Downloaded);
    EXPECT_EQ(list.Find("example-one.cn"), 2u);
    EXPECT_EQ(list.Day(), kToday);
    // Later the same day: nothing fetched.
    EXPECT_EQ(list.Refresh(kNow + 3 * 3600).state, TrancoRefresh::Current);
    EXPECT_EQ(fake.Count("tranco.list"), 1);

    // The next day the service sends a cut-short file, then an error page: the kept list
    // stays in use, and after a failure the next try waits an hour.
    const std::string good = Zip(dir, "5,google.com\r\n");
    fake.SetList(good.substr(0, good.size() / 2));
    const TrancoRefreshResult cut = list.Refresh(kNow + kDay);
    EXPECT_EQ(cut.state, TrancoRefresh::Failed);
    EXPECT_EQ(cut.list.step, TrancoListStep::Truncated);
    EXPECT_EQ(list.Find("google.com"), 1u);
    EXPECT_EQ(list.Refresh(kNow + kDay + 60).state, TrancoRefresh::Waiting);
    EXPECT_EQ(fake.Count("tranco.list"), 2);

    fake.SetList(good, 200);
    TrancoList later(Folder());
    EXPECT_EQ(later.Refresh(kNow + kDay + 2 * 3600).state, TrancoRefresh::Downloaded);
    EXPECT_EQ(later.Find("google.com"), 5u);
    EXPECT_FALSE(later.Find("example-one.cn").has_value());

    // A removed index is made again from the kept zip, without a fetch.
    ASSERT_EQ(unlink(later.IndexPath().c_str()), 0);
    TrancoList again(Folder());
    EXPECT_EQ(again.Refresh(kNow + kDay + 3 * 3600).state, TrancoRefresh::Current);
    EXPECT_EQ(again.Find("google.com"), 5u);
    EXPECT_EQ(fake.Count("tranco.list"), 3);
}

TEST_F(TrancoServiceTest, SiteRankFromListAndApi) {
    fake.SetList(Zip(dir, "1,google.com\r\n1234,example-one.cn\r\n77,bbc.co.uk\r\n"));
    const std::string d0 = IsoDay(kToday), d1 = IsoDay(kToday - 1), d30 = IsoDay(kToday - 30);
    fake.SetRanks("example-one.cn", {{d1, 1300}, {d0, 1234}, {d30, 900}});
    fake.SetRanks("bbc.co.uk", {{d0, 77}});
    TrancoList list(Folder());
    const struct {
        const char *site;
        RankState state;
        const char *domain;
        int rank;
        const char *rankText, *changeText;
    } cases[] = {
        // The registered domain of any form the user types.
        {"https://WWW.Example-One.cn/path?q=1", RankState::Ranked, "example-one.cn", 1234, "1234",
         "日↑66 月↓334"},
        {"news.bbc.co.uk", RankState::Ranked, "bbc.co.uk", 77, "77", "日-- 月--"},
        {"unknown-site.com", RankState::NotListed, "unknown-site.com", 0, "未进入前一百万", ""},
        {"127.0.0.1", RankState::NotListed, "", 0, "未进入前一百万", ""},
        {"co.uk", RankState::NotListed, "", 0, "未进入前一百万", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.site);
        const SiteRank r = QuerySiteRank(c.site, list, kNow);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.domain, c.domain);
        EXPECT_EQ(r.rank.value_or(0), static_cast<uint32_t>(c.rank));
        EXPECT_EQ(RankText(r), c.rankText);
        EXPECT_EQ(RankChangeText(r), c.changeText);
    }
}

TEST_F(TrancoServiceTest, WithoutAListTheApiAnswersAndWithoutEitherNothingIsClaimed) {
    // No list to fetch (404): the API's last day is the rank.
    const std::string d0 = IsoDay(kToday - 1);
    fake.SetRanks("example-one.cn", {{d0, 4321}});
    TrancoList list(Folder());
    SiteRank r = QuerySiteRank("example-one.cn", list, kNow);
    EXPECT_EQ(r.state, RankState::Ranked);
    EXPECT_EQ(r.source, "tranco-api");
    EXPECT_EQ(r.date, d0);
    EXPECT_EQ(r.rank, 4321u);
    EXPECT_FALSE(r.why.empty()) << "the failed list fetch is told";
    // Empty ranks: outside the list.
    r = QuerySiteRank("nobody.cn", list, kNow + 7200);
    EXPECT_EQ(r.state, RankState::NotListed);
    EXPECT_EQ(RankText(r), "未进入前一百万");
    // 429 and 401 from the API with no list: no answer, never a rank of 0.
    for (int status : {429, 401, 500}) {
        SCOPED_TRACE(status);
        fake.ForceRanksStatus(status);
        r = QuerySiteRank("example-one.cn", list, kNow + 7200);
        EXPECT_EQ(r.state, RankState::NoAnswer);
        EXPECT_FALSE(r.rank.has_value());
        EXPECT_EQ(RankText(r), "");
        EXPECT_NE(r.why.find("API"), std::string::npos) << r.why;
    }
}

TEST(TrancoApiTest, OddAnswers) {
    const struct {
        const char *body;
        TrancoApiState state;
        size_t ranks;
    } cases[] = {
        {R"({"domain":"a.com","ranks":[{"date":"2026-01-02","rank":5},{"date":"2026-01-01","rank":6}]})",
         TrancoApiState::Ok, 2},
        {R"({"domain":"a.com","ranks":[]})", TrancoApiState::NotListed, 0},
        {R"({"domain":"a.com","ranks":[{"date":"yesterday","rank":5},{"date":"2026-01-01","rank":0},
            {"date":"2026-01-01","rank":"7"},{"rank":3},5]})",
         TrancoApiState::NotListed, 0},
        {R"({"domain":"a.com"})", TrancoApiState::Failed, 0},
        {"<html>", TrancoApiState::Failed, 0},
        {"", TrancoApiState::Failed, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const TrancoApiResult r = ParseTrancoApiAnswer(c.body);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.ranks.size(), c.ranks);
    }
    const TrancoApiResult sorted = ParseTrancoApiAnswer(cases[0].body);
    EXPECT_EQ(sorted.ranks.front().date, "2026-01-01");
}

} // namespace
} // namespace norvex
