#pragma once
// A webhook receiver on 127.0.0.1 for tests: records the body of every POST and answers
// with a status the test sets.  Started on a port chosen up front (0: any free one) so a
// test can also start it late, after a sender found nobody there.
#include <memory>
#include <string>
#include <vector>

namespace norvex::test {

struct ReceivedPost {
    std::string path;
    std::string body;
};

class PostReceiver {
public:
    explicit PostReceiver(int port = 0);
    ~PostReceiver();
    PostReceiver(const PostReceiver &) = delete;
    PostReceiver &operator=(const PostReceiver &) = delete;

    bool Start();
    int Port() const { return port_; }
    std::string Base() const; // "http://127.0.0.1:PORT"
    void SetStatus(int status);
    std::vector<ReceivedPost> Posts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_;
};

} // namespace norvex::test
