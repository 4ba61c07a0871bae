// User side against network side in one process, over the relay line.
#include "lapd_harness.h"
#include "signalling/lapd/hdlc_relay.h"
#include "tests/support/descriptor_exhaustion.h"
#include "tests/support/stream_capture.h"
#include "tests/support/vclock_loop.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using ISDN::Side;
using lapdtest::Owner;

class LapdPair : public testsupport::VirtualClockTest {};

// A sender that records what the line hands it, and when.
struct Probe : HDLC::Notify {
  void on_hdlc_receive(Packet& f) override { got.push_back(lapdtest::hex(f)); }
  void on_hdlc_error(Cause::Type) override {}
  void on_hdlc_ready() override { ++ready; }
  std::vector<std::string> got;
  int ready = 0;
};

TEST_F(LapdPair, RelayDeliversLaterRefusesAndLoses) {
  HdlcRelay relay;
  Probe a, b;
  relay.end(0).bind(&a);
  relay.end(1).bind(&b);
  relay.capacity(2);
  relay.drop_every(3);
  std::vector<std::string> tapped;
  relay.tap([&](int from, const Packet& f, bool lost) {
    tapped.push_back(std::to_string(from) + (lost ? " lost " : " ") + lapdtest::hex(f));
  });
  Packet f1 = lapdtest::frame("01"), f2 = lapdtest::frame("02"), f3 = lapdtest::frame("03"), f4 = lapdtest::frame("04");
  EXPECT_TRUE(relay.end(0).hdlc_transmit(f1));
  EXPECT_TRUE(relay.end(0).hdlc_transmit(f2));
  EXPECT_FALSE(relay.end(0).is_ready());
  EXPECT_FALSE(relay.end(0).hdlc_transmit(f3));  // full: refused
  EXPECT_TRUE(relay.end(1).hdlc_transmit(f4));   // the other direction has room
  EXPECT_TRUE(b.got.empty());                    // never inside the sender's call
  run_for(1);
  EXPECT_EQ(b.got, std::vector<std::string>({"01", "02"}));
  EXPECT_EQ(a.ready, 1);
  EXPECT_TRUE(a.got.empty());  // the third frame taken was lost
  EXPECT_EQ(tapped, std::vector<std::string>({"0 01", "0 02", "1 lost 04"}));
  EXPECT_EQ(relay.lost(), 1u);
  EXPECT_EQ(relay.refused(), 1u);
  EXPECT_TRUE(relay.idle());

  relay.latency(5);
  relay.drop_every(0);
  EXPECT_TRUE(relay.end(0).hdlc_transmit(f3));
  run_for(4);
  EXPECT_EQ(b.got.size(), 2u);
  run_for(2);
  EXPECT_EQ(b.got.back(), "03");
}

// A line made short of descriptors (no eventfd, or no copy of it for the
// watch) still delivers, on the next loop pass, and says why it cannot be
// polled; before, every frame stayed on the line. In a child (its own
// limit).
TEST_F(LapdPair, RelayShortOfDescriptorsStillDelivers) {
  const std::string failed = testsupport::in_child([](std::vector<std::string>& failed) {
    testsupport::StreamCapture cap;
    {
      // The whole path once with descriptors free (see descriptor_exhaustion.h).
      Probe b;
      HdlcRelay relay;
      relay.end(1).bind(&b);
      Packet f = lapdtest::frame("0A");
      relay.end(0).hdlc_transmit(f);
      run_for(1);
      relay.latency(1);  // the timer's way too
      relay.end(0).hdlc_transmit(f);
      run_for(2);
    }
    for (int free = 0; free <= 3; ++free) {
      Probe b;
      testsupport::DescriptorFill fill;
      if (!fill.fill()) return failed.push_back("the descriptor table cannot be filled");
      for (int i = 0; i < free; ++i) fill.free_one();
      HdlcRelay relay;
      relay.end(1).bind(&b);
      Packet f = lapdtest::frame("0A");
      if (!relay.end(0).hdlc_transmit(f)) failed.push_back("refused with " + std::to_string(free) + " free");
      run_for(1);
      if (b.got != std::vector<std::string>{"0A"} || !relay.idle())
        failed.push_back("not delivered with " + std::to_string(free) + " free");
    }
    if (testsupport::StreamCapture::count(cap.err(),
                                          "HdlcRelay: line not polled, frames go by timer: Too many open files") < 2)
      failed.push_back("the unpolled lines are not logged: " + cap.all());
  });
  EXPECT_EQ(failed, "");
}

// One frame in twenty lost at random (seeded, so each case is the same run
// every time). Random, since a periodic loss can lock go-back-N into losing
// the same frame of every cycle; rare enough that three enquiries in a row
// are not lost, which ends the link by design.
class LossyPair : public LapdPair, public ::testing::WithParamInterface<unsigned> {};

TEST_P(LossyPair, MessagesBothWaysOverALossyLine) {
  Owner user(Side::user), net(Side::network);
  user.link->set_linkno(1);
  net.link->set_linkno(2);
  HdlcRelay relay;
  relay.end(0).bind(user.link);
  relay.end(1).bind(net.link);
  user.link->hdlc(&relay.end(0));
  net.link->hdlc(&relay.end(1));
  std::mt19937 random(GetParam());
  std::uniform_int_distribution<int> one_in_twenty(0, 19);
  bool established = false;
  relay.loss([&](int, const Packet&) { return established && one_in_twenty(random) == 0; });
  relay.latency(2);

  user.link->activate();
  run_for(10);
  ASSERT_EQ(user.activated, 1);
  ASSERT_EQ(net.activated, 1);
  established = true;
  std::vector<std::string> want_u, want_n;
  for (int i = 0; i < 60; ++i) {
    want_n.push_back("u" + std::to_string(i));
    want_u.push_back("n" + std::to_string(i));
    user.send(want_n.back());
    net.send(want_u.back());
  }
  run_for(20000);
  EXPECT_EQ(net.received, want_n);
  EXPECT_EQ(user.received, want_u);
  EXPECT_EQ(user.link->unacknowledged() + net.link->unacknowledged(), 0u);
  EXPECT_GT(relay.lost(), 0u);
  EXPECT_GT(user.link->stats().retrains + net.link->stats().retrains, 0u);
  for (auto& s : user.statuses) ADD_FAILURE() << "user: " << s;
  for (auto& s : net.statuses) ADD_FAILURE() << "net: " << s;
  EXPECT_EQ(user.activated, 1);  // never set up again
  EXPECT_EQ(net.activated, 1);

  established = false;
  user.link->deactivate();
  run_for(5000);
  ASSERT_EQ(net.releases.size(), 1u);
  EXPECT_EQ(net.releases[0], "remote error (DISC received)");
  ASSERT_EQ(user.releases.size(), 1u);
  EXPECT_EQ(user.state(), ISDN::TEI_assigned);
  EXPECT_EQ(net.state(), ISDN::TEI_assigned);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LossyPair, ::testing::Range(1u, 11u));

}  // namespace
