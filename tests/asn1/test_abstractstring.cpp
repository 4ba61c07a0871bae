/*
 * Tests the ASN.1 string types: each character table ascends and its bit count fits its size,
 * find_first_invalid and isValid agree per type, a size constraint separates strict from
 * extendable validity, and BMPString reports the first character outside its info's range.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "asn1/abstractstring.h"
#include "asn1/bmpstring.h"

using namespace ASN1;

TEST(AbstractString, CharacterSets) {
  // Every table ascends (the search relies on it).
  for (StringInfo const* info : {&NumericString::theInfo, &PrintableString::theInfo, &VisibleString::theInfo,
                                 &IA5String::theInfo, &GeneralString::theInfo}) {
    for (unsigned i = 1; i < info->characterSetSize; ++i)
      EXPECT_LT((unsigned char)info->characterSet[i - 1], (unsigned char)info->characterSet[i]);
    // Each table's canonicalSetBits must equal CountBits of that table's size.
    EXPECT_EQ(CountBits(info->characterSetSize), info->canonicalSetBits);
  }
}

TEST(AbstractString, FirstInvalidCharacter) {
  std::string text = "ab";
  text += char(200);
  IA5String ia5(text);
  // char(200) is outside IA5String's set, so the first invalid index is 2, the third character,
  // while GeneralString accepts it.
  EXPECT_EQ(2u, ia5.find_first_invalid());
  EXPECT_FALSE(ia5.isValid());
  GeneralString general(text);
  EXPECT_EQ(std::string::npos, general.find_first_invalid());
  EXPECT_TRUE(general.isValid());

  EXPECT_TRUE(NumericString("12 34").isValid());
  NumericString bad("12-34");
  EXPECT_EQ(2u, bad.find_first_invalid());
  EXPECT_FALSE(bad.isValid());
  // A leading '-' gives index 0, because the search returns the earliest bad character.
  EXPECT_EQ(0u, NumericString("-1234").find_first_invalid());
  EXPECT_FALSE(PrintableString("a*b").isStrictlyValid());
  EXPECT_TRUE(PrintableString("Call (1) = ok?").isStrictlyValid());
}

TEST(AbstractString, SizeValidityAndPlainPrinting) {
  // Size bounds 1..4 with ExtendableConstraint mean six characters fail only strict validity,
  // while an empty string fails both checks.
  static StringInfo const sized = {{{&IA5String::create, 22}, ExtendableConstraint, 1, 4}, IA5StringSet, 128, 7, 7, 8};
  IA5String s("abcdef", &sized);
  EXPECT_FALSE(s.isStrictlyValid());
  EXPECT_TRUE(s.isValid());  // extendable: longer is allowed
  s = "";
  EXPECT_FALSE(s.isValid());

  std::ostringstream os;
  os << IA5String("plain text");
  EXPECT_EQ("plain text", os.str());
}

TEST(AbstractString, BMPStringLegality) {
  // Characters are limited to 32..126 here, so DEL (0x7f) at index 2 is the first illegal one;
  // with the default info nothing is illegal and the result is the length, 3.
  static BMPStringInfo const narrow = {{{&BMPString::create, 30}, Unconstrained, 0, 0xFFFFFFFFu}, 32, 126, 7, 8};
  BMPString b(L"ab\x7f", &narrow);
  EXPECT_EQ(2u, b.first_illegal_at());
  EXPECT_FALSE(b.isValid());
  EXPECT_EQ(3u, BMPString(L"ab\x7f").first_illegal_at());
  EXPECT_LT(BMPString(L"a").compare(BMPString(L"b")), 0);
}
