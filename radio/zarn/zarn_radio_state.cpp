/*
 * Translates one Zarn radio state record to and from two forms: the binary packet record
 * (sig_proto) and the controller's TERM request and status types. Each decoder fills the shared
 * header fields and then only the fields that the record's type carries. Each encoder writes the
 * header first and then the layout for `type`. The packet encoders are split by sender: the
 * gateway side writes WM_* layouts and the workstation side writes GW_* layouts. Every translator
 * returns 0 on success and -1 for a type it has no layout for or for a value that cannot be
 * carried. The clamping helpers keep TERM values inside their enumerations.
 */
#include "radio/zarn/zarn_radio_state.h"

#include "media/rtp_setup.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace RTPSignalling {

// Priority 15 is the bottom of the four-bit header range. The -1 values mark squelch, RTE and
// standby settings as never given, and the TERM encoders send -1 as 0.
ZarnRadioState::ZarnRadioState()
    : type(0),
      priority(15),
      ptt(0),
      session_ssrc(0),
      bss(0),
      vad_rx(0),
      vad_tx(0),
      sql(0),
      sh(0),
      pwr(0),
      rv(0),
      resv(0),
      selcall(0),
      li(0),
      remote_no(0),
      remote_ch(0),
      channel(0),
      frequency(0.0f),
      squelshe(-1),
      rte(-1),
      standby_state_channel(-1),
      standby_group(-1),
      standby_state_receiver(-1),
      quality(0.0f),
      source_ssrc(0) {
  session_addr.s_addr = 0;
  source_addr.s_addr = 0;
  // A cleared text has its terminator at index 0, so strnlen and the caller-ID encoders see an
  // empty identity.
  std::memset(text, 0, sizeof text);
}

namespace {

// Maps any non-zero bit-field value to 1, so a state flag is strictly 0 or 1. For example, 4
// becomes 1.
int flag(std::uint32_t v) { return v != 0 ? 1 : 0; }

// Copies the header that every packet type shares. DecodeProto runs this before its type switch,
// so even a type it rejects leaves these fields filled. `selcall` and `li` are multi-bit fields
// and are copied without normalising.
void HeaderToState(sig_proto const& p, ZarnRadioState& s) {
  s.type = static_cast<int>(p.type);
  s.priority = static_cast<int>(p.priority);
  s.ptt = flag(p.flag_p);
  s.bss = flag(p.flag_b);
  s.vad_rx = flag(p.flag_r);
  s.vad_tx = flag(p.flag_t);
  s.sql = flag(p.flag_s);
  s.sh = flag(p.flag_sh);
  s.pwr = flag(p.flag_pw);
  s.rv = flag(p.flag_rv);
  s.resv = flag(p.flag_rs);
  s.selcall = static_cast<int>(p.flag_c);
  s.li = static_cast<int>(p.status);
  s.source_addr = p.source_addr;
  s.source_ssrc = p.source_ssrc;
}

// sig_proto_init runs first, so payload fields that the type switch of an encoder does not set
// keep the values it leaves.
void StateToHeader(ZarnRadioState const& s, sig_proto& p) {
  sig_proto_init(&p);
  p.type = static_cast<std::uint32_t>(s.type);
  p.priority = static_cast<std::uint32_t>(s.priority);
  // The packer keeps only bit 0 of a flag: a flag set as 2 would go out clear.
  p.flag_p = s.ptt != 0;
  p.flag_b = s.bss != 0;
  p.flag_r = s.vad_rx != 0;
  p.flag_t = s.vad_tx != 0;
  p.flag_s = s.sql != 0;
  p.flag_sh = s.sh != 0;
  p.flag_pw = s.pwr != 0;
  p.flag_rv = s.rv != 0;
  p.flag_rs = s.resv != 0;
  p.flag_c = static_cast<std::uint32_t>(s.selcall);
  p.status = static_cast<std::uint32_t>(s.li);
  p.source_addr = s.source_addr;
  p.source_ssrc = s.source_ssrc;
}

// A caller identity of a packet (not terminated) into the state's text.
void TextFromProto(const std::uint8_t* id, ZarnRadioState& s) {
  // The copy below moves exactly SIG_PROTO_CALLER_ID_MAX bytes. Clearing first leaves every byte
  // past them zero.
  std::memset(s.text, 0, sizeof s.text);
  std::memcpy(s.text, id, SIG_PROTO_CALLER_ID_MAX);
}

// Copies the identity without its terminator and returns the byte count. For example, text "AB7"
// copies 3 bytes and returns 3. A text with no zero among its first SIG_PROTO_CALLER_ID_MAX bytes
// is cut at that many.
std::uint8_t TextToProto(ZarnRadioState const& s, std::uint8_t* id) {
  const std::size_t n = ::strnlen(s.text, SIG_PROTO_CALLER_ID_MAX);
  std::memcpy(id, s.text, n);
  return static_cast<std::uint8_t>(n);
}

// strncpy stops after SIG_PROTO_CALLER_ID_MAX characters, so a longer identity is cut there. A
// shorter one is padded with zeros.
void TextFromASN(std::string const& cid, ZarnRadioState& s) {
  std::memset(s.text, 0, sizeof s.text);
  std::strncpy(s.text, cid.c_str(), SIG_PROTO_CALLER_ID_MAX);
}

// Six decimals are always printed. For example, 121.5f gives "121.500000", and the same text read
// back by atof restores the value.
std::string FloatText(float f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%4.6f", static_cast<double>(f));
  return buf;
}

// Returns an empty string if inet_ntop fails, never a partial buffer.
std::string AddrText(in_addr a) {
  char buf[INET_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET, &a, buf, sizeof buf)) return std::string();
  return buf;
}

// Strict dotted quad; anything else is what inet_addr would have turned
// into 255.255.255.255.
bool Dotted(std::string const& text, in_addr& a) {
  std::uint32_t v;
  const bool ok = RtpSetup::DottedAddress(text, v);
  // The address is written on failure too, so the state never keeps an address from an earlier
  // request.
  a.s_addr = ok ? v : INADDR_NONE;
  return ok;
}

// The packet header has four bits for the priority: beyond them a
// controller's value would leave as another one, 16 as the highest.
bool Fits(TERM::RadioFlags const& f) { return f.get_prio().getValue() >= 0 && f.get_prio().getValue() <= 15; }

// False when the priority does not fit its field; s takes the flags anyway
// (the caller refuses the copy).
bool FlagsFromASN(TERM::RadioFlags const& f, ZarnRadioState& s) {
  // Priority is stored unchecked even when out of range. The Fits result returned below is what
  // reports it.
  s.priority = f.get_prio().getValue();
  s.ptt = f.get_ptt() ? 1 : 0;
  s.bss = f.get_bss() ? 1 : 0;
  s.vad_rx = f.get_vad_rx() ? 1 : 0;
  s.vad_tx = f.get_vad_tx() ? 1 : 0;
  s.sql = f.get_sql() ? 1 : 0;
  s.sh = f.get_sh() ? 1 : 0;
  s.pwr = f.get_pwr() ? 1 : 0;
  s.rv = f.get_rv() ? 1 : 0;
  s.resv = f.get_resv() ? 1 : 0;
  s.selcall = static_cast<int>(f.get_selcall().getValue());
  s.li = static_cast<int>(f.get_li().getValue());
  return Fits(f);
}

// A value of a constrained TERM field: out of range goes as `neutral`.
unsigned Within(int v, int lo, int hi, int neutral) { return static_cast<unsigned>(v < lo || v > hi ? neutral : v); }

// Priority is passed as is: the decoders that admit a state have already checked it against 0 to
// 15. `selcall` keeps its low 2 bits and `li` its low 9, so 5 goes as 1 and 512 as 0.
void FlagsToASN(ZarnRadioState const& s, TERM::RadioFlags& f) {
  f.set_prio(s.priority);
  f.set_ptt(s.ptt != 0);
  f.set_bss(s.bss != 0);
  f.set_vad_rx(s.vad_rx != 0);
  f.set_vad_tx(s.vad_tx != 0);
  f.set_sql(s.sql != 0);
  f.set_sh(s.sh != 0);
  f.set_pwr(s.pwr != 0);
  f.set_rv(s.rv != 0);
  f.set_resv(s.resv != 0);
  f.set_selcall(static_cast<unsigned>(s.selcall) & 3u);
  f.set_li(static_cast<unsigned>(s.li) & 511u);
}

// atof yields 0 for text that does not start as a number. For example, "abc" sets frequency 0.0.
void FreqFromASN(TERM::RadioFrequency const& f, ZarnRadioState& s) {
  s.channel = f.get_channel().getValue();
  s.frequency = static_cast<float>(std::atof(f.get_frequency().c_str()));
}

// The frequency travels as text built by FloatText and is read back by atof in FreqFromASN.
void FreqToASN(ZarnRadioState const& s, TERM::RadioFrequency& f) {
  f.set_channel(s.channel);
  f.set_frequency(FloatText(s.frequency));
}

// No range check is needed on the way in: the values come from constrained TERM fields.
void RemoteFromASN(TERM::RadioRemote const& r, ZarnRadioState& s) {
  s.remote_no = static_cast<int>(r.get_no().getValue());
  s.remote_ch = static_cast<int>(r.get_ch().getValue());
}

// Out-of-range numbers go as 0. For example, remote_no 300 or -1 is sent as 0, and 42 is sent as
// 42.
void RemoteToASN(ZarnRadioState const& s, TERM::RadioRemote& r) {
  r.set_no(Within(s.remote_no, 0, 255, 0));
  r.set_ch(Within(s.remote_ch, 0, 255, 0));
}

// Squelch and RTE settings never given (-1) or beyond the enumeration go as
// no-config (0); a standby state other than 0 or 1 goes as active (0).
void SquelsheToASN(int v, TERM::RadioSquelshe& e) { e.setFromInt(static_cast<int>(Within(v, 0, 2, 0))); }
void RteToASN(int v, TERM::RadioRTE& e) { e.setFromInt(static_cast<int>(Within(v, 0, 7, 0))); }
void StandbyToASN(int v, TERM::RadioStandby& e) { e.setFromInt(static_cast<int>(Within(v, 0, 1, 0))); }

// The gateway flag commands: each carries the flags alone, and its
// alternative names the request type.
typedef TERM::ZarnRadioModifierParams ModifierParams;
// One row per gateway flag command. DecodeASN looks a row up by the union alternative and
// EncodeASN by the request type, and both reach the payload through the member pointers. This way
// the seven alternatives share one code path.
struct GwFlagCommand {
  int index;  // the alternative of the modifier's parameters
  int type;   // the request type
  TERM::RadioCommandGWSetFlags const& (ModifierParams::*get)() const;
  TERM::RadioCommandGWSetFlags& (ModifierParams::*select)();
};
// All seven rows share the payload type RadioCommandGWSetFlags, which carries flags only. A flag
// command added to the union needs a row here, or it decodes as type 0 and encodes with no
// parameters selected.
const GwFlagCommand gw_flag_commands[] = {
    {ModifierParams::gw_set_flags::index, GW_FLAG, &ModifierParams::get_gw_set_flags,
     &ModifierParams::select_gw_set_flags},
    {ModifierParams::gw_set_ptt::index, GW_FLAG_PTT, &ModifierParams::get_gw_set_ptt,
     &ModifierParams::select_gw_set_ptt},
    {ModifierParams::gw_set_bss::index, GW_FLAG_BSS, &ModifierParams::get_gw_set_bss,
     &ModifierParams::select_gw_set_bss},
    {ModifierParams::gw_set_rv::index, GW_FLAG_RV, &ModifierParams::get_gw_set_rv, &ModifierParams::select_gw_set_rv},
    {ModifierParams::gw_set_sh::index, GW_FLAG_SH, &ModifierParams::get_gw_set_sh, &ModifierParams::select_gw_set_sh},
    {ModifierParams::gw_set_pwr::index, GW_FLAG_PW, &ModifierParams::get_gw_set_pwr,
     &ModifierParams::select_gw_set_pwr},
    {ModifierParams::gw_set_resv::index, GW_FLAG_RS, &ModifierParams::get_gw_set_resv,
     &ModifierParams::select_gw_set_resv},
};

}  // namespace

// Flag-only types need nothing beyond HeaderToState. Other types add their layout's fields, and
// the remaining fields of `s` keep their earlier values.
int DecodeProto(sig_proto const& p, ZarnRadioState& s) {
  HeaderToState(p, s);
  switch (p.type) {
    case GW_FLAG:
    case GW_FLAG_PTT:
    case GW_FLAG_BSS:
    case GW_FLAG_RV:
    case GW_FLAG_SH:
    case GW_FLAG_PW:
    case GW_FLAG_RS:
    case WM_FLAG:
      return 0;
    case GW_ADJUST_CHAN:
      s.channel = static_cast<int>(p.gw_adjust_chan.id);
      s.frequency = p.gw_adjust_chan.freq;
      return 0;
    case GW_SEL_CALL:
      TextFromProto(p.gw_sel_call.callerID, s);
      return 0;
    case GW_SELECT_RC_CHAN:
      s.remote_no = p.gw_select_rc_chan.interface;
      s.remote_ch = p.gw_select_rc_chan.channel;
      return 0;
    case WM_SELECT_RC_CHAN:
      s.remote_no = p.wm_select_rc_chan.interface;
      s.remote_ch = p.wm_select_rc_chan.channel;
      return 0;
    case GW_ADJUST_SQUELSHE:
      // The raw byte is stored without a range check. ProtoValuesInRange is the place that rejects
      // values the TERM enumerations lack.
      s.squelshe = p.gw_adjust_squelsh.squelsh;
      return 0;
    case GW_ADJUST_RTE:
      s.rte = p.gw_adjust_rte.rte;
      return 0;
    case GW_ADJUST_STANDBY:
      // The gateway request carries the channel state only. WM_STANDBY below also sets the group
      // and the receiver state.
      s.standby_state_channel = p.gw_adjust_standby.state;
      return 0;
    case WM_TRANS:
      s.session_addr = p.wm_trans.session_addr;
      s.session_ssrc = p.wm_trans.ssrc;
      return 0;
    case WM_RADIO_QUALITY:
      s.quality = p.wm_radio_quality.radio_quality;
      return 0;
    case WM_CHAN:
      s.channel = static_cast<int>(p.wm_chan.id);
      s.frequency = p.wm_chan.freq;
      s.squelshe = p.wm_chan.squelsh;
      s.rte = p.wm_chan.rte;
      return 0;
    case WM_SEL_CALL_TRANS:
      s.session_addr = p.wm_sel_call_trans.session_addr;
      s.session_ssrc = p.wm_sel_call_trans.ssrc;
      TextFromProto(p.wm_sel_call_trans.callerID, s);
      return 0;
    case WM_STANDBY:
      s.standby_state_channel = p.wm_standby.state;
      s.standby_group = p.wm_standby.group;
      s.standby_state_receiver = p.wm_standby.receiver_state;
      return 0;
    default:
      return -1;
  }
}

// Only types a gateway sends are encoded here. A GW_* type returns -1 after the header is written.
int EncodeProtoGW(ZarnRadioState const& s, sig_proto& p) {
  StateToHeader(s, p);
  switch (s.type) {
    case WM_FLAG:
      return 0;
    case WM_TRANS:
      p.wm_trans.session_addr = s.session_addr;
      p.wm_trans.ssrc = s.session_ssrc;
      return 0;
    case WM_RADIO_QUALITY:
      p.wm_radio_quality.radio_quality = s.quality;
      return 0;
    case WM_CHAN:
      p.wm_chan.id = static_cast<std::uint32_t>(s.channel);
      p.wm_chan.freq = s.frequency;
      p.wm_chan.squelsh = static_cast<std::uint8_t>(s.squelshe);
      p.wm_chan.rte = static_cast<std::uint8_t>(s.rte);
      return 0;
    case WM_SEL_CALL_TRANS:
      p.wm_sel_call_trans.session_addr = s.session_addr;
      p.wm_sel_call_trans.ssrc = s.session_ssrc;
      // The length field comes from TextToProto, so the receiver never depends on a terminator
      // inside callerID.
      p.wm_sel_call_trans.callerID_length = TextToProto(s, p.wm_sel_call_trans.callerID);
      return 0;
    case WM_SELECT_RC_CHAN:
      p.wm_select_rc_chan.interface = static_cast<std::uint8_t>(s.remote_no);
      p.wm_select_rc_chan.channel = static_cast<std::uint8_t>(s.remote_ch);
      return 0;
    case WM_STANDBY:
      p.wm_standby.state = static_cast<std::uint8_t>(s.standby_state_channel);
      p.wm_standby.group = static_cast<std::uint8_t>(s.standby_group);
      p.wm_standby.receiver_state = static_cast<std::uint8_t>(s.standby_state_receiver);
      return 0;
    default:
      return -1;
  }
}

// Only workstation types are encoded here. WM_FLAG and the other WM_* types fall to -1.
int EncodeProtoWS(ZarnRadioState const& s, sig_proto& p) {
  StateToHeader(s, p);
  switch (s.type) {
    case GW_FLAG:
    case GW_FLAG_PTT:
    case GW_FLAG_BSS:
    case GW_FLAG_RV:
    case GW_FLAG_SH:
    case GW_FLAG_PW:
    case GW_FLAG_RS:
      return 0;
    case GW_ADJUST_CHAN:
      p.gw_adjust_chan.id = static_cast<std::uint32_t>(s.channel);
      p.gw_adjust_chan.freq = s.frequency;
      return 0;
    case GW_SEL_CALL:
      p.gw_sel_call.callerID_length = TextToProto(s, p.gw_sel_call.callerID);
      return 0;
    case GW_SELECT_RC_CHAN:
      p.gw_select_rc_chan.interface = static_cast<std::uint8_t>(s.remote_no);
      p.gw_select_rc_chan.channel = static_cast<std::uint8_t>(s.remote_ch);
      return 0;
    case GW_ADJUST_SQUELSHE:
      p.gw_adjust_squelsh.squelsh = static_cast<std::uint8_t>(s.squelshe);
      return 0;
    case GW_ADJUST_RTE:
      p.gw_adjust_rte.rte = static_cast<std::uint8_t>(s.rte);
      return 0;
    case GW_ADJUST_STANDBY:
      p.gw_adjust_standby.state = static_cast<std::uint8_t>(s.standby_state_channel);
      return 0;
    default:
      return -1;
  }
}

// Type 0 is set first, so a params alternative that matches no case and no table row leaves type
// 0. Decoding then goes on, and the result depends only on the address and priority checks.
int DecodeASN(TERM::ZarnRadioModifier const& m, ZarnRadioState& s) {
  s.type = 0;
  // A bad source address is recorded, not returned at once, so every field the request carries is
  // still copied into `s`.
  bool dotted = Dotted(m.get_addr().get_session_addr(), s.source_addr);
  bool fits = true;
  s.source_ssrc = m.get_addr().get_session_ssrc().getValue();

  // The holder named by the selective-call and transmission requests.
  const auto holder = [&](std::string const& ip, std::uint32_t ssrc) {
    // Dotted is on the left so it runs even after an earlier failure, and session_addr is written
    // every time. With the operands swapped, short-circuiting would skip the parse.
    dotted = Dotted(ip, s.session_addr) && dotted;
    s.session_ssrc = ssrc;
  };
  // A selective call, of the gateway or of the workstation.
  const auto selcall = [&](auto const& c) {
    // Each request carries at most one flags block, so this assignment, not an AND, holds the one
    // priority check that applies.
    fits = FlagsFromASN(c.get_flags(), s);
    holder(c.get_ip(), c.get_ssrc().getValue());
    TextFromASN(c.get_cid(), s);
  };

  TERM::ZarnRadioModifierParams const& p = m.get_params();
  typedef TERM::ZarnRadioModifierParams P;
  switch (p.currentSelection()) {
    case P::gw_set_freq::index:
      s.type = GW_ADJUST_CHAN;
      FreqFromASN(p.get_gw_set_freq().get_freq(), s);
      break;
    case P::gw_set_selcall::index:
      s.type = GW_SEL_CALL;
      selcall(p.get_gw_set_selcall());
      break;
    case P::gw_set_remote::index:
      s.type = GW_SELECT_RC_CHAN;
      RemoteFromASN(p.get_gw_set_remote().get_remote(), s);
      break;
    case P::gw_set_squelshe::index:
      s.type = GW_ADJUST_SQUELSHE;
      s.squelshe = p.get_gw_set_squelshe().get_squelshe().asInt();
      break;
    case P::gw_set_rte::index:
      s.type = GW_ADJUST_RTE;
      s.rte = p.get_gw_set_rte().get_rte().asInt();
      break;
    case P::gw_set_standby::index:
      s.type = GW_ADJUST_STANDBY;
      s.standby_state_channel = p.get_gw_set_standby().get_state().asInt();
      break;
    case P::wm_flags::index:
      s.type = WM_FLAG;
      fits = FlagsFromASN(p.get_wm_flags().get_flags(), s);
      break;
    case P::wm_trans::index: {
      TERM::RadioCommandWMTrans const& c = p.get_wm_trans();
      s.type = WM_TRANS;
      fits = FlagsFromASN(c.get_flags(), s);
      holder(c.get_ip(), c.get_ssrc().getValue());
      break;
    }
    case P::wm_quality::index:
      s.type = WM_RADIO_QUALITY;
      // The quality arrives as text. Text that is not a number decodes as 0.0.
      s.quality = static_cast<float>(std::atof(p.get_wm_quality().get_bss_val().c_str()));
      break;
    case P::wm_chan::index: {
      TERM::RadioCommandWMChan const& c = p.get_wm_chan();
      s.type = WM_CHAN;
      FreqFromASN(c.get_freq(), s);
      s.rte = c.get_rte().asInt();
      s.squelshe = c.get_squelshe().asInt();
      break;
    }
    case P::wm_selcall::index:
      s.type = WM_SEL_CALL_TRANS;
      selcall(p.get_wm_selcall());
      break;
    case P::wm_remote::index:
      s.type = WM_SELECT_RC_CHAN;
      RemoteFromASN(p.get_wm_remote().get_remote(), s);
      break;
    case P::wm_standby::index: {
      TERM::RadioCommandWMStandby const& c = p.get_wm_standby();
      s.type = WM_STANDBY;
      s.standby_state_channel = c.get_state_channel().asInt();
      s.standby_group = static_cast<int>(c.get_group().getValue());
      s.standby_state_receiver = c.get_state_receiver().asInt();
      break;
    }
    default:
      // At most one row matches, since each alternative index appears once in the table.
      for (const GwFlagCommand& c : gw_flag_commands) {
        if (c.index != p.currentSelection()) continue;
        s.type = c.type;
        fits = FlagsFromASN((p.*c.get)().get_flags(), s);
      }
      break;
  }
  // Both checks must pass. For example, a well-formed address with priority 16 still gives -1.
  return dotted && fits ? 0 : -1;
}

// The status is refused only for its priority: every other status field comes from a constrained
// TERM type.
bool Carried(TERM::ZarnRadioStatus const& st) { return Fits(st.get_flags()); }

int DecodeASN(TERM::ZarnRadioStatus const& st, ZarnRadioState& s) {
  // The check comes before any write, so a refused status leaves `s` exactly as it was.
  if (!Carried(st)) return -1;
  s.type = 0;
  // The Fits result is ignored here because Carried has already passed.
  FlagsFromASN(st.get_flags(), s);
  FreqFromASN(st.get_freq(), s);
  s.rte = st.get_rte().asInt();
  s.squelshe = st.get_squelshe().asInt();
  RemoteFromASN(st.get_remote(), s);
  s.standby_state_channel = st.get_standby_state_channel().asInt();
  s.standby_group = static_cast<int>(st.get_standby_group().getValue());
  s.standby_state_receiver = st.get_standby_state_receiver().asInt();
  return 0;
}

// Every field passes through a clamp, so a state holding the -1 markers still encodes: rte -1 goes
// as 0 and standby_group 300 as 0.
int EncodeStatusASN(ZarnRadioState const& s, TERM::RtpRadioRequest& req) {
  TERM::ZarnRadioStatus st;
  FlagsToASN(s, st.set_flags());
  FreqToASN(s, st.set_freq());
  RemoteToASN(s, st.set_remote());
  RteToASN(s.rte, st.set_rte());
  SquelsheToASN(s.squelshe, st.set_squelshe());
  StandbyToASN(s.standby_state_channel, st.set_standby_state_channel());
  st.set_standby_group(Within(s.standby_group, 0, 255, 0));
  StandbyToASN(s.standby_state_receiver, st.set_standby_state_receiver());
  // The status is stored under the zarn alternative of RadioStatus.
  req.set_status(TERM::RadioStatus(TERM::RadioStatus::zarn::index, st));
  return 0;
}

// The status always comes from `radio` and the modifier from `r`. A type with no case and no table
// row leaves the params as set_params created them.
int EncodeASN(ZarnRadioState const& radio, ZarnRadioState const& r, TERM::RtpRadioRequest& req) {
  EncodeStatusASN(radio, req);

  TERM::ZarnRadioModifier m;
  // The modifier names r's source. DecodeASN reads this address back into source_addr, and a text
  // AddrText could not produce fails its dotted-quad check.
  m.set_addr().set_session_addr(AddrText(r.source_addr));
  m.set_addr().set_session_ssrc(r.source_ssrc);

  // A selective call, of the gateway or of the workstation.
  const auto selcall = [&](auto& c) {
    FlagsToASN(r, c.set_flags());
    c.set_ip(AddrText(r.session_addr));
    c.set_ssrc(r.session_ssrc);
    // The length is bounded by strnlen, so a text filling all SIG_PROTO_CALLER_ID_MAX bytes
    // without a terminator is sent without over-reading.
    c.set_cid(std::string(r.text, ::strnlen(r.text, SIG_PROTO_CALLER_ID_MAX)));
  };

  typedef TERM::ZarnRadioModifierParams P;
  P& p = m.set_params();
  switch (r.type) {
    case GW_ADJUST_CHAN:
      FreqToASN(r, p.select_gw_set_freq().set_freq());
      break;
    case GW_SEL_CALL:
      selcall(p.select_gw_set_selcall());
      break;
    case GW_SELECT_RC_CHAN:
      RemoteToASN(r, p.select_gw_set_remote().set_remote());
      break;
    case GW_ADJUST_SQUELSHE:
      SquelsheToASN(r.squelshe, p.select_gw_set_squelshe().set_squelshe());
      break;
    case GW_ADJUST_RTE:
      RteToASN(r.rte, p.select_gw_set_rte().set_rte());
      break;
    case GW_ADJUST_STANDBY:
      StandbyToASN(r.standby_state_channel, p.select_gw_set_standby().set_state());
      break;
    case WM_FLAG:
      FlagsToASN(r, p.select_wm_flags().set_flags());
      break;
    case WM_TRANS: {
      TERM::RadioCommandWMTrans& c = p.select_wm_trans();
      FlagsToASN(r, c.set_flags());
      c.set_ip(AddrText(r.session_addr));
      c.set_ssrc(r.session_ssrc);
      break;
    }
    case WM_RADIO_QUALITY:
      p.select_wm_quality().set_bss_val(FloatText(r.quality));
      break;
    case WM_CHAN: {
      TERM::RadioCommandWMChan& c = p.select_wm_chan();
      FreqToASN(r, c.set_freq());
      SquelsheToASN(r.squelshe, c.set_squelshe());
      RteToASN(r.rte, c.set_rte());
      break;
    }
    case WM_SEL_CALL_TRANS:
      selcall(p.select_wm_selcall());
      break;
    case WM_SELECT_RC_CHAN:
      RemoteToASN(r, p.select_wm_remote().set_remote());
      break;
    case WM_STANDBY: {
      TERM::RadioCommandWMStandby& c = p.select_wm_standby();
      StandbyToASN(r.standby_state_channel, c.set_state_channel());
      c.set_group(Within(r.standby_group, 0, 255, 0));
      StandbyToASN(r.standby_state_receiver, c.set_state_receiver());
      break;
    }
    default:
      for (const GwFlagCommand& c : gw_flag_commands)
        if (c.type == r.type) FlagsToASN(r, (p.*c.select)().set_flags());
      break;
  }
  // The modifier is wrapped as the zarn alternative of RadioModifier, next to the status set
  // earlier.
  req.set_request(TERM::RadioModifier(TERM::RadioModifier::zarn::index, m));
  return 0;
}

// The bounds match the ranges that Within applies on the TERM side: squelch 0 to 2, RTE 0 to 7 and
// standby 0 to 1. Only upper bounds are tested. Types not listed carry no enumerated byte and
// pass.
bool ProtoValuesInRange(sig_proto const& p) {
  switch (p.type) {
    case GW_ADJUST_SQUELSHE:
      return p.gw_adjust_squelsh.squelsh <= 2;
    case GW_ADJUST_RTE:
      return p.gw_adjust_rte.rte <= 7;
    case GW_ADJUST_STANDBY:
      return p.gw_adjust_standby.state <= 1;
    case WM_CHAN:
      return p.wm_chan.squelsh <= 2 && p.wm_chan.rte <= 7;
    case WM_STANDBY:
      return p.wm_standby.state <= 1 && p.wm_standby.receiver_state <= 1;
    default:
      return true;
  }
}

}  // namespace RTPSignalling
