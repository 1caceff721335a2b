#include "PostReceiver.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace norvex::test {

struct PostReceiver::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<ReceivedPost> posts;
    std::atomic<int> status{200};
};

PostReceiver::PostReceiver(int port) : impl_(std::make_unique<Impl>()), port_(port) {
    Impl *impl = impl_.get();
    impl->server.Post(".*", [impl](const httplib::Request &req, httplib::Response &res) {
        {
            std::lock_guard lock(impl->mutex);
            impl->posts.push_back({req.path, req.body});
        }
        res.status = impl->status.load();
    });
}

PostReceiver::~PostReceiver() {
    impl_->server.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

bool PostReceiver::Start() {
    if (port_ == 0)
        port_ = impl_->server.bind_to_any_port("127.0.0.1");
    else if (!impl_->server.bind_to_port("127.0.0.1", port_))
        return false;
    if (port_ <= 0)
        return false;
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    for (int i = 0; i < 2000 && !impl_->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

std::string PostReceiver::Base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void PostReceiver::SetStatus(int status) {
    impl_->status = status;
}

std::vector<ReceivedPost> PostReceiver::Posts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->posts;
}

} // namespace norvex::test
