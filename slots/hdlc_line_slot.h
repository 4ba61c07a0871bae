#pragma once
// HdlcLineSlot: a slot that runs an HDLC channel on the lines it is
// connected to (the HDLC package slots, the signalling link slots). Such a
// slot does the switching of its connections itself (the channel wires the
// line when it opens), so it comes first in a connection and serves both
// streams; each kind says how its lines are wired and hears its channel
// through HDLC::Notify.
#include "slots/hdlc.h"
#include "slots/slot.h"

class HdlcLineSlot : protected Slot, public HDLC::Notify {
 protected:
  // The line a peer gives: none once its channel has gone back to the
  // driver, whatever number the peer still answers.
  static int LineFrom(Slot* source) { return source->ChannelGone() ? -1 : source->GetTransmitChannel(); }
  static int LineTo(Slot* receiver) { return receiver->ChannelGone() ? -1 : receiver->GetReceiveChannel(); }

  // The channel the slot runs on its lines.
  virtual const HDLC& engine() const = 0;

 private:
  // Slot
  int GetConnectionPriority() override { return 1; }
  bool IWiresLine(int line, int from, bool& into) override { return engine().wires(line, from, into); }
  bool IOnOutputStream() override { return true; }
  bool IOnInputStream() override { return true; }
};
