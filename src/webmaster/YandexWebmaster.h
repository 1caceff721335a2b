#pragma once
// The Yandex webmaster service with the user's OAuth token: the user id (/v4/user), the
// site's host id among the user's hosts, and the host's summary (pages in search,
// pages excluded, the site quality index).
#include "webmaster/WebmasterSource.h"

#include <string>

namespace norvex {

class CYandexWebmaster : public WebmasterSource {
public:
    explicit CYandexWebmaster(std::string token) : token_(std::move(token)) {}
    const char *Name() const override { return "yandex"; }
    WebmasterReport Fetch(const WebmasterQuery &q) override;

private:
    std::string token_;
};

} // namespace norvex
