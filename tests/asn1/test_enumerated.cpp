/*
 * Tests ENUMERATED names and values on generated records. getName returns the declared entry text,
 * which may carry an explicit =value, and setFromName must match that whole text. isStrictlyValid
 * accepts only declared values, isValid also accepts others when the type is extendable, and
 * assignment copies only the number.
 */
#include <gtest/gtest.h>

#include <string>

#include "asn1/asn1.h"
#include "records.h"

using namespace ASN1;

TEST(Enumerated, NamesFollowTheNumbering) {
  // Gaps, a negative first value and an explicit value after plain names.
  struct Case {
    void const* info;
    int value;
    char const* name;
  } const cases[] = {{&rec::StandbyState::theInfo, 8, "standby=8"}, {&rec::StandbyState::theInfo, 2, "listen"},
                     {&rec::StandbyState::theInfo, 3, nullptr},     {&rec::RadioStandby::theInfo, -1, "not-use=-1"},
                     {&rec::RadioStandby::theInfo, 0, "active"},    {&rec::RadioStandby::theInfo, 1, "standby"},
                     {&rec::RadioStandby::theInfo, 2, nullptr},     {&rec::Payload::theInfo, 13, "ptG728"},
                     {&rec::Payload::theInfo, 14, nullptr},         {&rec::Payload::theInfo, 123, "ptR2S=123"}};
  // Each case builds a plain ENUMERATED from the record's info, so the info alone decides the
  // name.
  for (Case const& c : cases) {
    ENUMERATED e(c.info);
    e.setFromInt(c.value);
    char const* name = e.getName();
    // A null name is printed as (null), so missing names still compare as strings.
    EXPECT_EQ(std::string(c.name ? c.name : "(null)"), std::string(name ? name : "(null)")) << c.value;
  }
}

TEST(Enumerated, SetFromNameAndValidity) {
  rec::StandbyState s;
  EXPECT_TRUE(s.setFromName("active=16"));
  EXPECT_EQ(16, s.asInt());
  EXPECT_TRUE(s.isStrictlyValid());
  EXPECT_FALSE(s.setFromName("active"));  // the whole entry text is the name
  // The failed lookup still leaves a new value, 17, that no entry declares.
  EXPECT_EQ(17, s.asInt());
  EXPECT_FALSE(s.isStrictlyValid());
  EXPECT_FALSE(s.isValid());

  rec::RadioStandby r;
  r.setFromInt(-1);
  EXPECT_TRUE(r.isStrictlyValid());

  rec::ErrorCause e;
  e.setFromInt(40);
  EXPECT_FALSE(e.isStrictlyValid());
  EXPECT_TRUE(e.isValid());  // extendable
}

TEST(Enumerated, AssignmentCopiesTheValueOnly) {
  rec::Payload p;
  p.setFromInt(123);
  rec::ErrorCause e;
  // Assigning through the base reference keeps ErrorCause's own info, so only the number 123 moves
  // across.
  static_cast<ENUMERATED&>(e) = p;
  EXPECT_EQ(123, e.asInt());
  EXPECT_EQ(&rec::ErrorCause::theInfo, e.infoPtr());
  EXPECT_EQ(0, e.compare(p));
}
