// `norvex-cli watch --once` over 1,000 HTTPS sites on loopback that each answer after
// 200 ms: the wall time and the peak resident memory of the run, and the ratio of the
// wall time to the floor, ceil(1000 / parallel) x 200 ms.  Each site has an address of
// its own (127.0.X.Y, all loopback), so the per-host limit does not serialise them; one
// certificate made at run time names every address.
//   bench_watch NORVEX_CLI [SITES] [PARALLEL]
// Prints: "watch SITES PARALLEL WALL_MS FLOOR_MS MAX_RSS_KB FINISHED_LINES"
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

std::string Address(int i) {
    return "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

void AddExt(X509 *cert, X509 *issuer, int nid, const std::string &value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509 *NewCert(EVP_PKEY *key, const char *cn, long serial) {
    X509 *c = X509_new();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    X509_gmtime_adj(X509_getm_notBefore(c), -86400);
    X509_gmtime_adj(X509_getm_notAfter(c), 90L * 86400);
    X509_set_pubkey(c, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    return c;
}

struct Server {
    SSL_CTX *ctx = nullptr;
    std::vector<int> listeners;
    int port = 0;
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable cv;
    std::deque<int> queue;
    std::vector<std::thread> threads;

    Server(int sites, const std::string &caPath) {
        EVP_PKEY *caKey = EVP_EC_gen("P-256"), *key = EVP_EC_gen("P-256");
        X509 *ca = NewCert(caKey, "Bench Authority", 1);
        X509_set_issuer_name(ca, X509_get_subject_name(ca));
        AddExt(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
        X509_sign(ca, caKey, EVP_sha256());
        X509 *leaf = NewCert(key, "bench", 2);
        X509_set_issuer_name(leaf, X509_get_subject_name(ca));
        std::string san;
        for (int i = 0; i < sites; ++i)
            san += (i ? ",IP:" : "IP:") + Address(i);
        AddExt(leaf, ca, NID_subject_alt_name, san);
        X509_sign(leaf, caKey, EVP_sha256());
        FILE *f = std::fopen(caPath.c_str(), "w");
        PEM_write_X509(f, ca);
        std::fclose(f);
        ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx, leaf);
        SSL_CTX_use_PrivateKey(ctx, key);

        for (int i = 0; i < sites; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, Address(i).c_str(), &a.sin_addr);
            if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
                std::perror("bind");
                std::exit(2);
            }
            if (port == 0) {
                socklen_t len = sizeof a;
                getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
                port = ntohs(a.sin_port);
            }
            listeners.push_back(fd);
        }
        threads.emplace_back([this] { Accept(); });
        for (int i = 0; i < 96; ++i)
            threads.emplace_back([this] { Serve(); });
    }
    ~Server() {
        stop = true;
        cv.notify_all();
        for (auto &t : threads)
            t.join();
        for (int fd : listeners)
            close(fd);
        SSL_CTX_free(ctx);
    }
    void Accept() {
        std::vector<pollfd> fds;
        for (int fd : listeners)
            fds.push_back({fd, POLLIN, 0});
        while (!stop) {
            if (poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (auto &p : fds)
                if (p.revents & POLLIN) {
                    int c = accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c < 0)
                        continue;
                    std::lock_guard lock(m);
                    queue.push_back(c);
                    cv.notify_one();
                }
        }
    }
    void Serve() {
        for (;;) {
            int c;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [this] { return stop || !queue.empty(); });
                if (queue.empty())
                    return;
                c = queue.front();
                queue.pop_front();
            }
            timeval tv{5, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            SSL *ssl = SSL_new(ctx);
            SSL_set_fd(ssl, c);
            if (SSL_accept(ssl) == 1) {
                std::string req;
                char buf[4096];
                int n;
                while (req.find("\r\n\r\n") == std::string::npos &&
                       (n = SSL_read(ssl, buf, sizeof buf)) > 0)
                    req.append(buf, static_cast<size_t>(n));
                if (req.find("\r\n\r\n") != std::string::npos) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    static const char answer[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                                 "Content-Length: 2\r\nConnection: close\r\n\r\nok";
                    SSL_write(ssl, answer, sizeof answer - 1);
                }
                SSL_shutdown(ssl);
            }
            ERR_clear_error();
            SSL_free(ssl);
            close(c);
        }
    }
};

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_watch NORVEX_CLI [SITES] [PARALLEL]\n");
        return 2;
    }
    // A client that gives up on a slow site closes its end: a write to it must not end
    // the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    int sites = argc > 2 ? std::atoi(argv[2]) : 1000;
    int parallel = argc > 3 ? std::atoi(argv[3]) : 32;
    char dirTemplate[] = "/tmp/bench_watch.XXXXXX";
    std::string dir = mkdtemp(dirTemplate);
    Server server(sites, dir + "/ca.pem");

    std::string ini = "[WATCH]\r\nSeoSites=0\r\nFailures=1\r\nPassSeconds=600\r\nParallel=" +
                      std::to_string(parallel) + "\r\nCaFile=" + dir + "/ca.pem\r\nCount=" +
                      std::to_string(sites) + "\r\n";
    for (int i = 0; i < sites; ++i)
        ini += "[WATCH_" + std::to_string(i + 1) + "]\r\nUrl=https://" + Address(i) + ":" +
               std::to_string(server.port) + "/\r\n";
    std::ofstream(dir + "/norvex.ini", std::ios::binary) << ini;

    std::string out = dir + "/out.txt";
    std::vector<std::string> args = {argv[1], "--ini", dir + "/norvex.ini", "--history",
                                     dir + "/history.db", "watch", "--once"};
    std::vector<char *> argvChild;
    for (auto &a : args)
        argvChild.push_back(a.data());
    argvChild.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    setenv("no_proxy", "*", 1);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[1], &fa, nullptr, argvChild.data(), environ) != 0) {
        std::perror("spawn");
        return 2;
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    std::ifstream in(out);
    int up = 0;
    for (std::string line; std::getline(in, line);)
        up += line.find("HTTP 200") != std::string::npos;
    long floorMs = static_cast<long>((sites + parallel - 1) / parallel) * 200;
    std::printf("watch %d %d %lld %ld %ld %d\n", sites, parallel, static_cast<long long>(wall),
                floorMs, ru.ru_maxrss, up);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return up == sites ? 0 : 1;
}
