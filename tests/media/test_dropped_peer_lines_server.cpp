// Black-box: slots that wire their own lines (HDLC package slots, basic-rate
// links) beside peers whose channels the driver takes back while the slots
// stay: a raw data channel hung up, the B channels of an ATS-QSIG D channel
// hung up, a T.38 program ended, a mixer unit gone. Such a slot never takes
// a gone peer's number as its line again, whatever number the peer still
// answers, and a line the switch would not quieten at the drop stays on
// record until a disconnect gets it quiet.
#include "tests/media/mixer_images.h"
#include "tests/media/t38_images.h"
#include "tests/slots/slots_server.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <sstream>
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
  // Waits until the log holds the text `n` times more than `before`.
  static bool logged(const std::string& text, int before, int n = 1) {
    return eventually([&] { return srv().count_in_log(text) >= before + n; });
  }
  static void mixer_query(int seq) {
    srv().ctl.send(null_command_image(seq, -1, "query"));
    for (std::string f = srv().ctl.next(patience_ms); !f.empty() && describe(f) != "query";)
      f = srv().ctl.next(patience_ms);
  }
  static std::string create(int seq, int slot, const std::function<void(LGCP::CreateParams&)>& fill) {
    return answer(create_image(seq, slot, fill));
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
  // Slots 31 and 32 of the path's kind (of a mixer unit: 31 an output when
  // `source`, else an input; 32 an input); their switch channels.
  static std::pair<int, int> make(Path path, bool source) {
    if (path == kRaw) return {raw_channel(1, 31), raw_channel(2, 32)};
    if (path == kQsigB) {
      sim("dspdata timeslot 90");
      EXPECT_EQ(create(1, 30, [](LGCP::CreateParams& p) { p.select_ats_qsig().set_side().select_network(); }),
                ok(1, 30));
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
  // The driver takes the channels back while the switch refuses writes
  // (`fail`: " N" for the next N, "" for all): `held` stays fed as `fed`,
  // logged once.
  static void drop_refused(Path path, const std::vector<int>& numbers, int held, const std::string& fed,
                           const std::string& fail) {
    const std::string told = " gone, line " + std::to_string(held) + " still fed from " + fed.substr(10);
    const int logs = srv().count_in_log(" gone, line "), this_one = srv().count_in_log(told);
    EXPECT_EQ(sim("hal fail write 5" + fail), "");
    drop(path, numbers);
    EXPECT_EQ(sim("hal fail write 0"), "");
    EXPECT_EQ(line(held), fed);
    EXPECT_EQ(srv().count_in_log(told), this_one + 1) << srv().log();
    EXPECT_EQ(srv().count_in_log(" gone, line "), logs + 1);
  }
  // The disconnect of `slot` fails while the switch refuses writes, then
  // succeeds with `held` quiet.
  static void disconnect_refused_then_ok(int slot, int held, const std::string& fail) {
    EXPECT_EQ(sim("hal fail write 5" + fail), "");
    EXPECT_EQ(answer(null_command_image(9, slot, "disconnect")),
              "seq 9 slot " + std::to_string(slot) + " error disconnectFail");
    EXPECT_EQ(sim("hal fail write 0"), "");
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

      drop_refused(path, {d1, d2}, d2, fed, "");
      disconnect_refused_then_ok(32, d2, "");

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

// One raw data channel (31) hung up while the switch refuses a write (two
// for the link, which hears and drives the number), with slot 40 on it in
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
    drop_refused(kRaw, {d}, held, fed, kind == kLink ? " 2" : " 1");
    disconnect_refused_then_ok(kind == kExtSource ? 31 : 40, held, " 1");
    destroy({40, 31});
  }
}

}  // namespace
