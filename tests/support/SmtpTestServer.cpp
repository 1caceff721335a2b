#include "support/SmtpTestServer.h"

#include "TestPaths.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

extern char **environ;

namespace norvex::test {

int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

SmtpTestServer::SmtpTestServer(Mode mode, const std::string &certFile, const std::string &keyFile,
                               std::string user, std::string password) {
    port_ = FreeLoopbackPort();
    std::string script = std::string(NORVEX_SOURCE_DIR) + "/tests/support/smtp_server.py";
    std::string out = dir_.Path() + "mail";
    ::mkdir(out.c_str(), 0700);
    std::vector<std::string> args = {"/usr/bin/python3",
                                     script,
                                     mode == Mode::Tls     ? "tls"
                                     : mode == Mode::Plain ? "plain"
                                                           : "starttls",
                                     std::to_string(port_),
                                     certFile,
                                     keyFile,
                                     user,
                                     password,
                                     out};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipefd[1]);
    std::string seen;
    pollfd p{pipefd[0], POLLIN, 0};
    while (pid_ > 0 && seen.find("ready\n") == std::string::npos && ::poll(&p, 1, 20000) > 0) {
        char buf[256];
        ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<size_t>(n));
    }
    ::close(pipefd[0]);
    ready_ = seen.find("ready\n") != std::string::npos;
}

SmtpTestServer::~SmtpTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::vector<SmtpTestMessage> SmtpTestServer::Messages() const {
    std::vector<std::string> names;
    std::string out = dir_.Path() + "mail/";
    if (DIR *d = ::opendir(out.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0)
                names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<SmtpTestMessage> msgs;
    for (const auto &n : names) {
        std::ifstream in(out + n);
        nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
        if (j.is_discarded())
            continue;
        SmtpTestMessage m;
        m.from = j.value("from", "");
        m.to = j.value("to", std::vector<std::string>{});
        m.data = j.value("data", "");
        m.authenticated = j.value("authenticated", false);
        m.tls = j.value("tls", false);
        msgs.push_back(std::move(m));
    }
    return msgs;
}

} // namespace norvex::test
