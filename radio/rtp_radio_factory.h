#pragma once
// RtpRadioFactory: what the radio slot factories (ED-137, Zarn) share. The
// codec capacities of the voice device, read afresh for each resources
// query (RtpCodecFactory, every count cleared before a read); the RTP
// session of a new radio slot, set up from the controller's RTP parameters
// (payload check, RTCP socket on the local port + 1, driver session begun on
// a free switch channel, each refusal logged behind the factory's header);
// and the slot's start once built (radio status, RTCP, echo canceller,
// delays, BSS and noise gate).
#include "media/rtp_codec_factory.h"
#include "media/rtp_setup.h"
#include "runtime/fd.h"
#include "slots/rtp_records.h"

#include <cstdint>

class RtpExtSlot;

class RtpRadioFactory : public RtpCodecFactory {
 public:
  // The payload tables shared with the RTP factory.
  static std::uint16_t translateCodec(TERM::Payload const& p) { return RtpSetup::translateCodec(p); }
  static std::uint16_t translateCodec(TERM::Payload const& p, TERM::Payload const& q) {
    return RtpSetup::translateCodec(p, q);
  }

 protected:
  // `name` starts the log-line header ("rtp ext ED137"); the capacities are
  // read at once.
  explicit RtpRadioFactory(const char* name) : RtpCodecFactory(name, true) {}

  // The RTP session of a new radio slot.
  struct Session {
    Fd sock;  // the RTCP socket
    Fd dev;   // the session's RTP device descriptor
    rtp_connection_params params;
    rtp_channel_info info;  // info.tdm: the switch channel
  };
  // Checks the payload, binds the RTCP socket, fills the session record and
  // begins the session with its channel (BSS asked for as the radio request
  // says). False after logging the refusal, with nothing left open.
  bool OpenSession(LGCP::CreateRtpParams const& create, Session& s);
  // Stores the radio status and the channel's BSS word, applies the echo
  // canceller and the radio request's delays, BSS and noise gate, then
  // starts RTCP towards the peer.
  // False (RTCP not started) when the DSP refused one of them: the caller
  // deletes the slot.
  bool StartSlot(RtpExtSlot& slot, Session& s, TERM::RtpParams const& rtp);
};
