// The foundation editor and the dependency editor driven by scripted
// clients over real baselines and streams of a project repository, on both
// storage schemes: every hook call is logged, every answer comes from the
// script.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "sum/sum_baseline_dependency.h"
#include "sum/sum_imsg.h"
#include "sum/sumui_editdeps.h"
#include "sum/sumui_foundation.h"
#include "sum/xml_element.h"
#include "sum_method_fixture.h"

namespace {

// ---- the scripted foundation client ----

struct FdnScript {
  SUM_Baseline selected, to_add, other, conflict_choice;
  SUM_Component selected_comp;
  std::deque<int> answers;  // of show_message questions; 0 when none is left
  int confirm = 1;          // the answer of confirm_new_conflicts
  std::vector<std::string> log;
};

class ScriptedFoundation : public sumui_foundation {
 public:
  explicit ScriptedFoundation(FdnScript* s) : s_(s) {}
  void selected_baseline(SUM_Baseline& b) override {
    s_->log.push_back("selected_baseline");
    b = s_->selected;
  }
  void selected_component(SUM_Component& c) override {
    s_->log.push_back("selected_component");
    c = s_->selected_comp;
  }
  void choose_baseline_to_add(SUM_Baseline& b) override {
    s_->log.push_back("choose_baseline_to_add");
    b = s_->to_add;
  }
  void choose_other_baseline(SUM_Baseline& b) override {
    s_->log.push_back(std::string("choose_other_baseline ") + b.any_name());
    if (!s_->other.is_null()) b = s_->other;
  }
  void choose_conflict_baseline(const SUM_Component& c, SUM_Baseline& b) override {
    s_->log.push_back(std::string("choose_conflict_baseline ") + c.any_name());
    b = s_->conflict_choice;
  }
  void refresh(int flag) override { s_->log.push_back("refresh " + std::to_string(flag)); }
  int confirm_new_conflicts(SUM_FoundConflictList& c) override {
    std::string line = "confirm_new_conflicts";
    for (unsigned i = 0; i < c.length(); i++)
      line += std::string(" ") + c[i].component().any_name();
    s_->log.push_back(line);
    return s_->confirm;
  }
  void show_error(SUM_String text, int a, int b) override {
    s_->log.push_back("show_error " + std::to_string(a) + std::to_string(b) + " " +
                      static_cast<const char*>(text));
  }
  int show_message(const char* text, int q, int q2) override {
    s_->log.push_back("show_message " + std::to_string(q) + std::to_string(q2) + " " + text);
    if (!q || s_->answers.empty()) return 0;
    int a = s_->answers.front();
    s_->answers.pop_front();
    return a;
  }

 private:
  FdnScript* s_;
};

std::string msg(int index) {
  return imsg_get_text(_sumui_foundation_sum_msg_table_adr(), index);
}

class EditorTest : public MethodTest {
 protected:
  std::map<std::string, unsigned> comps;
  std::map<std::string, SUM_Baseline> bls;

  // "name:comp" makes a baseline of the component (made, rootless unless
  // rooted, on first use) recording the members.
  SUM_Baseline make(const std::string& spec, const std::vector<std::string>& mem = {},
                    bool rooted = false) {
    std::string name = spec.substr(0, spec.find(':')), comp = spec.substr(spec.find(':') + 1);
    if (!comps.count(comp)) {
      comps[comp] = fx->make_component(comp.c_str());
      if (rooted) fx->set_root(comps[comp]);
    }
    std::string text;
    if (!mem.empty()) {
      SUM_BaselineList list;
      for (const auto& m : mem) list.append(bls.at(m));
      XML_Element doc("bl_info"), deps("deps_v1");
      EXPECT_EQ(0, SUM_BaselineDependency::deps_to_xml(list, deps));
      doc.sub_elements().append(deps);
      SUM_String t;
      EXPECT_EQ(0, doc.string(t, 0));
      text = static_cast<const char*>(t);
    }
    unsigned id = fx->component_baseline(comps[comp], name.c_str(), text.c_str());
    EXPECT_TRUE(fx->ok()) << fx->error();
    return bls[name] = bl(id);
  }
  SUM_Component comp(const std::string& c) { return SUM_Component(pvob, comps.at(c)); }
  SUM_Foundation fdn(const std::vector<std::string>& names) {
    SUM_BaselineList l;
    for (const auto& n : names) l.append(bls.at(n));
    SUM_Foundation f;
    EXPECT_EQ(0, SUM_Foundation::construct_from_bls_no_lbl_chk(l, f));
    return f;
  }
  std::string kind(const SUM_Foundation& f, const std::string& n) {
    SUM_Foundation::BaselineStatus s = SUM_Foundation::NOT_FOUND;
    SUM_BaselineList o;
    if (f.lookup_baseline(bls.at(n), s, o) != 0) return "<none>";
    static const char* const words[] = {"EXPLICIT", "OVERRIDE", "IMPLIED",  "OVERRIDDEN",
                                        "CONFLICT", "REMOVED",  "NOT_FOUND"};
    return words[s];
  }
  // The composite K of c1 and c2, with a second baseline of c1 about.
  void composite_world() {
    make("m1:c1");
    make("m2:c2");
    make("K:ck", {"m1", "m2"});
    make("m1b:c1");
  }
  static std::string joined(const std::vector<std::string>& log) {
    std::string s;
    for (const auto& l : log) s += l + "\n";
    return s;
  }
};

TEST_P(EditorTest, CatalogAndLabels) {
  const imsg_catalog_t* c = _sumui_foundation_sum_msg_table_adr();
  EXPECT_STREQ("sumui/foundation", c->catalog);
  EXPECT_STREQ("sum_lib", c->library);
  EXPECT_EQ(17, c->facility);
  ASSERT_EQ(44, c->count);
  EXPECT_EQ(20, c->numbers[19]);
  EXPECT_EQ(30, c->numbers[20]);
  EXPECT_EQ(53, c->numbers[43]);
  EXPECT_EQ("(conflict)", msg(12));
  FdnScript s;
  ScriptedFoundation e(&s);
  EXPECT_STREQ("(explicit)", e.label(SUM_Foundation::EXPLICIT));
  EXPECT_STREQ("(overridden)", e.label(SUM_Foundation::OVERRIDDEN));
  EXPECT_STREQ("", e.label(SUM_Foundation::NOT_FOUND));
  // The foundation model names its kinds with the same labels.
  EXPECT_STREQ("(override)",
               SUM_Foundation().baseline_status_to_i18_string(SUM_Foundation::OVERRIDE));
  EXPECT_STREQ("(removed)",
               SUM_Foundation().baseline_status_to_i18_string(SUM_Foundation::REMOVED));
  // Copies keep every field, the labels and the foundation included.
  composite_world();
  e.set_foundation(fdn({"K"}), "", "");
  ScriptedFoundation copy(e);
  EXPECT_STREQ("(implied)", copy.label(SUM_Foundation::IMPLIED));
  EXPECT_EQ("IMPLIED", kind(copy.get_foundation(), "m1"));
  EXPECT_EQ("refresh 1\n", joined(s.log));
}

// Changing an implied entry asks first and adds an override; an overridden
// or unknown entry is refused with its message; no selection resolves.
TEST_P(EditorTest, ChangeAsksAboutImpliedEntries) {
  composite_world();
  FdnScript s;
  ScriptedFoundation e(&s);
  e.set_foundation(fdn({"K"}), "", "");
  e.set_pre_conflicts();
  s.log.clear();
  s.selected = bls["m1"];
  s.other = bls["m1b"];
  s.answers = {1};  // cancel at the question
  e.change();
  EXPECT_EQ("selected_baseline\nshow_message 11 " + msg(3) + "\n", joined(s.log));
  EXPECT_EQ(0, e.is_modified());
  EXPECT_EQ("<none>", kind(e.get_foundation(), "m1b"));

  s.log.clear();
  e.change();  // answered 0: go on
  EXPECT_EQ(
      "selected_baseline\nshow_message 11 " + msg(3) + "\nchoose_other_baseline m1\nrefresh 0\n",
      joined(s.log));
  EXPECT_EQ(1, e.is_modified());
  SUM_Foundation f = e.get_foundation();
  EXPECT_EQ("OVERRIDE", kind(f, "m1b"));
  EXPECT_EQ("OVERRIDDEN", kind(f, "m1"));

  struct Case {
    std::string selected;
    int index;
  };
  for (const Case& c : std::vector<Case>{{"m1", 0}, {"m2x", 2}}) {
    if (!bls.count(c.selected)) make(c.selected + ":c9");
    s.log.clear();
    s.selected = bls[c.selected];
    e.change();
    // An unknown baseline fails the lookup: nothing is said.
    std::string want = c.index == 0 ? "show_message 00 " + msg(0) + "\n" : "";
    EXPECT_EQ("selected_baseline\n" + want, joined(s.log)) << c.selected;
  }
  // Nothing selected: the conflict entry's resolution runs instead.
  s.log.clear();
  s.selected = SUM_Baseline();
  e.change();
  EXPECT_EQ("selected_baseline\nselected_component\n", joined(s.log));
}

// Removing an implied entry is refused with message 4; a selected conflict
// entry points at the Change button; an explicit entry goes.
TEST_P(EditorTest, RemoveRefusesImpliedAndConflictEntries) {
  composite_world();
  FdnScript s;
  ScriptedFoundation e(&s);
  e.set_foundation(fdn({"K"}), "", "");
  s.log.clear();
  s.selected = bls["m1"];
  e.remove();
  EXPECT_EQ("selected_baseline\nshow_message 00 " + msg(4) + "\n", joined(s.log));
  EXPECT_EQ("IMPLIED", kind(e.get_foundation(), "m1"));
  s.log.clear();
  s.selected = SUM_Baseline();
  s.selected_comp = comp("c1");
  e.remove();
  EXPECT_EQ("selected_baseline\nselected_component\nshow_message 00 " + msg(16) + "\n",
            joined(s.log));
  EXPECT_EQ(0, e.is_modified());
  s.log.clear();
  s.selected = bls["K"];
  e.remove();
  EXPECT_EQ("selected_baseline\nrefresh 0\n", joined(s.log));
  EXPECT_EQ("REMOVED", kind(e.get_foundation(), "m1"));
  EXPECT_EQ(1, e.is_modified());
}

// A change that brings a new conflict is put to the user and reverted when
// refused; a conflict present before is never offered; resolve picks the
// conflict's baseline.
TEST_P(EditorTest, NewConflictsConfirmedRevertedAndResolved) {
  composite_world();
  make("m1c:c1");
  make("J:cj", {"m1c"});
  make("u1:cu");
  FdnScript s;
  ScriptedFoundation e(&s);
  e.set_foundation(fdn({"K"}), "", "");
  e.set_pre_conflicts();
  s.log.clear();
  s.to_add = bls["J"];
  s.confirm = 0;
  e.add();
  EXPECT_EQ("choose_baseline_to_add\nconfirm_new_conflicts c1\nrefresh 0\n", joined(s.log));
  EXPECT_EQ("REMOVED", kind(e.get_foundation(), "J"));
  EXPECT_EQ(0, e.is_modified());

  s.log.clear();
  s.confirm = 1;
  e.add();
  EXPECT_EQ("CONFLICT", kind(e.get_foundation(), "m1c"));
  EXPECT_EQ(1, e.is_modified());
  // The conflict now stands before the next change: not asked again.
  s.log.clear();
  s.to_add = bls["u1"];
  e.add();
  EXPECT_EQ("choose_baseline_to_add\nrefresh 0\n", joined(s.log));

  // The conflicting entry itself cannot be changed; resolve chooses.
  s.log.clear();
  s.selected = bls["m1c"];
  e.change();
  EXPECT_EQ("selected_baseline\nshow_message 00 " + msg(1) + "\n", joined(s.log));
  s.log.clear();
  s.selected_comp = comp("c1");
  s.conflict_choice = bls["m1b"];
  e.resolve();
  EXPECT_EQ("selected_component\nchoose_conflict_baseline c1\nrefresh 0\n", joined(s.log));
  SUM_Foundation f = e.get_foundation();
  EXPECT_EQ("OVERRIDE", kind(f, "m1b"));
  SUM_FoundConflictList left;
  ASSERT_EQ(0, f.conflicts(left));
  EXPECT_EQ(0u, left.length());
}

// Adding a baseline of a component held explicitly asks "will replace" and
// replaces it; of one held through a composite, "will override".
TEST_P(EditorTest, AddAsksToReplaceOrOverride) {
  composite_world();
  make("x1:cx");
  make("x2:cx");
  FdnScript s;
  ScriptedFoundation e(&s);
  e.set_foundation(fdn({"K", "x1"}), "", "");
  s.log.clear();
  s.to_add = bls["x2"];
  s.answers = {1};
  e.add();
  SUM_Imsg q;
  q.Format(_sumui_foundation_sum_msg_table_adr(), 15, "cx", "x2", "cx", "x1");
  EXPECT_EQ(std::string("choose_baseline_to_add\nshow_message 11 ") + q.str() + "\n",
            joined(s.log));
  EXPECT_EQ("EXPLICIT", kind(e.get_foundation(), "x1"));
  s.answers = {0};
  e.add();
  EXPECT_EQ("REMOVED", kind(e.get_foundation(), "x1"));
  EXPECT_EQ("EXPLICIT", kind(e.get_foundation(), "x2"));

  s.log.clear();
  s.to_add = bls["m1b"];
  e.add();
  q.Format(_sumui_foundation_sum_msg_table_adr(), 14, "c1", "m1b", "c1", "m1");
  EXPECT_EQ(std::string("choose_baseline_to_add\nshow_message 11 ") + q.str() + "\nrefresh 0\n",
            joined(s.log));
  EXPECT_EQ("OVERRIDE", kind(e.get_foundation(), "m1b"));
  EXPECT_EQ("OVERRIDDEN", kind(e.get_foundation(), "m1"));
  EXPECT_EQ(1, e.is_modified());
}

// Unlabelled baselines and conflicts together: both told, not valid.
TEST_P(EditorTest, IsValidTellsUnlabelledAndConflicts) {
  make("r1:cr", {}, true);
  make("m1:c1");
  make("m1c:c1");
  make("K:ck", {"m1"});
  make("J:cj", {"m1c"});
  SUM_BaselineList l;
  for (const char* n : {"r1", "K", "J"}) l.append(bls[n]);
  SUM_Foundation f;
  ASSERT_EQ(0, SUM_Foundation::construct_from_baselines(l, f));
  FdnScript s;
  ScriptedFoundation e(&s);
  e.set_foundation(f, "", "");
  s.log.clear();
  EXPECT_EQ(0, e.is_valid());
  EXPECT_EQ("show_error 00 " + msg(17) + "\tr1\n\nshow_message 00 " + msg(18) + "\n",
            joined(s.log));
  s.log.clear();
  e.set_foundation(fdn({"K"}), "", "");
  s.log.clear();
  EXPECT_EQ(1, e.is_valid());
  EXPECT_EQ("", joined(s.log));
}

// A stream's foundation loaded by selector; a selector naming nothing is
// shown with message 7 and the captured text.
TEST_P(EditorTest, InitFromStream) {
  make("m1:c1");
  unsigned s1 = fx->make_stream("s1");
  fx->make_timeline(s1, comps["c1"], nullptr, bls["m1"].dbid());
  ASSERT_TRUE(fx->ok()) << fx->error();
  FdnScript s;
  ScriptedFoundation e(&s);
  SUM_Stream stream(pvob, s1);
  SUM_String sel;
  ASSERT_EQ(0, stream.univ_selector(sel));
  EXPECT_EQ(0, e.init_from_stream(SUM_String("stream:") + sel, 0));
  EXPECT_EQ("refresh 0\n", joined(s.log));
  EXPECT_EQ("EXPLICIT", kind(e.get_foundation(), "m1"));
  EXPECT_EQ(stream, e.edit_stream());
  EXPECT_EQ(pvob, e.vob());
  s.log.clear();
  EXPECT_NE(0, e.init_from_stream(SUM_String("stream:nosuch@/pv"), 0));
  ASSERT_EQ(1u, s.log.size());
  EXPECT_EQ(0u, s.log[0].find("show_error 00 Unable to retrieve current foundation for stream "
                              "stream:nosuch@/pv."))
      << s.log[0];
  EXPECT_GT(s.log[0].size(), std::string("show_error 00 " + msg(7)).size());  // what was captured
}

INSTANTIATE_TEST_SUITE_P(Schemes, EditorTest, ::testing::Values(7, 6));

// ---- the dependency editor ----

struct DepScript {
  std::vector<std::string> log;
  int answer = 0;  // of ask_confirmation
};

class ScriptedDeps : public sumui_editdeps {
 public:
  explicit ScriptedDeps(DepScript* s) : s_(s) {}
  void refresh_dependencies() override { s_->log.push_back("refresh_dependencies"); }
  void show_message(SUM_String text, int a, int b) override {
    s_->log.push_back("show_message " + std::to_string(a) + std::to_string(b) + " " +
                      static_cast<const char*>(text));
  }
  int ask_confirmation(const char* q, int a, int b) override {
    s_->log.push_back("ask_confirmation " + std::to_string(a) + std::to_string(b) + " " + q);
    return s_->answer;
  }

 private:
  DepScript* s_;
};

class DepsTest : public EditorTest {
 protected:
  unsigned stream_id = 0;
  DepScript script;
  std::unique_ptr<ScriptedDeps> ed;

  // Stream s over the rooted component c and the rootless r, q and p.
  void SetUp() override {
    EditorTest::SetUp();
    stream_id = fx->make_stream("s");
    for (const char* c : {"c", "r", "q", "p"}) {
      unsigned initial = 0;
      comps[c] = fx->make_component(c, &initial);
      if (std::string(c) == "c") fx->set_root(comps[c]);
      unsigned tl = fx->make_timeline(stream_id, comps[c], nullptr, initial);
      fx->add_baseline(tl, (std::string(c) + "1").c_str());
    }
    ASSERT_TRUE(fx->ok()) << fx->error();
    ed = std::make_unique<ScriptedDeps>(&script);
    SUM_Stream s(pvob, stream_id);
    ed->init_from_stream(s);
    ASSERT_EQ("refresh_dependencies\n", joined(script.log));
    script.log.clear();
    ASSERT_EQ(4u, ed->baselines.length());
  }
  void TearDown() override {
    unsetenv("TVANE_FAIL_POINT");
    ed.reset();
    EditorTest::TearDown();
  }
  SUM_VirtualBaseline vbl(const char* c) {
    SUM_VirtualBaseline v;
    EXPECT_EQ(0, ed->config.virtual_baseline(comp(c), v));
    return v;
  }
  std::string deps(const char* c) {
    SUM_VirtualBaselineList l;
    EXPECT_EQ(0, vbl(c).dependencies(l));
    std::string s;
    for (unsigned i = 0; i < l.length(); i++) {
      SUM_Component k;
      l[i].component(k);
      s += std::string(s.empty() ? "" : " ") + k.any_name();
    }
    return s;
  }
};

// A dependency under a rooted component is asked about first; cancelling
// changes nothing.  Under a rootless one nothing is asked.
TEST_P(DepsTest, CopyAsksBeforeARootedComposite) {
  auto q = vbl("q"), c = vbl("c"), r = vbl("r");
  script.answer = 1;
  EXPECT_EQ(0, ed->copy(q, c));
  SUM_Imsg m;
  m.Format(_sumui_foundation_sum_msg_table_adr(), 43, "c", "q", "c", "q");
  EXPECT_EQ(std::string("ask_confirmation 10 ") + m.str() + "\n", joined(script.log));
  EXPECT_EQ("", deps("c"));
  EXPECT_EQ(0, ed->is_modified());
  script.answer = 0;
  EXPECT_EQ(1, ed->copy(q, c));
  EXPECT_EQ("q", deps("c"));
  script.log.clear();
  EXPECT_EQ(1, ed->copy(q, r));
  EXPECT_EQ("", joined(script.log));
  EXPECT_EQ("q", deps("r"));
  EXPECT_EQ(1, ed->is_modified());
  // A dependency that would close a cycle is refused with the model's text.
  EXPECT_EQ(0, ed->copy(r, q));
  ASSERT_EQ(1u, script.log.size());
  EXPECT_EQ(0u, script.log[0].find("show_message 00 " + msg(21)));
  EXPECT_NE(std::string::npos, script.log[0].find("would create a cycle"));
}

// A move takes the member from one composite to the other.  When the
// removal fails its copy is taken back ("change" message, still
// recoverable); when that fails too the editor is no longer recoverable.
TEST_P(DepsTest, AFailedMoveIsUndoneOrMarkedUnrecoverable) {
#ifndef TOLVANE_FAULT_POINTS
  GTEST_SKIP() << "the removal's failure point needs a build with fault points";
#endif
  auto q = vbl("q"), r = vbl("r"), p = vbl("p");
  ASSERT_EQ(1, ed->copy(q, r));
  EXPECT_EQ(1, ed->move(q, r, p));
  EXPECT_EQ("", deps("r"));
  EXPECT_EQ("q", deps("p"));
  EXPECT_EQ("", joined(script.log));

  setenv("TVANE_FAIL_POINT", "sum.vbl.remove_dependency:1", 1);
  EXPECT_EQ(0, ed->move(q, p, r));
  EXPECT_EQ("show_message 00 " + msg(22) + "\n", joined(script.log));
  EXPECT_EQ(1, ed->recoverable);
  EXPECT_EQ("q", deps("p"));
  EXPECT_EQ("", deps("r"));

  script.log.clear();
  setenv("TVANE_FAIL_POINT", "sum.vbl.remove_dependency", 1);
  EXPECT_EQ(0, ed->move(q, p, r));
  EXPECT_EQ("show_message 00 " + msg(23) + "\n", joined(script.log));
  EXPECT_EQ(0, ed->recoverable);
  script.log.clear();
  EXPECT_EQ(0, ed->remove(q, p));
  EXPECT_EQ("show_message 00 " + msg(26) + "\n", joined(script.log));
  unsetenv("TVANE_FAIL_POINT");
  EXPECT_EQ(0, ed->recoverable);  // for the life of the object
  EXPECT_EQ(1, ed->remove(q, p));
  EXPECT_EQ("", deps("p"));
}

// Realizing with nothing changed still runs both steps and clears the
// modified flag.
TEST_P(DepsTest, RealizeWithNothingChanged) {
  ed->modified = 1;
  ed->basename = "NEXT";
  EXPECT_EQ(1, ed->realize()) << joined(script.log);
  EXPECT_EQ(0, ed->is_modified());
}

// A configuration that cannot be read (of no stream) is told; nothing is
// redrawn.
TEST_P(DepsTest, AStreamWithoutAConfiguration) {
  DepScript other;
  ScriptedDeps e(&other);
  SUM_Stream none;
  e.init_from_stream(none);
  ASSERT_EQ(1u, other.log.size());
  EXPECT_EQ(0u, other.log[0].find("show_message 00 Error trying to retrieve current baseline list "
                                  "for stream "))
      << other.log[0];
  EXPECT_EQ(0, e.is_modified());
}

INSTANTIATE_TEST_SUITE_P(Schemes, DepsTest, ::testing::Values(7, 6));

}  // namespace
