/*
 * Tests the free encode and decode functions against a CoderEnv whose encoding rule picks the
 * coder. With no rule, or with rule 3, nothing is coded; rule 2 is PER, appended to the output
 * iterator; and rule 0 writes value notation. A failing encode leaves the output as it was.
 */
#include <gtest/gtest.h>

#include "asn1/asn1.h"
#include "per_support.h"
#include "records.h"

using namespace ASN1;

TEST(CoderEnv, UnknownRuleCodesNothing) {
  CoderEnv env;
  std::vector<char> out{'x'};
  EXPECT_FALSE(encode(INTEGER(1), &env, std::back_inserter(out)));  // no rule set yet
  // Rule 3 is accepted and stored, but no coder answers to it.
  env.set_encodingRule(3);
  EXPECT_EQ(3, env.get_encodingRule());
  EXPECT_FALSE(encode(INTEGER(1), &env, std::back_inserter(out)));
  EXPECT_EQ(std::vector<char>{'x'}, out);
  char const in[] = {0x01, 0x05};
  INTEGER i;
  EXPECT_FALSE(decode(in, in + 2, &env, i, true));
  // A null environment fails in both directions.
  EXPECT_FALSE(encode(INTEGER(1), nullptr, std::back_inserter(out)));
  EXPECT_FALSE(decode(in, in + 2, nullptr, i, true));
}

TEST(CoderEnv, PerAppendsToTheOutput) {
  CoderEnv env;
  env.set_encodingRule(2);
  std::vector<char> out{'x'};
  ASSERT_TRUE(encode(INTEGER(-1), &env, std::back_inserter(out)));
  // The INTEGER -1 becomes a length octet of 1 and then 0xFF, placed after the existing 'x'.
  EXPECT_EQ((std::vector<char>{'x', 0x01, char(0xFF)}), out);
  // No bits at all: no octets.
  ASSERT_TRUE(encode(Null(), &env, std::back_inserter(out)));
  EXPECT_EQ(3u, out.size());

  char const in[] = {0x01, 0x05, 0x77};
  INTEGER i;
  // The last argument is false here, and the trailing 0x77 does not make the decode fail.
  EXPECT_TRUE(decode(in, in + 3, &env, i, false));
  EXPECT_EQ(5, i.getValue());
}

TEST(CoderEnv, FailedEncodeWritesNothing) {
  // The message fails at its last field, after the first were written.
  rec::Message m;
  static_cast<INTEGER&>(*m.includeOptionalField(0, 0)) = 1;
  // 2000 is past the 0..1023 range of Int1023, so encoding fails only when it reaches this last
  // field.
  static_cast<rec::Int1023&>(*m.includeOptionalField(1, 1)) = 2000u;
  CoderEnv env;
  env.set_encodingRule(2);
  std::vector<char> out{'k'};
  EXPECT_FALSE(encode(m, &env, std::back_inserter(out)));
  EXPECT_EQ(std::vector<char>{'k'}, out);
}

TEST(CoderEnv, ValueNotationRule) {
  CoderEnv env;
  env.set_encodingRule(0);
  std::vector<char> out;
  ASSERT_TRUE(encode(OCTET_STRING(std::vector<char>{1}), &env, std::back_inserter(out)));
  EXPECT_EQ("'01'H", std::string(out.begin(), out.end()));
  rec::Message unselected;
  out.clear();
  // A default Message fails in value notation too, again writing nothing.
  EXPECT_FALSE(encode(unselected, &env, std::back_inserter(out)));
  EXPECT_TRUE(out.empty());
}
