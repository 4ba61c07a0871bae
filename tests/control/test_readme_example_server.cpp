// The controller example of README.md, byte for byte, against the running
// server: each frame after "> " is sent, and the frames after "< " that
// follow it are what the server must answer (its trunk status reports and
// power signals passed by, as the README's snippet passes them by). The
// waits are in real time, each bounded.
#include "tests/support/lgcp_text.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testsupport::RunningServer;

namespace {

struct Exchange {
  std::string request;               // the TPKT frame, lower-case hex pairs
  std::vector<std::string> answers;  // likewise
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The exchanges of the README: its lines "    > HEX" and "    < HEX" (code
// lines, four blanks in), in order; what follows the hex pairs is comment.
std::vector<Exchange> readme_exchanges() {
  std::ifstream in(GW_SOURCE_DIR "/README.md");
  std::vector<Exchange> out;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 6, "    > ") != 0 && line.compare(0, 6, "    < ") != 0) continue;
    std::istringstream words(line.substr(6));
    std::string hex;
    for (std::string w; words >> w && w.size() == 2 && std::isxdigit(static_cast<unsigned char>(w[0])) &&
                        std::isxdigit(static_cast<unsigned char>(w[1]));)
      hex += (hex.empty() ? "" : " ") + lower(w);
    if (line[4] == '>')
      out.push_back({hex, {}});
    else if (!out.empty())
      out.back().answers.push_back(hex);
  }
  return out;
}

// The message of a TPKT frame ("03 00" and the frame's length first); "" when
// the frame is not one.
std::string message_of(const std::string& frame) {
  const std::vector<char> b = testsupport::bytes(frame);
  if (b.size() < 5 || b[0] != 3 || b[1] != 0 ||
      ((static_cast<unsigned char>(b[2]) << 8) | static_cast<unsigned char>(b[3])) != static_cast<int>(b.size()))
    return std::string();
  return frame.substr(12);
}

TEST(ReadmeExample, TheServerAnswersWhatTheReadmeSays) {
  const std::vector<Exchange> exchanges = readme_exchanges();
  // The commands the README shows, so that losing one is seen.
  std::set<std::string> commands;
  for (const Exchange& x : exchanges) {
    LGCP::Message m;
    ASSERT_TRUE(testsupport::decode(message_of(x.request), m)) << x.request;
    ASSERT_TRUE(m.get_pdu().command_isSelected()) << x.request;
    commands.insert(m.get_pdu().get_command().getSelectionName());
  }
  EXPECT_EQ(commands, (std::set<std::string>{"ping", "query", "create", "connect", "destroy"}));

  RunningServer srv;
  ASSERT_TRUE(srv.ready()) << srv.log();
  for (const Exchange& x : exchanges) {
    srv.ctl.send(message_of(x.request));
    std::vector<std::string> got;
    for (std::size_t i = 0; i < x.answers.size(); ++i) {
      const std::string m = lower(srv.ctl.next(testsupport::patience_ms));
      if (m.empty()) break;
      const std::size_t n = (m.size() + 1) / 3 + 4;
      const std::string length = testsupport::hex({static_cast<char>(n >> 8), static_cast<char>(n & 255)});
      got.push_back("03 00 " + lower(length) + " " + m);
    }
    EXPECT_EQ(got, x.answers) << "after " << x.request;
  }
}

}  // namespace
