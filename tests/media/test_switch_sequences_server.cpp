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
//   4. a link between raw or external slots that the controller was told of
//      (a model kept from the answers), raw channels held, has its receive
//      line wired from its source, but for the steps that change such a
//      line beside the link (Player::drives_its_source); external slots may
//      share a receive line, which is the newest link's that wired it;
//      disconnectFail leaves the link;
//   5. the answers say what became of the links: a disconnect answered
//      success leaves the line unfed from that source (a package slot's
//      link: its channel unfed from the source, or the receiver's line from
//      the channel), and a connect of a link held already answers success.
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

// An "ext" slot has bus channels of its own; every "ext-shared" slot
// receives on one bus channel, `shared_rx`, which carries the link wired to
// it last.
enum class Kind {
  raw,
  package,
  bri_user,
  bri_network,
  ext,
  mixer_in,
  mixer_out,
  qsig_d,
  qsig_b1,
  qsig_b2,
  ext_shared,
  ss7
};
const char* const kind_names[] = {"raw",       "package", "bri-user", "bri-network", "ext",        "mixer-in",
                                  "mixer-out", "qsig-d",  "qsig-b1",  "qsig-b2",     "ext-shared", "ss7"};
constexpr int shared_rx = 99;
// Slots whose own HDLC channel wires the lines of their links.
bool wires_own_lines_kind(Kind k) {
  return k == Kind::package || k == Kind::bri_user || k == Kind::bri_network || k == Kind::ss7;
}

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
  const auto create = [&](int slot, Kind kind) {
    out.push_back({Op::create, slot, 0, kind});
    made[slot] = kind;
    live[slot] = true;
  };
  // Distinct slots of the pool, for a run of steps.
  const auto distinct = [&](int n) {
    std::vector<int> all;
    for (int k = 1; k <= pool; ++k) all.insert(all.begin() + r.below(static_cast<int>(all.size()) + 1), k);
    all.resize(static_cast<std::size_t>(n));
    return all;
  };
  // Shapes of several steps that seldom come up one step at a time, played
  // as a run now and then: two external slots sharing a receive line, the
  // older link's source a slot wiring its own lines and the newer one a raw
  // slot, then the older link let go of; a package slot linked both ways
  // with a raw slot, one way refused and one way let go of.
  const auto shared_line = [&] {
    const std::vector<int> n = distinct(4);
    static const Kind own[] = {Kind::package, Kind::package, Kind::ss7, Kind::bri_user};
    create(n[0], own[r.below(4)]);
    for (int e : {n[1], n[2]}) {
      create(e, Kind::ext_shared);
      out.push_back({Op::activate, e});
    }
    create(n[3], Kind::raw);
    out.push_back({Op::connect, n[0], n[1]});
    out.push_back({Op::connect, n[3], n[2]});
    // Then the older link goes, or its source, or the newer one's channel;
    // or nothing.
    const Step ends[] = {{Op::disconnect, n[1]}, {Op::destroy, n[1]}, {Op::destroy, n[0]}, {Op::hangup_raw, n[3]}};
    const int end = r.below(5);
    if (end == 4) return;
    out.push_back(ends[end]);
    if (ends[end].op == Op::destroy) live[ends[end].slot] = false;
  };
  const auto both_ways = [&] {
    const std::vector<int> n = distinct(2);
    create(n[0], Kind::package);
    create(n[1], Kind::raw);
    const bool out_first = r.below(2) == 0;
    out.push_back({Op::connect, out_first ? n[0] : n[1], out_first ? n[1] : n[0]});
    out.push_back({Op::connect, out_first ? n[1] : n[0], out_first ? n[0] : n[1]});
    static const Op refusals[] = {Op::refuse_line, Op::refuse_line, Op::refuse_held, Op::refuse};
    Step refusal{refusals[r.below(4)], n[1], r.below(3)};
    if (refusal.op == Op::refuse_held) refusal.slot = r.below(4);
    out.push_back(refusal);
    const int gone = n[r.below(2)];
    if (r.below(4) == 0) {
      out.push_back({Op::destroy, gone});
      live[gone] = false;
    } else {
      out.push_back({Op::disconnect, gone});
    }
    if (r.below(2) == 0) out.push_back({Op::quiet});
  };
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
    if (pick < 3) {
      shared_line();
      continue;
    }
    if (refusing && pick < 6) {
      both_ways();
      continue;
    }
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
      static const Kind kinds[] = {Kind::raw,        Kind::raw,        Kind::raw,         Kind::package, Kind::package,
                                   Kind::package,    Kind::bri_user,   Kind::bri_network, Kind::ext,     Kind::ext,
                                   Kind::ext_shared, Kind::ext_shared, Kind::ext_shared,  Kind::ss7,     Kind::mixer_in,
                                   Kind::mixer_out,  Kind::qsig_d,     Kind::qsig_b1,     Kind::qsig_b2};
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

// How often the shapes the model follows came up, and how many links its
// checks looked at: a long run tells from these how far it went.
struct Counts {
  int shared_takeovers = 0;  // links made onto a shared line another link held
  int package_links = 0;     // links made to or from a package slot
  int both_ways = 0;         // of those, the second way of a pair
  int raw_links = 0;         // live links checked between raw slots
  int ext_links = 0;         // with an external end
  int shared_links = 0;      // of those, into the shared line
  int package_answers = 0;   // package slots' disconnects checked
};

// Plays sequences on one server and checks the invariants.
class Player {
 public:
  // `tally`, when given, counts the refusals played, by kind, and the quiet
  // points that waited for the retry; `counts` the shapes and checks.
  explicit Player(RunningServer& s, std::map<Op, int>* tally = nullptr, Counts* counts = nullptr)
      : s_(s), tally_(tally), counts_(counts) {}

  Verdict play(const std::vector<Step>& steps) {
    handed_out_.clear();
    raw_.clear();
    kind_.clear();
    links_.clear();
    rewired_.clear();
    taken_.clear();
    unsure_.clear();
    unfed_.clear();
    package_channel_.clear();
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
      const int rx = rx_line(l.first), tx = tx_line(l.second);
      if (rx < 0 || tx < 0 || rewired_.count(l.first) || taken_.count(l.first)) continue;
      if (counts_) ++(is_ext(l.first) || is_ext(l.second) ? counts_->ext_links : counts_->raw_links);
      if (counts_ && is(l.first, Kind::ext_shared)) ++counts_->shared_links;
      const std::string line = sim("hal get " + std::to_string(rx));
      if (line != "connected " + std::to_string(tx))
        return {4, "link " + std::to_string(l.second) + " -> " + std::to_string(l.first) + ": line " +
                       std::to_string(rx) + " " + line + ", not connected " + std::to_string(tx)};
    }
    for (const Unfed& gone : unfed_) {
      const bool again = std::any_of(links_.begin(), links_.end(), [&](const std::pair<const int, int>& l) {
        return rx_line(l.first) == gone.line && tx_line(l.second) == gone.from;
      });
      if (again) continue;
      if (counts_ && gone.package) ++counts_->package_answers;
      if (sim("hal get " + std::to_string(gone.line)) == "connected " + std::to_string(gone.from))
        return {5, "line " + std::to_string(gone.line) + " still fed from " + std::to_string(gone.from) + " after " +
                       gone.what + " answered success"};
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

  // Clean runs show these steps change the receive line of a link between
  // raw and external slots beside that link, and no others:
  //  - a package slot that hears a raw slot opens its HDLC channel both ways
  //    on that slot's line, and so drives it (basic-rate links drive only
  //    their receivers' lines, which moved to them; primary-rate kinds
  //    refuse a raw source, which has no trunk; mixer and external slots
  //    wire as raw ones);
  //  - a newer link onto an external slot sharing the receive line takes the
  //    line over (an SS7 link wires no receiver's line, and takes none);
  //  - so do a package slot or a basic-rate link activated, and a
  //    basic-rate link given a source, on the lines of their receivers:
  //    their channel opens again and wires them anew;
  // and a link disconnected or destroyed leaves the line quiet even if an
  // older link on it stands.
  bool drives_its_source(int slot) const { return is(slot, Kind::package); }
  bool is(int slot, Kind kind) const {
    const auto k = kind_.find(slot);
    return k != kind_.end() && k->second == kind;
  }
  bool is_ext(int slot) const { return is(slot, Kind::ext) || is(slot, Kind::ext_shared); }
  // A raw slot whose channel the driver took back.
  bool channel_gone(int slot) const { return is(slot, Kind::raw) && !raw_.count(slot); }
  // The switch channels a raw slot (while it holds its channel) or an
  // external slot sends on and hears; -1 for other kinds, which the model
  // does not follow.
  int tx_line(int slot) const {
    const auto it = raw_.find(slot);
    if (it != raw_.end()) return it->second;
    return is_ext(slot) ? 8192 + 100 + 2 * slot : -1;
  }
  int rx_line(int slot) const {
    const auto it = raw_.find(slot);
    if (it != raw_.end()) return it->second;
    if (is(slot, Kind::ext)) return 8192 + 101 + 2 * slot;
    return is(slot, Kind::ext_shared) ? 8192 + shared_rx : -1;
  }
  // The links into receivers on the line `receiver` hears, but its own,
  // lost that line to a newer wiring.
  void take_over(int receiver) {
    taken_.erase(receiver);
    const int rx = rx_line(receiver);
    if (rx < 0) return;
    for (const auto& l : links_)
      if (l.first != receiver && rx_line(l.first) == rx) taken_.insert(l.first);
  }
  // A package slot or basic-rate link wired its receivers' lines again: they
  // are its links'.
  void rewire_receivers_of(int slot) {
    if (!is(slot, Kind::package) && !is(slot, Kind::bri_user) && !is(slot, Kind::bri_network)) return;
    for (const auto& l : links_)
      if (l.second == slot) take_over(l.first);
  }
  bool wires_own_lines(int slot) const {
    const auto k = kind_.find(slot);
    return k != kind_.end() && wires_own_lines_kind(k->second);
  }
  // Lines answered unfed that are no longer checked: into `channel`, and
  // with `from_too` out of it.
  void forget_unfed(int channel, bool from_too) {
    unfed_.erase(std::remove_if(unfed_.begin(), unfed_.end(),
                                [&](const Unfed& l) { return l.line == channel || (from_too && l.from == channel); }),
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
    taken_.erase(slot);
    package_channel_.erase(slot);
    for (auto it = unsure_.begin(); it != unsure_.end();)
      it = it->first == slot || it->second == slot ? unsure_.erase(it) : std::next(it);
    links_.erase(slot);
    for (auto it = links_.begin(); it != links_.end();) it = it->second == slot ? links_.erase(it) : std::next(it);
  }
  // What the controller is told of a connect: the receiver's link, moved;
  // after a refused move, not known (the old one may be back). A link of
  // raw and external slots held already is no new path to wire: connected
  // again, it answers success (the channels may have gone since).
  Verdict connected(int source, int receiver, const std::string& answer) {
    const auto had = links_.find(receiver);
    const bool success = answer.find(" success") != std::string::npos;
    const auto followed = [this](int slot) { return is(slot, Kind::raw) || is_ext(slot); };
    if (!success && had != links_.end() && had->second == source && followed(source) && followed(receiver))
      return {5, "a connect of the link it holds answered " + answer};
    if (answer.find("connectFail") != std::string::npos && had != links_.end()) {
      // A slot whose channel has gone takes no new link, and the link there
      // is stays as it was.
      if (channel_gone(source) || channel_gone(receiver)) return {};
      unsure_[receiver] = had->second;
      links_.erase(had);
      if (rx_line(receiver) >= 0) forget_unfed(rx_line(receiver), false);
    }
    if (!success) return {};
    // A link made again is not wired again; nor, perhaps, one a refused
    // move left unknown: whether its line is wired now is not known, nor
    // whether that took the line over from the others on it.
    const auto was = unsure_.find(receiver);
    const bool maybe_held = was != unsure_.end() && was->second == source;
    if (was != unsure_.end()) unsure_.erase(was);
    const bool anew = !maybe_held && (had == links_.end() || had->second != source);
    links_[receiver] = source;
    if (drives_its_source(receiver) && is(source, Kind::raw)) rewired_.insert(source);
    if (anew && counts_ && is(receiver, Kind::ext_shared) &&
        std::any_of(links_.begin(), links_.end(), [&](const std::pair<const int, int>& l) {
          return l.first != receiver && is(l.first, Kind::ext_shared);
        }))
      ++counts_->shared_takeovers;
    if (anew && counts_ && (is(source, Kind::package) || is(receiver, Kind::package))) {
      ++counts_->package_links;
      const auto back = links_.find(source);
      if (back != links_.end() && back->second == receiver) ++counts_->both_ways;
    }
    // Wired anew: the receiver's line is this link's, unless a package slot
    // still hears the receiver; an SS7 link wires no receiver's line.
    if ((anew || maybe_held) && !is(source, Kind::ss7)) take_over(receiver);
    if (maybe_held) taken_.insert(receiver);
    if (anew && std::none_of(links_.begin(), links_.end(), [&](const std::pair<const int, int>& l) {
          return l.second == receiver && drives_its_source(l.first);
        }))
      rewired_.erase(receiver);
    // A basic-rate link given a source opens its channel again, driving its
    // receivers' lines anew.
    if (is(receiver, Kind::bri_user) || is(receiver, Kind::bri_network)) rewire_receivers_of(receiver);
    return {};
  }
  // The HDLC channel a package slot opened in a connect or an activation
  // (the step's `runner`, the slot whose side does the switching): the one
  // new channel, if any.
  void opened(int runner, const std::set<int>& before) {
    if (!is(runner, Kind::package)) return;
    std::vector<int> fresh;
    for (int c : mcc_channels())
      if (!before.count(c)) fresh.push_back(c);
    if (fresh.size() == 1) package_channel_[runner] = fresh.front();
  }
  // The package slot's channel, while the driver holds it; -1 otherwise.
  int package_channel(int slot) {
    const auto it = package_channel_.find(slot);
    if (it == package_channel_.end()) return -1;
    if (mcc_channels().count(it->second)) return it->second;
    package_channel_.erase(it);
    return -1;
  }
  // The slot that does the switching of a link (a slot wiring its own lines
  // does, the receiver between equals).
  int runner(int source, int receiver) const {
    return wires_own_lines(source) && !wires_own_lines(receiver) ? source : receiver;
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
      case Kind::ext_shared:
        return ext_image(seq, s.slot, 100 + 2 * s.slot, shared_rx);
      case Kind::ss7:
        return make([](LGCP::CreateParams& p) {
          LGCP::SS7Params& q = p.select_pstn().select_ss7();
          q.set_trunk(1), q.set_slc(0), q.set_dpc(1), q.set_opc(2), q.set_emergency(false);
        });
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
        const int by = runner(s.slot, s.other);
        const std::set<int> before = is(by, Kind::package) ? mcc_channels() : std::set<int>{};
        const Verdict v = ask([&](int seq) { return connect_image(seq, s.slot, s.other); }, &answer);
        if (v.invariant) return v;
        opened(by, before);
        return connected(s.slot, s.other, answer);
      }
      case Op::disconnect: {
        const auto link = links_.find(s.slot);
        // The package channel the link has now, as the disconnect finds it.
        const int source = link == links_.end() ? -1 : link->second;
        const int channel = package_channel(is(s.slot, Kind::package) ? s.slot : source);
        Verdict v = ask([&](int seq) { return null_command_image(seq, s.slot, "disconnect"); }, &answer);
        // disconnectFail leaves the link as it was.
        if (v.invariant || link == links_.end() || !success()) return v;
        const std::string what = "the disconnect of " + std::to_string(source) + " -> " + std::to_string(s.slot);
        if (rx_line(s.slot) >= 0 && tx_line(source) >= 0)
          unfed_.push_back({rx_line(s.slot), tx_line(source), what, false});
        // A package slot's link: the channel no longer hears the source, or
        // the receiver's line is no longer fed from the channel.
        if (channel >= 0 && is(s.slot, Kind::package) && tx_line(source) >= 0)
          unfed_.push_back({channel, tx_line(source), what, true});
        if (channel >= 0 && is(source, Kind::package) && rx_line(s.slot) >= 0)
          unfed_.push_back({rx_line(s.slot), channel, what, true});
        links_.erase(link);
        return v;
      }
      case Op::activate: {
        const std::set<int> before = is(s.slot, Kind::package) ? mcc_channels() : std::set<int>{};
        const Verdict v = ask([&](int seq) { return activate_image(seq, s.slot); });
        if (v.invariant) return v;
        opened(s.slot, before);
        rewire_receivers_of(s.slot);
        return v;
      }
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
  Counts* counts_;
  std::set<int> handed_out_;
  std::map<int, int> raw_;    // raw data slot -> its channel, while it holds one
  std::map<int, Kind> kind_;  // slots created
  // What the controller was told: receiver -> source.
  std::map<int, int> links_;
  // Raw receivers whose line a peer wiring itself may have driven since
  // their link was made.
  std::set<int> rewired_;
  // Receivers whose line a newer link on it took over.
  std::set<int> taken_;
  // Receivers whose link a refused move left unknown -> the source they had:
  // the old link may be back.
  std::map<int, int> unsure_;
  // Lines a disconnect answered success for, which must not be fed from
  // that source at the next check (`package`: a package slot's link).
  struct Unfed {
    int line;
    int from;
    std::string what;
    bool package;
  };
  std::vector<Unfed> unfed_;
  // Package slot -> the HDLC channel it opened last.
  std::map<int, int> package_channel_;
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
// channel hung up, refused; a line shared by two external slots, taken over
// by a raw slot's link, cut when the older link from a package slot or an
// SS7 link went (a disconnect, a destroy, a replacing create); a package
// slot linked both ways answering success for the way that still heard its
// source, the other way's line refused; a link left as it was by a connect
// refused for a gone channel, then connected again (no new wiring, and the
// shared line stays with the basic-rate link activated since).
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
           "create 4 package; create 1 ext-shared; activate 1; create 3 ext-shared; activate 3; create 2 raw; "
           "connect 4 -> 1; connect 2 -> 3; disconnect 1",
           "create 2 ss7; create 5 ext-shared; activate 5; create 1 ext-shared; activate 1; create 3 raw; "
           "connect 2 -> 5; connect 3 -> 1; destroy 5",
           "create 1 package; create 6 ext-shared; activate 6; create 5 ext-shared; activate 5; create 3 raw; "
           "connect 1 -> 6; connect 3 -> 5; create 6 ext-shared",
           "create 2 package; create 5 raw; connect 2 -> 5; connect 5 -> 2; refuse 2; disconnect 2",
           "create 6 bri-user; create 1 ext-shared; activate 1; create 2 ext-shared; activate 2; create 5 raw; "
           "connect 6 -> 1; hangup raw 5; connect 6 -> 6; connect 2 -> 2; activate 6; connect 5 -> 2; connect 2 -> 2",
       }) {
    const Verdict v = Player(server).play(parse(steps));
    EXPECT_EQ(v.invariant, 0) << steps << ": " << v.what;
  }
}

TEST(SwitchSequences, TheSwitchStaysInStepWithTheSlots) {
#ifdef GW_EMULATED
  // The emulated run has every test program side by side under qemu: a
  // third of the sequences keeps this one short there.
  int count = 27;
#else
  // About a minute with the sanitizers (a hundred took 74 s): a quiet point
  // after refused requests waits a second for the retry, and the runs of
  // shared lines and package slots linked both ways add steps.
  int count = 80;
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
  Counts counts;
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
    const Verdict v = Player(*server, &tally, &counts).play(steps);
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
  std::cout << " shared lines taken over " << counts.shared_takeovers << ", package slot links " << counts.package_links
            << " (both ways " << counts.both_ways << "); links checked wired: raw " << counts.raw_links
            << ", with an external end " << counts.ext_links << " (on the shared line " << counts.shared_links
            << "); package slots' disconnects checked " << counts.package_answers << "\n";
}

}  // namespace
