/*
 * Tests the value notation printer through asValueNotation, operator<< and print_on. A record
 * prints as braces with one "name value" per line, two more spaces of indent per level, commas
 * between items and absent optional fields left out. connectMessage builds a Message with seq,
 * slot and a nested command CHOICE. The stream tests show that a failed print sets failbit and
 * that a stream that is not good receives nothing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "asn1/asn1.h"
#include "records.h"

using namespace ASN1;

namespace {
rec::Message connectMessage() {
  rec::Message m;
  // Each optional field is included by its optional index and its field index; seq is optional 0,
  // field 0.
  static_cast<INTEGER&>(*m.includeOptionalField(0, 0)) = 7;
  static_cast<rec::Int1023&>(*m.includeOptionalField(1, 1)) = 3u;
  CHOICE& pdu = static_cast<CHOICE&>(*m.getField(2));
  // pdu (field 2) selects alternative 0, command, whose own alternative 2, connect, holds 5.
  pdu.setSelection(0, AbstractData::create(&rec::Command::theInfo));
  CHOICE& cmd = static_cast<CHOICE&>(*pdu.getSelection());
  cmd.setSelection(2, AbstractData::create(&rec::Int1023::theInfo));
  static_cast<rec::Int1023&>(*cmd.getSelection()) = 5u;
  return m;
}
}  // namespace

TEST(AvnEncoder, FiveLineMessage) {
  EXPECT_EQ(
      "{\n"
      "  seq 7,\n"
      "  slot 3,\n"
      "  pdu command : connect : 5\n"
      "}",
      connectMessage().asValueNotation());
  std::ostringstream os;
  os << connectMessage();
  EXPECT_TRUE(os.good());
  EXPECT_EQ(connectMessage().asValueNotation(), os.str());
}

TEST(AvnEncoder, NestedAndEmpty) {
  rec::Rec r;
  static_cast<INTEGER&>(*static_cast<SEQUENCE&>(*r.getField(3)).getField(0)) = 1;
  EXPECT_EQ(
      "{\n"
      "  a 0,\n"
      "  inner {\n"
      "    b 1\n"
      "  }\n"
      "}",
      r.asValueNotation());
  // Empty records and empty lists still print their braces on two lines.
  EXPECT_EQ("{\n}", rec::Opt().asValueNotation());
  EXPECT_EQ("{\n}", rec::IntList().asValueNotation());

  // Extensions print like root fields.
  static_cast<OCTET_STRING&>(*r.includeOptionalField(3, 5)) = std::vector<char>{1};
  static_cast<IA5String&>(*r.includeOptionalField(1, 2)) = "x";
  EXPECT_EQ(
      "{\n"
      "  a 0,\n"
      "  c \"x\",\n"
      "  inner {\n"
      "    b 1\n"
      "  },\n"
      "  e '01'H\n"
      "}",
      r.asValueNotation());
}

TEST(AvnEncoder, Lists) {
  rec::IntList l;
  l.push_back(INTEGER(1));
  l.push_back(INTEGER(-2));
  EXPECT_EQ("{\n  1,\n  -2\n}", l.asValueNotation());

  rec::RecList rl;
  rl.resize(1);
  EXPECT_EQ(
      "{\n"
      "  {\n"
      "    a 0,\n"
      "    inner {\n"
      "      b 0\n"
      "    }\n"
      "  }\n"
      "}",
      rl.asValueNotation());
}

TEST(AvnEncoder, Scalars) {
  EXPECT_EQ("NULL", Null().asValueNotation());
  EXPECT_EQ("TRUE", BOOLEAN(true).asValueNotation());
  EXPECT_EQ("4294967295", rec::Int32u(0xFFFFFFFFu).asValueNotation());
  EXPECT_EQ("-1", INTEGER(-1).asValueNotation());
  // Built from the same bits 0xFFFFFFFF, IntSigned8 prints -1 while Int32u prints 4294967295, so
  // the sign follows the type.
  EXPECT_EQ("-1", rec::IntSigned8(0xFFFFFFFFu).asValueNotation());

  rec::StandbyState s;
  s.setFromInt(8);
  EXPECT_EQ("standby=8", s.asValueNotation());
  s.setFromInt(3);
  // 8 has a name and prints as standby=8, while 3 has none and prints as the bare number.
  EXPECT_EQ("3", s.asValueNotation());

  OBJECT_IDENTIFIER o;
  o.append(1);
  o.append(2);
  o.append(840);
  EXPECT_EQ("{ 1 2 840 }", o.asValueNotation());

  BIT_STRING b;
  // Only the top 4 bits of 0xA0 count, which gives 1010.
  b.assign(std::vector<char>(1, char(0xA0)), 4);
  EXPECT_EQ("'1010'B", b.asValueNotation());

  EXPECT_EQ("'01 ab ff'H", OCTET_STRING(std::vector<char>{1, char(0xAB), char(0xFF)}).asValueNotation());
  EXPECT_EQ("''H", OCTET_STRING().asValueNotation());
  EXPECT_EQ("\"a b\"", IA5String("a b").asValueNotation());
  EXPECT_EQ("\"20240305140709.250Z\"", GeneralizedTime(2024, 3, 5, 14, 7, 9, 250, 0, true).asValueNotation());
  EXPECT_EQ("\"ab\"", BMPString(L"ab").asValueNotation());
  // A character above one octet switches the whole string to quadruples, one per character: 0x100
  // gives 0, 0, 1, 0 and 'A' gives 0, 0, 0, 65.
  EXPECT_EQ("{{ 0, 0, 1, 0}, { 0, 0, 0, 65}}", BMPString(L"\x100"
                                                         L"A")
                                                   .asValueNotation());
}

TEST(AvnEncoder, OctetsLeaveTheStreamDecimal) {
  std::ostringstream os;
  // Printing hex must not leave the stream in hex mode, so 26 after it still prints in decimal.
  os << OCTET_STRING(std::vector<char>{0x00, 0x0F}) << ' ' << 26;
  EXPECT_EQ("'00 0f'H 26", os.str());
}

TEST(AvnEncoder, OpenTypes) {
  OpenData v(new INTEGER(4), &OpenData::theInfo);
  // An OpenData holding a value prints that value. One holding only octets prints them as hex, and
  // an empty one fails the stream.
  EXPECT_EQ("4", v.asValueNotation());
  OpenData o;
  o.grab(new std::vector<char>{0x10});
  EXPECT_EQ("'10'H", o.asValueNotation());
  std::ostringstream os;
  os << OpenData();
  EXPECT_TRUE(os.fail());
}

TEST(AvnEncoder, UnselectedChoiceFailsTheStream) {
  rec::Message m;
  static_cast<INTEGER&>(*m.includeOptionalField(0, 0)) = 1;
  std::ostringstream os;
  os << m;
  EXPECT_TRUE(os.fail());
  // Printing stops at the unselected pdu; the text written so far stays in the stream and failbit
  // is set, which print_on then returns.
  EXPECT_EQ("{\n  seq 1,\n  pdu ", os.str());
  EXPECT_EQ(static_cast<int>(std::ios_base::failbit), m.print_on(os));

  // A stream that is not good receives nothing.
  std::ostringstream bad;
  bad.setstate(std::ios_base::failbit);
  bad << connectMessage();
  EXPECT_EQ("", bad.str());
}

TEST(AvnEncoder, ExceptionMaskDecidesWhetherFailureThrows) {
  rec::Message m;  // nothing selected: the print fails
  std::ostringstream loud;
  // With failbit in the exception mask, the failed print throws ios_base::failure instead of only
  // setting the bit.
  loud.exceptions(std::ios_base::failbit);
  EXPECT_THROW(loud << m, std::ios_base::failure);
}
