/*
 * Tests how a protocol stack moves packets, activation, shutdown, status and deletion through a
 * family of layers nested inside an outer list. Each Layer logs its steps to the shared trace and
 * puts its one-letter tag on packets as they go down and takes it off as they come up. Stacks
 * builds one fixed arrangement: an Outer list holding a Wire at the bottom and a family of A and B
 * above it. Wire ends the downward path by keeping the bytes, and Outer ends the upward path by
 * keeping the received text.
 */
#include "control/protocols_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared by every test; the Stacks constructor clears it after building, so each case starts with
// an empty log.
std::vector<std::string> trace;

// A layer that records every step under its tag and, like real layers,
// puts its tag on packets going down and takes it off coming up.
class Layer : public Protocol {
 public:
  // With deferred_activation set, local_activate logs "start" but does not call on_activate, so
  // the layers above it wait until the test calls on_activate itself.
  explicit Layer(std::string tag, bool deferred_activation = false) : tag(tag), deferred(deferred_activation) {}
  ~Layer() override { trace.push_back(tag + " deleted"); }
  // Each layer reserves room for its own tag: W, A and B take one byte each, which gives the 3
  // checked after prepare_head.
  void local_prepare_head(Packet& p) override { p.reserve_head(static_cast<std::uint32_t>(tag.size())); }
  void local_activate() override {
    trace.push_back(tag + " start");
    if (!deferred) on_activate();
  }
  void local_deactivate() override {
    trace.push_back(tag + " stop");
    Protocol::local_deactivate();
  }
  int message(Packet& p) override {
    // B adds its tag first and A adds its tag in front of it, so "msg" reaches the wire as
    // "ABmsg".
    std::memcpy(p.push(static_cast<std::uint32_t>(tag.size())), tag.data(), tag.size());
    return transmit(p);
  }
  int receive(Packet& p) override {
    // Drops tag.size() bytes from the front without checking them: "WABmsg" loses W, then A, then
    // B, leaving "msg".
    p.pull(static_cast<std::uint32_t>(tag.size()));
    return on_message(p);
  }
  void on_deactivate(Smart_pointer<Internal_protocol_status> s) override {
    trace.push_back(tag + " down: " + s->message());
    Protocol::on_deactivate(s);
  }
  std::string tag;
  bool deferred;
};

// The outermost stack: what leaves the family at the bottom is written to a
// wire; what leaves the top is a received message.
class Outer : public ProtocolsList {
 public:
  int on_message(Packet& p) override {
    received.assign(reinterpret_cast<const char*>(p.data()), p.length());
    // Returns 1 so the test can see the upward result come back through every receive call.
    return 1;
  }
  void on_activated(Protocol*) override { trace.push_back("outer: top active"); }
  void on_deactivated(Protocol*, Smart_pointer<Internal_protocol_status> s) override {
    trace.push_back("outer: down " + s->message());
  }
  void on_status(Smart_pointer<Internal_protocol_status> s) override {
    trace.push_back("outer: status " + s->message());
  }
  std::string received;
};

class Wire : public Layer {
 public:
  Wire() : Layer("W") {}
  int message(Packet& p) override {
    sent.assign(reinterpret_cast<const char*>(p.data()), p.length());
    // Returns a value no other layer returns, so a 7 from the family's message() shows the packet
    // reached the wire.
    return 7;
  }
  std::string sent;
};

// Outer = [Wire, F], F = [A (bottom), B (top)].
struct Stacks {
  Outer outer;
  // The casts rely on add_protocol_tail returning the layer it was given. The list keeps the
  // layers and deletes them, as the last test checks.
  Wire* wire = static_cast<Wire*>(outer.add_protocol_tail(new Wire));
  ProtocolsFamily* f = static_cast<ProtocolsFamily*>(outer.add_protocol_tail(new ProtocolsFamily));
  Layer* a = static_cast<Layer*>(f->add_protocol_tail(new Layer("A")));
  Layer* b = static_cast<Layer*>(f->add_protocol_tail(new Layer("B")));
  Stacks() { trace.clear(); }
};

TEST(ProtocolsList, PacketsCrossEveryLayerOfANestedFamilyBothWays) {
  Stacks s;
  Packet p;
  s.f->prepare_head(p);
  EXPECT_EQ(p._headroom(), 3u);  // room for W below the family, then A and B
  std::memcpy(p.put(3), "msg", 3);
  EXPECT_EQ(s.f->message(p), 7);
  EXPECT_EQ(s.wire->sent, "ABmsg");

  Packet in;
  in.reserve_head(0);
  std::memcpy(in.put(6), "WABmsg", 6);
  EXPECT_EQ(s.outer.bottom()->receive(in), 1);
  EXPECT_EQ(s.outer.received, "msg");
}

TEST(ProtocolsList, ActivationRunsBottomUpAndWaitsForDeferredLayers) {
  Stacks s;
  s.f->activate();
  EXPECT_EQ(trace, (std::vector<std::string>{"W start", "A start", "B start", "outer: top active"}));

  trace.clear();
  s.a->deferred = true;
  s.f->activate();
  EXPECT_EQ(trace, (std::vector<std::string>{"W start", "A start"}));
  s.a->on_activate();
  EXPECT_EQ(trace.back(), "outer: top active");
}

TEST(ProtocolsList, OrderlyStopRunsDownwardFailureClimbsToTheTop) {
  Stacks s;
  s.outer.top()->deactivate();
  // Each layer logs "stop" and then "down", starting at the top and moving down to W, before the
  // outer list hears of it.
  EXPECT_EQ(trace, (std::vector<std::string>{"B stop", "B down: success", "A stop", "A down: success", "W stop",
                                             "W down: success", "outer: down success"}));

  trace.clear();
  s.a->on_deactivate(Smart_pointer<Internal_protocol_status>(new Protocol_status_error(s.a, "link lost")));
  // A failure reported by A goes up only: A, then B, then the outer list. W, below A, hears
  // nothing.
  EXPECT_EQ(trace, (std::vector<std::string>{"A down: link lost", "B down: link lost", "outer: down link lost"}));

  // A status report climbs the same way, leaves the family and reaches the outer stack.
  trace.clear();
  s.a->on_status(Smart_pointer<Internal_protocol_status>(new Protocol_status_error(s.a, "TEI removed")));
  EXPECT_EQ(trace, (std::vector<std::string>{"outer: status TEI removed"}));
}

TEST(ProtocolsList, EmptyFamilyIgnoresEverythingAndFailsInitialisation) {
  trace.clear();
  ProtocolsFamily f;
  Packet p;
  p.reserve_head(0);
  EXPECT_EQ(f.message(p), 0);
  EXPECT_EQ(f.receive(p), 0);
  f.activate();
  f.deactivate();
  EXPECT_TRUE(trace.empty());
  Smart_pointer<Internal_protocol_status> st = f.initialize();
  EXPECT_FALSE(st->success());
  EXPECT_EQ(st->message(), "error");
  EXPECT_EQ(st->reporter(), &f);

  Stacks s;
  EXPECT_TRUE(s.f->initialize()->success());
  EXPECT_EQ(s.f->search(Protocol_name_str("A")), nullptr);  // layers match no name by default
}

TEST(ProtocolsList, StackDeletesItsLayersTopFirstAndALayerCanLeaveAlone) {
  {
    Stacks s;
    // Deleting A unlinks it, so B becomes the family's only layer and its bottom. The trace is
    // cleared afterwards, so only the deletions made when the stack is destroyed are checked.
    delete s.a;
    EXPECT_EQ(s.f->layers(), 1u);
    EXPECT_EQ(s.f->bottom(), s.b);
    EXPECT_EQ(s.b->get_prev(), nullptr);
    trace.clear();
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"B deleted", "W deleted"}));
}

}  // namespace
