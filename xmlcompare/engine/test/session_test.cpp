// The session's string table: identity of interned texts, the well-known
// entries, the signed byte hash, growth that keeps identity; the attribute
// display states.

#include "xmlc/session.h"
#include "xmlc/keyed.h"
#include "xmlc/strings.h"
#include "xmlc/xmltree.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

TEST(SessionTest, InterningGivesOneEntryPerTextAndTheWellKnownTexts) {
  XmlSession::destroy();
  XmlSession& s = XmlSession::instance();
  StringTableEntry* a = s.intern("element");
  EXPECT_EQ(s.intern(std::string("elem") + "ent"), a);
  EXPECT_NE(s.intern("Element"), a);
  EXPECT_EQ(s.strings().find("nothing-here"), nullptr);
  for (int i = 0; i < static_cast<int>(XmlWellKnown::count); ++i) {
    const auto w = static_cast<XmlWellKnown>(i);
    ASSERT_NE(s.well_known(w), nullptr);
    EXPECT_EQ(s.well_known(w)->str(), xmlc_text(XmlSession::well_known_resource(w)));
    EXPECT_EQ(s.intern(s.well_known(w)->str()), s.well_known(w));
  }
  EXPECT_EQ(s.well_known(XmlWellKnown::value)->str(), "@Value");
  EXPECT_EQ(s.intern_resource(1), nullptr);
  XmlSession::destroy();
  EXPECT_FALSE(XmlSession::exists());
  EXPECT_EQ(XmlSession::instance().well_known(XmlWellKnown::xml)->str(), "xml");
  XmlSession::destroy();
}

TEST(SessionTest, HashTakesBytesAsSignedAndTableGrowsKeepingIdentity) {
  // 0xE9 as signed is -23: (0 ^ 0xFFFFFFE9) * 32717 mod 131057 in 32 bits.
  EXPECT_EQ(StringTable::hash("\xE9"), (0xFFFFFFE9u * 32717u) % 131057u);
  EXPECT_EQ(StringTable::hash("a"), (97u * 32717u) % 131057u);

  StringTable t;
  std::vector<StringTableEntry*> first;
  for (int i = 0; i < 20000; ++i) first.push_back(t.intern("text" + std::to_string(i)));
  EXPECT_GT(t.bucket_count(), StringTable::kInitialBuckets);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(t.intern("text" + std::to_string(i)), first[i]);
  EXPECT_EQ(t.size(), 20000u);
  // Absent texts, near misses included, are not found and nothing is made.
  for (const char* absent : {"", "text", "text20000", "text00", "Text1", "text1\n"})
    EXPECT_EQ(t.find(absent), nullptr) << absent;
  EXPECT_EQ(t.size(), 20000u);
  EXPECT_EQ(t.intern("")->length, 0u);
  EXPECT_EQ(t.find(""), t.intern(""));

  // Sized ahead for more, the table keeps what it holds and then takes
  // that many without growing; a smaller reserve changes nothing.
  t.reserve(100000);
  const uint32_t sized = t.bucket_count();
  EXPECT_GE(sized, 200000u);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(t.find("text" + std::to_string(i)), first[i]);
  for (int i = 20000; i < 100000; ++i) t.intern("text" + std::to_string(i));
  EXPECT_EQ(t.bucket_count(), sized);
  t.reserve(10);
  EXPECT_EQ(t.bucket_count(), sized);
  EXPECT_EQ(t.intern("text99999"), t.find("text99999"));
  EXPECT_EQ(t.size(), 100001u);
}

TEST(SessionTest, TextsOfEverySizeStayWholeBesideTheirEntries) {
  // Lengths around the entry's alignment, NULs inside, and texts long
  // enough for blocks of their own, interleaved with short ones so that a
  // text running past its room would overwrite the next entry.
  StringTable t;
  std::vector<std::string> texts;
  for (size_t n : {0, 1, 3, 4, 5, 7, 8, 11, 12, 15, 16, 17, 31, 100, 4095, 4096, 70000, 300000}) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + n) % 26);
    texts.push_back(s);
    texts.push_back(std::string("n") + std::to_string(n));
  }
  texts.push_back(std::string("a\0b", 3));
  texts.push_back(std::string("a\0c", 3));
  // Enough short ones to fill the heap blocks and go on in large pages,
  // with long texts among them there too.
  for (int i = 0; i < 30000; ++i) {
    texts.push_back("v" + std::to_string(i) + std::string(i % 40, 'x'));
    if (i % 10000 == 9999) texts.push_back(std::string(70000 + i, 'L'));
  }
  std::vector<StringTableEntry*> entries;
  for (const auto& s : texts) entries.push_back(t.intern(s));
  EXPECT_EQ(t.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    const StringTableEntry* e = entries[i];
    ASSERT_EQ(e->text(), texts[i]) << i;
    ASSERT_EQ(e->length, texts[i].size());
    ASSERT_EQ(e->c_str()[e->length], '\0') << i;
    ASSERT_EQ(e->hash(), StringTable::hash(texts[i]));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(e) % alignof(StringTableEntry), 0u);
    ASSERT_EQ(t.find(texts[i]), e) << i;
  }
}

TEST(SessionTest, BucketKeyFollowsEveryByteOfShortTexts) {
  // The tail of a text shorter than a word is read in overlapping pieces:
  // a byte left out, or placed twice, would let texts that differ only
  // there share a key and a probe chain. A byte beyond the text (a NUL
  // that follows) counts for nothing.
  for (size_t n = 1; n <= 19; ++n) {
    const std::string base(n, 'q');
    const uint32_t key = StringTable::bucket_key(base);
    ASSERT_EQ(StringTable::bucket_key(std::string_view((base + "!").data(), n)), key) << n;
    for (size_t i = 0; i < n; ++i) {
      for (char c : {'r', '\0', '\xF1'}) {
        std::string other = base;
        other[i] = c;
        ASSERT_NE(StringTable::bucket_key(other), key) << n << " " << i;
      }
    }
  }
}

TEST(SessionTest, NodePropertiesKeepTheirOrderAndAreReplacedInPlace) {
  StringTable t;
  XmlTreeNode n(XmlNodeClass::element, t.intern("e"), 1);
  std::vector<StringTableEntry*> keys;
  for (int i = 0; i < 6; ++i) keys.push_back(t.intern("k" + std::to_string(i)));
  auto listed = [&] {
    std::string s;
    for (const auto& kv : n.values) s += kv.first->str() + "=" + kv.second->str() + " ";
    return s;
  };
  // Replacing before and after the properties outgrow the node's own room.
  n.set(keys[0], t.intern("a"));
  n.set(keys[1], t.intern("b"));
  n.set(keys[0], t.intern("A"));
  EXPECT_EQ(listed(), "k0=A k1=b ");
  for (int i = 2; i < 6; ++i) n.set(keys[i], t.intern(std::to_string(i)));
  n.set(keys[1], t.intern("B"));
  EXPECT_EQ(listed(), "k0=A k1=B k2=2 k3=3 k4=4 k5=5 ");
  EXPECT_EQ(n.get(keys[4])->str(), "4");
  EXPECT_EQ(n.get(t.intern("none")), nullptr);
}

TEST(SessionTest, NodePropertiesPastSeveralDoublingsKeepOrderAndValues) {
  // The node keeps only the count: every doubling of its heap list (at 2,
  // 4, 8, 16, 32) must copy the list whole and write the new property there.
  StringTable t;
  XmlTreeNode n(XmlNodeClass::char_data, t.intern("k"), 3);
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    n.set(t.intern("k" + std::to_string(i)), t.intern(std::to_string(i)));
    expected += "k" + std::to_string(i) + "=" + std::to_string(i) + " ";
    std::string s;
    for (const auto& kv : n.values) s += kv.first->str() + "=" + kv.second->str() + " ";
    ASSERT_EQ(s, expected) << i;
    ASSERT_EQ(n.cls, XmlNodeClass::char_data);
    ASSERT_EQ(n.contributor, 3);
  }
  n.set(t.intern("k17"), t.intern("x"));
  EXPECT_EQ(n.get(t.intern("k17"))->str(), "x");
  EXPECT_EQ(n.values.size(), 40u);
}

TEST(SessionTest, ChildListsGrowAndShrinkThroughEveryBlockSize) {
  // The list keeps only its count: each step across 1, 3, 4, 8, 16 and 32
  // slots moves the children to a block of the size the count implies, and
  // the block given back must be the one taken (pooled or heap).
  StringTable t;
  StringTableEntry* k = t.intern("k");
  for (XmlNodeClass cls : {XmlNodeClass::element, XmlNodeClass::attr_name}) {
    XmlTreeNode parent(cls, k, 1);
    auto listed = [&] {
      std::string s;
      for (const auto& c : parent.children) s += std::to_string(c->contributor) + " ";
      return s;
    };
    std::string expected;
    for (int i = 0; i < 40; ++i) {
      XmlTreeNode* c = parent.append_child(std::make_unique<XmlTreeNode>(cls, k, i));
      ASSERT_EQ(c->parent, &parent);
      expected += std::to_string(i) + " ";
      ASSERT_EQ(listed(), expected) << i;
      ASSERT_EQ(parent.children.back().get(), c);
    }
    for (int i = 40; i > 0; --i) {
      ASSERT_EQ(parent.children.size(), size_t(i));
      ASSERT_EQ(parent.children[i - 1]->contributor, i - 1);
      parent.children.pop_back();
      expected.resize(expected.size() - std::to_string(i - 1).size() - 1);
      ASSERT_EQ(listed(), expected) << i;
    }
    EXPECT_TRUE(parent.children.empty());
    // Emptied lists start again, and a full one goes with its node.
    for (int i = 0; i < 5; ++i) parent.append_child(std::make_unique<XmlTreeNode>(cls, k, i));
    EXPECT_EQ(listed(), "0 1 2 3 4 ");
    EXPECT_EQ(parent.children.front()->contributor, 0);
    EXPECT_EQ(parent.cls, cls);
    EXPECT_EQ(parent.contributor, 1);
  }
}

TEST(SessionTest, ALoneChildHeldInItsListGoesWithItsNode) {
  // An attribute name keeps its one child in the list's own bytes: taking
  // it out, clearing the list and deleting the node each free what they
  // must. Nodes come from a pool, so the pool's count of live nodes tells
  // a child left behind.
  StringTable t;
  StringTableEntry* k = t.intern("k");
  const size_t live = xmlc_node_pool().live;
  auto chain = [&] {
    auto name = std::make_unique<XmlTreeNode>(XmlNodeClass::attr_name, k, 1);
    auto value = std::make_unique<XmlTreeNode>(XmlNodeClass::attr_value, k, 2);
    value->append_child(std::make_unique<XmlTreeNode>(XmlNodeClass::attr_name, k, 3));
    name->append_child(std::move(value));
    return name;
  };
  auto name = chain();
  ASSERT_EQ(name->children.size(), 1u);
  EXPECT_EQ(name->children.front()->contributor, 2);
  EXPECT_EQ(name->children[0]->children.back()->contributor, 3);
  EXPECT_EQ(name->children.front()->parent, name.get());
  std::unique_ptr<XmlTreeNode> taken = std::move(name->children.front());
  EXPECT_EQ(taken->contributor, 2);
  name->children.clear();
  EXPECT_TRUE(name->children.empty());
  name->append_child(std::move(taken));
  EXPECT_EQ(name->children.back()->children.front()->contributor, 3);
  name->children.clear();
  EXPECT_TRUE(name->children.empty());
  EXPECT_EQ(xmlc_node_pool().live, live + 1);
  name->append_child(chain());
  EXPECT_EQ(name->children.back()->contributor, 1);
  name.reset();
  EXPECT_EQ(xmlc_node_pool().live, live);
  // In a node made on the stack too, and beside a full list.
  XmlTreeNode local(XmlNodeClass::attr_name, k, 4);
  local.append_child(chain());
  XmlTreeNode element(XmlNodeClass::element, k, 5);
  for (int i = 0; i < 3; ++i) element.append_child(chain());
  EXPECT_EQ(local.children.front()->children.front()->contributor, 2);
  EXPECT_EQ(element.children.back()->children.front()->contributor, 2);
  local.children.clear();
  element.children.pop_back();
  EXPECT_EQ(xmlc_node_pool().live, live + 6);
}

TEST(SessionTest, PrefaultMapsTheWholePagesInsideItsRangeAndChangesNothing) {
  // Seven fresh pages, the middle ones written: prefault must keep every
  // byte and errno, and map exactly the whole pages inside the range.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = 7;
  void* map =
      mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(map);
  for (size_t i = 3 * page; i < 4 * page; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  auto resident = [&] {
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(mincore(map, pages * page, in.data()), 0);
    std::string r;
    for (unsigned char c : in) r += (c & 1) ? 'x' : '.';
    return r;
  };
  ASSERT_EQ(resident(), "...x...");
  errno = 1234;
  xmlc_pool::prefault(bytes + page + 1, page);  // no whole page inside
  xmlc_pool::prefault(bytes + page, 0);
  EXPECT_EQ(resident(), "...x...");
  // From inside page 1 to inside page 5: pages 2 to 4.
  xmlc_pool::prefault(bytes + page + 10, 5 * page - 20);
  EXPECT_EQ(errno, 1234);
  // A kernel without the advice maps nothing, and only that is allowed.
  // (Taken before the reads below, which map pages themselves.)
  const std::string after = resident();
  if (after == "...x...") {
    EXPECT_NE(madvise(bytes + 2 * page, page, MADV_POPULATE_WRITE), 0);
  } else {
    EXPECT_EQ(after, "..xxx..");
  }
  for (size_t i = 0; i < pages * page; ++i) {
    const bool written = i >= 3 * page && i < 4 * page;
    ASSERT_EQ(bytes[i], written ? static_cast<unsigned char>(i * 7 + 1) : 0) << i;
  }
  munmap(map, pages * page);
}

TEST(SessionTest, ChildListsFollowAModelThroughMixedAppendsPopsAndClears) {
  // Lists of both starts (one slot or three) side by side, grown, shrunk
  // through one child and none, cleared and dropped with their node in a
  // seeded mix: each must hold what a plain vector holds, and every node
  // taken must go back to the pool.
  StringTable t;
  StringTableEntry* k = t.intern("k");
  const size_t live = xmlc_node_pool().live;
  {
    std::vector<std::unique_ptr<XmlTreeNode>> parents;
    std::vector<std::vector<int>> model;
    for (int i = 0; i < 24; ++i) {
      parents.push_back(std::make_unique<XmlTreeNode>(
          i % 2 ? XmlNodeClass::attr_name : XmlNodeClass::element, k, 1));
      model.emplace_back();
    }
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % n;
    };
    for (int step = 0; step < 20000; ++step) {
      const size_t i = next(static_cast<uint32_t>(parents.size()));
      XmlTreeNode& p = *parents[i];
      const uint32_t op = next(16);
      if (op < 9 && model[i].size() < 40) {
        const int tag = static_cast<int>(next(200) + 1);
        p.append_child(std::make_unique<XmlTreeNode>(XmlNodeClass::char_data, k, tag));
        model[i].push_back(tag);
      } else if (op < 14 && !model[i].empty()) {
        p.children.pop_back();
        model[i].pop_back();
      } else if (op == 14) {
        p.children.clear();
        model[i].clear();
      } else {
        parents[i] = std::make_unique<XmlTreeNode>(
            next(2) ? XmlNodeClass::attr_name : XmlNodeClass::element, k, 1);
        model[i].clear();
      }
      ASSERT_EQ(parents[i]->children.size(), model[i].size()) << step;
      for (size_t c = 0; c < model[i].size(); ++c) {
        ASSERT_EQ(parents[i]->children[c]->contributor, model[i][c]) << step;
        ASSERT_EQ(parents[i]->children[c]->parent, parents[i].get()) << step;
      }
    }
  }
  EXPECT_EQ(xmlc_node_pool().live, live);
}

TEST(SessionTest, ValuesHangingOnEntriesAreDeletedWithTheTable) {
  static int deleted = 0;
  struct V : StringValueLink {
    ~V() override { ++deleted; }
  };
  {
    StringTable t;
    StringTableEntry* e = t.intern("x");
    e->values = new V;
    e->values->next_on_entry = new V;
  }
  EXPECT_EQ(deleted, 2);
}

TEST(SessionTest, AttributeDiffAndMergeStates) {
  int x = 0, y = 0, z = 0;
  const void *X = &x, *Y = &y, *Z = &z;
  struct Case {
    const char* name;
    std::vector<const void*> v;
    int want;
  } cases[] = {
      {"all equal", {X, X, X}, 0},
      {"only in contributor 2", {nullptr, X, nullptr}, 1},
      {"dropped", {X, nullptr, X}, 2},
      {"changed", {X, Y, X}, 3},
      {"same change twice", {X, Y, Y}, 3},
      {"added differently", {nullptr, X, Y}, 17},
      {"change and drop", {X, Y, nullptr}, 18},
      {"two different changes", {X, Y, Z}, 19},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xmlc_attribute_diff_state(c.v.data(), static_cast<int>(c.v.size())), c.want)
        << c.name;

  EXPECT_EQ(xmlc_attribute_merge_state(X, X, XmlResultKind::plain), 1);
  EXPECT_EQ(xmlc_attribute_merge_state(X, nullptr, XmlResultKind::absent), 0);
  EXPECT_EQ(xmlc_attribute_merge_state(nullptr, nullptr, XmlResultKind::absent), 1);
  EXPECT_EQ(xmlc_attribute_merge_state(X, Y, XmlResultKind::not_set), 0);
  EXPECT_EQ(xmlc_attribute_merge_state(X, Y, XmlResultKind::deleted), 3);
  EXPECT_EQ(xmlc_attribute_merge_state(nullptr, Y, XmlResultKind::deleted), 1);
  EXPECT_EQ(xmlc_attribute_merge_state(X, Y, XmlResultKind::plain), 4);
  EXPECT_EQ(xmlc_attribute_merge_state(nullptr, Y, XmlResultKind::default_value), 1);
  EXPECT_EQ(xmlc_attribute_merge_state(nullptr, Y, XmlResultKind::plain), 2);
}

TEST(KeyedTest, MinimalStandardHashAndMaps) {
  EXPECT_EQ(xmlc_minstd_hash(1), 16807u);
  EXPECT_EQ(xmlc_minstd_hash(127773), static_cast<uint32_t>((16807ull * 127773) % 2147483647));
  EXPECT_EQ(xmlc_minstd_hash(0xFFFFFFFFu),
            static_cast<uint32_t>((16807ull * 0xFFFFFFFFull) % 2147483647));

  static int deleted = 0;
  struct D {
    ~D() { ++deleted; }
  };
  Qualified1KeyByReferenceMap<D, const void*> map;
  int k1, k2;
  D *d1 = new D, *d2 = new D;
  map.set(&k1, d1);
  map.set(&k2, d2);
  EXPECT_EQ(map.lookup(&k1), d1);
  EXPECT_EQ(map.lookup(nullptr), nullptr);
  EXPECT_NE(map.first_value(), nullptr);
  map.delete_all();
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(map.first_value(), nullptr);
}

TEST(SessionTest, NodesMadeAndFreedInAnyOrderKeepTheirContents) {
  // Several pool blocks' worth, every other node freed and made again while
  // the rest live, then all freed and a new tree made from an empty pool.
  StringTable t;
  StringTableEntry* key = t.intern("k");
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<XmlTreeNode>> nodes;
    for (int i = 0; i < 5000; ++i) {
      nodes.push_back(std::make_unique<XmlTreeNode>(XmlNodeClass::element, key, i % 7 + 1));
      nodes.back()->set(key, t.intern(std::to_string(i)));
    }
    for (int i = 0; i < 5000; i += 2) nodes[i].reset();
    for (int i = 0; i < 5000; i += 2) {
      nodes[i] = std::make_unique<XmlTreeNode>(XmlNodeClass::char_data, key, 8 - i % 7);
      nodes[i]->set(key, t.intern("again" + std::to_string(i)));
    }
    for (int i = 0; i < 5000; ++i) {
      const bool again = i % 2 == 0;
      ASSERT_EQ(nodes[i]->contributor, again ? 8 - i % 7 : i % 7 + 1);
      ASSERT_EQ(nodes[i]->cls, again ? XmlNodeClass::char_data : XmlNodeClass::element);
      ASSERT_EQ(nodes[i]->get(key)->str(), (again ? "again" : "") + std::to_string(i));
    }
  }
}
