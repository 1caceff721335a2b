#include "web/HttpFetch.h"

#include "platform/Http.h"
#include "platform/Text.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvex {
namespace {

using test::HttpTestServer;
using test::TestRequest;
using test::TestResponse;

TEST(HeaderBlock, FourPartsJoinedByTwelveCharacterSeparator) {
    const std::string &b = CHttpFetch::HeaderBlock();
    EXPECT_EQ(b.size(), 309u);
    EXPECT_EQ(b.find_first_of("\r\n"), std::string::npos);
    const std::string sep = " \t\t\t\t\t\t\t\t   ";
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t next; (next = b.find(sep, at)) != std::string::npos; at = next + sep.size())
        parts.push_back(b.substr(at, next - at));
    parts.push_back(b.substr(at));
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0], "UserAgent:Mozilla/5.0 (Windows; U; Windows NT 5.2; zh-CN; rv:1.8.1.9) "
                        "Gecko/20071025 Firefox/2.0.0.9");
    EXPECT_EQ(parts[1].size(), 106u);
    EXPECT_EQ(parts[2], "AcceptCharset:gb2312,utf-8;q=0.7,*;q=0.7");
    EXPECT_EQ(parts[3], "AcceptEncoding:gzip,deflate");
}

class GetHtmlTest : public ::testing::Test {
protected:
    std::string Fetch(const std::string &path) {
        std::string text;
        CHttpFetch::GetHtml((server.Base() + path).c_str(), text);
        return text;
    }
    HttpTestServer server;
};

TEST_F(GetHtmlTest, HeaderBlockIsOneUserAgentLineOnTheWire) {
    server.Serve("/", "ok");
    EXPECT_EQ(Fetch("/"), "ok");
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto &h = seen[0].headers;
    ASSERT_EQ(h.count("UserAgent"), 1u);
    const std::string &value = h.find("UserAgent")->second;
    EXPECT_EQ(std::string("UserAgent:") + value, CHttpFetch::HeaderBlock());
    EXPECT_EQ(std::string("UserAgent:").size() + value.size(), 309u);
    EXPECT_NE(value.find("\t\t\t\t\t\t\t\t"), std::string::npos);
    // The standard headers: agent is the executable's base name; no encoding asked for.
    ASSERT_EQ(h.count("User-Agent"), 1u);
    EXPECT_EQ(h.find("User-Agent")->second, "test_web");
    EXPECT_EQ(h.count("Accept-Encoding"), 0u);
}

TEST_F(GetHtmlTest, BodyRules) {
    struct Case {
        const char *name;
        std::string body;
        std::string want;
    };
    std::string longLine(3000, 'x');
    std::string nulLong = std::string(1000, 'a') + '\0' + std::string(100, 'b') + "\nend";
    const Case cases[] = {
        {"crlf", "line1\r\nline2\r\n\r\nlast", "line1\nline2\n\nlast"},
        {"no line feed", longLine, longLine},
        {"nul cuts its line", std::string("abc\0def\nghi\n", 12),
         "abc"
         "ghi\n"},
        // The piece that holds the NUL ends at the 1023rd character.
        {"nul cuts its piece", nulLong, std::string(1000, 'a') + std::string(78, 'b') + "\nend"},
        {"gbk", "共有你好123个\n", "共有你好123个\n"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        server.Serve("/b", c.body);
        EXPECT_EQ(Fetch("/b"), c.want) << c.name;
    }
}

TEST_F(GetHtmlTest, ErrorPageIsReturned) {
    server.Serve("/404", "<html>Page not found</html>", 404);
    EXPECT_EQ(Fetch("/404"), "<html>Page not found</html>");
    EXPECT_EQ(Fetch("/unknown"), "not found");
}

TEST_F(GetHtmlTest, AppendsToTheCallersText) {
    server.Serve("/", "body");
    std::string text = "head:";
    CHttpFetch::GetHtml((server.Base() + "/").c_str(), text);
    EXPECT_EQ(text, "head:body");
    CHttpFetch::GetHtml(nullptr, text);
    EXPECT_EQ(text, "head:body");
}

TEST_F(GetHtmlTest, FailuresLeaveTextEmpty) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    std::string refused;
    CHttpFetch::GetHtml(Format("http://127.0.0.1:%d/", ntohs(addr.sin_port)).c_str(), refused);
    ::close(fd);
    EXPECT_EQ(refused, "");

    std::string unresolved;
    CHttpFetch::GetHtml("http://www.norvex-test.invalid/", unresolved);
    EXPECT_EQ(unresolved, "");

    std::string looping;
    server.Redirect("/loop", "/loop");
    CHttpFetch::GetHtml((server.Base() + "/loop").c_str(), looping);
    EXPECT_EQ(looping, "");

    std::string scheme;
    server.Redirect("/file", "file:///etc/passwd");
    CHttpFetch::GetHtml((server.Base() + "/file").c_str(), scheme);
    EXPECT_EQ(scheme, "");
}

TEST_F(GetHtmlTest, OversizedBodyKeepsWhatWasRead) {
    server.On("/big", [](const TestRequest &) {
        TestResponse t;
        t.body.assign(50u * 1000 * 1000, 'z');
        t.chunkSize = 1 << 20;
        return t;
    });
    std::string text = Fetch("/big");
    EXPECT_EQ(text.size(), 32u * 1024 * 1024);
    EXPECT_EQ(text.find_first_not_of('z'), std::string::npos);
}

TEST_F(GetHtmlTest, StoppedProcessFetchesNothing) {
    server.Serve("/", "body");
    HttpStopAll(true);
    std::string text = Fetch("/");
    HttpStopAll(false);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(server.Requests().empty());
}

TEST(ReadBodyAsText, PiecesOfAtMost1023Characters) {
    // A NUL 1023 characters after a line start belongs to the next piece.
    std::string body = std::string(1023, 'a') + '\0' + "bc\n";
    EXPECT_EQ(ReadBodyAsText(body), std::string(1023, 'a'));
    // CRs do not count towards the piece.
    std::string crs = std::string(1022, 'a') + "\r\r" + "b" + '\0' + "c";
    EXPECT_EQ(ReadBodyAsText(crs), std::string(1022, 'a') + "b");
}

// The piece rules one character at a time: the reading the fast pass must match.
std::string PiecesOneByOne(const std::string &body) {
    std::string text;
    size_t pieceLen = 0;
    bool cut = false;
    for (char c : body) {
        if (c == '\r')
            continue;
        if (pieceLen == 1023) { // a full piece ends here; this character starts the next
            pieceLen = 0;
            cut = false;
        }
        ++pieceLen;
        if (c == '\0') {
            cut = true;
        } else if (!cut) {
            text += c;
        }
        if (c == '\n') {
            pieceLen = 0;
            cut = false;
        }
    }
    return text;
}

TEST(ReadBodyAsText, InPlaceMatchesThePieceRulesOnRandomBodies) {
    std::srand(7);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0', 'x'};
    for (int round = 0; round < 300; ++round) {
        std::string body;
        size_t len = static_cast<size_t>(std::rand() % 5000);
        // Long runs without breaks as well as dense ones, so pieces hit their limit.
        int breaks = std::rand() % 3;
        for (size_t i = 0; i < len; ++i)
            body += alphabet[breaks == 0 ? (std::rand() % 2) : (std::rand() % 6)];
        std::string inPlace = body;
        ReadBodyAsTextInPlace(inPlace);
        ASSERT_EQ(inPlace, PiecesOneByOne(body)) << "round " << round;
        ASSERT_EQ(ReadBodyAsText(body), inPlace);
    }
}

// A fetched page comes to the caller whole whether the server announces its length or
// sends it in chunks; a peer that leaves mid-body leaves what it sent, and a length
// announced beyond the size cap takes no more than the cap.
TEST_F(GetHtmlTest, BodyArrivesWholeWithOrWithoutItsLength) {
    std::string page(3u << 20, 'p');
    for (size_t i = 500; i < page.size(); i += 700)
        page[i] = '\n';
    server.Serve("/whole", page);
    server.On("/chunked", [&](const TestRequest &) {
        TestResponse r;
        r.body = page;
        r.chunkSize = 64 * 1024;
        return r;
    });
    server.On("/cut", [&](const TestRequest &) {
        TestResponse r;
        r.body = page;
        r.cutAfter = 1u << 20;
        return r;
    });
    EXPECT_EQ(Fetch("/whole"), page);
    EXPECT_EQ(Fetch("/chunked"), page);
    EXPECT_EQ(Fetch("/cut"), page.substr(0, 1u << 20));
}

} // namespace
} // namespace norvex
