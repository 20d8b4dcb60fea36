// Item values: key order of a kind, interning, the merge output's values.
#include "xmlc/values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

StringTableEntry* k(const char* s) {
  return XmlSession::instance().intern(s);
}
Property* v(const char* s) {
  return StringProperty::of(k(s));
}

std::string order(const AttributeSetDesc& d) {
  std::string s;
  for (StringTableEntry* e : d.keys()) s += e->str();
  return s;
}

TEST(XmlValues, KeyOrderFollowsEveryItem) {
  AttributeSetDesc d;
  d.reset_cursor();
  for (const char* key : {"A", "B", "C"}) d.add_key(k(key), 0);
  EXPECT_EQ(order(d), "ABC");
  d.reset_cursor();
  d.add_key(k("C"), 0);
  d.add_key(k("A"), 0);
  EXPECT_EQ(order(d), "BCA");
  d.reset_cursor();
  d.add_key(k("D"), 0);  // new keys go first when nothing is placed yet
  d.add_key(k("A"), 0);
  d.add_key(k("E"), 0);  // and after the last one placed
  EXPECT_EQ(order(d), "DBCAE");
  EXPECT_EQ(d.add_key(k("A"), 1), d.find(k("A")));
}

TEST(XmlValues, PropertiesAndSetsAreInterned) {
  EXPECT_EQ(v("x"), v("x"));
  EXPECT_NE(v("x"), v("y"));
  EXPECT_EQ(MarkerProperty::not_set()->text(), "<not set>");
  EXPECT_EQ(MarkerProperty::deleted(), MarkerProperty::deleted());

  AttributeSetDesc d, other;
  auto* a = new AttributeSet(&d);
  a->set(k("A"), v("1"));
  a->set(k("B"), v("2"));
  auto* b = new AttributeSet(&d);
  b->set(k("B"), v("2"));
  b->set(k("A"), v("1"));
  AttributeSet* ia = d.intern(a);
  EXPECT_EQ(d.intern(b), ia);  // same values in another order: one set
  auto* c = new AttributeSet(&d);
  c->set(k("A"), v("1"));
  EXPECT_NE(d.intern(c), ia);
  auto* e = new AttributeSet(&other);
  e->set(k("A"), v("1"));
  e->set(k("B"), v("2"));
  EXPECT_NE(other.intern(e), ia);  // another kind never shares
  auto* empty1 = new AttributeSet(&d);
  auto* empty2 = new AttributeSet(&d);
  EXPECT_EQ(d.intern(empty1), d.intern(empty2));
}

TEST(XmlValues, SetsStayFoundAsTheTableGrows) {
  // Enough sets for the table to double several times: each must still be
  // the one an equal set interns to, and the count must not move.
  AttributeSetDesc d, other;
  std::vector<AttributeSet*> kept;
  const size_t before = xmlc_interned_set_count();
  for (int i = 0; i < 60000; ++i) {
    auto* s = new AttributeSet(&d);
    s->set(k("K"), v(("n" + std::to_string(i)).c_str()));
    kept.push_back(d.intern(s));
    ASSERT_EQ(kept.back(), s);
  }
  for (int i = 0; i < 60000; i += 7) {
    auto* s = new AttributeSet(&d);
    s->set(k("K"), v(("n" + std::to_string(i)).c_str()));
    ASSERT_EQ(d.intern(s), kept[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(xmlc_interned_set_count(), before + 60000);
  // A set is found only through its own descriptor.
  auto* foreign = new AttributeSet(&other);
  foreign->set(k("K"), v("f"));
  EXPECT_EQ(d.intern(foreign), foreign);
  auto* mine = new AttributeSet(&d);
  mine->set(k("K"), v("f"));
  EXPECT_EQ(d.intern(mine), mine);
}

TEST(XmlValues, RecipientTakesChosenValues) {
  AttributeSetDesc d;
  d.add_key(k("A"), 0);
  d.add_key(k("B"), 0);
  RecipientAttributeSet r(&d);
  EXPECT_EQ(r.get(k("A")), MarkerProperty::not_set());
  AttributeSet chosen(&d);
  chosen.set(k("A"), v("1"));
  EXPECT_TRUE(r.take_from(&chosen));
  EXPECT_EQ(r.get(k("A")), v("1"));
  EXPECT_EQ(r.get(k("B")), MarkerProperty::default_value());  // the contributor lacks the key
  EXPECT_FALSE(r.take_from(&chosen));
  EXPECT_TRUE(r.take_from(nullptr));  // lacks the item
  EXPECT_EQ(r.get(k("A")), MarkerProperty::deleted());
  EXPECT_TRUE(r.take_from(&r));  // undone
  EXPECT_EQ(r.get(k("B")), MarkerProperty::not_set());
  d.add_key(k("C"), 0);
  EXPECT_EQ(r.get(k("C")), nullptr);
  r.refill();
  EXPECT_EQ(r.get(k("C")), MarkerProperty::not_set());
}

}  // namespace
