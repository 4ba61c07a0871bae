#pragma once
// Tpkt_protocol: cuts the byte stream of a control connection into messages
// and frames outgoing ones, one message per TPKT frame:
//
//   03 00 <length, 16-bit big-endian, header included> <length - 4 octets>
//
// Received octets may come split or joined in any way; a frame that is not
// whole within 3000 ms of its first octet is dropped (a peer trickling
// octets cannot keep it open). Octets that start no frame are skipped up to
// the next version octet 3; a run of them is one line of the log, with the
// link's name and the number skipped, written when a frame starts, when the
// link goes down, or 10000 ms after the run began (a junk stream that never
// ends is counted anew from there). A frame that finds the packet pool
// empty is skipped and counted.
#include "control/protocol.h"
#include "runtime/packet_drops.h"
#include "runtime/timer.h"

#include <cstdint>
#include <string>

class Tpkt_protocol : public Protocol {
 public:
  enum State { idle, reserved, length_high, length_low, body, ignore };

  static constexpr std::uint32_t header_size = 4;
  static constexpr std::uint32_t max_payload = 0xFFFF - header_size;
  static constexpr unsigned int reassembly_timeout_ms = 3000;
  static constexpr unsigned int junk_report_ms = 10000;

  Tpkt_protocol();

  void local_prepare_head(Packet& p) override;
  void local_prepare_tail(Packet& p) override;
  // Resets the receiver. The stack's activation report stops here.
  void local_activate() override;
  // Resets the receiver and reports "TPKT deactivated" downward.
  void local_deactivate() override;
  // A failure from below (the peer closed, a read failed) ends the link as
  // well: the receiver is reset on its way up, so nothing of this peer is
  // left for the next one.
  void on_deactivate(Smart_pointer<Internal_protocol_status> status) override;
  // Frames the packet and transmits it; -1 (and nothing sent) for a payload
  // that no frame can carry.
  int message(Packet& p) override;
  int receive(Packet& p) override;

  // The link ended past this layer (its socket released): what is left of
  // it, an open run of skipped octets or a partial frame and its cut-off,
  // is told under the link's name and dropped.
  void link_ended() { reset(); }
  // Names the link in the lines of skipped octets; what is left of the link
  // named before is ended first.
  void link_name(const std::string& name);

  State state() const { return state_; }
  // Frames skipped because the packet pool was empty.
  std::uint32_t GetDropCounter() const { return drops.count(); }

 private:
  void reset();
  void on_timeout();
  void begin_frame();
  void deliver();
  // `n` octets that start no frame. The first of a run gives the text its
  // line begins with: the layer's name and `fault`, or `fault` and `value`
  // when one is given.
  void skip(std::uint32_t n, const char* fault, long value = -1);
  // Writes the line of the run of skipped octets, if one is open, and ends it.
  void report_junk();

  Protocol_name_str protocol_name{"TPKT"};
  std::uint32_t length = 0;     // the length field being read
  std::uint32_t remaining = 0;  // payload octets still expected
  Timer timer;
  State state_ = idle;
  // A frame began in the read being taken: its cut-off counts from now.
  bool frame_began = false;
  std::string link;
  std::string junk_fault;  // how the open run began; empty when none is open
  std::uint64_t junk = 0;  // octets skipped in the open run
  Timer junk_timer;
  Packet reassembly;
  PacketDrops drops;
};
