#include "web/RegisteredDomain.h"

#include <libpsl.h>

#include <arpa/inet.h>

namespace norvex {
namespace {

const psl_ctx_t *Suffixes() {
    // psl_latest picks the newer of the installed list file and the built-in data; it
    // is made once and kept for the life of the process.
    static const psl_ctx_t *ctx = [] {
        const psl_ctx_t *latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return ctx;
}

bool IsAddress(const std::string &host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

} // namespace

std::string RegisteredDomain(std::string_view host) {
    std::string h(host);
    for (char &c : h)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    while (!h.empty() && h.back() == '.')
        h.pop_back();
    if (h.empty() || IsAddress(h) || h.find('\0') != std::string::npos)
        return {};
    const psl_ctx_t *ctx = Suffixes();
    if (!ctx)
        return {};
    const char *reg = psl_registrable_domain(ctx, h.c_str());
    return reg ? std::string(reg) : std::string();
}

} // namespace norvex
