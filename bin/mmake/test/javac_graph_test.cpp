// The Java class graph over the javac dependency cache (edges, backedges,
// cycles, dumps), class families from audited accesses, and the
// reconciliation of cached files with the cycles found.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mmake/bldr_javac.h"
#include "mmake/bldr_macro.h"
#include "mmake/mf.h"
#include "mmake_test_util.h"

namespace {

struct dep_spec {
  const char* name;  // leaf of the dependency's class
  int conservative, cotarget, precotarget, inner;
};

struct graph_fixture : ::testing::Test {
  temp_cwd dir;
  stg_area_t area = nullptr;
  jcn_hash_t* hash = nullptr;
  list_handle_t backedges = nullptr;
  jcc_t** cycles = nullptr;
  int num_cycles = 0;

  void SetUp() override {
    for (const char* v : {"TVANE_JAVAC2DOT", "TVANE_JAVAC2TXT", "TVANE_JAVAC_CHECK_UNCYCLES",
                          "TVANE_JAVAC_CHECK_CYCLES", "TVANE_JAVAC_SHOULD_TRACE"})
      unsetenv(v);
    ASSERT_EQ(bldr_utl_init_javac_dep_files(), 0);
  }
  void TearDown() override {
    drop_graph();
    bldr_utl_finalize_javac_dep_files();
  }
  void drop_graph() {
    list_destroy(&backedges);
    if (area) bldr_cr_destroy_class_graph(&area);
    bldr_cr_free_node_hash(&hash);
    cycles = nullptr;
    num_cycles = 0;
  }
  std::string pn(const std::string& leaf) const { return dir.path + "/" + leaf; }
  // Writes CLASS.class.dep naming the given dependencies; the source exists.
  void entry(const char* cls, std::vector<dep_spec> deps, int conservative = 0) {
    dir.write(std::string(cls) + ".java");
    list_handle_t l = list_create(nullptr, 0);
    for (const dep_spec& d : deps) {
      std::string leaf = std::string(d.name) + ".class";
      javac_dep_t* r =
          bldr_utl_new_javac_dep(leaf.c_str(), pn(leaf).c_str(), d.conservative, d.inner);
      r->cotarget = d.cotarget;
      r->precotarget = d.precotarget;
      list_append(l, r);
    }
    std::string c = std::string(cls) + ".class";
    ASSERT_EQ(bldr_utl_write_javac_dep_file((pn(c) + ".dep").c_str(), conservative, c.c_str(), l,
                                            pn(std::string(cls) + ".java").c_str()),
              0);
    bldr_utl_require_destroy_javac_dep_list(&l);
  }
  int build() {
    area = stg_create_area(4096);
    hash = bldr_cr_new_node_hash();
    backedges = list_create(nullptr, 0);
    int st = bldr_cr_build_class_graph(area, hash);
    if (st == 0) st = bldr_cr_find_backedges(backedges);
    if (st == 0 && list_count(backedges) > 0) {
      cycles = static_cast<jcc_t**>(stg_array_create(area, list_count(backedges), sizeof(jcc_t*)));
      st = bldr_cr_require_cycles(area, &num_cycles, &cycles);
    }
    return st;
  }
  // "root->A A->B ..." with the leaves of the class files, backedges
  // marked with a star.
  std::string edges() {
    std::string s;
    std::vector<jcn_t*> todo = {bldr_cr_class_graph_root()};
    std::vector<jcn_t*> seen;
    while (!todo.empty()) {
      jcn_t* n = todo.front();
      todo.erase(todo.begin());
      bool was = false;
      for (jcn_t* x : seen) was |= x == n;
      if (was) continue;
      seen.push_back(n);
      for (int i = 0; i < n->outbound.num_edges; ++i) {
        jce_t* e = n->outbound.edges[i];
        auto leaf = [](jcn_t* x) {
          std::string p = x->class_abs_pn;
          size_t s = p.find_last_of('/');
          p = s == std::string::npos ? p : p.substr(s + 1);
          return p == "$START$" ? std::string("root") : p.substr(0, p.find('.'));
        };
        s += leaf(n) + "->" + leaf(e->to) + (e->is_backedge ? "*" : "") + " ";
        todo.push_back(e->to);
      }
    }
    return s;
  }
  std::string members(int c) {
    std::string s;
    for (int i = 0; i < cycles[c]->member_nodes.num_nodes; ++i)
      s += std::string(cycles[c]->member_nodes.nodes[i]->class_tgt_name) + " ";
    return s;
  }
};

TEST_F(graph_fixture, GraphShapesBackedgesAndCycles) {
  struct row {
    const char* what;
    std::vector<std::pair<const char*, std::vector<dep_spec>>> entries;
    std::string edges;
    int cycles;
    std::string first_cycle;
  } rows[] = {
      {"empty cache", {}, "", 0, ""},
      {"two classes naming each other",
       {{"A", {{"B", 0, 0, 0, 0}}}, {"B", {{"A", 0, 0, 0, 0}}}},
       "root->A A->B B->A* ",
       1,
       "A.class B.class "},
      {"a class naming itself", {{"A", {{"A", 0, 0, 0, 0}}}}, "root->A A->A ", 0, ""},
      {"conservative and cotarget dependencies add no edges",
       {{"A", {{"B", 1, 0, 0, 0}, {"C", 0, 1, 0, 0}}}},
       "root->A ",
       0,
       ""},
      {"a depended-upon class loses its root edge",
       {{"B", {}}, {"A", {{"B", 0, 0, 0, 0}, {"B", 0, 0, 1, 0}}}},
       "root->A A->B ",
       0,
       ""},
      {"three in a ring with a tail",
       {{"A", {{"B", 0, 0, 0, 0}}},
        {"B", {{"C", 0, 0, 0, 0}}},
        {"C", {{"A", 0, 0, 0, 0}, {"D", 0, 0, 0, 0}}}},
       "root->A A->B B->C C->A* C->D ",
       1,
       "A.class C.class B.class "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    bldr_utl_finalize_javac_dep_files();
    ASSERT_EQ(bldr_utl_init_javac_dep_files(), 0);
    for (auto& [cls, deps] : r.entries) entry(cls, deps);
    ASSERT_EQ(build(), 0);
    EXPECT_EQ(edges(), r.edges);
    EXPECT_EQ(num_cycles, r.cycles);
    if (r.cycles) {
      EXPECT_EQ(members(0), r.first_cycle);
      EXPECT_STREQ(cycles[0]->label, "C#0");
      EXPECT_EQ(cycles[0]->exit_edges.num_edges, r.edges.find("C->D") != std::string::npos);
      captured_messages msgs;
      bldr_cr_check_cycles(cycles, num_cycles);
      EXPECT_FALSE(msgs.has_kind(IMSG_ERROR)) << msgs.all();
    }
    drop_graph();
  }
}

TEST_F(graph_fixture, TextDumpWrapsAndDotDumpHoldsEachCycle) {
  // Thirteen classes name H; H and A name each other.
  std::vector<dep_spec> to_h = {{"H", 0, 0, 0, 0}};
  entry("H", {{"A", 0, 0, 0, 0}});
  for (int i = 0; i < 12; ++i) entry(("K" + std::to_string(i)).c_str(), to_h);
  entry("A", to_h);
  ASSERT_EQ(build(), 0);
  ASSERT_EQ(num_cycles, 1);
  std::string dep = pn("H.class.dep");
  bldr_cr_dump_class_graph_txt(dep.c_str(), "t");
  std::string txt = tv_testing::read_file(pn("H.class.t.txt"));
  size_t at = txt.find("N#1 [H.class]");
  ASSERT_NE(at, std::string::npos) << txt;
  std::string in_line = txt.substr(txt.find("\tinbound:", at));
  in_line = in_line.substr(0, in_line.find("\toutbound:"));
  EXPECT_EQ(std::count(in_line.begin(), in_line.end(), '\n'), 2) << in_line;
  EXPECT_NE(in_line.find(" .\n"), std::string::npos);
  EXPECT_NE(in_line.find("\n\t         B#"), std::string::npos) << in_line;

  setenv("TVANE_JAVAC2DOT", "H.class", 1);
  EXPECT_TRUE(bldr_cr_javac_ev_matches(dep.c_str(), "H.cla"));
  EXPECT_FALSE(bldr_cr_javac_ev_matches(dep.c_str(), "Q.class"));
  unsetenv("TVANE_JAVAC2DOT");
  bldr_cr_dump_class_graph_dot(dep.c_str(), "d", num_cycles, cycles);
  std::string dot = tv_testing::read_file(pn("H.class.d.dot"));
  EXPECT_EQ(dot.rfind("/* dot input file generated by tolvmake */\ndigraph ALL {\n", 0), 0u);
  EXPECT_NE(dot.find("digraph CYCLE0 {"), std::string::npos) << dot;
  EXPECT_NE(dot.find("Cycle0 [shape=circle, style=dashed, label=\"C#0\"];"), std::string::npos);
  EXPECT_NE(dot.find("/* Node0 represents the graph root, not a makefile target */"),
            std::string::npos);

  // A dump never follows a link planted at its name.
  std::string victim = pn("victim");
  dir.write("victim", "keep\n");
  ASSERT_EQ(symlink(victim.c_str(), pn("H.class.x.txt").c_str()), 0);
  captured_messages msgs;
  bldr_cr_dump_class_graph_txt(dep.c_str(), "x");
  EXPECT_TRUE(msgs.has("Cannot open " + pn("H.class.x.txt") + " for writing, skipping."))
      << msgs.all();
  EXPECT_EQ(tv_testing::read_file(victim), "keep\n");
}

TEST_F(graph_fixture, FamiliesGroupInnerClassesAndPairSources) {
  bldr_macro_efunc_forget_javaclasses_mappings();
  list_handle_t acc = list_create(nullptr, 0);
  auto add = [&](const std::string& leaf, int produced) {
    std::string p = pn(leaf);
    int cls = bldr_utl_is_dot_class_pn(p.c_str());
    bldr_cr_append_java_file_access(
        acc, bldr_cr_new_java_file_access(p.c_str(), cls,
                                          cls && bldr_utl_is_inner_class_pn(p.c_str()), produced));
  };
  std::filesystem::create_directories(dir.path + "/other");
  for (const char* f :
       {"A.java", "other/B.java", "A.class", "A$1.class", "A$B.class", "A$B$C.class", "B.class"})
    dir.write(f);
  add("A.java", 0);
  add("other/B.java", 0);
  add("A.class", 1);
  add("A.class", 1);  // equal to the last one: not kept
  add("A$1.class", 1);
  add("A$B.class", 1);
  add("A$B$C.class", 1);
  add("B.class", 1);
  EXPECT_EQ(list_count(acc), 7u);
  java_family_table_t* t = nullptr;
  ASSERT_EQ(bldr_cr_build_java_families(acc, &t), 0);
  java_family_t* a = bldr_cr_family_lookup(t, pn("A.class").c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->member_count, 2);
  EXPECT_STREQ(a->source_pn, pn("A.java").c_str());
  EXPECT_EQ(bldr_cr_family_lookup(t, pn("A.java").c_str()), a);
  java_family_t* ab = bldr_cr_family_lookup(t, pn("A$B.class").c_str());
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(ab->member_count, 1);
  // A source in another directory pairs only through class mappings.
  java_family_t* b = bldr_cr_family_lookup(t, pn("B.class").c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->source_pn, nullptr);

  // The target's own family: entries under its makefile name, never
  // conservative; a current file is not written again.
  java_family_table_t* members = bldr_cr_new_family_table_view();
  bldr_cr_family_table_add(members, "A", a);
  bldr_cr_family_table_add(members, "B", b);
  int updated = 0, conservative = 1;
  ASSERT_EQ(bldr_cr_update_javac_dep_file(a, members, pn("A.class").c_str(), "A.class", 0, &updated,
                                          &conservative),
            0);
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(conservative, 0);
  std::string text = tv_testing::read_file(pn("A.class.dep"));
  EXPECT_NE(text.find("<target name=B.class path=" + pn("B.class") + " precotarget=false />"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<cotarget name=A.class path=" + pn("A$1.class") + " inner=true />"),
            std::string::npos)
      << text;
  ASSERT_EQ(bldr_cr_update_javac_dep_file(a, members, pn("A.class").c_str(), "A.class", 0, &updated,
                                          &conservative),
            0);
  EXPECT_EQ(updated, 0);
  // Another family of the same build, not in the target's group: conservative.
  ASSERT_EQ(bldr_cr_update_javac_dep_file(ab, members, pn("A.class").c_str(), "A.class", 0,
                                          &updated, &conservative),
            0);
  EXPECT_EQ(conservative, 1);
  bldr_cr_free_family_table(&members);
  bldr_cr_free_family_table(&t);
  bldr_cr_free_java_file_accesses(&acc);
}

TEST_F(graph_fixture, ReconcilingWritesCotargetsAndBurstsOldCycles) {
  // A and B name each other; C once was in a cycle with D, and E has a
  // conservative dependency ahead of a cotarget.
  entry("A", {{"B", 0, 0, 0, 0}});
  entry("B", {{"A", 0, 0, 0, 0}});
  entry("C", {{"D", 0, 1, 0, 0}, {"X", 0, 0, 1, 0}, {"C$1", 0, 1, 0, 1}});
  entry("E", {{"Q", 1, 0, 0, 0}, {"D", 0, 1, 0, 0}});
  view_oid_t fake{};
  fake.bytes[0] = 7;
  for (const char* c : {"A", "B", "C", "E"})
    bldr_utl_javac_dep_cache_dep_file_was_choided(pn(std::string(c) + ".class.dep").c_str(), &fake);
  std::string e_before = tv_testing::read_file(pn("E.class.dep"));
  captured_messages msgs;
  setenv("TVANE_JAVAC_CHECK_UNCYCLES", "1", 1);
  ASSERT_EQ(bldr_cr_analyze_class_cycles(pn("A.class.dep").c_str()), 0);
  unsetenv("TVANE_JAVAC_CHECK_UNCYCLES");
  std::string a = tv_testing::read_file(pn("A.class.dep"));
  EXPECT_NE(a.find("<target name=B.class path=" + pn("B.class") + " precotarget=true />"),
            std::string::npos)
      << a;
  EXPECT_NE(a.find("<cotarget name=B.class path=" + pn("B.class") + " inner=false />"),
            std::string::npos)
      << a;
  std::string c = tv_testing::read_file(pn("C.class.dep"));
  EXPECT_EQ(c.find("D.class"), std::string::npos) << c;
  EXPECT_NE(c.find("X.class path=" + pn("X.class") + " precotarget=false"), std::string::npos) << c;
  EXPECT_NE(c.find("inner=true"), std::string::npos) << c;
  EXPECT_TRUE(msgs.has("Did not expect to burst a cycle now.  Bug?")) << msgs.all();
  EXPECT_EQ(tv_testing::read_file(pn("E.class.dep")), e_before);
  // Outside a view the rewritten files cannot become derived objects: said,
  // and the work went on.
  EXPECT_TRUE(msgs.has("Failed to make .JAVAC discovered dependency file for")) << msgs.all();

  // Now A agrees with its cycle: a second analysis writes nothing.
  for (const char* x : {"A", "B"})
    bldr_utl_javac_dep_cache_dep_file_was_choided(pn(std::string(x) + ".class.dep").c_str(), &fake);
  struct stat before {};
  stat(pn("A.class.dep").c_str(), &before);
  ASSERT_EQ(bldr_cr_analyze_class_cycles(pn("A.class.dep").c_str()), 0);
  struct stat after {};
  stat(pn("A.class.dep").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);

  // A file outside every view's objects is left alone.
  bldr_utl_finalize_javac_dep_files();
  ASSERT_EQ(bldr_utl_init_javac_dep_files(), 0);
  entry("F", {{"G", 0, 0, 0, 0}});
  entry("G", {{"F", 0, 0, 0, 0}});
  std::string f_before = tv_testing::read_file(pn("F.class.dep"));
  ASSERT_EQ(bldr_cr_analyze_class_cycles(pn("F.class.dep").c_str()), 0);
  EXPECT_EQ(tv_testing::read_file(pn("F.class.dep")), f_before);
}

}  // namespace

namespace {

// Two member scripts of a cycle group separated by the end-of-member
// marker: the second member's class does not depend on what the first
// member's script read.
TEST_F(graph_fixture, EndOfMemberStartsANewMemberScript) {
  for (const char* f : {"A.java", "B.java", "A.class", "B.class"}) dir.write(f);
  for (int split = 0; split < 2; ++split) {
    SCOPED_TRACE(split ? "split" : "one script");
    list_handle_t acc = list_create(nullptr, 0);
    auto add = [&](const char* leaf, int cls, int produced) {
      bldr_cr_append_java_file_access(
          acc, bldr_cr_new_java_file_access(pn(leaf).c_str(), cls, 0, produced));
    };
    add("A.java", 0, 0);
    add("A.class", 1, 1);
    static_cast<java_file_access_t*>(list_last(acc))->end_of_group = split;
    add("B.java", 0, 0);
    add("B.class", 1, 1);
    captured_messages msgs;
    EXPECT_EQ(bldr_cr_infer_class_deps(acc, pn("B.class").c_str(), "B.class", 0), 0) << msgs.all();
    std::string b = tv_testing::read_file(pn("B.class.dep"));
    EXPECT_EQ(b.find("name=A.class") == std::string::npos, split == 1) << b;
    bldr_cr_free_java_file_accesses(&acc);
  }
}

}  // namespace

namespace {

// The Java switches name a part of the analysed class's path: a matching
// run writes the dumps before the cycle search and after the
// reconciliation, a run of another class writes none.
TEST_F(graph_fixture, DumpSwitchesMatchThePathOfTheAnalysedClass) {
  entry("A", {{"B", 0, 0, 0, 0}});
  entry("B", {{"A", 0, 0, 0, 0}});
  setenv("TVANE_JAVAC2TXT", "A.cl", 1);
  setenv("TVANE_JAVAC2DOT", "A.cl", 1);
  EXPECT_EQ(bldr_cr_analyze_class_cycles(pn("B.class.dep").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(pn("B.class.precycle.txt")));
  EXPECT_EQ(bldr_cr_analyze_class_cycles(pn("A.class.dep").c_str()), 0);
  unsetenv("TVANE_JAVAC2TXT");
  unsetenv("TVANE_JAVAC2DOT");
  for (const char* f : {"A.class.precycle.txt", "A.class.postcycle.txt", "A.class.precycle.dot",
                        "A.class.postcycle.dot"})
    EXPECT_TRUE(std::filesystem::exists(pn(f))) << f;
  std::string post = tv_testing::read_file(pn("A.class.postcycle.dot"));
  EXPECT_NE(post.find("digraph CYCLE0 {"), std::string::npos) << post;
  EXPECT_EQ(tv_testing::read_file(pn("A.class.precycle.dot")).find("CYCLE0"), std::string::npos);
}

}  // namespace
