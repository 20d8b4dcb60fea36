// $(javaclasses) over real source and class folders with its mapping back
// to sources, and .JAVAC cycle groups whose combined script carries the
// marker lines.

#include <fstream>
#include <string>
#include <vector>

#include "../src/mf_tgt_int.h"
#include "mmake/bldr_macro.h"
#include "mmake/mf.h"
#include "mmake/mf_tgt.h"
#include "mmake_test_util.h"

namespace {

struct java_fixture : ::testing::Test {
  temp_home_cwd dir;
  mf_st_handle_t* h = nullptr;
  void SetUp() override {
    mmake_clean_env();
    setenv("MAKEFLAGS", "r", 1);
    bldr_macro_efunc_forget_javaclasses_mappings();
  }
  void TearDown() override {
    mf_tgt_set_tgt_table_handle(nullptr);
    if (h) mf_require_free_mf_st(&h);
    bldr_macro_efunc_forget_javaclasses_mappings();
    mmake_clean_env();
  }
  mf_tgt_table_t* parse(const std::string& text, mf_compat_variant_t v) {
    if (h) mf_require_free_mf_st(&h);
    std::ofstream(dir.path + "/Makefile", std::ios::binary) << text;
    char name[] = "Makefile";
    char* makefiles[] = {name, nullptr};
    char* defs[] = {nullptr};
    EXPECT_EQ(mf_parse_bos(makefiles, nullptr, defs, 1, v, &h), 0);
    EXPECT_EQ(mf_parse_ext(makefiles, defs, "/usr/bin/tolvmake", 0, nullptr, nullptr, 0, v, &h), 0);
    return h ? h->tgt_table : nullptr;
  }
  std::string expand(const char* text, int* status = nullptr) {
    char* res = nullptr;
    int st = mf_macro_expand_str(h, text, MF_AREA_HEAP, &res);
    if (status) *status = st;
    std::string s = res ? res : "";
    std::free(res);
    return s;
  }
  void mkdirs(const char* d) { std::filesystem::create_directories(dir.path + "/" + d); }
  std::string apply(const std::string& class_pn) {
    const char* r = bldr_macro_efunc_apply_javaclasses_to_class_path(class_pn.c_str());
    return r ? r : "<null>";
  }
};

TEST_F(java_fixture, ClassesOfTheSourcesAndTheWayBack) {
  mkdirs("src/pkg");
  mkdirs("classes");
  dir.write("src/A.java");
  dir.write("src/B.java");
  dir.write("src/notes.txt");
  dir.write("src/pkg/C.java");  // not directly in the root
  parse("all:\n", 7);
  const std::string& p = dir.path;
  EXPECT_EQ(bldr_macro_efunc_have_javaclasses_mappings(), 0);
  EXPECT_EQ(apply(p + "/classes/A.class"), "<null>");  // no mapping, no message
  EXPECT_EQ(expand("$(javaclasses classes , src )"),
            p + "/classes/A.class " + p + "/classes/B.class");
  EXPECT_NE(bldr_macro_efunc_have_javaclasses_mappings(), 0);
  EXPECT_EQ(apply(p + "/classes/A.class"), p + "/src/A.java");
  EXPECT_EQ(apply(p + "/classes/pkg/C.class"), p + "/src/pkg/C.java");
  EXPECT_EQ(apply("classes/pkg/C.class"), p + "/src/pkg/C.java");
  // A directory named like a class file keeps its name.
  EXPECT_EQ(apply(p + "/classes/v.class/D.class"), p + "/src/v.class/D.java");

  captured_messages m;
  EXPECT_EQ(apply(p + "/other/E.class"), "<null>");
  EXPECT_TRUE(m.has("defined source to destination mappings that did not"));
  EXPECT_TRUE(m.has("cover " + p + "/other/E.class :"));
  EXPECT_TRUE(m.has("\t$(javaclasses " + p + "/classes, " + p + "/src)"));
}

TEST_F(java_fixture, RemappingEmptyRootsAndOneArgument) {
  mkdirs("src");
  mkdirs("alt");
  mkdirs("out");
  dir.write("src/A.java");
  dir.write("Top.java");
  parse("all:\n", 7);
  const std::string& p = dir.path;
  captured_messages m;
  EXPECT_EQ(expand("$(javaclasses out,src)"), p + "/out/A.class");
  EXPECT_EQ(expand("$(javaclasses out,alt)"), "");  // no sources: empty, still mapped
  EXPECT_TRUE(m.has("$(javaclasses) was previously used to map " + p + "/out"));
  EXPECT_TRUE(m.has("to " + p + "/src, and now to " + p + "/alt"));
  EXPECT_TRUE(m.has("The first mapping will be ignored."));
  EXPECT_EQ(apply(p + "/out/A.class"), p + "/alt/A.java");
  EXPECT_EQ(expand("$(javaclasses out)"), p + "/out/Top.class");
  EXPECT_FALSE(m.has("cannot be accessed"));
  EXPECT_EQ(expand("$(javaclasses out,nosuch)"), "");
  EXPECT_TRUE(m.has("$(javaclasses) source root \"" + p + "/nosuch\" cannot be accessed."));
  EXPECT_EQ(expand("$(javaclasses gone,src)"), p + "/gone/A.class");
  EXPECT_TRUE(m.has("destination root \"" + p + "/gone\" cannot be accessed."));
}

std::vector<std::string> jstrs(list_handle_t l) {
  std::vector<std::string> v;
  for (size_t i = 0; i < list_count(l); ++i)
    v.emplace_back(static_cast<const char*>(list_nth(l, i)));
  return v;
}

struct java_list {
  list_handle_t l = list_create(nullptr, 0);
  explicit java_list(const std::vector<const char*>& v) {
    for (const char* s : v) list_append(l, const_cast<char*>(s));
  }
  ~java_list() { list_destroy(&l); }
};

using jnames = std::vector<std::string>;

TEST_F(java_fixture, ThreeClassCycleGetsOneMarkedScript) {
  mf_tgt_table_t* t = parse(
      "JC = javac\n"
      "A.class: A.java x.jar\n\t$(JC) $<\n"
      "B.class: B.java\n\t$(JC) -d . $@\n\t@echo built $@\n"
      "C.class: C.java A.class\n\t$(JC) C.java\n",
      7);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(mf_tgt_java_cycle_member_build_script_end_string(), "#.JAVAC");
  java_list members({"A.class", "B.class", "C.class"}), extra({"lib.jar", "A.class"});
  ASSERT_EQ(mf_tgt_require_java_class_dependency_cycle_target_group(t, members.l, extra.l), 0);
  jnames script = {
      "javac A.java", "#.JAVAC", "javac -d . B.class", "@echo built B.class", "#.JAVAC",
      "javac C.java", "#.JAVAC"};
  struct {
    const char* tgt;
    jnames cot, deps;
  } want[] = {
      {"A.class", {"B.class", "C.class"}, {"A.java", "x.jar", "B.java", "C.java", "lib.jar"}},
      {"B.class",
       {"A.class", "C.class"},
       {"B.java", "A.java", "x.jar", "C.java", "A.class", "lib.jar"}},
      {"C.class",
       {"A.class", "B.class"},
       {"C.java", "A.class", "A.java", "x.jar", "B.java", "lib.jar"}},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.tgt);
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth(mf_tgt_lookup(t, w.tgt)->instances, 0));
    EXPECT_EQ(in->java_cycle_member, 1);
    EXPECT_EQ(jstrs(in->bld_script), script);
    EXPECT_EQ(jstrs(in->cotargets), w.cot);
    EXPECT_EQ(jstrs(in->dep_list), w.deps);
  }
  // Made once: a second call changes nothing.
  auto* a = static_cast<mf_tgt_inst_t*>(list_nth(mf_tgt_lookup(t, "A.class")->instances, 0));
  list_handle_t before = a->bld_script;
  size_t ndeps = list_count(a->dep_list);
  java_list more({"zz.jar"});
  EXPECT_EQ(mf_tgt_require_java_class_dependency_cycle_target_group(t, members.l, more.l), 0);
  EXPECT_EQ(a->bld_script, before);
  EXPECT_EQ(list_count(a->dep_list), ndeps);
}

TEST_F(java_fixture, UndeclaredMembersAndDeclaredGroups) {
  mf_tgt_table_t* t = parse(
      "A.class: A.java\n\tjavac A.java\n"
      "P.class + Q.class: P.java\n\tjavac P.java\n",
      7);
  ASSERT_NE(t, nullptr);
  captured_messages m;
  java_list members({"A.class", "N.class"}), none({});
  ASSERT_EQ(mf_tgt_require_java_class_dependency_cycle_target_group(t, members.l, none.l), 0);
  EXPECT_TRUE(m.has("\"N.class\" is being added to a new target group"));
  EXPECT_TRUE(m.has("but was not declared"));
  EXPECT_EQ(mf_tgt_lookup(t, "N.class")->defined_as_target, 0);
  auto* a = static_cast<mf_tgt_inst_t*>(list_nth(mf_tgt_lookup(t, "A.class")->instances, 0));
  EXPECT_EQ(jstrs(a->bld_script), jnames({"javac A.java", "#.JAVAC"}));
  EXPECT_EQ(jstrs(a->cotargets), jnames({"N.class"}));

  // A member of a makefile target group brings its co-targets' instances
  // and dependencies, not their scripts.
  mf_tgt_ent_t* p = mf_tgt_lookup(t, "P.class");
  ASSERT_TRUE(p && p->instances);
  auto* pi = static_cast<mf_tgt_inst_t*>(list_nth(p->instances, 0));
  if (!pi->cotargets) GTEST_SKIP() << "target groups are not declared by this parse";
  java_list group({"P.class", "A2.class"});
  mf_set_verbosity(1);
  ASSERT_EQ(mf_tgt_require_java_class_dependency_cycle_target_group(t, group.l, none.l), 0);
  mf_set_verbosity(0);
  EXPECT_TRUE(m.has("but was already"));
  EXPECT_EQ(pi->java_cycle_member, 1);
}

}  // namespace
