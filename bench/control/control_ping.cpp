// The client of tools/bench-control.sh: pings a controller port on the
// loopback, one at a time (round trip) and with 64 in flight (rate), and
// reads the serving process's CPU time from /proc around each run.
//
//   control_ping PORT PID [SECONDS]   one line of figures (key=value ...)
//   control_ping --free-port [N]      N (default 1) distinct TCP ports free on
//                                     every address now, one a line
//
// A frame other than the answer (a status report the server sends a new
// controller, a heartbeat) is skipped. An echo server's answer is the ping
// itself, so that counts as the answer too. Each run is bounded by a count
// and by SECONDS (default 2); no answer within 5 s ends the program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const unsigned char ping[] = {0x03, 0x00, 0x00, 0x0a, 0xc0, 0x01, 0x01, 0x00, 0x05, 0x18};
const unsigned char answer[] = {0x03, 0x00, 0x00, 0x0a, 0xc0, 0x01, 0x01, 0x00, 0x05, 0x40};
constexpr std::size_t frame_len = sizeof ping;
constexpr int window = 64;
constexpr int answer_timeout_ms = 5000;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "control_ping: %s: %s\n", what, errno ? std::strerror(errno) : "failed");
  std::exit(1);
}

class Link {
 public:
  explicit Link(int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    // The server may still be starting.
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd_ < 0) fail("socket");
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) break;
      ::close(fd_);
      if (Clock::now() > until) fail("connect");
      ::usleep(20000);
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Link() { ::close(fd_); }

  void send_pings(int n) {
    std::vector<unsigned char> out;
    out.reserve(static_cast<std::size_t>(n) * frame_len);
    for (int i = 0; i < n; ++i) out.insert(out.end(), ping, ping + frame_len);
    std::size_t at = 0;
    while (at < out.size()) {
      const ssize_t w = ::send(fd_, out.data() + at, out.size() - at, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) fail("send");
      at += static_cast<std::size_t>(w);
    }
  }

  // Waits for input and returns the answers among the whole frames read.
  int read_answers() {
    pollfd p = {fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, answer_timeout_ms);
    if (r == 0) {
      errno = 0;
      fail("no answer in time");
    }
    if (r < 0 && errno != EINTR) fail("poll");
    unsigned char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n == 0) {
      errno = 0;
      fail("connection closed");
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return 0;
      fail("recv");
    }
    in_.insert(in_.end(), buf, buf + n);
    int answers = 0;
    std::size_t at = 0;
    while (in_.size() - at >= 4) {
      const unsigned char* f = in_.data() + at;
      const std::size_t len = (static_cast<std::size_t>(f[2]) << 8) | f[3];
      if (f[0] != 3 || len < 4) {
        errno = 0;
        fail("not a TPKT stream");
      }
      if (in_.size() - at < len) break;
      if (len == frame_len && (std::memcmp(f, answer, frame_len) == 0 || std::memcmp(f, ping, frame_len) == 0))
        ++answers;
      at += len;
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at));
    return answers;
  }

  void one_ping() {
    send_pings(1);
    while (read_answers() == 0) {
    }
  }

 private:
  int fd_ = -1;
  std::vector<unsigned char> in_;
};

// User plus system time of the process so far, in microseconds.
double cpu_us(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces: count fields after its end.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) fail("reading /proc/PID/stat");
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields 3 onwards; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Each port is bound until all are chosen, so no two come out equal.
void print_free_ports(int n) {
  std::vector<int> held;
  for (int i = 0; i < n; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    socklen_t sl = sizeof sa;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &sl) != 0)
      fail("free port");
    held.push_back(fd);
    std::printf("%d\n", ntohs(sa.sin_port));
  }
  for (const int fd : held) ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--free-port") == 0) {
    const int n = argc == 3 ? std::atoi(argv[2]) : 1;
    if (argc <= 3 && n >= 1 && n <= 100) {
      print_free_ports(n);
      return 0;
    }
  }
  if (argc < 3 || argc > 4 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: control_ping PORT PID [SECONDS] | control_ping --free-port [N]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int pid = std::atoi(argv[2]);
  const double seconds = argc == 4 ? std::atof(argv[3]) : 2.0;
  const auto budget = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  Link link(port);

  // Warm-up: the status reports of a new controller go by, caches fill.
  for (int i = 0; i < 200; ++i) link.one_ping();

  // One at a time.
  std::vector<double> rtt;
  const int max_pings = 200000;
  rtt.reserve(max_pings);
  double cpu0 = cpu_us(pid);
  auto start = Clock::now();
  while (static_cast<int>(rtt.size()) < max_pings && Clock::now() - start < budget) {
    const auto t0 = Clock::now();
    link.one_ping();
    rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double rtt_cpu = (cpu_us(pid) - cpu0) / static_cast<double>(rtt.size());
  std::sort(rtt.begin(), rtt.end());
  const double median = rtt[rtt.size() / 2];
  const double p99 = rtt[std::min(rtt.size() - 1, rtt.size() * 99 / 100)];

  // A window of 64 in flight: each answer read lets one more go.
  const long max_answers = 5000000;
  long answered = 0;
  int in_flight = window;
  cpu0 = cpu_us(pid);
  start = Clock::now();
  link.send_pings(window);
  auto end = start;
  while (answered < max_answers) {
    const int got = link.read_answers();
    answered += got;
    in_flight -= got;
    end = Clock::now();
    if (end - start >= budget) break;
    const int more = window - in_flight;
    if (more > 0) {
      link.send_pings(more);
      in_flight += more;
    }
  }
  const double pipe_cpu = (cpu_us(pid) - cpu0) / static_cast<double>(answered);
  const double elapsed = std::chrono::duration<double>(end - start).count();
  while (in_flight > 0) in_flight -= link.read_answers();

  std::printf(
      "rtt_median_us=%.1f rtt_p99_us=%.1f rtt_count=%zu rtt_cpu_us=%.2f rate=%.0f pipe_count=%ld pipe_cpu_us=%.2f\n",
      median, p99, rtt.size(), rtt_cpu, static_cast<double>(answered) / elapsed, answered, pipe_cpu);
  return 0;
}
