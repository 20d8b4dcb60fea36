// Foundations over real baselines of a project repository, on both storage
// schemes: a table of composite graphs (explicit over implied, shared
// members, removal, overrides, conflicts, a cycle among the selected
// composites, a member cycle in stored data), the queries and reports, and
// the incremental counts checked against a recount of the member paths.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sum/sum_baseline_dependency.h"
#include "sum/sum_foundation.h"
#include "sum/xml_element.h"
#include "sum_method_fixture.h"
#include "vob/vob_wkf_bl.h"

namespace {

class Foundation : public MethodTest {
 protected:
  std::map<std::string, unsigned> comps;
  std::map<std::string, SUM_Baseline> bls;
  std::map<std::string, std::vector<std::string>> members;

  // "name:comp" makes a baseline of the component (made on first use);
  // the members are baselines already made.
  SUM_Baseline make(const std::string& spec, const std::vector<std::string>& mem = {}) {
    std::string name = spec.substr(0, spec.find(':')), comp = spec.substr(spec.find(':') + 1);
    if (!comps.count(comp)) {
      comps[comp] = fx->make_component(comp.c_str());
      fx->set_root(comps[comp]);
    }
    SUM_BaselineList list;
    for (const auto& m : mem) list.append(bls.at(m));
    std::string text;
    if (!mem.empty()) text = info(list);
    unsigned id = fx->component_baseline(comps[comp], name.c_str(), text.c_str());
    EXPECT_TRUE(fx->ok()) << fx->error();
    bls[name] = bl(id);
    members[name] = mem;
    return bls[name];
  }
  std::string info(const SUM_BaselineList& list) {
    XML_Element doc("bl_info"), deps("deps_v1");
    EXPECT_EQ(0, SUM_BaselineDependency::deps_to_xml(list, deps));
    doc.sub_elements().append(deps);
    SUM_String text;
    EXPECT_EQ(0, doc.string(text, 0));
    return static_cast<const char*>(text);
  }
  SUM_BaselineList list(const std::vector<std::string>& names) {
    SUM_BaselineList l;
    for (const auto& n : names) l.append(bls.at(n));
    return l;
  }
  std::string names(const SUM_BaselineList& l) {
    std::string s;
    for (unsigned i = 0; i < l.length(); i++)
      s += std::string(s.empty() ? "" : " ") + l[i].any_name();
    return s;
  }
  int count(const SUM_Foundation& f, const std::string& n) {
    SUM_FoundBL e;
    return f.entry(bls.at(n), e) == 0 ? e.implied_count : -1;
  }
  std::string status(const SUM_Foundation& f, const std::string& n, std::string* over = nullptr) {
    SUM_Foundation::BaselineStatus s = SUM_Foundation::NOT_FOUND;
    SUM_BaselineList o;
    if (f.lookup_baseline(bls.at(n), s, o) != 0) return "<none>";
    if (over) *over = names(o);
    static const char* const words[] = {"EXPLICIT", "OVERRIDE", "IMPLIED",  "OVERRIDDEN",
                                        "CONFLICT", "REMOVED",  "NOT_FOUND"};
    return words[s];
  }
  std::string closure(const SUM_Foundation& f) {
    SUM_BaselineList l;
    int st = f.closure(l);
    return st ? "<" + std::to_string(st) + ">" : names(l);
  }
  std::string sel(const SUM_VobObject& o) {
    SUM_String s;
    EXPECT_EQ(0, o.selector(1, s));
    return static_cast<const char*>(s);
  }
  std::string sel(const std::string& n) { return sel(bls.at(n)); }
  std::string csel(const std::string& n) {
    SUM_Component c;
    bls.at(n).component(c);
    return sel(c);
  }
  std::string comp_of(const std::string& n) {
    SUM_Component c;
    bls.at(n).component(c);
    return c.any_name();
  }
  // The member paths from explicit baselines to each baseline whose
  // intermediate baselines' components have no explicit baseline.
  std::map<std::string, int> recount(const std::vector<std::string>& explicits) {
    std::map<std::string, int> out;
    std::map<std::string, bool> has_explicit;
    for (const auto& e : explicits) has_explicit[comp_of(e)] = true;
    std::function<void(const std::string&)> walk = [&](const std::string& b) {
      for (const auto& m : members[b]) {
        out[m]++;
        if (!has_explicit[comp_of(m)]) walk(m);
      }
    };
    for (const auto& e : explicits) walk(e);
    return out;
  }
};

TEST_P(Foundation, EmptyFoundation) {
  SUM_Foundation f;
  SUM_BaselineList l;
  EXPECT_EQ(0, f.closure(l));
  EXPECT_EQ(0u, l.length());
  SUM_FoundConflictList c;
  EXPECT_EQ(0, f.conflicts(c));
  EXPECT_EQ(0u, c.length());
  int valid = 0;
  EXPECT_EQ(0, f.is_valid(valid));
  EXPECT_EQ(1, valid);
  PrintCapture cap;
  EXPECT_EQ(0, f.diagnose_conflicts());
  EXPECT_TRUE(cap.lines.empty());
  SUM_Baseline b = make("x:c1");
  SUM_Component comp;
  ASSERT_EQ(0, b.component(comp));
  EXPECT_EQ(1002, f.lookup_component(comp, b));
  EXPECT_EQ("<none>", status(f, "x"));
}

TEST_P(Foundation, CompositeGraphs) {
  // A composite brings in its members; explicit beats implied.
  make("m1:c1");
  make("m2:c2");
  make("c:k", {"m1", "m2"});
  SUM_Foundation f;
  ASSERT_EQ(0, SUM_Foundation::construct_from_baselines(list({"c"}), f));
  EXPECT_EQ(0, count(f, "c"));
  EXPECT_EQ(1, count(f, "m1"));
  EXPECT_EQ(1, count(f, "m2"));
  EXPECT_EQ("EXPLICIT IMPLIED IMPLIED",
            status(f, "c") + " " + status(f, "m1") + " " + status(f, "m2"));
  EXPECT_EQ("c m1 m2", closure(f));

  // Two explicit composites sharing a member; removing one leaves one path.
  make("d:j", {"m1"});
  ASSERT_EQ(0, f.add_baselines(list({"d"})));
  EXPECT_EQ(2, count(f, "m1"));
  ASSERT_EQ(0, f.remove_baselines(list({"d"})));
  EXPECT_EQ(1, count(f, "m1"));
  EXPECT_EQ("REMOVED", status(f, "d"));
  EXPECT_EQ("c m1 m2", closure(f));

  // An explicit baseline that a composite brings in too passes one count.
  make("y:c3");
  make("x:c4", {"y"});
  make("cc:k2", {"x"});
  SUM_Foundation g;
  ASSERT_EQ(0, SUM_Foundation::construct_from_baselines(list({"cc", "x"}), g));
  EXPECT_EQ(1, count(g, "y"));
  EXPECT_EQ(1, count(g, "x"));
  EXPECT_EQ("EXPLICIT", status(g, "x"));
  SUM_BaselineList red;
  ASSERT_EQ(0, g.redundant_baselines(red));
  EXPECT_EQ("x", names(red));
  ASSERT_EQ(0, g.remove_baselines(list({"x"})));
  EXPECT_EQ(1, count(g, "y"));
  EXPECT_EQ(1, count(g, "x"));
  EXPECT_EQ("IMPLIED", status(g, "x"));

  // An explicit baseline overriding an implied one cuts off its members.
  make("x2:c4");
  ASSERT_EQ(0, g.add_baselines(list({"x2"})));
  EXPECT_EQ(1, count(g, "x"));
  EXPECT_EQ(0, count(g, "y"));
  std::string over;
  EXPECT_EQ("OVERRIDDEN", status(g, "x", &over));
  EXPECT_EQ("x2", over);
  EXPECT_EQ("OVERRIDE", status(g, "x2", &over));
  EXPECT_EQ("x", over);
  EXPECT_EQ("REMOVED", status(g, "y"));
  ASSERT_EQ(0, g.remove_baselines(list({"x2"})));
  EXPECT_EQ(1, count(g, "y"));
  EXPECT_EQ("IMPLIED", status(g, "x"));

  // Adding a baseline of a component with an explicit one replaces it.
  make("x3:c4");
  ASSERT_EQ(0, g.add_baselines(list({"x2"})));
  ASSERT_EQ(0, g.add_baselines(list({"x3"})));
  EXPECT_EQ("REMOVED", status(g, "x2"));
  EXPECT_EQ("OVERRIDE", status(g, "x3"));
  SUM_BaselineList ex;
  g.explicit_baselines(ex);
  EXPECT_EQ("cc x3", names(ex));

  // Taking out a baseline that is only implied warns and changes nothing.
  PrintCapture cap;
  ASSERT_EQ(0, g.remove_baselines(list({"x"})));
  EXPECT_EQ("Baseline not explicitly in configuration: \"x\"\n", cap.all(IMSG_WARNING));
  EXPECT_EQ(1, count(g, "x"));
  make("stray:c4");
  EXPECT_EQ(1001, g.remove_baselines(list({"stray"})));
  EXPECT_EQ("Baseline not in configuration: \"stray\"\n", cap.all(IMSG_ERROR));
}

TEST_P(Foundation, ConflictsAndTheirDiagnosis) {
  make("x1:c1");
  make("x2:c1");
  make("p:k1", {"x1"});
  make("q:k2", {"x2"});
  SUM_Foundation f;
  ASSERT_EQ(0, SUM_Foundation::construct_from_baselines(list({"p", "q"}), f));
  SUM_FoundConflictList c;
  ASSERT_EQ(0, f.conflicts(c));
  ASSERT_EQ(1u, c.length());
  EXPECT_EQ("x1 x2", names(c[0].baseline_conflicts()));
  EXPECT_EQ(std::string("c1"), c[0].component().any_name());
  EXPECT_EQ("<1001>", closure(f));
  EXPECT_EQ("CONFLICT", status(f, "x1"));
  SUM_Component c1;
  bls["x1"].component(c1);
  SUM_Baseline chosen;
  EXPECT_EQ(1001, f.lookup_component(c1, chosen));
  SUM_Baseline dep;
  ASSERT_EQ(0, f.lookup_bl_dependent(bls["x2"], dep));
  EXPECT_EQ(bls["q"], dep);
  EXPECT_EQ(1002, f.lookup_bl_dependent(bls["p"], dep));
  {
    PrintCapture cap;
    EXPECT_EQ(1001, f.diagnose_conflicts());
    // Baselines of rooted components are not labelled yet.
    EXPECT_EQ("Invalid configuration\nConflicts in configuration:\n", cap.all(IMSG_ERROR));
    EXPECT_NE(std::string::npos,
              cap.all(IMSG_OUTPUT).find("Baseline \"" + sel("p") + "\" is unlabelled\n"));
    std::string follow = cap.all(IMSG_FOLLOWUP);
    EXPECT_EQ("  Component \"" + csel("x1") + "\"  baselines:\n    \"" + sel("x1") +
                  "\" (member of \"" + sel("p") + "\")\n    \"" + sel("x2") + "\" (member of \"" +
                  sel("q") + "\")\n",
              follow);
  }
  // An explicit baseline of the component resolves it.
  make("x3:c1");
  ASSERT_EQ(0, f.add_baselines(list({"x3"})));
  ASSERT_EQ(0, f.conflicts(c));
  EXPECT_EQ(0u, c.length());
  std::string over;
  EXPECT_EQ("OVERRIDE", status(f, "x3", &over));
  EXPECT_EQ("x1 x2", over);
  EXPECT_EQ("OVERRIDDEN", status(f, "x2", &over));
  EXPECT_EQ("x3", over);
  {
    PrintCapture cap;
    EXPECT_EQ(0, f.report_overrides());
    EXPECT_EQ("Baseline \"x3\" overrides baseline(s):", cap.all(IMSG_WARNING));
    EXPECT_EQ(" x1 x2\n", cap.all(IMSG_FOLLOWUP));
  }
  {
    // The expanded form names the component first and uses full names.
    setenv("TVANE_EXPANDED_MSGS", "1", 1);
    PrintCapture cap;
    EXPECT_EQ(0, f.report_overrides());
    unsetenv("TVANE_EXPANDED_MSGS");
    SUM_Component x3c;
    bls["x3"].component(x3c);
    EXPECT_EQ("Component: \"" + std::string(x3c.any_fullname()) + "\"\n", cap.all(IMSG_WARNING));
    EXPECT_EQ("Baseline \"" + std::string(bls["x3"].any_fullname()) + "\" overrides baseline(s):",
              cap.all(IMSG_NOTE));
    EXPECT_EQ(
        "  " + std::string(" ") + bls["x1"].any_fullname() + " " + bls["x2"].any_fullname() + "\n",
        cap.all(IMSG_FOLLOWUP));
  }
  // Two baselines of one component in one list damage the foundation.
  PrintCapture cap;
  EXPECT_EQ(1001, f.add_baselines(list({"x1", "x2"})));
  EXPECT_NE(std::string::npos,
            cap.all(IMSG_ERROR).find("Baseline \"x2\" is in conflict with \"x1\""));
  EXPECT_EQ(1, f.is_damaged());
  EXPECT_EQ("<1072>", closure(f));
  ASSERT_EQ(0, SUM_Foundation::construct_from_baselines(list({"p"}), f));
  EXPECT_EQ("p x1", closure(f));
}

TEST_P(Foundation, CyclesAmongSelectedCompositesAndInStoredData) {
  make("a1:c1");
  make("b2:c2");
  make("A:c1", {"b2"});
  make("B:c2", {"a1"});
  SUM_Foundation f;
  ASSERT_EQ(0, SUM_Foundation::construct_from_baselines(list({"A", "B"}), f));
  int cycle = 0;
  {
    PrintCapture cap;
    ASSERT_EQ(0, f.check_dependency_cycle(cycle));
    EXPECT_EQ(1, cycle);
    EXPECT_EQ("Unable to use the following baseline(s) as the closure results in cycles:\n",
              cap.all(IMSG_ERROR));
    EXPECT_EQ("\t" + sel("B") + " (" + csel("B") + ")\n\t" + sel("A") + " (" + csel("A") + ")\n",
              cap.all(IMSG_OUTPUT));
  }
  make("solo:c5");
  SUM_Foundation g;
  ASSERT_EQ(0, SUM_Foundation::construct_from_baselines(list({"solo"}), g));
  ASSERT_EQ(0, g.check_dependency_cycle(cycle));
  EXPECT_EQ(0, cycle);

  // P holds Q and Q holds P in the stored records: refused, not a hang.
  make("Q:c7");
  make("P:c6", {"Q"});
  vob_event_info_t ev{};
  ASSERT_EQ(0, vob_wkf_baseline_set_info_text(fx->vob(), bls["Q"].dbid(), info(list({"P"})).c_str(),
                                              &ev));
  PrintCapture cap;
  SUM_Foundation h;
  EXPECT_EQ(1001, SUM_Foundation::construct_from_baselines(list({"P"}), h));
  EXPECT_NE(std::string::npos,
            cap.all(IMSG_ERROR).find("Unable to get member baseline of composite baseline \"Q\""));
  EXPECT_EQ(1, h.is_damaged());
  EXPECT_EQ("<1072>", closure(h));
  SUM_Baseline dep;
  SUM_Foundation k;
  make("R:c8", {"Q"});
  // The membership search carries its path too.
  ASSERT_EQ(0, SUM_Foundation::construct_from_bls_no_lbl_chk(list({"solo"}), k));
  EXPECT_EQ(1002, k.lookup_bl_dependent(bls["P"], dep));
}

TEST_P(Foundation, LabelsDeepMembersAndDump) {
  make("leaf:c1");
  make("mid:c2", {"leaf"});
  make("o1:c3");
  make("top:c4", {"o1", "mid"});
  SUM_Foundation f;
  ASSERT_EQ(0, SUM_Foundation::construct_from_bls_no_lbl_chk(list({"top"}), f));
  SUM_Baseline dep;
  ASSERT_EQ(0, f.lookup_bl_dependent(bls["leaf"], dep));
  EXPECT_EQ(bls["top"], dep);
  SUM_BaselineList un;
  ASSERT_EQ(0, f.unlabelled(un));
  EXPECT_EQ(0u, un.length());
  int valid = 0;
  ASSERT_EQ(0, f.is_valid(valid));
  EXPECT_EQ(1, valid);
  SUM_ComponentList scope;
  int flag = 7;
  ASSERT_EQ(0, f.closure_scope(scope, flag));
  EXPECT_EQ(0, flag);
  EXPECT_EQ(4u, scope.length());

  setenv("TOLVANE_DUMP_FOUNDATION", "1", 1);
  PrintCapture cap;
  SUM_Foundation g(f);
  ASSERT_EQ(0, g.remove_baselines(list({"top"})));
  unsetenv("TOLVANE_DUMP_FOUNDATION");
  std::string out = cap.all(IMSG_OUTPUT);
  EXPECT_EQ("Begin FOUNDATION DUMP\nEND FOUNDATION DUMP\n", cap.all(IMSG_TRACE));
  EXPECT_NE(std::string::npos, out.find("baseline  " + sel("top") + "\nbaseline status: REMOVED\n"))
      << out;
  EXPECT_NE(std::string::npos, out.find("Component  " + csel("leaf") + "\n"));
  EXPECT_NE(std::string::npos, out.find("No redundant explicit baselines\n"));
  // The copy changed alone.
  EXPECT_EQ("EXPLICIT", status(f, "top"));
  EXPECT_TRUE(f != g);
  EXPECT_FALSE(f != f);
}

// Random adds and removes over a layered graph: after each the counts are
// the member paths a recount finds.
TEST_P(Foundation, IncrementalCountsMatchARecount) {
  std::vector<std::vector<std::string>> layers(3);
  std::mt19937 rng(75);
  for (int i = 0; i < 4; i++)
    layers[2].push_back(make("l" + std::to_string(i) + ":lc" + std::to_string(i % 3)).any_name());
  for (int i = 0; i < 4; i++) {
    std::vector<std::string> mem;
    for (const auto& l : layers[2])
      if (rng() % 2) mem.push_back(l);
    layers[1].push_back(
        make("m" + std::to_string(i) + ":mc" + std::to_string(i % 2), mem).any_name());
  }
  for (int i = 0; i < 4; i++) {
    std::vector<std::string> mem;
    for (const auto& l : layers[1])
      if (rng() % 2) mem.push_back(l);
    if (rng() % 2) mem.push_back(layers[2][i]);
    layers[0].push_back(make("t" + std::to_string(i) + ":tc" + std::to_string(i), mem).any_name());
  }
  std::vector<std::string> all;
  for (const auto& l : layers)
    for (const auto& n : l) all.push_back(n);
  SUM_Foundation f;
  std::map<std::string, std::string> explicit_of;  // component -> baseline
  PrintCapture quiet;
  for (int step = 0; step < 30; step++) {
    const std::string& b = all[rng() % all.size()];
    std::string c = comp_of(b);
    if (explicit_of.count(c) && explicit_of[c] == b) {
      ASSERT_EQ(0, f.remove_baselines(list({b})));
      explicit_of.erase(c);
    } else {
      ASSERT_EQ(0, f.add_baselines(list({b})));
      explicit_of[c] = b;
    }
    std::vector<std::string> ex;
    for (const auto& [comp, bl] : explicit_of) ex.push_back(bl);
    auto want = recount(ex);
    for (const auto& n : all) {
      int got = count(f, n);
      if (got < 0) got = 0;
      EXPECT_EQ(want[n], got) << "step " << step << " baseline " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, Foundation, ::testing::Values(7, 6),
                         [](const auto& info) { return info.param >= 7 ? "FirstClass" : "Older"; });

}  // namespace
