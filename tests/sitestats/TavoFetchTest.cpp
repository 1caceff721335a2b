/*
 * Tests the client for the visitor-counter service: the signature and URL builders, the answer
 * parser, FetchTavoCounters, which asks the service and stores IP and PV under [TAVO], and
 * TavoFetchState, which runs fetches on worker threads for a window. TavoServerTest sends both
 * endpoints and settings to a temporary directory. Its TearDown joins finished workers before it
 * clears the overrides and the account, so one test's fetch cannot write into the next test's
 * files. The window tests use RecordingWindow to see timer arming and invalidation as the worker
 * thread reports them.
 */
#include "sitestats/TavoFetch.h"
#include "HttpTestServer.h"
#include "core/AppSettings.h"
#include "core/InitFile.h"
#include "core/WindowHandle.h"
#include "core/WorkerThreads.h"
#include "platform/Endpoints.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <vector>

namespace norvex {
namespace {

TEST(TavoFetchTest, SignatureIsTheHeadOfTheMd5) {
    // MD5("12345secretNorvexTavoClient-19") = 050230fde9...
    EXPECT_EQ(TavoSignature(12345, "secret", "NorvexTavoClient-19"), "050230fde9");
    // Even all-empty inputs give ten characters, the head of the digest.
    EXPECT_EQ(TavoSignature(0, "", "").size(), 10u);
}

TEST(TavoFetchTest, RequestEncodesThePasswordOnly) {
    // Only the password is percent-encoded ('&' as %26, '#' as %23, space as %20); the ID,
    // signature and ran go in as given.
    EXPECT_EQ(TavoRequestUrl("http://h", 7, "a&b#c d", "0123456789", 42),
              "http://h/client/get_current_data.php?web_id=7&p=a%26b%23c%20d&sig=0123456789"
              "&ran=42");
}

// The answer reads PV|IP: leading and trailing bars are skipped, a third value is ignored, and an
// empty field between two values gives an empty IP. ERROR in any case, an empty answer and a lone
// number are refused.
TEST(TavoFetchTest, Answers) {
    const struct {
        const char *answer;
        bool stored;
        const char *ip, *pv;
    } cases[] = {
        {"12|34", true, "34", "12"},
        {"|12|34|", true, "34", "12"},
        {"||12|34||", true, "34", "12"},
        {"1|2|3", true, "2", "1"},
        {"1||3", true, "", "1"},
        {"ERROR", false, "", ""},
        {"error", false, "", ""},
        {"ErRoR", false, "", ""},
        {"", false, "", ""},
        {"56", false, "", ""},
        {"|56|", false, "", ""},
        {"|", false, "", ""},
        // Counters are counts: a line end is dropped, markup and escapes are refused.
        {"12|34\n", true, "34", "12"},
        {"<html>|x", false, "", ""},
        {"5|\x1b]0;x\x07", false, "", ""},
    };
    for (const auto &c : cases) {
        std::string ip, pv;
        // ip and pv are compared only when the answer is accepted; what a refused parse leaves in
        // them is not checked.
        EXPECT_EQ(ParseTavoAnswer(c.answer, ip, pv), c.stored) << c.answer;
        if (c.stored) {
            EXPECT_EQ(ip, c.ip) << c.answer;
            EXPECT_EQ(pv, c.pv) << c.answer;
        }
    }
}

class TavoServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetEndpointsFileOverride(
            dir.Write("endpoints.ini", "[endpoints]\nstats.api=" + server.Base() + "\n"));
        // CInitFile and AppSettings read and write norvex.ini in the temporary directory, which
        // starts out absent.
        SetSettingsFileOverride(dir.Path() + "norvex.ini");
    }
    void TearDown() override {
        // Fetch workers that have ended are joined here, not left to process exit.
        WorkerThreads::Instance().JoinAll(std::chrono::seconds(5));
        SetEndpointsFileOverride("");
        SetSettingsFileOverride("");
        // Clears the account the cycle tests set, so it does not reach later tests.
        AppSettings.Replace(SettingsRecord{});
    }
    // Reads one [TAVO] key back from the file, or "(none)" when the key is absent.
    std::string Stored(const char *key) {
        std::string v;
        CInitFile().ReadString("TAVO", key, "(none)", v);
        return v;
    }
    test::HttpTestServer server;
    test::TempDir dir;
};

TEST_F(TavoServerTest, SignedRequestAndStoredCounters) {
    // The bars around the answer are tolerated, giving PV 120 and IP 4567.
    server.Serve("/client/get_current_data.php", "|120|4567|", 200, "text/plain");
    TavoFetchResult r = FetchTavoCounters(12345, "a&b#c", CInitFile());
    EXPECT_TRUE(r.requested);
    EXPECT_TRUE(r.stored);
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    // The signature is over the password itself (MD5("12345a&b#cNorvexTavoClient-19")).
    std::string prefix = "web_id=12345&p=a%26b%23c&sig=aebe54405d&ran=";
    // The query must be the fixed prefix followed by a non-empty ran made only of digits.
    ASSERT_EQ(seen[0].query.substr(0, prefix.size()), prefix);
    EXPECT_NE(seen[0].query.size(), prefix.size());
    EXPECT_EQ(seen[0].query.find_first_not_of("0123456789", prefix.size()), std::string::npos);
    EXPECT_EQ(Stored("IP"), "4567");
    EXPECT_EQ(Stored("PV"), "120");
}

TEST_F(TavoServerTest, EachRequestDrawsItsOwnRan) {
    // Requests made within one second still differ in their `ran` (a generator seeded
    // with the time would repeat it), and each stays in 0..2^31-1.
    server.Serve("/client/get_current_data.php", "3|4");
    // Five fetches back to back, well inside one second.
    for (int i = 0; i < 5; ++i)
        FetchTavoCounters(1, "p", CInitFile());
    std::set<std::string> rans;
    for (const auto &request : server.Requests()) {
        size_t at = request.query.find("&ran=");
        ASSERT_NE(at, std::string::npos) << request.query;
        std::string ran = request.query.substr(at + 5);
        ASSERT_FALSE(ran.empty());
        ASSERT_EQ(ran.find_first_not_of("0123456789"), std::string::npos) << ran;
        // Each ran fits in 31 bits.
        EXPECT_LT(std::stoull(ran), 1ull << 31) << ran;
        rans.insert(ran);
    }
    EXPECT_EQ(rans.size(), 5u);
}

TEST_F(TavoServerTest, UnusableAnswersKeepTheStoredCounters) {
    // Before any fetch, an absent counter reads as "loading.".
    EXPECT_EQ(ReadTavoCounters(CInitFile()).ip, "loading.");
    EXPECT_EQ(ReadTavoCounters(CInitFile()).pv, "loading.");
    server.Serve("/client/get_current_data.php", "3|4");
    FetchTavoCounters(1, "p", CInitFile());
    // Each unusable answer leaves in place the 3|4 counters from the first fetch.
    for (const char *answer : {"ERROR", "", "99"}) {
        server.Serve("/client/get_current_data.php", answer);
        TavoFetchResult r = FetchTavoCounters(1, "p", CInitFile());
        EXPECT_FALSE(r.stored) << answer;
        EXPECT_EQ(ReadTavoCounters(CInitFile()).ip, "4") << answer;
        EXPECT_EQ(ReadTavoCounters(CInitFile()).pv, "3") << answer;
    }
    // No account: no request at all.
    size_t before = server.Requests().size();
    // WebID 0 means no account, so requested stays false and the server sees nothing.
    EXPECT_FALSE(FetchTavoCounters(0, "p", CInitFile()).requested);
    EXPECT_EQ(server.Requests().size(), before);
}

TEST_F(TavoServerTest, AHugeAnswerStoresNothing) {
    server.Serve("/client/get_current_data.php", "3|4");
    FetchTavoCounters(1, "p", CInitFile());
    // A 10 MiB field on either side of the bar is neither stored nor allowed to grow the settings
    // file past 1 KiB.
    for (std::string answer :
         {std::string(10 * 1024 * 1024, '7') + "|34", "12|" + std::string(10 * 1024 * 1024, '8')}) {
        server.Serve("/client/get_current_data.php", answer, 200, "text/plain");
        TavoFetchResult r = FetchTavoCounters(1, "p", CInitFile());
        EXPECT_TRUE(r.requested);
        EXPECT_FALSE(r.stored);
        EXPECT_EQ(Stored("IP"), "4");
        EXPECT_EQ(Stored("PV"), "3");
        EXPECT_LT(dir.Read("norvex.ini").size(), 1024u);
    }
}

TEST_F(TavoServerTest, AFailedStoreIsNoStore) {
    server.Serve("/client/get_current_data.php", "12|34");
    std::string path = dir.Write("norvex.ini", "[TAVO]\r\nIP=1\r\nPV=2\r\n");
    // A read-only file turns the store into a failure reported as ReadOnly, and the old counters
    // stay.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    TavoFetchResult r = FetchTavoCounters(1, "p", CInitFile());
    EXPECT_TRUE(r.requested);
    EXPECT_FALSE(r.stored);
    EXPECT_EQ(r.writeFault, IniWriteFault::ReadOnly);
    EXPECT_EQ(Stored("IP"), "1");
}

// Records timer requests and counts invalidations under a mutex, because the fetch worker calls in
// from another thread; WaitForInvalidations blocks until the count reaches n.
class RecordingWindow : public WindowTarget {
public:
    void ArmTimer(int id, int ms) override {
        std::lock_guard lock(mutex);
        timers.emplace_back(id, ms);
    }
    void KillTimerQueued(int) override {}
    void Invalidate() override {
        std::lock_guard lock(mutex);
        ++invalidations;
        cv.notify_all();
    }
    void PostMessage(unsigned, intptr_t, intptr_t) override {}
    void WaitForInvalidations(int n) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return invalidations >= n; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> timers;
    int invalidations = 0;
};

TEST_F(TavoServerTest, CycleRunsOneFetchAtATime) {
    SettingsRecord account;
    account.WebID = 77;
    account.PWD = "pw";
    AppSettings.Replace(account);
    // The latch holds the server's answer back until the test has seen that a second start and a
    // timer tick are both refused while the first fetch is in flight.
    std::latch release(1);
    server.On("/client/get_current_data.php", [&](const test::TestRequest &) {
        release.wait();
        test::TestResponse res;
        res.body = "10|20";
        return res;
    });
    RecordingWindow window;
    WindowHandle handle(&window);
    auto state = TavoFetchState::Create();
    ASSERT_TRUE(state->StartIfConfigured(handle));
    EXPECT_TRUE(state->Busy());
    // Timer 1 while the fetch is under way starts nothing.
    EXPECT_FALSE(state->OnTimer(handle));
    EXPECT_FALSE(state->StartIfConfigured(handle));
    release.count_down();
    // The invalidation marks that the fetch has ended and stored its result.
    window.WaitForInvalidations(1);
    EXPECT_FALSE(state->Busy());
    {
        std::lock_guard lock(window.mutex);
        // By the end of the fetch, exactly one timer has been armed: id 1 for 60000 ms.
        EXPECT_EQ(window.timers, (std::vector<std::pair<int, int>>{{1, 60000}}));
    }
    EXPECT_EQ(Stored("IP"), "20");
    EXPECT_EQ(Stored("PV"), "10");
    // The next tick starts the next fetch, which re-arms the timer again.
    ASSERT_TRUE(state->OnTimer(handle));
    window.WaitForInvalidations(2);
    EXPECT_EQ(server.Requests().size(), 2u);
    handle.Detach();
}

// The window learns whether the newest fetch got an answer, so it can say so instead of
// waiting for ever.
TEST_F(TavoServerTest, StatusTellsWhetherTheServiceAnswered) {
    SettingsRecord account;
    account.WebID = 77;
    // Only WebID is set, yet StartIfConfigured below succeeds, so an empty password still counts
    // as an account.
    AppSettings.Replace(account);
    RecordingWindow window;
    WindowHandle handle(&window);
    auto state = TavoFetchState::Create();
    EXPECT_EQ(state->Status(), TavoStatus::NotYet);
    // A 503 with an empty body is a fetch without an answer, so Status becomes NoAnswer rather
    // than staying NotYet.
    server.Serve("/client/get_current_data.php", "", 503);
    ASSERT_TRUE(state->StartIfConfigured(handle));
    window.WaitForInvalidations(1);
    EXPECT_EQ(state->Status(), TavoStatus::NoAnswer);
    server.Serve("/client/get_current_data.php", "10|20");
    // The timer tick starts the second fetch, and its answer turns Status to Answered.
    ASSERT_TRUE(state->OnTimer(handle));
    window.WaitForInvalidations(2);
    EXPECT_EQ(state->Status(), TavoStatus::Answered);
    handle.Detach();
}

TEST_F(TavoServerTest, NoAccountNoFetch) {
    RecordingWindow window;
    WindowHandle handle(&window);
    auto state = TavoFetchState::Create();
    // With no account in the settings nothing starts, Busy stays false and the server sees no
    // request.
    EXPECT_FALSE(state->StartIfConfigured(handle));
    EXPECT_FALSE(state->Busy());
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
} // namespace norvex
