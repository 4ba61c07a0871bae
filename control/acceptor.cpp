/*
 * Implements the listening half of a one-peer control connection for both Unix-domain and TCP
 * services. Activation opens the socket, applies subclass options, binds and listens. A bind or
 * listen failure arms bind_timer, whose OnTimeout resumes from whichever step is missing,
 * recreating the socket only when there is none. OnSocketEvent drains accepted connections, asks
 * the base class whether to take each one, and hands taken ones to the subclass; AcceptGuard deals
 * with failures of accept.
 */
#include "control/acceptor.h"

#include "runtime/errno_text.h"

#include <poll.h>
#include <cerrno>
#include <iostream>

namespace Control {

template <class Base>
Acceptor<Base>::Acceptor(const char* event_name, int domain, int protocol)
    : domain(domain), protocol(protocol), guard(accept_event) {
  accept_event.Bind(event_name, &Acceptor::OnSocketEvent, this);
}

template <class Base>
Acceptor<Base>::~Acceptor() = default;

template <class Base>
bool Acceptor<Base>::OpenSocket() {
  const int s = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, protocol);
  // Errno first: replacing the descriptor held may change errno.
  const Errno socket_err;
  sock = Fd(s);  // moved in, not copied
  if (!sock) {
    if (this->log_enabled()) std::cerr << "can't create socket:" << socket_err << std::endl;
    return false;
  }
  ImplSetOptions(sock.lowlevel_fd());
  return true;
}

template <class Base>
void Acceptor<Base>::RetryLater() {
  bind_timer.set(bind_retry_ms, &Acceptor::OnTimeout, this);
}

template <class Base>
int Acceptor<Base>::ImplActivate() {
  // 0 reports a socket that could not be made. A bind or listen failure still returns 1 and is
  // retried by the timer.
  if (!OpenSocket()) return 0;
  BindSocket();
  return 1;
}

template <class Base>
void Acceptor<Base>::ImplDeactivate() {
  // The timers stop before the event is released and the socket closed, so neither a bind retry
  // nor a resumed accept follows deactivation.
  bind_timer.reset();
  guard.Reset();
  accept_event.Release();
  sock.close();
}

template <class Base>
void Acceptor<Base>::ImplOnDisconnect() {}

template <class Base>
void Acceptor<Base>::ImplRefuseConnection() {}

template <class Base>
void Acceptor<Base>::ImplConnected() {}

template <class Base>
void Acceptor<Base>::ImplSetOptions(int) {}

template <class Base>
void Acceptor<Base>::OnTimeout(Timer*) {
  // A socket kept from an earlier failed bind is reused.
  if (!sock && !OpenSocket()) {
    RetryLater();
    return;
  }
  BindSocket();
}

template <class Base>
void Acceptor<Base>::BindSocket() {
  if (ImplBind(sock.lowlevel_fd()) != 0) {
    Errno err;
    if (this->log_enabled())
      std::cerr << "can't bind to socket: \"" << err << "\" "
                << " waiting..." << std::endl;
    RetryLater();
    return;
  }
  if (!this->Listen(sock, accept_event)) RetryLater();
}

template <class Base>
void Acceptor<Base>::OnSocketEvent(int fd, short revents) {
  if (!(revents & POLLIN)) return;
  // The loop ends at the first failed accept; the guard acts only on EMFILE and ENFILE.
  for (;;) {
    sockaddr_storage sa = {};
    socklen_t len = sizeof sa;
    Fd conn(::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC));
    if (!conn) {
      const int err = errno;
      guard.OnAcceptFailure(fd, err, this->log_enabled());
      break;
    }
    guard.Accepted();
    const typename Base::Admission a = this->Admit(conn, ImplPeerName(sa, len));
    // Only Refuse calls ImplRefuseConnection; any admission other than Take leaves conn to close
    // at the end of this pass.
    if (a == Base::Admission::Refuse) ImplRefuseConnection();
    if (a != Base::Admission::Take) continue;
    ImplTake(conn, sa, len);
    // A connection accepted while the previous one is still going down is
    // dropped by Connected; it is no peer of ours.
    if (this->IsConnected()) ImplConnected();
    // The connection holds the socket now; one it did not take closes here.
  }
}

// The two bases the header declares extern; any other Base needs its own line here.
template class Acceptor<ServiceNet>;
template class Acceptor<ServiceUnix>;

}  // namespace Control
