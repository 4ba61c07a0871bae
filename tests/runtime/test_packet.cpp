/*
 * Tests a pooled packet buffer in which each Packet is a handle on a pooled cell (_Packet) holding
 * a 65536-byte buffer and a data window between head room and tail room. Handles share a cell by
 * reference count, and any non-const operation on a shared cell first gives the writer its own
 * copy. The pool holds packet_max_count cells and hands out the one freed longest ago. Misuse ends
 * the process with "PACKET ASSERTION FAILED!", the failed condition and, where there is a window,
 * a dump of it.
 */
#include "runtime/packet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Cells held anywhere in the process, as the pool size minus the free ones; tests take this before
// and after an operation to count the cells it took.
std::uint32_t cells_in_use() { return packet_max_count - PacketPool::available(); }

// Sixteen bytes of head room put the window at offset 16, so tail room is 65536 - 16 - bytes, and
// up to 16 bytes can still be pushed in front.
Packet make(std::initializer_list<std::uint8_t> bytes) {
  Packet p;
  p.reserve_head(16);
  for (std::uint8_t b : bytes) p.put8(b);
  return p;
}

// The death message of a packet assertion, as a regular expression.
std::string assertion(const std::string& message) {
  // Regex metacharacters in the condition are escaped so that text such as "len<=_length()"
  // matches literally; callers append the expected dump after the trailing newline.
  std::string re = "PACKET ASSERTION FAILED!\n";
  for (char c : message) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re.push_back('\\');
    re.push_back(c);
  }
  return re + "\n";
}

TEST(Packet, ReserveOnANullPacketPlacesAnEmptyWindow) {
  Packet none;
  EXPECT_TRUE(none.null() && none.empty());
  EXPECT_EQ(0u, none.length());
  struct {
    bool head;
    std::uint32_t len, headroom;
  } cases[] = {{true, 0, 0}, {false, 0, 65536}, {true, 65536, 65536}, {false, 10, 65526}};
  for (auto& c : cases) {
    Packet p;
    c.head ? p.reserve_head(c.len) : p.reserve_tail(c.len);
    EXPECT_EQ(0u, p._length());
    EXPECT_EQ(c.headroom, p._headroom()) << c.head << " " << c.len;
    EXPECT_EQ(65536u - c.headroom, p.tailroom());
  }
}

TEST(Packet, FieldsInBothByteOrdersAndHeadersPushedInFront) {
  // A TPKT frame: version 3, reserved 0, big-endian total length.
  Packet p;
  p.reserve_head(4);
  // put16 writes the low byte first (34, then 12) and returns a pointer to its second byte, 0x12.
  EXPECT_EQ(0x12, *p.put16(0x1234));  // little-endian; returns the second byte
  p.put16_b(0x1234);
  // The length covers the 4 header bytes and the 4 data bytes, 8, written big-endian as 00 08;
  // pushes go in front, so they are made in reverse to leave the version byte first.
  p.push16_b(std::uint16_t(4 + p.length()));
  p.push8(0x00);
  p.push8(0x03);
  EXPECT_EQ("03 00 00 08 34 12 12 34", p.text());
  EXPECT_EQ(0u, p._headroom());

  // pull returns a pointer to the first byte it consumes, here the 03 of "03 00".
  EXPECT_EQ(0x03, *p.pull(2));
  EXPECT_EQ(8, p.pull16_b());
  EXPECT_EQ(0x1234, p.pull16());
  p.trim(1);
  // trim(1) drops the trailing 34, leaving one byte; pull16_l reads it as the low byte and
  // supplies 0 for the missing high byte.
  EXPECT_EQ(0x12, p.pull16_l()) << "a missing byte reads 0";
  EXPECT_TRUE(p.empty());
  EXPECT_EQ(0, p.pull8());
  EXPECT_EQ(0, p.pull16());
  // 7 = 2 + 2 + 2 bytes pulled plus the single byte read by pull16_l; the two reads on the empty
  // window move nothing.
  EXPECT_EQ(7u, p._headroom()) << "an empty packet gives 0 and consumes nothing";
  // Read big-endian, the lone byte is the high one: 0x7F00.
  EXPECT_EQ(0x7F00, make({0x7F}).pull16_b());
  // The whole window may be trimmed (a frame that is all trailer).
  Packet all = make({1, 2});
  // trim returns a pointer to where the removed bytes began, so trimming the whole window gives
  // data().
  EXPECT_EQ(all.data(), all.trim(2));
  EXPECT_TRUE(all.empty());
}

TEST(Packet, StringsCarryALengthOctet) {
  Packet p;
  p.reserve_head(0);
  p.put(std::string("abc"));
  p.put(std::string());
  // Each string is a length octet followed by its bytes: "abc" is 03 61 62 63, and an empty string
  // is the single octet 00.
  EXPECT_EQ("03 61 62 63 00", p.text());
  EXPECT_EQ("abc", p.pull_string());
  EXPECT_EQ("", p.pull_string());
  EXPECT_TRUE(p.empty());

  // A length octet that promises more than there is reads zeros.
  Packet short_one = make({3, 'x'});
  // The octet promises 3 bytes but only 'x' follows, so the other two are read as zero bytes.
  EXPECT_EQ(std::string("x\0\0", 3), short_one.pull_string());

  Packet max;
  max.reserve_head(0);
  max.put(std::string(255, 'z'));
  // 255 characters plus the length octet make 256 bytes, the longest string put accepts.
  EXPECT_EQ(256u, max.length());
  EXPECT_EQ(std::string(255, 'z'), max.pull_string());
}

TEST(Packet, AppendingAnotherPacketCopiesItsData) {
  Packet a = make({1, 2});
  Packet b = make({3});
  const Packet shared = b;
  // put copies the bytes, so a is unchanged; b.put(b) appends b's own three bytes to itself, and
  // shared keeps "03" because b's first write copied the shared cell.
  b.put(a);
  b.put(b);
  EXPECT_EQ("03 01 02 03 01 02", b.text());
  EXPECT_EQ("01 02", a.text());
  EXPECT_EQ("03", shared.text());
}

TEST(Packet, WritingThroughASharedHandleCopiesTheWindow) {
  Packet a = make({0x10, 0x20});
  const std::uint32_t before = cells_in_use();
  // Copying the handle shares the cell: no new cell is taken, and the reference count becomes 2.
  Packet b = a;
  EXPECT_EQ(before, cells_in_use());
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(2u, a.get()->refcount);

  // The first write through a shared handle takes one new cell for the writer, at the same head
  // room, and both counts fall back to 1.
  b.put8(0x30);
  EXPECT_EQ(before + 1, cells_in_use());
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(1u, a.get()->refcount);
  EXPECT_EQ(1u, b.get()->refcount);
  EXPECT_EQ("10 20", a.text());
  EXPECT_EQ("10 20 30", b.text());
  EXPECT_EQ(a._headroom(), b._headroom());

  // Consuming is writing too: the other holder keeps its window.
  Packet c = a;
  EXPECT_EQ(0x10, c.pull8());
  EXPECT_EQ("10 20", a.text());
  EXPECT_EQ("20", c.text());

  // Const reads never copy.
  const Packet d = a;
  EXPECT_EQ(0x20, d[1]);
  EXPECT_EQ(a.get(), d.get());

  // Each cleared handle releases its cell, so the count returns to what it was before this test's
  // copies.
  c.clear();
  b.clear();
  EXPECT_TRUE(c.null());
  EXPECT_EQ(before, cells_in_use());
}

TEST(Packet, SubTakesABufferOfItsOwn) {
  Packet p = make({1, 2, 3});
  const std::uint32_t before = cells_in_use();
  // sub copies the bytes from start to start+len into a new cell, even though p is not shared;
  // sub(3, 0) at the end of the data gives an empty window.
  Packet s = p.sub(1, 2);
  EXPECT_EQ(before + 1, cells_in_use());
  EXPECT_NE(p.get(), s.get());
  EXPECT_EQ("02 03", s.text());
  EXPECT_EQ("01 02 03", p.text());
  EXPECT_EQ("", p.sub(3, 0).text());
}

TEST(Packet, TextAndDumps) {
  Packet null;
  EXPECT_EQ("(null)", null.text());
  EXPECT_EQ("00 AB", make({0x00, 0xAB}).text());
  EXPECT_EQ("", make({}).text());
  std::ostringstream os;
  os << make({0x0A});
  EXPECT_EQ("0A", os.str());

  std::ostringstream d;
  EXPECT_FALSE(null.dump(d));
  EXPECT_FALSE(null.dump_context(d));
  EXPECT_EQ("", d.str());
  Packet p = make({0x0A, 0xFF, 0x00});
  EXPECT_TRUE(p.dump(d));
  // 16 + 3 + 65517 = 65536, the whole buffer.
  EXPECT_EQ("head=16, data=3, tail=65517", d.str());

  std::ostringstream c;
  EXPECT_TRUE(make({}).dump_context(c));
  EXPECT_EQ("", c.str());
  // An empty window writes nothing but still succeeds; otherwise "dump:" is followed by the bytes
  // in lowercase hex without leading zeros.
  EXPECT_TRUE(p.dump_context(c));
  c << " " << 255;  // the stream stays decimal
  EXPECT_EQ("dump: a ff 0 255", c.str());

  // An unsound window is reported, not read.
  _Packet* raw = p.get();
  unsigned char* saved = raw->fdata;
  // With fdata past ftail, text reports "(bad)" and dump_context fails without writing; the
  // pointer is restored before the handle releases its cell.
  raw->fdata = raw->ftail + 1;
  EXPECT_EQ("(bad)", p.text());
  EXPECT_FALSE(p.dump_context(c));
  EXPECT_EQ("dump: a ff 0 255", c.str());
  raw->fdata = saved;
}

TEST(Packet, ReservingAroundAWindowWithDataKeepsItsBytes) {
  Packet p;
  p.reserve_head(10);
  p.put8(0xAA);
  p.put8(0xBB);
  // On a window that holds data, reserve_head adds to the head room by moving the bytes toward the
  // tail (10 + 6 = 16), and reserve_tail(16) moves them back by 16 to head room 0.
  p.reserve_head(6);
  EXPECT_EQ(16u, p._headroom());
  EXPECT_EQ("AA BB", p.text());
  p.reserve_tail(16);
  EXPECT_EQ(0u, p._headroom());
  EXPECT_EQ("AA BB", p.text());

  // An empty window may be moved to either end of the buffer, and is sound
  // there.
  Packet q;
  // reserve_tail(65536) puts the empty window at offset 0; reserve_head(65536) then moves it to
  // the very end, where put(0) and, later at offset 0, push(0) must pass their checks.
  q.reserve_tail(65536);
  q.reserve_head(65536);
  EXPECT_EQ(0u, q.tailroom());
  EXPECT_EQ("", q.text());
  q.put(0);
  q.reserve_tail(65536);
  EXPECT_EQ(0u, q._headroom());
  EXPECT_EQ("", q.text());
  q.push(0);
}

TEST(PacketPool, TheBuffersAreFinite) {
  // Every cell must be free at this point, so each earlier test has to release what it took.
  ASSERT_EQ(packet_max_count, PacketPool::available()) << "a test leaked packets";
  std::vector<Packet> held(packet_max_count);
  for (Packet& p : held) p.reserve_head(0);
  EXPECT_EQ(0u, PacketPool::available());

  Packet extra;
  // With no free cell, reserve throws std::bad_alloc and the handle stays null.
  EXPECT_THROW(extra.reserve_tail(0), std::bad_alloc);
  EXPECT_TRUE(extra.null());
  // A copy on write needs a cell too; the shared buffer stays as it was.
  Packet shared = held[0];
  // The copy on write needs a free cell too; when it fails, the handle still points at the shared
  // cell and the cell's data is untouched.
  EXPECT_THROW(shared.put8(1), std::bad_alloc);
  EXPECT_EQ(held[0].get(), shared.get());
  EXPECT_EQ(0u, held[0].length());

  // The cell freed longest ago is handed out first.
  const _Packet* fifth = held[5].get();
  const _Packet* second = held[2].get();
  held[5].clear();
  held[2].clear();
  EXPECT_EQ(2u, PacketPool::available());
  Packet x, y;
  x.reserve_head(0);
  y.reserve_head(0);
  // Cell 5 was freed before cell 2, so it is handed out first.
  EXPECT_EQ(fifth, x.get());
  EXPECT_EQ(second, y.get());

  shared.clear();
  held.clear();
  x.clear();
  y.clear();
  EXPECT_EQ(packet_max_count, PacketPool::available());
}

// Returns the resident page count, the second field of /proc/self/statm, or -1 when the file
// cannot be read or parsed.
long resident_pages() {
  long size = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  const int n = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident : -1;
}

TEST(PacketPool, BuffersAreNotResidentUntilUsed) {
#ifdef GW_EMULATED
  GTEST_SKIP() << "under qemu-user the resident size is the emulator's, and a death test in the "
                  "threadsafe style re-executes the program, which the host cannot run without it";
#endif
  // A fresh process, so that no other test has touched the pool.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must exit with 0: each of the ten packets writes 1500 bytes, so resident memory may
  // grow by less than 2 MiB, with a total under 64 MiB.
  EXPECT_EXIT(
      {
        const long page = sysconf(_SC_PAGESIZE);
        const long before = resident_pages();
        std::vector<Packet> ten(10);
        for (Packet& p : ten) {
          p.reserve_head(0);
          std::memset(p.put(1500), 0x55, 1500);
        }
        const long after = resident_pages();
        const long grown_kib = (after - before) * page / 1024;
        const long total_mib = after * page / (1024 * 1024);
        std::fprintf(stderr, "grown=%ld KiB total=%ld MiB\n", grown_kib, total_mib);
        // The pool alone is 64 MiB; ten packets touch a few pages each.
        std::exit(before > 0 && grown_kib < 2048 && total_mib < 64 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "grown=");
}

TEST(PacketDeathTest, MisuseEndsTheProcessWithTheFailedCondition) {
  Packet null;
  // After the condition, a null packet's report shows its text, "(null)".
  EXPECT_DEATH(null.put8(1), assertion("null packet") + "\\(null\\)\n");
  EXPECT_DEATH(null.tailroom(), assertion("null packet"));
  EXPECT_DEATH(null.data(), assertion("null packet"));
  EXPECT_DEATH(null.pull_string(), assertion("null packet"));
  EXPECT_DEATH(null.sub(0, 0), assertion("null packet"));

  Packet empty = make({});
  // The report for a packet adds a dump line of head, data and tail: 16 + 0 + 65520.
  EXPECT_DEATH(empty.pull(1), assertion("len<=_length()") + "head=16, data=0, tail=65520\n\n");
  EXPECT_DEATH(empty.trim(1), assertion("len<=_length()"));
  // push(17) needs 17 bytes of head room, but make leaves only 16.
  EXPECT_DEATH(empty.push(17), assertion("len<=_headroom()"));

  Packet full;
  full.reserve_tail(1);
  full.put8(0x5A);
  // reserve_tail(1) puts the window at 65535; after one byte the tail room is 0, and the report
  // lists the data bytes after "dump:".
  EXPECT_DEATH(full.put8(0), assertion("len<=_tailroom()") + "head=65535, data=1, tail=0\ndump:\n 5a\n\n");

  Packet three = make({1, 2, 3});
  const Packet& c = three;
  // Both a negative index and one past the end abort, for reads and for writes alike.
  EXPECT_DEATH(c[-1], assertion("index out of range"));
  EXPECT_DEATH(c[3], assertion("index out of range"));
  EXPECT_DEATH(three[3] = 0, assertion("index out of range"));
  EXPECT_DEATH(three.sub(4, 0), assertion("start<=_length()"));
  EXPECT_DEATH(three.sub(2, 2), assertion("start+len<=_length()"));
  // 1 + 0xFFFFFFFF would wrap to 0 in 32 bits; the range check must still reject it.
  EXPECT_DEATH(three.sub(1, 0xFFFFFFFFu), assertion("start+len<=_length()"));
  // A string longer than its length octet can tell.
  EXPECT_DEATH(three.put(std::string(256, 'a')), assertion("s.size()<=255"));
}

TEST(PacketDeathTest, ReservationsStayInsideTheBuffer) {
  Packet null;
  // Reservations are checked against packet_max_size; 65537 is one byte more than the buffer.
  EXPECT_DEATH(null.reserve_head(65537), assertion("length>packet_max_size"));
  EXPECT_DEATH(null.reserve_tail(65537), assertion("len>packet_max_size"));

  Packet h;
  h.reserve_head(100);
  // The head room would be 100 + 65437 = 65537, one byte more than the buffer.
  EXPECT_DEATH(h.reserve_head(65437), assertion("new_len>packet_max_size"));
  Packet t;
  t.reserve_tail(100);
  EXPECT_DEATH(t.reserve_tail(65437), assertion("_tailroom()+len <= packet_max_size"));

  // With data in the window, the window's far end would leave the buffer.
  // (The data is written: the failed check dumps it.)
  Packet d;
  d.reserve_head(100);
  std::memset(d.put(65000), 0x55, 65000);
  // Moving 65000 bytes 500 further toward the tail needs 500 bytes of tail room, but only 65536 -
  // 100 - 65000 = 436 are left.
  EXPECT_DEATH(d.reserve_head(500), assertion("len<=_tailroom()"));
  Packet e;
  e.reserve_tail(100);
  std::memset(e.push(65000), 0x55, 65000);
  EXPECT_DEATH(e.reserve_tail(500), assertion("len<=_headroom()"));
}

TEST(PacketDeathTest, CorruptedWindowIsCaughtAfterAnOperation) {
  Packet p = make({1});
  // A window that is already invalid is caught by the check that follows the operation, and that
  // check reports the operation's name instead of a condition.
  p.get()->ftail = p.get()->buffer + packet_max_size + 8;
  EXPECT_DEATH(p.put(0), "packet check fail\nafter \"put\" ftail invalid\nterminate.\n");
  p.get()->ftail = p.get()->fdata - 1;
  EXPECT_DEATH(p.push(0), "packet check fail\nafter \"push\" fdata>ftail\nterminate.\n");
  // ftail is set to one past the single byte, so the handle releases a window that is whole again.
  p.get()->ftail = p.get()->fdata + 1;
}

}  // namespace
