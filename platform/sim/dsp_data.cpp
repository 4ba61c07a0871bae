/*
 * Models the DSP data device. Each open channel takes the next timeslot from a counter, and ioctls
 * give it up to three B channels, indexed 0 to 2. Those numbers come from ones that no channel of
 * this model uses and that no registered switch-channel holder holds. state_ maps each channel to
 * its timeslot, B slots, pending EAGAIN count and stored write frames; an entry is made on open
 * and erased on close. The "dspdata" control family reads and drains the frames, injects records,
 * forces EAGAIN, hangs channels up and arms failures at the open, timeslot, add and remove steps.
 */
#include "platform/sim/dsp_data.h"

#include "platform/sim/control_words.h"

#include <sys/socket.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace sim {

// Sets errno to the armed error, so callers can simply return -1.
bool DspData::take_failure(Step step) {
  const int err = failures_.take(step);
  if (err) errno = err;
  return err != 0;
}

// A nonzero fail_open takes priority over an armed open failure.
int DspData::open_error() {
  if (fail_open) return fail_open;
  return take_failure(Step::open) ? errno : 0;
}

void DspData::on_open(Channel& ch) {
  DeviceModel::on_open(ch);
  // Timeslots only count up and are never reused. After "dspdata timeslot 5", the next two opens
  // get 5 and 6.
  state_[&ch].timeslot = next_timeslot_++;
}

void DspData::on_close(Channel& ch) { state_.erase(&ch); }

// channels() first drops the channels whose caller has closed them, which erases their state, so a
// closed channel's timeslot is not found here.
DeviceModel::Channel* DspData::find(int timeslot, State** state) {
  for (Channel* ch : channels()) {
    auto it = state_.find(ch);
    if (it != state_.end() && it->second.timeslot == timeslot) {
      if (state) *state = &it->second;
      return ch;
    }
  }
  return nullptr;
}

// Counts up from first_b_channel with no upper bound. It skips the B slots of every channel here
// and every number any holder claims, including this model's own timeslots through holds.
int DspData::free_b_channel() const {
  for (int c = first_b_channel;; ++c) {
    bool used = false;
    for (const auto& s : state_)
      for (int b : s.second.b) used = used || b == c;
    if (!used && !switch_channel_held(c)) return c;
  }
}

// This is the check registered as a switch-channel holder. Both timeslots and B channels of open
// channels count as held.
bool DspData::holds(int channel) {
  for (Channel* ch : channels()) {
    auto it = state_.find(ch);
    if (it == state_.end()) continue;
    if (it->second.timeslot == channel) return true;
    for (int b : it->second.b)
      if (b == channel) return true;
  }
  return false;
}

int DspData::on_ioctl(Channel& ch, unsigned long request, void* arg) {
  State& s = state_[&ch];
  switch (request) {
    case dsp_data::DSP_DATA_TIMESLOT:
      if (take_failure(Step::timeslot)) return -1;
      return s.timeslot;
    case dsp_data::DSP_DATA_ADD_B: {
      if (take_failure(Step::add)) return -1;
      auto* rec = static_cast<dsp_data_b_channel*>(arg);
      // The armed failure is taken before the argument is checked. A null record gives EFAULT; an
      // index outside 0 to 2, or a slot already holding a channel, gives EINVAL.
      if (!rec || rec->index < 0 || rec->index > 2 || s.b[rec->index] != -1) {
        errno = rec ? EINVAL : EFAULT;
        return -1;
      }
      // The chosen number is written back into the caller's record as well as the slot.
      rec->channel = free_b_channel();
      s.b[rec->index] = rec->channel;
      return 0;
    }
    case dsp_data::DSP_DATA_REMOVE_B: {
      if (take_failure(Step::remove)) return -1;
      const auto* index = static_cast<const std::int32_t*>(arg);
      if (!index || *index < 0 || *index > 2) {
        errno = index ? EINVAL : EFAULT;
        return -1;
      }
      // Clearing a slot that is already empty also succeeds.
      s.b[*index] = -1;
      return 0;
    }
    default:
      errno = ENOTTY;
      return -1;
  }
}

ssize_t DspData::on_write(Channel& ch, const void* buf, size_t len) {
  State& s = state_[&ch];
  // For example, "dspdata eagain 4 2" makes the next two writes on timeslot 4 fail with EAGAIN,
  // and the third is stored.
  if (s.eagain > 0) {
    --s.eagain;
    errno = EAGAIN;
    return -1;
  }
  const auto* p = static_cast<const unsigned char*>(buf);
  // Each write is kept as one frame until "read" drains it.
  s.written.emplace_back(p, p + len);
  return static_cast<ssize_t>(len);
}

std::string DspData::command(const std::vector<std::string>& w, std::ostream& out) {
  long long ts = 0, n = 0;
  const std::string no_channel = "no such channel";
  if (w.empty()) return "missing word";
  const std::string& verb = w[0];
  if (verb == "timeslot" && w.size() == 2 && parse_int(w[1], ts)) {
    // Affects only later opens; channels already open keep their timeslots.
    next_timeslot_ = static_cast<int>(ts);
    return "";
  }
  if (verb == "channels" && w.size() == 1) {
    for (Channel* ch : channels()) {
      auto it = state_.find(ch);
      if (it == state_.end()) continue;
      // One line per open channel: the timeslot, then each B slot's number or "-" for an empty
      // slot.
      out << it->second.timeslot;
      for (int b : it->second.b) {
        if (b < 0)
          out << " -";
        else
          out << ' ' << b;
      }
      out << '\n';
    }
    return "";
  }
  State* s = nullptr;
  if (verb == "read" && w.size() == 2 && parse_int(w[1], ts)) {
    if (!find(static_cast<int>(ts), &s)) return no_channel;
    // Each frame is printed once and then forgotten. An empty frame prints as "-".
    for (const Frame& f : s->written) out << hex_word(f) << '\n';
    s->written.clear();
    return "";
  }
  if (verb == "inject" && w.size() == 3 && parse_int(w[1], ts)) {
    Frame f;
    // Refuses an empty word, which parse_hex alone would accept.
    if (w[2].empty() || !parse_hex(w[2], f)) return "bad frame";
    Channel* ch = find(static_cast<int>(ts), nullptr);
    if (!ch) return no_channel;
    return deliver(f.data(), f.size(), ch) ? "" : no_channel;
  }
  if (verb == "eagain" && w.size() == 3 && parse_int(w[1], ts) && parse_int(w[2], n) && n >= 0) {
    if (!find(static_cast<int>(ts), &s)) return no_channel;
    s->eagain = static_cast<int>(n);
    return "";
  }
  if (verb == "hangup" && w.size() == 2 && parse_int(w[1], ts)) {
    Channel* ch = find(static_cast<int>(ts), nullptr);
    // Shutting down the model's end makes the caller's reads on that channel see end of file.
    return ch && ::shutdown(ch->driver_fd, SHUT_RDWR) == 0 ? "" : no_channel;
  }
  if (verb == "fail" && (w.size() == 3 || w.size() == 4)) {
    static const std::map<std::string, Step> steps = {
        {"open", Step::open}, {"timeslot", Step::timeslot}, {"add", Step::add}, {"remove", Step::remove}};
    auto step = steps.find(w[1]);
    int err = 0;
    // Left at -1 when no COUNT is given. ERRNO may be a name or a number.
    long long count = -1;
    if (step == steps.end() || !parse_errno(w[2], err) || (w.size() == 4 && !parse_int(w[3], count)))
      return "usage: fail open|timeslot|add|remove ERRNO [COUNT]";
    failures_.set(step->second, err, count);
    return "";
  }
  return "unknown words";
}

// The first call makes the one DspData and installs it at the device path; later calls return the
// same object.
DspData& dsp_data() { return installed_model<DspData>(dsp_data::device_path); }

namespace {

// Each registration reaches the model through dsp_data, so the model is made on first use whatever
// the order of static initialisation.
DefaultModel installed([] { dsp_data(); });
SwitchChannelHolder holder([](int channel) { return dsp_data().holds(channel); });
Words words("dspdata", [](const Args& args, std::ostream& out) { return dsp_data().command(args, out); });

}  // namespace

}  // namespace sim
}  // namespace platform
