/*
 * Keeps one configured monitoring connection to an SNMP agent. Activate reads host and name from
 * an ini subsection, then opens a network connector that calls back OnConnect, OnDisconnect and
 * OnMessage. Outgoing MON messages are PER-encoded and sent only while connected. Each send
 * re-arms a ping timer whose expiry sends a ping command, and each send also checks how long ago
 * anything was received, disconnecting once the gap passes silence_limit_ms. Received data
 * refreshes that stamp and is only decoded and checked. state_ moves from activated to connected,
 * and then to lost on disconnect.
 */
#include "board/snmp/snmp_agent_instance.h"

#include "asn1/asn1.h"
#include "runtime/ini_file.h"
#include "runtime/ini_reader.h"
#include "runtime/mux_time.h"

#include <arpa/inet.h>

#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// Values accepted for the name key; the null entry ends the table.
const IniFile::Symbol<SnmpAgentInstance::MonitoringAddressType> monitoringAddressTypes[] = {
    {"zarngw", SnmpAgentInstance::zarngw},
    {"zarngw.tvr", SnmpAgentInstance::zarngw_tvr},
    {"dovr", SnmpAgentInstance::dovr},
    {nullptr, SnmpAgentInstance::none},
};

// Cut to 32 bits, so the stamps wrap about every 49.7 days.
std::uint32_t now_ms() { return static_cast<std::uint32_t>(Mux::milliseconds()); }

// "host": four decimal octets, a colon and a port of 1 to 65535, read
// strictly. A loose reading would link to another place (a name gives
// 0.0.0.0, this machine; a long port wraps; inet_aton takes 127.1, reads
// 010 as octal 8 and stops at a blank), so any other text is refused, and
// the reader tells the section and the value.
class AgentHost : public IniFile::Private::KeyValue {
 public:
  explicit AgentHost(INet4::Addr* target) : target_(target) {}
  const char* name() const override { return "host"; }
  bool do_parse(const char* text) override {
    const std::string host(text);
    const std::string::size_type colon = host.find(':');
    in_addr octets;
    // inet_pton reads four decimal octets of 0 to 255 and nothing else.
    return colon != std::string::npos && ::inet_pton(AF_INET, host.substr(0, colon).c_str(), &octets) == 1 &&
           INet4::Addr::Parse(host, *target_) && target_->port() != 0;
  }

 private:
  INet4::Addr* target_;
};

}  // namespace

SnmpAgentInstance::~SnmpAgentInstance() {
  // The ping timer is stopped before the connector is unbound and deactivated.
  ping_timer_.reset();
  if (conn_) {
    conn_->UnBind();
    conn_->Deactivate();
  }
}

void SnmpAgentInstance::Activate(IniFile::SubSection& block) {
  IniFile::Reader reader("snmpagent: ", std::cerr);
  reader.required.add(new AgentHost(&addr_));
  reader.required.add(&name_, "name");
  // The same name key is read twice: as text into name_, and through monitoringAddressTypes into
  // type_.
  reader.required.add(&type_, "name", monitoringAddressTypes);
  // A missing or bad key returns before any connector exists, so Send does nothing.
  if (!reader(block)) return;

  state_ = activated;
  conn_.reset(new Control::ConnectorNet(addr_.GetStrAddr(), addr_.port()));
  std::ostringstream log_name;
  log_name << "snmpagent." << name_ << " " << addr_;
  log_name_ = log_name.str();
  conn_->service_name(log_name_);
  conn_->Bind(this);
  conn_->Activate();
}

void SnmpAgentInstance::Command(MON::Command const& cmd) {
  MON::Message msg;
  msg.set_pdu().select_command(cmd);
  Send(msg);
}

bool SnmpAgentInstance::Encode(MON::Message const& msg, std::vector<char>& out) {
  ASN1::CoderEnv env;
  env.set_encodingRule(ASN1::CoderEnv::per);
  return ASN1::encode(msg, &env, std::back_inserter(out));
}

void SnmpAgentInstance::Send(MON::Message const& msg) {
  // Messages sent while disconnected are dropped, not queued.
  if (!conn_ || !conn_->IsConnected()) return;
  std::vector<char> out;
  if (!Encode(msg, out)) {
    std::clog << log_name_ << ": encode MON message fail!!!" << std::endl;
    return;
  }
  conn_->Send(out.data(), static_cast<int>(out.size()));
  // Each send pushes the next ping back by ping_ms. The silence check below runs only when
  // something is sent.
  SetPingTimer();
  // A signed difference of the wrapping 32-bit stamps.
  const std::uint32_t now = now_ms();
  // Example: last_receive_ = 4294967000 and a wrapped now = 200 give a difference of 496 ms, not a
  // huge value.
  if (static_cast<std::int32_t>(now - last_receive_) > silence_limit_ms) {
    std::clog << log_name_ << ": ping timeout !!!"
              << " now=" << now << " stamp=" << last_receive_ << std::endl;
    conn_->Disconnect();
  }
}

void SnmpAgentInstance::SetPingTimer() { ping_timer_.set(ping_ms, &SnmpAgentInstance::OnPingTimer, this); }

void SnmpAgentInstance::OnPingTimer(Timer*) {
  MON::Command cmd;
  cmd.select_ping();
  // The ping goes through Send, which re-arms this timer, so pings repeat every ping_ms while
  // connected.
  Command(cmd);
}

void SnmpAgentInstance::OnConnect() {
  state_ = connected;
  std::clog << log_name_ << ": connected." << std::endl;
  // Restarting the silence clock at connect time keeps the first Send from measuring against an
  // old stamp.
  last_receive_ = now_ms();
  if (notify_) notify_->OnSnmpAgentConnect(name_);
}

void SnmpAgentInstance::OnDisconnect() {
  std::clog << log_name_ << ": connection lost, reset snmpagent instance" << std::endl;
  ping_timer_.reset();
  // Only a connected instance becomes lost; a connect attempt that never succeeded leaves state_
  // at activated.
  if (state_ == connected) state_ = lost;
}

void SnmpAgentInstance::OnMessage(char const* data, int len) {
  // Any received data, even undecodable data, counts as life for the silence check.
  last_receive_ = now_ms();
  ASN1::CoderEnv env;
  env.set_encodingRule(ASN1::CoderEnv::per);
  MON::Message msg;
  if (len < 0 || !ASN1::decode(data, data + len, &env, msg, true)) {
    std::cerr << log_name_ << ": receive : decode error!" << std::endl;
    return;
  }
  if (msg.get_pdu().command_isSelected()) std::cerr << log_name_ << ": receive unknown message type" << std::endl;
}
