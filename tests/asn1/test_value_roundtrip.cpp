// Property tests of the BER codec and the value-notation parser on random
// values of the test records, and of the validity checks against the tracer.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "asn1/asn1.h"
#include "ber_support.h"
#include "random_values.h"
#include "records.h"

using namespace ASN1;

namespace {

// Brings a random value into the forms value notation can carry: strings
// without double quotes, BMP text the default locale converts, items with
// names (numbers are not read back).
class NotationScrubber : public Visitor {
 protected:
  using Visitor::do_visit;
  // Null, BOOLEAN and INTEGER values already print in a form that reads back, so they pass
  // unchanged.
  bool do_visit(Null&) override { return true; }
  bool do_visit(BOOLEAN&) override { return true; }
  bool do_visit(INTEGER&) override { return true; }
  bool do_visit(ENUMERATED& v) override {
    // A number without a name prints as a number, which is not read back; the first named value
    // replaces it.
    if (!v.getName()) v.setFromName(v.info()->names[0]);
    return true;
  }
  bool do_visit(OBJECT_IDENTIFIER&) override { return true; }
  bool do_visit(OCTET_STRING&) override { return true; }
  bool do_visit(BIT_STRING&) override { return true; }
  bool do_visit(AbstractString& v) override {
    for (char& c : v) {
      // A double quote would end the printed string early, so it becomes a single quote.
      if (c == '"') c = '\'';
    }
    return true;
  }
  bool do_visit(BMPString& v) override {
    for (wchar_t& c : v) {
      // Every code unit is folded into printable ASCII 32..126: 200 gives 32 + 200 % 95 = 42. The
      // quote (34) is then replaced like in plain strings.
      c = static_cast<wchar_t>(32 + static_cast<unsigned>(c) % 95);
      if (c == L'"') c = L'#';
    }
    return true;
  }
  // An unselected CHOICE passes; otherwise only its selected alternative is scrubbed.
  bool do_visit(CHOICE& v) override { return !v.getSelection() || v.getSelection()->accept(*this); }
  bool do_visit(SEQUENCE_OF_Base& v) override {
    for (AbstractData* e : v) {
      if (!e->accept(*this)) return false;
    }
    return true;
  }
  bool do_visit(OpenData&) override { return true; }
  bool do_revisit(OpenData&) override { return true; }
  bool do_visit(TypeConstrainedOpenData& v) override { return v.get_data().accept(*this); }
  bool do_visit(GeneralizedTime&) override { return true; }
  int visitExtensionRoot(SEQUENCE& v, int index, int optId) override {
    // Absent optional fields are skipped; a present field that fails stops the walk with Fail.
    if (optId >= 0 && !v.hasOptionalField(static_cast<unsigned>(optId))) return ContinueWithExt;
    return v.getField(static_cast<unsigned>(index))->accept(*this) ? ContinueWithExt : Fail;
  }
  // Known extensions are scrubbed exactly like root fields.
  int visitKnownExtension(SEQUENCE& v, int index, int optId) override { return visitExtensionRoot(v, index, optId); }
};

}  // namespace

TEST(BerRoundTrip, RandomValuesComeBackEqualAndNoPrefixDecodes) {
  // A fixed seed makes every failing round repeatable.
  std::mt19937 rng(20261207);
  for (int round = 0; round < 300; ++round) {
    rec::All value;
    // Rounds 0, 50, 100, ... pass 128 rather than 4 to randomAll.
    randomAll(rng, value, round % 50 == 0 ? 128 : 4);
    std::vector<char> octets;
    ASSERT_TRUE(bertest::encode(value, octets)) << value.asValueNotation();
    // The encoder's output must be as long as getObjectLength predicts for the same value.
    ASSERT_EQ(octets.size(), getObjectLength(value, 0xFFFFFFFFu));
    rec::All back;
    ASSERT_TRUE(bertest::decoded(octets, back)) << "round " << round << "\n" << value.asValueNotation();
    ASSERT_EQ(0, back.compare(value)) << value.asValueNotation() << "\n" << back.asValueNotation();
    std::vector<char> again;
    ASSERT_TRUE(bertest::encode(back, again));
    // Encoding the decoded value must give the same octets again.
    ASSERT_EQ(octets, again);
    if (round % 10 == 0) {
      // Every tenth round, each strict prefix, from empty to one octet short, must fail to decode.
      for (std::size_t n = 0; n < octets.size(); ++n) {
        rec::All partial;
        ASSERT_FALSE(bertest::decoded(std::vector<char>(octets.begin(), octets.begin() + n), partial))
            << "prefix of " << n << " of " << octets.size();
      }
    }
  }
}

TEST(BerRoundTrip, RandomOctetsNeverReadOutside) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> octet(0, 255), length(0, 48);
  for (int round = 0; round < 3000; ++round) {
    std::vector<char> in(static_cast<std::size_t>(length(rng)));
    for (char& c : in) c = static_cast<char>(octet(rng));
    if (round % 2 && in.size() > 2) {
      // 0x30 is the BER tag of a SEQUENCE; the short-form length counts the rest, at most 46 for
      // 48 octets.
      in[0] = 0x30;  // mostly well-formed outer headers
      in[1] = static_cast<char>(in.size() - 2);
    }
    rec::All all;
    // The result is ignored: any input must be handled without reading outside it.
    bertest::decoded(in, all);
    rec::Message m;
    // Whatever decodes and encodes again must decode to an equal value.
    if (bertest::decoded(in, m)) {
      std::vector<char> out;
      if (bertest::encode(m, out)) {
        rec::Message again;
        ASSERT_TRUE(bertest::decoded(out, again));
        EXPECT_EQ(0, again.compare(m));
      }
    }
  }
}

TEST(NotationRoundTrip, PrintedRandomValuesParseBackEqual) {
  std::mt19937 rng(1207);
  NotationScrubber scrub;
  for (int round = 0; round < 300; ++round) {
    rec::All value;
    randomAll(rng, value, round % 50 == 0 ? 128 : 4);
    value.removeOptionalField(6);  // an open type holds nothing notation can name
    ASSERT_TRUE(value.accept(scrub));
    std::string const text = value.asValueNotation();
    rec::All back;
    ASSERT_TRUE(back.setFromValueNotation(text)) << text;
    ASSERT_EQ(0, back.compare(value)) << text << "\n" << back.asValueNotation();

    // Two copies on separate lines check that reading one value stops at its end.
    std::istringstream in(text + "\n" + text);
    rec::All first, second;
    in >> first >> second;
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(0, second.compare(value));
  }
}

TEST(ValidityProperty, TracerRejectsExactlyWhatTheCheckRejects) {
  std::mt19937 rng(99);
  int invalid = 0;
  for (int round = 0; round < 300; ++round) {
    rec::All value;
    randomAll(rng, value, 4);
    // Now and then a part out of its range.
    if (round % 3 == 0)
      static_cast<rec::Int7&>(*value.getField(rec::All::i7)) = static_cast<unsigned>(rnd::between(rng, 0, 9));
    if (round % 5 == 0)
      static_cast<rec::StandbyState&>(*value.getField(rec::All::st)).setFromInt(rnd::between(rng, 15, 17));
    std::ostringstream trace;
    bool const traced = trace_invalid(trace, "x", value);
    // trace_invalid returns true for a valid value, and must write nothing exactly then.
    ASSERT_EQ(value.isValid(), traced) << trace.str();
    ASSERT_EQ(traced, trace.str().empty());
    // Strict validity implies plain validity.
    if (value.isStrictlyValid()) {
      ASSERT_TRUE(value.isValid());
    }
    invalid += traced ? 0 : 1;
  }
  // More than 20 invalid values keeps the property from holding on valid input only.
  EXPECT_GT(invalid, 20);
}
