// The yardstick of tools/bench-control.sh: a bare TPKT echo server on the
// loopback. One poll loop, non-blocking sockets, each whole frame read is
// written back in a write of its own (as a server answers each command),
// so what the gateway server costs beyond this is its own work.
//
//   tpkt_echo PORTFILE      listens on 127.0.0.1 (a port of its own, written
//                           to PORTFILE), serves until SIGTERM or SIGINT
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

volatile std::sig_atomic_t stop = 0;
void on_signal(int) { stop = 1; }

struct Conn {
  int fd = -1;
  std::vector<unsigned char> in;   // bytes of a frame not yet whole
  std::vector<unsigned char> out;  // answers the socket did not take yet
};

// Writes what is pending; false when the peer is gone.
bool flush(Conn& c) {
  while (!c.out.empty()) {
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.out.erase(c.out.begin(), c.out.begin() + n);
  }
  return true;
}

// Reads what is there and answers every whole frame; false when the peer is
// gone or sent something that is not TPKT.
bool serve(Conn& c) {
  unsigned char buf[65536];
  const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  c.in.insert(c.in.end(), buf, buf + n);
  std::size_t at = 0;
  while (c.in.size() - at >= 4) {
    const unsigned char* f = c.in.data() + at;
    if (f[0] != 3) return false;
    const std::size_t len = (static_cast<std::size_t>(f[2]) << 8) | f[3];
    if (len < 4) return false;
    if (c.in.size() - at < len) break;
    if (c.out.empty()) {
      const ssize_t w = ::send(c.fd, f, len, MSG_NOSIGNAL);
      if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      const std::size_t sent = w < 0 ? 0 : static_cast<std::size_t>(w);
      c.out.insert(c.out.end(), f + sent, f + len);
    } else {
      c.out.insert(c.out.end(), f, f + len);
    }
    at += len;
  }
  c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
  return flush(c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tpkt_echo PORTFILE\n");
    return 2;
  }
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t sl = sizeof sa;
  if (lfd < 0 || ::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(lfd, 4) != 0 ||
      ::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &sl) != 0) {
    std::perror("tpkt_echo: listen");
    return 1;
  }
  FILE* pf = std::fopen(argv[1], "w");
  if (!pf) {
    std::perror("tpkt_echo: port file");
    return 1;
  }
  std::fprintf(pf, "%u\n", ntohs(sa.sin_port));
  std::fclose(pf);

  std::vector<Conn> conns;
  while (!stop) {
    std::vector<pollfd> pfds;
    pfds.push_back({lfd, POLLIN, 0});
    for (const Conn& c : conns) pfds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    if (::poll(pfds.data(), pfds.size(), 200) < 0 && errno != EINTR) return 1;
    if (pfds[0].revents & POLLIN) {
      const int fd = ::accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Conn c;
        c.fd = fd;
        conns.push_back(std::move(c));
      }
    }
    for (std::size_t i = 1; i < pfds.size(); ++i) {
      if (!pfds[i].revents) continue;
      Conn& c = conns[i - 1];
      bool alive = true;
      if (pfds[i].revents & POLLOUT) alive = flush(c);
      if (alive && (pfds[i].revents & (POLLIN | POLLHUP | POLLERR))) alive = serve(c);
      if (!alive) {
        ::close(c.fd);
        c.fd = -1;
      }
    }
    for (std::size_t i = conns.size(); i-- > 0;)
      if (conns[i].fd < 0) conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (const Conn& c : conns) ::close(c.fd);
  ::close(lfd);
  return 0;
}
