/*
 * Tests SEQUENCE_OF lists built from the test records. Resize makes default elements and drops the
 * tail. Push, assignment and insert copy elements. compare goes element by element, then by size.
 * The file also covers OpenData, which holds a value, kept octets or neither, and its ordering and
 * copies. Under GW_POOL_ALLOC, erase is also checked to return its element to the value pool.
 */
#include <gtest/gtest.h>

#include <memory>

#include "asn1/asn1.h"
#include "records.h"

using namespace ASN1;

// Each new Rec comes with its mandatory field 0. Shrinking to 2 keeps the front elements and their
// values.
TEST(SequenceOf, ResizeMakesAndDropsElements) {
  rec::RecList l;
  l.resize(3);
  ASSERT_EQ(3u, l.size());
  for (rec::Rec& r : l) EXPECT_NE(nullptr, r.getField(0));
  static_cast<INTEGER&>(*l[1].getField(0)) = 4;
  l.resize(2);
  EXPECT_EQ(2u, l.size());
  EXPECT_EQ(4, static_cast<INTEGER const&>(*l[1].getField(0)).getValue());
  l.resize(0);
  EXPECT_TRUE(l.empty());
}

TEST(SequenceOf, PushBackAndAssignmentCopy) {
  rec::IntList src;
  src.push_back(INTEGER(1));
  src.push_back(INTEGER(2));
  rec::IntList dst;
  dst.push_back(INTEGER(9));
  // dst's old element 9 is replaced, and a later write to src[0] does not reach dst.
  dst = src;
  src[0] = 7;
  ASSERT_EQ(2u, dst.size());
  EXPECT_EQ(1, dst[0].getValue());
  EXPECT_EQ(2, dst[1].getValue());

  rec::IntList copy(src);
  EXPECT_EQ(0, copy.compare(src));
  // clone returns a new IntList owned by the caller, hence the delete below.
  AbstractData* c = src.clone();
  EXPECT_NE(nullptr, dynamic_cast<rec::IntList*>(c));
  EXPECT_EQ(0, c->compare(src));
  delete c;
}

// The first unequal elements give their difference: [1,5] against [1,0] gives 5, and with a[0] = 3
// it gives 3 - 1 = 2. If one list is a prefix of the other, the shorter one gives -1.
TEST(SequenceOf, CompareElementsThenSize) {
  rec::IntList a, b;
  a.push_back(INTEGER(1));
  b.push_back(INTEGER(1));
  b.push_back(INTEGER(0));
  EXPECT_EQ(-1, a.compare(b));
  a.push_back(INTEGER(5));
  EXPECT_EQ(5, a.compare(b));
  a[0] = 3;  // the first elements decide too
  EXPECT_EQ(2, a.compare(b));
}

TEST(SequenceOf, InsertAndErase) {
  rec::IntList l;
  // The base-class iterators insert two copies of 3 at the front, then a copy of other's 8 at the
  // end.
  l.insert(l.SEQUENCE_OF_Base::begin(), 2, INTEGER(3));
  rec::IntList other;
  other.push_back(INTEGER(8));
  l.insert(l.SEQUENCE_OF_Base::end(), other.SEQUENCE_OF_Base::begin(), other.SEQUENCE_OF_Base::end());
  ASSERT_EQ(3u, l.size());
  EXPECT_EQ(8, l[2].getValue());
  other[0] = 1;
  EXPECT_EQ(8, l[2].getValue());

  // Pool usage before the erase, so the check below can see one element freed.
  unsigned long const held = detail::ValuePool::inUse();
  // erase returns an iterator to the element that followed, here the second 3.
  rec::IntList::iterator next = l.erase(l.begin());
  EXPECT_EQ(3, next->getValue());
#if GW_POOL_ALLOC
  EXPECT_EQ(held - 1, detail::ValuePool::inUse()) << "the erased element was not freed";
#else
  (void)held;
#endif
  EXPECT_EQ(2u, l.size());
  int sum = 0;
  // 3 + 8 = 11 once one 3 is erased.
  for (rec::IntList::const_iterator it = l.begin(); it != l.end(); ++it) sum += (*it).getValue();
  EXPECT_EQ(11, sum);
  l.clear();
  EXPECT_TRUE(l.empty());
}

TEST(SequenceOf, RecordsOfListTypes) {
  EXPECT_EQ(17u, rec::NameSet::theInfo.tag);
  // The record makes the typed list, also after a module refilled it.
  rec::RecList::init();
  std::unique_ptr<AbstractData> made(AbstractData::create(&rec::RecList::theInfo));
  EXPECT_NE(nullptr, dynamic_cast<rec::RecList*>(made.get()));
}

TEST(OpenData, HoldsValueOctetsBothOrNeither) {
  OpenData empty;
  EXPECT_TRUE(empty.isEmpty());
  OpenData withValue(new INTEGER(4), &OpenData::theInfo);
  OpenData withOctets;
  withOctets.grab(new std::vector<char>{1, 2});
  EXPECT_TRUE(withOctets.has_buf());
  EXPECT_FALSE(withOctets.has_data());

  EXPECT_EQ(0, empty.compare(OpenData()));
  // A held value ranks above kept octets. Kept octets compare below an empty OpenData, and the
  // empty one also compares below them.
  EXPECT_EQ(1, withValue.compare(withOctets));
  EXPECT_EQ(-1, withOctets.compare(withValue));
  EXPECT_EQ(-1, withOctets.compare(empty));  // an open type that lost its octets is not equal
  EXPECT_EQ(-1, empty.compare(withOctets));
  OpenData octets2;
  octets2.grab(new std::vector<char>{1, 3});
  // Kept octets compare byte by byte: {1,2} against {1,3} gives -1.
  EXPECT_EQ(-1, withOctets.compare(octets2));

  // The copy holds its own inner value at another address.
  OpenData copy(withValue);
  EXPECT_EQ(0, copy.compare(withValue));
  EXPECT_NE(&copy.get_data(), &withValue.get_data());

  // This record's info creates a TypeConstrainedOpenData that already holds a Rec. clone keeps
  // that type, and both are owned here.
  AbstractData* typed = AbstractData::create(&rec::RecOpenInfo);
  TypeConstrainedOpenData* t = dynamic_cast<TypeConstrainedOpenData*>(typed);
  ASSERT_NE(nullptr, t);
  EXPECT_NE(nullptr, dynamic_cast<rec::Rec*>(&t->get_data()));
  AbstractData* c = typed->clone();
  EXPECT_NE(nullptr, dynamic_cast<TypeConstrainedOpenData*>(c));
  EXPECT_EQ(0, c->compare(*typed));
  delete c;
  delete typed;
}
