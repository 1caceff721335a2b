#include "alerts/AlertOutbox.h"
#include "alerts/MemoryAlertStore.h"
#include "alerts/NtfyChannel.h"
#include "alerts/SlackChannel.h"
#include "alerts/WebhookChannel.h"

#include "platform/Codepage.h"
#include "support/PostReceiver.h"
#include "support/SmtpTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace norvex {
namespace {

AlertMessage SiteDown(int64_t t) {
    AlertMessage m;
    m.event = AlertEvent::SiteDown;
    m.subject = "127.0.0.1:8443";
    m.title = "[127.0.0.1:8443] \xCD\xF8\xD5\xBE\xCE\xDE\xB7\xA8\xB7\xC3\xCE\xCA"; // 网站无法访问
    m.body = "\xC1\xAC\xD0\xF8 3 \xB4\xCE\xBC\xEC\xB2\xE9\xCA\xA7\xB0\xDC\n"; // 连续 3 次检查失败
    m.time = t;
    return m;
}

std::shared_ptr<AlertChannel> Hook(int port, std::string name = "ALERT_1 (webhook)") {
    auto c = std::make_shared<WebhookChannel>("http://127.0.0.1:" + std::to_string(port) + "/hook");
    c->name = std::move(name);
    return c;
}

TEST(AlertOutboxTest, ReceiverDownThenUpGetsTheAlertOnce) {
    const int port = test::FreeLoopbackPort();
    auto store = std::make_shared<MemoryAlertStore>();
    AlertOutbox box(store, {Hook(port)});
    int attempts = 0, failures = 0;
    box.onAttempt = [&](const AlertChannel &, bool ok) {
        ++attempts;
        failures += ok ? 0 : 1;
    };
    std::stop_source stop;
    const int64_t t0 = 1'800'000'000;
    ASSERT_EQ(box.Submit(SiteDown(t0), t0), 1);

    EXPECT_EQ(box.Deliver(t0, stop.get_token()), 0); // nobody listens
    std::vector<AlertRow> rows = store->Recent(10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, AlertDelivery::Pending);
    EXPECT_EQ(rows[0].attempts, 1);
    EXPECT_EQ(rows[0].nextAt, t0 + 60);
    EXPECT_FALSE(rows[0].lastError.empty());

    EXPECT_EQ(box.Deliver(t0 + 30, stop.get_token()), 0); // not due: no attempt
    EXPECT_EQ(attempts, 1);

    test::PostReceiver receiver(port);
    ASSERT_TRUE(receiver.Start());
    EXPECT_EQ(box.Deliver(t0 + 60, stop.get_token()), 1);
    EXPECT_EQ(box.Deliver(t0 + 3600, stop.get_token()), 0);
    EXPECT_EQ(box.Deliver(t0 + 86400 * 2, stop.get_token()), 0);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(failures, 1);

    std::vector<test::ReceivedPost> got = receiver.Posts();
    ASSERT_EQ(got.size(), 1u) << "delivered once";
    EXPECT_EQ(got[0].path, "/hook");
    nlohmann::json j = nlohmann::json::parse(got[0].body);
    EXPECT_EQ(j["event"], "site_down");
    EXPECT_EQ(j["subject"], "127.0.0.1:8443");
    EXPECT_EQ(j["title"], Cp936ToUtf8(SiteDown(t0).title));
    EXPECT_EQ(j["text"], Cp936ToUtf8(SiteDown(t0).body));
    EXPECT_EQ(j["timestamp"], t0);
    EXPECT_EQ(j["time"], "2027-01-15T08:00:00Z");
    rows = store->Recent(10);
    EXPECT_EQ(rows[0].state, AlertDelivery::Sent);
    EXPECT_EQ(rows[0].attempts, 2);
    EXPECT_TRUE(rows[0].lastError.empty());
}

TEST(AlertOutboxTest, BacksOffThenGivesUpAfterADay) {
    const int64_t waits[][2] = {{1, 60}, {2, 120}, {3, 240}, {6, 1920}, {7, 3600}, {30, 3600}};
    for (const auto &w : waits) {
        SCOPED_TRACE(w[0]);
        EXPECT_EQ(AlertOutbox::Backoff(static_cast<int>(w[0])), w[1]);
    }
    auto store = std::make_shared<MemoryAlertStore>();
    AlertOutbox box(store, {Hook(test::FreeLoopbackPort())});
    std::stop_source stop;
    const int64_t t0 = 1'800'000'000;
    box.Submit(SiteDown(t0), t0);
    int64_t now = t0;
    int rounds = 0;
    while (store->Recent(1)[0].state == AlertDelivery::Pending && rounds < 100) {
        now = std::max(now, store->Recent(1)[0].nextAt);
        box.Deliver(now, stop.get_token());
        ++rounds;
    }
    AlertRow row = store->Recent(1)[0];
    EXPECT_EQ(row.state, AlertDelivery::GivenUp);
    EXPECT_GE(row.doneAt - row.created, AlertOutbox::kGiveUpSeconds);
    EXPECT_LT(row.doneAt - row.created, AlertOutbox::kGiveUpSeconds + 3600);
    EXPECT_LT(rounds, 40) << "an hour apart at most, a day in all";
}

TEST(AlertOutboxTest, EventsChooseTheChannelsAndRemovedChannelsGiveUp) {
    auto store = std::make_shared<MemoryAlertStore>();
    auto certOnly = Hook(test::FreeLoopbackPort(), "ALERT_1 (webhook)");
    certOnly->SetEvents({AlertEvent::Certificate});
    auto all = Hook(test::FreeLoopbackPort(), "ALERT_2 (webhook)");
    AlertOutbox box(store, {certOnly, all});
    const int64_t t0 = 1'800'000'000;
    EXPECT_EQ(box.Submit(SiteDown(t0), t0), 1);
    AlertMessage test = SiteDown(t0);
    test.event = AlertEvent::Test;
    EXPECT_EQ(box.Submit(test, t0), 2) << "a test message goes to every channel";

    box.SetChannels({certOnly});
    std::stop_source stop;
    box.Deliver(t0, stop.get_token());
    int givenUp = 0;
    for (const AlertRow &r : store->Recent(10))
        givenUp += r.state == AlertDelivery::GivenUp && r.channel == "ALERT_2 (webhook)";
    EXPECT_EQ(givenUp, 2);
}

TEST(AlertOutboxTest, SlackAndNtfyForms) {
    test::PostReceiver server;
    ASSERT_TRUE(server.Start());
    SlackChannel slack(server.Base() + "/services/T0/B0/x");
    NtfyChannel ntfy(server.Base() + "/norvex-alerts");
    std::stop_source stop;
    AlertMessage m = SiteDown(1'800'000'000);
    ASSERT_TRUE(slack.Send(m, stop.get_token()).ok);
    ASSERT_TRUE(ntfy.Send(m, stop.get_token()).ok);
    std::vector<test::ReceivedPost> seen = server.Posts();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/services/T0/B0/x");
    EXPECT_EQ(nlohmann::json::parse(seen[0].body)["text"],
              "*" + Cp936ToUtf8(m.title) + "*\n" + Cp936ToUtf8(m.body));
    EXPECT_EQ(seen[1].path, "/");
    nlohmann::json n = nlohmann::json::parse(seen[1].body);
    EXPECT_EQ(n["topic"], "norvex-alerts");
    EXPECT_EQ(n["title"], Cp936ToUtf8(m.title));
    EXPECT_EQ(n["priority"], 4);

    // A receiver that refuses is a failure with its status.
    server.SetStatus(404);
    WebhookChannel refused(server.Base() + "/hook");
    AlertSendResult r = refused.Send(m, stop.get_token());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "HTTP 404");
}

} // namespace
} // namespace norvex
