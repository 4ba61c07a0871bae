// What each event does in each state of the link.
#include "signalling/lapd/lapd.h"

#include <iostream>

namespace ISDN {

using namespace lapd_frame;

namespace {
// Labels a frame in the trace by its command/response bit.
const char* kind(bool cmd) { return cmd ? "command" : "response"; }
// Release text used when SABME or DISC retransmission gives up in on_T200A.
const char* const T200_exhausted = "link error (T200 expired N200 times)";
}  // namespace

// ---- requests of layer 3 ---------------------------------------------------

void LAPD::local_activate() {
  // Traced at any log level above zero, while releases need more than one and frames more than
  // three.
  if (log_ > 0) trace() << "DL-ESTABLISH" << std::endl;
  switch (state) {
    case TEI_unassigned:
      // RC is cleared because the TEI procedure counts identity requests in it, and on_T202A
      // compares that count with N202.
      RC = 0;
      on_mdl_assign();
      BeginTeiAssignProcedure();
      // Must follow BeginTeiAssignProcedure, which sets Assign_awaiting_TEI. This state tells
      // mdl_assign that layer 3 is waiting, so a TEI that arrives starts establishment rather than
      // stopping at TEI_assigned.
      change_state(Establish_awaiting_TEI);
      break;
    case Assign_awaiting_TEI:
      // A message while unassigned came here without asking for a TEI: ask
      // now, or the establishment would wait for an answer to nothing.
      if (!T202run) {
        RC = 0;
        BeginTeiAssignProcedure();
      }
      change_state(Establish_awaiting_TEI);
      break;
    case TEI_assigned:
      establish_dl();
      // Set only when layer 3 asked. The recoveries the link starts itself after errors clear it.
      L3Initiated = true;
      change_state(Awaiting_establishment);
      break;
    // Already establishing: the SABME in flight stands and no new one is sent. Only the queue is
    // dropped.
    case Awaiting_establishment:
      discard_queue();
      L3Initiated = true;
      break;
    case Multiple_frame_established:
    case Timer_recovery:
      discard_queue();
      establish_dl();
      L3Initiated = true;
      change_state(Awaiting_establishment);
      break;
    // The TEI-waiting establishment and Awaiting_release ignore a repeated request.
    default:
      break;
  }
}

void LAPD::local_deactivate() {
  if (log_ > 1) trace() << "DL-RELEASE" << std::endl;
  const char* text = "success (deactivated locally)";
  switch (state) {
    case TEI_assigned:
      // No link is up, so the release is reported at once.
      down_success(text);
      break;
    case Awaiting_establishment:
      discard_queue();
      // The DISC is not awaited here. The state drops to TEI_assigned and success is reported now.
      // A UA arriving later lands in TEI_assigned and is reported as error 12, and a T200 expiry
      // there does nothing.
      RC = 0;
      tx_cmd(DISC, 1);
      stop_T203();
      stop_T202();
      start_T200();
      change_state(TEI_assigned);
      down_success(text);
      break;
    case Multiple_frame_established:
      // Awaiting_release then waits for a UA or a DM. Meanwhile on_T200A resends DISC until RC
      // reaches N200, and clearing RC here starts that count.
      discard_queue();
      RC = 0;
      tx_cmd(DISC, 1);
      stop_T203();
      start_T200();
      change_state(Awaiting_release);
      break;
    case Timer_recovery:
      discard_queue();
      RC = 0;
      tx_cmd(DISC, 1);
      start_T200();
      change_state(Awaiting_release);
      break;
    // The TEI-waiting states and Awaiting_release ignore the request.
    default:
      break;
  }
}

// ---- unnumbered frames -----------------------------------------------------

void LAPD::on_SABME(bool cmd, int p) {
  if (log_ > 3) trace() << "SABME " << kind(cmd) << std::endl;
  // reset_sequence runs for every SABME, whatever the state, even one answered with DM or ignored.
  reset_sequence();
  switch (state) {
    case TEI_assigned:
      // Establishable decides whether the peer may bring the link up. When false the peer gets DM
      // and the state stays TEI_assigned.
      if (Establishable) {
        tx_response(UA, p);
        clear_exception();
        start_T203();
        change_state(Multiple_frame_established);
        up();
      } else {
        tx_response(DM, p);
      }
      break;
    case Awaiting_establishment:
      // Both sides sent SABME. The peer's is acknowledged, and the link keeps waiting for the UA
      // to its own.
      tx_response(UA, p);
      break;
    case Awaiting_release:
      tx_response(DM, p);
      break;
    case Multiple_frame_established:
    case Timer_recovery:
      // A peer-initiated re-establishment is reported as error 32. The queue is kept, T200 stops,
      // and the link counts as established again.
      tx_response(UA, p);
      clear_exception();
      on_error(32);
      stop_T200();
      start_T203();
      change_state(Multiple_frame_established);
      up();
      break;
    default:
      break;
  }
}

void LAPD::on_DISC(bool cmd, int p) {
  if (log_ > 3) trace() << "DISC " << kind(cmd) << std::endl;
  switch (state) {
    case TEI_assigned:
    case Awaiting_establishment:
      // There is no link to release, so the peer gets DM.
      tx_response(DM, p);
      break;
    case Awaiting_release:
      // Both sides sent DISC. The peer's is acknowledged, and the link keeps waiting for the UA to
      // its own.
      tx_response(UA, p);
      break;
    case Multiple_frame_established:
    case Timer_recovery: {
      // Built before the steps below, so the status holds the state and timers as the DISC found
      // them.
      Smart_pointer<Internal_protocol_status> s(new Status(*this, "remote error (DISC received)"));
      discard_queue();
      tx_response(UA, p);
      stop_T200();
      stop_T203();
      change_state(TEI_assigned);
      down(s);
      break;
    }
    default:
      break;
  }
}

// Only a UA that completes establishment restarts the numbering; any other
// is reported and changes nothing.
void LAPD::on_UA(bool cmd, int f) {
  if (log_ > 3) trace() << "UA " << kind(cmd) << std::endl;
  switch (state) {
    case TEI_assigned:
    case Multiple_frame_established:
    case Timer_recovery:
      on_error(12);
      break;
    case Awaiting_establishment:
      // A UA with F=0 only reports error 8. The state is kept, so T200 still resends.
      if (!f) {
        on_error(8);
        break;
      }
      reset_sequence();
      stop_T200();
      start_T203();
      change_state(Multiple_frame_established);
      up();
      break;
    case Awaiting_release:
      if (!f) {
        on_error(8);
        break;
      }
      stop_T200();
      change_state(TEI_assigned);
      down_success("success (UA received)");
      break;
    default:
      break;
  }
}

void LAPD::on_DM(bool cmd, int f) {
  if (log_ > 3) trace() << "DM " << kind(cmd) << std::endl;
  // Only a response with F set answers this side's own SABME or DISC.
  bool final_response = !cmd && f;
  switch (state) {
    case TEI_assigned:
      // A DM response with F=0 in TEI_assigned starts establishment when Establishable allows it.
      // Every other DM is ignored in this state.
      if (!cmd && !f && Establishable) {
        establish_dl();
        L3Initiated = true;
        change_state(Awaiting_establishment);
      }
      break;
    case Awaiting_establishment:
    case Awaiting_release:
      if (final_response) {
        Smart_pointer<Internal_protocol_status> s(new Status(*this, "error (DM received)"));
        // The queue is dropped only when establishment failed. A failed release leaves it alone.
        if (state == Awaiting_establishment) discard_queue();
        stop_T200();
        change_state(TEI_assigned);
        down(s);
      }
      break;
    case Multiple_frame_established:
      if (final_response) {
        // A final DM is only reported (error 2), and the link stays established.
        on_error(2);
        break;
      }
      on_error(16);
      establish_dl();
      // Cleared because the link, not layer 3, started this re-establishment.
      L3Initiated = false;
      change_state(Awaiting_establishment);
      break;
    case Timer_recovery:
      // In recovery both kinds of DM re-establish. They differ only in the error code: 2 for a
      // final response, 16 otherwise.
      on_error(final_response ? 2 : 16);
      establish_dl();
      L3Initiated = false;
      change_state(Awaiting_establishment);
      break;
    default:
      break;
  }
}

void LAPD::on_FRMR(bool cmd, int f) {
  if (log_ > 3) trace() << "FRMR " << kind(cmd) << " pf=" << f << std::endl;
  // Any FRMR in the two data states forces re-establishment with error 1024. In other states it is
  // ignored.
  if (state == Multiple_frame_established || state == Timer_recovery) {
    on_error(1024);
    establish_dl();
    L3Initiated = false;
    change_state(Awaiting_establishment);
  }
}

// ---- supervisory frames ----------------------------------------------------

// The three supervisory frames share one procedure per state; they differ
// in what the peer's busy condition becomes and in how N(R) moves the
// timers.
void LAPD::on_supervisory(Supervisory type, bool cmd, int pf, Seq nr) {
  const char* name = type == RR ? "RR " : type == RNR ? "RNR " : "REJ ";
  if (log_ > 3) trace() << name << kind(cmd) << " pf=" << pf << std::endl;
  // In all other states supervisory frames are traced and dropped.
  if (state == Multiple_frame_established)
    established_supervisory(type, cmd, pf, nr);
  else if (state == Timer_recovery)
    recovery_supervisory(type, cmd, pf, nr);
}

void LAPD::established_supervisory(Supervisory type, bool cmd, int pf, Seq nr) {
  // Every supervisory frame sets the peer's busy flag: RNR sets it, and RR and REJ clear it.
  peerBusy = type == RNR;
  // The poll is answered before N(R) is checked, so it is answered even when N(R) is invalid.
  if (cmd && pf) tx_enquiry_response();
  if (!cmd && pf) {
    if (type != RR)
      on_error(1);
    else if (log_ > 3)
      trace() << "receive RR (solicited response) in MFE_EST" << std::endl;
  }
  // An invalid N(R) goes to nr_error, and VA and the timers stay as they were.
  if (!nr_valid(nr)) {
    nr_error();
    return;
  }
  switch (type) {
    case RR:
      // For example, with VA=2 and VS=5, N(R)=5 acknowledges everything, stops T200 and arms T203.
      // N(R)=3 sets VA=3 and restarts T200. N(R)=2 changes nothing.
      if (nr == VS) {
        VA = nr;
        stop_T200();
        start_T203();
      } else if (nr != VA) {
        VA = nr;
        start_T200();
      }
      break;
    case REJ:
      // The timers are reset before retransmission resends from N(R).
      stop_T200();
      start_T203();
      retransmission(nr);
      break;
    case RNR:
      // While the peer is busy, T200 rather than T203 runs, so an expiry moves the link into
      // recovery and polls the peer.
      VA = nr;
      stop_T203();
      start_T200();
      break;
  }
}

// A final response answers the enquiry and ends the recovery: sending
// resumes from its N(R). Anything else only acknowledges.
void LAPD::recovery_supervisory(Supervisory type, bool cmd, int pf, Seq nr) {
  peerBusy = type == RNR;
  if (!cmd && pf) {
    if (!nr_valid(nr)) {
      nr_error();
      return;
    }
    // If the peer is still busy, T200 restarts so it is polled again. Otherwise the link returns
    // to the idle T203 watch.
    if (peerBusy) {
      start_T200();
    } else {
      stop_T200();
      start_T203();
    }
    retransmission(nr);
    change_state(Multiple_frame_established);
    return;
  }
  // A poll is answered, but the link stays in recovery.
  if (cmd && pf) tx_enquiry_response();
  if (nr_valid(nr)) {
    // A valid N(R) moves only VA. The timers keep running the enquiry.
    VA = nr;
    return;
  }
  if (type == RR && log_ > 3) trace() << "receive RR with out of order N(R)" << std::endl;
  nr_error();
}

// ---- information frames ----------------------------------------------------

void LAPD::on_ICOM(Packet& p, int pf, Seq ns, Seq nr) {
  if (state != Multiple_frame_established && state != Timer_recovery) return;
  if (log_ > 3)
    trace() << "I-Command"
            << " pf=" << pf << std::endl;
  bool deliver = false;
  // While busy, the frame is discarded without being counted. Only a poll is answered, with RNR.
  if (ownBusy) {
    if (pf) {
      tx_response(RNR, 1, true);
      AckRQ = false;
    }
  } else if (ns == VR) {
    ++VR;
    RejectException = false;
    ++stats_.rxMessages;
    if (pf) {
      AckRQ = false;
      tx_response(RR, 1, true);
    } else {
      // No frame is sent now; AckRQ records that an acknowledgement is owed.
      AckRQ = true;
    }
    deliver = true;
  } else {
    ++stats_.rejected;
    // Only the first frame out of sequence draws a REJ. For example, with VR=4, N(S)=5 draws a REJ
    // and N(S)=6 gets nothing unless it is polled. The next in-sequence frame clears
    // RejectException.
    if (!RejectException) {
      RejectException = true;
      tx_response(REJ, pf, true);
      AckRQ = false;
    } else if (pf) {
      tx_response(RR, 1, true);
      AckRQ = false;
    }
  }

  // N(R) is processed even when the information was discarded.
  if (!nr_valid(nr)) {
    nr_error();
  } else {
    // Timers move only when the link is established and the peer is not busy. In recovery T200
    // stays with the enquiry, but VA is still updated.
    if (state == Multiple_frame_established && !peerBusy) {
      if (nr == VS) {
        stop_T200();
        start_T203();
      } else if (nr != VA) {
        start_T200();
      }
    }
    VA = nr;
  }
  // Handed up last: the layer above may answer at once, with the link's
  // bookkeeping for this frame complete.
  if (deliver) on_message(p);
}

// ---- unnumbered information ------------------------------------------------

void LAPD::on_UI(Packet& p) {
  // UI frames are handled only on basic-rate links. Empty ones are dropped.
  if (!bri_ || p.empty()) return;
  if (log_ > 3) trace() << "on_UI()" << std::endl;
  // These frames go to TEI management and are not delivered to layer 3.
  if (p[0] == 0x0F) {
    on_tei_management(p);
    return;
  }
  if (side_ == Side::user) {
    // On the user side a pending establishment is dropped to TEI_assigned, so local_activate
    // restarts it. A link already in TEI_assigned starts one.
    if (state == Awaiting_establishment) change_state(TEI_assigned);
    if (state == TEI_assigned) local_activate();
  }
  // Delivered in every state, including while no TEI is held.
  on_message(p);
}

// ---- timer expiries --------------------------------------------------------

void LAPD::on_T200A() {
  switch (state) {
    case Awaiting_establishment:
    case Awaiting_release: {
      // SABME or DISC unanswered: sent again, N200 times at most.
      bool establishing = state == Awaiting_establishment;
      // RC counts resends since it was last cleared. For example, with N200=3 and RC=0 at the
      // first send, expiries one to three resend with RC 1, 2 and 3, and the fourth gives up.
      if (RC == N200) {
        Smart_pointer<Internal_protocol_status> s(new Status(*this, T200_exhausted));
        if (establishing) discard_queue();
        // Error 64 reports a failed SABME, and 128 a failed DISC.
        on_error(establishing ? 64 : 128);
        change_state(TEI_assigned);
        down(s);
      } else {
        ++RC;
        tx_cmd(establishing ? SABME : DISC, 1);
        start_T200();
      }
      break;
    }
    case Multiple_frame_established:
      // The enquiry goes out with RC zero, and afterwards RC counts it as the first.
      RC = 0;
      tx_enquiry();
      RC = 1;
      if (log_ > 1) trace() << "ack expired" << std::endl;
      change_state(Timer_recovery);
      break;
    case Timer_recovery:
      // Entered with RC=1 from T200, each expiry below N200 sends one more enquiry. With N200=3,
      // two more follow before error 256 forces re-establishment.
      if (RC == N200) {
        if (log_ > 1) trace() << "ack error !!!" << std::endl;
        on_error(256);
        establish_dl();
        L3Initiated = false;
        change_state(Awaiting_establishment);
      } else {
        if (log_ > 1) trace() << "ack timeout expired RC=" << RC << std::endl;
        tx_enquiry();
        ++RC;
      }
      break;
    default:
      break;
  }
}

void LAPD::on_T203A() {
  // Traced at every log level.
  trace() << "T203." << std::endl;
  if (state == Multiple_frame_established) {
    tx_enquiry();
    // Recovery starts with RC zero here, not one as after T200, so one more enquiry is sent before
    // giving up.
    RC = 0;
    change_state(Timer_recovery);
  }
}

}  // namespace ISDN
