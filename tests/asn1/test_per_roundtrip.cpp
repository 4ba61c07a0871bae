/*
 * PER tests over the generated records with fixed seeds. Random rec::All values must encode,
 * decode to an equal value, and encode again to the same octets. Truncated encodings and random
 * octets must decode without reading outside their buffers. encodeOk always uses rule 2.
 */
#include <gtest/gtest.h>

#include <random>

#include "asn1/asn1.h"
#include "per_support.h"
#include "random_values.h"
#include "records.h"

using namespace ASN1;

namespace {

std::vector<char> encodeOk(AbstractData const& v) {
  CoderEnv env;
  env.set_encodingRule(2);
  std::vector<char> out;
  // On failure, the value notation names the offending value in the test output.
  EXPECT_TRUE(encode(v, &env, std::back_inserter(out))) << v.asValueNotation();
  return out;
}

}  // namespace

TEST(PerRoundTrip, RandomValuesSurviveEncodeAndDecode) {
  std::mt19937 rng(20240305);
  for (int round = 0; round < 400; ++round) {
    rec::All value;
    // Rounds 0, 50, 100 and so on pass 128 instead of 4 to randomAll.
    randomAll(rng, value, round % 50 == 0 ? 128 : 4);
    std::vector<char> const octets = encodeOk(value);
    rec::All back;
    ASSERT_TRUE(per::decoded(octets, back)) << "round " << round << "\n" << value.asValueNotation();
    ASSERT_EQ(0, back.compare(value)) << "round " << round << "\n"
                                      << value.asValueNotation() << "\n"
                                      << back.asValueNotation();
    // Encoding the decoded value must give the very same octets.
    ASSERT_EQ(octets, encodeOk(back));
  }
}

TEST(PerRoundTrip, EveryTruncationStaysInside) {
  // Each prefix of a rich message sits in an exactly sized heap block:
  // the decoder may fail, but never reads beyond it.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    rec::All value;
    randomAll(rng, value, 3);
    std::vector<char> const octets = encodeOk(value);
    // n runs from 0 to one short of the full length, so every proper prefix is tried and the
    // result is ignored.
    for (std::size_t n = 0; n < octets.size(); ++n) {
      rec::All partial;
      per::decoded(std::vector<char>(octets.begin(), octets.begin() + n), partial);
    }
  }
}

TEST(PerRoundTrip, RandomOctetsNeverReadOutside) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> octet(0, 255), length(0, 64);
  for (int round = 0; round < 3000; ++round) {
    std::vector<char> in(static_cast<std::size_t>(length(rng)));
    for (char& c : in) c = static_cast<char>(octet(rng));
    rec::All all;
    per::decoded(in, all);
    rec::Message m;
    // Only a successful Message decode is checked further. The All decode above must merely stay
    // inside its buffer.
    if (per::decoded(in, m)) {
      // Whatever decodes is a value the encoder can write again,
      // unless a choice was left unknown.
      rec::Message again;
      std::vector<char> out;
      CoderEnv env;
      env.set_encodingRule(2);
      // Encoding may still fail, as on an unknown choice. Only values it writes are decoded again
      // and compared.
      if (encode(m, &env, std::back_inserter(out))) {
        ASSERT_TRUE(per::decoded(out, again));
        EXPECT_EQ(0, again.compare(m));
      }
    }
  }
}
