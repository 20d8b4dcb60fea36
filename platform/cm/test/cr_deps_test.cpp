// Dependency hash sets, build-script hashes and texts, a record's
// descriptors and the build's directories.
#include "cm/cr_deps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/support.h"

namespace {

tbs_oid_t oid_of(uint8_t b) {
  tbs_oid_t o;
  memset(o.bytes, b, 16);
  return o;
}

std::vector<uint64_t> hashes_of(const cr_utl_dep_hash_array_t* set) {
  uint32_t n = 0;
  const uint64_t* h = nullptr;
  EXPECT_EQ(0, cr_utl_get_dep_hash_array(set, &n, &h));
  return std::vector<uint64_t>(h, h + n);
}

TEST(CrDeps, HashSetsIgnoreOrderAndDuplicates) {
  tbs_oid_t vob = oid_of(1), e = oid_of(2), v1 = oid_of(3), v2 = oid_of(4);
  cr_utl_dep_hash_array_t* a = cr_utl_new_dep_hash_array(4, 1);
  cr_utl_dep_hash_array_t* b = cr_utl_new_dep_hash_array(0, 1);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(0, cr_utl_add_dep_hash(a, &vob, "x.c", &e, &v1));
  ASSERT_EQ(0, cr_utl_add_do_dep_hash(a, &vob, "x.o", &v2));
  ASSERT_EQ(0, cr_utl_add_do_dep_hash(b, &vob, "x.o", &v2));
  ASSERT_EQ(0, cr_utl_add_dep_hash(b, &vob, "x.c", &e, &v1));
  ASSERT_EQ(0, cr_utl_add_dep_hash(b, &vob, "x.c", &e, &v1));
  EXPECT_EQ(2u, hashes_of(a).size());
  EXPECT_EQ(hashes_of(a), hashes_of(b));
  cr_utl_dep_hash_array_t* c = cr_utl_clone_dep_hash_array(a);
  // Another version, another leaf, or the same bytes as a derived object
  // are other dependencies.
  ASSERT_EQ(0, cr_utl_add_dep_hash(c, &vob, "x.c", &e, &v2));
  ASSERT_EQ(0, cr_utl_add_dep_hash(c, &vob, "y.c", &e, &v1));
  ASSERT_EQ(0, cr_utl_add_do_dep_hash(c, &vob, "x.c", &v1));
  EXPECT_EQ(5u, hashes_of(c).size());
  EXPECT_EQ(2u, hashes_of(a).size()) << "the clone is its own";
  EXPECT_EQ(1072, cr_utl_add_dep_hash(nullptr, &vob, "x", &e, &v1));
  char* text = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&text, &len);
  cr_utl_dump_dep_hash_array(a, f);
  fclose(f);
  EXPECT_EQ(34u, len) << "two lines of 16 digits";
  free(text);
  cr_utl_destroy_dep_hash_array(a);
  cr_utl_destroy_dep_hash_array(b);
  cr_utl_destroy_dep_hash_array(c);
  cr_utl_destroy_dep_hash_array(nullptr);
}

TEST(CrDeps, RecordDependenciesNewObjectsAndDescriptors) {
  tbs_cr_vob_t vobs[1] = {{oid_of(1), const_cast<char*>("/vobs/a")}};
  tbs_cr_mfs_obj_t objs[4] = {};
  objs[0].oid = oid_of(10);
  objs[0].elem_oid = oid_of(11);
  objs[0].flags = TBS_CR_OBJ_DETECTED_DEP;
  objs[0].mtype = 8;
  objs[0].name = const_cast<char*>("src/hello.c");
  objs[1].oid = oid_of(20);
  objs[1].flags = TBS_CR_OBJ_BUILT_DO;
  objs[1].mtype = 22;
  objs[1].name = const_cast<char*>("hello.o");
  objs[2].oid = oid_of(30);
  objs[2].flags = TBS_CR_OBJ_MAKEFILE_DEP | TBS_CR_OBJ_DO_DEP;
  objs[2].mtype = 9;
  objs[2].name = const_cast<char*>("lib.a");
  objs[3].oid = oid_of(40);
  objs[3].flags = TBS_CR_OBJ_BUILT_DO;
  objs[3].name = const_cast<char*>("hello");
  tbs_cr_t cr{};
  cr.n_vobs = 1;
  cr.vobs = vobs;
  cr.n_mfs = 4;
  cr.mfs_objs = objs;

  stg_area_t area = stg_create_area(1024);
  uint32_t n = 0;
  uint64_t* h = nullptr;
  cr_utl_dep_hash_array_t* set = cr_utl_new_dep_hash_array(0, 1);
  ASSERT_EQ(0, cm_cr_get_dep_hashes(&cr, area, &n, &h, set));
  ASSERT_EQ(2u, n) << "the two dependencies, not what the record made";
  cr_utl_dep_hash_array_t* want = cr_utl_new_dep_hash_array(0, 1);
  cr_utl_add_dep_hash(want, &vobs[0].oid, "hello.c", &objs[0].elem_oid, &objs[0].oid);
  cr_utl_add_do_dep_hash(want, &vobs[0].oid, "lib.a", &objs[2].oid);
  EXPECT_EQ(hashes_of(want), std::vector<uint64_t>(h, h + n));
  EXPECT_EQ(hashes_of(want), hashes_of(set));
  cr_utl_destroy_dep_hash_array(set);
  cr_utl_destroy_dep_hash_array(want);
  stg_free_area(area);

  const tbs_cr_mfs_obj_t* d = nullptr;
  tbs_oid_t o = oid_of(30), none = oid_of(99);
  ASSERT_EQ(0, cr_utl_find_objdesc(&cr, &o, &d));
  EXPECT_EQ(&objs[2], d);
  EXPECT_EQ(1002, cr_utl_find_objdesc(&cr, &none, &d));
  uint32_t cursor = 0;
  std::vector<std::string> made;
  for (int st = cr_utl_first_new_do_in_cr(&cr, &cursor, &d); st == 0;
       st = cr_utl_next_new_do_in_cr(&cr, &cursor, &d))
    made.push_back(d->name);
  EXPECT_EQ((std::vector<std::string>{"hello.o", "hello"}), made);
  tbs_cr_t empty{};
  EXPECT_EQ(1002, cr_utl_first_new_do_in_cr(&empty, &cursor, &d));
}

TEST(CrDeps, ScriptHashesAndTexts) {
  const char* a[] = {"cc -c \\\n   hello.c\n", "ar r lib.a hello.o\n"};
  const char* b[] = {"cc -c \\\n hello.c\n", "ar r lib.a hello.o\n"};
  const char* c[] = {"cc -c hello.c -O2\n", "ar r lib.a hello.o\n"};
  uint32_t ha = 0, hb = 0, hc = 0;
  ASSERT_EQ(0, cr_utl_build_scripts_hash(a, 2, &ha));
  ASSERT_EQ(0, cr_utl_build_scripts_hash(b, 2, &hb));
  ASSERT_EQ(0, cr_utl_build_scripts_hash(c, 2, &hc));
  EXPECT_EQ(ha, hb) << "two spellings of one continued line";
  EXPECT_NE(ha, hc);
  const char* split[] = {"cc -c", "\\\n   hello.c\n", "ar r lib.a hello.o\n"};
  uint32_t hs = 0;
  ASSERT_EQ(0, cr_utl_build_scripts_hash(split, 3, &hs));
  EXPECT_NE(ha, hs) << "text boundaries count";

  cr_utl_bs_list_t lists[2];
  lists[0].n = 2;
  lists[0].lines = static_cast<char**>(calloc(2, sizeof(char*)));
  lists[0].lines[0] = strdup("cc -c hello.c");
  lists[0].lines[1] = strdup("cc -o hello hello.o");
  lists[1].n = 0;
  lists[1].lines = nullptr;
  char** texts = nullptr;
  ASSERT_EQ(0, cr_utl_get_bs_array_from_bs_list(lists, 2, &texts));
  EXPECT_STREQ("cc -c hello.c\ncc -o hello hello.o\n", texts[0]);
  EXPECT_STREQ("", texts[1]);
  cr_utl_destroy_bs_array(texts, 2);
  cr_utl_destroy_bs_list(lists, 2);
  EXPECT_EQ(0u, lists[0].n);
}

TEST(CrDeps, JunkDirectoriesOutermostFirst) {
  tv_testing::TempDir dir("crdeps");
  std::string top = dir.path().string();
  std::vector<std::string> made;
  auto hook = [](void* ctx, const char* d) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(d);
    return 0;
  };
  ASSERT_EQ(0, cm_do_create_junk_dirs_with_hook((top + "/a/b/c").c_str(), hook, &made));
  EXPECT_EQ((std::vector<std::string>{top + "/a", top + "/a/b", top + "/a/b/c"}), made);
  made.clear();
  ASSERT_EQ(0, cm_do_create_junk_dirs_with_hook((top + "/a/b").c_str(), hook, &made));
  EXPECT_TRUE(made.empty()) << "nothing was missing";
  tv_testing::write_file(top + "/file", "x");
  EXPECT_EQ(1001, cm_do_create_junk_dirs_with_hook((top + "/file").c_str(), hook, &made));
  EXPECT_EQ(1001, cm_do_create_junk_dirs_with_hook((top + "/file/sub").c_str(), hook, &made));
  auto stop = [](void*, const char*) { return 7; };
  EXPECT_EQ(7, cm_do_create_junk_dirs_with_hook((top + "/x/y").c_str(), stop, nullptr));
  EXPECT_FALSE(std::filesystem::exists(top + "/x/y")) << "the hook's status stops the making";
  char buf[64];
  EXPECT_EQ(1002, cr_utl_abspname_to_viewrel(top.c_str(), sizeof buf, buf)) << "in no view";
  EXPECT_EQ(0, cr_utl_require_set_view_if_cdview());
}

}  // namespace
