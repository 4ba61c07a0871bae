/*
 * Reads the voice device's codec capacities into the five counts and copies them into a resources
 * report. The constructor reads them once, and each Query reads them again before it sets the
 * report's fields.
 */
#include "media/rtp_codec_factory.h"

#include "media/rtp_setup.h"
#include "runtime/errno_text.h"
#include "runtime/ext_output.h"
#include "slots/device_names.h"

#include <iostream>

RtpCodecFactory::RtpCodecFactory(const char* name, bool clear_every_count)
    : name(name), clear_every_count(clear_every_count) {
  IQuery();
}

std::ostream& RtpCodecFactory::PutHeader(std::ostream& os) const {
  return os << name << "[" << g723 << "," << g729 << "," << g711 << "," << universal << "]: ";
}

void RtpCodecFactory::IQuery() {
  g729 = g723 = g711 = 0;
  if (clear_every_count) g711mcc = universal = 0;
  // When the device cannot be opened, only a log line follows and the cleared counts stay zero. A
  // count the device does not answer keeps its cleared or earlier value.
  if (!RtpSetup::CodecCapacity(g729, g723, g711, g711mcc, universal)) {
    const Errno err;
    std::cerr << ext::header(this) << "device " << ext::quoted(GetVoiceDevName()) << " open fail: " << err << std::endl;
  }
}

void RtpCodecFactory::Query(LGCP::Resources& res) {
  IQuery();
  res.set_rtp_g729(static_cast<int>(g729));
  res.set_rtp_g723(static_cast<int>(g723));
  res.set_rtp_g711(static_cast<int>(g711));
  res.set_rtp_g711mcc(static_cast<int>(g711mcc));
  res.set_universal(static_cast<int>(universal));
}
