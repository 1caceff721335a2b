/*
 * Tests the alert channels: reading [ALERT_n] sections into channels or problem texts, and
 * protecting a hand-typed password. It also covers composing mail, delivering over STARTTLS and
 * implicit TLS to a local SMTP server, and refusing a plaintext login or recipients that carry
 * command text. Tests that touch secrets point the key file at a temporary directory and clear the
 * override afterwards.
 */
#include "alerts/AlertConfig.h"
#include "alerts/SmtpChannel.h"

#include "platform/Base64.h"
#include "platform/Codepage.h"
#include "platform/Ini.h"
#include "platform/Logger.h"
#include "platform/Secrets.h"
#include "support/SmtpTestServer.h"
#include "support/TlsTestServer.h"

#include <gtest/gtest.h>

namespace norvex {
namespace {

using test::TempDir;

// Count=7 makes all seven sections read. Two become channels, and each of the other five yields
// exactly one problem, in section order.
TEST(AlertChannelsTest, SettingsSectionsMakeChannelsOrSayWhyNot) {
    TempDir dir;
    // The key file is redirected before ProtectSecret, so the encrypted password in [ALERT_2] is
    // made and read with the same temporary key.
    SetSecretKeyFileOverride(dir.Path() + "secret.key");
    std::string enc = ProtectSecret("mail-pass-123");
    std::string ini =
        dir.Write("norvex.ini", "[ALERT]\r\nCount=7\r\n"
                                "[ALERT_1]\r\nKind=webhook\r\nUrl=http://127.0.0.1:9/h\r\n"
                                "[ALERT_2]\r\nKind=SMTP\r\nServer=localhost\r\n"
                                "Security=tls\r\nUser=ann\r\nPassword=" +
                                    enc +
                                    "\r\nFrom=n@localhost\r\nTo=a@localhost; b@localhost\r\n"
                                    "Events=site_down, cert\r\n"
                                    "[ALERT_3]\r\nKind=fax\r\n"
                                    "[ALERT_4]\r\nKind=ntfy\r\nUrl=https://127.0.0.1/\r\n"
                                    "[ALERT_5]\r\nKind=slack\r\nUrl=ftp://127.0.0.1/x\r\n"
                                    "[ALERT_6]\r\nKind=webhook\r\nUrl=http://127.0.0.1/\r\n"
                                    "Events=site_down,weather\r\n"
                                    "[ALERT_7]\r\nKind=smtp\r\nServer=localhost\r\n"
                                    "Security=plain\r\nFrom=a@b\r\nTo=c@d\r\n");
    AlertChannels read = ReadAlertChannels(ini);
    SetSecretKeyFileOverride("");
    ASSERT_EQ(read.channels.size(), 2u);
    EXPECT_EQ(read.channels[0]->name, "ALERT_1 (webhook)");
    // Kind=SMTP comes out as smtp, and the channel name joins the section with the lowercased
    // kind.
    EXPECT_EQ(read.channels[1]->name, "ALERT_2 (smtp)");
    // Events=site_down, cert limits the mail channel to those events, and the space after the
    // comma is accepted.
    EXPECT_TRUE(read.channels[1]->Takes(AlertEvent::Certificate));
    EXPECT_FALSE(read.channels[1]->Takes(AlertEvent::SeoChange));
    EXPECT_TRUE(read.channels[0]->Takes(AlertEvent::SeoChange)) << "no Events=: every event";
    const std::vector<std::string> problems = {
        "[ALERT_3]: Kind=fax is not a channel kind",
        "[ALERT_4]: Url= names no ntfy topic",
        "[ALERT_5]: Url= is not an http or https address",
        "[ALERT_6]: Events= names no event \"weather\"",
        "[ALERT_7]: Security= must be starttls or tls",
    };
    EXPECT_EQ(read.problems, problems);

    // A password written in clear by hand is stored protected once read.
    TempDir other;
    SetSecretKeyFileOverride(other.Path() + "secret.key");
    std::string clear = other.Write(
        "norvex.ini", "[ALERT]\r\nCount=1\r\n[ALERT_1]\r\nKind=smtp\r\nServer=localhost\r\n"
                      "Password=typed-Pass-4\r\nFrom=a@localhost\r\nTo=b@localhost\r\n");
    // Reading is what rewrites the file: afterwards the stored value starts with enc: and
    // unprotects to the typed text.
    ASSERT_EQ(ReadAlertChannels(clear).channels.size(), 1u);
    std::string stored = IniGetString(clear, "ALERT_1", "Password", "");
    EXPECT_EQ(stored.rfind("enc:", 0), 0u) << stored;
    EXPECT_EQ(UnprotectSecret(stored), "typed-Pass-4");
    SetSecretKeyFileOverride("");

    // The mail goes out as base64 UTF-8 with an encoded-word subject.
    auto *smtp = dynamic_cast<SmtpChannel *>(read.channels[1].get());
    ASSERT_NE(smtp, nullptr);
    AlertMessage m;
    m.event = AlertEvent::Certificate;
    m.title = "\xD6\xA4\xCA\xE9"; // 证书
    m.body = "line one\nline two\n";
    std::string mail = smtp->Compose(m, 1'800'000'000);
    // The two recipients are joined by a comma, and the body's bare newlines become CRLF before
    // base64 encoding.
    EXPECT_NE(mail.find("To: a@localhost, b@localhost\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Subject: =?UTF-8?B?" + Base64Encode(Cp936ToUtf8(m.title)) + "?=\r\n"),
              std::string::npos);
    EXPECT_NE(mail.find("Date: Fri, 15 Jan 2027 08:00:00 +0000\r\n"), std::string::npos);
    EXPECT_NE(mail.find("\r\n\r\n" + Base64Encode("line one\r\nline two\r\n")), std::string::npos);
}

struct SmtpCase {
    test::SmtpTestServer::Mode mode;
    SmtpSecurity security;
};

class SmtpChannelTest : public ::testing::TestWithParam<SmtpCase> {};

// Against aiosmtpd on loopback: the login happens over TLS only, the message arrives
// whole, a wrong password fails without showing it, and the log never holds it.
TEST_P(SmtpChannelTest, DeliversOverTlsWithLogin) {
    // The TLS server supplies the certificate and key that the SMTP server presents, and the CA
    // file the client checks them against.
    test::TlsTestServer tls(test::TestCertSpec{});
    test::SmtpTestServer smtp(GetParam().mode, tls.LeafFile(), tls.KeyFile(), "norvex",
                              "s3cret-Pass");
    // Ready is false when the SMTP server could not start, which the message puts down to a
    // missing package.
    ASSERT_TRUE(smtp.Ready()) << "python3-aiosmtpd is needed";
    TempDir dir;
    Logger::Instance().SetStderr(false);
    ASSERT_TRUE(Logger::Instance().SetFile(dir.Path() + "norvex.log"));
    // Both passwords are registered for redaction before any send, so the log check below covers
    // the right one and the wrong one.
    RedactSecret("s3cret-Pass");
    RedactSecret("wrong-Pass-9");

    SmtpSettings s;
    s.server = "localhost";
    s.port = smtp.Port();
    s.security = GetParam().security;
    s.user = "norvex";
    s.password = "s3cret-Pass";
    s.from = "norvex@localhost";
    s.to = {"ops@localhost"};
    s.caFile = tls.CaFile();
    AlertMessage m;
    m.event = AlertEvent::SiteDown;
    m.title = "[127.0.0.1] \xCD\xF8\xD5\xBE\xCE\xDE\xB7\xA8\xB7\xC3\xCE\xCA";
    m.body = "HTTP 503\n";
    m.time = 1'800'000'000;
    std::stop_source stop;
    AlertSendResult ok = SmtpChannel(s).Send(m, stop.get_token());
    EXPECT_TRUE(ok.ok) << ok.error;

    s.password = "wrong-Pass-9";
    AlertSendResult refused = SmtpChannel(s).Send(m, stop.get_token());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.find("wrong-Pass-9"), std::string::npos);
    // Writes the wrong password into a log line on purpose, so the final check shows that the
    // logger masked it.
    LogWarning("alerts", "attempt failed: " + refused.error + " as norvex:wrong-Pass-9");

    // An authority the server's certificate does not chain to: nothing is sent.
    s.password = "s3cret-Pass";
    // An empty file gives the client no authority at all, so the server's certificate cannot be
    // checked and the send fails.
    s.caFile = dir.Write("other-ca.pem", "");
    EXPECT_FALSE(SmtpChannel(s).Send(m, stop.get_token()).ok);

    std::vector<test::SmtpTestMessage> got = smtp.Messages();
    // Three sends were tried and only the first may arrive: one message, sent after a login over
    // TLS.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].authenticated);
    EXPECT_TRUE(got[0].tls);
    EXPECT_EQ(got[0].from, "norvex@localhost");
    EXPECT_EQ(got[0].to, std::vector<std::string>{"ops@localhost"});
    EXPECT_NE(got[0].data.find("Subject: =?UTF-8?B?" + Base64Encode(Cp936ToUtf8(m.title))),
              std::string::npos);
    EXPECT_NE(got[0].data.find(Base64Encode("HTTP 503\r\n")), std::string::npos);

    std::string log = dir.Read("norvex.log");
    Logger::Instance().ResetForTests();
    EXPECT_EQ(log.find("wrong-Pass-9"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret-Pass"), std::string::npos) << log;
}

// Runs the delivery test once per security mode, with the server's mode matching the client's. The
// instances are named Tls and StartTls.
INSTANTIATE_TEST_SUITE_P(
    Security, SmtpChannelTest,
    ::testing::Values(SmtpCase{test::SmtpTestServer::Mode::StartTls, SmtpSecurity::StartTls},
                      SmtpCase{test::SmtpTestServer::Mode::Tls, SmtpSecurity::Tls}),
    [](const auto &info) { return info.param.security == SmtpSecurity::Tls ? "Tls" : "StartTls"; });

TEST(SmtpChannelTest, RefusesAServerWithoutStartTls) {
    // A server that offers no STARTTLS: the login must not go out in the clear.
    test::TlsTestServer tls(test::TestCertSpec{});
    // The Plain server still takes the same certificate files. The check is that SmtpSend fails
    // and the server's message list stays empty.
    test::SmtpTestServer plain(test::SmtpTestServer::Mode::Plain, tls.LeafFile(), tls.KeyFile(),
                               "u", "pw-in-the-clear");
    ASSERT_TRUE(plain.Ready());
    SmtpRequest req;
    req.host = "127.0.0.1";
    req.port = plain.Port();
    req.from = "a@localhost";
    req.to = {"c@localhost"};
    req.user = "u";
    req.password = "pw-in-the-clear";
    req.message = "Subject: x\r\n\r\nx\r\n";
    SmtpResult r = SmtpSend(req);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(plain.Messages().empty());

    // Addresses that would smuggle commands are refused before any connection.
    req.to = {"c@localhost>\r\nRCPT TO:<x@localhost"};
    r = SmtpSend(req);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "no usable sender or recipient");
}

} // namespace
} // namespace norvex
