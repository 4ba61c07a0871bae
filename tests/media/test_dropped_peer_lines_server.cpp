// Black-box: switch lines that could outlive the slot or channel that owns
// them. Slots that wire their own lines (HDLC package slots, basic-rate
// links) beside peers whose channels the driver takes back while the slots
// stay: a raw data channel hung up, the B channels of an ATS-QSIG D channel
// hung up, a T.38 program ended, a mixer unit gone. Such a slot never takes
// a gone peer's number as its line again, whatever number the peer still
// answers, nor feeds or hears a line it no longer records; a slot whose
// channel has gone takes no new link. A line the switch would not quieten,
// whatever let it go (a drop, disconnect, move, destroy or replacing
// create), is kept and asked for again until it is quiet: by a later
// disconnect, and by the server itself once a second.
#include "tests/media/mixer_images.h"
#include "tests/media/t38_images.h"
#include "tests/slots/slots_server.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

using namespace slotstest;
using namespace testsupport;

namespace {

enum Path { kRaw, kQsigB, kT38, kMixer };

class DroppedPeerLines : public ServerSuite {
 protected:
  // The answer to the command, the signals before it passed over.
  static std::string answer(const std::string& image) {
    srv().ctl.send(image);
    for (std::string f = srv().ctl.next(patience_ms); !f.empty(); f = srv().ctl.next(patience_ms))
      if (describe(f).compare(0, 4, "seq ") == 0) return describe(f);
    return "no answer";
  }
  static std::string ok(int seq, int slot) {
    return "seq " + std::to_string(seq) + " slot " + std::to_string(slot) + " success";
  }
  static std::string sim(const std::string& line) { return srv().sim.ask(line); }
  static std::string line(int ch) { return sim("hal get " + std::to_string(ch)); }
  // The switch channel of the controller channel allocated last.
  static int newest_channel() {
    const std::string all = sim("mcc channels");
    const std::size_t at = all.rfind('\n');
    return all.empty() ? -1 : std::stoi(all.substr(at == std::string::npos ? 0 : at + 1));
  }
  // Destroys the slots; the controller channels are all given back.
  static void destroy(const std::vector<int>& slots) {
    for (int n : slots)
      EXPECT_EQ(answer(null_command_image(14, n, "destroy")), "seq 14 slot " + std::to_string(n) + " success");
    EXPECT_EQ(sim("mcc channels"), "");
  }
  // Waits until the log holds the text `n` times more than `before`, then
  // makes a round trip to the simulator: it runs in the server's loop, so
  // what the handler that wrote the text logs after it is in the log too.
  static bool logged(const std::string& text, int before, int n = 1) {
    const bool seen = eventually([&] { return srv().count_in_log(text) >= before + n; });
    sim("hal list");
    return seen;
  }
  static void mixer_query(int seq) {
    srv().ctl.send(null_command_image(seq, -1, "query"));
    for (std::string f = srv().ctl.next(patience_ms); !f.empty() && describe(f) != "query";)
      f = srv().ctl.next(patience_ms);
  }
  static std::string create(int seq, int slot, const std::function<void(LGCP::CreateParams&)>& fill) {
    return answer(create_image(seq, slot, fill));
  }
  // An SS7 link on trunk 1.
  static std::string create_ss7(int seq, int slot) {
    return create(seq, slot, [](LGCP::CreateParams& p) {
      LGCP::SS7Params& s = p.select_pstn().select_ss7();
      s.set_trunk(1), s.set_slc(0), s.set_dpc(1), s.set_opc(2), s.set_emergency(false);
    });
  }
  // A package slot, or a basic-rate link on the user side.
  static std::string create_self_wiring(int seq, int slot, bool package) {
    return create(seq, slot, [&](LGCP::CreateParams& p) {
      if (!package) return fill_isdn(p.select_pstn().select_isdn(), true, false);
      LGCP::HdlcParams& h = p.select_hdlcParams();
      h.set_trunk(1);
      h.set_log(0);
      h.set_address(3);
    });
  }
  static int raw_channel(int seq, int slot) {
    EXPECT_EQ(create(seq, slot,
                     [](LGCP::CreateParams& p) {
                       LGCP::MccParams& m = p.select_mcc();
                       m.set_type(LGCP::MccType::data);
                       m.set_mode(LGCP::MccMode::standard);
                     }),
              ok(seq, slot));
    return newest_channel();
  }
  // ATS-QSIG D channel slot 30 on time slot 90 (hung up by drop(kQsigB));
  // its channel.
  static int qsig_d(int seq) {
    sim("dspdata timeslot 90");
    EXPECT_EQ(create(seq, 30, [](LGCP::CreateParams& p) { p.select_ats_qsig().set_side().select_network(); }),
              ok(seq, 30));
    std::istringstream w(sim("dspdata channels"));
    int d = -1;
    w >> d;
    return d;
  }
  // An active external slot: sends on bus channel 8192 + tx, receives on
  // the next one.
  static void external(int seq, int slot, int tx) {
    EXPECT_EQ(answer(ext_image(seq, slot, tx, tx + 1)), ok(seq, slot));
    EXPECT_EQ(answer(activate_image(seq, slot)), ok(seq, slot));
  }
  static std::string fails(int seq, int slot, const char* cause) {
    return "seq " + std::to_string(seq) + " slot " + std::to_string(slot) + " error " + cause;
  }
  static std::string connect(int seq, int source, int receiver) { return answer(connect_image(seq, source, receiver)); }
  static std::string disconnect(int seq, int slot) { return answer(null_command_image(seq, slot, "disconnect")); }
  // The switch refuses writes and disables on `ch` (`on`), or takes them.
  static void refuse(int ch, bool on) { EXPECT_EQ(sim("hal refuse " + std::to_string(ch) + (on ? " 5" : " 0")), ""); }
  // A real wait past two turns of the server's one-second retry: the line
  // checked after it must be what the retry left, not what it had yet to do.
  static void past_retries() { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }
  static bool wired(int ch) { return line(ch).compare(0, 10, "connected ") == 0; }
  // What the switch and the drivers still hold.
  static std::string holdings() {
    return "lines {" + sim("hal list") + "} mcc {" + sim("mcc channels") + "} dspdata {" + sim("dspdata channels") +
           "}";
  }
  // The teardown: with the switch taking writes, every slot destroyed, the
  // switch holds no line and the drivers no channel once the server's
  // one-second retry has had its turn.
  static void teardown(const std::vector<int>& slots) {
    EXPECT_EQ(sim("hal fail write 0"), "");
    for (int n : slots) EXPECT_EQ(answer(null_command_image(14, n, "destroy")), ok(14, n));
    EXPECT_TRUE(eventually([] { return holdings() == "lines {} mcc {} dspdata {}"; }, 3000)) << holdings();
  }
  // The one line the switch still holds was kept and logged once; with the
  // switch taking writes again the server's own retry quietens it, logged
  // once, with no command to prompt it. `kept` and `quiet`: the counts of
  // those logs before the refusal.
  static void quiet_by_retry(int kept, int quiet) {
    std::istringstream list(sim("hal list"));
    int l = -1, f = -1;
    list >> l >> f;
    ASSERT_GE(f, 0) << "no line left fed: " << holdings();
    EXPECT_EQ(sim("hal list"), std::to_string(l) + " " + std::to_string(f));
    const std::string told = "mux: line " + std::to_string(l) + " still fed from " + std::to_string(f) + ", kept for ";
    const std::string quieted = "mux: line " + std::to_string(l) + " quiet, no longer kept";
    const int quieted_before = srv().count_in_log(quieted);
    EXPECT_EQ(srv().count_in_log(", kept for "), kept + 1);
    EXPECT_GE(srv().count_in_log(told), 1);
    EXPECT_EQ(sim("hal fail write 0"), "");
    EXPECT_EQ(sim("hal refuse " + std::to_string(l) + " 0"), "");
    ASSERT_TRUE(eventually([] { return sim("hal list").empty(); }, 3000)) << holdings();
    EXPECT_TRUE(eventually([&] { return srv().count_in_log(quieted) == quieted_before + 1; }, 3000));
    EXPECT_EQ(srv().count_in_log(", kept for "), kept + 1);
    EXPECT_EQ(srv().count_in_log(" quiet, no longer kept"), quiet + 1);
  }
  // Slots 31 and 32 of the path's kind (of a mixer unit: 31 an output when
  // `source`, else an input; 32 an input); their switch channels.
  static std::pair<int, int> make(Path path, bool source) {
    if (path == kRaw) return {raw_channel(1, 31), raw_channel(2, 32)};
    if (path == kQsigB) {
      qsig_d(1);
      for (int b : {31, 32}) {
        EXPECT_EQ(create(b, b,
                         [&](LGCP::CreateParams& p) {
                           LGCP::AtsQsigBParams& q = p.select_ats_qsig_b();
                           q.set_slot(30u);
                           q.set_subslot(static_cast<unsigned>(b - 30));
                         }),
                  ok(b, b));
      }
      std::istringstream w(sim("dspdata channels"));
      int d = -1, b1 = -1, b2 = -1;
      w >> d >> b1 >> b2;
      return {b1, b2};
    }
    if (path == kT38) {
      const std::string dir = srv().board("/usr/local/sbin/");
      EXPECT_EQ(std::system(("mkdir -p '" + dir + "' && cp '" GW_T38_STANDIN "' '" + dir + "t38'").c_str()), 0);
      ::chmod((dir + "t38").c_str(), 0755);
      const std::string log = dir + "t38.log";
      const auto ready = [&] {
        const std::string t = file_text(log);
        std::size_t n = 0;
        for (std::size_t at = t.find("ready\n"); at != std::string::npos; at = t.find("ready\n", at + 1)) ++n;
        return n;
      };
      int ch[2];
      for (int n : {31, 32}) {
        const std::size_t started = ready();
        EXPECT_EQ(answer(t38test::create(n, n, "10.0.0.1")), ok(n, n));
        ch[n - 31] = newest_channel();
        EXPECT_TRUE(eventually([&] { return ready() > started; }));
      }
      return {ch[0], ch[1]};
    }
    sim("mixer add 0 8 16");
    mixer_query(1);
    EXPECT_EQ(answer(source ? mixertest::out_image(2, 31, 0, {2}) : mixertest::in_image(2, 31, 0, {2})), ok(2, 31));
    EXPECT_EQ(answer(mixertest::in_image(3, 32, 0, {3})), ok(3, 32));
    return {2050, 2051};
  }
  // The driver takes the channels of the path's slots back, in the order
  // of their numbers.
  static void drop(Path path, const std::vector<int>& numbers) {
    if (path == kRaw) {
      for (int n : numbers) {
        const int before = srv().count_in_log("MCC: channel hung up");
        EXPECT_EQ(sim("mcc hangup " + std::to_string(n)), "");
        EXPECT_TRUE(logged("MCC: channel hung up", before));
      }
    } else if (path == kQsigB) {
      const int before = srv().count_in_log("30:ATS-QSIG: channel hung up");
      EXPECT_EQ(sim("dspdata hangup 90"), "");
      EXPECT_TRUE(logged("30:ATS-QSIG: channel hung up", before));
    } else if (path == kT38) {
      std::istringstream log(file_text(srv().board("/usr/local/sbin/t38.log")));
      std::vector<int> pids;
      for (std::string l; std::getline(log, l);)
        if (l.compare(0, 4, "pid=") == 0) pids.push_back(std::stoi(l.substr(4)));
      ASSERT_GE(pids.size(), 2u);
      for (std::size_t i = pids.size() - 2; i < pids.size(); ++i) {
        const int before = srv().count_in_log("t38 daemon terminated");
        ::kill(pids[i], SIGKILL);
        EXPECT_TRUE(logged("t38 daemon terminated", before));
      }
    } else {
      EXPECT_EQ(sim("mixer remove 0"), "");
      mixer_query(4);
    }
  }
  // The driver takes the channels back while the switch refuses every
  // write (`every`) or those on `held`: `held` stays fed as `fed`, logged
  // once. The refusal stays, so that the server's own retry does not get
  // the line quiet before the disconnect asks.
  static void drop_refused(Path path, const std::vector<int>& numbers, int held, const std::string& fed, bool every) {
    const std::string told = "line " + std::to_string(held) + " still fed from " + fed.substr(10);
    // Lines kept, less those quiet since: a line asked for twice in one drop
    // may be kept and then quietened by the second request.
    const auto left = [] { return srv().count_in_log("still fed from") - srv().count_in_log("no longer kept"); };
    const int logs = left(), this_one = srv().count_in_log(told);
    EXPECT_EQ(sim(every ? "hal fail write 5" : "hal refuse " + std::to_string(held) + " 5"), "");
    drop(path, numbers);
    EXPECT_EQ(line(held), fed);
    EXPECT_EQ(srv().count_in_log(told), this_one + 1) << srv().log();
    EXPECT_EQ(left(), logs + 1) << "one line stays kept";
  }
  // The disconnect of `slot` fails while the switch still refuses (as
  // drop_refused left it), then succeeds with `held` quiet.
  static void disconnect_refused_then_ok(int slot, int held) {
    EXPECT_EQ(answer(null_command_image(9, slot, "disconnect")),
              "seq 9 slot " + std::to_string(slot) + " error disconnectFail");
    EXPECT_EQ(sim("hal fail write 0"), "");
    EXPECT_EQ(sim("hal refuse " + std::to_string(held) + " 0"), "");
    EXPECT_EQ(answer(null_command_image(10, slot, "disconnect")), ok(10, slot));
    EXPECT_EQ(line(held), "byte 213");
  }
};

// Slot 40 wires its own lines: a package slot heard by 31 and driving 32
// and the external slot 41, or a basic-rate link fed by 41 and driving 31
// and 32. Both peers go while the switch refuses every write, and 32 was the
// line last wired. Its line stays on record as fed, logged once; the
// disconnect of 32 answers disconnectFail while the switch refuses and
// success once the line is quiet. Then another link (to 42) comes and goes
// and 40 is activated: it takes 41's line, never a gone peer's number.
TEST_F(DroppedPeerLines, NoGoneNumberIsWiredAgainAndARefusedQuietenIsAskedAgain) {
  for (Path path : {kRaw, kQsigB, kT38, kMixer}) {
    for (bool package : {true, false}) {
      SCOPED_TRACE("path " + std::to_string(path) + (package ? ", package slot" : ", basic-rate link"));
      const auto [d1, d2] = make(path, package);
      EXPECT_EQ(create_self_wiring(5, 40, package), ok(5, 40));
      // External slots, receiving once active: 41 sends on 8292 and
      // receives on 8293.
      for (int n : {41, 42}) {
        EXPECT_EQ(answer(ext_image(6, n, 100 + 2 * (n - 41), 101 + 2 * (n - 41))), ok(6, n));
        EXPECT_EQ(answer(activate_image(7, n)), ok(7, n));
      }
      for (const auto& link : package ? std::vector<std::pair<int, int>>{{40, 41}, {31, 40}, {40, 32}}
                                      : std::vector<std::pair<int, int>>{{41, 40}, {40, 31}, {40, 32}})
        EXPECT_EQ(answer(connect_image(8, link.first, link.second)), ok(8, link.first));
      const std::string fed = line(d2);
      ASSERT_EQ(fed.compare(0, 10, "connected "), 0) << fed;

      drop_refused(path, {d1, d2}, d2, fed, true);
      disconnect_refused_then_ok(32, d2);

      EXPECT_EQ(answer(connect_image(11, 40, 42)), ok(11, 40));
      EXPECT_EQ(answer(null_command_image(12, 42, "disconnect")), ok(12, 42));
      EXPECT_EQ(answer(activate_image(13, 40)), ok(13, 40));
      const int fresh = newest_channel();
      EXPECT_EQ(package ? line(8293) : line(fresh), "connected " + std::to_string(package ? fresh : 8292))
          << "41's line not taken";
      for (int d : {d1, d2}) EXPECT_NE(line(d).compare(0, 10, "connected "), 0) << d << " wired again";

      destroy(path == kQsigB ? std::vector<int>{40, 41, 42, 31, 32, 30} : std::vector<int>{40, 41, 42, 31, 32});
    }
  }
}

// One raw data channel (31) hung up while the switch refuses the writes on
// one line (the one the link hears, for the link), with slot 40 on it in
// each way the drop quietens lines: a package slot or a basic-rate link
// that wires its own lines off 31's number, an external slot feeding 31,
// one fed by it. The line stays fed, on record and logged once, and the
// disconnect of the link asks the switch again: disconnectFail while it
// refuses, then success with the line quiet.
TEST_F(DroppedPeerLines, ARefusedQuietenAtADropIsAskedAgainByTheDisconnect) {
  enum Kind { kPackage, kLink, kExtSource, kExtReceiver };
  for (Kind kind : {kPackage, kLink, kExtSource, kExtReceiver}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    const int d = raw_channel(1, 31);
    if (kind == kExtSource || kind == kExtReceiver) {
      EXPECT_EQ(answer(ext_image(2, 40, 100, 101)), ok(2, 40));  // 8292 out, 8293 in
      EXPECT_EQ(answer(activate_image(2, 40)), ok(2, 40));
    } else {
      EXPECT_EQ(create_self_wiring(2, 40, kind == kPackage), ok(2, 40));
    }
    std::vector<std::pair<int, int>> links{{31, 40}};
    if (kind == kLink) links.push_back({40, 31});
    if (kind == kExtSource) links = {{40, 31}};
    for (const auto& link : links) EXPECT_EQ(answer(connect_image(3, link.first, link.second)), ok(3, link.first));
    // The line left fed: the package slot's channel drives 31's number, the
    // link's engine hears it, 40 feeds it, or it feeds 40.
    const int engine = newest_channel();
    const int held = kind == kLink ? engine : kind == kExtReceiver ? 8293 : d;
    const int from = kind == kPackage ? engine : kind == kExtSource ? 8292 : d;
    const std::string fed = "connected " + std::to_string(from);
    ASSERT_EQ(line(held), fed);
    drop_refused(kRaw, {d}, held, fed, false);
    disconnect_refused_then_ok(kind == kExtSource ? 31 : 40, held);
    destroy({40, 31});
  }
}

// A mixer slot whose unit has vanished takes no link, from or to any peer:
// wired, the link would join the unit's freed number. A package slot keeps
// the line it drives when such a link is refused, and activated it still
// drives and hears it.
TEST_F(DroppedPeerLines, AGoneMixerSlotTakesNoLink) {
  sim("mixer add 0 8 16");
  mixer_query(1);
  EXPECT_EQ(answer(mixertest::in_image(2, 141, 0, {1})), ok(2, 141));
  EXPECT_EQ(answer(mixertest::out_image(2, 140, 0, {2})), ok(2, 140));
  const int r = raw_channel(3, 123);
  EXPECT_EQ(create_self_wiring(4, 121, true), ok(4, 121));
  EXPECT_EQ(connect(5, 121, 123), ok(5, 121));
  external(6, 110, 100);
  EXPECT_EQ(sim("mixer remove 0"), "");
  mixer_query(7);

  EXPECT_EQ(connect(8, 121, 141), fails(8, 121, "connectFail"));
  EXPECT_EQ(connect(8, 140, 121), fails(8, 140, "connectFail"));
  EXPECT_EQ(answer(activate_image(9, 121)), ok(9, 121));
  const int p = newest_channel();
  EXPECT_EQ(line(r), "connected " + std::to_string(p));
  EXPECT_EQ(line(p), "connected " + std::to_string(r));

  const std::string before = sim("hal list");
  for (const auto& [from, to] :
       std::vector<std::pair<int, int>>{{123, 141}, {110, 141}, {140, 141}, {140, 123}, {140, 110}}) {
    EXPECT_EQ(connect(10, from, to), fails(10, from, "connectFail")) << from << " -> " << to;
    EXPECT_EQ(sim("hal list"), before) << from << " -> " << to;
  }
  teardown({121, 123, 110, 140, 141});
}

// A package slot driving a peer moves to a source with no line of its own
// (itself, a basic-rate link, another package slot): it neither feeds nor
// hears the peer's number from then on, so once the driver takes that
// number back no line is left on it.
TEST_F(DroppedPeerLines, APackageSlotMovedToASourceWithNoLineLetsTheOldLineGo) {
  enum Source { kItself, kLink, kPackage };
  for (bool qsig : {false, true}) {
    for (Source source : {kItself, kLink, kPackage}) {
      SCOPED_TRACE(std::string(qsig ? "ATS-QSIG D" : "raw") + " peer, source " + std::to_string(source));
      const int peer_slot = qsig ? 30 : 113;
      const int peer = qsig ? qsig_d(1) : raw_channel(1, 113);
      EXPECT_EQ(create_self_wiring(2, 116, true), ok(2, 116));
      EXPECT_EQ(connect(3, 116, peer_slot), ok(3, 116));
      const int own = newest_channel();
      ASSERT_EQ(line(peer), "connected " + std::to_string(own)) << holdings();
      if (source != kItself) {
        EXPECT_EQ(create_self_wiring(4, 117, source == kPackage), ok(4, 117));
      }
      const int mover = source == kItself ? 116 : 117;
      EXPECT_EQ(connect(5, mover, 116), ok(5, mover));
      EXPECT_FALSE(wired(peer)) << line(peer);
      EXPECT_FALSE(wired(own)) << line(own);
      drop(qsig ? kQsigB : kRaw, {peer});
      EXPECT_EQ(sim("hal list"), "");
      teardown(source == kItself ? std::vector<int>{116, peer_slot} : std::vector<int>{116, 117, peer_slot});
    }
  }
}

// A slot removed while the switch refuses the writes on its line: a raw
// channel fed by an external slot, destroyed or replaced by a create; an
// ATS-QSIG D channel fed by a package slot, destroyed. The answer is
// success; the line left fed is kept and the server asks the switch again
// by itself until it goes quiet.
TEST_F(DroppedPeerLines, ALineARemovedSlotLeftFedIsAskedAgainUntilQuiet) {
  enum Way { kDestroy, kReplace, kPackageFeedingD };
  for (Way way : {kDestroy, kReplace, kPackageFeedingD}) {
    SCOPED_TRACE("way " + std::to_string(way));
    // The slot removed, and its source.
    const int gone = way == kPackageFeedingD ? 30 : 101, source = way == kPackageFeedingD ? 116 : 102;
    int ch = -1;
    if (way == kPackageFeedingD) {
      ch = qsig_d(1);
      EXPECT_EQ(create_self_wiring(2, source, true), ok(2, source));
    } else {
      ch = raw_channel(1, gone);
      external(2, source, 100);
    }
    EXPECT_EQ(connect(3, source, gone), ok(3, source));
    const int kept = srv().count_in_log(", kept for "), quiet = srv().count_in_log(" quiet, no longer kept");
    // Refused until quiet_by_retry lets it through: the server's retry must
    // not get the line quiet before it is seen kept.
    EXPECT_EQ(sim("hal refuse " + std::to_string(ch) + " 5"), "");
    if (way == kReplace) {
      raw_channel(4, gone);
    } else {
      EXPECT_EQ(answer(null_command_image(4, gone, "destroy")), ok(4, gone));
    }
    quiet_by_retry(kept, quiet);
    teardown(way == kReplace ? std::vector<int>{gone, source} : std::vector<int>{source});
  }
}

// A package slot moved to another source while the switch refuses writes:
// from hearing an external slot, and from a raw channel whose drop was
// refused. The move answers success and leaves nothing behind.
TEST_F(DroppedPeerLines, APackageSlotMovedWhileWritesAreRefusedLeavesNoLine) {
  for (bool after_drop : {false, true}) {
    SCOPED_TRACE(after_drop ? "after a refused drop" : "from an external slot");
    EXPECT_EQ(create_self_wiring(1, 107, true), ok(1, 107));
    external(2, 114, 102);
    if (after_drop) {
      const int r = raw_channel(3, 120);
      EXPECT_EQ(connect(4, 120, 107), ok(4, 120));
      EXPECT_EQ(sim("hal fail write 5"), "");
      drop(kRaw, {r});
      EXPECT_EQ(sim("hal fail write 0"), "");
      EXPECT_EQ(sim("hal fail write 5 1"), "");
    } else {
      external(3, 117, 100);
      EXPECT_EQ(connect(4, 117, 107), ok(4, 117));
      EXPECT_EQ(sim("hal fail write 5 3"), "");
    }
    EXPECT_EQ(connect(5, 114, 107), ok(5, 114));
    teardown({107, 114, after_drop ? 120 : 117});
  }
}

// A receiver's channel dropped after its source's was, the first drop's
// quieten refused: a raw channel or an ATS-QSIG B channel (its D channel
// hung up) feeding a raw channel. Nothing is left behind.
TEST_F(DroppedPeerLines, ASecondDropAfterARefusedOneLeavesNoLine) {
  for (Path path : {kRaw, kQsigB}) {
    SCOPED_TRACE("path " + std::to_string(path));
    const int source = make(path, true).first;
    const int r = raw_channel(3, 102);
    EXPECT_EQ(connect(4, 31, 102), ok(4, 31));
    EXPECT_EQ(line(r), "connected " + std::to_string(source));
    const int fed = srv().count_in_log("line " + std::to_string(r) + " still fed from ");
    EXPECT_EQ(sim("hal fail write 5"), "");
    drop(path, {source});
    EXPECT_EQ(srv().count_in_log("line " + std::to_string(r) + " still fed from "), fed + 1);
    drop(kRaw, {r});
    teardown(path == kQsigB ? std::vector<int>{102, 31, 32, 30} : std::vector<int>{102, 31, 32});
  }
}

// A disconnect that frees the source package slot's channel while the
// switch refuses writes: the line that channel drove is the package slot's
// link from the external slot, not the disconnected link's, so the
// disconnect answers success; the line is asked again by the server once
// the switch takes writes.
TEST_F(DroppedPeerLines, ARefusedQuietenOfAPackageChannelAFreeingDisconnectLetGoIsAskedAgain) {
  external(1, 115, 100);
  EXPECT_EQ(create_self_wiring(2, 101, true), ok(2, 101));
  EXPECT_EQ(create_self_wiring(2, 100, true), ok(2, 100));
  EXPECT_EQ(connect(3, 115, 101), ok(3, 115));
  EXPECT_EQ(connect(3, 101, 100), ok(3, 101));
  const int kept = srv().count_in_log(", kept for "), quiet = srv().count_in_log(" quiet, no longer kept");
  EXPECT_EQ(sim("hal fail write 5"), "");
  EXPECT_EQ(answer(null_command_image(4, 100, "disconnect")), ok(4, 100));
  quiet_by_retry(kept, quiet);
  teardown({100, 101, 115});
}

// A raw channel feeds a basic-rate link and a package slot and is hung up;
// the switch refuses only the link's line. A disconnect answers for its own
// link's lines alone: the package slot's succeeds even while the switch
// refuses every write, the link's fails until its line is quiet.
TEST_F(DroppedPeerLines, ADisconnectAnswersForItsOwnLinksLinesOnly) {
  const int r = raw_channel(1, 120);
  EXPECT_EQ(create_self_wiring(2, 123, false), ok(2, 123));
  EXPECT_EQ(create_self_wiring(2, 121, true), ok(2, 121));
  EXPECT_EQ(connect(3, 120, 123), ok(3, 120));
  EXPECT_EQ(answer(activate_image(3, 123)), ok(3, 123));
  const int engine = newest_channel();
  EXPECT_EQ(connect(3, 120, 121), ok(3, 120));
  const int p = newest_channel();
  ASSERT_EQ(line(engine), "connected " + std::to_string(r)) << holdings();
  const std::string kept =
      "mux: line " + std::to_string(engine) + " still fed from " + std::to_string(r) + ", kept for ";
  const int logs = srv().count_in_log(kept);
  EXPECT_EQ(sim("hal refuse " + std::to_string(engine) + " 5"), "");
  drop(kRaw, {r});
  EXPECT_EQ(sim("hal list"), std::to_string(engine) + " " + std::to_string(r)) << "package channel " << p;
  EXPECT_EQ(srv().count_in_log(kept), logs + 1);

  EXPECT_EQ(sim("hal fail write 5"), "");
  EXPECT_EQ(answer(null_command_image(4, 121, "disconnect")), ok(4, 121));
  EXPECT_EQ(answer(null_command_image(5, 123, "disconnect")), fails(5, 123, "disconnectFail"));
  EXPECT_EQ(sim("hal fail write 0"), "");
  EXPECT_EQ(sim("hal refuse " + std::to_string(engine) + " 0"), "");
  EXPECT_EQ(answer(null_command_image(6, 123, "disconnect")), ok(6, 123));
  EXPECT_FALSE(wired(engine)) << line(engine);
  teardown({120, 121, 123});
}

// A disconnect the switch refused leaves the link, and a connect then
// confirms it: the server's retry must not quieten the line of a link that
// stays, or the link would go silent while the controller counts it wired.
TEST_F(DroppedPeerLines, ARefusedDisconnectLeavesItsLinkWired) {
  const int a = raw_channel(1, 10), b = raw_channel(2, 11);
  EXPECT_EQ(connect(3, 10, 11), ok(3, 10));
  refuse(b, true);
  EXPECT_EQ(disconnect(4, 11), fails(4, 11, "disconnectFail"));
  EXPECT_EQ(connect(5, 10, 11), ok(5, 10));
  refuse(b, false);
  past_retries();
  EXPECT_EQ(line(b), "connected " + std::to_string(a));
  EXPECT_EQ(disconnect(6, 11), ok(6, 11));
  EXPECT_EQ(line(b), "byte 213");
  teardown({10, 11});
}

// A package slot moves its channel to a second receiver while the switch
// refuses to quieten the first receiver's line. That kept line belongs to
// the first link: the second link's disconnect answers success.
TEST_F(DroppedPeerLines, ADisconnectIsNotFailedByAnotherLinksKeptLine) {
  const int a = raw_channel(1, 10);
  raw_channel(2, 11);
  EXPECT_EQ(create_self_wiring(3, 12, true), ok(3, 12));
  EXPECT_EQ(connect(4, 12, 10), ok(4, 12));
  const std::string fed = line(a);
  ASSERT_EQ(fed.compare(0, 10, "connected "), 0) << fed;
  refuse(a, true);
  EXPECT_EQ(connect(5, 12, 11), ok(5, 12));
  EXPECT_EQ(line(a), fed);
  EXPECT_EQ(disconnect(6, 11), ok(6, 11));
  EXPECT_EQ(line(a), fed) << "still refused";
  refuse(a, false);
  teardown({12, 10, 11});
}

// A package slot and a raw channel feed each other; the raw channel drops
// while the switch refuses only the package channel's line. Each disconnect
// answers for its own direction: the quiet one succeeds, the fed one fails
// until the switch takes the write.
TEST_F(DroppedPeerLines, EachDirectionOfAPackageSlotLinkedBothWaysAnswersForItsOwnLine) {
  const int a = raw_channel(1, 10);
  EXPECT_EQ(create_self_wiring(2, 12, true), ok(2, 12));
  EXPECT_EQ(connect(3, 12, 10), ok(3, 12));
  EXPECT_EQ(connect(4, 10, 12), ok(4, 10));
  const int e = newest_channel();
  refuse(e, true);
  drop(kRaw, {a});
  EXPECT_FALSE(wired(a)) << line(a);
  EXPECT_EQ(line(e), "connected " + std::to_string(a));
  EXPECT_EQ(disconnect(5, 10), ok(5, 10));
  EXPECT_EQ(disconnect(6, 12), fails(6, 12, "disconnectFail"));
  refuse(e, false);
  EXPECT_EQ(disconnect(7, 12), ok(7, 12));
  teardown({12, 10});
}

// A package slot's own channel drops while the switch refuses the line it
// drives; the line stays kept for the link, so the link's disconnect fails
// while the line is fed, even after the peer's channel has gone too.
TEST_F(DroppedPeerLines, ALineKeptWhenAPackageChannelDropsStaysWithItsLink) {
  const int a = raw_channel(1, 10);
  EXPECT_EQ(create_self_wiring(2, 12, true), ok(2, 12));
  EXPECT_EQ(connect(3, 12, 10), ok(3, 12));
  const int e = newest_channel();
  refuse(a, true);
  const int before = srv().count_in_log("read error");
  EXPECT_EQ(sim("mcc hangup " + std::to_string(e)), "");
  EXPECT_TRUE(logged("read error", before));
  drop(kRaw, {a});
  EXPECT_EQ(line(a), "connected " + std::to_string(e));
  EXPECT_EQ(disconnect(4, 10), fails(4, 10, "disconnectFail"));
  refuse(a, false);
  EXPECT_EQ(disconnect(5, 10), ok(5, 10));
  teardown({12, 10});
}

// External slots 20 and 21 share the receive line 8293; a failed connect
// onto it leaves what it carries unknown. A refused quieten of that line is
// still kept: left fed, it would carry 10's number to whoever takes it next.
TEST_F(DroppedPeerLines, ARefusedQuietenOfALineOfUnknownStateIsKept) {
  const int a = raw_channel(1, 10);
  raw_channel(2, 11);
  EXPECT_EQ(answer(ext_image(3, 20, 100, 101)), ok(3, 20));
  EXPECT_EQ(answer(activate_image(4, 20)), ok(4, 20));
  EXPECT_EQ(answer(ext_image(5, 21, 102, 101)), ok(5, 21));
  EXPECT_EQ(answer(activate_image(6, 21)), ok(6, 21));
  EXPECT_EQ(connect(7, 10, 20), ok(7, 10));
  EXPECT_EQ(sim("hal fail connect 5 1"), "");
  EXPECT_EQ(connect(8, 11, 21), fails(8, 11, "connectFail"));
  refuse(8293, true);
  drop(kRaw, {a});
  refuse(8293, false);
  const std::string fed = "connected " + std::to_string(a);
  EXPECT_TRUE(eventually([&] { return line(8293) != fed; }, 3000)) << line(8293);
  teardown({20, 21, 10, 11});
}

// A connect of a link that already stands asks nothing of the switch, even
// when the source's channel has gone: success, and no line is wired.
TEST_F(DroppedPeerLines, AConnectOfAnExistingLinkToAGoneSlotAnswersSuccess) {
  const int a = raw_channel(1, 10), b = raw_channel(2, 11);
  EXPECT_EQ(connect(3, 10, 11), ok(3, 10));
  drop(kRaw, {a});
  const std::string lines = sim("hal list");
  EXPECT_EQ(connect(4, 10, 11), ok(4, 10));
  EXPECT_EQ(sim("hal list"), lines);
  EXPECT_FALSE(wired(b)) << line(b);
  teardown({10, 11});
}

// External slots 20 and 21 share the receive line 8293. Slot 12 wires its
// own lines (a package slot, or an SS7 link, which never wires 8293) and
// feeds 20; raw 11 then takes the line over for 21. The older link's
// disconnect, 20's destroy and 12's destroy each answer success and leave
// 21 hearing 11, which a repeated connect could not have mended.
TEST_F(DroppedPeerLines, AnOlderLinkOfASlotWiringItsOwnLinesLeavesASharedLineTakenOverSinceAlone) {
  enum Way { kDisconnect, kDestroyReceiver, kDestroySource };
  for (bool ss7 : {false, true}) {
    for (Way way : {kDisconnect, kDestroyReceiver, kDestroySource}) {
      SCOPED_TRACE(std::string(ss7 ? "SS7 link" : "package slot") + ", way " + std::to_string(way));
      const int a = raw_channel(1, 11);
      EXPECT_EQ(ss7 ? create_ss7(2, 12) : create_self_wiring(2, 12, true), ok(2, 12));
      for (int n : {20, 21}) {
        EXPECT_EQ(answer(ext_image(3, n, n == 20 ? 100 : 102, 101)), ok(3, n));
        EXPECT_EQ(answer(activate_image(4, n)), ok(4, n));
      }
      EXPECT_EQ(connect(5, 12, 20), ok(5, 12));
      EXPECT_EQ(connect(6, 11, 21), ok(6, 11));
      const std::string fed = "connected " + std::to_string(a);
      ASSERT_EQ(line(8293), fed);
      const int gone = way == kDestroySource ? 12 : 20;
      EXPECT_EQ(answer(null_command_image(7, gone, way == kDisconnect ? "disconnect" : "destroy")), ok(7, gone));
      EXPECT_EQ(line(8293), fed);
      EXPECT_EQ(connect(8, 11, 21), ok(8, 11));
      EXPECT_EQ(line(8293), fed);
      std::vector<int> left{11, 12, 20, 21};
      if (way != kDisconnect) left.erase(std::find(left.begin(), left.end(), gone));
      teardown(left);
    }
  }
}

// A package slot linked both ways with raw 10 drives and hears 10's line.
// The switch refuses that line, which the channel drives for 12 -> 10. The
// disconnect of 10 -> 12 still quietens its own line, the channel hearing
// 10, and answers success; while the switch refuses that line too, it
// answers disconnectFail. The refused line stays with 12 -> 10, wired.
TEST_F(DroppedPeerLines, APackageSlotsDisconnectQuietensItsOwnLineWhenTheOtherWaysIsRefused) {
  for (bool own_refused : {false, true}) {
    SCOPED_TRACE(own_refused ? "its own line refused too" : "the other way's line refused");
    const int a = raw_channel(1, 10);
    EXPECT_EQ(create_self_wiring(2, 12, true), ok(2, 12));
    EXPECT_EQ(connect(3, 12, 10), ok(3, 12));
    EXPECT_EQ(connect(4, 10, 12), ok(4, 10));
    const int e = newest_channel();
    const std::string hears = "connected " + std::to_string(a), drives = "connected " + std::to_string(e);
    ASSERT_EQ(line(e), hears);
    ASSERT_EQ(line(a), drives);
    refuse(a, true);
    if (own_refused) {
      refuse(e, true);
      EXPECT_EQ(disconnect(5, 12), fails(5, 12, "disconnectFail"));
      EXPECT_EQ(line(e), hears);
      refuse(e, false);
    }
    EXPECT_EQ(disconnect(6, 12), ok(6, 12));
    EXPECT_FALSE(wired(e)) << line(e);
    refuse(a, false);
    past_retries();
    EXPECT_FALSE(wired(e)) << line(e);
    EXPECT_EQ(line(a), drives) << "12 -> 10 stands";
    EXPECT_EQ(disconnect(7, 10), ok(7, 10));
    EXPECT_FALSE(wired(a)) << line(a);
    teardown({12, 10});
  }
}

}  // namespace
