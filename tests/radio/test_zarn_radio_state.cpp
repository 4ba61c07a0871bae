// Zarn radio state: the translations between packets, the state and the
// controller's TERM types, both ways for every packet type and every request
// alternative, and the values the TERM types cannot carry.
#include "radio/zarn/zarn_radio_state.h"
#include "tests/radio/radio_bytes.h"
#include "tests/radio/zarn_values.h"
#include "tests/support/per_image.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace RTPSignalling;
using radio_test::hex;
using radio_test::zarn_flags;
using radio_test::zarn_modifier;
using radio_test::zarn_status_s;
using testsupport::per;

namespace {

// Builds an in_addr from dotted text with inet_addr, so the value is in network byte order; the
// tests compare the raw s_addr fields, never host-order numbers.
in_addr addr(const char* dotted) {
  in_addr a;
  a.s_addr = inet_addr(dotted);
  return a;
}

// S's flags here: receive VAD, squelch, power and reserve on, selective
// call 2.
TERM::RadioFlags flags(int prio, bool ptt, int li = 0) {
  // zarn_flags sets priority and push-to-talk; the lines after add the fixed extra flags and the
  // li value each case passes.
  TERM::RadioFlags f = zarn_flags(prio, ptt);
  f.set_vad_rx(true);
  f.set_sql(true);
  f.set_pwr(true);
  f.set_resv(true);
  f.set_selcall(2u);
  // li arrives as int so callers can write small literals such as 511; it is cast to unsigned for
  // the setter.
  f.set_li(static_cast<unsigned>(li));
  return f;
}

// Wraps zarn_modifier so callers can name the sender as a C string; the sender address, SSRC and
// the params filled by fill form one Zarn modifier.
TERM::ZarnRadioModifier modifier(const char* from, unsigned ssrc,
                                 const std::function<void(TERM::ZarnRadioModifierParams&)>& fill) {
  return zarn_modifier(std::string(from), ssrc, fill);
}

// Status S, with priority 5 and push-to-talk off; later tests decode it into a state and compare
// its PER image after re-encoding.
TERM::ZarnRadioStatus status_s() { return zarn_status_s(flags(5, false)); }

// The PER image of a request that a state and a received state give.
std::string report(ZarnRadioState const& radio, ZarnRadioState const& r) {
  // EncodeASN takes the slot's own state first and the received state second, and fills both the
  // status and request parts of req.
  TERM::RtpRadioRequest req;
  EXPECT_EQ(EncodeASN(radio, r, req), 0);
  // Callers compare the result with "encode failed", the image they treat as a failed encoding, so
  // any value the encoder cannot carry fails the test.
  return per(req);
}

}  // namespace

// Every request alternative goes into the state and back out as the same
// request: a crossed field or alternative (gw-set-rv is type 5, gw-set-sh 6,
// though the choice lists sh first) shows as a different image.
TEST(ZarnRadioState, EveryRequestAlternativeComesBackUnchanged) {
  // Each case pairs the expected state type with a filler that selects one alternative; rv (5) is
  // listed after sh (6) on purpose, so the type numbers cannot simply follow the list order.
  typedef TERM::ZarnRadioModifierParams P;
  struct Case {
    int type;
    std::function<void(P&)> fill;
  };
  const Case cases[] = {
      {1, [](P& p) { p.select_gw_set_flags().set_flags(flags(3, true, 1)); }},
      {2,
       [](P& p) {
         TERM::RadioFrequency& f = p.select_gw_set_freq().set_freq();
         f.set_channel(12);
         f.set_frequency(std::string("121.125000"));
       }},
      {3, [](P& p) { p.select_gw_set_ptt().set_flags(flags(4, true, 2)); }},
      {4, [](P& p) { p.select_gw_set_bss().set_flags(flags(5, false, 3)); }},
      {6, [](P& p) { p.select_gw_set_sh().set_flags(flags(6, false, 4)); }},
      {7, [](P& p) { p.select_gw_set_pwr().set_flags(flags(7, true, 5)); }},
      {5, [](P& p) { p.select_gw_set_rv().set_flags(flags(8, false, 6)); }},
      {8, [](P& p) { p.select_gw_set_resv().set_flags(flags(9, true, 7)); }},
      {9,
       [](P& p) {
         TERM::RadioCommandGWSetSelCall& c = p.select_gw_set_selcall();
         c.set_flags(flags(2, true, 8));
         c.set_ip(std::string("10.1.2.3"));
         c.set_ssrc(4000000000u);
         c.set_cid(std::string("CALLER-42"));
       }},
      {10,
       [](P& p) {
         TERM::RadioRemote& r = p.select_gw_set_remote().set_remote();
         r.set_no(4u);
         r.set_ch(200u);
       }},
      {11, [](P& p) { p.select_gw_set_squelshe().set_squelshe(TERM::RadioSquelshe::off); }},
      {12, [](P& p) { p.select_gw_set_rte().set_rte(TERM::RadioRTE::j3e); }},
      {13, [](P& p) { p.select_gw_set_standby().set_state(TERM::RadioStandby::standby); }},
      {129, [](P& p) { p.select_wm_flags().set_flags(flags(1, false, 511)); }},
      {130,
       [](P& p) {
         TERM::RadioCommandWMTrans& c = p.select_wm_trans();
         c.set_flags(flags(5, true));
         c.set_ip(std::string("10.0.0.9"));
         c.set_ssrc(153u);
       }},
      {131, [](P& p) { p.select_wm_quality().set_bss_val(std::string("0.750000")); }},
      {132,
       [](P& p) {
         TERM::RadioCommandWMChan& c = p.select_wm_chan();
         c.set_freq().set_channel(3);
         c.set_freq().set_frequency(std::string("118.500000"));
         c.set_squelshe(TERM::RadioSquelshe::on);
         c.set_rte(TERM::RadioRTE::a1b);
       }},
      {133,
       [](P& p) {
         TERM::RadioCommandWMSelCall& c = p.select_wm_selcall();
         c.set_flags(flags(0, true));
         c.set_ip(std::string("192.168.7.1"));
         c.set_ssrc(1u);
         c.set_cid(std::string("X"));
       }},
      {134,
       [](P& p) {
         TERM::RadioRemote& r = p.select_wm_remote().set_remote();
         r.set_no(255u);
         r.set_ch(7u);
       }},
      {135,
       [](P& p) {
         TERM::RadioCommandWMStandby& c = p.select_wm_standby();
         c.set_state_channel(TERM::RadioStandby::standby);
         c.set_group(200u);
         c.set_state_receiver(TERM::RadioStandby::active);
       }},
  };
  for (const Case& c : cases) {
    // The trace prints the case's type on any failure inside this iteration.
    SCOPED_TRACE(c.type);
    const TERM::ZarnRadioModifier m = modifier("172.16.0.5", 99, c.fill);
    ZarnRadioState s;
    // ASSERT returns from the whole test body, so a refused case also skips every case after it.
    ASSERT_EQ(DecodeASN(m, s), 0);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.source_addr.s_addr, addr("172.16.0.5").s_addr);
    EXPECT_EQ(s.source_ssrc, 99u);
    // Spot checks that payload values reach the state directly; the image comparison below checks
    // everything else.
    if (c.type == 2) {
      EXPECT_EQ(s.channel, 12);
    }
    if (c.type == 10) {
      EXPECT_EQ(s.remote_ch, 200);
    }

    TERM::RtpRadioRequest req;
    // A default state stands in for the slot's own radio; only the request part is compared, so
    // its status does not matter here.
    EncodeASN(ZarnRadioState(), s, req);
    ASSERT_TRUE(req.request_isPresent());
    // Comparing PER images rather than fields makes a swapped alternative or field show up even
    // when both sides hold the same values.
    EXPECT_EQ(per(req.get_request()), per(TERM::RadioModifier(TERM::RadioModifier::zarn::index, m)));
  }
}

// Each packet type goes from a state out through the kind that sends it, over
// the wire and back into a state with the same values.
TEST(ZarnRadioState, EveryPacketTypeComesBackThroughTheWire) {
  // Every field gets a value other than its default, so a field a packet type drops or mixes up
  // reads back differently.
  ZarnRadioState s;
  s.priority = 6;
  s.ptt = 1;
  s.sql = 1;
  s.selcall = 3;
  s.li = 300;
  s.session_addr = addr("10.0.0.9");
  // An SSRC with the top bit set checks that the full 32 bits survive packing.
  s.session_ssrc = 0xCAFEF00D;
  std::strcpy(s.text, "ZARN-7");
  s.remote_no = 9;
  s.remote_ch = 17;
  // 70000 is above 65535, so a round trip that narrowed the channel would show.
  s.channel = 70000;
  s.frequency = 156.8f;
  s.squelshe = 2;
  s.rte = 6;
  s.standby_state_channel = 1;
  s.standby_group = 250;
  s.standby_state_receiver = 1;
  s.quality = 0.5f;

  // The gateway-side types (1 to 13) go out through EncodeProtoWS and the WM-side types (129 to
  // 135) through EncodeProtoGW, as the loops below pair them.
  const int gw_side[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const int wm_side[] = {129, 130, 131, 132, 133, 134, 135};
  // The lambda changes s.type in place, so s keeps the last type set until the refusal checks
  // reset it.
  const auto through = [&](int type, int (*encode)(ZarnRadioState const&, sig_proto&)) {
    SCOPED_TRACE(type);
    s.type = type;
    sig_proto out;
    ASSERT_EQ(encode(s, out), 0);
    std::uint8_t wire[1024];
    // sig_proto_pack returns the number of bytes written; zero or less fails the case.
    const int n = sig_proto_pack(&out, wire, sizeof wire);
    ASSERT_GT(n, 0);
    sig_proto in;
    // The receiving struct is initialised before unpacking, as the other tests do, so fields a
    // type leaves unread hold the init values.
    sig_proto_init(&in);
    ASSERT_EQ(sig_proto_unpack(&in, wire, n), 0);
    ZarnRadioState back;
    // EXPECT rather than ASSERT, so a failed decode still reports which fields came back wrong.
    EXPECT_EQ(DecodeProto(in, back), 0);
    EXPECT_EQ(back.type, type);
    // The header values every type carries are checked for all twenty types.
    EXPECT_EQ(back.priority, 6);
    EXPECT_EQ(back.ptt, 1);
    EXPECT_EQ(back.sql, 1);
    EXPECT_EQ(back.selcall, 3);
    EXPECT_EQ(back.li, 300);
    // Only types with payload fields get extra checks; 1, 3 to 8 and 129 carry the header alone.
    switch (type) {
      case 2:
        EXPECT_EQ(back.channel, 70000);
        EXPECT_EQ(back.frequency, 156.8f);
        break;
      case 9:
        EXPECT_STREQ(back.text, "ZARN-7");
        break;
      case 10:
      case 134:
        EXPECT_EQ(back.remote_no, 9);
        EXPECT_EQ(back.remote_ch, 17);
        break;
      case 11:
        EXPECT_EQ(back.squelshe, 2);
        break;
      case 12:
        EXPECT_EQ(back.rte, 6);
        break;
      case 13:
        EXPECT_EQ(back.standby_state_channel, 1);
        break;
      case 130:
      case 133:
        EXPECT_EQ(back.session_addr.s_addr, s.session_addr.s_addr);
        EXPECT_EQ(back.session_ssrc, 0xCAFEF00Du);
        if (type == 133) {
          EXPECT_STREQ(back.text, "ZARN-7");
        }
        break;
      case 131:
        EXPECT_EQ(back.quality, 0.5f);
        break;
      case 132:
        EXPECT_EQ(back.channel, 70000);
        EXPECT_EQ(back.frequency, 156.8f);
        EXPECT_EQ(back.squelshe, 2);
        EXPECT_EQ(back.rte, 6);
        break;
      case 135:
        EXPECT_EQ(back.standby_state_channel, 1);
        EXPECT_EQ(back.standby_group, 250);
        EXPECT_EQ(back.standby_state_receiver, 1);
        break;
    }
  };
  for (int t : gw_side) through(t, EncodeProtoWS);
  for (int t : wm_side) through(t, EncodeProtoGW);

  // Each kind refuses what the other side sends.
  sig_proto p;
  // A type of the other side, or type 0, makes each encoder return -1 rather than build a packet.
  s.type = 2;
  EXPECT_EQ(EncodeProtoGW(s, p), -1);
  s.type = 130;
  EXPECT_EQ(EncodeProtoWS(s, p), -1);
  s.type = 0;
  EXPECT_EQ(EncodeProtoGW(s, p), -1);
  EXPECT_EQ(EncodeProtoWS(s, p), -1);
}

TEST(ZarnRadioState, StatusTranslation) {
  // A default state reports priority 15, nothing set, frequency 0.000000;
  // its never-given squelch, RTE (-1) and standby settings go as the neutral
  // values instead of failing the encoder.
  {
    TERM::RtpRadioRequest req;
    // The return value is not checked; the fields and the final PER image are.
    EncodeStatusASN(ZarnRadioState(), req);
    ASSERT_TRUE(req.get_status().zarn_isSelected());
    const TERM::ZarnRadioStatus& st = req.get_status().get_zarn();
    EXPECT_EQ(st.get_flags().get_prio().getValue(), 15);
    EXPECT_FALSE(st.get_flags().get_ptt());
    EXPECT_EQ(st.get_freq().get_frequency(), "0.000000");
    EXPECT_TRUE(st.get_squelshe() == TERM::RadioSquelshe::no_config);
    EXPECT_TRUE(st.get_rte() == TERM::RadioRTE::no_config);
    EXPECT_TRUE(st.get_standby_state_channel() == TERM::RadioStandby::active);
    EXPECT_EQ(st.get_standby_group().getValue(), 0u);
    EXPECT_FALSE(req.request_isPresent());
    // The whole request must still encode, even though the state never set the enumerated fields.
    EXPECT_NE(per(req), "encode failed");
  }
  // A status read into a working copy: everything it carries, nothing else.
  {
    // Fields a status does not carry are preset, to show decoding a status leaves them as they
    // were.
    ZarnRadioState s;
    s.ptt = 1;
    s.session_addr = addr("10.0.0.9");
    s.session_ssrc = 153;
    std::strcpy(s.text, "HOLDER");
    ASSERT_EQ(DecodeASN(status_s(), s), 0);
    // A status is not a packet, so the type becomes 0; ptt is overwritten to 0 because S clears
    // it.
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.priority, 5);
    EXPECT_EQ(s.ptt, 0);
    EXPECT_EQ(s.channel, 3);
    EXPECT_EQ(s.frequency, 118.5f);
    EXPECT_EQ(s.remote_no, 1);
    EXPECT_EQ(s.remote_ch, 2);
    EXPECT_EQ(s.squelshe, 2);
    EXPECT_EQ(s.rte, 2);
    EXPECT_EQ(s.standby_state_channel, 0);
    EXPECT_EQ(s.standby_group, 7);
    EXPECT_EQ(s.standby_state_receiver, 1);
    EXPECT_EQ(s.session_addr.s_addr, addr("10.0.0.9").s_addr);
    EXPECT_EQ(s.session_ssrc, 153u);
    EXPECT_STREQ(s.text, "HOLDER");
    // ... and the same status comes back out.
    TERM::RtpRadioRequest req;
    EncodeStatusASN(s, req);
    // Re-encoding the decoded state gives back the exact image of S.
    EXPECT_EQ(per(req.get_status().get_zarn()), per(status_s()));
  }
  // Values the enumerations or ranges cannot hold (a squelch the 2-bit
  // decoder kept as 3, a group from a wide integer) are sent as neutral ones.
  {
    ZarnRadioState s;
    // Each value lies just outside what its TERM enumeration or range can hold.
    s.squelshe = 3;
    s.rte = 9;
    s.standby_state_channel = 5;
    s.standby_group = 300;
    s.standby_state_receiver = -1;
    TERM::RtpRadioRequest req;
    EncodeStatusASN(s, req);
    const TERM::ZarnRadioStatus& st = req.get_status().get_zarn();
    EXPECT_TRUE(st.get_squelshe() == TERM::RadioSquelshe::no_config);
    EXPECT_TRUE(st.get_rte() == TERM::RadioRTE::no_config);
    EXPECT_TRUE(st.get_standby_state_channel() == TERM::RadioStandby::active);
    EXPECT_TRUE(st.get_standby_state_receiver() == TERM::RadioStandby::active);
    EXPECT_EQ(st.get_standby_group().getValue(), 0u);
    EXPECT_NE(per(req), "encode failed");
    // Clamping happens only in the output: the state keeps its -1.
    EXPECT_EQ(s.standby_state_receiver, -1);
  }
}

TEST(ZarnRadioState, ReceivedPacketsReportTheirSender) {
  // WM_TRANS from 10.0.0.7, SSRC 0x1234, naming the holder 10.0.0.9.
  const radio_test::Bytes wire = radio_test::hex("82 34 00 00 09 00 00 0A 00 00 00 99");
  sig_proto p;
  sig_proto_init(&p);
  ASSERT_EQ(sig_proto_unpack(&p, wire.data(), static_cast<int>(wire.size())), 0);
  p.source_addr = addr("10.0.0.7");
  p.source_ssrc = 0x1234;
  ZarnRadioState r;
  ASSERT_EQ(DecodeProto(p, r), 0);
  TERM::RtpRadioRequest req;
  EncodeASN(ZarnRadioState(), r, req);
  const TERM::ZarnRadioModifier& m = req.get_request().get_zarn();
  EXPECT_EQ(m.get_addr().get_session_addr(), "10.0.0.7");
  // 0x1234 is 4660.
  EXPECT_EQ(m.get_addr().get_session_ssrc().getValue(), 4660u);
  ASSERT_TRUE(m.get_params().wm_trans_isSelected());
  EXPECT_EQ(m.get_params().get_wm_trans().get_ip(), "10.0.0.9");
  EXPECT_EQ(m.get_params().get_wm_trans().get_ssrc().getValue(), 153u);
  EXPECT_EQ(m.get_params().get_wm_trans().get_flags().get_prio().getValue(), 3);
  EXPECT_TRUE(m.get_params().get_wm_trans().get_flags().get_ptt());
  // The flags the packet leaves clear stay clear.
  const TERM::RadioFlags& f = m.get_params().get_wm_trans().get_flags();
  // Every flag but priority and push-to-talk is checked, so a set bit leaking from another field
  // shows.
  for (bool set :
       {f.get_bss(), f.get_vad_rx(), f.get_vad_tx(), f.get_sql(), f.get_sh(), f.get_pwr(), f.get_rv(), f.get_resv()})
    EXPECT_FALSE(set);

  // A type without a layout still takes its header.
  sig_proto odd;
  sig_proto_init(&odd);
  // Type 14 is in neither side's list of types.
  odd.type = 14;
  odd.priority = 2;
  ZarnRadioState o;
  // Decoding fails with -1, yet the header fields are already copied into the state.
  EXPECT_EQ(DecodeProto(odd, o), -1);
  EXPECT_EQ(o.type, 14);
  EXPECT_EQ(o.priority, 2);

  // A caller identity of full length is terminated in the state.
  sig_proto sc;
  sig_proto_init(&sc);
  sc.type = GW_SEL_CALL;
  // The full 255-byte caller identity with no terminator; the state must add its own.
  sc.gw_sel_call.callerID_length = 255;
  std::memset(sc.gw_sel_call.callerID, 'A', sizeof sc.gw_sel_call.callerID);
  ZarnRadioState t;
  // The return value is ignored; only the terminated text and its report matter.
  DecodeProto(sc, t);
  EXPECT_EQ(std::strlen(t.text), 255u);
  // A 255-character caller identity still encodes into a report.
  EXPECT_NE(report(ZarnRadioState(), t), "encode failed");
}

TEST(ZarnRadioState, RequestsNamingNoDottedQuadAreRefused) {
  typedef TERM::ZarnRadioModifierParams P;
  // Returns a filler that names ip in a wm-trans request; ip is captured as a pointer, which holds
  // because only string literals are passed.
  const auto trans = [](const char* ip) {
    return [ip](P& p) {
      TERM::RadioCommandWMTrans& c = p.select_wm_trans();
      c.set_flags(flags(5, true));
      c.set_ip(std::string(ip));
      c.set_ssrc(1u);
    };
  };
  ZarnRadioState s;
  // The accepted baseline: both the sender and the named address are dotted quads.
  EXPECT_EQ(DecodeASN(modifier("10.0.0.1", 1, trans("10.0.0.9")), s), 0);
  // A host name as the sender is refused just as a bad address in the params is.
  EXPECT_EQ(DecodeASN(modifier("radio-host", 1, trans("10.0.0.9")), s), -1);
  EXPECT_EQ(DecodeASN(modifier("10.0.0.1", 1, trans("10.0.9")), s), -1);
  EXPECT_EQ(DecodeASN(modifier("10.0.0.1", 1, trans("")), s), -1);
  // An octet of 256 is refused in wm-selcall too, not only in wm-trans.
  EXPECT_EQ(DecodeASN(modifier("10.0.0.1", 1,
                               [](P& p) {
                                 TERM::RadioCommandWMSelCall& c = p.select_wm_selcall();
                                 c.set_flags(flags(5, true));
                                 c.set_ip(std::string("10.0.0.256"));
                                 c.set_ssrc(1u);
                                 c.set_cid(std::string("A"));
                               }),
                      s),
            -1);
}

// Each accepted image is followed by ones that differ in a single field set just past its bound,
// so each bound is checked from both sides.
TEST(ZarnRadioState, OutOfRangeReceivedValues) {
  const struct {
    const char* bytes;
    bool ok;
  } cases[] = {
      {"0B 00 00 00 02 00 00 00", true},
      {"0B 00 00 00 03 00 00 00", false},
      {"0C 00 00 00 07 00 00 00", true},
      {"0C 00 00 00 08 00 00 00", false},
      {"0D 00 00 00 01 00 00 00", true},
      {"0D 00 00 00 02 00 00 00", false},
      {"84 00 00 00 00 00 00 01 42 ED 00 00 02 07 00 00", true},
      {"84 00 00 00 00 00 00 01 42 ED 00 00 05 07 00 00", false},
      {"84 00 00 00 00 00 00 01 42 ED 00 00 02 09 00 00", false},
      {"84 00 00 00 00 00 00 01 42 ED 00 00 03 07 00 00", false},  // each bound, just past
      {"84 00 00 00 00 00 00 01 42 ED 00 00 02 08 00 00", false},
      {"87 00 00 00 01 FF 00 00", true},
      {"87 00 00 00 01 07 04 00", false},
      {"87 00 00 00 02 00 00 00", false},
      {"87 00 00 00 00 00 01 00", true},
      {"87 00 00 00 00 00 02 00", false},
      {"01 00 00 00", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const radio_test::Bytes b = radio_test::hex(c.bytes);
    sig_proto p;
    sig_proto_init(&p);
    // Every image must unpack, so the range check alone decides each case.
    ASSERT_EQ(sig_proto_unpack(&p, b.data(), static_cast<int>(b.size())), 0);
    EXPECT_EQ(ProtoValuesInRange(p), c.ok);
  }
}

// Random headers and payloads of every type the receive path lets through
// become reports the control link can encode.
TEST(ZarnRadioState, EveryAcceptedPacketMakesAnEncodableReport) {
  const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 129, 130, 131, 132, 133, 134, 135};
  // A fixed seed makes every run draw the same bytes, so a failure repeats.
  std::uint32_t seed = 12345;
  const auto next = [&seed]() {
    // A linear congruential step; bits 16 to 23 of the seed become each byte.
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  int accepted = 0;
  for (int round = 0; round < 200; ++round) {
    for (int type : types) {
      // 300 bytes of noise after the forced type byte cover the longest payload.
      std::uint8_t wire[300];
      for (std::uint8_t& b : wire) b = next();
      wire[0] = static_cast<std::uint8_t>(type);
      sig_proto p;
      sig_proto_init(&p);
      // Images that fail to unpack or fall outside the ranges are skipped, as the receive path
      // would drop them.
      if (sig_proto_unpack(&p, wire, sizeof wire) != 0 || !ProtoValuesInRange(p)) continue;
      ++accepted;
      ZarnRadioState r;
      DecodeProto(p, r);
      ZarnRadioState radio;
      // The slot's own state also gets noise: squelshe from 0 to 255 and a standby group from 0
      // down to -255, so the status clamping is exercised as well.
      radio.squelshe = next();
      radio.standby_group = -next();
      // On failure the first 16 bytes are printed so the case can be rebuilt.
      ASSERT_NE(report(radio, r), "encode failed") << hex(wire, 16);
    }
  }
  // 200 rounds of 20 types make 4000 images; requiring more than 2000 accepted keeps the test from
  // passing on filtered-out input alone.
  EXPECT_GT(accepted, 2000);
}
