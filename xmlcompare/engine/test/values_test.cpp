// Item values: key order of a kind, interning, the merge output's values.
#include "xmlc/values.h"

#include <gtest/gtest.h>

#include <set>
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

TEST(XmlValues, OneValueSetsAreFoundByDescriptorKeyAndValue) {
  // One value under two keys and two descriptors: four sets, each found
  // again only as itself, also after sets of other values came between.
  AttributeSetDesc d, other;
  auto one = [](AttributeSetDesc* desc, const char* key, const char* value) {
    auto* s = new AttributeSet(desc);
    s->set(k(key), v(value));
    return s;
  };
  AttributeSet* dk = d.intern(one(&d, "K", "same"));
  AttributeSet* dl = d.intern(one(&d, "L", "same"));
  AttributeSet* ok = other.intern(one(&other, "K", "same"));
  AttributeSet* ol = other.intern(one(&other, "L", "same"));
  EXPECT_EQ((std::set<AttributeSet*>{dk, dl, ok, ol}).size(), 4u);
  for (int i = 0; i < 3; ++i) d.intern(one(&d, "K", ("other" + std::to_string(i)).c_str()));
  EXPECT_EQ(d.intern(one(&d, "K", "same")), dk);
  EXPECT_EQ(d.intern(one(&d, "L", "same")), dl);
  EXPECT_EQ(other.intern(one(&other, "K", "same")), ok);
  EXPECT_EQ(other.intern(one(&other, "L", "same")), ol);
  // A set of another descriptor interned through d is found through
  // neither.
  AttributeSet* stray = one(&other, "M", "lone");
  EXPECT_EQ(d.intern(stray), stray);
  AttributeSet* own = one(&other, "M", "lone");
  EXPECT_EQ(other.intern(own), own);
  // Once the sets are dropped, an equal set is interned afresh.
  xmlc_clear_interned_sets();
  AttributeSet* fresh = one(&d, "K", "same");
  EXPECT_EQ(d.intern(fresh), fresh);
}

TEST(XmlValues, SetsOfOneFirstValueAreFoundOnlyWhenEqual) {
  // Sets that begin with the same value and differ after it, interned in
  // turns: each equal set, in either order of its values, finds its own,
  // whichever of them came last.
  AttributeSetDesc d;
  auto make = [&](std::initializer_list<std::pair<const char*, const char*>> kv) {
    auto* s = new AttributeSet(&d);
    for (const auto& [key, value] : kv) s->set(k(key), v(value));
    return s;
  };
  AttributeSet* a1 = d.intern(make({{"A", "x"}, {"B", "1"}}));
  AttributeSet* a2 = d.intern(make({{"A", "x"}, {"B", "2"}}));
  AttributeSet* a = d.intern(make({{"A", "x"}}));
  AttributeSet* c1 = d.intern(make({{"A", "x"}, {"C", "1"}}));
  AttributeSet* abc = d.intern(make({{"A", "x"}, {"B", "1"}, {"C", "1"}}));
  EXPECT_EQ((std::set<AttributeSet*>{a1, a2, a, c1, abc}).size(), 5u);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(d.intern(make({{"A", "x"}, {"B", "1"}})), a1);
    EXPECT_EQ(d.intern(make({{"B", "2"}, {"A", "x"}})), a2);
    EXPECT_EQ(d.intern(make({{"A", "x"}, {"C", "1"}})), c1);
    EXPECT_EQ(d.intern(make({{"A", "x"}})), a);
    EXPECT_EQ(d.intern(make({{"A", "x"}, {"C", "1"}, {"B", "1"}})), abc);
  }
  // The same first value under another key is another set.
  AttributeSet* b = make({{"B", "x"}, {"A", "1"}});
  EXPECT_EQ(d.intern(b), b);
}

TEST(XmlValues, EmptySetsAreFoundByDescriptorWhileEmpty) {
  AttributeSetDesc d, other;
  AttributeSet* de = d.intern(new AttributeSet(&d));
  AttributeSet* oe = other.intern(new AttributeSet(&other));
  EXPECT_NE(de, oe);
  for (int i = 0; i < 3; ++i) {
    auto* s = new AttributeSet(&d);
    s->set(k("K"), v(("between" + std::to_string(i)).c_str()));
    d.intern(s);
  }
  EXPECT_EQ(d.intern(new AttributeSet(&d)), de);
  EXPECT_EQ(other.intern(new AttributeSet(&other)), oe);
  // An empty set of another descriptor interned through d is d's own.
  EXPECT_EQ(d.intern(new AttributeSet(&other)), de);
  // Given a value, the interned empty set no longer answers for the empty
  // one: the next empty set is interned afresh and answers from then on.
  de->set(k("K"), v("late"));
  auto* again = new AttributeSet(&d);
  EXPECT_EQ(d.intern(again), again);
  EXPECT_EQ(d.intern(new AttributeSet(&d)), again);
  // Once the sets are dropped, so is the one remembered.
  xmlc_clear_interned_sets();
  auto* fresh = new AttributeSet(&d);
  EXPECT_EQ(d.intern(fresh), fresh);
  AttributeSet scratch(&d);
  EXPECT_EQ(d.intern_copy(scratch), fresh);
}

TEST(XmlValues, SetsOfEverySizeKeepTheirEntries) {
  // Two entries live in the set itself, more on the heap: around that
  // limit a set keeps its order, replaces in place, finds every key, and
  // interns equal to the same entries given in another order but not to a
  // set that differs in its last entry only.
  AttributeSetDesc d;
  for (int n = 0; n <= 7; ++n) {
    auto key = [](int i) { return k(("K" + std::to_string(i)).c_str()); };
    auto* forward = new AttributeSet(&d);
    auto* backward = new AttributeSet(&d);
    auto* last_differs = new AttributeSet(&d);
    for (int i = 0; i < n; ++i) {
      forward->set(key(i), v(std::to_string(i).c_str()));
      backward->set(key(n - 1 - i), v(std::to_string(n - 1 - i).c_str()));
      last_differs->set(key(i), v(std::to_string(i == n - 1 ? 99 : i).c_str()));
    }
    ASSERT_EQ(forward->entries.size(), static_cast<size_t>(n));
    int i = 0;
    for (const auto& e : forward->entries) {
      EXPECT_EQ(e.first, key(i)) << n;
      EXPECT_EQ(e.second, v(std::to_string(i).c_str())) << n;
      ++i;
    }
    for (i = 0; i < n; ++i) EXPECT_EQ(forward->get(key(i)), v(std::to_string(i).c_str())) << n;
    EXPECT_EQ(forward->get(key(n)), nullptr) << n;
    AttributeSet* kept = d.intern(forward);
    EXPECT_EQ(d.intern(backward), kept) << n;
    if (n > 0) {
      AttributeSet* other = d.intern(last_differs);
      EXPECT_NE(other, kept) << n;
      EXPECT_EQ(other->get(key(n - 1)), v("99")) << n;
    } else {
      EXPECT_EQ(d.intern(last_differs), kept);
    }
  }
  // Replacing keeps the place; a new key goes last.
  AttributeSet s(&d);
  for (int i = 0; i < 5; ++i) s.set(k(("R" + std::to_string(i)).c_str()), v("a"));
  s.set(k("R1"), v("b"));
  s.set(k("R4"), v("c"));
  s.set(k("R5"), v("d"));
  std::string seen;
  for (const auto& e : s.entries) seen += e.first->str() + "=" + e.second->text() + " ";
  EXPECT_EQ(seen, "R0=a R1=b R2=a R3=a R4=c R5=d ");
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
