#pragma once
// RtpCodecFactory: what every factory of RTP sessions (the plain RTP
// factory and the radio factories) shares in its resources report: the
// codec capacities of the voice device, read afresh for each query and set
// (not added) in the report, and the log-line header that shows them.
#include "slots/slot_factory.h"

#include <cstdint>
#include <iosfwd>

class RtpCodecFactory : public SlotFactory {
 public:
  // Reads the capacities again and sets (not adds) them in the report.
  void Query(LGCP::Resources& res) override;
  // Reads the codec capacities of the voice device.
  void IQuery();

  // The header's name, then "[" g723 "," g729 "," g711 "," universal "]: ".
  std::ostream& PutHeader(std::ostream& os) const;

 protected:
  // `name` starts the log-line header ("rtp"); the capacities are read at
  // once. A read clears the G.729, G.723 and G.711 counts first, and with
  // `clear_every_count` the G.711 MCC and universal ones too: without it
  // those keep what the device last answered when it does not answer again.
  RtpCodecFactory(const char* name, bool clear_every_count);

  std::uint32_t g729 = 0;
  std::uint32_t g723 = 0;
  std::uint32_t g711 = 0;
  std::uint32_t g711mcc = 0;
  std::uint32_t universal = 0;

 private:
  const char* name;
  bool clear_every_count;
};
