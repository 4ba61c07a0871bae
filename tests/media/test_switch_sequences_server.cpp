// Black-box: seeded random sequences of controller commands and board events
// against the running server, over every slot kind that takes part in
// switching: creates that replace live slots, connects (moves too),
// disconnects, activations, destroys, channels the drivers take back, a mixer
// unit that goes and comes back, switch requests refused (writes, disables,
// connects, every request for one line). The cross-connect must stay in step
// with the slots:
//   1. with writes taken and every slot destroyed, the switch holds no line
//      and the drivers no channel (after the server's one-second retry);
//   2. no line joins a number that a driver handed out and holds no more (it
//      would be crosstalk into the number's next owner), save a line a
//      refusal touched since the last quiet point;
//   3. every command is answered, the server stays up, and it reports no
//      sanitizer finding;
//   4. a link between two raw slots that the controller was told of (a model
//      kept from the answers), both channels held, has its line wired from
//      its source (unless a package slot heard the receiver since: it
//      drives that line itself); disconnectFail leaves the link;
//   5. the answers say what became of such links: a disconnect answered
//      success leaves the line unfed from that source, and a connect of a
//      link held already answers success.
// A quiet point lifts every refusal and, after a refused request, waits for
// the retry; the stray lines a refusal touched are checked again there, and
// 4 and 5 are checked there and after every step while nothing was refused
// since.
// A failing sequence is shrunk on fresh servers and printed with its seed.
// GW_SWITCH_SEQUENCES=N runs N sequences, GW_SWITCH_SEED=S from seed S on.
#include "tests/media/mixer_images.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

// splitmix64: the same sequences from every standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t s_;
};

enum class Kind { raw, package, bri_user, bri_network, ext, mixer_in, mixer_out, qsig_d, qsig_b1, qsig_b2 };
const char* const kind_names[] = {"raw",      "package",   "bri-user", "bri-network", "ext",
                                  "mixer-in", "mixer-out", "qsig-d",   "qsig-b1",     "qsig-b2"};

enum class Op {
  create,
  connect,
  disconnect,
  activate,
  destroy,
  hangup_raw,
  hangup_d,
  unit_gone,
  unit_back,
  refuse,
  accept,
  refuse_disable,
  refuse_connect,
  refuse_line,
  refuse_held,
  quiet
};

// One step. Slots are numbers of a small pool, so that creates often replace
// a live slot; the ATS-QSIG D channel is always slot `d_slot`, which its B
// channels name.
struct Step {
  Op op;
  int slot = 0;   // connect: the source; refuse held line: its index
  int other = 0;  // connect: the receiver; refuse (disables): how many (0: all)
  Kind kind = Kind::raw;
};
constexpr int pool = 6;
constexpr int d_slot = 6;
// Unit 0 of `mixer add 0 8 16`, alone on the board: the first block of
// mixer channels. A mixer slot uses the unit channel of its slot number.
constexpr int unit_first = 2048, unit_channels = 8;

// The steps' words, by Op: what a failure prints and parse() reads back.
// A refused line is named so that a replay on a fresh server refuses the
// same one: a raw slot's channel, or the K-th line of `hal list` (modulo).
const char* const op_words[] = {"create",           "connect",
                                "disconnect",       "activate",
                                "destroy",          "hangup raw",
                                "hangup qsig-d",    "mixer unit removed",
                                "mixer unit added", "refuse",
                                "accept",           "refuse disables",
                                "refuse connect",   "refuse line of slot",
                                "refuse held line", "quiet"};
constexpr int op_count = static_cast<int>(sizeof op_words / sizeof op_words[0]);

std::string text(const Step& s) {
  const std::string word = op_words[static_cast<int>(s.op)], n = " " + std::to_string(s.slot);
  switch (s.op) {
    case Op::create:
      return word + n + " " + kind_names[static_cast<int>(s.kind)];
    case Op::connect:
      return word + n + " -> " + std::to_string(s.other);
    case Op::disconnect:
    case Op::activate:
    case Op::destroy:
    case Op::hangup_raw:
    case Op::refuse_line:
    case Op::refuse_held:
      return word + n;
    case Op::refuse:
    case Op::refuse_disable:
      return word + (s.other ? " " + std::to_string(s.other) : std::string(" every"));
    default:
      return word;
  }
}

// Steps as text() prints them, one per ';': a failure found is kept as a
// case by pasting its shrunk steps.
std::vector<Step> parse(const std::string& text) {
  std::vector<Step> out;
  std::istringstream all(text);
  for (std::string one; std::getline(all, one, ';');) {
    one.erase(0, one.find_first_not_of(' '));
    Step s{Op::accept};
    std::size_t matched = 0;  // the longest word wins ("refuse" begins several)
    for (int op = 0; op < op_count; ++op) {
      const std::string w = op_words[op];
      if (w.size() > matched && one.compare(0, w.size(), w) == 0) {
        s.op = static_cast<Op>(op);
        matched = w.size();
      }
    }
    std::istringstream rest(one.substr(matched));
    std::string word;
    if (s.op == Op::refuse || s.op == Op::refuse_disable) {
      rest >> word;
      s.other = word == "every" ? 0 : std::atoi(word.c_str());
    } else {
      rest >> s.slot >> word >> s.other;
      for (int k = 0; k < static_cast<int>(sizeof kind_names / sizeof kind_names[0]); ++k)
        if (word == kind_names[k]) s.kind = static_cast<Kind>(k);
    }
    out.push_back(s);
  }
  return out;
}

std::string text(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& s : steps) out += "    " + text(s) + "\n";
  return out;
}

// 20 to 60 steps; half of the sequences have the switch refuse requests at
// times, and lift the refusals now and then.
std::vector<Step> generate(std::uint64_t seed) {
  Rng r(seed);
  const bool refusing = r.below(2) == 0;
  const std::size_t length = 20 + static_cast<std::size_t>(r.below(41));
  std::vector<Step> out{{Op::unit_back}};
  Kind made[pool + 1] = {};
  bool live[pool + 1] = {};
  // A slot of the pool, mostly one that lives.
  const auto any = [&] {
    for (int tries = 0; tries < 6; ++tries) {
      const int n = 1 + r.below(pool);
      if (live[n]) return n;
    }
    return 1 + r.below(pool);
  };
  while (out.size() < length) {
    const int pick = r.below(100);
    int alive = 0;
    std::vector<int> raw;
    for (int n = 1; n <= pool; ++n) {
      alive += live[n];
      if (live[n] && made[n] == Kind::raw) raw.push_back(n);
    }
    const auto one_of = [&](const std::vector<int>& v) {
      return v[static_cast<std::size_t>(r.below(static_cast<int>(v.size())))];
    };
    Step s{Op::connect, any(), any()};
    // Refusals weigh most on links between raw slots, whose lines the
    // controller can tell apart: more of them where there are refusals.
    if (refusing && !raw.empty() && r.below(2) == 0) s = {Op::connect, one_of(raw), one_of(raw)};
    if (pick < 25 || (alive < 3 && pick < 60)) {
      s.op = Op::create;
      // Raw data and package slots, whose channels come and go with the
      // slots, more often than the rest.
      static const Kind kinds[] = {Kind::raw,      Kind::raw,       Kind::raw,         Kind::package, Kind::package,
                                   Kind::package,  Kind::bri_user,  Kind::bri_network, Kind::ext,     Kind::ext,
                                   Kind::mixer_in, Kind::mixer_out, Kind::qsig_d,      Kind::qsig_b1, Kind::qsig_b2};
      s.kind = kinds[r.below(static_cast<int>(sizeof kinds / sizeof kinds[0]))];
      if (refusing && r.below(3) == 0) s.kind = Kind::raw;
      // B channels mostly come with their D channel.
      if ((s.kind == Kind::qsig_b1 || s.kind == Kind::qsig_b2) && !(live[d_slot] && made[d_slot] == Kind::qsig_d))
        s.kind = Kind::qsig_d;
      s.slot = s.kind == Kind::qsig_d ? d_slot : 1 + r.below(pool);
      made[s.slot] = s.kind;
      live[s.slot] = true;
    } else if (pick < 55) {
      // A connect; a receiver with a source already moves.
    } else if (pick < 61) {
      s.op = Op::disconnect;
    } else if (pick < 67) {
      s.op = Op::activate;
    } else if (pick < 72) {
      s.op = Op::destroy;
      live[s.slot] = false;
    } else if (pick < 80) {
      // A raw slot's channel hung up (a connect while there is none).
      if (!raw.empty()) s = {Op::hangup_raw, one_of(raw)};
    } else if (pick < 83) {
      s.op = Op::hangup_d;
    } else if (pick < 86) {
      s.op = Op::unit_gone;
    } else if (pick < 89) {
      s.op = Op::unit_back;
    } else if (refusing && pick < 97) {
      // Writes mostly (every quieten is one), now and then a connect.
      static const Op refusals[] = {Op::refuse,      Op::refuse,      Op::refuse_disable,
                                    Op::refuse_line, Op::refuse_held, Op::refuse_connect};
      s.op = refusals[r.below(6)];
      s.other = r.below(4);
      s.slot = s.op == Op::refuse_held ? r.below(8) : raw.empty() ? any() : one_of(raw);
    } else if (refusing && pick < 98) {
      s.op = Op::accept;
    } else if (refusing) {
      s.op = Op::quiet;
    }
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// What broke: the invariant's number (0: none) and how.
struct Verdict {
  int invariant = 0;
  std::string what;
};

// Plays sequences on one server and checks the invariants.
class Player {
 public:
  // `tally`, when given, counts the refusals played, by kind, and the quiet
  // points that waited for the retry.
  explicit Player(RunningServer& s, std::map<Op, int>* tally = nullptr) : s_(s), tally_(tally) {}

  Verdict play(const std::vector<Step>& steps) {
    handed_out_.clear();
    raw_.clear();
    kind_.clear();
    links_.clear();
    rewired_.clear();
    unfed_.clear();
    refused_lines_.clear();
    refusing_ = false;
    unit_ = false;
    Verdict v = settle();
    log_from_ = s_.log().size();
    touched_from_ = s_.process->err().size();
    if (!v.invariant && !sim_ok("dspdata timeslot 90")) v = {3, "the simulator does not answer"};
    for (std::size_t i = 0; i < steps.size() && !v.invariant; ++i) {
      v = step(steps[i]);
      if (!v.invariant) v = check();
      if (v.invariant) v.what = "after step " + std::to_string(i + 1) + " (" + text(steps[i]) + "): " + v.what;
    }
    if (!v.invariant && refusing_) {
      v = quiet();
      if (!v.invariant) v = check();
      if (v.invariant) v.what = "at the quiet point after the last step: " + v.what;
    }
    if (!v.invariant) v = teardown();
    const std::string report = sanitizer_report();
    if (!v.invariant && !report.empty()) v = {3, report};
    return v;
  }
  // What the server logged since the sequence began.
  std::string log() const { return s_.log().substr(std::min(log_from_, s_.log().size())); }

 private:
  std::string sim(const std::string& line) { return s_.sim.ask(line); }
  bool sim_ok(const std::string& line) { return s_.sim.request(line).ok(); }

  // The answer to a command, the signals before it passed over; a Verdict
  // when none came or another command's came.
  Verdict ask(const std::function<std::string(int)>& image, std::string* answer = nullptr) {
    const int seq = seq_ = seq_ % 60000 + 1;
    s_.ctl.send(image(seq));
    const std::string mine = "seq " + std::to_string(seq) + " ";
    for (std::string f = s_.ctl.next(patience_ms); !f.empty(); f = s_.ctl.next(patience_ms)) {
      const std::string d = describe(f);
      if (d.compare(0, mine.size(), mine) == 0) {
        if (answer) *answer = d;
        return {};
      }
      if (d.compare(0, 4, "seq ") == 0) return {3, "a stray answer: " + d};
    }
    return {3, s_.process->running() ? "no answer" : "the server ended"};
  }
  // After a board event: a ping is answered once the server has handled
  // what it noticed before it.
  Verdict settle() {
    return ask([](int seq) { return null_command_image(seq, -1, "ping"); });
  }
  // The server looks at the mixer units again.
  Verdict query() {
    Verdict v = ask([](int seq) { return null_command_image(seq, -1, "query"); });
    if (v.invariant) return v;
    for (std::string f = s_.ctl.next(patience_ms); !f.empty(); f = s_.ctl.next(patience_ms))
      if (describe(f) == "query") return {};
    return {3, "no query signal"};
  }
  // A driver's hang-up, once the slot (`who`, as the log names it) has
  // logged that it noticed.
  Verdict hang_up(const std::string& words, int slot, const std::string& who) {
    const std::string told = (slot < 10 ? "0" : "") + std::to_string(slot) + ":" + who + ": channel hung up";
    const int before = s_.count_in_log(told);
    if (sim(words) != "") return {};
    if (!eventually([&] { return s_.count_in_log(told) > before; })) return {3, "no \"" + told + "\" logged"};
    return settle();
  }

  std::set<int> mcc_channels() {
    std::set<int> out;
    for (const std::string& l : lines(sim("mcc channels"))) out.insert(std::atoi(l.c_str()));
    return out;
  }
  // Every number a driver holds now, remembered as handed out.
  std::set<int> held() {
    std::set<int> out = mcc_channels();
    for (const std::string& l : lines(sim("dspdata channels"))) {
      std::istringstream w(l);
      for (std::string n; w >> n;)
        if (n != "-") out.insert(std::atoi(n.c_str()));
    }
    if (unit_)
      for (int c = unit_first; c < unit_first + unit_channels; ++c) out.insert(c);
    handed_out_.insert(out.begin(), out.end());
    return out;
  }
  // The lines ("output input") that join a number handed out and let go of,
  // but for lines (outputs) a refusal touched.
  std::string stray_lines(const std::set<int>& touched) {
    const std::set<int> now = held();
    std::string bad;
    for (const std::string& l : lines(sim("hal list"))) {
      std::istringstream w(l);
      int output = -1, input = -1;
      w >> output >> input;
      if (touched.count(output)) continue;
      for (int n : {output, input}) {
        if (handed_out_.count(n) && !now.count(n)) {
          bad += (bad.empty() ? "line " : ", line ") + l + " joins " + std::to_string(n) + ", which no driver holds";
          break;
        }
      }
    }
    return bad;
  }

  // Lines a refusal touched since the last quiet point: those the server's
  // log names in a refused request, and (with `by_number`) those refused by
  // number.
  std::set<int> touched(bool by_number = true) {
    std::set<int> out;
    if (by_number) out = refused_lines_;
    if (!refusing_) return out;
    const std::string err = s_.process->err();
    for (const std::string& l : lines(err.substr(std::min(touched_from_, err.size())))) {
      for (const char* refused : {"hwMux: disconnect failed ", "hwMux: write failed ", "hwMux: disable failed "})
        if (l.find(refused) != std::string::npos)
          out.insert(std::atoi(l.c_str() + l.find(refused) + std::strlen(refused)));
      // "hwMux: connect I -> O failed: ..."
      const std::size_t arrow = l.find(" -> ");
      if (l.find("hwMux: connect ") != std::string::npos && arrow != std::string::npos &&
          l.find(" failed", arrow) != std::string::npos)
        out.insert(std::atoi(l.c_str() + arrow + 4));
    }
    return out;
  }

  // Stray lines after every step; the links' lines while nothing was refused
  // since the last quiet point (none waits for a retry then).
  Verdict check() {
    const std::string stray = stray_lines(touched());
    if (!stray.empty()) return {2, stray};
    if (refusing_) return {};
    for (const auto& l : links_) {
      const auto r = raw_.find(l.first), src = raw_.find(l.second);
      if (r == raw_.end() || src == raw_.end() || rewired_.count(l.first)) continue;
      const std::string line = sim("hal get " + std::to_string(r->second));
      if (line != "connected " + std::to_string(src->second))
        return {4, "link " + std::to_string(l.second) + " -> " + std::to_string(l.first) + ": line " +
                       std::to_string(r->second) + " " + line + ", not connected " + std::to_string(src->second)};
    }
    for (const auto& gone : unfed_) {
      const bool again = std::any_of(links_.begin(), links_.end(), [&](const std::pair<const int, int>& l) {
        return raw_.count(l.first) && raw_.count(l.second) && raw_[l.first] == gone.first &&
               raw_[l.second] == gone.second;
      });
      if (!again && sim("hal get " + std::to_string(gone.first)) == "connected " + std::to_string(gone.second))
        return {5, "line " + std::to_string(gone.first) + " still fed from " + std::to_string(gone.second) +
                       " after its disconnect answered success"};
    }
    unfed_.clear();
    return {};
  }

  // Every refusal lifted; after a refused request, the retry's turn: it
  // comes once a second, and the loop runs due timers before it reads the
  // ping. The one wait in real time of these sequences, and the reason they
  // are fewer. (Every refused request is logged, save the retry's own, which
  // asks only for lines whose first refusal was.)
  bool lift() {
    bool ok = true;
    for (const char* kind : {"write", "disable", "connect"}) ok = sim_ok(std::string("hal fail ") + kind + " 0") && ok;
    for (int line : refused_lines_) ok = sim_ok("hal refuse " + std::to_string(line) + " 0") && ok;
    return ok;
  }
  Verdict quiet() {
    if (!lift()) return {3, "the simulator does not answer"};
    if (refusing_ && !touched(false).empty()) {
      if (tally_) ++(*tally_)[Op::quiet];
      std::this_thread::sleep_for(std::chrono::milliseconds(1050));
      const Verdict v = settle();
      if (v.invariant) return v;
    }
    refusing_ = false;
    refused_lines_.clear();
    touched_from_ = s_.process->err().size();
    return {};
  }
  Verdict refuse(Op op, const std::string& words) {
    if (tally_) ++(*tally_)[op];
    refusing_ = true;
    return sim_ok(words) ? Verdict{} : Verdict{3, "the simulator does not answer"};
  }
  Verdict refuse_line(Op op, int line) {
    refused_lines_.insert(line);
    return refuse(op, "hal refuse " + std::to_string(line) + " 5");
  }

  // Clean runs show one kind of slot that drives a raw slot's line beside
  // the raw links: a package slot that hears the raw slot opens its HDLC
  // channel both ways on that line. (Basic-rate links drive only their
  // receivers' lines, which moved to them; primary-rate kinds refuse a raw
  // source, which has no trunk; mixer and external slots wire as raw ones.)
  bool drives_its_source(int slot) const { return is(slot, Kind::package); }
  bool is(int slot, Kind kind) const {
    const auto k = kind_.find(slot);
    return k != kind_.end() && k->second == kind;
  }
  // Lines answered unfed that are no longer checked: into `channel`, and
  // with `from_too` out of it.
  void forget_unfed(int channel, bool from_too) {
    unfed_.erase(std::remove_if(unfed_.begin(), unfed_.end(),
                                [&](const std::pair<int, int>& l) {
                                  return l.first == channel || (from_too && l.second == channel);
                                }),
                 unfed_.end());
  }
  // A raw slot's channel goes back to the driver: what was to be checked of
  // it goes too (the stray lines cover it now).
  void drop_channel(int slot) {
    const auto it = raw_.find(slot);
    if (it == raw_.end()) return;
    forget_unfed(it->second, true);
    raw_.erase(it);
  }
  // The slot goes (a destroy, a create over it), and its links both ways.
  void let_go(int slot) {
    drop_channel(slot);
    kind_.erase(slot);
    rewired_.erase(slot);
    links_.erase(slot);
    for (auto it = links_.begin(); it != links_.end();) it = it->second == slot ? links_.erase(it) : std::next(it);
  }
  // What the controller is told of a connect: the receiver's link, moved;
  // after a refused move, not known (the old one may be back). A raw link
  // it holds already is no new path to wire: connected again, it answers
  // success (the channels may have gone since).
  Verdict connected(int source, int receiver, const std::string& answer) {
    const auto had = links_.find(receiver);
    const bool success = answer.find(" success") != std::string::npos;
    if (!success && had != links_.end() && had->second == source && is(source, Kind::raw) && is(receiver, Kind::raw))
      return {5, "a connect of the link it holds answered " + answer};
    if (answer.find("connectFail") != std::string::npos && had != links_.end()) {
      links_.erase(had);
      if (raw_.count(receiver)) forget_unfed(raw_[receiver], false);
    }
    if (!success) return {};
    // A link made again is not wired again.
    const bool anew = had == links_.end() || had->second != source;
    links_[receiver] = source;
    if (drives_its_source(receiver)) rewired_.insert(source);
    // Wired anew, unless a package slot still hears the receiver.
    if (anew && std::none_of(links_.begin(), links_.end(), [&](const std::pair<const int, int>& l) {
          return l.second == receiver && drives_its_source(l.first);
        }))
      rewired_.erase(receiver);
    return {};
  }

  static std::string create_image(int seq, const Step& s) {
    const auto make = [&](const std::function<void(LGCP::CreateParams&)>& fill) {
      return testsupport::create_image(seq, s.slot, fill);
    };
    switch (s.kind) {
      case Kind::raw:
        return make([](LGCP::CreateParams& p) {
          LGCP::MccParams& m = p.select_mcc();
          m.set_type(LGCP::MccType::data);
          m.set_mode(LGCP::MccMode::standard);
        });
      case Kind::package:
        return make([](LGCP::CreateParams& p) {
          LGCP::HdlcParams& h = p.select_hdlcParams();
          h.set_trunk(1);
          h.set_log(0);
          h.set_address(3);
        });
      case Kind::bri_user:
      case Kind::bri_network:
        return make([&](LGCP::CreateParams& p) {
          fill_isdn(p.select_pstn().select_isdn(), true, s.kind == Kind::bri_network);
        });
      case Kind::ext:
        // Bus channels of its own: 8292 + 2 * slot out, the next one in.
        return ext_image(seq, s.slot, 100 + 2 * s.slot, 101 + 2 * s.slot);
      case Kind::mixer_in:
        return mixertest::in_image(seq, s.slot, 0, {s.slot});
      case Kind::mixer_out:
        return mixertest::out_image(seq, s.slot, 0, {s.slot});
      case Kind::qsig_d:
        return make([](LGCP::CreateParams& p) { p.select_ats_qsig().set_side().select_network(); });
      default:
        return make([&](LGCP::CreateParams& p) {
          LGCP::AtsQsigBParams& q = p.select_ats_qsig_b();
          q.set_slot(static_cast<unsigned>(d_slot));
          q.set_subslot(s.kind == Kind::qsig_b1 ? 1u : 2u);
        });
    }
  }

  Verdict step(const Step& s) {
    const auto slot_command = [&](const char* which) {
      return ask([&](int seq) { return null_command_image(seq, s.slot, which); });
    };
    std::string answer;
    const auto success = [&] { return answer.find(" success") != std::string::npos; };
    switch (s.op) {
      case Op::create: {
        const std::set<int> before = mcc_channels();
        let_go(s.slot);
        Verdict v = ask([&](int seq) { return create_image(seq, s); }, &answer);
        if (v.invariant || !success()) return v;
        kind_[s.slot] = s.kind;
        if (s.kind != Kind::raw) return v;
        for (int c : mcc_channels())
          if (!before.count(c)) raw_[s.slot] = c;
        return v;
      }
      case Op::connect: {
        const Verdict v = ask([&](int seq) { return connect_image(seq, s.slot, s.other); }, &answer);
        return v.invariant ? v : connected(s.slot, s.other, answer);
      }
      case Op::disconnect: {
        Verdict v = ask([&](int seq) { return null_command_image(seq, s.slot, "disconnect"); }, &answer);
        const auto link = links_.find(s.slot);
        // disconnectFail leaves the link as it was.
        if (v.invariant || link == links_.end() || !success()) return v;
        if (raw_.count(s.slot) && raw_.count(link->second)) unfed_.emplace_back(raw_[s.slot], raw_[link->second]);
        links_.erase(link);
        return v;
      }
      case Op::activate:
        return ask([&](int seq) { return activate_image(seq, s.slot); });
      case Op::destroy:
        let_go(s.slot);
        return slot_command("destroy");
      case Op::hangup_raw: {
        // Skipped when the slot holds no raw channel at this point.
        auto it = raw_.find(s.slot);
        if (it == raw_.end()) return {};
        const int channel = it->second;
        drop_channel(s.slot);
        return hang_up("mcc hangup " + std::to_string(channel), s.slot, "MCC");
      }
      case Op::hangup_d: {
        const std::vector<std::string> d = lines(sim("dspdata channels"));
        if (d.empty()) return {};
        return hang_up("dspdata hangup " + std::to_string(std::atoi(d.back().c_str())), d_slot, "ATS-QSIG");
      }
      case Op::unit_gone:
        if (sim("mixer remove 0") != "") return {};
        unit_ = false;
        return query();
      case Op::unit_back:
        if (sim("mixer add 0 8 16") != "") return {};
        unit_ = true;
        return query();
      case Op::refuse:
      case Op::refuse_disable:
        return refuse(s.op, std::string("hal fail ") + (s.op == Op::refuse ? "write" : "disable") + " 5" +
                                (s.other ? " " + std::to_string(s.other) : ""));
      case Op::refuse_connect:
        return refuse(s.op, "hal fail connect 5 1");
      case Op::refuse_line: {
        const auto it = raw_.find(s.slot);
        return it == raw_.end() ? Verdict{} : refuse_line(s.op, it->second);
      }
      case Op::refuse_held: {
        const std::vector<std::string> fed = lines(sim("hal list"));
        if (fed.empty()) return {};
        return refuse_line(s.op, std::atoi(fed[static_cast<std::size_t>(s.slot) % fed.size()].c_str()));
      }
      case Op::accept:
        return lift() ? Verdict{} : Verdict{3, "the simulator does not answer"};
      case Op::quiet:
        return quiet();
    }
    return {};
  }

  // Writes taken and every slot destroyed: nothing may stay on the switch
  // or with a driver, once the retry that comes every second has run.
  Verdict teardown() {
    lift();
    for (int n = 1; n <= pool; ++n) {
      Verdict v = ask([&](int seq) { return null_command_image(seq, n, "destroy"); });
      if (v.invariant) return {3, "at the teardown, destroy " + std::to_string(n) + ": " + v.what};
    }
    std::string left;
    const bool clean = eventually(
        [&] {
          left = "";
          for (const char* what : {"hal list", "mcc channels", "dspdata channels"}) {
            std::string t = sim(what);
            for (char& c : t)
              if (c == '\n') c = ',';
            if (!t.empty()) left += std::string(left.empty() ? "" : "; ") + what + ": " + t;
          }
          return left.empty();
        },
        3000);
    if (unit_ && sim("mixer remove 0") == "") {
      unit_ = false;
      Verdict v = query();
      if (v.invariant) return v;
    }
    if (!clean) return {1, "after the teardown " + left};
    return {};
  }

  std::string sanitizer_report() const {
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error:"})
      if (s_.count_in_log(report)) return std::string("the server's log holds \"") + report + "\"";
    return "";
  }

  RunningServer& s_;
  std::map<Op, int>* tally_;
  std::set<int> handed_out_;
  std::map<int, int> raw_;    // raw data slot -> its channel, while it holds one
  std::map<int, Kind> kind_;  // slots created
  // What the controller was told: receiver -> source.
  std::map<int, int> links_;
  // Raw receivers whose line a peer wiring itself may have driven since
  // their link was made.
  std::set<int> rewired_;
  // (receiver, source) channels of raw links answered disconnected.
  std::vector<std::pair<int, int>> unfed_;
  // Lines refused by number since the last quiet point; whether anything
  // was refused since.
  std::set<int> refused_lines_;
  bool refusing_ = false, unit_ = false;
  int seq_ = 0;
  std::size_t log_from_ = 0, touched_from_ = 0;
};

// A sequence played on a server of its own; what it logged meanwhile.
Verdict fresh_run(const std::vector<Step>& steps, std::string& log) {
  RunningServer s;
  if (!s.ready()) return {3, "the server did not start"};
  Player p(s);
  const Verdict v = p.play(steps);
  log = p.log();
  // Its stop is not checked here, and an orderly one takes a second.
  s.process->signal(SIGKILL);
  s.stop();
  return v;
}

// ddmin over the steps: the shortest list found that still breaks the same
// invariant (`v`, `log`: that run's), each try on a fresh server so that no
// state of a failed run leaks into the next.
std::vector<Step> shrink(std::vector<Step> steps, Verdict& v, std::string& log) {
  std::size_t splits = 2;
  while (steps.size() >= 2) {
    const std::size_t chunk = (steps.size() + splits - 1) / splits;
    bool smaller = false;
    for (std::size_t at = 0; at < steps.size() && !smaller; at += chunk) {
      std::vector<Step> rest(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(at));
      rest.insert(rest.end(), steps.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, steps.size())),
                  steps.end());
      std::string l;
      const Verdict r = fresh_run(rest, l);
      if (r.invariant == v.invariant) {
        steps.swap(rest);
        v = r;
        log.swap(l);
        splits = std::max<std::size_t>(splits - 1, 2);
        smaller = true;
      }
    }
    if (smaller) continue;
    if (splits >= steps.size()) break;
    splits = std::min(splits * 2, steps.size());
  }
  return steps;
}

std::string indented_tail(const std::string& log, std::size_t n) {
  const std::vector<std::string> all = lines(log);
  std::string out;
  for (std::size_t i = all.size() > n ? all.size() - n : 0; i < all.size(); ++i) out += "    " + all[i] + "\n";
  return out;
}

// A failed sequence, replayed on a fresh server and shrunk when `shrinking`.
void report(std::uint64_t seed, const std::vector<Step>& steps, const Verdict& v, bool shrinking) {
  std::string log;
  Verdict last = fresh_run(steps, log);
  std::vector<Step> shown = steps;
  std::string how = "its steps (not shrunk: the time for shrinking is up):\n";
  if (last.invariant != v.invariant) {
    how = "its steps (on a fresh server: " + (last.invariant ? last.what : "no failure") + "):\n";
  } else if (shrinking) {
    shown = shrink(steps, last, log);
    how = "shrunk to " + std::to_string(shown.size()) + " steps, which break it " + last.what + ":\n";
  }
  ADD_FAILURE() << "seed " << seed << ": invariant " << v.invariant << " broke " << v.what << "\n"
                << how << text(shown) << "  the server's log of that run:\n"
                << indented_tail(log, 60);
}

// The shapes the sequences found, shrunk: a link to or from a mixer slot of
// a vanished unit; a package slot moved to a source with no line, its old
// peer then dropped; a line left fed by a refused quieten at a replacing
// create, a destroy (a slot fed by itself too) or a move; a second drop after
// a refused first; a refused disconnect that freed a package channel; the
// line of a link whose disconnect was refused, cut by the retry; a refused
// quieten of a line left unknown by a refused connect, never asked again
// (at a hang-up, at a replacing create); a link connected again after its
// channel hung up, refused.
TEST(SwitchSequences, TheShapesFoundStayMended) {
  RunningServer server;
  ASSERT_TRUE(server.ready()) << server.log();
  for (const char* steps : {
           "mixer unit added; create 6 mixer-in; create 3 raw; mixer unit removed; connect 3 -> 6",
           "mixer unit added; create 5 mixer-out; create 4 raw; mixer unit removed; connect 5 -> 4",
           "create 2 package; create 1 raw; connect 2 -> 1; connect 2 -> 2; hangup raw 1",
           "create 2 raw; create 3 package; connect 3 -> 2; create 1 package; connect 1 -> 3; hangup raw 2",
           "create 2 package; create 6 qsig-d; connect 2 -> 6; connect 2 -> 2; hangup qsig-d",
           "create 4 ext; create 3 raw; connect 4 -> 3; refuse 1; create 4 ext",
           "create 6 qsig-d; connect 6 -> 6; refuse every; create 6 raw",
           "create 3 raw; connect 3 -> 3; refuse 3; destroy 3",
           "create 5 package; create 1 raw; refuse every; connect 5 -> 1; destroy 1",
           "create 2 package; create 4 raw; create 6 qsig-d; connect 6 -> 2; refuse 1; connect 2 -> 4",
           "create 1 raw; create 2 raw; connect 1 -> 2; refuse every; hangup raw 1; hangup raw 2",
           "create 4 raw; create 6 raw; connect 6 -> 4; refuse 2; disconnect 4",
           "create 4 raw; create 2 package; refuse every; connect 4 -> 4; refuse connect; connect 4 -> 2; hangup raw 4",
           "create 3 package; create 1 raw; create 4 raw; connect 4 -> 3; refuse connect; connect 1 -> 4; refuse 2; "
           "create 4 raw",
           "create 2 raw; connect 2 -> 2; hangup raw 2; connect 2 -> 2",
       }) {
    const Verdict v = Player(server).play(parse(steps));
    EXPECT_EQ(v.invariant, 0) << steps << ": " << v.what;
  }
}

TEST(SwitchSequences, TheSwitchStaysInStepWithTheSlots) {
#ifdef GW_EMULATED
  // The emulated run has every test program side by side under qemu: a
  // third of the sequences keeps this one short there.
  int count = 33;
#else
  // About a minute with the sanitizers (50 s measured): a quiet point after
  // refused requests waits a second for the retry, which about doubles the
  // time of a sequence on the whole (300 fitted before these waits).
  int count = 100;
#endif
  std::uint64_t first = 1;
  // A run of the suite's own seeds that fails stops after a few failures:
  // more would only repeat them, at seconds each.
  int enough = 5;
  if (const char* e = std::getenv("GW_SWITCH_SEQUENCES")) enough = count = std::atoi(e);
  if (const char* e = std::getenv("GW_SWITCH_SEED")) first = std::strtoull(e, nullptr, 10);
  // Shrinking takes a fresh server per try: past this budget failures are
  // printed whole (GW_SWITCH_SEED=S GW_SWITCH_SEQUENCES=1 shrinks seed S).
  const std::int64_t shrink_until = real_ms() + 90000;
  std::unique_ptr<RunningServer> server;
  std::map<Op, int> tally;
  int i = 0, failed = 0;
  for (; i < count && failed < enough; ++i) {
    const std::uint64_t seed = first + static_cast<std::uint64_t>(i);
    // A new server after a failure, which may have left anything on the
    // board, and every 100 sequences, which keeps its log short to search.
    if (!server || i % 100 == 0) {
      server.reset();
      server = std::make_unique<RunningServer>();
    }
    ASSERT_TRUE(server->ready()) << server->log();
    const std::vector<Step> steps = generate(seed);
    const Verdict v = Player(*server, &tally).play(steps);
    if (!v.invariant) continue;
    ++failed;
    server.reset();
    report(seed, steps, v, real_ms() < shrink_until);
  }
  // What the refusals were, for a long run to tell how far it went.
  std::cout << i << " sequences from seed " << first << ", " << failed << " failed; steps played:";
  for (const auto& t : tally)
    std::cout << " " << (t.first == Op::quiet ? "quiet points waited for" : op_words[static_cast<int>(t.first)])
              << (t.first == Op::refuse ? " (writes) " : " ") << t.second << ",";
  std::cout << "\n";
}

}  // namespace
