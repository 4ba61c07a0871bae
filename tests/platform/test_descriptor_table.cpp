// The simulated board finds a descriptor's driver by its number: a number
// closed and taken again must reach what holds it now, never the driver
// that had it before.
#include "platform/device.h"
#include "platform/paths.h"
#include "platform/sim/control_words.h"
#include "platform/sim/device_model.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a request no driver knows gets from the kernel. Under qemu-user the
// emulator answers a request it cannot translate itself, with ENOSYS.
#if defined(GW_EMULATED)
constexpr int unknown_request = ENOSYS;
#else
constexpr int unknown_request = ENOTTY;
#endif

using platform::sim::DeviceModel;

// Answers every request with its own number.
struct Probe : DeviceModel {
  explicit Probe(int id) : id(id) {}
  int on_ioctl(Channel&, unsigned long, void*) override {
    ++asked;
    return id;
  }
  int id;
  int asked = 0;
};

class DescriptorTable : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::sim::install("/dev/probe-a", a);
    platform::sim::install("/dev/probe-b", b);
  }
  void TearDown() override {
    platform::sim::install("/dev/probe-a", nullptr);
    platform::sim::install("/dev/probe-b", nullptr);
  }
  std::shared_ptr<Probe> a = std::make_shared<Probe>(1);
  std::shared_ptr<Probe> b = std::make_shared<Probe>(2);
};

TEST_F(DescriptorTable, ReusedNumberReachesTheNewDevice) {
  const int fa = platform::dev_open("/dev/probe-a", O_RDWR);
  ASSERT_GE(fa, 0);
  EXPECT_EQ(platform::dev_ioctl(fa, 0x1234, nullptr), 1);
  const int copy = platform::dev_dup(fa);
  ASSERT_GE(copy, 0);
  platform::dev_close(fa);
  EXPECT_EQ(platform::dev_ioctl(copy, 0x1234, nullptr), 1) << "a duplicate still reaches the driver";
  EXPECT_EQ(a->channels().size(), 1u);
  platform::dev_close(copy);
  EXPECT_EQ(a->channels().size(), 0u) << "the last close releases the channel";

  // The lowest free number is taken again.
  const int fb = platform::dev_open("/dev/probe-b", O_RDWR);
  ASSERT_EQ(fb, fa);
  EXPECT_EQ(platform::dev_ioctl(fb, 0x1234, nullptr), 2);
  EXPECT_EQ(a->asked, 2);
  EXPECT_EQ(b->asked, 1);
  platform::dev_close(fb);
}

// A plain dup the table never saw, left when every number it knows is
// closed, still reaches the driver, in every build: the channel is found by
// the identity taken at open.
TEST_F(DescriptorTable, PlainDuplicateOutlivingEveryKnownNumberReachesTheDriver) {
  const int fa = platform::dev_open("/dev/probe-a", O_RDWR);
  ASSERT_GE(fa, 0);
  const int raw = ::dup(fa);
  ASSERT_GE(raw, 0);
  platform::dev_close(fa);
  EXPECT_EQ(a->channels().size(), 1u) << "the duplicate holds the channel";
  EXPECT_EQ(platform::dev_ioctl(raw, 0x1234, nullptr), 1);
  EXPECT_EQ(a->asked, 1);
  platform::dev_close(raw);
  EXPECT_EQ(a->channels().size(), 0u);
}

TEST_F(DescriptorTable, NumberTakenByAPlainDescriptorIsNoDevice) {
  const int fa = platform::dev_open("/dev/probe-a", O_RDWR);
  ASSERT_GE(fa, 0);
  platform::dev_close(fa);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(p[0], fa);
  errno = 0;
  EXPECT_EQ(platform::dev_ioctl(p[0], 0x1234, nullptr), -1);
  EXPECT_EQ(errno, unknown_request) << "the kernel answers for a pipe";
  EXPECT_EQ(a->asked, 0);
  // Reads and writes reach the pipe itself.
  EXPECT_EQ(platform::dev_write(p[1], "x", 1), 1);
  char c = 0;
  EXPECT_EQ(platform::dev_read(p[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  platform::dev_close(p[0]);
  platform::dev_close(p[1]);

  // Nor is a board file opened where a device had the number.
  const int fb = platform::dev_open("/dev/probe-b", O_RDWR);
  ASSERT_GE(fb, 0);
  platform::dev_close(fb);
  std::ofstream(platform::board_path("/usr/local/etc/probe-table.txt")) << "y";
  const int file = platform::dev_open("/usr/local/etc/probe-table.txt", O_RDONLY);
  ASSERT_EQ(file, fb);
  errno = 0;
  EXPECT_EQ(platform::dev_ioctl(file, 0x1234, nullptr), -1);
  EXPECT_EQ(errno, unknown_request);
  EXPECT_EQ(platform::dev_read(file, &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(b->asked, 0);
  platform::dev_close(file);
}

TEST_F(DescriptorTable, ReplacedModelNoLongerAnswersItsDescriptors) {
  const int fa = platform::dev_open("/dev/probe-a", O_RDWR);
  ASSERT_GE(fa, 0);
  platform::sim::install("/dev/probe-a", std::make_shared<Probe>(3));
  errno = 0;
  EXPECT_EQ(platform::dev_ioctl(fa, 0x1234, nullptr), -1);
  EXPECT_EQ(errno, unknown_request);
  EXPECT_EQ(a->asked, 0);
  platform::dev_close(fa);
}

// What a test reads as the table at rest: every number held, the listing's
// own not among them, and no driver end of a channel closed since.
TEST_F(DescriptorTable, HeldNumbersAreTheTableWithoutClosedChannels) {
  auto held = [] {
    std::vector<int> fds;
    std::istringstream in(platform::sim::control_request("devices fds"));
    for (std::string w; in >> w && w != "ok";) fds.push_back(std::stoi(w));
    return fds;
  };
  const std::vector<int> before = held();
  for (int fd : before) EXPECT_GE(::fcntl(fd, F_GETFD), 0) << fd << " is listed but not open";
  const int fa = platform::dev_open("/dev/probe-a", O_RDWR);
  ASSERT_GE(fa, 0);
  const std::vector<int> open = held();
  EXPECT_EQ(open.size(), before.size() + 2) << "the descriptor and its driver end";
  EXPECT_NE(std::find(open.begin(), open.end(), fa), open.end());
  ::close(fa);  // past the device calls: the driver end stays until looked at
  EXPECT_EQ(held(), before);
}

}  // namespace
