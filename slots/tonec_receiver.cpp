/*
 * Drives the tone device of a time slot: DTMF and IVA detectors, DTMF rejection, echo cancelling,
 * and a tone generator that plays DTMF digit sequences, a repeating audible call tone and SELCAL.
 * TonecReceiver keeps per-receiver flags and one timer, and calls the single TonecReceiverService.
 * The service packs fixed-layout records and issues device ioctls. Several receivers can sit on
 * one time slot, and the detectors belong to the time slot, so switching one off is skipped while
 * another receiver still has it on. Device event records come back through dispatch, which picks
 * the receivers by time slot, detector state and enable id, and hands each one tonec_event.
 */
#include "slots/tonec_receiver.h"

#include "platform/device.h"
#include "platform/dtmf.h"
#include "runtime/errno_text.h"
#include "slots/device_names.h"

#include <fcntl.h>
#include <poll.h>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace Hardware {

using namespace unit_record;

namespace {

// Requests whose argument is only the time slot get it in the pointer argument itself, not through
// a record.
void* by_value(std::uint32_t ts) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(ts)); }

// Keeps the low 16 bits only, so callers check the range first with fits_16_bits.
std::uint16_t low16(int v) { return static_cast<std::uint16_t>(v); }

// An amplitude or frequency the generator's 16-bit field holds: one beyond
// it would be sent as another one (65536 as silence, 66233 Hz as 697 Hz).
bool fits_16_bits(int v) { return v >= 0 && v <= 0xFFFF; }

// A duration the controller gave, or the default when it gave none or one
// outside what the loop's timers take.
unsigned duration(bool present, int ms) {
  // Example: absent, -5 or a value above max_duration_ms all give default_duration_ms; 80 gives
  // 80.
  if (!present || ms < 0 || ms > TonecReceiver::max_duration_ms) return TonecReceiver::default_duration_ms;
  return static_cast<unsigned>(ms);
}

// An IVA detection: the code shifted right by 8 (arithmetic) is 1..21.
bool is_iva_code(std::uint32_t code) {
  // Example: code 0x0305 gives 3 and counts as IVA; code 0x0035 gives 0 and does not.
  const std::int32_t hi = static_cast<std::int32_t>(code) >> 8;
  return hi >= 1 && hi <= 21;
}

}  // namespace

// ---------------------------------------------------------------- receiver

TonecReceiver::TonecReceiver() : link(this) {}

// Clears the timer first, so no pending digit or wait-tone step calls back into a receiver being
// destroyed.
TonecReceiver::~TonecReceiver() { timer.reset(); }

bool TonecReceiver::configureDTMF(LGCP::DTMFParams const& params) {
  return TonecReceiverService::instance().configureDTMF(tonec_timeslot(), params);
}

bool TonecReceiver::enableDTMF(bool on) {
  // The service makes no call when the detector state already matches `on`. dtmf_enabled records
  // what the controller asked for and changes only on success.
  const bool ok = TonecReceiverService::instance().enableDTMF(*this, on);
  if (ok) dtmf_enabled = on;
  return ok;
}

bool TonecReceiver::disableDTMF() { return enableDTMF(false); }

namespace {
// Another receiver of ts for which `pred` holds: the detectors are the time
// slot's, and one still in use by it is not switched off. A live receiver
// does not count one whose unit vanished: what that unit had on is not what
// a unit come back under its number has on.
template <class Pred>
TonecReceiver* other(const TonecReceiver* self, std::uint32_t ts, Pred pred) {
  return UnitReceiverLink<TonecReceiver>::other(
      self, ts, [](TonecReceiver& c) { return c.tonec_timeslot(); },
      [&](const TonecReceiver& c) { return (self->tonec_retired() || !c.tonec_retired()) && pred(c); });
}
}  // namespace

bool TonecReceiver::enableDTMFReject(bool on) {
  // Switching off while another receiver on the time slot still has rejection on only clears this
  // receiver's flag. The device stays as it is and the call reports success.
  if (!on && other(this, tonec_timeslot(), [](const TonecReceiver& c) { return c.dtmf_reject_enabled; })) {
    dtmf_reject_enabled = false;
    return true;
  }
  const bool ok = TonecReceiverService::instance().enableDTMFReject(tonec_timeslot(), on);
  if (ok) dtmf_reject_enabled = on;
  return ok;
}

// No flag is kept for echo cancelling, so CleanBeforeDestroy leaves it as it is.
bool TonecReceiver::echoCancel(bool on) { return TonecReceiverService::instance().echoCancel(tonec_timeslot(), on); }

bool TonecReceiver::configureIVA(LGCP::IVAParams const& params) {
  return TonecReceiverService::instance().configureIVA(*this, params);
}

bool TonecReceiver::enableIVA(bool on) {
  // Same sharing rule as DTMF rejection. Here the other receiver's iva_state, the device-side
  // state the service sets, decides, and both local flags are cleared without an ioctl.
  if (!on && other(this, tonec_timeslot(), [](const TonecReceiver& c) { return c.iva_state; })) {
    iva_enabled = iva_state = false;
    return true;
  }
  const bool ok = TonecReceiverService::instance().enableIVA(*this, on);
  if (ok) iva_enabled = on;
  return ok;
}

bool TonecReceiver::enableToneGenerator(std::uint16_t freq1, std::uint16_t freq2, std::uint16_t amp1,
                                        std::uint16_t amp2) {
  const bool ok = TonecReceiverService::instance().enableToneGenerator(tonec_timeslot(), freq1, freq2, amp1, amp2);
  // All four zero means the generator is off. enableSilence sends nonzero frequencies, so silence
  // still counts as on, and CleanBeforeDestroy switches it off.
  if (ok) generator_on = freq1 || freq2 || amp1 || amp2;
  return ok;
}

bool TonecReceiver::enableSilence() { return enableToneGenerator(1000, 1000, 0, 0); }

bool TonecReceiver::disableToneGenerator(bool force) {
  // Without force, a call only stops a running digit sequence and returns false when none runs.
  if (!force && !dtmf_transmit) return false;
  // Whatever runs on the timer (digits or wait tone) would switch the
  // generator on again.
  timer.reset();
  dtmf_transmit = false;
  return enableToneGenerator(0, 0, 0, 0);
}

bool TonecReceiver::translateDTMF(LGCP::TranslateDtmfParams const& params) {
  // An absent amplitude is checked as 0 here; the default amplitude replaces it only when the
  // digit plays.
  const int amp1 = params.amp1_isPresent() ? params.get_amp1().getValue() : 0;
  const int amp2 = params.amp2_isPresent() ? params.get_amp2().getValue() : 0;
  // Cut to 16 bits an amplitude would sound as another one (65536 as
  // silence): refused, and a running sequence goes on unchanged.
  if (!fits_16_bits(amp1) || !fits_16_bits(amp2)) {
    std::cerr << "DTMF_DIAL fail:"
              << " timeslot=" << tonec_timeslot() << " amplitude out of range:" << amp1 << " " << amp2 << std::endl;
    return false;
  }
  // Every digit is checked before anything is stored, so a bad frequency leaves the current
  // sequence untouched.
  for (const LGCP::DualTone& d : params.get_digits()) {
    const int f1 = d.get_freq1().getValue();
    const int f2 = d.get_freq2().getValue();
    if (!fits_16_bits(f1) || !fits_16_bits(f2)) {
      std::cerr << "DTMF_DIAL fail:"
                << " timeslot=" << tonec_timeslot() << " frequency out of range:" << f1 << " " << f2 << std::endl;
      return false;
    }
  }
  // A running sequence takes the new digits at its next pause end, because OnPauseFinished reads
  // dtmf_digits afresh each time.
  dtmf_digits = params;
  if (dtmf_transmit) return true;
  dtmf_transmit = true;
  // Plays the first digit at once. Example with two digits: tone 1, pause, tone 2, pause, then the
  // generator goes off and completion is reported.
  OnPauseFinished();
  return true;
}

void TonecReceiver::OnPauseFinished() {
  auto& digits = dtmf_digits.ref_digits();
  // An empty list ends the sequence, including one started with no digits at all: the generator
  // goes off and tone_gen_complete reports it.
  if (digits.size() == 0) {
    disableToneGenerator(true);
    tone_gen_complete();
    return;
  }
  const LGCP::DualTone& d = digits[0];
  const std::uint16_t amp1 = dtmf_digits.amp1_isPresent() ? low16(dtmf_digits.get_amp1().getValue()) : default_dtmf_amp;
  const std::uint16_t amp2 = dtmf_digits.amp2_isPresent() ? low16(dtmf_digits.get_amp2().getValue()) : default_dtmf_amp;
  enableToneGenerator(low16(d.get_freq1().getValue()), low16(d.get_freq2().getValue()), amp1, amp2);
  // The played digit is removed, so the list always holds only the digits still to come.
  digits.erase(digits.begin());
  const unsigned ms = duration(dtmf_digits.toneDuration_isPresent(),
                               dtmf_digits.toneDuration_isPresent() ? dtmf_digits.get_toneDuration().getValue() : 0);
  // The tone and pause steps hand control back and forth through the single timer until the list
  // runs out.
  timer.set(ms, &TonecReceiver::OnToneFinished, this);
}

void TonecReceiver::OnToneFinished() {
  // Amplitudes drop to zero for the pause between digits, and the generator stays set up.
  enableSilence();
  const unsigned ms = duration(dtmf_digits.pauseDuration_isPresent(),
                               dtmf_digits.pauseDuration_isPresent() ? dtmf_digits.get_pauseDuration().getValue() : 0);
  timer.set(ms, &TonecReceiver::OnPauseFinished, this);
}

void TonecReceiver::activateAudibleCall() {
  // The wait tone takes the timer: a digit sequence in progress ends here,
  // or it would block the cancel and every later sequence.
  if (dtmf_transmit) {
    dtmf_transmit = false;
    dtmf_digits.ref_digits().clear();
  }
  OnAudibleCallTone();
}

void TonecReceiver::OnAudibleCallTone() {
  // The tone plays for audible_call_on_ms, then silence for audible_call_off_ms, repeating until
  // cancelAudibleCall or a timer reset stops it.
  enableToneGenerator(audible_call_freq, 0, audible_call_amp, audible_call_amp);
  timer.set(audible_call_on_ms, &TonecReceiver::OnAudibleCallSilence, this);
}

void TonecReceiver::OnAudibleCallSilence() {
  enableSilence();
  timer.set(audible_call_off_ms, &TonecReceiver::OnAudibleCallTone, this);
}

void TonecReceiver::cancelAudibleCall() {
  // While a digit sequence owns the timer, there is no wait tone to cancel, and touching the timer
  // would cut the digits off.
  if (dtmf_transmit) return;
  timer.reset();
  enableToneGenerator(0, 0, 0, 0);
}

bool TonecReceiver::translateSelcal(TERM::SelcalCommand const& cmd) {
  return TonecReceiverService::instance().translateSelcal(*this, cmd);
}

void TonecReceiver::CleanBeforeDestroy() {
  // A wait tone, digit or tone left on would go on sounding on the time
  // slot, into whatever slot gets it next.
  if (generator_on) disableToneGenerator(true);
  // A detector another receiver of the time slot still has on stays on.
  if (dtmf_enabled && !other(this, tonec_timeslot(), [](const TonecReceiver& c) { return c.tonec_state; }))
    disableDTMF();
  // enableIVA(false) itself keeps the detector on for another receiver that still uses it.
  if (iva_enabled) enableIVA(false);
  if (dtmf_reject_enabled) enableDTMFReject(false);
}

// ---------------------------------------------------------------- service

TonecReceiverService& TonecReceiverService::instance() {
  // Built on first use and shared by every receiver, so one device descriptor serves all time
  // slots.
  static TonecReceiverService service;
  return service;
}

namespace {
// Device name source, open flags (read-only, non-blocking, close-on-exec), open-failure text,
// short name, event handler name and the size of one event record.
const UnitService::Device tonec_device{
    GetDTMFDevName, O_RDONLY | O_NONBLOCK | O_CLOEXEC, "open tonec fail, DTMF proceeding disabled: ",
    "tonec",        "TonecReceiverService::OnEvent",   dtmf::EVENT_SIZE,
};
// Each event record must fit the buffer that UnitService reads into.
static_assert(dtmf::EVENT_SIZE <= UnitService::max_record_size, "tonec event record");
}  // namespace

TonecReceiverService::TonecReceiverService() : UnitService(tonec_device) {}

bool TonecReceiverService::configureDTMF(std::uint32_t ts, LGCP::DTMFParams const& params) {
  // Opens the device if needed; when that fails, nothing is configured and false is returned.
  if (!ensure_open("configure DTMF fail: (interface not opened)", ts)) return false;
  const unsigned twist = params.get_threshold().get_twist().getValue();
  const unsigned ratio = params.get_threshold().get_ratio().getValue();
  const unsigned noise = params.get_threshold().get_noise().getValue();
  const unsigned silence = params.get_level().get_silence().getValue();
  std::uint8_t rec[dtmf::CONFIGURE_SIZE];
  // Record layout: time slot at 0, then twist, ratio, silence and noise as 32-bit fields at 4, 8,
  // 12 and 16.
  put32(rec, 0, ts);
  put32(rec, 4, twist);
  put32(rec, 8, ratio);
  put32(rec, 12, silence);
  put32(rec, 16, noise);
  if (platform::dev_ioctl(fd.lowlevel_fd(), dtmf::DTMF_CONFIGURE_DETECTOR, rec) < 0) {
    const int e = errno;
    std::cerr << "DTMF_CONFIGURE_DETECTOR fail:"
              << " timeslot=" << ts << FailTail{e} << std::endl;
    return false;
  }
  std::clog << "DTMF_CONFIGURE_DETECTOR"
            << " ts=" << ts << " twist=" << twist << " ratio=" << ratio << " noise=" << noise << " silence=" << silence
            << std::endl;
  return true;
}

bool TonecReceiverService::enableDTMF(TonecReceiver& r, bool on) {
  if (r.tonec_state == on) return true;
  const std::uint32_t ts = r.tonec_timeslot();
  if (on) {
    // Each enable gets a fresh id. dispatch drops DTMF events carrying the id of an earlier
    // enable.
    const std::uint32_t id = next_id();
    std::uint8_t rec[dtmf::ENABLE_SIZE];
    put32(rec, 0, ts);
    put32(rec, 4, id);
    if (platform::dev_ioctl(fd.lowlevel_fd(), dtmf::DTMF_ENABLE_DETECTOR, rec) < 0) {
      const int e = errno;
      std::cerr << "DTMF_ENABLE_DETECTOR fail:"
                << " timeslot=" << ts << " id=" << id << FailTail{e} << std::endl;
      return false;
    }
    // The id and state are stored only after the device accepted the enable.
    r.dtmf_id = id;
    r.tonec_state = true;
    std::cerr << "DTMF_ENABLE_DETECTOR done:"
              << " timeslot=" << ts << " id=" << id << std::endl;
    return true;
  }
  // Disabling takes only the time slot, passed by value.
  if (platform::dev_ioctl(fd.lowlevel_fd(), dtmf::DTMF_DISABLE_DETECTOR, by_value(ts)) < 0) {
    const int e = errno;
    std::cerr << "DTMF_DISABLE_DETECTOR fail:"
              << " timeslot=" << ts << FailTail{e} << std::endl;
    return false;
  }
  r.tonec_state = false;
  std::cerr << "DTMF_DISABLE_DETECTOR done:"
            << " timeslot=" << ts << std::endl;
  return true;
}

// Shared by the requests whose only argument is the time slot: it logs name and suffix together,
// e.g. "IVA_DETECTOR_ENABLE".
bool TonecReceiverService::simple(std::uint32_t ts, unsigned long request, const char* name, const char* suffix) {
  if (platform::dev_ioctl(fd.lowlevel_fd(), request, by_value(ts)) < 0) {
    const int e = errno;
    std::cerr << name << suffix << " fail:"
              << " timeslot=" << ts << FailTail{e} << std::endl;
    return false;
  }
  std::clog << name << suffix << "[" << ts << "] ok" << std::endl;
  return true;
}

bool TonecReceiverService::echoCancel(std::uint32_t ts, bool on) {
  return simple(ts, on ? dtmf::CHANNEL_LMS_ON : dtmf::CHANNEL_LMS_OFF, "CHANNEL_LMS", on ? "_ON" : "_OFF");
}

bool TonecReceiverService::enableDTMFReject(std::uint32_t ts, bool on) {
  return simple(ts, on ? dtmf::DTMF_REJECTION_ENABLE : dtmf::DTMF_REJECTION_DISABLE, "DTMF_REJECTION",
                on ? "_ENABLE" : "_DISABLE");
}

bool TonecReceiverService::enableIVA(TonecReceiver& r, bool on) {
  const bool ok = simple(r.tonec_timeslot(), on ? dtmf::IVA_DETECTOR_ENABLE : dtmf::IVA_DETECTOR_DISABLE,
                         "IVA_DETECTOR", on ? "_ENABLE" : "_DISABLE");
  // iva_state follows the device; TonecReceiver::enableIVA sets iva_enabled for the request.
  if (ok) r.iva_state = on;
  return ok;
}

bool TonecReceiverService::enableToneGenerator(std::uint32_t ts, std::uint16_t freq1, std::uint16_t freq2,
                                               std::uint16_t amp1, std::uint16_t amp2) {
  std::uint8_t rec[dtmf::DIAL_SIZE];
  // Record layout: time slot at 0, then frequency 1, frequency 2, amplitude 1 and amplitude 2 as
  // 16-bit fields at 4, 6, 8 and 10.
  put32(rec, 0, ts);
  put16(rec, 4, freq1);
  put16(rec, 6, freq2);
  put16(rec, 8, amp1);
  put16(rec, 10, amp2);
  if (platform::dev_ioctl(fd.lowlevel_fd(), dtmf::DTMF_DIAL, rec) < 0) {
    const int e = errno;
    std::cerr << "DTMF_DIAL fail:"
              << " timeslot=" << ts << FailTail{e} << std::endl;
    return false;
  }
  return true;
}

bool TonecReceiverService::configureIVA(TonecReceiver& r, LGCP::IVAParams const& params) {
  const std::uint32_t ts = r.tonec_timeslot();
  if (!ensure_open("configure IVA fail: (interface not opened)", ts)) return false;
  const int level = params.get_det_lvl_dB().getValue();
  std::uint8_t rec[dtmf::IVA_CONFIGURE_SIZE];
  put32(rec, 0, ts);
  // A negative level keeps its two's-complement bits in the 32-bit field.
  put32(rec, 4, static_cast<std::uint32_t>(level));
  if (platform::dev_ioctl(fd.lowlevel_fd(), dtmf::IVA_CONFIGURE_DETECTOR, rec) < 0) {
    const int e = errno;
    std::cerr << "IVA_CONFIGURE_DETECTOR fail:"
              << " timeslot=" << ts << FailTail{e} << std::endl;
    return false;
  }
  std::clog << "IVA_CONFIGURE_DETECTOR"
            << " ts=" << ts << " det_lvl_dB=" << level << std::endl;
  return true;
}

bool TonecReceiverService::translateSelcal(TonecReceiver& r, TERM::SelcalCommand const& cmd) {
  const std::uint32_t ts = r.tonec_timeslot();
  const std::string& signs = cmd.get_signs();
  // At least four signs are needed, and only the first four are sent; any more are ignored.
  if (signs.size() < 4) {
    std::cerr << "SELCAL_DIAL fail:"
              << " timeslot=" << ts << " incorect signs:" << signs << std::endl;
    return false;
  }
  const int amp = cmd.amp_isPresent() ? cmd.get_amp().getValue() : 12000;
  if (!fits_16_bits(amp)) {
    std::cerr << "SELCAL_DIAL fail:"
              << " timeslot=" << ts << " amplitude out of range:" << amp << std::endl;
    return false;
  }
  // Zero-filled, so bytes past the signs go out as zero.
  std::uint8_t rec[dtmf::SELCAL_SIZE] = {};
  put32(rec, 0, ts);
  put16(rec, 4, static_cast<std::uint16_t>(amp));
  // Copies exactly four bytes from the signs string, which the length check above guarantees.
  std::memcpy(rec + 6, signs.data(), 4);
  if (platform::dev_ioctl(fd.lowlevel_fd(), dtmf::SELCAL_DIAL, rec) < 0) {
    const int e = errno;
    std::cerr << "SELCAL_DIAL fail:"
              << " timeslot=" << ts << FailTail{e} << std::endl;
    return false;
  }
  return true;
}

void TonecReceiverService::dispatch(const std::uint8_t* rec) {
  // Event layout: code, time slot, timestamp and enable id as 32-bit fields at 0, 4, 8 and 12.
  const std::uint32_t code = get32(rec, 0), ts = get32(rec, 4), stamp = get32(rec, 8), id = get32(rec, 12);
  auto fields = [&](std::ostream& os) -> std::ostream& {
    return os << " timestamp=" << stamp << " timeslot=" << ts << " code=" << code << " id=" << id;
  };
  fields(std::clog << "dtmf event: ") << std::endl;
  const auto timeslot_of = UnitReceiverLink<TonecReceiver>::live_timeslot(
      ts, [](TonecReceiver& c) { return c.tonec_timeslot(); },
      [](const TonecReceiver& c) { return c.tonec_retired(); });
  const auto iva_on = [&](const TonecReceiver& c) { return c.iva_state && is_iva_code(code); };
  TonecReceiver* r = UnitReceiverLink<TonecReceiver>::find(
      ts, timeslot_of,
      // Of two receivers on one time slot, the one whose detector sent it.
      [&](const TonecReceiver& c) { return iva_on(c) || (c.tonec_state && id == c.dtmf_id); });
  // No receiver on that time slot matched, so the event is only logged.
  if (!r) {
    std::cerr << "receive tonec event from unknown timeslot " << ts << std::endl;
    return;
  }
  // While the IVA detector is on its detections pass without an id test
  // (its enable hands out none); anything else needs the DTMF detector on
  // and the id of its last enable.
  // The IVA detector is the time slot's: every receiver that has it on
  // gets its detections, as with a voice-processing function two share.
  if (iva_on(*r)) {
    // Every receiver on the time slot with IVA on gets the same detection.
    UnitReceiverLink<TonecReceiver>::each(ts, timeslot_of, iva_on, [&](TonecReceiver& c) {
      c.tonec_event(TonecReceiver::Params{code, stamp});
    });
    return;
  }
  // An event reaching here without DTMF on, or with an id other than the last enable's, is logged
  // and dropped.
  if (!r->tonec_state) {
    fields(std::cerr << "ignore spurious dtmf event (DTMF disabled): ") << std::endl;
    return;
  } else if (id != r->dtmf_id) {
    fields(std::cerr << "ignore spurious dtmf event: ") << " rid=" << r->dtmf_id << std::endl;
    return;
  }
  // Only the receiver whose DTMF detector sent the event gets it.
  r->tonec_event(TonecReceiver::Params{code, stamp});
}

}  // namespace Hardware
