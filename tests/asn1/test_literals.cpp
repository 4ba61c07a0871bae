/*
 * Tests the literal readers. Bit and hex strings are packed into octets from the top, with the bit
 * count reported. The stream reader takes quoted B and H literals in turn, get_string reads a
 * double-quoted text, and get_id finds a name's index in a table.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "asn1/literals.h"

using namespace ASN1;

TEST(Literals, BitAndHexStrings) {
  std::vector<char> out;
  unsigned bits = 99;
  // bits starts at 99 to show that it is overwritten.
  EXPECT_TRUE(get_from_bstring("1", out, bits));
  EXPECT_EQ(std::vector<char>{char(0x80)}, out);
  EXPECT_EQ(1u, bits);

  out.clear();
  // A lone hex digit fills the top half of the octet: 0xA0, four bits.
  EXPECT_TRUE(get_from_hstring("A", out, bits));
  EXPECT_EQ(std::vector<char>{char(0xA0)}, out);
  EXPECT_EQ(4u, bits);

  out.clear();
  EXPECT_TRUE(get_from_hstring("0F", out, bits));
  EXPECT_EQ(std::vector<char>{0x0F}, out);
  EXPECT_EQ(8u, bits);

  out.clear();
  // Spaces and newlines between digits are skipped.
  EXPECT_TRUE(get_from_hstring("01 ab\nFF", out, bits));
  EXPECT_EQ((std::vector<char>{0x01, char(0xAB), char(0xFF)}), out);

  out.clear();
  EXPECT_TRUE(get_from_bstring("", out, bits));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(0u, bits);

  out.clear();
  EXPECT_FALSE(get_from_hstring("0G", out, bits));
  EXPECT_FALSE(get_from_bstring("12", out, bits));
  EXPECT_FALSE(get_from_hstring("-1", out, bits));  // no signs
}

TEST(Literals, StreamReaders) {
  std::istringstream is("  '1010'B 'ff'H 'zz'X \"some text\" x");
  std::vector<char> out;
  unsigned bits = 0;
  EXPECT_TRUE(get_value_from(is, out, bits));
  EXPECT_EQ(std::vector<char>{char(0xA0)}, out);
  EXPECT_EQ(4u, bits);
  out.clear();
  EXPECT_TRUE(get_value_from(is, out, bits));
  EXPECT_EQ(std::vector<char>{char(0xFF)}, out);
  // 'zz'X is neither a bit nor a hex literal, so reading fails.
  EXPECT_FALSE(get_value_from(is, out, bits));

  std::string text;
  EXPECT_TRUE(get_string(is, text));
  EXPECT_EQ("some text", text);
  // After the text only x remains, which is not a quoted string.
  EXPECT_FALSE(get_string(is, text));

  char const* names[] = {"a", "b", "b"};
  unsigned id = 9;
  // With b listed twice, the first match, index 1, is returned.
  EXPECT_TRUE(get_id(names, 3, "b", id));
  EXPECT_EQ(1u, id);
  EXPECT_FALSE(get_id(names, 3, "c", id));

  EXPECT_TRUE(is_space_or_newline(' '));
  EXPECT_TRUE(is_space_or_newline('\n'));
  // Tabs do not count, only space and newline.
  EXPECT_FALSE(is_space_or_newline('\t'));
}
