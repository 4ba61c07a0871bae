// The alignment state machine and the basic error correction in service.
#include "signalling/ss7/slc.h"

#include "runtime/ext_output.h"

#include <iostream>

namespace SS7 {

// The old state is left before the new one is entered. Leaving any state but idle cancels the
// running timer, and re-entering the same state runs its entry again.
void SLC::next_state(State& s) {
  if (trace.state)
    std::clog << ext::shortinfo(this) << ": change state from \"" << state_name(current->get_state_id()) << "\" to \""
              << state_name(s.get_state_id()) << "\"" << std::endl;
  current->on_leave(*this);
  current = &s;
  s.on_enter(*this);
}

void SLC::reset() {
  // Only the occupied entries, counted from rtb_oldest, need clearing; every other entry is
  // already empty.
  for (std::int32_t k = 0; k < rtb_count_; ++k) rtb[rtb_oldest + k].clear();
  rtb_oldest = 0;
  rtb_last = 127;
  rtb_count_ = 0;
  nack_pending = bad_bsn = bad_fib = false;
  bsn_own = 127;
  fsn_own = 127;
  bib_own = true;
  fib_own = true;
}

void SLC::make_expected() {
  // fsn_expected is the FSN of the last accepted MSU, so the next MSU in sequence carries
  // fsn_expected + 1.
  fsn_expected = bsn_own;
  bib_expected = bib_own;
  fib_expected = fib_own;
}

// ---- Entering and leaving states ----

void SLC::on_enter(IdleState&) {
  // Every entry into idle reports deactivation with an error status, including local deactivation
  // and timer expiries.
  reset();
  sios();
  Protocol::on_deactivate(
      Smart_pointer<Internal_protocol_status>(new Protocol_status_error(this, "impossible phasing")));
}

void SLC::on_enter(NotAlignedState&) {
  // T2 bounds how long the link sends SIO waiting for the peer.
  reset();
  set(T2);
  sio();
}

void SLC::on_enter(AlignedState&) {
  set(T3);
  if (trace.timers) std::clog << ext::header(this) << "set T3" << std::endl;
  if (emergency)
    sie();
  else
    sin();
}

void SLC::on_enter(ProvingState&) {
  // Emergency alignment chooses the short T4e and SIE, normal alignment T4n and SIN.
  if (emergency) {
    set(T4e);
    sie();
  } else {
    set(T4n);
    sin();
  }
  if (trace.timers) std::clog << ext::header(this) << "set T4" << std::endl;
}

void SLC::on_enter(AlignedReadyState&) {
  set(T1);
  fisu();
}

void SLC::on_enter(WorkedState&) {
  // Entry clears the TB and the sequence state. process_tb then only sends another FISU before
  // activation is reported.
  if (!tb.empty()) {
    std::cerr << ext::header(this) << "discard " << tb.count() << " msu in TB" << std::endl;
    tb.clear();
  }
  reset();
  fisu();
  process_tb();
  Protocol::on_activate();
}

void SLC::on_leave(State&) { timer.reset(); }

// ---- Alignment ----

void SLC::lssu(IdleState&, Indication i) {
  // A peer's SIO or SIN/SIE starts alignment even from idle, without local_activate.
  if (i == SIO)
    next_state(aligned_state);
  else if (i == SIN || i == SIE)
    next_state(proving_state);
}

void SLC::lssu(NotAlignedState&, Indication i) {
  if (i == SIO)
    next_state(aligned_state);
  else if (i == SIN || i == SIE)
    next_state(proving_state);
}

void SLC::lssu(AlignedState&, Indication i) {
  // SIO and SIOS are ignored in aligned; only SIN or SIE moves on.
  if (i == SIN || i == SIE) next_state(proving_state);
}

void SLC::lssu(ProvingState&, Indication i) {
  // Any other status, SIO and SIOS included, ends proving.
  if (i != SIN && i != SIE) next_state(idle_state);
}

void SLC::fisu(ProvingState&) { next_state(worked_state); }

void SLC::msu(ProvingState&, Packet&) { next_state(worked_state); }

void SLC::on_T1(Timer*) {
  if (trace.timers) std::clog << ext::header(this) << "T1 expired" << std::endl;
  next_state(idle_state);
}

void SLC::on_T2(Timer*) {
  if (trace.timers) std::clog << ext::header(this) << "T2 expired" << std::endl;
  next_state(idle_state);
}

void SLC::on_T3(Timer*) {
  if (trace.timers) std::clog << ext::header(this) << "T3 expired" << std::endl;
  next_state(idle_state);
}

void SLC::on_T4(Timer*) {
  if (trace.timers) std::clog << ext::header(this) << "T4 expired." << std::endl;
  // Proving ends by T4 expiring; the peer's FISU or MSU can also end it earlier, straight to
  // worked.
  next_state(aligned_ready_state);
}

void SLC::on_T7(Timer*) {
  if (trace.timers) std::clog << ext::header(this) << "T7 expired: " << rtb_count_ << " packets in RTB." << std::endl;
  // The RTB made no progress for the T7 period, which starts at the first unacknowledged MSU or at
  // the last advance.
  next_state(idle_state);
}

// ---- In service ----

void SLC::lssu(WorkedState&, Indication i) {
  std::cerr << ext::header(this) << "receive lssu: " << i << " " << DumpPtr{this} << std::endl;
  // Any LSSU in service takes the link out.
  next_state(idle_state);
}

void SLC::message(WorkedState&, Packet& p) {
  if (!acceptable_msu(p)) return;
  put_to_tb(p);
  process_tb();
}

void SLC::fisu(WorkedState&) {
  make_expected();
  if (fibr != bib_expected) {
    unexpected_fib();
    return;
  }
  nack_pending = bad_fib = false;
  if (!process_bsnr()) return;
  // A FISU announcing an FSN other than the last accepted one means an MSU was lost.
  if (fsnr != fsn_expected) nack();  // the peer sent an MSU we never saw
}

void SLC::msu(WorkedState&, Packet& p) {
  make_expected();
  // Example with 5 as the last accepted FSN: FSN 5 is a duplicate and is dropped, FSN 6 is
  // accepted, and FSN 8 is dropped with a nack.
  if (fsnr == fsn_expected) {
    if (trace.msu_processing)
      std::clog << ext::header(this) << "discard msu due to 5.2.2/i Q.702"
                << " fsnr=" << unsigned(fsnr) << " fsnx=" << unsigned(fsn_expected) << std::endl;
    return;
  }
  if (fibr != bib_expected) {
    unexpected_fib();
    return;
  }
  nack_pending = bad_fib = false;
  if (!process_bsnr()) return;
  if (fsnr != fsn_expected + 1) {
    if (trace.msu_processing)
      std::clog << ext::header(this) << "discard msu due to 5.2.2/ii Q.702"
                << " fsnr=" << unsigned(fsnr) << " fsnx=" << unsigned(fsn_expected) << std::endl;
    nack();
    return;
  }
  // The acknowledging FISU goes out before the MSU is passed up.
  ack();
  if (trace.mtp_receive) std::clog << ext::header(this) << " mtp rx" << Octets{p} << std::endl;
  Protocol::on_message(p);
}

void SLC::unexpected_fib() {
  // A first mismatch is only marked, and a second in a row takes the link out. After a nack,
  // mismatches are expected until the retransmission arrives.
  if (nack_pending) {
    // The retransmission has not reached us yet: only take the acknowledgement.
    process_bsnr();
  } else if (bad_fib) {
    if (trace.msu_processing)
      std::cerr << ext::header(this) << "bad start of a retransmission: " << DumpPtr{this} << std::endl;
    next_state(idle_state);
  } else {
    bad_fib = true;
  }
}

bool SLC::process_bsnr() {
  if (!((rtb_oldest - 1) <= bsnr <= rtb_last)) {
    // A first failed check is tolerated and reports the link as still in service; a second in a
    // row takes it out.
    if (!bad_bsn) {
      bad_bsn = true;
      return true;
    }
    if (trace.msu_processing)
      std::cerr << ext::header(this) << "bad su acknowledgement received: " << DumpPtr{this} << std::endl;
    next_state(idle_state);
    return false;
  }
  bad_bsn = false;
  // Entries up to and including bsnr are freed. Example: rtb_oldest 3 and bsnr 5 clear 3, 4 and 5,
  // leaving rtb_oldest at 6 and the count 3 lower.
  const Seq next = bsnr + 1;
  const bool advances = next != rtb_oldest;
  if (advances) set(T7);
  while (rtb_oldest != next) {
    rtb[rtb_oldest].clear();
    --rtb_count_;
    ++rtb_oldest;
  }
  if (rtb_count_ == 0) timer.reset();
  // A BIB that differs from the own FIB is the peer's negative acknowledgement.
  if (bibr != fib_expected) {
    retransmit();  // the peer asks for everything it has not acknowledged
  } else if (advances) {
    // Room in the RTB again: MSUs waiting in the TB go out now rather than
    // at the next MSU from level 3, which may never come.
    drain_tb();
  }
  // Callers stop handling the unit when this is false.
  return in_service();
}

void SLC::ack() {
  bsn_own = fsnr;
  if (trace.msu_processing) std::cerr << ext::header(this) << "ack!" << std::endl;
  fisu();
}

void SLC::nack() {
  // bib_expected follows the flipped BIB, so later FIB checks compare against the new value, and
  // the FISU carries it to the peer.
  bib_own = !bib_own;
  bib_expected = bib_own;
  nack_pending = true;
  fisu();
  ++stats.negative_acks;
  if (trace.msu_processing) std::cerr << ext::header(this) << "nack!" << std::endl;
}

void SLC::retransmit() {
  if (trace.msu_processing)
    std::cerr << ext::header(this) << "retransmit"
              << " rtb=" << rtb_count_ << std::endl;
  ++stats.retransmissions;
  // fsn_own and rtb_last drop to one before the oldest, so drain_tb gives the resent MSUs the same
  // FSNs again. fib_own takes the peer's new BIB. Example: an RTB of FSNs 4, 5 and 6 goes back as
  // 6, 5, 4 to the TB's front, then leaves again as 4, 5, 6.
  fsn_own = rtb_oldest - 1;
  fib_own = bibr;
  // Newest first to the TB's front, so that the TB starts in FSN order.
  Seq at = rtb_last;
  for (std::int32_t k = 0; k < rtb_count_; ++k, --at) {
    if (!tb.append(rtb[at]))
      std::cerr << ext::header(this) << "no space in TB buffer for retransmission, msu lost: " << rtb[at] << std::endl;
    rtb[at].clear();
  }
  rtb_last = fsn_own;
  rtb_count_ = 0;
  process_tb();
}

}  // namespace SS7
