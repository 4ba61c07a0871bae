/*
 * Runs the server's start-up steps: one function builds the slot factories and then the switch,
 * the other hands each control service to the control server. Both only call instance() and Bind
 * in a fixed sequence, so moving a line changes which factory is asked first, or when a service is
 * offered commands.
 */
#include "server/server_setup.h"

#include "board/monitoring/monitoring_ctl.h"
#include "board/services/bus_ctl.h"
#include "board/services/e1_ctl.h"
#include "board/services/hw_tests.h"
#include "board/services/spi_ctrl.h"
#include "control/ctrl_server.h"
#include "control/heartbeat.h"
#include "media/hdlc_slot.h"
#include "media/mcc_slot.h"
#include "media/mixer_factory.h"
#include "media/modem_factory.h"
#include "media/rtp_factory.h"
#include "media/t38_slot.h"
#include "media/voice_slot.h"
#include "radio/ed137/ed137_factory.h"
#include "radio/zarn/rtp_zarn_factory.h"
#include "signalling/isdn_slot.h"
#include "signalling/pstn_slot.h"
#include "slots/ext.h"
#include "slots/hw_mux.h"
#include "slots/map.h"
#include "slots/slots.h"

namespace ServerSetup {

// Each instance() result is discarded: the call is made so the object exists before the server
// runs.
void CreateSlotFactories() {
  // One line each, in this order.
  MapFactory::instance();
  PstnFactory::instance();
  RtpFactory::instance();
  ModemFactory::instance();
  Mixer::MixerFactory::instance();
  ExtFactory::instance();
  MccFactory::instance();
  EchoFactory::instance();
  VoiceFactory::instance();
  T38SoftFactory::instance();
  IsdnFactory::instance();
  RtpZARNFactory::instance();
  RtpED137Factory::instance();
  // Built last, so it heads the list and is asked first; MapFactory, built first, is asked last of
  // these, ahead only of the static trunk factories.
  HdlcSlotFactory::instance();

  HwMux::instance();
}

void BindControlServices() {
  ctrlServer.Bind(&HeartBeatCtl::instance());
  ctrlServer.Bind(&Slots::instance());
  ctrlServer.Bind(&HwTests::instance());
  ctrlServer.Bind(&BusCtl::instance());
  ctrlServer.Bind(&E1Ctl::instance());
  // Built here, so the framers are set up before any controller comes.
  ctrlServer.Bind(&spiCtrl::instance());
  // Bound last, so monitoring hears each connect and disconnect after every other service.
  ctrlServer.Bind(&MonitoringCtl::instance());
}

}  // namespace ServerSetup
