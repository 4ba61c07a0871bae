/*
 * Drives a set of SPI channels through ioctl calls on the /dev/hal device and reports each
 * channel's line state as trunk-status signals. instance() hands out one function-static object,
 * whose constructor opens the device and writes each channel's start-up registers. read and write
 * each carry one channel, register and data record per ioctl; an ENODEV failure clears enabled_,
 * after which every call returns early. Once connected, status re-arms its own timer every
 * status_period_ms, reads each channel's status register and sends one signal per channel. Every
 * channel operation goes through Prepare, which checks the channel number and retries opening the
 * device if it is not open yet.
 */
#include "board/services/spi_ctrl.h"

#include "platform/device.h"
#include "platform/hal.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdint>
#include <iostream>

// Built on the first call and destroyed at exit, which runs the destructor's channel shutdown.
spiCtrl& spiCtrl::instance() {
  static spiCtrl spi;
  return spi;
}

spiCtrl::spiCtrl() { init_device_and_channels(); }

spiCtrl::~spiCtrl() {
  // The status timer is stopped before the channels are disabled. clock(-1) then writes 0x30 to
  // reg_clock on every channel before the descriptor is closed.
  if (fd_ < 0) return;
  timer_.reset();
  for (int c = 0; c < channels; ++c) disable_channel(c);
  clock(-1);
  platform::dev_close(fd_);
  fd_ = -1;
}

void spiCtrl::OnConnect() {
  // Polling starts only when the device opened and no ENODEV has disabled the controller.
  if (fd_ >= 0 && enabled_) timer_.set(status_period_ms, &spiCtrl::status, this);
}

void spiCtrl::OnDisconnect() { timer_.reset(); }

bool spiCtrl::OnCommand(LGCP::Command const&) { return false; }

void spiCtrl::init_device_and_channels() {
  // The fd_ check also ends the recursion init_channel, then Prepare, then here. This is what lets
  // Prepare call it on every channel operation.
  if (fd_ >= 0 || !enabled_) return;
  std::clog << "spi: try init" << std::endl;
  // Close-on-exec: children (pppd, fax programs) must not inherit the bus.
  fd_ = platform::dev_open("/dev/hal", O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    std::clog << "spi: /dev/hal open fail" << std::endl;
    return;
  }
  // init_channel writes 0x80 to reg_disable among its start-up values, and enable_channel then
  // writes 0x00 to it.
  for (int c = 0; c < channels; ++c) {
    init_channel(c);
    enable_channel(c);
  }
}

void spiCtrl::OnRequestError(int err) {
  // Only ENODEV disables the controller. Other errors are logged by the caller, and later requests
  // still go to the device.
  if (err != ENODEV) return;
  enabled_ = false;
  timer_.reset();
  std::clog << "spi: hal without spi" << std::endl;
}

int spiCtrl::read(int channel, int reg) {
  if (fd_ < 0 || !enabled_) return 0;
  // Layout is channel, register, then 0xFF in the data byte; channel and register are cut to their
  // low 8 bits. The byte read comes back in the ioctl result.
  std::uint8_t rec[hal::spi_record_size] = {static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(reg), 0xFF};
  const int r = platform::dev_ioctl(fd_, hal::HAL_SPI_READ, rec);
  if (r == -1) {
    const int err = errno;
    if (err != ENODEV) std::clog << "spi: read error: channel=" << channel << " addr=" << reg << std::endl;
    OnRequestError(err);
    // A failure returns 0, as a disabled controller does.
    return 0;
  }
  return r & 0xFF;
}

void spiCtrl::write(int channel, int reg, int data) {
  if (fd_ < 0 || !enabled_) return;
  std::uint8_t rec[hal::spi_record_size] = {static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(reg),
                                            static_cast<std::uint8_t>(data)};
  if (platform::dev_ioctl(fd_, hal::HAL_SPI_WRITE, rec) == -1) {
    const int err = errno;
    if (err != ENODEV)
      std::clog << "spi: write error: channel=" << channel << " addr=" << reg << " data=" << data << std::endl;
    OnRequestError(err);
  }
}

// lowest is 0 for per-channel calls and -1 for clock, where -1 means no channel. channel ==
// channels is always refused. A disabled controller fails silently, while a bad channel is logged.
bool spiCtrl::Prepare(int channel, int lowest, const char* what) {
  if (!enabled_) return false;
  if (channel < lowest || channel >= channels) {
    std::clog << "spi: bad channel for " << what << " " << channel << std::endl;
    return false;
  }
  init_device_and_channels();
  return true;
}

void spiCtrl::init_channel(int channel) {
  // Each write below is skipped if an earlier one hit ENODEV, so a channel can be left partly set
  // up.
  if (!Prepare(channel, 0, "init")) return;
  write(channel, reg_disable, 0x80);
  write(channel, reg_setup, 0x08);
  write(channel, reg_clock, 0x30);
  write(channel, reg_setup2, 0x60);
  write(channel, 0x35, 0x00);
  write(channel, 0x36, 0x00);
  write(channel, 0x37, 0x00);
  std::clog << "spi: init channel " << channel << std::endl;
}

void spiCtrl::enable_channel(int channel) {
  if (!Prepare(channel, 0, "enable")) return;
  write(channel, reg_disable, 0x00);
  std::clog << "spi: enable channel " << channel << std::endl;
}

void spiCtrl::disable_channel(int channel) {
  if (!Prepare(channel, 0, "disable")) return;
  write(channel, reg_disable, 0x80);
  std::clog << "spi: disable channel " << channel << std::endl;
}

void spiCtrl::clock(int channel) {
  if (!Prepare(channel, -1, "set clock master")) return;
  // Every channel is reset to 0x30 first, so at most one channel ends at 0x38. Channel -1 leaves
  // all of them at 0x30.
  for (int c = 0; c < channels; ++c) write(c, reg_clock, 0x30);
  if (channel < 0) {
    std::clog << "spi: clock master disabled" << std::endl;
    return;
  }
  write(channel, reg_clock, 0x38);
  std::clog << "spi: set clock master on channel " << channel << std::endl;
}

namespace {

// Checks run in priority order: bit 0 clear gives lossCarrier, otherwise bit 2 clear gives lossBF,
// otherwise the top two bits decide. 0xC0 gives normal, 0x80 gives rai, and 0x40 or 0x00 gives
// ais. Example: 0xC5 has bits 0 and 2 set and top bits 0xC0, so it is normal. A failed read (0)
// gives lossCarrier.
ACP::TrunkState::NamedNumber LineState(int s) {
  if (!(s & 0x01)) return ACP::TrunkState::lossCarrier;
  if (!(s & 0x04)) return ACP::TrunkState::lossBF;
  switch (s & 0xC0) {
    case 0x80:
      return ACP::TrunkState::rai;
    case 0xC0:
      return ACP::TrunkState::normal;
    default:
      return ACP::TrunkState::ais;
  }
}

}  // namespace

void spiCtrl::status() {
  if (!enabled_) return;
  // One signal is reused and fully overwritten for each channel before it is sent.
  LGCP::Signal sig;
  ACP::TrunkStatus& ts = sig.select_trunkStatus();
  for (int c = 0; c < channels; ++c) {
    const int s = read(c, reg_line_status);
    int slips = 0;
    // A slip is reported only on the first poll that sees bit 0x20. The counter re-arms once a
    // poll sees the bit clear. Example: readings 0x20, 0x20, 0x00, 0x20 give slips 1, 0, 0, 1.
    if (s & 0x20) {
      slips = slip_seen_[c] ? 0 : 1;
      slip_seen_[c] = true;
    } else {
      slip_seen_[c] = false;
    }
    ts.set_trunk(c);
    ts.set_state(LineState(s));
    ts.set_slips(slips);
    ts.set_lossBF(0);
    ts.set_lossCarrier(0);
    ts.set_lossAIS(0);
    ts.set_lossRAI(0);
    ts.set_name("");
    ts.set_clockMaster(false);
    ts.set_type(ACP::TrunkType::bri);
    SendSignal(sig);
  }
  // Re-armed after the sends, so the period runs from the end of this poll. If a read disabled the
  // controller, the next call returns at once without re-arming.
  timer_.set(status_period_ms, &spiCtrl::status, this);
}
