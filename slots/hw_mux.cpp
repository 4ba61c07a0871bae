#include "slots/hw_mux.h"

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/hal.h"
#include "runtime/errno_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

namespace {

// How often kept lines are asked for again.
constexpr unsigned retry_ms = 1000;

}  // namespace

HwMux::Owners HwMux::owners_;

HwMux::Owners HwMux::SetOwners(Owners owners) {
  std::swap(owners, owners_);
  return owners;
}

HwMux& HwMux::instance() {
  static HwMux mux;
  return mux;
}

HwMux::HwMux() {
  for (auto& s : shadow_) s = shadow_disabled;
  std::clog << "hwMux: init" << std::endl;
  dpc_.Bind(this, &HwMux::OnDPC);
  IsOpened();
}

HwMux::~HwMux() {
  dpc_.Deactivate();
  if (fd_ >= 0) platform::dev_close(fd_);
}

int HwMux::Request(unsigned long request, std::int32_t* words) {
  ++requests_;
  return platform::dev_ioctl(fd_, request, words);
}

std::uint16_t* HwMux::ShadowOf(int channel) {
  if (channel < shared_first || channel >= shared_first + shared_count) return nullptr;
  return &shadow_[channel - shared_first];
}

bool HwMux::IsOpened() {
  if (fd_ >= 0) return true;
  const int fd = platform::dev_open("/dev/hal", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    const Errno err;
    std::clog << "hwMux: can't open device: " << err << std::endl;
    return false;
  }
  fd_ = fd;
  fed_.clear();
  std::clog << "hwMux: device opened" << std::endl;
  for (int i = 0; i < shared_count; ++i) {
    std::int32_t words[1] = {shared_first + i};
    Request(hal::HAL_MUX_DISABLE, words);
    shadow_[i] = shadow_disabled;
  }
  cursor_ = 0;
  dpc_.Activate();
  // Lets the switch settle before the first request: the whole wait, also
  // when a child's end interrupts it (usleep would return early then).
  platform::sleep_us(500);
  return true;
}

bool HwMux::Connect(int input, int output) {
  if (!IsOpened() || input < 0 || output < 0) {
    std::clog << "hwMux: ERROR not opened" << std::endl;
    return false;
  }
  if (std::uint16_t* s = ShadowOf(output)) *s = static_cast<std::uint16_t>(input);
  std::int32_t words[2] = {output, input};
  if (Request(hal::HAL_MUX_CONNECT, words) < 0) {
    const Errno err;
    // The switch may have taken it all the same, or kept the old input.
    const auto it = fed_.find(output);
    if (it == fed_.end() || it->second.input < 0)
      fed_[output] = Told{input, false};
    else
      it->second.sure = false;
    std::clog << "hwMux: connect " << input << " -> " << output << " failed: " << err << std::endl;
    return false;
  }
  fed_[output] = Told{input, true};
  Forget(output, "wired anew");
  return true;
}

bool HwMux::Unfeed(int channel, unsigned long request, std::int32_t* words, std::uint16_t shadow) {
  if (std::uint16_t* s = ShadowOf(channel)) *s = shadow;
  if (Request(request, words) < 0) {
    // The line may still carry its old feed: nothing is known of it now,
    // and it is kept until the switch takes a request for it.
    const int err = errno;
    const auto it = fed_.find(channel);
    Keep(channel, it == fed_.end() ? -1 : it->second.input, request, request == hal::HAL_MUX_WRITE ? words[1] : 0);
    if (it != fed_.end()) it->second.sure = false;
    errno = err;
    return false;
  }
  fed_[channel] = Told{-1, true};
  Forget(channel, "quiet");
  return true;
}

bool HwMux::Disconnect(int channel) {
  if (!IsOpened() || channel < 0) return false;
  std::int32_t words[2] = {channel, idle_byte};
  if (Unfeed(channel, hal::HAL_MUX_WRITE, words, shadow_driven)) return true;
  const Errno err;
  std::clog << "hwMux: disconnect failed " << channel << " : " << err << std::endl;
  return false;
}

bool HwMux::Disable(int channel) {
  if (!IsOpened() || channel < 0) return false;
  std::int32_t words[1] = {channel};
  if (Unfeed(channel, hal::HAL_MUX_DISABLE, words, shadow_disabled)) return true;
  const Errno err;
  std::clog << "hwMux: disable failed " << channel << " : " << err << std::endl;
  return false;
}

bool HwMux::Write(int channel, int value) {
  if (!IsOpened() || channel < 0) return false;
  std::int32_t words[2] = {channel, value};
  if (Unfeed(channel, hal::HAL_MUX_WRITE, words, shadow_driven)) return true;
  const Errno err;
  std::clog << "hwMux: write failed " << channel << " <- 0x" << std::hex << value << std::dec << " : " << err
            << std::endl;
  return false;
}

int HwMux::Read(int channel) {
  if (!IsOpened() || channel < 0) return 255;
  std::int32_t words[2] = {channel, 255};
  if (Request(hal::HAL_MUX_READ, words) < 0) {
    const Errno err;
    std::clog << "hwMux: read failed " << channel << " -> 0x" << std::hex << words[1] << std::dec << " : " << err
              << std::endl;
    return 255;
  }
  return words[1] & 0xFF;
}

int HwMux::FedFrom(int output) const {
  const auto it = fed_.find(output);
  return it == fed_.end() || !it->second.sure ? -1 : it->second.input;
}

bool HwMux::Feeds(int input, int output) const {
  const auto it = fed_.find(output);
  return it == fed_.end() || !it->second.sure || it->second.input == input;
}

void HwMux::OnDPC() {
  if (fd_ < 0) return;
  for (int n = 0; n < sweep_step; ++n) {
    cursor_ = (cursor_ + 1) % shared_count;
    if (shadow_[cursor_] == shadow_disabled) {
      std::int32_t words[1] = {static_cast<std::int32_t>(shared_first + cursor_)};
      Request(hal::HAL_MUX_DISABLE, words);
    }
  }
}

void HwMux::Keep(int line, int from, unsigned long request, int value) {
  // The link the line is of, as the slots stand now: not whichever
  // command happened to ask.
  Owner owner = owners_.find ? owners_.find(line, from) : Owner{};
  for (Kept& k : kept_) {
    // Kept already, with the input it was fed from then: asked again as
    // it was asked last, for the link that asked (a line no link claims
    // any more stays with the owner it had).
    if (k.line == line) {
      k.request = request;
      k.value = value;
      k.asked = requests_;
      if (owner.receiver) k.owner = std::move(owner);
      return;
    }
  }
  // A line known quiet, or never told anything, carries nothing of this
  // process's to cut. One whose request failed may: unknown is not quiet.
  if (from < 0) return;
  std::cerr << "mux: line " << line << " still fed from " << from << ", kept for " << owner.name
            << ": the switch would not quieten it" << std::endl;
  kept_.push_back(Kept{line, from, request, value, std::move(owner), requests_});
  if (!retry_.is_running()) retry_.set(retry_ms, &HwMux::OnRetry, this);
}

void HwMux::Forget(int line, const char* why) {
  if (kept_.empty()) return;
  const auto it = std::find_if(kept_.begin(), kept_.end(), [line](const Kept& k) { return k.line == line; });
  if (it == kept_.end()) return;
  kept_.erase(it);
  std::clog << "mux: line " << line << " " << why << ", no longer kept" << std::endl;
  if (kept_.empty()) retry_.reset();
}

bool HwMux::AskAgain(std::uint64_t before, const Owner* link) {
  if (kept_.empty() || !IsOpened()) return kept_.empty();
  // The switch said why the first time: a refusal again is not logged again.
  const std::vector<Kept> asked = kept_;
  for (const Kept& k : asked) {
    if (k.asked >= before) continue;
    // A link that stands with the line still its own carries it on: only
    // its own disconnect may quieten it.
    const bool own = link && k.owner.Is(*link);
    if (!own && k.owner.receiver && owners_.holds && owners_.holds(k.line, k.from, k.owner)) continue;
    std::int32_t words[2] = {k.line, k.value};
    if (Request(k.request, words) < 0) continue;
    fed_[k.line] = Told{-1, true};
    Forget(k.line, "quiet");
  }
  return kept_.empty();
}

bool HwMux::Keeps(const Owner& link) const {
  return std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.owner.Is(link); });
}

void HwMux::OnRetry() {
  AskAgain();
  if (!kept_.empty()) retry_.set(retry_ms, &HwMux::OnRetry, this);
}
