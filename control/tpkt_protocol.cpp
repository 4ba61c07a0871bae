#include "control/tpkt_protocol.h"

#include "runtime/profile.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>

Tpkt_protocol::Tpkt_protocol() = default;

void Tpkt_protocol::local_prepare_head(Packet& p) { p.reserve_head(header_size); }

void Tpkt_protocol::local_prepare_tail(Packet& p) { p.reserve_tail(0); }

void Tpkt_protocol::reset() {
  report_junk();
  timer.reset();
  reassembly.clear();
  length = 0;
  remaining = 0;
  state_ = idle;
  frame_began = false;
}

void Tpkt_protocol::local_activate() { reset(); }

void Tpkt_protocol::on_deactivate(Smart_pointer<Internal_protocol_status> status) {
  // An orderly stop has passed local_deactivate already; a failure climbs
  // past this layer without it.
  if (!status->success()) reset();
  Protocol::on_deactivate(status);
}

void Tpkt_protocol::link_name(const std::string& name) {
  link_ended();
  link = name;
}

void Tpkt_protocol::local_deactivate() {
  reset();
  on_deactivate(Smart_pointer<Internal_protocol_status>(new Protocol_status_success(this, "TPKT deactivated")));
}

int Tpkt_protocol::message(Packet& p) {
  static Profile::Point point("Tpkt_protocol::message");
  const std::uint32_t len = p.length();
  // A longer payload would wrap the 16-bit length and corrupt the stream.
  if (len > max_payload) {
    std::cerr << *this << " TPKT payload too long: " << len << " octets (max " << max_payload << "), dropped."
              << std::endl;
    return -1;
  }
  point.begin();
  if (p.null())
    p.reserve_head(header_size);
  else if (p._headroom() < header_size)
    p.reserve_head(header_size - p._headroom());
  p.push16_b(static_cast<std::uint16_t>(len + header_size));
  p.push8(0);
  p.push8(3);
  const int r = transmit(p);
  point.end();
  return r;
}

void Tpkt_protocol::begin_frame() {
  report_junk();  // the junk before this frame is told ahead of it
  reassembly.clear();
  // The peer's stream goes on whatever the pool holds: without a buffer the
  // frame is skipped, not the process ended.
  if (!drops.Take(reassembly)) {
    drops.Count();
    if (drops.ShouldLog())
      std::cerr << *this << " packet pool empty, TPKT frame dropped (" << drops.count() << " frames dropped)"
                << std::endl;
    state_ = remaining ? ignore : idle;
    return;
  }
  if (remaining > reassembly.tailroom()) {
    std::clog << "TPKT length too big, received = " << remaining << " max = " << reassembly.tailroom() << std::endl;
    state_ = ignore;
    return;
  }
  state_ = body;
  // A frame without payload is an (empty) message of its own.
  if (remaining == 0) deliver();
}

void Tpkt_protocol::deliver() {
  Packet msg = reassembly;
  reassembly.clear();
  state_ = idle;
  on_message(msg);
}

void Tpkt_protocol::skip(std::uint32_t n, const char* fault, long value) {
  if (junk_fault.empty()) {
    std::ostringstream line;
    if (value >= 0)
      line << fault << value;
    else
      line << *this << fault;
    junk_fault = line.str();
    junk_timer.set(junk_report_ms, &Tpkt_protocol::report_junk, this);
  }
  junk += n;
}

void Tpkt_protocol::report_junk() {
  junk_timer.reset();
  if (junk_fault.empty()) return;
  std::clog << junk_fault << ' ' << junk << (junk == 1 ? " octet" : " octets") << " skipped";
  if (!link.empty()) std::clog << " from " << link;
  std::clog << '.' << std::endl;
  junk_fault.clear();
  junk = 0;
}

int Tpkt_protocol::receive(Packet& p) {
  // A peer that sends junk costs one scan of it and one line of the log per
  // run, not a line per octet: a burst of junk must not hold the loop.
  frame_began = false;
  while (p.length() > 0) {
    switch (state_) {
      case idle: {
        const std::uint32_t len = p.length();
        const void* at = std::memchr(p.data(), 3, len);
        const std::uint32_t stray =
            at ? static_cast<std::uint32_t>(static_cast<const unsigned char*>(at) - p.data()) : len;
        if (stray) {
          skip(stray, " bad TPKT packet start.");
          p.pull(stray);
        }
        if (at) {
          p.pull8();
          state_ = reserved;
          frame_began = true;
        }
        break;
      }
      case reserved:
        if (p.pull8() == 0) {
          state_ = length_high;
        } else {
          skip(2, " bad TPKT reserved.");  // the version octet and this one
          state_ = idle;
        }
        break;
      case length_high:
        length = std::uint32_t(p.pull8()) << 8;
        state_ = length_low;
        break;
      case length_low:
        length |= p.pull8();
        if (length < header_size) {
          skip(header_size, "TPKT too small ", static_cast<long>(length));
          state_ = idle;
        } else {
          remaining = length - header_size;
          begin_frame();
        }
        break;
      case body: {
        const std::uint32_t n = std::min(p.length(), remaining);
        std::memcpy(reassembly.put(n), p.pull(n), n);
        remaining -= n;
        if (remaining == 0) deliver();
        break;
      }
      case ignore: {
        const std::uint32_t n = std::min(p.length(), remaining);
        p.pull(n);
        remaining -= n;
        if (remaining == 0) state_ = idle;
        break;
      }
    }
  }
  // The cut-off runs from a frame's first octet: later pieces do not put it
  // off, or a peer sending an octet now and then would hold the link.
  if (state_ == idle)
    timer.reset();
  else if (frame_began)
    timer.set(reassembly_timeout_ms, &Tpkt_protocol::on_timeout, this);
  return 0;
}

void Tpkt_protocol::on_timeout() {
  std::clog << " TPKT packet timeout." << std::endl;
  reset();
}
