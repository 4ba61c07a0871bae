/*
 * Draws random values of rec::All and rec::Rec for the round-trip tests, using a caller-supplied
 * generator through std::uniform_int_distribution. The small helpers draw numbers, coins, texts
 * and octets. field and include reach a SEQUENCE's fields by index; include first makes an
 * optional field present by its optional number. randomAll fills every root field of All, includes
 * each optional one on a coin toss, and calls randomRec for the Rec values in Alt, the list, the
 * typed open value and ext1.
 */
#ifndef TESTS_ASN1_RANDOM_VALUES_H
#define TESTS_ASN1_RANDOM_VALUES_H

// Random values of the test records, in the forms that survive a PER round
// trip (clean bit string padding, octets-only open types, object identifiers
// whose first two arcs split back the same way).

#include <random>
#include <string>

#include "asn1/asn1.h"
#include "records.h"

namespace rnd {

// Both bounds are included, because std::uniform_int_distribution draws from the closed range; lo
// must not exceed hi.
template <class Rng>
int between(Rng& rng, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Cases 0 and 1 each come up a quarter of the time. Case 1 negates before the cast, so a draw of 5
// gives 4294967291, just under the top. The other half of the draws spans all 32 bits.
template <class Rng>
unsigned any32(Rng& rng) {
  // Mostly small numbers, sometimes the whole range.
  switch (between(rng, 0, 3)) {
    case 0:
      return static_cast<unsigned>(between(rng, 0, 300));
    case 1:
      return static_cast<unsigned>(-between(rng, 0, 300));
    default:
      return std::uniform_int_distribution<unsigned>()(rng);
  }
}

template <class Rng>
bool coin(Rng& rng) {
  return between(rng, 0, 1) == 1;
}

// The length is 0..maxLen, and each character comes from the first setSize entries of set, so
// setSize must not exceed that table's length.
template <class Rng>
std::string text(Rng& rng, char const* set, unsigned setSize, int maxLen) {
  std::string s(static_cast<std::size_t>(between(rng, 0, maxLen)), ' ');
  for (char& c : s) c = set[between(rng, 0, static_cast<int>(setSize) - 1)];
  return s;
}

// The length is drawn from minLen..maxLen; passing the same value for both, as the bit string
// does, fixes it.
template <class Rng>
std::vector<char> octets(Rng& rng, int minLen, int maxLen) {
  std::vector<char> v(static_cast<std::size_t>(between(rng, minLen, maxLen)));
  for (char& c : v) c = static_cast<char>(between(rng, 0, 255));
  return v;
}

// An unchecked static_cast: the caller must name the class the field at that index really has.
template <class T>
T& field(ASN1::SEQUENCE& s, unsigned index) {
  return static_cast<T&>(*s.getField(index));
}

// id is the field's optional number and index its position. For Rec, optional b is id 0 at index
// 1, as the records' ids show. Returns the field after making it present.
template <class T>
T& include(ASN1::SEQUENCE& s, unsigned id, unsigned index) {
  return static_cast<T&>(*s.includeOptionalField(id, index));
}

template <class Rng>
void randomRec(Rng& rng, rec::Rec& r) {
  field<rec::Int7>(r, 0) = static_cast<unsigned>(between(rng, 0, 7));
  if (coin(rng)) include<ASN1::BOOLEAN>(r, 0, 1) = coin(rng);
  if (coin(rng)) include<ASN1::IA5String>(r, 1, 2) = text(rng, ASN1::IA5StringSet, 128, 20);
  field<rec::Int7>(field<rec::Inner>(r, 3), 0) = static_cast<unsigned>(between(rng, 0, 7));
  // The int cast turns large draws negative, so the unconstrained INTEGER also gets negative
  // values.
  if (coin(rng)) include<ASN1::INTEGER>(r, 2, 4) = static_cast<int>(any32(rng));
  if (coin(rng)) include<ASN1::OCTET_STRING>(r, 3, 5) = octets(rng, 0, 5);
  // Now and then an extension included and dropped again.
  if (between(rng, 0, 5) == 0) r.removeOptionalField(static_cast<unsigned>(between(rng, 2, 3)));
}

template <class Rng>
void randomAll(Rng& rng, rec::All& a, int maxList) {
  using namespace ASN1;
  using rec::All;
  field<BOOLEAN>(a, All::f) = coin(rng);
  field<INTEGER>(a, All::i) = static_cast<int>(any32(rng));
  field<rec::Int7>(a, All::i7) = static_cast<unsigned>(between(rng, 0, 7));
  if (coin(rng)) include<rec::Int1023>(a, 0, All::i1023) = static_cast<unsigned>(between(rng, 0, 1023));
  field<rec::IntSigned8>(a, All::s8) = static_cast<unsigned>(between(rng, -128, 127));
  field<rec::Int32u>(a, All::u32) = any32(rng);
  field<rec::IntWide>(a, All::wide) = static_cast<unsigned>(between(rng, 112000, 399975));
  field<rec::IntFrom0>(a, All::from0) = any32(rng);
  // Half the values lie in the root range 0..15. The other half come from any32 and mostly fall
  // outside it, so the extension path of the constraint is coded too.
  field<rec::IntExt15>(a, All::x15) = coin(rng) ? static_cast<unsigned>(between(rng, 0, 15)) : any32(rng);
  // The six values StandbyState's name table gives; numbers between them are never tried.
  static int const standby[] = {0, 1, 2, 4, 8, 16};
  field<rec::StandbyState>(a, All::st).setFromInt(standby[between(rng, 0, 5)]);
  // Half the causes are the 13 named values 0..12. The rest are 13..100000, values beyond the
  // names that only the extensible ErrorCause can carry.
  field<rec::ErrorCause>(a, All::err).setFromInt(between(rng, 0, 1) ? between(rng, 0, 12) : between(rng, 13, 100000));
  // Only active and standby (0 and 1) are drawn; not-use's -1 never is.
  if (coin(rng)) include<rec::RadioStandby>(a, 1, All::rs).setFromInt(between(rng, 0, 1));
  if (coin(rng)) {
    OBJECT_IDENTIFIER& o = include<OBJECT_IDENTIFIER>(a, 2, All::oid);
    // The first two arcs share one number, 40 times the first plus the second, so the second stays
    // below 40 unless the first is 2. For example, 1 and 39 give 79, which reads back as 1 and 39,
    // while 1 and 40 would give 80, which reads back as 2 and 0.
    unsigned const first = static_cast<unsigned>(between(rng, 0, 2));
    o.append(first);
    o.append(first < 2 ? static_cast<unsigned>(between(rng, 0, 39)) : any32(rng) % 100000);
    for (int n = between(rng, 0, 8); n > 0; --n) o.append(any32(rng));
  }
  {
    // n bits take (n+7)/8 octets; 13 bits, for example, take two. Then 13 % 8 = 5, so the mask
    // 0xFF << 3 keeps the top five bits of the last octet and clears the padding, the clean form
    // the round trip keeps.
    unsigned const n = static_cast<unsigned>(between(rng, 0, 40));
    std::vector<char> data = octets(rng, static_cast<int>((n + 7) / 8), static_cast<int>((n + 7) / 8));
    if (n % 8) data.back() = static_cast<char>(data.back() & (0xFF << (8 - n % 8)));
    field<BIT_STRING>(a, All::bits).assign(data, n);
  }
  // Half the strings stay under 4 octets; the other half reach up to 300, past the 127 at which an
  // aligned PER length needs two octets.
  field<OCTET_STRING>(a, All::oct) = octets(rng, 0, between(rng, 0, 1) ? 3 : 300);
  field<IA5String>(a, All::ia5) = text(rng, IA5StringSet, 128, 30);
  field<NumericString>(a, All::num) = text(rng, NumericStringSet, 11, 12);
  field<PrintableString>(a, All::pr) = text(rng, PrintableStringSet, 74, 12);
  if (coin(rng)) {
    BMPString& b = include<BMPString>(a, 3, All::bmp);
    // Any 16-bit code unit can appear, surrogate halves included.
    for (int n = between(rng, 0, 5); n > 0; --n) b.push_back(static_cast<wchar_t>(between(rng, 0, 65535)));
  }
  {
    rec::Alt& alt = field<rec::Alt>(a, All::alt);
    // Alternatives 0..2 are the root x, y and z, and 3 is the extension w; x is NULL and needs no
    // content.
    int const which = between(rng, 0, 3);
    alt.select(which);
    if (which == 1)
      static_cast<rec::Int255&>(*alt.getSelection()) = static_cast<unsigned>(between(rng, 0, 255));
    else if (which == 2)
      randomRec(rng, static_cast<rec::Rec&>(*alt.getSelection()));
    else if (which == 3)
      static_cast<IA5String&>(*alt.getSelection()) = text(rng, IA5StringSet, 128, 10);
  }
  {
    rec::RecList& list = field<rec::RecList>(a, All::list);
    // Above 4, the list has exactly maxList entries, so maxList 10 gives ten; at 4 or below, any
    // length 0..maxList.
    list.resize(static_cast<unsigned>(between(rng, maxList > 4 ? maxList : 0, maxList)));
    for (rec::Rec& r : list) randomRec(rng, r);
  }
  if (coin(rng)) {
    rec::IntList& ints = include<rec::IntList>(a, 4, All::ints);
    for (int n = between(rng, 0, 4); n > 0; --n) ints.push_back(INTEGER(static_cast<int>(any32(rng))));
  }
  if (coin(rng)) {
    rec::NameSet& names = include<rec::NameSet>(a, 5, All::names);
    for (int n = between(rng, 0, 3); n > 0; --n) names.push_back(IA5String(text(rng, IA5StringSet, 128, 6)));
  }
  // At least one octet; these open values are raw octets only, with no type behind them.
  if (coin(rng)) include<OpenData>(a, 6, All::open).grab(new std::vector<char>(octets(rng, 1, 20)));
  if (coin(rng)) {
    OpenData& typed = include<OpenData>(a, 7, All::typed);
    // The data is a Rec because RecOpenInfo constrains this field to Rec's record.
    randomRec(rng, static_cast<rec::Rec&>(typed.get_data()));
  }
  if (coin(rng)) {
    // A UTC time gets offset 0; otherwise the offset runs -720..720.
    bool const utc = coin(rng);
    include<GeneralizedTime>(a, 8, All::time) = GeneralizedTime(
        between(rng, 1, 9999), between(rng, 1, 12), between(rng, 1, 31), between(rng, 0, 23), between(rng, 0, 59),
        between(rng, 0, 59), between(rng, 0, 999), utc ? 0 : between(rng, -720, 720), utc);
  }
  // The extensions take optional numbers 9 and 10, after the root's 0..8.
  if (coin(rng)) randomRec(rng, include<rec::Rec>(a, 9, All::ext1));
  if (coin(rng)) include<IA5String>(a, 10, All::ext2) = text(rng, IA5StringSet, 128, 8);
}

}  // namespace rnd

using rnd::randomAll;

#endif
