#pragma once
// Runs a piece of a test in a forked child inside fresh Linux namespaces (root only),
// so it can see its own /etc/hosts or its own loopback network without touching the
// host's.  The child's result travels back as text.
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvex::test {

// nullopt when the namespaces cannot be made here.
inline std::optional<std::string> RunIsolated(int unshareFlags,
                                              const std::function<std::string()> &fn) {
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        std::string out;
        char ok = 0;
        if (::unshare(unshareFlags) == 0) {
            ok = 1;
            out = fn();
        }
        (void)!::write(fds[1], &ok, 1);
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got.empty() || got[0] != 1)
        return std::nullopt;
    return got.substr(1);
}

// In a fresh mount namespace: /etc/hosts replaced by `hostsFile`.
inline bool UseHostsFile(const std::string &hostsFile) {
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
}

// In a fresh network namespace: loopback up, datagram ICMP sockets allowed for all.
inline bool LoopbackWithPingSockets() {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "lo");
    bool up = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
              (ifr.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    ::close(s);
    int fd = ::open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, "0 2147483647", 12) == 12;
    ::close(fd);
    return up && ok;
}

// Whether this network has the IPv6 loopback address ::1 (a kernel or container
// without IPv6 has none).
inline bool HasIpv6Loopback() {
    int s = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

} // namespace norvex::test
