// The sample configuration of the repository (etc/server.conf.sample) on the
// running server: every key in it is one the server reads, and every trace
// it names is on. The server passes over a key it does not read without a
// word, so a key is known to be read only by what it does: a trace by its
// lines, an agent by its link, and any key by the complaint a second copy of
// it draws. These tests wait in real time, each wait bounded.
#include "runtime/ini_file.h"
#include "tests/support/lgcp_text.h"
#include "tests/support/loopback.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using testsupport::RunningServer;

namespace {

const char sample_path[] = GW_SOURCE_DIR "/etc/server.conf.sample";

std::string sample_text() {
  std::ifstream in(sample_path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trimmed(const std::string& line) {
  const auto b = line.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : line.substr(b);
}

bool is_key_line(const std::string& line) {
  const std::string t = trimmed(line);
  return !t.empty() && t[0] != '#' && t[0] != '[' && t.find('=') != std::string::npos;
}

// The text with the port of each agent's "host" line, in file order, taken
// from `ports`: the agents are this test's listeners.
std::string with_agent_ports(const std::string& text, const std::vector<std::uint16_t>& ports) {
  std::istringstream in(text);
  std::string out;
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) {
    if (is_key_line(line) && trimmed(line).compare(0, 4, "host") == 0 && n < ports.size())
      line = line.substr(0, line.rfind(':') + 1) + std::to_string(ports[n++]);
    out += line + "\n";
  }
  return out;
}

// The text with every key line given twice.
std::string doubled(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) out += line + "\n" + (is_key_line(line) ? line + "\n" : "");
  return out;
}

struct Sample {
  std::vector<std::string> traces;  // the keys of [traces]
  int agents = 0;                   // [snmpagent] blocks
  std::vector<std::string> others;  // sections the server does not read
};

Sample parse(const std::string& text) {
  std::istringstream in(text);
  IniFile::File file;
  in >> file;
  Sample s;
  for (IniFile::Section* section : file) {
    if (section->GetName() == "traces") {
      for (IniFile::SubSection* block : *section)
        for (IniFile::Key* key : *block) s.traces.push_back(key->GetName());
    } else if (section->GetName() == "snmpagent") {
      s.agents = section->GetSubSectionCount();
    } else {
      s.others.push_back(section->GetName());
    }
  }
  return s;
}

void write_config(const std::string& root, const std::string& text) {
  std::ofstream(root + "/usr/local/etc/server.conf") << text;
}

// Lines a configuration reader wrote: the reader prefixes each with its
// section.
int reader_lines(const std::string& log) {
  int n = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    n += line.compare(0, 8, "traces: ") == 0 || line.compare(0, 11, "snmpagent: ") == 0;
  return n;
}

std::string ask(RunningServer& srv, const std::string& image, std::size_t frames = 1) {
  srv.ctl.send(image);
  std::string got;
  for (std::size_t i = 0; i < frames; ++i)
    got += (i ? " | " : "") + testsupport::describe(srv.ctl.next(testsupport::patience_ms));
  return got;
}

TEST(SampleConfiguration, ItsTracesAreOnAndItsAgentsLinked) {
  const std::string text = sample_text();
  ASSERT_FALSE(text.empty()) << sample_path;
  const Sample sample = parse(text);
  EXPECT_EQ(sample.others, std::vector<std::string>{}) << "sections the server does not read";
  ASSERT_FALSE(sample.traces.empty());
  ASSERT_GT(sample.agents, 0);

  std::vector<std::unique_ptr<testsupport::LoopbackListener>> agents;
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < sample.agents; ++i) {
    agents.emplace_back(new testsupport::LoopbackListener);
    ports.push_back(agents.back()->port());
  }
  RunningServer srv({}, [&](const std::string& root) { write_config(root, with_agent_ports(text, ports)); });
  ASSERT_TRUE(srv.ready()) << srv.log();

  // Each agent block makes a link to its agent.
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const int fd = agents[i]->accept(testsupport::patience_ms);
    EXPECT_GE(fd, 0) << "agent " << i + 1 << " not linked\n" << srv.log();
    if (fd >= 0) testsupport::LoopbackPeer(fd).close();
  }

  // What each trace shows once something happens for it to trace: the
  // supply's state at start; a slot asked of the HDLC package factory; an
  // event of the voice-processing unit, open once a mixer slot has been
  // made and destroyed (its clean-up asks the unit).
  const std::string mcc = testsupport::command_image(1, 8, [](LGCP::Command& c) {
    LGCP::MccParams& p = c.select_create().select_mcc();
    p.set_type(LGCP::MccType::data);
    p.set_mode(LGCP::MccMode::standard);
  });
  const std::string mixer_in = testsupport::create_image(3, 9, [](LGCP::CreateParams& p) {
    LGCP::MixerInParams& m = p.select_mixerIn();
    m.set_unit(0);
    m.set_channel().select_tdm(1);
  });
  EXPECT_EQ(ask(srv, mcc), "seq 1 slot 8 success");
  EXPECT_EQ(srv.sim.ask("mixer add 0 16 48"), "");
  EXPECT_EQ(ask(srv, testsupport::null_command_image(2, -1, "query"), 2), "seq 2 success | query");
  EXPECT_EQ(ask(srv, mixer_in), "seq 3 slot 9 success");
  EXPECT_EQ(ask(srv, testsupport::null_command_image(4, 9, "destroy")), "seq 4 slot 9 success");
  EXPECT_EQ(srv.sim.ask("dsp event 1 2 3 4 5 6"), "");
  const std::map<std::string, std::string> shows = {
      {"monitoring.internal", "New power status - "},
      {"signalling.hdlc", "HdlcSlotFactory.INewSlot"},
      {"signalling.events", "dsproc event: "},
      // Nothing consults it: only the second copy below tells it is read.
      {"signalling.zarngw", ""},
  };
  for (const std::string& key : sample.traces) {
    const auto it = shows.find(key);
    if (it == shows.end()) {
      ADD_FAILURE() << "the server has no trace " << key;
      continue;
    }
    if (!it->second.empty()) {
      EXPECT_TRUE(srv.wait_log(it->second)) << key << " is off\n" << srv.log();
    }
  }
  EXPECT_EQ(reader_lines(srv.log()), 0) << srv.log();
}

// A key the server reads, given twice in one block, is told and ignored; so
// a complaint for each key of the doubled sample shows each is read. An
// agent block's first required key ends its reading: its "name" is shown
// read by the link above.
TEST(SampleConfiguration, EveryKeyInItIsOneTheServerReads) {
  const std::string text = sample_text();
  const Sample sample = parse(text);
  RunningServer srv({}, [&](const std::string& root) { write_config(root, doubled(text)); });
  ASSERT_TRUE(srv.ready()) << srv.log();
  EXPECT_TRUE(srv.wait_log("Starting server [")) << srv.log();
  for (const std::string& key : sample.traces)
    EXPECT_EQ(srv.count_in_log("traces: optional key \"" + key + "\" is duplicated!\n"), 1) << key << "\n" << srv.log();
  EXPECT_EQ(srv.count_in_log("snmpagent: required key \"host\" is duplicated!\n"), sample.agents) << srv.log();
}

}  // namespace
