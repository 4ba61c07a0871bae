// Simulated backend of the device calls: device paths with a model are
// served by it, every other path is a plain file under the board root.
#include "platform/device.h"
#include "platform/memcheck.h"
#include "platform/paths.h"
#include "platform/sim/control_words.h"
#include "platform/sim/device_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace platform {
namespace sim {

struct Registry {
  std::map<std::string, std::shared_ptr<DeviceModel>> models;

  // The device descriptors of this process by number, so that a request
  // finds its channel without asking the kernel. Kept exact by the device
  // calls that make and end descriptors (dev_open, dev_dup, dev_close) and
  // cleared when a channel or its model goes; a number left out (a plain
  // dup of a device, a descriptor the platform never saw) is looked up by
  // its socket inode.
  struct Entry {
    DeviceModel* model = nullptr;
    DeviceModel::Channel* ch = nullptr;
  };
  std::vector<Entry> by_fd;

  static Registry& get() {
    // Never destroyed: descriptors are closed through it up to the exit.
    static Registry& r = *new Registry;
    return r;
  }

  void bind(int fd, DeviceModel* m, DeviceModel::Channel* ch) {
    if (fd < 0) return;
    if (static_cast<std::size_t>(fd) >= by_fd.size()) by_fd.resize(static_cast<std::size_t>(fd) + 64);
    unbind(fd);
    by_fd[static_cast<std::size_t>(fd)] = {m, ch};
    if (ch) ++ch->numbers;
  }

  // Forgets the number; the channel it named, or null.
  DeviceModel::Channel* unbind(int fd) {
    if (fd < 0 || static_cast<std::size_t>(fd) >= by_fd.size()) return nullptr;
    Entry& e = by_fd[static_cast<std::size_t>(fd)];
    DeviceModel::Channel* ch = e.ch;
    if (ch) --ch->numbers;
    e = Entry();
    return ch;
  }

  // Forgets every number of a channel that goes, or of a model that leaves
  // the board.
  void forget(const DeviceModel* m, const DeviceModel::Channel* ch) {
    for (Entry& e : by_fd) {
      if (e.ch && (e.ch == ch || (!ch && e.model == m))) {
        --e.ch->numbers;
        e = Entry();
      }
    }
  }

  // The channel (and its model) that a descriptor of the caller belongs to.
  DeviceModel::Channel* find(int fd, DeviceModel** owner) {
    if (fd >= 0 && static_cast<std::size_t>(fd) < by_fd.size()) {
      const Entry& e = by_fd[static_cast<std::size_t>(fd)];
      if (e.ch) {
#ifdef GW_SIM_CHECK_DESCRIPTORS
        check(fd, *e.ch);
#endif
        *owner = e.model;
        return e.ch;
      }
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return nullptr;
    for (auto& m : models) {
      for (auto& ch : m.second->open_) {
        if (ch->ino == st.st_ino) {
          *owner = m.second.get();
          return ch.get();
        }
      }
    }
    return nullptr;
  }

#ifdef GW_SIM_CHECK_DESCRIPTORS
  // Checked builds: a number closed past the device calls and reused would
  // send its requests to the model of the descriptor that had it before.
  static void check(int fd, const DeviceModel::Channel& ch) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == ch.ino) return;
    std::fprintf(stderr, "simulated board: descriptor %d was closed past dev_close and is no longer the device\n", fd);
    std::abort();
  }
#endif

  // "devices": the device paths with channels open now and how many, after
  // dropping those whose user descriptors are all closed (a test's count of
  // the server's descriptors then holds no driver end of a closed one).
  // "devices absent PATH": a board built without that device: its model
  // goes, and opens of the path find no node (ENOENT) from then on.
  // "devices fds": every descriptor number the process holds, one a line,
  // after the same dropping. Read between two passes of the loop, it holds
  // no file that a handler opens for a moment, which a look at
  // /proc/PID/fd from outside may catch open.
  static std::string words(const Args& args, std::ostream& out) {
    if (args.size() == 2 && args[0] == "absent") {
      auto it = get().models.find(args[1]);
      if (it == get().models.end()) return "no device " + args[1];
      prune(*it->second, true);
      if (!it->second->open_.empty()) return "device " + args[1] + " is open";
      get().forget(it->second.get(), nullptr);
      get().models.erase(it);
      return "";
    }
    const bool numbers = args.size() == 1 && args[0] == "fds";
    if (!args.empty() && !numbers) return "usage: devices | devices fds | devices absent PATH";
    for (auto& m : get().models) {
      prune(*m.second, true);
      if (!numbers && !m.second->open_.empty()) out << m.first << " " << m.second->open_.size() << "\n";
    }
    return numbers ? held_numbers(out) : std::string();
  }

  static std::string held_numbers(std::ostream& out) {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return std::string("cannot list descriptors: ") + std::strerror(errno);
    std::vector<int> fds;
    while (const dirent* e = ::readdir(d)) {
      const int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd != ::dirfd(d)) fds.push_back(fd);
    }
    ::closedir(d);
    std::sort(fds.begin(), fds.end());
    for (int fd : fds) out << fd << "\n";
    return "";
  }

  // Drops the channels whose every user descriptor is closed. Only those
  // that no number of this process names can be (a child may still hold
  // them); `all` looks at every channel, forgetting the numbers of one that
  // was closed past the device calls.
  static void prune(DeviceModel& m, bool all = false) {
    for (auto it = m.open_.begin(); it != m.open_.end();) {
      DeviceModel::Channel& ch = **it;
      struct pollfd p = {ch.driver_fd, 0, 0};
      if ((all || ch.numbers == 0) && ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) {
        if (ch.numbers) get().forget(&m, &ch);
        m.on_close(ch);
        ::close(ch.driver_fd);
        it = m.open_.erase(it);
      } else {
        ++it;
      }
    }
  }
};

DeviceModel::~DeviceModel() {
  for (auto& ch : open_) ::close(ch->driver_fd);
}

ssize_t DeviceModel::on_write(Channel&, const void*, size_t len) { return static_cast<ssize_t>(len); }

ssize_t DeviceModel::on_read(Channel&, int fd, void* buf, size_t len) { return ::read(fd, buf, len); }

int DeviceModel::on_ioctl(Channel&, unsigned long, void*) {
  errno = ENOTTY;
  return -1;
}

void DeviceModel::on_open(Channel&) {}
void DeviceModel::on_close(Channel&) {}

bool DeviceModel::deliver(const void* buf, size_t len, Channel* ch) {
  bool sent = false;
  for (Channel* c : channels()) {
    if (ch && c != ch) continue;
    if (::send(c->driver_fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(len)) sent = true;
  }
  return sent;
}

std::vector<DeviceModel::Channel*> DeviceModel::channels() {
  Registry::prune(*this);
  std::vector<Channel*> out;
  for (auto& ch : open_) out.push_back(ch.get());
  return out;
}

namespace {
Words words("devices", &Registry::words);

std::vector<std::function<bool(int)>>& holders() {
  static std::vector<std::function<bool(int)>> h;
  return h;
}
}  // namespace

SwitchChannelHolder::SwitchChannelHolder(std::function<bool(int)> holds) { holders().push_back(std::move(holds)); }

bool switch_channel_held(int channel) {
  for (const auto& holds : holders())
    if (holds(channel)) return true;
  return false;
}

DeviceModel::Channel* channel_of(int fd, const DeviceModel& model) {
  DeviceModel* owner = nullptr;
  DeviceModel::Channel* ch = Registry::get().find(fd, &owner);
  return owner == &model ? ch : nullptr;
}

int add_channel(DeviceModel& m, std::unique_ptr<DeviceModel::Channel> ch) {
  DeviceModel::Channel& ref = *ch;
  m.open_.push_back(std::move(ch));
  Registry::get().bind(ref.user_fd, &m, &ref);
  m.on_open(ref);
  return ref.user_fd;
}

void install(const std::string& path, std::shared_ptr<DeviceModel> m) {
  auto& models = Registry::get().models;
  // The descriptors of a model replaced or removed reach no model any more.
  auto old = models.find(path);
  if (old != models.end()) Registry::get().forget(old->second.get(), nullptr);
  if (m)
    models[path] = std::move(m);
  else
    models.erase(path);
}

std::shared_ptr<DeviceModel> model(const std::string& path) {
  auto& models = Registry::get().models;
  auto it = models.find(path);
  return it == models.end() ? nullptr : it->second;
}

}  // namespace sim

int dev_open(const char* path, int flags) {
  // As on the board: never inherited by a started program.
  flags |= O_CLOEXEC;
  sim::board_ready();
  auto m = sim::model(path);
  if (!m) {
    const int fd = ::open(board_path(path).c_str(), flags);
    sim::Registry::get().unbind(fd);
    return fd;
  }
  sim::Registry::prune(*m);
  if (int e = m->open_error()) {
    errno = e;
    return -1;
  }
  int sv[2];
  // Both ends close-on-exec (flags always asks for it): a started program
  // holds neither the caller's end nor the driver's.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return -1;
  if (flags & O_NONBLOCK) ::fcntl(sv[0], F_SETFL, O_NONBLOCK);
  auto ch = std::make_unique<sim::DeviceModel::Channel>();
  ch->user_fd = sv[0];
  ch->driver_fd = sv[1];
  // The channel's identity, taken while it is sure: a number the table
  // does not know (a plain dup that outlives every number it knows) is
  // found by it, and checked builds check each request against it. One
  // fstat per open, in every build, so that both find the same channels.
  struct stat st;
  if (::fstat(sv[0], &st) == 0) ch->ino = st.st_ino;
  ch->flags = flags;
  return sim::add_channel(*m, std::move(ch));
}

int dev_ioctl(int fd, unsigned long request, void* arg) {
  sim::DeviceModel* m = nullptr;
  if (auto* ch = sim::Registry::get().find(fd, &m)) return m->on_ioctl(*ch, request, arg);
  return ::ioctl(fd, request, arg);
}

ssize_t dev_read(int fd, void* buf, size_t len) {
  sim::DeviceModel* m = nullptr;
  auto* ch = sim::Registry::get().find(fd, &m);
  if (!ch) return ::read(fd, buf, len);
  // As the kernel does before any driver sees it.
  if ((ch->flags & O_ACCMODE) == O_WRONLY) {
    errno = EBADF;
    return -1;
  }
  const ssize_t n = m->on_read(*ch, fd, buf, len);
  if (m->after_read) {
    const int e = errno;
    m->after_read(*ch, n);
    errno = e;
  }
  return n;
}

ssize_t dev_write(int fd, const void* buf, size_t len) {
  sim::DeviceModel* m = nullptr;
  auto* ch = sim::Registry::get().find(fd, &m);
  if (!ch) return ::write(fd, buf, len);
  if ((ch->flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  // The board's write system call has memcheck check these bytes; a model
  // takes them in-process.
  GW_MEMCHECK_WRITTEN(buf, len);
  return m->on_write(*ch, buf, len);
}

int dev_dup(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return copy;
  auto& reg = sim::Registry::get();
  if (static_cast<std::size_t>(fd) < reg.by_fd.size() && reg.by_fd[static_cast<std::size_t>(fd)].ch) {
    const auto e = reg.by_fd[static_cast<std::size_t>(fd)];
    reg.bind(copy, e.model, e.ch);
  } else {
    reg.unbind(copy);
  }
  return copy;
}

int dev_close(int fd) {
  auto& reg = sim::Registry::get();
  reg.unbind(fd);
  int r = ::close(fd);
  int e = errno;
  // The driver's release: a channel that no number here names any more
  // goes once no process holds it.
  for (auto& m : reg.models) sim::Registry::prune(*m.second);
  errno = e;
  return r;
}

}  // namespace platform
