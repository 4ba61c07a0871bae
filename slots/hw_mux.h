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
// A line the switch would not quieten (drive idle, disable) while it may
// have been fed from an input is kept, with that input and the link that
// owns it, until the switch takes a request for it. A line whose owner has
// let go of it is asked again once a second while any line is kept, and
// whenever the slots ask (a disconnect, a destroy); one whose link still
// stands is that link's, asked again by its own disconnect. A line wired
// anew is no longer kept. Left alone, a line let go of would feed or hear
// the next owner of a number the driver hands out again.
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
  // or disabled it, never told it, or the last request failed: whoever
  // wired a line can tell whether it is still theirs before quietening it.
  int FedFrom(int output) const;
  // False when `output` was last told to carry something other than
  // `input`; true also when nothing is known of it.
  bool Feeds(int input, int output) const;

  // One run of the sweep.
  void OnDPC();

  // The link a line belongs to: the serials of its source and receiver
  // slots (0: none), and its name in the log.
  struct Owner {
    std::uint64_t source = 0;
    std::uint64_t receiver = 0;
    std::string name = "no link";
    bool Is(const Owner& o) const { return source == o.source && receiver == o.receiver; }
  };
  // The slots tell whose a line fed from `from` is, when it is kept, and
  // whether that owner still holds it (the link stands, both its channels
  // are held, and it wires that very line). Without them every kept line
  // is nobody's.
  struct Owners {
    Owner (*find)(int line, int from) = nullptr;
    bool (*holds)(int line, int from, const Owner& owner) = nullptr;
  };
  // Returns the ones before.
  static Owners SetOwners(Owners owners);
  // Counts the requests made: a mark before a step tells the kept lines the
  // step asked for from those it did not.
  std::uint64_t Mark() const { return requests_; }
  // Asks the switch again for every kept line last asked for before the
  // mark (all of them by default) whose owner has let go of it, and for
  // those of `link`; true once none is kept.
  bool AskAgain(std::uint64_t before = UINT64_MAX, const Owner* link = nullptr);
  // A line of this link is kept.
  bool Keeps(const Owner& link) const;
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
  // A refused request left `line` maybe fed from `from` (-1: known quiet,
  // or never told): kept, with the owner the slots name, unless known
  // quiet; kept already, it takes the owner that asks for it now.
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
  // What each output was last told: the input it is fed from, or -1 when
  // driven or disabled; not `sure` once a request for it failed, the input
  // being then the one it may still carry (the old one, or the refused
  // one when it had none). No entry: never told.
  struct Told {
    int input;
    bool sure;
  };
  std::unordered_map<int, Told> fed_;
  unsigned cursor_ = 0;
  Dpc dpc_;
  std::uint64_t requests_ = 0;

  struct Kept {
    int line;
    int from;
    unsigned long request;  // asked again as it was asked
    int value;
    Owner owner;
    std::uint64_t asked;  // Mark() when a step last asked for it
  };
  std::vector<Kept> kept_;
  Timer retry_;
  static Owners owners_;
};
