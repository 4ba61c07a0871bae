// The simulated DSP units "/dev/dtmf" and "/dev/dsp" as the receivers see
// them (requests by their board numbers, records byte by byte) and as tests
// steer them (the control-socket words).
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/dsp.h"
#include "platform/dtmf.h"
#include "platform/sim/control_words.h"
#include "platform/sim/dsp.h"
#include "platform/sim/dtmf.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using platform::sim::control_request;

// A record as the board code builds it: fields in the machine's order.
struct Rec {
  // The bytes in the order the helpers append them, with no padding or alignment added:
  // Rec().u32(5).u16(1000) is six bytes in the machine's own byte order.
  std::vector<std::uint8_t> b;
  Rec& u32(std::uint32_t v) { return put(&v, 4); }
  Rec& u16(std::uint16_t v) { return put(&v, 2); }
  Rec& u8(std::uint8_t v) { return put(&v, 1); }
  // Copies n bytes from p as they lie in memory and returns the record, so fields chain in layout
  // order.
  Rec& put(const void* p, std::size_t n) {
    auto* c = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), c, c + n);
    return *this;
  }
  // The pointer stays valid only while the record lives and is not grown. A temporary Rec passed
  // to dev_ioctl lives until the call returns.
  void* data() { return b.data(); }
};

// Some requests take their argument in the pointer slot itself rather than pointing at a record;
// this puts the number there.
void* by_value(std::uintptr_t ts) { return reinterpret_cast<void*>(ts); }

// memcpy reads a field at any offset into the byte buffer without an unaligned load, in the
// machine's byte order.
std::uint32_t word(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

class DspUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    // The virtual clock stamps every logged request, so the tests control the stamps instead of
    // reading real time.
    platform::vclock::enable(2000, 0);
    // The models are process-wide: requests, queued events and injected failures left by another
    // test would otherwise show up here.
    platform::sim::dtmf().clear();
    platform::sim::dsp().clear();
    // O_NONBLOCK lets a read with no queued record return -1 with EAGAIN instead of waiting.
    tone = platform::dev_open("/dev/dtmf", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    vp = platform::dev_open("/dev/dsp", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(tone, 0);
    ASSERT_GE(vp, 0);
  }
  void TearDown() override {
    platform::dev_close(tone);
    platform::dev_close(vp);
    platform::sim::dtmf().clear();
    platform::sim::dsp().clear();
    // Closing before clearing and disabling the clock leaves no open channel or virtual time
    // behind for the next test.
    platform::vclock::disable();
  }
  int tone = -1, vp = -1;
};

TEST_F(DspUnits, ToneRequestsAreDecodedFieldByField) {
  EXPECT_EQ(platform::dev_ioctl(tone, dtmf::DTMF_ENABLE_DETECTOR, Rec().u32(5).u32(1).data()), 0);
  platform::vclock::advance_ms(70);
  EXPECT_EQ(platform::dev_ioctl(tone, dtmf::DTMF_DIAL, Rec().u32(5).u16(1000).u16(0).u16(5000).u16(0).data()), 0);
  EXPECT_EQ(platform::dev_ioctl(tone, dtmf::DTMF_DISABLE_DETECTOR, by_value(5)), 0);
  EXPECT_EQ(platform::dev_ioctl(tone, dtmf::IVA_DETECTOR_ENABLE, by_value(31)), 0);
  EXPECT_EQ(
      platform::dev_ioctl(tone, dtmf::DTMF_CONFIGURE_DETECTOR, Rec().u32(5).u32(10).u32(20).u32(30).u32(40).data()), 0);
  // -30 goes in as its unsigned 32-bit pattern; the log shows -30, so the model reads this field
  // as signed.
  EXPECT_EQ(platform::dev_ioctl(tone, dtmf::IVA_CONFIGURE_DETECTOR, Rec().u32(5).u32(std::uint32_t(-30)).data()), 0);
  // The four letters are logged as their byte values 65 to 68, and the two zero padding bytes
  // complete the record.
  EXPECT_EQ(platform::dev_ioctl(tone, dtmf::SELCAL_DIAL, Rec().u32(5).u16(12000).put("ABCD", 4).u8(0).u8(0).data()), 0);
  // A SELCAL record whose padding is not zero is refused, as are unknown
  // requests.
  EXPECT_EQ(platform::dev_ioctl(tone, dtmf::SELCAL_DIAL, Rec().u32(5).u16(1).put("ABCDEF", 6).data()), -1);
  EXPECT_EQ(errno, EINVAL);
  // A request number the tone unit does not know gets ENOTTY from the model.
  EXPECT_EQ(platform::dev_ioctl(tone, 0x40044208UL, by_value(5)), -1);
  EXPECT_EQ(errno, ENOTTY);

  const auto& r = platform::sim::dtmf().requests;
  // Seven records, not nine: the refused SELCAL and the unknown request were never logged.
  ASSERT_EQ(r.size(), 7u);
  // The first two requests are 70 ms apart because of advance_ms(70) between them.
  EXPECT_EQ(r[0].ms + 70, r[1].ms);  // stamped with the loop clock
  EXPECT_EQ(control_request("dtmf log"),
            "DTMF_ENABLE_DETECTOR 5 1\n"
            "DTMF_DIAL 5 1000 0 5000 0\n"
            "DTMF_DISABLE_DETECTOR 5\n"
            "IVA_DETECTOR_ENABLE 31\n"
            "DTMF_CONFIGURE_DETECTOR 5 10 20 30 40\n"
            "IVA_CONFIGURE_DETECTOR 5 -30\n"
            "SELCAL_DIAL 5 12000 65 66 67 68\n"
            "ok\n");
  // Only what came since the last call.
  EXPECT_EQ(control_request("dtmf log"), "ok\n");
  EXPECT_EQ(platform::dev_ioctl(tone, dtmf::CHANNEL_LMS_OFF, by_value(7)), 0);
  EXPECT_EQ(control_request("dtmf log"), "CHANNEL_LMS_OFF 7\nok\n");
}

TEST_F(DspUnits, VoiceRequestsFollowTheFunctionLayout) {
  // Each configure record is the first word 9, the function code, then its parameters, zero-filled
  // to CONFIGURE_SIZE. The log echoes these as "9 <code> <params>".
  auto configure = [&](std::uint32_t code, Rec params) {
    Rec r;
    r.u32(9).u32(code).put(params.b.data(), params.b.size());
    r.b.resize(dsp::CONFIGURE_SIZE, 0);
    return platform::dev_ioctl(vp, dsp::DSPROC_CONFIGURE, r.data());
  };
  EXPECT_EQ(platform::dev_ioctl(vp, dsp::DSPROC_GET_VERSION, nullptr), 2);
  // The log shows -40, so this byte is read as signed.
  EXPECT_EQ(configure(dsp::FUNC_VAD, Rec().u16(300).u16(500).u8(std::uint8_t(-40))), 0);
  EXPECT_EQ(configure(dsp::FUNC_DELAYS, Rec().u32(40).u32(80)), 0);
  EXPECT_EQ(configure(dsp::FUNC_RX_GAIN, Rec().u8(std::uint8_t(-6))), 0);
  // The zero byte after the 1 is not in the log line "2100 1 400 -35"; the model skips it.
  EXPECT_EQ(configure(dsp::FUNC_TONE_FILTER, Rec().u16(2100).u8(1).u8(0).u16(400).u8(std::uint8_t(-35))), 0);
  EXPECT_EQ(configure(dsp::FUNC_SD, Rec()), 0);
  EXPECT_EQ(platform::dev_ioctl(vp, dsp::DSPROC_ENABLE, Rec().u32(9).u32(4).u32(1).data()), 0);
  EXPECT_EQ(platform::dev_ioctl(vp, dsp::DSPROC_DISABLE, Rec().u32(9).u32(0).u32(256).data()), 0);
  // The version word changes what GET_VERSION answers and how the next FUNC_VAD record is laid
  // out: three u32 fields instead of u16, u16, u8.
  EXPECT_EQ(control_request("dsp version 1"), "ok\n");
  EXPECT_EQ(platform::dev_ioctl(vp, dsp::DSPROC_GET_VERSION, nullptr), 1);
  EXPECT_EQ(configure(dsp::FUNC_VAD, Rec().u32(3).u32(127).u32(0)), 0);
  EXPECT_EQ(control_request("dsp log"),
            "DSPROC_GET_VERSION 0\n"
            "DSPROC_CONFIGURE 9 1 300 500 -40\n"
            "DSPROC_CONFIGURE 9 32 40 80\n"
            "DSPROC_CONFIGURE 9 64 -6\n"
            "DSPROC_CONFIGURE 9 256 2100 1 400 -35\n"
            "DSPROC_CONFIGURE 9 2\n"
            "DSPROC_ENABLE 9 4 1\n"
            "DSPROC_DISABLE 9 0 256\n"
            "DSPROC_GET_VERSION 0\n"
            "DSPROC_CONFIGURE 9 1 3 127 0\n"
            "ok\n");
}

TEST_F(DspUnits, FailuresAreCountedPerRequestName) {
  // The word takes a request name, an errno and a count: the next two DTMF_ENABLE_DETECTOR calls
  // fail with 16.
  EXPECT_EQ(control_request("dtmf fail DTMF_ENABLE_DETECTOR 16 2"), "ok\n");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(platform::dev_ioctl(tone, dtmf::DTMF_ENABLE_DETECTOR, Rec().u32(5).u32(1).data()), -1);
    EXPECT_EQ(errno, 16);
  }
  // Failures count per request name, so a different request in between goes through and does not
  // use up the count.
  EXPECT_EQ(platform::dev_ioctl(tone, dtmf::DTMF_DISABLE_DETECTOR, by_value(5)), 0);
  EXPECT_EQ(platform::dev_ioctl(tone, dtmf::DTMF_ENABLE_DETECTOR, Rec().u32(5).u32(1).data()), 0);
  // Failed requests are logged too: the test sees what was asked.
  EXPECT_EQ(platform::sim::dtmf().requests.size(), 4u);
  // With no count the failure stays: all three calls fail, until errno 0 clears it.
  EXPECT_EQ(control_request("dsp fail DSPROC_ENABLE 5"), "ok\n");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(platform::dev_ioctl(vp, dsp::DSPROC_ENABLE, Rec().u32(9).u32(4).u32(1).data()), -1);
  EXPECT_EQ(control_request("dsp fail DSPROC_ENABLE 0"), "ok\n");
  EXPECT_EQ(platform::dev_ioctl(vp, dsp::DSPROC_ENABLE, Rec().u32(9).u32(4).u32(1).data()), 0);
  // "open" stands for opening the device itself; a count of 1 fails only the next open with 13.
  EXPECT_EQ(control_request("dsp fail open 13 1"), "ok\n");
  EXPECT_EQ(platform::dev_open("/dev/dsp", O_RDWR), -1);
  EXPECT_EQ(errno, 13);
  const int again = platform::dev_open("/dev/dsp", O_RDWR);
  EXPECT_GE(again, 0);
  platform::dev_close(again);
  // Each malformed word must be refused: missing arguments, unknown names, a name of the other
  // unit, a non-number, 4294967296 (one past the 32-bit range), an odd hex digit count, or extra
  // words.
  for (const char* bad : {"dtmf", "dtmf fail", "dtmf fail DTMF_BOGUS 5", "dtmf fail DTMF_DIAL x",
                          "dtmf fail DTMF_DIAL 5 0", "dtmf event 1 2 3", "dtmf event 1 2 3 x",
                          "dtmf event 1 2 3 4294967296", "dtmf raw 0", "dtmf raw zz", "dtmf log 1", "dtmf nope", "dsp",
                          "dsp fail DTMF_DIAL 5", "dsp event 1 2 3 4 5", "dsp version", "dsp version -1", "dsp nope"}) {
    const std::string a = control_request(bad);
    // rfind at position 0 only matches at the start, so this checks that the answer begins with
    // "error ".
    EXPECT_EQ(a.rfind("error ", 0), 0u) << bad << " -> " << a;
    EXPECT_EQ(a.find('\n'), a.size() - 1) << bad << ": one line only";
  }
}

TEST_F(DspUnits, EventRecordsAreReadOneAtATime) {
  // Four numbers make one 16-byte record of 32-bit words; 4294967295 is the largest accepted.
  EXPECT_EQ(control_request("dtmf event 11 5 123456 4294967295"), "ok\n");
  // Hex words are joined into one record: 0102 and 0304 give the bytes 1, 2, 3, 4. "dtmf raw" with
  // no words queues an empty record.
  EXPECT_EQ(control_request("dtmf raw 0102 0304"), "ok\n");
  EXPECT_EQ(control_request("dtmf raw"), "ok\n");
  EXPECT_EQ(control_request("dsp event 9 3 1 3 1 -1"), "ok\n");
  std::uint8_t buf[64];
  // A read returns exactly one record even though the buffer holds 64 bytes.
  ASSERT_EQ(platform::dev_read(tone, buf, sizeof buf), 16);
  EXPECT_EQ(word(buf), 11u);
  EXPECT_EQ(word(buf + 4), 5u);
  EXPECT_EQ(word(buf + 8), 123456u);
  EXPECT_EQ(word(buf + 12), 0xFFFFFFFFu);
  // A short record stays short, an empty one reads as 0 bytes.
  ASSERT_EQ(platform::dev_read(tone, buf, sizeof buf), 4);
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // The empty record reads as 0 bytes; EAGAIN only comes once the queue is empty.
  EXPECT_EQ(platform::dev_read(tone, buf, sizeof buf), 0);
  EXPECT_EQ(platform::dev_read(tone, buf, sizeof buf), -1);
  EXPECT_EQ(errno, EAGAIN);
  // Six numbers make 24 bytes; the last one, -1, reads back as 0xFFFFFFFF.
  ASSERT_EQ(platform::dev_read(vp, buf, sizeof buf), 24);
  EXPECT_EQ(word(buf), 9u);
  EXPECT_EQ(word(buf + 8), 1u);
  EXPECT_EQ(word(buf + 20), 0xFFFFFFFFu);
}

}  // namespace
