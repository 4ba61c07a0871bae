// Black-box: seeded random sequences of controller commands and board events
// against the running server, over every slot kind that takes part in
// switching: creates that replace live slots, connects (moves too),
// disconnects, activations, destroys, channels the drivers take back, a mixer
// unit that goes and comes back, switch writes refused. The cross-connect
// must stay in step with the slots:
//   1. with writes taken and every slot destroyed, the switch holds no line
//      and the drivers no channel (after the server's one-second retry);
//   2. while no write was refused, no line joins a number that a driver
//      handed out and holds no more (it would be crosstalk into the number's
//      next owner);
//   3. every command is answered, the server stays up, and it reports no
//      sanitizer finding.
// A failing sequence is shrunk on fresh servers and printed with its seed.
// GW_SWITCH_SEQUENCES=N runs N sequences, GW_SWITCH_SEED=S from seed S on.
#include "tests/media/mixer_images.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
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
  accept
};

// One step. Slots are numbers of a small pool, so that creates often replace
// a live slot; the ATS-QSIG D channel is always slot `d_slot`, which its B
// channels name.
struct Step {
  Op op;
  int slot = 0;   // connect: the source
  int other = 0;  // connect: the receiver; refuse: how many writes (0: all)
  Kind kind = Kind::raw;
};
constexpr int pool = 6;
constexpr int d_slot = 6;
// Unit 0 of `mixer add 0 8 16`, alone on the board: the first block of
// mixer channels. A mixer slot uses the unit channel of its slot number.
constexpr int unit_first = 2048, unit_channels = 8;

// The steps' words, by Op: what a failure prints and parse() reads back.
const char* const op_words[] = {"create",           "connect",    "disconnect",    "activate",
                                "destroy",          "hangup raw", "hangup qsig-d", "mixer unit removed",
                                "mixer unit added", "refuse",     "accept"};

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
      return word + n;
    case Op::refuse:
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
    for (int op = 0; op < static_cast<int>(sizeof op_words / sizeof op_words[0]); ++op)
      if (one.compare(0, std::string(op_words[op]).size(), op_words[op]) == 0) s.op = static_cast<Op>(op);
    std::istringstream rest(one.substr(std::string(op_words[static_cast<int>(s.op)]).size()));
    std::string word;
    if (s.op == Op::refuse) {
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

// 20 to 60 steps; half of the sequences refuse switch writes at times.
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
    Step s{Op::connect, any(), any()};
    if (pick < 25 || (alive < 3 && pick < 60)) {
      s.op = Op::create;
      // Raw data and package slots, whose channels come and go with the
      // slots, more often than the rest.
      static const Kind kinds[] = {Kind::raw,      Kind::raw,       Kind::raw,         Kind::package, Kind::package,
                                   Kind::package,  Kind::bri_user,  Kind::bri_network, Kind::ext,     Kind::ext,
                                   Kind::mixer_in, Kind::mixer_out, Kind::qsig_d,      Kind::qsig_b1, Kind::qsig_b2};
      s.kind = kinds[r.below(static_cast<int>(sizeof kinds / sizeof kinds[0]))];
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
      if (!raw.empty()) s = {Op::hangup_raw, raw[static_cast<std::size_t>(r.below(static_cast<int>(raw.size())))]};
    } else if (pick < 83) {
      s.op = Op::hangup_d;
    } else if (pick < 86) {
      s.op = Op::unit_gone;
    } else if (pick < 89) {
      s.op = Op::unit_back;
    } else if (refusing && pick < 95) {
      s.op = Op::refuse;
      s.other = r.below(4);
    } else if (refusing) {
      s.op = Op::accept;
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
  explicit Player(RunningServer& s) : s_(s) {}

  Verdict play(const std::vector<Step>& steps) {
    handed_out_.clear();
    raw_.clear();
    refused_ = false;
    unit_ = false;
    Verdict v = settle();
    log_from_ = s_.log().size();
    if (!v.invariant && !sim_ok("dspdata timeslot 90")) v = {3, "the simulator does not answer"};
    for (std::size_t i = 0; i < steps.size() && !v.invariant; ++i) {
      v = step(steps[i]);
      if (!v.invariant && !refused_) {
        const std::string stray = stray_lines();
        if (!stray.empty()) v = {2, stray};
      }
      if (v.invariant) v.what = "after step " + std::to_string(i + 1) + " (" + text(steps[i]) + "): " + v.what;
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
  // The lines ("output input") that join a number handed out and let go of.
  std::string stray_lines() {
    const std::set<int> now = held();
    std::string bad;
    for (const std::string& l : lines(sim("hal list"))) {
      std::istringstream w(l);
      int output = -1, input = -1;
      w >> output >> input;
      for (int n : {output, input}) {
        if (handed_out_.count(n) && !now.count(n)) {
          bad += (bad.empty() ? "line " : ", line ") + l + " joins " + std::to_string(n) + ", which no driver holds";
          break;
        }
      }
    }
    return bad;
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
    switch (s.op) {
      case Op::create: {
        const std::set<int> before = mcc_channels();
        raw_.erase(s.slot);
        std::string answer;
        Verdict v = ask([&](int seq) { return create_image(seq, s); }, &answer);
        if (v.invariant || s.kind != Kind::raw || answer.find(" success") == std::string::npos) return v;
        for (int c : mcc_channels())
          if (!before.count(c)) raw_[s.slot] = c;
        return v;
      }
      case Op::connect:
        return ask([&](int seq) { return connect_image(seq, s.slot, s.other); });
      case Op::disconnect:
        return slot_command("disconnect");
      case Op::activate:
        return ask([&](int seq) { return activate_image(seq, s.slot); });
      case Op::destroy:
        raw_.erase(s.slot);
        return slot_command("destroy");
      case Op::hangup_raw: {
        // Skipped when the slot holds no raw channel at this point.
        auto it = raw_.find(s.slot);
        if (it == raw_.end()) return {};
        const int channel = it->second;
        raw_.erase(it);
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
        refused_ = true;
        return sim_ok(s.other ? "hal fail write 5 " + std::to_string(s.other) : "hal fail write 5")
                   ? Verdict{}
                   : Verdict{3, "the simulator does not answer"};
      case Op::accept:
        return sim_ok("hal fail write 0") ? Verdict{} : Verdict{3, "the simulator does not answer"};
    }
    return {};
  }

  // Writes taken and every slot destroyed: nothing may stay on the switch
  // or with a driver, once the retry that comes every second has run.
  Verdict teardown() {
    sim_ok("hal fail write 0");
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
  std::set<int> handed_out_;
  std::map<int, int> raw_;  // raw data slot -> its channel
  bool refused_ = false, unit_ = false;
  int seq_ = 0;
  std::size_t log_from_ = 0;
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
// a refused first; a refused disconnect that freed a package channel.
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
       }) {
    const Verdict v = Player(server).play(parse(steps));
    EXPECT_EQ(v.invariant, 0) << steps << ": " << v.what;
  }
}

TEST(SwitchSequences, TheSwitchStaysInStepWithTheSlots) {
#ifdef GW_EMULATED
  // The emulated run has every test program side by side under qemu: a
  // third of the sequences keeps this one short there.
  int count = 100;
#else
  // About a minute with the sanitizers.
  int count = 300;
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
    const Verdict v = Player(*server).play(steps);
    if (!v.invariant) continue;
    ++failed;
    server.reset();
    report(seed, steps, v, real_ms() < shrink_until);
  }
  std::cout << i << " sequences from seed " << first << ", " << failed << " failed\n";
}

}  // namespace
