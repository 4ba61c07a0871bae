/*
 * Forwards a control service's replies, delayed replies, signals and slot queries to the server it
 * is bound to (srv). Each call first checks bound(), which logs and declines when no server is
 * set, so an unbound service answers with neutral values (no-op, -1, false) instead of reaching
 * the server. Sending a signal first offers it to the server's other services, then hands it to
 * the server.
 */
#include "control/ctrl_service.h"

#include <iostream>

namespace CtrlSrv {

Service::~Service() = default;

void Service::OnSignal(LGCP::Signal const&) {}

bool Service::bound() {
  if (srv) return true;
  std::cerr << "CtrlSrv::Service error! service not connected to server." << std::endl;
  return false;
}

void Service::Success() {
  if (bound()) srv->Success();
}

void Service::Error(LGCP::ErrorCause::NamedNumber cause) {
  if (bound()) srv->Error(cause);
}

DelayedSeq Service::delayResponse() {
  if (bound()) return srv->delayResponse();
  DelayedSeq none;
  none.value = 0xFFFFFFFFu;
  return none;
}

void Service::delayedSuccess(unsigned int slot, DelayedSeq seq) {
  if (bound()) srv->delayedSuccess(slot, seq);
}

// Skips the sender so a service never receives its own signal; srv is not checked here, since both
// callers run it only after bound().
void Service::OfferSignal(LGCP::Signal const& sig) {
  for (Service* s : srv->services())
    if (s != this) s->OnSignal(sig);
}

void Service::SendSignal(LGCP::Signal const& sig) {
  if (!bound()) return;
  OfferSignal(sig);
  srv->SendSignal(sig);
}

void Service::SendSignal(unsigned int slot, LGCP::Signal const& sig) {
  if (!bound()) return;
  OfferSignal(sig);
  srv->SendSignal(slot, sig);
}

std::int32_t Service::GetSlot() {
  if (!bound()) return -1;
  return srv->GetSlot();
}

bool Service::IsSlotPresent() {
  if (!bound()) return false;
  return srv->IsSlotPresent();
}

bool Service::CheckServerConnection(bool& connected) const { return srv && srv->CheckServerConnection(connected); }

}  // namespace CtrlSrv
