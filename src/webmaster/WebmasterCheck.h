#pragma once
// "测试连接" of the settings page: one source asked about one site for the last week,
// nothing recorded, and what the service answered in one line of program text.
#include "webmaster/WebmasterSource.h"

#include <stop_token>
#include <string>

namespace norvex {

struct WebmasterCheck {
    bool configured = false; // the source had its key or sign-in
    bool answered = false;
    std::string text; // "Bing：连接成功 ..." or "Bing：<the service's refusal>"
};

WebmasterCheck CheckWebmasterSource(WebmasterSource &source, const std::string &site,
                                    std::stop_token stop = {});

} // namespace norvex
