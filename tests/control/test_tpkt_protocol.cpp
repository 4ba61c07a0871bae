#include "tests/control/tpkt_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/stream_capture.h"
#include "tests/support/vclock_loop.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>

using testsupport::StreamCapture;
using testsupport::tpkt_frame;
using tpkttest::Harness;

namespace {

const std::string five("\x01\x02\x03\x04\x05", 5);
const std::string frame9 = std::string("\x03\x00\x00\x09", 4) + five;

class TpktTest : public testsupport::VirtualClockTest {
 protected:
  StreamCapture cap;
  Harness h;
};

TEST_F(TpktTest, FramesArriveWholeHoweverTheStreamIsCut) {
  h.feed(frame9);
  ASSERT_EQ(h.messages, std::vector<std::string>{five});

  for (char c : frame9) h.feed(std::string(1, c));
  EXPECT_EQ(h.messages.size(), 2u);
  EXPECT_EQ(h.messages.back(), five);

  // Joined frames; the one without payload is an empty message at once.
  h.messages.clear();
  h.feed(tpkt_frame("first") + tpkt_frame("second") + tpkt_frame(""));
  EXPECT_EQ(h.messages, (std::vector<std::string>{"first", "second", ""}));
  EXPECT_EQ(h.tpkt->state(), Tpkt_protocol::idle);
  EXPECT_EQ(StreamCapture::count(cap.log(), "TPKT"), 0) << cap.all();
}

TEST_F(TpktTest, BadFramesAreLoggedAndTheReceiverResynchronises) {
  h.feed("\x7f" + frame9);
  EXPECT_TRUE(StreamCapture::has(cap.log(), "(no name) bad TPKT packet start. 1 octet skipped.")) << cap.all();
  EXPECT_EQ(h.messages.size(), 1u);

  // The bad reserved octet is dropped with the version; 05 then is no start
  // either, and the three are one run.
  h.tpkt->link_name("127.0.0.1:4000");
  h.feed(std::string("\x03\x01\x05", 3) + frame9);
  EXPECT_TRUE(StreamCapture::has(cap.log(), "(no name) bad TPKT reserved. 3 octets skipped from 127.0.0.1:4000."))
      << cap.all();
  EXPECT_EQ(h.messages.size(), 2u);

  h.feed(std::string("\x03\x00\x00\x02", 4) + frame9);
  EXPECT_TRUE(StreamCapture::has(cap.log(), "TPKT too small 2 4 octets skipped from 127.0.0.1:4000."));
  EXPECT_EQ(h.messages.size(), 3u);
  EXPECT_EQ(h.tpkt->state(), Tpkt_protocol::idle);
  EXPECT_EQ(StreamCapture::count(cap.log(), "TPKT"), 3) << cap.all();
}

// A peer that sends junk, however much and however cut, is one line per run
// of it: the run ends at the next frame, when the link goes down, or 10 s
// after it began (a stream of nothing but junk is told every 10 s).
TEST_F(TpktTest, JunkIsOneLinePerRunNamingTheLinkAndTheOctetsSkipped) {
  h.tpkt->link_name("snmpagent.zarngw 127.0.0.1:58249");
  const std::string junk(50000, 'x');
  for (int i = 0; i < 4; ++i) h.feed(junk);
  EXPECT_EQ(StreamCapture::count(cap.log(), "TPKT"), 0) << "told when the run ends";
  h.feed(frame9);
  const auto lines = StreamCapture::matching(cap.log(), "TPKT");
  ASSERT_EQ(lines.size(), 1u) << cap.all();
  EXPECT_EQ(lines[0].text,
            "(no name) bad TPKT packet start. 200000 octets skipped from snmpagent.zarngw 127.0.0.1:58249.");
  EXPECT_EQ(h.messages, std::vector<std::string>{five});

  // Junk of every kind is one run, named by its first fault.
  cap.clear();
  std::string mixed;
  for (int i = 0; i < 200; ++i) mixed += std::string("\x03\x01\x03\x00\x00\x02\x7f", 7);
  h.feed(mixed);
  run_for(9999);
  EXPECT_EQ(StreamCapture::count(cap.log(), "TPKT"), 0);
  run_for(1);
  h.feed(std::string(5, 'x'));  // a new run
  h.deactivate();               // the link goes down
  const auto more = StreamCapture::matching(cap.log(), "TPKT");
  ASSERT_EQ(more.size(), 2u) << cap.all();
  EXPECT_EQ(more[0].text, "(no name) bad TPKT reserved. 1400 octets skipped from snmpagent.zarngw 127.0.0.1:58249.");
  EXPECT_EQ(more[1].text, "(no name) bad TPKT packet start. 5 octets skipped from snmpagent.zarngw 127.0.0.1:58249.");
}

// The peer closing ends the link below TPKT, and the failure climbs past it:
// what the link left (its junk, its part frame and that frame's cut-off) is
// told and dropped then, under its own name, and the next link starts clean.
TEST_F(TpktTest, APeerThatClosesTakesItsJunkAndItsPartFrameWithIt) {
  const auto peer_closes = [&] {
    h.wire->on_deactivate(Smart_pointer<Internal_protocol_status>(new Protocol_status_error(h.wire, "end of file")));
  };
  h.tpkt->link_name("127.0.0.1:4000");
  h.feed(std::string(7, '\xff'));
  EXPECT_EQ(StreamCapture::count(cap.log(), "TPKT"), 0);
  peer_closes();
  EXPECT_EQ(StreamCapture::matching(cap.log(), "TPKT").size(), 1u) << cap.all();
  EXPECT_TRUE(StreamCapture::has(cap.log(), "(no name) bad TPKT packet start. 7 octets skipped from 127.0.0.1:4000."));
  h.activate();
  h.feed(frame9.substr(0, 6));
  peer_closes();
  EXPECT_EQ(h.tpkt->state(), Tpkt_protocol::idle);
  run_for(10000);
  EXPECT_EQ(StreamCapture::count(cap.log(), "TPKT"), 1) << "no cut-off or junk line after the link went\n" << cap.all();

  // A link that goes without telling this layer (its socket released) still
  // leaves nothing to the next: naming the next one ends it.
  h.feed(std::string(3, '\xff') + frame9.substr(0, 2));
  h.tpkt->link_name("127.0.0.1:4001");
  EXPECT_TRUE(StreamCapture::has(cap.log(), "(no name) bad TPKT packet start. 3 octets skipped from 127.0.0.1:4000."))
      << cap.all();
  EXPECT_EQ(h.tpkt->state(), Tpkt_protocol::idle);
  h.activate();
  h.feed(frame9);
  EXPECT_EQ(h.messages, std::vector<std::string>{five});
  run_for(10000);
  EXPECT_EQ(StreamCapture::count(cap.log(), "TPKT"), 2) << cap.all();
}

// The cut-off runs from the frame's first octet: a peer that sends an
// octet now and then cannot keep a frame open.
TEST_F(TpktTest, IncompleteFrameIsDropped3000msAfterItsFirstOctet) {
  const std::int64_t t0 = now_ms();
  h.feed("x" + frame9.substr(0, 6));
  run_for(2000);
  h.feed(frame9.substr(6, 1));  // a further piece changes nothing
  run_for(999);
  EXPECT_EQ(StreamCapture::count(cap.log(), "TPKT packet timeout."), 0);
  run_for(1);
  const auto lines = StreamCapture::matching(cap.log(), "TPKT packet timeout.");
  ASSERT_EQ(lines.size(), 1u) << cap.all();
  EXPECT_EQ(lines[0].text, " TPKT packet timeout.");
  EXPECT_EQ(std::uint32_t(lines[0].ms) - std::uint32_t(t0), 3000u);
  EXPECT_EQ(h.tpkt->state(), Tpkt_protocol::idle);
  // The rest of the dropped frame is garbage now; the next frame still counts
  // and has a cut-off of its own.
  h.feed(frame9.substr(7) + frame9 + frame9.substr(0, 3));
  EXPECT_EQ(h.messages, std::vector<std::string>{five});
  run_for(2999);
  EXPECT_EQ(StreamCapture::count(cap.log(), "TPKT packet timeout."), 1);
  run_for(1);
  EXPECT_EQ(StreamCapture::count(cap.log(), "TPKT packet timeout."), 2);
}

TEST_F(TpktTest, SenderFramesUpToTheLargestPayloadAndRefusesLonger) {
  EXPECT_EQ(h.send(five), 9);
  EXPECT_EQ(h.wire->sent, frame9);
  // A message built without head room gets the header all the same.
  h.wire->sent.clear();
  Packet bare;
  bare.reserve_head(0);
  std::memcpy(bare.put(5), five.data(), 5);
  EXPECT_EQ(h.message(bare), 9);
  EXPECT_EQ(h.wire->sent, frame9);

  h.wire->sent.clear();
  const std::string largest(Tpkt_protocol::max_payload, 'x');
  h.send(largest);
  EXPECT_EQ(h.wire->sent.substr(0, 4), std::string("\x03\x00\xff\xff", 4));
  EXPECT_EQ(h.wire->sent.size(), 65535u);

  h.wire->sent.clear();
  EXPECT_EQ(h.send(largest + "x"), -1);
  EXPECT_TRUE(h.wire->sent.empty());
  EXPECT_TRUE(StreamCapture::has(cap.err(), "(no name) TPKT payload too long: 65532 octets (max 65531), dropped."))
      << cap.all();
}

// A peer's frame that begins while the packet pool is empty (the read took
// the last buffer) is skipped and counted instead of ending the process; the
// stream stays in step and the next frame is delivered once buffers are back.
TEST_F(TpktTest, FrameStartingOnAnEmptyPoolIsSkippedAndCounted) {
  const struct {
    std::string stream;  // fed in one read holding the last free buffer
    std::uint32_t dropped;
  } rows[] = {
      {std::string("\x03\x00\x00\x06\x41\x42", 6), 1},   // a frame with payload
      {std::string("\x03\x00\x00\x04", 4), 1},           // an empty frame
      {std::string("\x03\x00\x00\x06\x41", 5), 1},       // cut in its body
      {frame9 + std::string("\x03\x00\x00\x04", 4), 2},  // two in one read
  };
  std::uint32_t total = 0;
  for (const auto& row : rows) {
    {
      std::vector<Packet> hoard;
      while (PacketPool::available() > 1) {
        hoard.emplace_back();
        hoard.back().reserve_head(0);
      }
      h.feed(row.stream);
    }
    total += row.dropped;
    EXPECT_EQ(h.tpkt->GetDropCounter(), total) << testing::PrintToString(row.stream);
    EXPECT_TRUE(h.messages.empty());
    if (h.tpkt->state() == Tpkt_protocol::ignore) h.feed("B");  // the rest of the cut frame
    EXPECT_EQ(h.tpkt->state(), Tpkt_protocol::idle);
    h.feed(frame9);
    EXPECT_EQ(h.messages, std::vector<std::string>{five});
    h.messages.clear();
  }
  EXPECT_EQ(StreamCapture::count(cap.err(), "(no name) packet pool empty, TPKT frame dropped ("), 1) << cap.all();
}

TEST_F(TpktTest, RoundTripOfRandomMessagesCutAtRandomPoints) {
  std::mt19937 rng(20001);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> sent;
    h.wire->sent.clear();
    h.messages.clear();
    for (int i = 0; i < 8; ++i) {
      std::size_t len = rng() % 3 == 0 ? rng() % 70000 : rng() % 300;
      if (len > Tpkt_protocol::max_payload) len = Tpkt_protocol::max_payload;
      std::string m(len, '\0');
      for (char& c : m) c = static_cast<char>(rng());
      sent.push_back(m);
      h.send(m);
    }
    const std::string stream = h.wire->sent;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 20000);
      h.feed(stream.substr(at, n));
      at += n;
    }
    ASSERT_EQ(h.messages, sent) << "round " << round;
  }
}

}  // namespace
