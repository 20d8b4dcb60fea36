// The value-list family and the abstract iterators of repository queries:
// every list class against its element, the list behaviour over every list
// whose element class is defined, and the iterator protocol.

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "sum/sum_avlist.h"
#include "sum/sum_hyperlink.h"
#include "sum/sum_imsg.h"
#include "sum/sum_iter.h"
#include "sum/sum_lists.h"
#include "sum/sum_oid.h"
#include "sum/sum_string.h"
#include "sum/sum_vob.h"
#include "sum/sum_vob_object.h"
#include "sum/xml_element.h"

namespace {

template <class L>
using ElementOf = std::remove_cvref_t<decltype(std::declval<const L&>()[0u])>;

// ---- Every list class names its element and has the family's shape: the
// element pointer, the length and the capacity, no virtual operations.

template <class L, class E>
constexpr bool is_list_of() {
  return std::is_same_v<ElementOf<L>, E> && std::is_base_of_v<SUM_ValueList<E>, L> &&
         !std::is_polymorphic_v<L> && sizeof(L) == sizeof(void*) + 2 * sizeof(uint32_t) &&
         std::is_same_v<decltype(std::declval<const L&>().length()), unsigned> &&
         std::is_same_v<decltype(std::declval<const L&>().find(std::declval<const E&>())), int>;
}

static_assert(is_list_of<SUM_StringList, SUM_String>());
static_assert(is_list_of<SUM_OVEntityDefNameList, SUM_String>());
static_assert(is_list_of<SUM_OidList, SUM_Oid>());
static_assert(is_list_of<SUM_UuidList, SUM_Uuid>());
static_assert(is_list_of<SUM_AVMapList, SUM_AVMap>());
static_assert(is_list_of<ImsgWithTypeList, ImsgWithType>());
static_assert(is_list_of<SUM_ModCntList, unsigned>());
static_assert(is_list_of<tbs_dbid_tList, tbs_dbid_t>());
static_assert(is_list_of<VerNumList, unsigned long>());
static_assert(is_list_of<vob_vob_h_tList, vob_vob_h_t_struct*>());
static_assert(is_list_of<SUM_FoundationChangeList, SUM_FoundationChange*>());
static_assert(is_list_of<SUM_VobList, SUM_Vob>());
static_assert(is_list_of<SUM_VobObjectList, SUM_VobObject>());
static_assert(is_list_of<SUM_NamedObjectList, SUM_NamedObject>());
static_assert(is_list_of<SUM_ActivityBaseList, SUM_ActivityBase>());
static_assert(is_list_of<SUM_ActivityList, SUM_Activity>());
static_assert(is_list_of<SUM_BaselineList, SUM_Baseline>());
static_assert(is_list_of<SUM_ComponentList, SUM_Component>());
static_assert(is_list_of<SUM_StreamList, SUM_Stream>());
static_assert(is_list_of<SUM_ProjectList, SUM_Project>());
static_assert(is_list_of<SUM_FolderList, SUM_Folder>());
static_assert(is_list_of<SUM_ViewList, SUM_View>());
static_assert(is_list_of<SUM_PolicyList, SUM_Policy>());
static_assert(is_list_of<SUM_TimelineList, SUM_Timeline>());
static_assert(is_list_of<SUM_VersionList, SUM_Version>());
static_assert(is_list_of<SUM_ElementList, SUM_Element>());
static_assert(is_list_of<SUM_FileSystemObjectList, SUM_FileSystemObject>());
static_assert(is_list_of<SUM_BranchTypeList, SUM_BranchType>());
static_assert(is_list_of<SUM_LabelTypeList, SUM_LabelType>());
static_assert(is_list_of<SUM_HyperlinkList, SUM_Hyperlink>());
static_assert(is_list_of<SUM_ChangeSetElementList, SUM_ChangeSetElement>());
static_assert(is_list_of<SUM_BaselineDependencyList, SUM_BaselineDependency>());
static_assert(is_list_of<SUM_BaselineVRList, SUM_BaselineVR>());
static_assert(is_list_of<SUM_VirtualBaselineList, SUM_VirtualBaseline>());
static_assert(is_list_of<SUM_VirtualConfigList, SUM_VirtualConfig>());
static_assert(is_list_of<SUM_TimelineEntryList, SUM_TimelineEntry>());
static_assert(is_list_of<SUM_PLevelList, SUM_PLevel>());
static_assert(is_list_of<SUM_TaskList, SUM_Task>());
static_assert(is_list_of<SUM_OVEntityIDList, SUM_OVEntityID>());
static_assert(is_list_of<SUM_FoundBLList, SUM_FoundBL>());
static_assert(is_list_of<SUM_FoundConflictList, SUM_FoundConflict>());
static_assert(is_list_of<BaselineDiffList, BaselineDiff>());
static_assert(is_list_of<BlCompDiffList, BlCompDiff>());
static_assert(is_list_of<DependentDiffList, DependentDiff>());
static_assert(is_list_of<LatestVersionList, LatestVersion>());
static_assert(is_list_of<TimelineOffsetPairList, TimelineOffsetPair>());
static_assert(is_list_of<XML_ElementList, XML_Element>());
static_assert(is_list_of<XML_TokenList, XML_Token>());

// Lists over one element class are still distinct types.
static_assert(!std::is_same_v<SUM_StringList, SUM_OVEntityDefNameList>);
static_assert(!std::is_same_v<SUM_ModCntList, tbs_dbid_tList>);

// ---- Sample values: three distinct elements of each defined element class,
// and how a fresh entry's default value looks.

vob_vob_h_t_struct* fake_handle(int i) {
  // Never dereferenced: lists and wrappers only copy and compare handles.
  static char cells[4];
  return reinterpret_cast<vob_vob_h_t_struct*>(&cells[i]);
}

const char* const kNames[3] = {"a", "b", "c"};

template <class E>
struct Sample;

template <>
struct Sample<SUM_String> {
  static SUM_String value(int i) { return kNames[i]; }
  static bool is_default(const SUM_String& s) { return s.IsEmpty() != 0; }
};
template <>
struct Sample<SUM_Oid> {
  static SUM_Oid value(int i) {
    tbs_oid_t raw{};
    raw.bytes[15] = static_cast<uint8_t>(i + 1);
    return SUM_Oid(raw);
  }
  static bool is_default(const SUM_Oid& o) { return o.is_null() != 0; }
};
template <>
struct Sample<SUM_Uuid> {
  static SUM_Uuid value(int i) { return SUM_Uuid(Sample<SUM_Oid>::value(i).uuid()); }
  static bool is_default(const SUM_Uuid& u) { return u.is_null() != 0; }
};
template <>
struct Sample<SUM_AVMap> {
  static SUM_AVMap value(int i) { return SUM_AVMap(i, kNames[i], 1); }
  static bool is_default(const SUM_AVMap& m) { return m.attribute == -1 && m.tag.IsEmpty(); }
};
template <>
struct Sample<ImsgWithType> {
  static ImsgWithType value(int i) { return ImsgWithType(kNames[i], 4); }
  static bool is_default(const ImsgWithType& m) { return m.text.IsEmpty() && m.type == 0; }
};
template <>
struct Sample<unsigned> {
  static unsigned value(int i) { return 7u + static_cast<unsigned>(i); }
  static bool is_default(unsigned n) { return n == 0; }
};
template <>
struct Sample<unsigned long> {
  static unsigned long value(int i) { return 0x100000000ul + static_cast<unsigned long>(i); }
  static bool is_default(unsigned long n) { return n == 0; }
};
template <>
struct Sample<vob_vob_h_t_struct*> {
  static vob_vob_h_t_struct* value(int i) { return fake_handle(i); }
  static bool is_default(vob_vob_h_t_struct* p) { return p == nullptr; }
};
template <>
struct Sample<SUM_FoundationChange*> {
  static SUM_FoundationChange* value(int i) {
    return reinterpret_cast<SUM_FoundationChange*>(fake_handle(i));
  }
  static bool is_default(SUM_FoundationChange* p) { return p == nullptr; }
};
template <>
struct Sample<SUM_Vob> {
  static SUM_Vob value(int i) { return SUM_Vob(fake_handle(i)); }
  static bool is_default(const SUM_Vob& v) { return v.is_null() != 0; }
};
// Objects differ by repository and by id; the same id in two repositories is
// two objects.
template <>
struct Sample<SUM_VobObject> {
  static SUM_VobObject value(int i) {
    return SUM_VobObject(SUM_Vob(fake_handle(i == 1 ? 1 : 0)), i == 2 ? 6 : 5);
  }
  static bool is_default(const SUM_VobObject& o) { return o.is_null() != 0; }
};
template <>
struct Sample<SUM_NamedObject> {
  static SUM_NamedObject value(int i) {
    return SUM_NamedObject(SUM_Vob(fake_handle(0)), 5u + static_cast<unsigned>(i));
  }
  static bool is_default(const SUM_NamedObject& o) { return o.is_null() != 0; }
};
template <>
struct Sample<SUM_Hyperlink> {
  static SUM_Hyperlink value(int i) { return SUM_Hyperlink(SUM_Vob(fake_handle(i)), 9); }
  static bool is_default(const SUM_Hyperlink& h) { return h.is_null() != 0; }
};
template <>
struct Sample<XML_Element> {
  static XML_Element value(int i) {
    XML_Element e(kNames[i], "t");
    e.sub_elements().append(XML_Element("child", kNames[i]));
    return e;
  }
  static bool is_default(const XML_Element& e) {
    return e.is_null() && e.sub_elements().is_empty();
  }
};
template <>
struct Sample<XML_Token> {
  static XML_Token value(int i) { return XML_Token(XML_Token::TEXT, kNames[i]); }
  static bool is_default(const XML_Token& t) {
    return t.kind == XML_Token::NONE && t.text.IsEmpty();
  }
};

// Tokens have no equality of their own; the test tells them apart by field.
template <class E>
bool same(const E& a, const E& b) {
  if constexpr (SUM_ListComparable<E>)
    return (a == b) != 0;
  else
    return a.kind == b.kind && a.text == b.text;
}

// The list as sample numbers: 0, 1, 2 for the samples, -1 for a default entry.
template <class L>
std::vector<int> items(const L& l) {
  using S = Sample<ElementOf<L>>;
  std::vector<int> out;
  for (unsigned i = 0; i < l.length(); ++i) {
    int k = S::is_default(l[i]) ? -1 : -2;
    for (int s = 0; s < 3; ++s)
      if (same(l[i], S::value(s))) k = s;
    out.push_back(k);
  }
  return out;
}

template <class L>
L make(std::initializer_list<int> samples) {
  L l;
  for (int s : samples) l.append(Sample<ElementOf<L>>::value(s));
  return l;
}

// ---- The behaviour, once over every list whose element class is defined.

template <class L>
class SumListFamily : public testing::Test {
 protected:
  using E = ElementOf<L>;
  using S = Sample<E>;
  static constexpr bool kComparable = SUM_ListComparable<E>;
};

using DefinedLists =
    testing::Types<SUM_StringList, SUM_OVEntityDefNameList, SUM_OidList, SUM_UuidList,
                   SUM_AVMapList, ImsgWithTypeList, SUM_ModCntList, tbs_dbid_tList, VerNumList,
                   vob_vob_h_tList, SUM_FoundationChangeList, SUM_VobList, SUM_VobObjectList,
                   SUM_NamedObjectList, SUM_HyperlinkList, XML_ElementList, XML_TokenList>;
TYPED_TEST_SUITE(SumListFamily, DefinedLists);

TYPED_TEST(SumListFamily, EmptyAndCountedLists) {
  using L = TypeParam;
  using S = typename TestFixture::S;
  L empty, zero(0u);
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_EQ(empty.is_empty(), 1);
  EXPECT_EQ(empty.capacity(), 0u);  // no storage until the first element
  EXPECT_EQ(zero.capacity(), 0u);
  EXPECT_EQ(empty.find(S::value(0)), -1);
  EXPECT_EQ(empty == zero, 1);
  EXPECT_EQ(empty != zero, 0);

  L three(3u), three2(3u);
  EXPECT_EQ(three.length(), 3u);
  EXPECT_EQ(three.is_empty(), 0);
  EXPECT_EQ(three.capacity(), 32u);
  EXPECT_EQ(items(three), (std::vector<int>{-1, -1, -1}));
  // Equal counted lists are equal, unless the elements have no equality.
  EXPECT_EQ(three == three2, TestFixture::kComparable ? 1 : 0);
  EXPECT_EQ(three == empty, 0);

  three.clear();
  EXPECT_EQ(three.length(), 0u);
  EXPECT_EQ(three.capacity(), 0u);
  three.append(S::value(1));  // usable again after clear
  EXPECT_EQ(items(three), (std::vector<int>{1}));
}

TYPED_TEST(SumListFamily, InsertPrependAppendKeepOrder) {
  using L = TypeParam;
  using S = typename TestFixture::S;
  L l;
  l.append(S::value(1));
  l.prepend(S::value(0));
  l.insert(S::value(2), l.length());
  l.insert(S::value(2), 1);
  EXPECT_EQ(items(l), (std::vector<int>{0, 2, 1, 2}));

  L at_end(l), appended(l);
  at_end.insert(S::value(0), at_end.length());
  appended.append(S::value(0));
  EXPECT_EQ(items(at_end), items(appended));
  EXPECT_EQ(items(at_end), (std::vector<int>{0, 2, 1, 2, 0}));
  EXPECT_EQ(items(l).size(), 4u);  // the copies took nothing from it
}

TYPED_TEST(SumListFamily, RemoveShiftsForwardAndLeavesACopyOfTheLast) {
  using L = TypeParam;
  using S = typename TestFixture::S;
  struct Case {
    std::initializer_list<int> before;
    unsigned pos;
    std::vector<int> after;
    int leftover;  // what the entry that fell out of use holds
  };
  const Case cases[] = {
      {{0, 1, 2}, 0, {1, 2}, 2},  {{0, 1, 2}, 1, {0, 2}, 2},
      {{0, 1, 2}, 2, {0, 1}, -1},  // the last removed: its entry is reset
      {{0, 1}, 0, {1}, 1},        {{0}, 0, {}, -1},
  };
  for (const Case& c : cases) {
    L l = make<L>(c.before);
    l.remove(c.pos);
    EXPECT_EQ(items(l), c.after) << "remove " << c.pos;
    EXPECT_EQ(l.is_empty(), c.after.empty() ? 1 : 0);
    auto& slot = l.append_slot();
    if (c.leftover < 0)
      EXPECT_TRUE(S::is_default(slot)) << "remove " << c.pos;
    else
      EXPECT_TRUE(same(slot, S::value(c.leftover))) << "remove " << c.pos;
  }
}

TYPED_TEST(SumListFamily, FindAndEqualityFollowTheElement) {
  using L = TypeParam;
  using S = typename TestFixture::S;
  const bool eq = TestFixture::kComparable;
  L aba = make<L>({0, 1, 0});
  EXPECT_EQ(aba.find(S::value(0)), eq ? 0 : -1);  // the first of two equal elements
  EXPECT_EQ(aba.find(S::value(1)), eq ? 1 : -1);
  EXPECT_EQ(aba.find(S::value(2)), -1);

  L ab = make<L>({0, 1}), ba = make<L>({1, 0}), ab2 = make<L>({0, 1});
  EXPECT_EQ(ab == ba, 0);
  EXPECT_EQ(ab != ba, 1);
  EXPECT_EQ(ab == ab2, eq ? 1 : 0);
  EXPECT_EQ(ab != ab2, eq ? 0 : 1);
  EXPECT_EQ(ab == aba, 0);  // a prefix is not equal
}

TYPED_TEST(SumListFamily, GrowthAndCopiesReserveTheFinalCapacity) {
  using L = TypeParam;
  using S = typename TestFixture::S;
  L l;
  std::vector<int> expect;
  for (int i = 0; i < 32; ++i) {
    l.append(S::value(i % 3));
    expect.push_back(i % 3);
  }
  EXPECT_EQ(l.capacity(), 32u);
  l.append(S::value(2));
  expect.push_back(2);
  EXPECT_EQ(l.capacity(), 64u);
  EXPECT_EQ(items(l), expect);  // growing kept every element in place

  L copy(l);
  EXPECT_EQ(copy.capacity(), 64u);
  EXPECT_EQ(items(copy), expect);
  EXPECT_EQ(copy == l, TestFixture::kComparable ? 1 : 0);
  copy[0] = S::value(1);
  copy.remove(1);
  EXPECT_EQ(items(l), expect);  // the copy shares nothing

  // Assignment starts from an empty list: the target's old storage goes.
  L target = l;
  L small = make<L>({2, 1, 0});
  target = small;
  EXPECT_EQ(target.capacity(), 32u);
  EXPECT_EQ(items(target), (std::vector<int>{2, 1, 0}));
  target = L();
  EXPECT_EQ(target.capacity(), 0u);
  EXPECT_EQ(target.is_empty(), 1);

  L& same_list = l;
  l = same_list;
  EXPECT_EQ(items(l), expect);
  EXPECT_EQ(l.capacity(), 64u);
}

TYPED_TEST(SumListFamily, OwnElementsAndOversizedCounts) {
  using L = TypeParam;
  using S = typename TestFixture::S;
  L l;
  for (int i = 0; i < 32; ++i) l.append(S::value(i % 3));
  l.append(l[5]);  // the storage grows while its own element is the argument
  EXPECT_EQ(l.capacity(), 64u);
  EXPECT_TRUE(same(l[32], S::value(2)));
  l.insert(l[2], 0);  // and moves under it without growing
  EXPECT_TRUE(same(l[0], S::value(2)));
  EXPECT_TRUE(same(l[1], S::value(0)));
  EXPECT_TRUE(same(l[3], S::value(2)));

  // No capacity of the form 32 * 2^k holds these counts in 32 bits.
  EXPECT_THROW(L(0x80000001u), std::bad_alloc);
  EXPECT_THROW(L(0xFFFFFFFFu), std::bad_alloc);
}

// ---- A list constructs a slot when it first reaches it, not its whole
// capacity, and destroys each slot it constructed once.

struct Counted {
  static inline int alive = 0;        // slots and values in existence
  static inline int fail_after = -1;  // default constructions left before one throws
  int v = -1;
  Counted() {
    if (fail_after == 0) throw std::bad_alloc();
    if (fail_after > 0) --fail_after;
    ++alive;
  }
  explicit Counted(int value) : v(value) { ++alive; }
  Counted(const Counted& o) : v(o.v) { ++alive; }
  Counted& operator=(const Counted&) = default;
  ~Counted() { --alive; }
  int operator==(const Counted& o) const { return v == o.v; }
};

TEST(SumListRoom, SlotsAreConstructedAsTheListReachesThem) {
  Counted::alive = 0;
  {
    SUM_ValueList<Counted> l;
    for (int i = 0; i < 40; ++i) l.append(Counted(i));
    EXPECT_EQ(l.capacity(), 64u);
    EXPECT_EQ(Counted::alive, 40);  // the old room's 32 went with it
    l.remove(3);
    EXPECT_EQ(Counted::alive, 40);  // the entry out of use keeps its copy
    EXPECT_EQ(l.append_slot().v, 39);
    EXPECT_EQ(l.append_slot().v, -1);  // a slot reached for the first time
    EXPECT_EQ(Counted::alive, 41);

    SUM_ValueList<Counted> counted(100u), copy(l);
    EXPECT_EQ(counted.capacity(), 128u);
    EXPECT_EQ(counted[99].v, -1);
    EXPECT_EQ(copy.capacity(), 64u);
    EXPECT_EQ(Counted::alive, 41 + 100 + 41);
    counted.clear();
    EXPECT_EQ(Counted::alive, 82);

    // A slot that cannot be made leaves the list as it was, growing or not.
    SUM_ValueList<Counted> full;
    for (int i = 0; i < 32; ++i) full.append(Counted(i));
    for (SUM_ValueList<Counted>* list : {&full, &copy}) {
      const unsigned length = list->length(), capacity = list->capacity();
      const int alive = Counted::alive;
      Counted::fail_after = list == &full ? 5 : 0;  // the new room's sixth slot
      EXPECT_THROW(list->append(Counted(7)), std::bad_alloc);
      Counted::fail_after = -1;
      EXPECT_EQ(list->length(), length);
      EXPECT_EQ(list->capacity(), capacity);
      EXPECT_EQ((*list)[length - 1].v, list == &full ? 31 : -1);
      EXPECT_EQ(Counted::alive, alive);
      list->append(Counted(7));
      EXPECT_EQ((*list)[length].v, 7);
    }
  }
  EXPECT_EQ(Counted::alive, 0);
}

// ---- The abstract iterators: each one is SUM_IteratorBase plus a
// current_item of its element, with no state of its own.

template <class I, class E>
constexpr bool is_iter_of() {
  return std::is_base_of_v<SUM_IteratorBase, I> && std::is_abstract_v<I> &&
         std::has_virtual_destructor_v<I> && sizeof(I) == sizeof(SUM_IteratorBase) &&
         sizeof(I) == sizeof(void*) &&
         std::is_same_v<decltype(std::declval<I&>().current_item()), E&> &&
         std::is_copy_assignable_v<I>;
}

static_assert(is_iter_of<SUM_VobObjectIter, SUM_VobObject>());
static_assert(is_iter_of<SUM_ActivityBaseIter, SUM_ActivityBase>());
static_assert(is_iter_of<SUM_ActivityIter, SUM_Activity>());
static_assert(is_iter_of<SUM_BaselineIter, SUM_Baseline>());
static_assert(is_iter_of<SUM_BaselineDependencyIter, SUM_BaselineDependency>());
static_assert(is_iter_of<SUM_ChangeSetElementIter, SUM_ChangeSetElement>());
static_assert(is_iter_of<SUM_ChildTimelinesIter, SUM_Timeline>());
static_assert(is_iter_of<SUM_ComponentIter, SUM_Component>());
static_assert(is_iter_of<SUM_ElementIter, SUM_Element>());
static_assert(is_iter_of<SUM_FileSystemObjectIter, SUM_FileSystemObject>());
static_assert(is_iter_of<SUM_FolderIter, SUM_Folder>());
static_assert(is_iter_of<SUM_HyperlinkIter, SUM_Hyperlink>());
static_assert(is_iter_of<SUM_PolicyIter, SUM_Policy>());
static_assert(is_iter_of<SUM_ProjectIter, SUM_Project>());
static_assert(is_iter_of<SUM_StreamIter, SUM_Stream>());
static_assert(is_iter_of<SUM_TimelineIter, SUM_Timeline>());
static_assert(is_iter_of<SUM_VersionIter, SUM_Version>());
static_assert(is_iter_of<SUM_ViewIter, SUM_View>());

// A query stand-in: hands out the items of a list one at a time, held in the
// iterator; a read of position fail_at fails with 1001.
template <class Iter, class List>
class ListQuery : public Iter {
 public:
  using E = ElementOf<List>;
  explicit ListQuery(const List& items, int fail_at = -1) : m_items(items), m_fail_at(fail_at) {}
  void first() override {
    m_pos = 0;
    m_status = 0;
    load();
  }
  void next() override {
    ++m_pos;
    load();
  }
  int is_done() const override { return m_done; }
  int status() const override { return m_status; }
  E& current_item() override { return m_current; }

 private:
  void load() {
    m_done = 1;
    if (m_pos == m_fail_at) {
      m_status = 1001;
    } else if (static_cast<unsigned>(m_pos) < m_items.length()) {
      m_current = m_items[static_cast<unsigned>(m_pos)];
      m_done = 0;
    }
  }

  List m_items;
  int m_fail_at;
  int m_pos = 0;
  int m_done = 1;
  int m_status = 0;
  E m_current;
};

template <class P>
class SumIterators : public testing::Test {};

template <class I, class L>
struct IterOver {
  using Iter = I;
  using List = L;
};
using DefinedIters = testing::Types<IterOver<SUM_VobObjectIter, SUM_VobObjectList>,
                                    IterOver<SUM_HyperlinkIter, SUM_HyperlinkList>>;
TYPED_TEST_SUITE(SumIterators, DefinedIters);

TYPED_TEST(SumIterators, WalkEndAndFailureThroughTheBase) {
  using Iter = typename TypeParam::Iter;
  using List = typename TypeParam::List;
  using S = Sample<ElementOf<List>>;
  List abc = make<List>({0, 1, 2});

  // Drives the walk as callers do, through the base and the element class.
  auto walk = [](Iter& it) {
    SUM_IteratorBase& base = it;
    List seen;
    for (base.first(); !base.is_done(); base.next()) seen.append(it.current_item());
    return std::make_pair(items(seen), base.status());
  };
  ListQuery<Iter, List> all(abc), none{List()}, broken(abc, 2);
  EXPECT_EQ(walk(all), std::make_pair(std::vector<int>{0, 1, 2}, 0));
  EXPECT_EQ(walk(none), std::make_pair(std::vector<int>{}, 0));
  // A failed read ends the walk; the status tells it from the end.
  EXPECT_EQ(walk(broken), std::make_pair(std::vector<int>{0, 1}, 1001));

  // The current item lives in the iterator and next() replaces it.
  all.first();
  auto& item = all.current_item();
  all.next();
  EXPECT_EQ(&item, &all.current_item());
  EXPECT_TRUE(same(item, S::value(1)));

  // Assignment at the abstract level carries nothing and returns the target.
  Iter& target = all;
  const Iter& source = none;
  EXPECT_EQ(&(target = source), &target);
  EXPECT_EQ(all.is_done(), 0);
  EXPECT_TRUE(same(all.current_item(), S::value(1)));
}

}  // namespace
