#pragma once
// HwMux: the board's TDM cross-connect, driven through "/dev/hal". Each
// output channel is fed from one input, driven with a constant byte, or
// disabled. Channel numbers: E1 trunk n time slot t is 32n+t, BRI trunk n
// channel t is 4n+t, echo bus b channel c is 32b+c, shared bus b time slot
// t is 8192+128b+t.
//
// The 2048 shared-bus channels (8192..10239) have a shadow of what each was
// last told; they are all disabled when the device opens, and a sweep run
// from a deferred call keeps the disabled ones disabled (128 channels per
// run, so a full pass takes 16 runs). Other channels go to the driver as
// they are.
//
// A line the switch would not quieten (drive idle, disable) while it was fed
// from an input is kept, with that input and whoever asked, until the switch
// takes a request for it: asked again once a second while any is kept, and
// whenever the slots ask (a disconnect, a destroy). A line wired anew is no
// longer kept. Left alone, such a line would feed or hear the next owner of
// a number the driver hands out again.
#include "runtime/dpc.h"
#include "runtime/timer.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class HwMux {
 public:
  static constexpr int shared_first = 8192;
  static constexpr int shared_count = 2048;
  static constexpr int sweep_step = 128;
  static constexpr std::uint16_t shadow_disabled = 0xFFFF;
  static constexpr std::uint16_t shadow_driven = 0xFFFE;
  // The A-law idle code, carried by a disconnected output.
  static constexpr int idle_byte = 0xD5;

  // The one cross-connect of the process, built on first use.
  static HwMux& instance();

  // Logs "hwMux: init" and opens the device. Tests build their own.
  HwMux();
  ~HwMux();
  HwMux(const HwMux&) = delete;
  HwMux& operator=(const HwMux&) = delete;

  // Opens the device when it is not open yet; a failed open is tried again
  // by the next call.
  bool IsOpened();
  // Feeds `output` from `input`.
  bool Connect(int input, int output);
  // Drives the idle byte onto the channel.
  bool Disconnect(int channel);
  bool Disable(int channel);
  bool Write(int channel, int value);
  // The byte on the channel; 255 on failure.
  int Read(int channel);
  // The input this process last fed `output` from; -1 when it last drove
  // or disabled it, never told it, or the request failed: whoever wired a
  // line can tell whether it is still theirs before quietening it.
  int FedFrom(int output) const;
  // False when `output` was last told to carry something other than
  // `input`; true also when nothing is known of it.
  bool Feeds(int input, int output) const;

  // One run of the sweep.
  void OnDPC();

  // Who the requests are made for: a link by the serials of its source and
  // receiver slots (0: none), and its name in the log.
  struct Asker {
    std::uint64_t source = 0;
    std::uint64_t receiver = 0;
    std::string name = "no link";
  };
  // Sets who the requests that follow are made for; returns the one before.
  Asker SetAsker(Asker asker);
  // Counts the requests made: a mark before a step tells the kept lines the
  // step asked for from those it did not.
  std::uint64_t Mark() const { return requests_; }
  // Asks the switch again for every kept line last asked for before the
  // mark (all of them by default); true once none is kept.
  bool AskAgain(std::uint64_t before = UINT64_MAX);
  // A line kept for this link.
  bool Keeps(std::uint64_t source, std::uint64_t receiver) const;
  std::size_t kept() const { return kept_.size(); }

  // For tests: the shadow entry of a shared-bus channel index (0..2047) and
  // the sweep cursor.
  std::uint16_t shadow(int index) const { return shadow_[index]; }
  unsigned cursor() const { return cursor_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  // The shadow entry of a shared-bus channel, null for any other channel.
  std::uint16_t* ShadowOf(int channel);
  int Request(unsigned long request, std::int32_t* words);
  // A refused request left `line` fed from `from` (-1: not known to be fed):
  // kept, unless already kept or not known to be fed.
  void Keep(int line, int from, unsigned long request, int value);
  // `line` carries what it was last told: no longer kept (logged `why`).
  void Forget(int line, const char* why);
  void OnRetry();
  // Sends a request that leaves the channel fed from no input (driven or
  // disabled) and records it so; a refused request leaves the record
  // unknown. The shadow takes `shadow` either way: the sweep keeps after
  // what the channel was told. errno is the request's on failure.
  bool Unfeed(int channel, unsigned long request, std::int32_t* words, std::uint16_t shadow);

  int fd_ = -1;
  std::uint16_t shadow_[shared_count];
  // What each output was last told to carry: the input it is fed from, or
  // -1 when driven or disabled. No entry: never told, or the request failed.
  std::unordered_map<int, int> fed_;
  unsigned cursor_ = 0;
  Dpc dpc_;
  std::uint64_t requests_ = 0;

  struct Kept {
    int line;
    int from;
    unsigned long request;  // asked again as it was asked
    int value;
    Asker asker;
    std::uint64_t asked;  // Mark() when a step last asked for it
  };
  std::vector<Kept> kept_;
  Asker asker_;
  Timer retry_;
};
