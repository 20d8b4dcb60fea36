// Folding real small XML files into the combined tree, classifying,
// merging, choosing and writing the merge.
#include "xmlc/combined.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support.h"
#include "xmlc/diffiter.h"
#include "xmlc/itemkinds.h"
#include "xmlc/loader.h"
#include "xmlc/message.h"
#include "xmlc/xmlfile.h"

namespace {

StringTableEntry* wk(XmlWellKnown w) {
  return XmlSession::instance().well_known(w);
}

class CombineRecorder : public CMessageSink {
 public:
  std::string debug;
  int show_box(const std::string&, const std::string&, unsigned) override { return 0; }
  void debug_output(const std::string& t) override { debug += t; }
};

// One comparison or merge over files written from strings; contributor 1
// is the base.
class Merge {
 public:
  explicit Merge(int contributors, int accept_mode = 1) {
    XmlSession::destroy();
    CMessage::state() = CMessageState{};
    CMessage::state().sink = &rec;
    XmlCompareOptions& o = s().options;
    o.contributor_count = contributors;
    for (int c = 1; c <= 7; ++c)
      o.accept[c] = accept_mode == 1 ? 1 : accept_mode == 2 && c == contributors;
  }
  ~Merge() {
    XmlSession::destroy();
    CMessage::state() = CMessageState{};
    CUniString::settings() = CUniStringSettings{};
  }
  XmlSession& s() { return XmlSession::instance(); }

  Merge& add(const std::string& xml, XmlLoadOptions opt = {}) {
    XmlContributorFile file;
    file.id = ++added_;
    file.path = (dir / ("c" + std::to_string(file.id) + ".xml")).string();
    std::ofstream(file.path, std::ios::binary) << xml;
    CNewXmlContributor b(file, opt);
    EXPECT_EQ(b.parse(), 1);
    XmlContributorTree tree(*b.root, file.id);
    s().add_contributor(tree);
    return *this;
  }

  // Every node whose label (element name, "text:V", "@name", "=value",
  // "comment:V") is the one given, in tree order.
  std::vector<XmlElemNode*> all(const std::string& label) {
    std::vector<XmlElemNode*> out;
    std::function<void(XmlElemNode*)> walk = [&](XmlElemNode* n) {
      if (label_of(*n) == label) out.push_back(n);
      for (XmlElemNode* c : n->children) walk(c);
    };
    if (s().root()) walk(s().root());
    return out;
  }
  XmlElemNode* one(const std::string& label) {
    auto v = all(label);
    EXPECT_EQ(v.size(), 1u) << label;
    return v.empty() ? nullptr : v[0];
  }

  std::string output(int encoding = XMLC_ENC_UTF8) {
    CUniString::settings().output_encoding = encoding;
    CUniString::settings().line_ending = 1;
    const std::string path = (dir / "out.xml").string();
    CXmlFile f;
    EXPECT_NE(f.open(path), 0);
    s().root()->write(f);
    EXPECT_TRUE(f.close());
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  static std::string label_of(const XmlElemNode& n) {
    auto v = [&](XmlWellKnown k) {
      Property* p = n.first_value(wk(k));
      return p ? p->text() : std::string();
    };
    switch (n.cls) {
      case XmlNodeClass::char_data:
        return "text:" + v(XmlWellKnown::char_data_value);
      case XmlNodeClass::attr_name:
        return "@" + v(XmlWellKnown::value);
      case XmlNodeClass::attr_value:
        return "=" + v(XmlWellKnown::value);
      case XmlNodeClass::comment:
        return "comment:" + v(XmlWellKnown::char_data_value);
      default:
        return n.item->desc->name->str();
    }
  }

  tv_testing::TempDir dir{"xmlcmb"};
  CombineRecorder rec;

 private:
  int added_ = 0;
};

constexpr int kConflictsToo = static_cast<int>(0x80000000u);

// ---- classification -----------------------------------------------------

TEST(XmlCombine, TwoContributorsGiveEachDifferenceKind) {
  struct Case {
    const char *base, *other, *label;
    int diff;
  } cases[] = {
      {"<r><a>x</a></r>", "<r><a>x</a></r>", "a", DIFF_NONE},
      {"<r><a>x</a></r>", "<r><a>y</a></r>", "text:x", DIFF_CHANGED},
      {"<r><a k='1'/></r>", "<r><a k='2'/></r>", "=1", DIFF_CHANGED},
      {"<r><a/></r>", "<r><a/><b/></r>", "b", DIFF_ADDED},
      {"<r><a/><b/></r>", "<r><a/></r>", "b", DIFF_DELETED},
      {"<r><p><m id='1'/></p><q/></r>", "<r><p/><q><m id='1'/></q></r>", "m", DIFF_MOVED},
  };
  for (const Case& c : cases) {
    Merge run(2);
    run.add(c.base).add(c.other);
    run.s().compare();
    auto nodes = run.all(c.label);
    ASSERT_FALSE(nodes.empty()) << c.label;
    for (XmlElemNode* n : nodes) EXPECT_EQ(n->diff_state, c.diff) << c.base << " / " << c.other;
  }
}

TEST(XmlCombine, ThreeContributorsGiveEachConflictKind) {
  const std::string head = "<r><a id='1'>x</a>";
  const std::string b = "<b id='2' v='k'/>";
  const std::string tail = "<c id='3'/><d id='4'/><e id='5'/>";
  const std::string base = head + b + tail + "</r>";
  const std::string moved_b = head + tail + b + "</r>";
  struct Case {
    std::string b, c2, c3;
    const char* label;
    int diff;
  } cases[] = {
      {base, head + b + tail + "<n>p</n></r>", head + b + tail + "<n>q</n></r>", "text:p",
       DIFF_ADD_ADD},
      {base, "<r><a id='1'>y</a>" + b + tail + "</r>", "<r>" + b + tail + "</r>", "text:x",
       DIFF_CHANGE_DELETE},
      {base, "<r><a id='1'>y</a>" + b + tail + "</r>", "<r><a id='1'>z</a>" + b + tail + "</r>",
       "text:x", DIFF_CHANGE_CHANGE},
      // A text moved to another parent by one, changed in place by the other.
      {"<r><a>x</a><b/></r>", "<r><a/><b>x</b></r>", "<r><a>y</a><b/></r>", "text:x",
       DIFF_MOVE_CHANGE},
      // Added inside what the other deleted: an attribute, an element.
      {"<r><x><y>1</y></x><z/></r>", "<r><z/></r>", "<r><x q='1'><y>1</y></x><z/></r>", "@q",
       DIFF_CHANGE_DELETE},
      {"<r><x><y>1</y></x><z/></r>", "<r><z/></r>", "<r><x><y>1</y><n/></x><z/></r>", "n",
       DIFF_CHANGE_DELETE},
      {base, moved_b, head + tail + "</r>", "b", DIFF_MOVE_DELETE},
      {base, moved_b, "<r><a id='1'>x" + b + "</a>" + tail + "</r>", "b", DIFF_MOVE_MOVE},
  };
  for (const Case& c : cases) {
    Merge run(3);
    run.add(c.b).add(c.c2).add(c.c3);
    const int open = run.s().merge(0x1FFFF80, 0);
    EXPECT_EQ(open, run.s().count(COUNT_UNRESOLVED_NODES));
    auto nodes = run.all(c.label);
    ASSERT_FALSE(nodes.empty()) << c.label;
    for (XmlElemNode* n : nodes) {
      EXPECT_EQ(n->diff_state, c.diff) << c.c2 << " / " << c.c3;
      // A conflict is left to the user.
      EXPECT_EQ(n->merge_state, MERGE_UNRESOLVED);
      EXPECT_FALSE(n->in_output());
    }
    EXPECT_GT(run.s().count(COUNT_UNRESOLVED_CONFLICTS), 0);
  }
}

TEST(XmlCombine, IdenticalContributorsShareEveryNode) {
  const char* doc = "<?xml version='1.0'?><!--c--><r a='1'><x>t</x><?p d?><![CDATA[<z>]]><y/></r>";
  Merge run(3);
  run.add(doc).add(doc).add(doc);
  const int nodes = run.s().count(COUNT_NODES);
  EXPECT_EQ(run.s().merge(0x1FFFF80, 0), 0);
  EXPECT_EQ(run.s().count(COUNT_ALL_DIFFERENCES), 0);
  EXPECT_EQ(run.s().count(COUNT_UNRESOLVED_NODES), 0);
  // The add placed nothing new: every node holds all three and the output.
  std::function<void(const XmlElemNode&)> check = [&](const XmlElemNode& n) {
    EXPECT_EQ(n.contributor_count(), 4) << Merge::label_of(n);
    EXPECT_EQ(n.merge_state, MERGE_NO_CHANGE);
    for (XmlElemNode* c : n.children) check(*c);
  };
  check(*run.s().root());
  EXPECT_EQ(nodes, 14);
}

// ---- merge --------------------------------------------------------------

TEST(XmlCombine, MovedElementLeavesItsOldPlaceAndJoinsTheNew) {
  Merge run(2);
  run.add("<r><p><m id='1'>t</m></p><q/></r>").add("<r><p/><q><m id='1'>t</m></q></r>");
  run.s().merge(0x1FFFF80, 0);
  auto m = run.all("m");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0]->item, m[1]->item);
  EXPECT_EQ(m[0]->merge_state, MERGE_AUTO_MOVED);
  EXPECT_FALSE(m[0]->in_output());
  EXPECT_EQ(m[0]->resolution_mask(), 0x200000u);  // shown as the deletion
  EXPECT_TRUE(m[1]->in_output());
  EXPECT_EQ(m[1]->resolution_mask(), 0x100000u);  // shown as the addition
  EXPECT_EQ(run.output(), "<r><p/><q><m id=\"1\">t</m></q></r>");
}

// The pairing by place goes only below partnered nodes: an element moved
// into a new parent keeps its id partner, but its free children stay
// free, deleted with the old place and inserted with the new.
TEST(XmlCombine, ChildrenUnderANewParentAreNotPairedByPlace) {
  Merge run(2);
  run.add("<r><a><e id='k'><v>1</v></e></a></r>").add("<r><a/><n><e id='k'><v>2</v></e></n></r>");
  auto v = run.all("v");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_NE(v[0]->item, v[1]->item);
  EXPECT_EQ(run.one("text:1")->contributor_count(), 1);
  EXPECT_EQ(run.one("text:2")->contributor_count(), 1);
}

TEST(XmlCombine, AcceptFlagsDecideWhatMergesAutomatically) {
  // Contributor 2 deletes <b> and changes the text of <a>.
  struct Case {
    int mode;
    bool deletion_taken, change_taken;
  } cases[] = {{1, true, true}, {2, false, true}, {3, false, false}};
  for (const Case& c : cases) {
    Merge run(2, c.mode);
    run.add("<r><a>x</a><b/></r>").add("<r><a>y</a></r>");
    run.s().merge(0x1FFFF80, 0);
    XmlElemNode* b = run.one("b");
    XmlElemNode* t = run.one("text:x");
    EXPECT_EQ(b->merge_state, c.deletion_taken ? MERGE_AUTO_DELETED : MERGE_UNRESOLVED) << c.mode;
    EXPECT_EQ(t->merge_state, c.change_taken ? MERGE_AUTO_CHANGED : MERGE_UNRESOLVED) << c.mode;
    EXPECT_FALSE(b->in_output());
    EXPECT_EQ(t->in_output(), c.change_taken);
  }
}

TEST(XmlCombine, SameChangeByTwoContributorsIsTakenFromOne) {
  Merge run(3);
  run.add("<r>x</r>").add("<r>y</r>").add("<r>y</r>");
  run.s().merge(0x1FFFF80, 0);
  XmlElemNode* t = run.one("text:x");
  EXPECT_EQ(t->diff_state, DIFF_CHANGED);
  EXPECT_EQ(t->merge_state, MERGE_AUTO_CHANGED);
  EXPECT_EQ(t->chosen.slot(0), 2);
  EXPECT_EQ(run.output(), "<r>y</r>");
}

// A base and six contributors whose edits do not conflict: the merge
// resolves everything on its own.
TEST(XmlCombine, ManyContributorsMergeTheirEditsWithoutConflict) {
  auto six = [](const std::string& base, std::vector<std::string> changed) {
    changed.insert(changed.begin(), base);
    while (changed.size() < 7) changed.push_back(base);
    return changed;
  };
  auto texts = [](int changed) {
    std::string d = "<r>";
    for (char e = 'a'; e <= 'f'; ++e) {
      const std::string v = e - 'a' + 1 == changed ? std::to_string(changed) : "x";
      d += std::string("<") + e + ">" + v + "</" + e + ">";
    }
    return d + "</r>";
  };
  const std::string moved_base = "<r><s><e id='k' a='1'><v>1</v></e></s><t/></r>";
  struct Case {
    const char* label;
    std::vector<std::string> files;  // the base first
    std::string output;
    int differences;
  } cases[] = {
      {"equal texts under six parents, one changed by each",
       six(texts(0), {texts(1), texts(2), texts(3), texts(4), texts(5), texts(6)}),
       "<r><a>1</a><b>2</b><c>3</c><d>4</d><e>5</e><f>6</f></r>", 6},
      {"equal attribute values under equal elements",
       six("<r><i a='1'/><i a='1'/><i a='1'/></r>",
           {"<r><i a='2'/><i a='1'/><i a='1'/></r>", "<r><i a='1'/><i a='1'/><i a='3'/></r>"}),
       "<r><i a=\"2\"/><i a=\"1\"/><i a=\"3\"/></r>", 2},
      {"attributes reordered by one, a value changed by another",
       six("<r><e a='1' b='2' c='3'/></r>",
           {"<r><e c='3' b='2' a='1'/></r>", "<r><e a='7' b='2' c='3'/></r>"}),
       "<r><e a=\"7\" b=\"2\" c=\"3\"/></r>", 1},
      {"an element with an id moved by one, changed inside by another",
       six(moved_base, {"<r><s/><t><e id='k' a='1'><v>1</v></e></t></r>",
                        "<r><s><e id='k' a='2'><v>9</v></e></s><t/></r>"}),
       // The old and the new place of <e>, and both changes at each place.
       "<r><s/><t><e id=\"k\" a=\"2\"><v>9</v></e></t></r>", 6},
      {"the same change by two",
       six("<r><a>1</a><b>2</b></r>", {"<r><a>5</a><b>2</b></r>", "<r><a>5</a><b>2</b></r>"}),
       "<r><a>5</a><b>2</b></r>", 1},
      {"six insertions under one parent",
       six("<r><p/></r>", {"<r><p><n1/></p></r>", "<r><p><n2/></p></r>", "<r><p><n3/></p></r>",
                           "<r><p><n4/></p></r>", "<r><p><n5/></p></r>", "<r><p><n6/></p></r>"}),
       "<r><p><n1/><n2/><n3/><n4/><n5/><n6/></p></r>", 6},
      {"an attribute added where the content was removed",
       six("<r><e><c/></e></r>", {"<r><e a='1'/></r>"}), "<r><e a=\"1\"/></r>", 3},
      {"a deletion among siblings of one name, a change further on",
       six("<r><p k='1' m='a'><t>1</t></p><p k='2' m='b'><t>2</t></p><p k='3' "
           "m='c'><t>3</t></p></r>",
           {"<r><p k='2' m='b'><t>2</t></p><p k='3' m='c'><t>3</t></p></r>",
            "<r><p k='1' m='a'><t>1</t></p><p k='2' m='b'><t>2</t></p><p k='3' "
            "m='c'><t>9</t></p></r>"}),
       "<r><p k=\"2\" m=\"b\"><t>2</t></p><p k=\"3\" m=\"c\"><t>9</t></p></r>", 8},
      {"a deletion among siblings of one name told apart only by their content",
       six("<r><p>1</p><p>2</p><p>3</p><p>4</p></r>",
           {"<r><p>2</p><p>3</p><p>4</p></r>", "<r><p>1</p><p>2</p><p>3</p><p>9</p></r>"}),
       "<r><p>2</p><p>3</p><p>9</p></r>", 3},
      {"a deletion among childless siblings of one name, an attribute changed further on",
       six("<r><i a='1'/><i a='2'/><i a='3'/></r>",
           {"<r><i a='2'/><i a='3'/></r>", "<r><i a='1'/><i a='2'/><i a='7'/></r>"}),
       "<r><i a=\"2\"/><i a=\"7\"/></r>", 4},
      {"insertions at the head keep the contributors' order",
       six("<r><p/></r>", {"<r><n1/><p/></r>", "<r><n2/><p/></r>"}), "<r><n1/><n2/><p/></r>", 2},
  };
  for (const Case& c : cases) {
    Merge run(static_cast<int>(c.files.size()));
    for (const std::string& f : c.files) run.add(f);
    EXPECT_EQ(run.s().merge(0x1FFFF80, 0), 0) << c.label;
    EXPECT_EQ(run.s().count(COUNT_CONFLICTS), 0) << c.label;
    EXPECT_EQ(run.s().count(COUNT_ALL_DIFFERENCES), c.differences) << c.label;
    EXPECT_EQ(run.s().count(COUNT_UNRESOLVED), 0) << c.label;
    EXPECT_EQ(run.output(), c.output) << c.label;
  }
}

// Documents without ids whose leaves repeat (equal texts, values,
// comments, childless elements of one name): the copies are told apart by
// their places, so edits elsewhere neither show a move nor shift the
// pairing of their neighbours.  Base and six contributors; those not
// listed keep the base.
TEST(XmlCombine, RepeatedLeavesWithoutIdsShowNoMoves) {
  struct Case {
    const char* label;
    std::string output;
    std::vector<std::string> files;  // the base first
  } cases[] = {
      {"empty siblings after a deletion elsewhere",
       "<r><x/><y><e0/><e1 a=\"1\"/><e0/></y><z>2</z></r>",
       {"<r><x><e0/></x><y><e0/><e1 a=\"1\"/><e0/></y><z>1</z></r>",
        "<r><x/><y><e0/><e1 a=\"1\"/><e0/></y><z>1</z></r>",
        "<r><x><e0/></x><y><e0/><e1 a=\"1\"/><e0/></y><z>2</z></r>"}},
      {"equal texts after a deletion under another parent",
       "<r><p/><q><t>a</t><t>b</t></q></r>",
       {"<r><p><t>a</t></p><q><t>a</t><t>a</t></q></r>", "<r><p/><q><t>a</t><t>a</t></q></r>",
        "<r><p><t>a</t></p><q><t>a</t><t>b</t></q></r>"}},
      {"childless sibling given an attribute",
       "<r><a>1</a><e1 n=\"1\"/><e0 a=\"4\"><b>x</b></e0><e1/><c>3</c></r>",
       {"<r><a>1</a><e1/><e0 a=\"4\"><b>x</b></e0><e1/><c>2</c></r>",
        "<r><a>1</a><e1 n=\"1\"/><e0 a=\"4\"><b>x</b></e0><e1/><c>2</c></r>",
        "<r><a>1</a><e1/><e0 a=\"4\"><b>x</b></e0><e1/><c>3</c></r>"}},
      {"insertion beside a sibling of its name changed inside",
       "<r><k>1</k><e3>new</e3><e3><e2>x</e2><e1>z</e1><e1>y</e1></e3></r>",
       {"<r><k>1</k><e3><e2>x</e2><e1>y</e1></e3></r>",
        "<r><k>1</k><e3>new</e3><e3><e2>x</e2><e1>y</e1></e3></r>",
        "<r><k>1</k><e3><e2>x</e2><e1>z</e1><e1>y</e1></e3></r>"}},
      {"deletion of a sibling of its name, the other changed deep inside",
       "<r><e4 a=\"2\"><e0>t</e0><e2><e1 b=\"1\"/></e2></e4><c>2</c></r>",
       {"<r><e4 a=\"1\"/><e4 a=\"2\"><e0>t</e0><e2><e1/></e2></e4><c>1</c></r>",
        "<r><e4 a=\"2\"><e0>t</e0><e2><e1 b=\"1\"/></e2></e4><c>1</c></r>",
        "<r><e4 a=\"1\"/><e4 a=\"2\"><e0>t</e0><e2><e1/></e2></e4><c>2</c></r>"}},
      {"equal attribute values, one element deleted, another changed",
       "<r><i a=\"2\"/><i a=\"1\"/><j/></r>",
       {"<r><i a=\"1\"/><i a=\"1\"/><j/><i a=\"1\"/></r>", "<r><i a=\"1\"/><i a=\"1\"/><j/></r>",
        "<r><i a=\"2\"/><i a=\"1\"/><j/><i a=\"1\"/></r>"}},
      {"equal texts, one inserted, another deleted",
       "<r><t>a</t><t>a</t><t>a</t></r>",
       {"<r><t>a</t><t>a</t><t>b</t></r>", "<r><t>a</t><t>a</t><t>a</t><t>b</t></r>",
        "<r><t>a</t><t>a</t></r>"}},
      {"equal comments, one deleted, a neighbour changed",
       "<r><x q=\"1\"/><!--c--></r>",
       {"<r><!--c--><x/><!--c--></r>", "<r><x/><!--c--></r>",
        "<r><!--c--><x q=\"1\"/><!--c--></r>"}},
      {"empty elements deleted and inserted under several parents",
       "<r><s><e/></s><t><e/><f/><e/><e/></t><u/></r>",
       {"<r><s><e/><e/></s><t><e/><e/><e/></t><u><e/></u></r>",
        "<r><s><e/></s><t><e/><e/><e/></t><u><e/></u></r>",
        "<r><s><e/><e/></s><t><e/><e/><e/></t><u/></r>",
        "<r><s><e/><e/></s><t><e/><f/><e/><e/></t><u><e/></u></r>"}},
      {"six equal texts, each changed by one",
       "<r><v>1</v><v>2</v><v>3</v><v>4</v><v>5</v><v>6</v></r>",
       {"<r><v>0</v><v>0</v><v>0</v><v>0</v><v>0</v><v>0</v></r>",
        "<r><v>1</v><v>0</v><v>0</v><v>0</v><v>0</v><v>0</v></r>",
        "<r><v>0</v><v>2</v><v>0</v><v>0</v><v>0</v><v>0</v></r>",
        "<r><v>0</v><v>0</v><v>3</v><v>0</v><v>0</v><v>0</v></r>",
        "<r><v>0</v><v>0</v><v>0</v><v>4</v><v>0</v><v>0</v></r>",
        "<r><v>0</v><v>0</v><v>0</v><v>0</v><v>5</v><v>0</v></r>",
        "<r><v>0</v><v>0</v><v>0</v><v>0</v><v>0</v><v>6</v></r>"}},
  };
  for (const Case& c : cases) {
    Merge run(7);
    for (int k = 0; k < 7; ++k)
      run.add(k < static_cast<int>(c.files.size()) ? c.files[static_cast<size_t>(k)] : c.files[0]);
    EXPECT_EQ(run.s().merge(0x1FFFF80, 0), 0) << c.label;
    EXPECT_EQ(run.s().count(COUNT_CONFLICTS), 0) << c.label;
    int moves = 0;
    std::vector<XmlElemNode*> stack{run.s().root()};
    while (!stack.empty()) {
      XmlElemNode* n = stack.back();
      stack.pop_back();
      if (n->diff_state == DIFF_MOVED || n->diff_state >= DIFF_MOVE_CHANGE) ++moves;
      for (XmlElemNode* k : n->children) stack.push_back(k);
    }
    EXPECT_EQ(moves, 0) << c.label;
    EXPECT_EQ(run.output(), c.output) << c.label;
  }
}

TEST(XmlCombine, CountersFollowCompareAndMerge) {
  Merge run(2);
  run.add("<r><a>x</a><b/></r>").add("<r><a>y</a><b/><c/></r>");
  const int nodes = run.s().count(COUNT_NODES);
  EXPECT_EQ(run.s().count(COUNT_UNRESOLVED_NODES), nodes);
  run.s().compare();
  EXPECT_EQ(run.s().count(COUNT_DIFFERENCES), 2);
  EXPECT_EQ(run.s().count(COUNT_UNRESOLVED_DIFFERENCES), 2);
  EXPECT_EQ(run.s().count(COUNT_CONFLICTS), 0);
  EXPECT_EQ(run.s().count(COUNT_UNRESOLVED_NODES), nodes);
  EXPECT_EQ(run.s().merge(0x1FFFF80, 0), 0);
  EXPECT_EQ(run.s().count(COUNT_ALL_DIFFERENCES), 2);
  EXPECT_EQ(run.s().count(COUNT_UNRESOLVED), 0);
  EXPECT_TRUE(run.s().is_merged());
  run.s().unmerge();
  EXPECT_TRUE(run.s().is_merged());
  for (int bad : {0, 1, 10}) EXPECT_THROW(run.s().set_count(bad, 0), CErrorFatal) << bad;
  EXPECT_THROW(run.s().count(-1), CErrorFatal);
  EXPECT_NE(run.rec.debug.find("Contributors::set_count"), std::string::npos);
}

// What a merge can change of each node, in tree order, and the counters
// that follow the nodes' states.
struct NodeState {
  int diff, merge;
  uint32_t contributors, chosen;
  bool merged_values;
  bool operator==(const NodeState&) const = default;
};

std::vector<NodeState> states_of(const XmlElemNode& top) {
  std::vector<NodeState> out;
  std::function<void(const XmlElemNode&)> walk = [&](const XmlElemNode& n) {
    out.push_back({n.diff_state, n.merge_state, n.contributors, n.chosen.value(),
                   n.item->value_set(kMergeOutput) != nullptr});
    for (XmlElemNode* c : n.children) walk(*c);
  };
  walk(top);
  return out;
}

std::vector<int> node_counters(const Contributors& s) {
  std::vector<int> out;
  for (int k = COUNT_NODES; k <= COUNT_UNRESOLVED_CONFLICTS; ++k) out.push_back(s.count(k));
  return out;
}

TEST(XmlCombine, UnmergeReturnsNodesToWhatTheMergeFound) {
  // Under <p> a change and an insertion merge on their own; the text of
  // <q> is a change-change conflict.
  Merge run(3);
  run.add("<r><p><a>x</a><b/></p><q>1</q></r>")
      .add("<r><p><a>y</a><b/><c/></p><q>2</q></r>")
      .add("<r><p><a>x</a><b/></p><q>3</q></r>");
  run.s().compare();
  const auto compared = states_of(*run.s().root());
  const auto counters = node_counters(run.s());

  // One node's subtree merged and unmerged.
  XmlElemNode* p = run.one("p");
  EXPECT_EQ(p->merge(0x1FFFF80, 0), 0);
  EXPECT_EQ(run.one("text:x")->merge_state, MERGE_AUTO_CHANGED);
  EXPECT_EQ(run.one("c")->merge_state, MERGE_AUTO_ADDED);
  EXPECT_NE(node_counters(run.s()), counters);
  p->unmerge();
  EXPECT_EQ(states_of(*run.s().root()), compared);
  EXPECT_EQ(node_counters(run.s()), counters);

  // The whole merge, with a choice on the conflict, undone by the driver.
  run.s().merge(0x1FFFF80, 0);
  const std::string merged = run.output();
  EXPECT_EQ(merged, "<r><p><a>y</a><b/><c/></p><q/></r>");
  run.s().choose(run.one("text:1"), 3, kConflictsToo);
  run.s().unmerge();
  EXPECT_TRUE(run.s().is_merged());
  EXPECT_EQ(states_of(*run.s().root()), compared);
  EXPECT_EQ(node_counters(run.s()), counters);
  EXPECT_EQ(run.output(), "");
  // Nothing is in the output: the root is the one open merge point.
  CDiffIterator(run.s(), true).reset(run.s().root());
  EXPECT_EQ(run.s().count(COUNT_MERGE_POINTS), 1);
  EXPECT_EQ(run.s().count(COUNT_DIFFERING_NODES), 1);
  // Merged again, it is the merge it was before the choice.
  run.s().merge(0x1FFFF80, 0);
  EXPECT_EQ(run.output(), merged);
}

TEST(XmlCombine, UnmergingOnePlaceOfAMovedElementKeepsTheOther) {
  Merge run(2);
  run.add("<r><p><m id='1'>t</m></p><q/></r>").add("<r><p/><q><m id='1'>t</m></q></r>");
  run.s().merge(0x1FFFF80, 0);
  auto m = run.all("m");
  ASSERT_EQ(m.size(), 2u);
  // The old place is unmerged; the new one is still written from the
  // merged values that the moved element and its text share.
  m[0]->unmerge();
  EXPECT_EQ(m[0]->merge_state, MERGE_UNRESOLVED);
  EXPECT_EQ(m[1]->merge_state, MERGE_AUTO_MOVED);
  EXPECT_EQ(run.output(), "<r><p/><q><m id=\"1\">t</m></q></r>");
  run.one("q")->unmerge();
  EXPECT_EQ(m[1]->item->value_set(kMergeOutput), nullptr);
}

// Every node reads its values through its first contributor's set, which
// it keeps beside the item: moves (one item at two places, each with its
// own first contributor), deletions, insertions, the merge output coming
// and going must all leave that copy right. Only the items of nodes taken
// into the combined tree exist after each add, each listed by its kind
// once; every combined node's item is listed.
TEST(XmlCombine, NodesKeepTheirFirstContributorsValuesThroughAddsAndMerges) {
  Merge run(4);
  auto check = [&](const char* when) {
    std::set<const XmlItem*> listed;
    size_t count = 0;
    for (XmlItemDesc* k : XmlItemKinds::instance().kinds())
      for (XmlItem* item : k->items) {
        EXPECT_TRUE(item->in_use) << when << " " << k->kind_name();
        EXPECT_EQ(item->desc, k) << when;
        listed.insert(item);
        ++count;
      }
    EXPECT_EQ(listed.size(), count) << when << ": an item listed twice";
    EXPECT_EQ(xmlc_pool::pool_of<XmlItem>().live, count) << when << ": items nobody owns";
    std::map<const XmlItemDesc*, std::vector<const XmlElemNode*>> in_order;
    size_t nodes = 0;
    std::function<void(const XmlElemNode*)> walk = [&](const XmlElemNode* n) {
      ++nodes;
      const int c = n->contributor_at(0);
      EXPECT_EQ(n->first_set, n->item->value_set(c)) << when << " " << Merge::label_of(*n);
      EXPECT_EQ(n->desc, n->item->desc) << when << " " << Merge::label_of(*n);
      EXPECT_TRUE(listed.count(n->item)) << when << " " << Merge::label_of(*n);
      in_order[n->desc].push_back(n);
      for (XmlElemNode* ch : n->children) walk(ch);
    };
    walk(run.s().root());
    // The added tree is freed whole: only the combined tree's nodes live.
    EXPECT_EQ(xmlc_pool::pool_of<XmlElemNode>().live, nodes) << when << ": nodes left behind";
    // Each kind lists its combined nodes once, in the tree's order.
    for (XmlItemDesc* k : XmlItemKinds::instance().kinds()) {
      std::vector<const XmlElemNode*> listed_nodes(k->combined_nodes.begin(),
                                                   k->combined_nodes.end());
      EXPECT_EQ(listed_nodes, in_order[k]) << when << " " << k->kind_name();
    }
  };
  run.add("<r><p><m id='1' a='x'>t</m><n>u</n></p><q/><z>1</z></r>");
  check("first");
  run.add("<r><p><n>u</n></p><q><m id='1' a='x'>t</m></q><z>1</z></r>");  // moves m
  check("second");
  run.add("<r><p><m id='1' a='y'>t2</m><n>u</n><o/></p><q/></r>");  // changes m, drops z
  check("third");
  run.add("<r><q><m id='1' a='x'>t</m></q><p><n>v</n></p><z>1</z></r>");  // reorders
  check("fourth");
  {
    // A tree made and never added leaves nothing behind.
    XmlContributorFile file;
    file.id = 4;
    file.path = (run.dir / "unadded.xml").string();
    std::ofstream(file.path, std::ios::binary) << "<r><p><m id='9'>w</m></p><y/></r>";
    CNewXmlContributor b(file, XmlLoadOptions{});
    ASSERT_EQ(b.parse(), 1);
    XmlContributorTree tree(*b.root, file.id);
  }
  check("a tree not added");
  run.s().compare();
  check("compared");
  run.s().merge(0x1FFFF80, 0);
  check("merged");
  run.s().unmerge();
  check("unmerged");
  run.s().merge(0x1FFFF80, 0);
  check("merged again");
}

TEST(XmlCombine, MergePointsAreCountedByTheDifferenceWalk) {
  struct Case {
    const char* label;
    int accept_mode;
    std::vector<std::string> files;
    bool merge;
    int points, open;  // counters 3 and 2
  } cases[] = {
      {"identical", 1, {"<r><a/></r>", "<r><a/></r>"}, true, 0, 0},
      {"comparison: every difference, the conflicts open",
       1,
       {"<r><a>x</a><b/></r>", "<r><a>y</a><b/><c/></r>", "<r><a>z</a><b/></r>"},
       false,
       2,
       1},
      {"merge: the conflict open, the insertion taken",
       1,
       {"<r><a>x</a><b/></r>", "<r><a>y</a><b/><c/></r>", "<r><a>z</a><b/></r>"},
       true,
       2,
       1},
      {"comparison: below an open insertion too",
       3,
       {"<r><a>x</a></r>", "<r><a>y</a><b><c/></b></r>"},
       false,
       3,
       0},
      {"merge: an open insertion hides its subtree",
       3,
       {"<r><a>x</a></r>", "<r><a>y</a><b><c/></b></r>"},
       true,
       2,
       2},
      {"merge: a deletion hides its subtree",
       1,
       {"<r><b><c/></b><d/></r>", "<r><d/></r>"},
       true,
       1,
       0},
  };
  for (const Case& c : cases) {
    Merge run(static_cast<int>(c.files.size()), c.accept_mode);
    for (const std::string& f : c.files) run.add(f);
    if (c.merge)
      run.s().merge(0x1FFFF80, 0);
    else
      run.s().compare();
    // The driver's operations leave the two counters to the walk.
    EXPECT_EQ(run.s().count(COUNT_MERGE_POINTS), 0) << c.label;
    EXPECT_EQ(run.s().count(COUNT_DIFFERING_NODES), 0) << c.label;
    CDiffIterator(run.s(), c.merge).reset(run.s().root());
    EXPECT_EQ(run.s().count(COUNT_DIFFERING_NODES), c.points) << c.label;
    EXPECT_EQ(run.s().count(COUNT_MERGE_POINTS), c.open) << c.label;
  }

  // Resolving the open insertion shows what lies below it.
  Merge run(2, 3);
  run.add("<r><a>x</a></r>").add("<r><a>y</a><b><c/></b></r>");
  run.s().merge(0x1FFFF80, 0);
  // The open change and the two open insertions each count as unresolved
  // node, unresolved difference and difference.
  const int changed[] = {6, 3, 3, 0, 3, 0};  // kinds 4 to 9
  EXPECT_EQ(node_counters(run.s()), std::vector<int>(std::begin(changed), std::end(changed)));
  run.s().choose(run.one("b"), 2, kConflictsToo);
  CDiffIterator walk(run.s(), true);
  walk.reset(run.s().root());
  EXPECT_EQ(run.s().count(COUNT_DIFFERING_NODES), 3);
  EXPECT_EQ(run.s().count(COUNT_MERGE_POINTS), 2);
  // A further contributor starts the counting afresh.
  run.s().options.contributor_count = 3;
  run.add("<r><a>x</a></r>");
  for (int k : {2, 3, 6, 7, 8, 9}) EXPECT_EQ(run.s().count(k), 0) << k;
  EXPECT_EQ(run.s().count(COUNT_UNRESOLVED_NODES), run.s().count(COUNT_NODES));
  walk.reset(nullptr);
  EXPECT_EQ(run.s().count(COUNT_MERGE_POINTS), 0);
}

TEST(XmlCombine, DriverWithoutContributors) {
  Merge run(0);
  EXPECT_EQ(run.s().compare(), 0);
  EXPECT_EQ(run.s().merge(0x1FFFF80, 0), 0);
  EXPECT_EQ(run.s().choose(nullptr, 1, 0), 0);
}

TEST(XmlCombine, ChooseResolvesAConflictAndUndoRestoresIt) {
  Merge run(3);
  run.add("<r><a>x</a></r>").add("<r><a>y</a></r>").add("<r><a>z</a></r>");
  run.s().merge(0x1FFFF80, 0);
  XmlElemNode* t = run.one("text:x");
  ASSERT_EQ(t->diff_state, DIFF_CHANGE_CHANGE);
  EXPECT_EQ(run.s().count(COUNT_UNRESOLVED_CONFLICTS), 1);
  // Without the negative flags a conflict is left alone.
  EXPECT_EQ(run.s().choose(t, 3, 8), 0);
  EXPECT_EQ(t->merge_state, MERGE_UNRESOLVED);

  EXPECT_NE(run.s().choose(t, 3, kConflictsToo), 0);
  EXPECT_EQ(t->merge_state, 5 + 3);
  EXPECT_EQ(run.s().count(COUNT_UNRESOLVED_CONFLICTS), 0);
  EXPECT_EQ(run.output(), "<r><a>z</a></r>");
  // Choosing another contributor adds to the chosen set.
  run.s().choose(t, 2, kConflictsToo);
  EXPECT_EQ(t->chosen.slot(0), 3);
  EXPECT_EQ(t->chosen.slot(1), 2);

  EXPECT_NE(run.s().choose(t, 8, kConflictsToo), 0);
  EXPECT_EQ(t->merge_state, MERGE_UNRESOLVED);
  EXPECT_FALSE(t->in_output());
  EXPECT_EQ(t->chosen.value(), 0u);
  EXPECT_EQ(t->item->get_property(kMergeOutput, wk(XmlWellKnown::char_data_value))->text(),
            "<not set>");
  EXPECT_EQ(run.s().count(COUNT_UNRESOLVED_CONFLICTS), 1);
  // Undoing twice changes nothing more.
  EXPECT_EQ(run.s().choose(t, 8, kConflictsToo), 0);
}

TEST(XmlCombine, ChoosingAContributorWithoutTheItemDeletesIt) {
  Merge run(3);
  run.add("<r><a>x</a></r>").add("<r><a>y</a></r>").add("<r/>");
  run.s().merge(0x1FFFF80, 0);
  XmlElemNode* t = run.one("text:x");
  ASSERT_EQ(t->diff_state, DIFF_CHANGE_DELETE);
  run.s().choose(t, 3, kConflictsToo);
  EXPECT_EQ(t->merge_state, 12 + 3);
  EXPECT_FALSE(t->in_output());
  EXPECT_EQ(t->item->get_property(kMergeOutput, wk(XmlWellKnown::char_data_value))->text(),
            "<deleted>");
  // With the flag 8 the choice reaches the whole subtree.
  XmlElemNode* a = run.one("a");
  run.s().choose(a, 2, kConflictsToo | 8);
  EXPECT_EQ(t->merge_state, 5 + 2);
  EXPECT_EQ(run.output(), "<r><a>y</a></r>");
}

TEST(XmlCombine, EditingAnUnresolvedTextCountsOnce) {
  Merge run(3);
  run.add("<r>x</r>").add("<r>y</r>").add("<r>z</r>");
  run.s().merge(0x1FFFF80, 0);
  CDiffIterator(run.s(), true).reset(run.s().root());
  const int points = run.s().count(COUNT_MERGE_POINTS);
  EXPECT_EQ(points, 1);
  XmlElemNode* t = run.one("text:x");
  t->set_value("mine");
  EXPECT_EQ(run.s().count(COUNT_MERGE_POINTS), points - 1);
  EXPECT_EQ(t->merge_state, 6);
  t->set_value("mine again");
  EXPECT_EQ(run.s().count(COUNT_MERGE_POINTS), points - 1);
  EXPECT_EQ(run.output(), "<r>mine again</r>");
}

TEST(XmlCombine, FindNextWalksTheDifferences) {
  Merge run(2);
  run.add("<r><a>1</a><b>2</b><c>3</c></r>").add("<r><a>1</a><b>X</b><c>Y</c></r>");
  run.s().compare();
  XmlElemNode* b = run.one("text:2");
  XmlElemNode* c = run.one("text:3");
  const unsigned any = 0xFFFFFF80u;
  EXPECT_EQ(run.one("a")->find_next(any), b);
  EXPECT_EQ(b->find_next(any), c);
  EXPECT_EQ(c->find_next(any), nullptr);
  EXPECT_EQ(c->find_next(any | 4), b);
  EXPECT_EQ(c->find_next(any | 1), b);
  EXPECT_EQ(b->find_next(any | 2 | 1), c);  // the last one
  // Only one qualifies: with wrap-around it is found from itself too.
  run.s().merge(0x1FFFF80, 0);
  run.s().choose(b, 8, kConflictsToo);
  const unsigned open_changes = (128u << DIFF_CHANGED) | 0x40000u | 4;
  EXPECT_EQ(c->find_next(open_changes), b);
  EXPECT_EQ(b->find_next(open_changes), b);
}

// ---- matching -----------------------------------------------------------

TEST(XmlCombine, NewElementIsPlacedAfterItsEarlierSibling) {
  Merge run(2);
  run.add("<r><a/><c/></r>").add("<r><n/><a/><b/><c/></r>");
  run.s().merge(0x1FFFF80, 0);
  EXPECT_EQ(run.output(), "<r><n/><a/><b/><c/></r>");
  EXPECT_EQ(run.one("n")->diff_state, DIFF_ADDED);
  EXPECT_EQ(run.one("b")->diff_state, DIFF_ADDED);
}

TEST(XmlCombine, IdsMatchElementsAcrossReordering) {
  Merge run(2);
  run.add("<r><i id='a'>1</i><i id='b'>2</i><i id='c'>3</i></r>")
      .add("<r><i id='c'>3</i><i id='a'>1</i><i id='b'>2!</i></r>");
  run.s().merge(0x1FFFF80, 0);
  EXPECT_EQ(run.one("text:2")->diff_state, DIFF_CHANGED);
  EXPECT_EQ(run.output(), "<r><i id=\"c\">3</i><i id=\"a\">1</i><i id=\"b\">2!</i></r>");
}

// Elements without IDs are paired by where their children's partners are
// (here their attributes), leaves up: two swapped ones show as a move,
// their values unchanged, and their parent without an ID is paired through
// them, also deep inside elements with IDs. With an ID on every element
// the same holds without that pairing.
TEST(XmlCombine, ElementsWithoutIdsFollowTheirChildren) {
  const std::string s1 = "<s p='1' q='2'/>", s2 = "<s p='3' q='4'/>";
  const std::string i1 = "<s id='1' p='1' q='2'/>", i2 = "<s id='2' p='3' q='4'/>";
  const struct {
    const char* name;
    std::string base, other;
  } cases[] = {
      {"flat", "<r>" + s1 + s2 + "<c/></r>", "<r>" + s2 + "<c/>" + s1 + "</r>"},
      {"with ids", "<r>" + i1 + i2 + "<c/></r>", "<r>" + i2 + "<c/>" + i1 + "</r>"},
      {"nested", "<r><g id='1'/><g id='2'><h>" + s1 + s2 + "<c/></h></g><g id='3'/></r>",
       "<r><g id='1'/><g id='2'><h>" + s2 + "<c/>" + s1 + "</h></g><g id='3'/></r>"},
  };
  for (const auto& c : cases) {
    Merge run(2);
    run.add(c.base).add(c.other);
    run.s().merge(0x1FFFF80, 0);
    int moved = 0, changed = 0;
    for (XmlElemNode* n : run.all("s")) moved += n->diff_state == DIFF_MOVED;
    for (const char* v : {"=1", "=2", "=3", "=4"})
      for (XmlElemNode* n : run.all(v))
        changed += n->diff_state == DIFF_CHANGED || n->diff_state == DIFF_ADDED;
    EXPECT_GT(moved, 0) << c.name;
    EXPECT_EQ(changed, 0) << c.name;
    EXPECT_LE(run.all("h").size(), 1u) << c.name;
    EXPECT_EQ(run.s().count(COUNT_CONFLICTS), 0) << c.name;
  }
}

// Reorderings that leave many nodes of one kind out of the common order,
// some of them sharing a hash with nodes already taken: every element
// still finds its own partner (one item per id, none shown as added),
// and the merge is the reordered document.
TEST(XmlCombine, NodesLeftOutOfTheCommonOrderStillFindTheirPartners) {
  const std::string base =
      "<r><i id='a'>1</i><i id='b'>2</i><i id='c'>3</i><i id='d'>4</i>"
      "<i id='e'>5</i><i id='f'>6</i><k>x</k><k>x</k><k>y</k></r>";
  const struct {
    const char* name;
    const char* other;
  } cases[] = {
      {"reversed",
       "<r><k>y</k><k>x</k><k>x</k><i id='f'>6</i><i id='e'>5</i><i id='d'>4</i>"
       "<i id='c'>3</i><i id='b'>2</i><i id='a'>1</i></r>"},
      {"rotated",
       "<r><i id='c'>3</i><i id='d'>4</i><i id='e'>5</i><i id='f'>6</i><k>x</k>"
       "<k>x</k><k>y</k><i id='a'>1</i><i id='b'>2</i></r>"},
      {"pairs swapped",
       "<r><i id='b'>2</i><i id='a'>1</i><i id='d'>4</i><i id='c'>3</i>"
       "<i id='f'>6</i><i id='e'>5</i><k>y</k><k>x</k><k>x</k></r>"},
  };
  for (const auto& c : cases) {
    Merge run(2);
    run.add(base).add(c.other);
    run.s().merge(0x1FFFF80, 0);
    std::set<const XmlItem*> items;
    for (XmlElemNode* n : run.all("i")) items.insert(n->item);
    EXPECT_EQ(items.size(), 6u) << c.name;
    std::string want = c.other;
    for (size_t at = 0; (at = want.find('\'', at)) != std::string::npos;) want[at] = '"';
    EXPECT_EQ(run.output(), want) << c.name;
  }
}
TEST(XmlCombine, WhitespaceTextIsANodeUnlessHidden) {
  XmlLoadOptions hidden;
  hidden.drop_blank_text = true;
  for (bool hide : {false, true}) {
    Merge run(2);
    const XmlLoadOptions opt = hide ? hidden : XmlLoadOptions{};
    run.add("<r>\n  <a/>\n</r>", opt).add("<r>\n  <a/>\n  <b/>\n</r>", opt);
    run.s().merge(0x1FFFF80, 0);
    auto ws = run.all("text:\n  ");
    if (hide) {
      EXPECT_TRUE(ws.empty());
      EXPECT_EQ(run.output(), "<r><a/><b/></r>");
    } else {
      ASSERT_FALSE(ws.empty());
      EXPECT_NE(ws[0]->first_value(wk(XmlWellKnown::ws_only)), nullptr);
      EXPECT_EQ(run.output(), "<r>\n  <a/>\n  <b/>\n</r>");
    }
  }
}

// ---- writing ------------------------------------------------------------

TEST(XmlCombine, DeclarationGetsTheOutputEncoding) {
  {
    Merge run(1);
    run.add("<!--c--><?xml-stylesheet href='s'?><r/>");
    run.s().merge(0x1FFFF80, 0);
    // No declaration: the writer's own, for a single-byte encoding only.
    EXPECT_EQ(
        run.output(XMLC_ENC_US_ASCII),
        "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><!--c--><?xml-stylesheet href='s'?><r/>");
    EXPECT_EQ(run.output(XMLC_ENC_UTF8), "<!--c--><?xml-stylesheet href='s'?><r/>");
  }
  {
    Merge run(1);
    run.add("<?xml version='1.0'?><r/>");
    run.s().merge(0x1FFFF80, 0);
    EXPECT_EQ(run.output(XMLC_ENC_US_ASCII), "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r/>");
    EXPECT_NE(run.rec.debug.find("Inserted character encoding 'US-ASCII'"), std::string::npos);
  }
  {
    Merge run(1);
    run.add("<?xml version='1.0' encoding='UTF-8'?><r v='say \"hi\"'/>");
    run.s().merge(0x1FFFF80, 0);
    EXPECT_EQ(run.output(XMLC_ENC_UTF8),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r v='say &quot;hi&quot;'/>");
    EXPECT_EQ(run.rec.debug, "");
    run.s().options.automatic_encoding = false;
    EXPECT_EQ(run.output(XMLC_ENC_ISO_8859_1),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r v='say &quot;hi&quot;'/>");
    EXPECT_NE(run.rec.debug.find("Changed character encoding from 'UTF-8' to 'ISO-8859-1'"),
              std::string::npos);
  }
}

TEST(XmlCombine, DeclarationAfterACommentIsMovedFirst) {
  // One contributor adds a comment in front of everything, a later one the
  // declaration: the combined tree holds the comment first.
  Merge run(3);
  run.add("<!--c--><r/>").add("<!--z--><!--c--><r/>").add("<?xml version='1.0'?><!--c--><r/>");
  run.s().merge(0x1FFFF80, 0);
  ASSERT_EQ(run.s().root()->children.front()->cls, XmlNodeClass::comment);
  EXPECT_EQ(run.output(), "<?xml version=\"1.0\"?><!--z--><!--c--><r/>");
  EXPECT_NE(run.rec.debug.find("Moved XML Declaration so output will be well-formed."),
            std::string::npos);
}

// ---- properties over seeded random documents ----------------------------

struct Elem {
  int id = 0;
  std::string k, text;
  std::list<Elem> kids;  // pointers to elements stay valid while editing
  bool gone = false;
};

class Doc {
 public:
  explicit Doc(unsigned seed) : rng(seed) {
    root.id = 1;
    root.k = "r";
    root.text = "t1";
    const int n = 8 + pick(25);
    for (int i = 2; i <= n; ++i) {
      std::vector<Elem*> all;
      collect(root, all);
      Elem* parent = all[static_cast<size_t>(pick(static_cast<int>(all.size())))];
      parent->kids.push_back(
          Elem{i, "v" + std::to_string(pick(3)), "t" + std::to_string(i), {}, false});
    }
  }
  static void collect(Elem& e, std::vector<Elem*>& out) {
    out.push_back(&e);
    for (Elem& k : e.kids) collect(k, out);
  }
  static std::string text(const Elem& e) {
    if (e.gone) return "";
    std::string s = "<e id=\"" + std::to_string(e.id) + "\" k=\"" + e.k + "\">" + e.text;
    for (const Elem& k : e.kids) s += text(k);
    return s + "</e>";
  }
  // Edits elements of the original document whose id has the parity
  // given (any element with -1): text and attribute changes, leaf
  // deletions and insertions at the end of an element.
  void edit(Elem& top, int parity, int edits) {
    std::vector<Elem*> all, chosen;
    collect(top, all);
    for (Elem* e : all)
      if (parity < 0 || (e->id < 1000 && e->id % 2 == parity)) chosen.push_back(e);
    for (int i = 0; i < edits; ++i) {
      Elem* e = chosen[static_cast<size_t>(pick(static_cast<int>(chosen.size())))];
      switch (pick(4)) {
        case 0:
          e->text = "x" + std::to_string(pick(1000));
          break;
        case 1:
          e->k = "w" + std::to_string(pick(1000));
          break;
        case 2:
          if (e != &top && e->kids.empty()) e->gone = true;
          break;
        default:
          e->kids.push_back(Elem{next_id, "n", "new" + std::to_string(next_id), {}, false});
          ++next_id;
      }
    }
  }
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  Elem root;
  std::mt19937 rng;
  int next_id = 1000;
};

std::string canonical_of(const tv_testing::TempDir& dir, const std::string& bytes) {
  const std::string path = (dir / "canon.xml").string();
  std::ofstream(path, std::ios::binary) << bytes;
  const auto r = tv_testing::run({"/usr/bin/xmllint", "--c14n", path});
  EXPECT_EQ(r.status, 0) << r.err << bytes;
  return r.out;
}

TEST(XmlCombineProperty, SelfMergeWritesTheDocumentBack) {
  if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint missing";
  for (unsigned seed = 1; seed <= 10; ++seed) {
    Doc d(seed);
    const std::string text = "<?xml version=\"1.0\"?>\n<!-- c -->" + Doc::text(d.root);
    Merge run(2);
    run.add(text).add(text);
    run.s().merge(0x1FFFF80, 0);
    EXPECT_EQ(run.s().count(COUNT_ALL_DIFFERENCES), 0);
    EXPECT_EQ(canonical_of(run.dir, run.output()), canonical_of(run.dir, text)) << "seed " << seed;
  }
}

TEST(XmlCombineProperty, OneContributorsEditsMergeToTheEditedDocument) {
  if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint missing";
  for (unsigned seed = 1; seed <= 20; ++seed) {
    Doc d(seed);
    const std::string base = Doc::text(d.root);
    Elem edited = d.root;
    d.edit(edited, -1, 1 + d.pick(6));
    const std::string other = Doc::text(edited);
    Merge run(2);
    run.add(base).add(other);
    run.s().merge(0x1FFFF80, 0);
    EXPECT_EQ(run.s().count(COUNT_UNRESOLVED), 0) << "seed " << seed;
    EXPECT_EQ(canonical_of(run.dir, run.output()), canonical_of(run.dir, other)) << "seed " << seed;
  }
}

TEST(XmlCombineProperty, DisjointEditsOfTwoContributorsMergeWithoutConflict) {
  if (!std::filesystem::exists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint missing";
  for (unsigned seed = 1; seed <= 20; ++seed) {
    Doc d(seed);
    const std::string base = Doc::text(d.root);
    Elem both = d.root;
    Elem mine = d.root, theirs = d.root;
    // Each side's edits are drawn once and applied to its copy and to
    // the copy that gets all of them.
    auto apply = [&](Elem& side, int parity) {
      const std::mt19937 rng = d.rng;
      const int id = d.next_id;
      d.edit(side, parity, 6);
      d.rng = rng;
      d.next_id = id;
      d.edit(both, parity, 6);
    };
    apply(mine, 0);
    apply(theirs, 1);
    Merge run(3);
    run.add(base).add(Doc::text(mine)).add(Doc::text(theirs));
    run.s().merge(0x1FFFF80, 0);
    EXPECT_EQ(run.s().count(COUNT_CONFLICTS), 0) << "seed " << seed;
    EXPECT_EQ(canonical_of(run.dir, run.output()), canonical_of(run.dir, Doc::text(both)))
        << "seed " << seed;
  }
}

}  // namespace

namespace {

TEST(XmlCombine, DisplayRecordsGiveEachValueItsStates) {
  Merge run(3);
  run.add("<r><a>x</a><b>v</b></r>").add("<r><a>y</a><b>w</b></r>").add("<r><a>z</a><b>v</b></r>");
  run.s().merge(0x1FFFF80, 0);
  XmlElemNode* conflict = run.one("text:x");
  XmlElemNode* change = run.one("text:v");
  int cursor = 0;
  auto d = xmlc_next_display_item(*conflict, cursor);
  ASSERT_TRUE(d);
  EXPECT_EQ(xmlc_next_display_item(*conflict, cursor), nullptr);  // one record per node
  ASSERT_EQ(d->attributes.size(), 1u);
  EXPECT_EQ(d->attributes[0]->key, wk(XmlWellKnown::char_data_value));
  EXPECT_EQ(d->attributes[0]->diff_state, 19);
  EXPECT_EQ(d->attributes[0]->merge_state, 0);
  cursor = 0;
  d = xmlc_next_display_item(*change, cursor);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->attributes[0]->diff_state, 3);
  EXPECT_EQ(d->attributes[0]->merge_state, 4);
  EXPECT_EQ(run.s().item_kind(run.s().intern("nosuch"), false), nullptr);
  EXPECT_EQ(run.s().item_kind(run.s().intern("a"), false), run.one("a")->item->desc);
}

}  // namespace

namespace {

TEST(XmlCombine, DeeplyNestedDocumentsMergeAndWrite) {
  // Deeper than any recursive walk could go on the test's stack.
  const int depth = 20000;
  std::string base, other;
  for (int i = 0; i < depth; ++i) base += "<a>";
  other = base;
  base += "x";
  other += "y";
  for (int i = 0; i < depth; ++i) {
    base += "</a>";
    other += "</a>";
  }
  Merge run(2);
  run.add(base).add(other);
  EXPECT_EQ(run.s().merge(0x1FFFF80, 0), 0);
  EXPECT_EQ(run.s().count(COUNT_ALL_DIFFERENCES), 1);
  EXPECT_EQ(run.output(), other);
}

TEST(XmlCombine, ChildrenGoInAnywhereAndLeaveWithTheirNode) {
  // Inserts at the front, the back and between two, as the placing of new
  // nodes does; both walks and the sibling links must agree, and freeing
  // the top frees every descendant.
  auto& pool = xmlc_pool::pool_of<XmlElemNode>();
  const size_t live_before = pool.live;
  auto top = std::make_unique<XmlElemNode>(XmlNodeClass::element, nullptr, nullptr);
  std::vector<XmlElemNode*> made;
  auto fresh = [&](int tag) {
    auto n = std::make_unique<XmlElemNode>(XmlNodeClass::element, nullptr, nullptr);
    n->scratch = tag;
    made.push_back(n.get());
    return n;
  };
  XmlElemNode::List& kids = top->children;
  kids.insert(kids.end(), fresh(2));                 // 2
  kids.insert(kids.begin(), fresh(0));               // 0 2
  kids.insert(made[0]->pos(), fresh(1));             // 0 1 2
  kids.insert(std::next(made[0]->pos()), fresh(3));  // 0 1 2 3
  kids.insert(kids.begin(), fresh(-1));              // -1 0 1 2 3
  std::vector<int> forward, backward;
  for (XmlElemNode* c : kids) forward.push_back(c->scratch);
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) backward.push_back((*it)->scratch);
  EXPECT_EQ(forward, (std::vector<int>{-1, 0, 1, 2, 3}));
  EXPECT_EQ(backward, (std::vector<int>{3, 2, 1, 0, -1}));
  EXPECT_EQ(kids.size(), 5u);
  EXPECT_EQ(kids.front()->scratch, -1);
  EXPECT_EQ(kids.back()->scratch, 3);
  EXPECT_EQ(kids.front()->prev_sibling(), nullptr);
  EXPECT_EQ(kids.back()->next_sibling(), nullptr);
  for (XmlElemNode* c : kids) {
    if (XmlElemNode* n = c->next_sibling()) {
      EXPECT_EQ(n->prev_sibling(), c);
    }
  }
  // A grandchild chain under the middle child goes with the top.
  XmlElemNode* at = made[0];
  for (int i = 0; i < 100; ++i) at = at->append_child(fresh(100 + i));
  EXPECT_EQ(pool.live, live_before + made.size() + 1);
  top.reset();
  EXPECT_EQ(pool.live, live_before);
}

}  // namespace
