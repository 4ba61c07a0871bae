/*
 * Connects out over a Unix-domain stream socket to a path, optionally from a bound local path. Any
 * non-zero connect result counts as a failure and waits the refused delay. On success the link
 * goes to Connected at once, and the connect event then watches only for an error or hang-up.
 */
#include "control/connector_unix.h"

#include "control/unix_address.h"
#include "runtime/errno_text.h"

#include <poll.h>
#include <unistd.h>
#include <iostream>
#include <utility>

namespace Control {

ConnectorUnix::ConnectorUnix(const std::string& peer_path, const std::string& local_path)
    : Connector("ConnectorUnix::OnSocketEvent"), peer_path(peer_path), local_path(local_path) {}

ConnectorUnix::~ConnectorUnix() = default;

void ConnectorUnix::TryConnect() {
  const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Errno first: replacing the descriptor held may change errno.
  const Errno socket_err;
  connecting = Fd(s);
  if (!connecting) {
    NoSocket("can't create domain socket:", s, socket_err);
    return;
  }
  if (!connecting.NonBlock()) {
    Errno err;
    std::cerr << "can't set domain socket to non block mode: " << err << std::endl;
    Deactivate();
    return;
  }
  // An old file at the local path is unlinked first, because a leftover socket file makes bind
  // fail. A bind failure is only logged, and the attempt goes on.
  if (!local_path.empty()) {
    ::unlink(local_path.c_str());
    const sockaddr_un local = MakeUnixAddress(local_path);
    if (::bind(connecting.lowlevel_fd(), reinterpret_cast<const sockaddr*>(&local), unix_address_length) != 0) {
      Errno err;
      std::cerr << "can't bind to domain socket '" << local_path << "': \"" << err << std::endl;
    }
  }
  const sockaddr_un peer = MakeUnixAddress(peer_path);
  if (::connect(connecting.lowlevel_fd(), reinterpret_cast<const sockaddr*>(&peer), unix_address_length) != 0) {
    Errno err;
    std::cerr << "can't connect to " << peer_path << " : " << err << std::endl;
    Retry(ConnectorRetry::refused_retry_ms);
    return;
  }
  std::clog << "connected to " << peer_path << std::endl;
  // The event is armed before the socket is moved on and holds its own copy. So an error or
  // hang-up on the new link still reaches OnSocketEvent and sets off a retry.
  connect_event.Schedule(connecting, POLLOUT);
  Connected(std::move(connecting), peer_path);
}

void ConnectorUnix::OnSocketEvent(int, short revents) {
  if (revents & (POLLERR | POLLHUP)) {
    std::cerr << "fail to connect to " << peer_path << std::endl;
    connect_event.Release();
    Retry(ConnectorRetry::failed_retry_ms);
    return;
  }
  if (revents & POLLOUT) connect_event.Release();
}

}  // namespace Control
