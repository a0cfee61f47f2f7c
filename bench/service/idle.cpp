// Holds N idle keep-alive connections open to the service while run.sh
// measures beside them: each connection makes one request, reads its
// answer, then sends nothing; one the service closes (its idle timeout) is
// opened again at once, so N stay open for the whole run.
//   service-bench-idle PORT N PATH BODY
// Prints "ready" on stdout once all N have been answered; runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int port;
std::string request;

// A connection that has had its one request answered, or -1.
int open_one()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    // The answer is small; one read of it is enough for it to count as served.
    char buf[65536];
    if (::recv(fd, buf, sizeof buf, 0) <= 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PORT N PATH BODY\n", argv[0]);
        return 2;
    }
    port = std::atoi(argv[1]);
    const int n = std::atoi(argv[2]);
    const std::string body = argv[4];
    request = std::string("POST ") + argv[3]
        + " HTTP/1.1\r\nHost: bench\r\n"
          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);

    std::vector<pollfd> fds(static_cast<std::size_t>(n));
    for (auto &p : fds) {
        p.fd = open_one();
        p.events = POLLIN;
        if (p.fd < 0) {
            std::fprintf(stderr, "cannot open %d connections\n", n);
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char buf[65536];
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        for (auto &p : fds) {
            if (!p.revents)
                continue;
            p.revents = 0;
            if (::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT) > 0)
                continue; // nothing is expected; drop it
            ::close(p.fd);
            while ((p.fd = open_one()) < 0)
                ::usleep(10000);
        }
    }
}
