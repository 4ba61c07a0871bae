/*
 * Runs one control connection as a stack of a stream layer under TPKT, with a four-value state.
 * Subclasses hand a connected socket to Connect, which attaches it and starts the stack; messages
 * reach the owner through on_message and leave through Send. When the stack goes down,
 * on_deactivated arms a deferred call. OnDeactivateDPC then moves to Connecting, lets the subclass
 * react, and tells the owner only if it heard of the connect.
 */
#include "control/control_service.h"

#include "control/strm_protocol.h"
#include "control/tpkt_protocol.h"
#include "runtime/errno_text.h"
#include "runtime/event.h"
#include "runtime/profile.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <cstring>
#include <iostream>
#include <new>
#include <utility>

namespace Control {

Notify::~Notify() = default;

const char* GetTextNotation(Service::State::Type state) {
  switch (state) {
    case Service::State::Idle:
      return "Idle";
    case Service::State::Connecting:
      return "Connecting";
    case Service::State::Deactivating:
      return "Deactivating";
    case Service::State::Connected:
      return "Connected";
  }
  return "Unknown";
}

std::ostream& operator<<(std::ostream& os, Service::State::Type state) { return os << GetTextNotation(state); }

Service::Service() {
  // Bottom first: received bytes enter at the stream layer, messages at TPKT.
  strm = new StrmProtocol;
  add_protocol_tail(strm);
  tpkt = new Tpkt_protocol;
  add_protocol_tail(tpkt);
  disconnect_call.Bind(this, &Service::OnDeactivateDPC);
}

Service::~Service() = default;

const std::string& Service::service_name() const { return strm->service_name(); }

void Service::service_name(const std::string& name) { strm->service_name(name); }

std::uint32_t Service::GetOverflowCounter() const { return strm->GetOverflowCounter(); }

const Measure& Service::get_read_measure() const { return strm->get_read_measure(); }

const Measure& Service::get_write_measure() const { return strm->get_write_measure(); }

void Service::Release() {
  strm->release();
  tpkt->link_ended();
}

int Service::ConnectionFd() const { return strm->lowlevel_fd(); }

int Service::Activate() {
  // Clears any earlier socket, pending attempt and pending disconnect first. The state is
  // Connecting while ImplActivate runs and falls back to Idle on a zero result.
  Deactivate();
  state = State::Connecting;
  const int r = ImplActivate();
  if (!r) state = State::Idle;
  return r;
}

void Service::Deactivate() {
  ImplDeactivate();
  // A disconnect still pending would tell the owner and restart the
  // connection after all.
  disconnect_call.Deactivate();
  state = State::Idle;
}

void Service::Disconnect() {
  // Only a live connection has anything to take down; elsewhere the owner
  // would hear of a disconnect without a connect.
  if (state != State::Connected) return;
  // Takes the stack down through the protocol family. The owner's OnDisconnect comes from the
  // deferred call, as for any other end.
  deactivate();
}

void Service::Connect(Fd fd, const std::string& peer_name) {
  peer = peer_name;
  // The state is Connected and activating is set before the stack starts. So an on_deactivated
  // during activate() records why and leaves the state Deactivating, which the check below finds.
  state = State::Connected;
  announced = false;
  activating = true;
  failure.clear();
  tpkt->link_name(LinkName());
  strm->attach(std::move(fd));
  activate();
  activating = false;
  // A stack that could not start (no descriptor left for the socket's
  // duplicate, say) has already been reported down: the owner never hears
  // of this peer, neither its connect nor its disconnect.
  if (state != State::Connected) {
    if (log) std::cerr << "control connection " << peer << " not activated: " << failure << std::endl;
    return;
  }
  // The peer is announced only after a successful start, so from here OnDeactivateDPC owes the
  // owner an OnDisconnect.
  announced = true;
  if (owner) owner->OnConnect();
}

void Service::Send(char const* data, int len) {
  // Deactivating drops the message silently because the link is already going; Idle and Connecting
  // drop it with a log line.
  switch (state) {
    case State::Connected:
      break;
    case State::Deactivating:
      return;
    default:
      if (log)
        std::cerr << "Control::Service::Send() ignore Send request in " << GetTextNotation(state) << " state."
                  << std::endl;
      return;
  }
  static Profile::Point prepare_point("Control::Service::Send [1]");
  static Profile::Point send_point("Control::Service::Send [2]");
  prepare_point.begin();
  Packet p;
  try {
    prepare_head(p);
  } catch (const std::bad_alloc&) {
    // An empty pool costs this message, not the process.
    prepare_point.end();
    std::cerr << "Control::Service::Send() no packet buffer, message of " << len << " octets dropped." << std::endl;
    return;
  }
  // Negative lengths and those beyond the head's tailroom are dropped: with 100 octets of
  // tailroom, a 101-octet message is refused and a 100-octet one fits. The cast follows the sign
  // test, so -1 never becomes a huge unsigned value.
  if (len < 0 || static_cast<std::uint32_t>(len) > p.tailroom()) {
    prepare_point.end();
    std::cerr << "Control::Service::Send() message of " << len << " octets cannot be sent, dropped." << std::endl;
    return;
  }
  if (len > 0) std::memcpy(p.put(static_cast<std::uint32_t>(len)), data, static_cast<std::size_t>(len));
  prepare_point.end();
  send_point.begin();
  message(p);
  send_point.end();
}

int Service::on_message(Packet& p) {
  // Messages that arrive while the link is going down, or with no owner bound, are discarded. The
  // return is always 0.
  if (state == State::Deactivating || !owner) return 0;
  owner->OnMessage(reinterpret_cast<const char*>(p.data()), static_cast<int>(p.length()));
  return 0;
}

void Service::on_activated(Protocol*) {}

void Service::on_deactivated(Protocol*, Smart_pointer<Internal_protocol_status> status) {
  // Only a failure during Connect's activation is kept, and only when a status comes with it.
  if (activating && !status.null()) failure = status->message();
  if (log) std::cerr << "control connection " << peer << " closed." << std::endl;
  state = State::Deactivating;
  // The owner is not told here, inside the stack's callback; the deferred call does it from the
  // event loop.
  disconnect_call.Activate();
}

void Service::OnDeactivateDPC() {
  disconnect_call.Deactivate();
  // The state becomes Connecting before ImplOnDisconnect runs, so a reconnect or the next accept
  // meets a link that is no longer Connected.
  state = State::Connecting;
  ImplOnDisconnect();
  // The flag is read and cleared before the call, so whatever the owner does inside OnDisconnect
  // starts from an unannounced peer.
  const bool was_announced = announced;
  announced = false;
  if (owner && was_announced) owner->OnDisconnect();
}

bool Service::Listen(Fd& sock, Event& accept_event) {
  if (::listen(sock.lowlevel_fd(), 1) != 0) {
    Errno err;
    if (log) std::cerr << "can't listen socket: " << err << std::endl;
    // A bound socket cannot be bound again: the retry starts from a new one.
    sock.close();
    return false;
  }
  if (!sock.NonBlock()) {
    Errno err;
    if (log) std::cerr << "can't set socket to non block mode: " << err << std::endl;
    Deactivate();
    // Returns true because the connection is already stopped, so the caller must not schedule a
    // bind retry.
    return true;
  }
  accept_event.Schedule(sock, POLLIN);
  if (!accept_event.IsActive()) {
    // Its copy failed (out of descriptors): a socket listening unpolled
    // would hold every controller in its backlog for good.
    Errno err;
    if (log) std::cerr << "can't listen socket: " << err << std::endl;
    sock.close();
    return false;
  }
  return true;
}

Service::Admission Service::Admit(Fd& conn, const std::string& peer) {
  // One peer at a time: any socket accepted while Connected is refused.
  if (state == State::Connected) {
    if (log) std::cerr << "refuse connection from " << peer << std::endl;
    return Admission::Refuse;
  }
  if (!conn.NonBlock()) {
    Errno err;
    if (log) std::cerr << "can't set socket to non block mode: " << err << std::endl;
    return Admission::Drop;
  }
  if (log) std::cout << "new connection from " << peer << std::endl;
  return Admission::Take;
}

void ServiceNet::Connected(Fd fd, const INet4::Addr& addr) {
  // A socket that arrives while the previous connection's disconnect is still pending is not
  // attached.
  if (GetState() == State::Deactivating) return;
  const int on = 1;
  // A failure of either option is only logged, and the connection goes ahead without it.
  if (::setsockopt(fd.lowlevel_fd(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 && log_enabled())
    std::cerr << "fail set keepalive to control socket." << std::endl;
  if (::setsockopt(fd.lowlevel_fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 && log_enabled())
    std::cerr << "fail to turn off Nagle algorithm." << std::endl;
  // Stored before Connect, so GetPeerAddr is already correct when the owner hears OnConnect.
  peer_addr = addr;
  Connect(std::move(fd), addr.GetString());
}

void ServiceUnix::Connected(Fd fd, const std::string& name) {
  if (GetState() == State::Deactivating) return;
  Connect(std::move(fd), name);
}

}  // namespace Control
