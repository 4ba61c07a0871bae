/*
 * Singleton supervisor: connecting arms a timer, each command re-arms it, disconnecting stops it,
 * and expiry logs and tells the server.
 */
#include "control/heartbeat.h"

#include <iostream>

HeartBeatCtl& HeartBeatCtl::instance() {
  static HeartBeatCtl heartbeat;
  return heartbeat;
}

void HeartBeatCtl::OnConnect() { timer.set(timeout_ms, &HeartBeatCtl::OnTimeout, this); }

void HeartBeatCtl::OnDisconnect() { timer.reset(); }

bool HeartBeatCtl::OnCommand(LGCP::Command const& cmd) {
  // Re-armed before the ping test, so every command counts as life; a non-ping command returns
  // false for other services.
  timer.set(timeout_ms, &HeartBeatCtl::OnTimeout, this);
  if (!cmd.ping_isSelected()) return false;
  Success();
  return true;
}

void HeartBeatCtl::OnTimeout() {
  std::clog << "heartbeat timeout!!!" << std::endl;
  if (server()) server()->OnHeartbeatTimeout();
}
