#pragma once
// RtpFactory: the factory of plain RTP voice slots (the `rtp` creation
// parameters without a radio part). It binds the RTCP socket on the local
// RTP port + 1, begins the driver session on a free switch channel and
// builds the RtpSlot on it; it also reports the RTP codec capacities of the
// voice device (RtpCodecFactory, under the header "rtp[...]: ").
#include "media/rtp_codec_factory.h"

class RtpFactory : public RtpCodecFactory {
 public:
  static RtpFactory& instance();

  const char* GetName() const override { return "RTP"; }
  Slot* INewSlot(LGCP::CreateParams const& params) override;

 private:
  RtpFactory();
};
