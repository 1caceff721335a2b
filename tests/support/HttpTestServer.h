#pragma once
// A real HTTP server on 127.0.0.1 for tests, on a free port, answering GET and POST
// from routes that a test fills.  Routes match the request path (without the query); a handler
// sees the whole request target.  Unknown paths answer 404 with "not found".
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex::test {

struct TestRequest {
    std::string method;
    std::string path;   // without the query
    std::string target; // path and query as sent
    std::string query;  // after '?', raw
    std::multimap<std::string, std::string> headers;
    std::string body; // of a POST
};

struct TestResponse {
    int status = 200;
    std::string body;
    std::string contentType = "text/html";
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent before each chunk when streaming; 0 = no pause.
    std::chrono::milliseconds chunkDelay{0};
    size_t chunkSize = 0; // > 0: send the body in chunks of this size
    bool endless = false; // keep sending chunkSize bytes of 'x' until the client leaves
    bool hang = false;    // never answer: hold the connection until the server closes
    // > 0: announce the whole body's length but close the connection after this many
    // bytes of it, as a peer that goes away mid-body does.
    size_t cutAfter = 0;
};

class HttpTestServer {
public:
    // Listens on `address`, a loopback address ("127.0.0.1", "::1").
    explicit HttpTestServer(const std::string &address = "127.0.0.1");
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:PORT", "http://[::1]:PORT"
    std::string Base() const;

    // A fixed answer for `path`.
    void Serve(const std::string &path, std::string body, int status = 200,
               std::string contentType = "text/html");
    // A computed answer for `path`.
    void On(const std::string &path, std::function<TestResponse(const TestRequest &)> fn);
    // A computed answer for every path under `prefix` that has no route of its own.
    void OnPrefix(const std::string &prefix,
                  std::function<TestResponse(const TestRequest &)> fn);
    // Answers `path` after `delay` (a server that does not answer in time).
    void ServeSlow(const std::string &path, std::chrono::milliseconds delay, std::string body);
    // Reads the request and never answers (until the server is destroyed).
    void Hang(const std::string &path);
    // A redirect to `location` with the given status.
    void Redirect(const std::string &path, const std::string &location, int status = 302);

    // Requests seen so far, oldest first.
    std::vector<TestRequest> Requests() const;
    void ClearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string address_;
    int port_ = 0;
};

// Writes `content` to a fresh file in a temporary directory that lives as long as the
// object; the directory is removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &Path() const { return path_; } // with a trailing '/'
    std::string Write(const std::string &name, const std::string &content) const;
    std::string Read(const std::string &name) const;

private:
    std::string path_;
};

} // namespace norvex::test
