// The builder's services: text records, object status, checksums, the
// umasks of a build, the script environment and the build handle.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ks/fileutl.h"
#include "mmake/bld.h"
#include "mmake/bldr_utl.h"
#include "mmake_test_util.h"
#include "../src/bldr_cm_int.h"
#include "tbs/cr.h"
#include "view/view.h"

namespace {

// A stream holding the bytes given, NULs included.
FILE* stream_of(const std::string& bytes) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

TEST(bldr_utl, TextRecordsGrowAndArraysReadTheirCount) {
  std::string big(5000, 'x');
  big[4097] = 'y';
  FILE* f = stream_of(big + std::string(1, '\0') + "short" + std::string(1, '\0') + "tail");
  char* a = bldr_utl_read_text(f, 16, MF_AREA_HEAP);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a), big);  // past 2048, 4096 and 8192 without loss
  std::free(a);
  stg_area_t area = stg_create_area(0);
  char* b = bldr_utl_read_text(f, 16, area);
  EXPECT_STREQ(b, "short");
  char* c = bldr_utl_read_text(f, 16, MF_AREA_HEAP);
  EXPECT_STREQ(c, "tail");  // the end of the stream ends the last string
  std::free(c);
  std::fclose(f);

  std::string z(1, '\0');
  f = stream_of("3" + z + "a" + z + "bb" + z + "" + z + "2" + z + "r1" + z + "r2" + z + "s1" + z +
                "s2" + z + "0" + z);
  int n = -1;
  char** arr = nullptr;
  ASSERT_EQ(bldr_utl_read_str_array(f, area, 8, &n, &arr), 0);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(arr[0], "a");
  EXPECT_STREQ(arr[1], "bb");
  EXPECT_STREQ(arr[2], "");
  char*** rows = nullptr;
  ASSERT_EQ(bldr_utl_read_str_arr_array(f, area, 8, 2, &n, &rows), 0);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(rows[1][0], "s1");
  EXPECT_STREQ(rows[1][1], "s2");
  char** untouched = arr;
  ASSERT_EQ(bldr_utl_read_str_array(f, area, 8, &n, &untouched), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(untouched, arr);  // a count of 0 leaves the array as it was
  std::fclose(f);
  // A count the stream does not hold ends at the stream's end, at once.
  f = stream_of("999999999" + z + "a" + z);
  EXPECT_EQ(bldr_utl_read_str_array(f, MF_AREA_HEAP, 8, &n, &arr), 1001);
  std::rewind(f);
  EXPECT_EQ(bldr_utl_read_str_arr_array(f, MF_AREA_HEAP, 8, 3, &n, &rows), 1001);
  std::fclose(f);
  f = stream_of("");
  EXPECT_EQ(bldr_utl_read_text(f, 8, MF_AREA_HEAP), nullptr);  // no string at all
  std::fclose(f);
  stg_delete_area(&area);
}

TEST(bldr_utl, ObjectStatusOutsideAnyRepositoryAndChecksums) {
  temp_cwd d;
  d.write("f.txt", "123456789");
  ASSERT_EQ(mkdir("sub", 0755), 0);
  view_oid_t vob, obj, elem;
  uint32_t ft = 0, mt = 99;
  tbs_cr_fs_obj_t rec{};
  EXPECT_EQ(bldr_utl_obj_view_info("f.txt", 1, &vob, &obj, &elem, &ft, &mt, &rec), 1003);
  EXPECT_EQ(ft, unsigned(VIEW_FTYPE_REG));
  EXPECT_EQ(mt, 0u);
  EXPECT_EQ(rec.size, 9u);
  EXPECT_GT(rec.mtime, 0);
  EXPECT_EQ(
      bldr_utl_obj_view_info("nothing", 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      1002);
  mf_stat_cache_t* c = mf_stat_init();
  tbs_cr_fs_obj_t cached{};
  EXPECT_EQ(bldr_utl_obj_cache_info("f.txt", c, 0, nullptr, nullptr, nullptr, &ft, nullptr, &cached,
                                    nullptr, nullptr),
            1003);
  EXPECT_EQ(cached.mtime, rec.mtime);
  EXPECT_EQ(bldr_utl_obj_cache_info("nothing", c, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
            1002);
  mf_stat_term(c);

  char name[] = "f.txt";
  rec.name = name;
  uint32_t crc = 0;
  ASSERT_EQ(bldr_utl_get_crc(&rec, &crc), 0);
  EXPECT_EQ(crc, 0xCBF43926u);  // the CRC-32 check value of "123456789"
  d.write("empty");
  char ename[] = "empty";
  tbs_cr_fs_obj_t er{};
  er.name = ename;
  ASSERT_EQ(bldr_utl_get_crc(&er, &crc), 0);
  EXPECT_EQ(crc, 0xFFFFFFFFu);  // a computed 0 is never "no checksum"
  tbs_cr_fs_obj_t dr{};
  dr.ftype = VIEW_FTYPE_DIR;
  dr.mtime = 0x123456789LL;
  ASSERT_EQ(bldr_utl_get_crc(&dr, &crc), 0);
  EXPECT_EQ(crc, 0x23456789u);
  char missing[] = "missing";
  tbs_cr_fs_obj_t mr{};
  mr.name = missing;
  captured_messages m;
  EXPECT_EQ(bldr_utl_get_crc(&mr, &crc), 1001);
  EXPECT_TRUE(m.has("Unable to compute CRC for \"missing\""));

  int pvt = -1;
  EXPECT_EQ(bldr_utl_is_private_to_view("x", 19, VIEW_FTYPE_REG, nullptr, &pvt), 0);
  EXPECT_EQ(pvt, 1);
  bldr_utl_is_private_to_view("x", 19, VIEW_FTYPE_DIR, nullptr, &pvt);
  EXPECT_EQ(pvt, 0);
}

TEST(bldr_utl, UmasksFromTheEnvironmentBlock) {
  mode_t saved = umask(022);
  {
    // Only a build umask: applied at once, the user's one remembered.
    char e1[] = "TVANE_BLD_UMASK=027";
    char* env[] = {e1, nullptr};
    bldr_utl_initialize_and_set_do_umask(env);
    mode_t now = umask(0);
    EXPECT_EQ(now, 027u);
    EXPECT_EQ(bldr_utl_set_old_user_umask(), 1);
    EXPECT_EQ(umask(0), 022u);
    EXPECT_EQ(bldr_utl_set_tempfile_umask(), 0);  // unknown
    EXPECT_EQ(bldr_utl_set_do_umask(), 1);
    EXPECT_EQ(umask(0), 027u);
  }
  {
    // Only a temporary-file umask: the build's one is the current one.
    umask(002);
    char e1[] = "TOLVANE_TEMPFILE_UMASK=077";
    char* env[] = {e1, nullptr};
    bldr_utl_initialize_and_set_do_umask(env);
    EXPECT_EQ(bldr_utl_set_tempfile_umask(), 1);
    EXPECT_EQ(umask(0), 077u);
    EXPECT_EQ(bldr_utl_set_do_umask(), 1);
    EXPECT_EQ(umask(0), 002u);
  }
  {
    tv_testing::ScopedEnv none{"TVANE_BLD_UMASK", std::nullopt},
        t{"TVANE_TEMPFILE_UMASK", std::nullopt}, t2{"TOLVANE_BLD_UMASK", std::nullopt},
        t3{"TOLVANE_TEMPFILE_UMASK", std::nullopt};
    mf_initialize_getenv();
    bldr_utl_initialize_tolvaudit_umask();
    EXPECT_EQ(bldr_utl_set_do_umask(), 0);
    EXPECT_EQ(bldr_utl_set_old_user_umask(), 0);
  }
  umask(saved);
}

TEST(bldr_utl, EnvironmentDefaultsOverridesAndLongNames) {
  tv_testing::ScopedEnv a{"BLDR_UTL_T1", "env"};
  char o1[] = "BLDR_UTL_T1=over", o2[] = "BLDR_UTL_T2=new";
  char* over[] = {o1, o2};
  std::string longdef = std::string(1100, 'N') + "=v";
  char d1[] = "BLDR_UTL_T1=dflt", d2[] = "BLDR_UTL_T3=dflt";
  char* dflt[] = {d1, d2, longdef.data()};
  char** env = nullptr;
  mf_set_verbosity(1);
  captured_messages m;
  ASSERT_EQ(bldr_utl_construct_env(2, over, 3, dflt, MF_AREA_HEAP, &env), 0);
  mf_set_verbosity(0);
  std::string all;
  for (char** e = env; *e; ++e) all += std::string(*e) + "\n";
  bldr_utl_free_env(env);
  EXPECT_NE(all.find("BLDR_UTL_T1=over\n"), std::string::npos);
  EXPECT_EQ(all.find("BLDR_UTL_T1=env"), std::string::npos);
  EXPECT_EQ(all.find("BLDR_UTL_T1=dflt"), std::string::npos);
  EXPECT_NE(all.find("BLDR_UTL_T2=new\n"), std::string::npos);
  EXPECT_NE(all.find("BLDR_UTL_T3=dflt\n"), std::string::npos);
  EXPECT_EQ(all.find("NNNN"), std::string::npos);
  EXPECT_TRUE(m.has(":  name too long.  Ignoring."));
  char bad[] = "NOEQUALS";
  char* bads[] = {bad};
  EXPECT_EQ(bldr_utl_construct_env(0, nullptr, 1, bads, MF_AREA_HEAP, &env), 1001);
  EXPECT_TRUE(m.has("Malformed environment variable definition \"NOEQUALS\""));
  // In an area the result lives as long as the area.
  stg_area_t area = stg_create_area(0);
  ASSERT_EQ(bldr_utl_construct_env(1, over, 0, nullptr, area, &env), 0);
  bool found = false;
  for (char** e = env; *e; ++e) found = found || std::string(*e) == "BLDR_UTL_T1=over";
  EXPECT_TRUE(found);
  stg_delete_area(&area);
}

// The whole result in order, over an environment of the test's own: every
// environment entry stays (a repeated name too, found at its first), an
// override takes its name's first place or comes after, a default only adds.
TEST(bldr_utl, EnvironmentKeepsItsOrderAndFirstPlaces) {
  char e1[] = "A=1", e2[] = "B=2", e3[] = "A=3", e4[] = "PLAIN";
  char* fake[] = {e1, e2, e3, e4, nullptr};
  char o1[] = "B=o", o2[] = "C=o", o3[] = "C=o2", o4[] = "A=o";
  char* over[] = {o1, o2, o3, o4};
  char d1[] = "A=d", d2[] = "D=d", d3[] = "D=d2", d4[] = "C=d", d5[] = "PLAIN=d";
  char* dflt[] = {d1, d2, d3, d4, d5};
  // Enough names that the table of places wraps and probes past others.
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) many.push_back("V" + std::to_string(i) + "=" + std::to_string(i));
  std::vector<char*> more;
  for (std::string& m : many) more.push_back(m.data());
  char** saved = environ;
  char** env = nullptr;
  environ = fake;
  int st = bldr_utl_construct_env(4, over, 5, dflt, MF_AREA_HEAP, &env);
  char** env2 = nullptr;
  int st2 = bldr_utl_construct_env(0, nullptr, static_cast<int>(more.size()), more.data(),
                                   MF_AREA_HEAP, &env2);
  environ = saved;
  ASSERT_EQ(st, 0);
  ASSERT_EQ(st2, 0);
  std::vector<std::string> got;
  for (char** e = env; *e; ++e) got.push_back(*e);
  bldr_utl_free_env(env);
  EXPECT_EQ(got, (std::vector<std::string>{"A=o", "B=o", "A=3", "PLAIN", "C=o2", "D=d"}));
  std::vector<std::string> got2;
  for (char** e = env2; *e; ++e) got2.push_back(*e);
  bldr_utl_free_env(env2);
  std::vector<std::string> want2 = {"A=1", "B=2", "A=3", "PLAIN"};
  want2.insert(want2.end(), many.begin(), many.end());
  EXPECT_EQ(got2, want2);
}

TEST(bldr_utl, BuildHandleAndViewCheck) {
  temp_cwd d;
  EXPECT_EQ(bldcm_init_view(), 0);
  uint32_t in[2] = {7, 9}, out[2] = {0, 0};
  EXPECT_EQ(bldr_utl_set_build_handle(1, 0, "", in, out), 0);
  EXPECT_EQ(out[0], 7u);
  EXPECT_EQ(out[1], 9u);
  captured_messages m;
  // Views hold no build sessions in this build: said, never faked.
  EXPECT_EQ(bldr_utl_set_build_handle(0, 0, "", in, out), 1001);
  EXPECT_TRUE(m.has("Unable to start build session for view"));
  EXPECT_EQ(bldr_utl_set_build_handle(1, 0x10000, "/tmp/a.aud", in, out), 1001);
  EXPECT_TRUE(m.has("Unable to synchronize existing KFS audit"));
}

TEST(bldr_utl, FileHandleCacheAnswersOnceAndRepositoryCachesStartAndEnd) {
  temp_cwd d;
  d.write("h.txt");
  view_fhandle_t fh{};
  captured_messages m;
  int st = bldr_utl_get_fhandle("h.txt", 0, 1, &fh);
  if (st == 0) {
    view_fhandle_t again{};
    EXPECT_EQ(bldr_utl_get_fhandle("h.txt", 1, 1, &again), 0);
    EXPECT_EQ(std::memcmp(&fh, &again, sizeof fh), 0);
  } else {
    EXPECT_TRUE(m.has("Unable to get file handle for \"h.txt\""));
  }
  bldr_utl_flush_fh_cache();
  EXPECT_EQ(bldr_utl_init_cached_vob_obj_to_pname(MF_AREA_HEAP), 0);
  char buf[16];
  std::string tag(300, 't');
  EXPECT_EQ(bldr_utl_cached_vob_obj_to_pname(nullptr, 1, tag.c_str(), 0, 0, sizeof buf, buf), 1084);
  EXPECT_TRUE(m.has("Tag name exceeded length of supplied buffer (256 bytes)"));
  EXPECT_EQ(bldr_utl_finalize_cached_vob_obj_to_pname(), 0);
  EXPECT_EQ(bldr_utl_init_cached_ver_oid_to_elem_dbid(0), 0);
  EXPECT_EQ(bldr_utl_finalize_cached_ver_oid_to_elem_dbid(), 0);
  tv_testing::ScopedEnv nowait{"TVANE_BLD_NOWAIT", "1"};
  mf_initialize_getenv();
  bldr_utl_wait4_unlocked_vobs("h.txt");  // returns at once
}

}  // namespace

namespace {

// Outside a view a registered target keeps only its name until something
// asks for its entry; every answer is the one a full entry gives.
TEST(bldr_utl, RegistryOutsideAViewAnswersAsFullEntries) {
  temp_cwd d;
  ASSERT_EQ(mkdir("sub", 0755), 0);
  bldr_cm_sess_t* s = bldr_cm_init(0);
  list_handle_t script = list_create(nullptr, 0);
  {
    captured_messages m;
    mf_set_verbosity(2);
    for (const char* name : {"a.o", "a.o", "sub", "c.o"}) {
      int possible = 1;
      EXPECT_EQ(bldr_cm_register_tgt(s, name, name, &possible), 0) << name;
      EXPECT_EQ(possible, 0) << name;
    }
    mf_set_verbosity(0);
    // Said once per target, however often it is registered.
    EXPECT_EQ(m.count("Target \"a.o\" does not correspond to an KFS object"), 1);
    EXPECT_EQ(m.count("Configuration lookup disabled for target \"sub\""), 1);
  }
  unsetenv("TVANE_VERBOSITY");
  unsetenv("TOLVANE_BLD_VERBOSITY");
  EXPECT_EQ(bldr_cm_is_null_rbld_tgt(s, "a.o"), 1);  // registered, no script yet
  EXPECT_EQ(bldr_cm_is_null_rbld_tgt(s, "b.o"), 0);  // never registered
  EXPECT_EQ(bldr_cm_define_tgt(s, "c.o", script), 0);
  EXPECT_EQ(bldr_cm_is_null_rbld_tgt(s, "c.o"), 0);
  EXPECT_EQ(bldr_cm_define_tgt(s, "a.o", nullptr), 0);
  EXPECT_EQ(bldr_cm_is_null_rbld_tgt(s, "a.o"), 1);
  {
    captured_messages m;
    EXPECT_NE(bldr_cm_define_tgt(s, "b.o", script), 0);  // an unregistered target
  }
  // Registered again after its entry was made: the same entry.
  int possible = 1;
  EXPECT_EQ(bldr_cm_register_tgt(s, "c.o", "other/c.o", &possible), 0);
  EXPECT_EQ(bldr_cm_is_null_rbld_tgt(s, "c.o"), 0);
  bldr_cm_term(s);
  list_destroy(&script);
}

// Names the caller keeps (the target records' own) wait by address: many
// of them, some with a pathname of their own, some defined (their entry
// made, the name erased from the waiting set) between registrations, so
// the set grows over erased names; each answers as a copied name would.
TEST(bldr_utl, KeptNamesOutsideAViewAnswerAsCopiedOnes) {
  temp_cwd d;
  bldr_cm_sess_t* s = bldr_cm_init(0);
  std::deque<std::string> names;  // stay where they are
  for (int i = 0; i < 700; ++i) names.push_back("t" + std::to_string(i) + ".o");
  auto reg = [&](int i) {
    int possible = 1;
    const char* pn = i % 5 == 0 ? "elsewhere" : names[i].c_str();
    EXPECT_EQ(bldr_cm_register_kept_tgt(s, names[i].c_str(), pn, &possible), 0) << i;
    EXPECT_EQ(possible, 0) << i;
  };
  for (int i = 0; i < 400; ++i) {
    reg(i);
    if (i % 3 == 0) {
      EXPECT_EQ(bldr_cm_define_tgt(s, names[i].c_str(), nullptr), 0) << i;
    }
  }
  for (int i = 0; i < 700; ++i) reg(i);  // the first 400 again: the same entries
  // A copied registration of a kept name finds it too.
  int possible = 1;
  EXPECT_EQ(bldr_cm_register_tgt(s, "t7.o", "t7.o", &possible), 0);
  for (int i = 0; i < 700; ++i) {
    // Looked up by another copy of the text, as callers do.
    const std::string name = names[i];
    bldr_cm_tgt_t* t = s->find(name.c_str());
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->pn, i % 5 == 0 ? "elsewhere" : name) << name;
    EXPECT_EQ(t->defined, i < 400 && i % 3 == 0) << name;
  }
  EXPECT_EQ(s->find("t700.o"), nullptr);
  {
    captured_messages m;
    EXPECT_NE(bldr_cm_define_tgt(s, "t700.o", nullptr), 0);  // never registered
  }
  bldr_cm_term(s);
}

// The name maps' node pool: nodes are distinct, aligned and writable across
// many blocks, and a node given back is the next one taken.
TEST(bldr_utl, NodePoolHandsOutDistinctNodesAndReusesGivenOnes) {
  struct alignas(16) rec {
    char bytes[40];
  };
  using pool = bldr_node_pool<sizeof(rec), alignof(rec)>;
  std::vector<rec*> taken;
  for (int i = 0; i < 200; ++i) {  // more than one block
    auto* r = static_cast<rec*>(pool::take());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(r) % 16, 0u) << i;
    std::memset(r->bytes, i, sizeof r->bytes);
    taken.push_back(r);
  }
  for (int i = 0; i < 200; ++i)  // no node was handed out twice
    EXPECT_EQ(taken[i]->bytes[39], static_cast<char>(i)) << i;
  pool::give(taken[17]);
  pool::give(taken[3]);
  EXPECT_EQ(pool::take(), taken[3]);
  EXPECT_EQ(pool::take(), taken[17]);
  for (rec* r : taken) pool::give(r);
  // A map on the pool keeps its entries through erasing and rehashing.
  bldr_name_map<int> m;
  for (int i = 0; i < 1000; ++i) m.emplace("n" + std::to_string(i), i);
  for (int i = 0; i < 1000; i += 2) m.erase("n" + std::to_string(i));
  for (int i = 1000; i < 1500; ++i) m.emplace("n" + std::to_string(i), i);
  for (int i = 0; i < 1500; ++i) {
    auto it = m.find(std::string_view("n" + std::to_string(i)));
    if (i < 1000 && i % 2 == 0) {
      EXPECT_EQ(it, m.end()) << i;
    } else {
      ASSERT_NE(it, m.end()) << i;
      EXPECT_EQ(it->second, i);
    }
  }
}

// A symbolic link a pattern names is not followed, a directory a pattern
// names is ignored; with no pattern (no list, an empty one, one that does
// not match) every name is followed and none is ignored.
TEST(bldr_utl, LinksAndDirectoriesTheSessionPatternsName) {
  temp_cwd d;
  ASSERT_EQ(mkdir("sub", 0755), 0);
  std::fclose(std::fopen("f", "w"));
  ASSERT_EQ(symlink("f", "ln"), 0);
  list_handle_t none = list_create(nullptr, 0), all = list_create(nullptr, 0),
                other = list_create(nullptr, 0);
  char any[] = "%", elsewhere[] = "x/%";
  list_append(all, any);
  list_append(other, elsewhere);
  struct {
    const char* name;
    list_handle_t patts;
    int chase, ignore;
  } cases[] = {
      {"ln", nullptr, 1, 0},  {"ln", none, 1, 0},  {"ln", all, 0, 0},  {"ln", other, 1, 0},
      {"f", all, 1, 0},       {"sub", none, 1, 0}, {"sub", all, 1, 1}, {"sub", other, 1, 0},
      {"sub", nullptr, 1, 0}, {"gone", all, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.patts == all ? " all" : c.patts ? " some" : " null"));
    EXPECT_EQ(bldr_utl_lookup_should_chase_tgt_if_slink(c.name, c.patts), c.chase);
    EXPECT_EQ(bldr_utl_lookup_should_ignore_tgt_if_dir(c.name, c.patts), c.ignore);
  }
  list_destroy(&none);
  list_destroy(&all);
  list_destroy(&other);
}

TEST(bldr_utl, SessionPatternListsAndTheirNormalForm) {
  temp_cwd d;
  ASSERT_EQ(mkdir("obj", 0755), 0);
  bldr_cm_sess_t* s = bldr_cm_init(0);
  list_handle_t a = list_create(nullptr, 0), b = list_create(nullptr, 0);
  EXPECT_EQ(bldr_cm_set_patt_lists(s, nullptr, a, nullptr, b, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(bldr_cm_patt_list(s, 1), a);
  EXPECT_EQ(bldr_cm_patt_list(s, 3), b);
  // A null argument leaves the list that is there.
  EXPECT_EQ(bldr_cm_set_patt_lists(s, nullptr, nullptr, nullptr, a, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(bldr_cm_patt_list(s, 1), a);
  EXPECT_EQ(bldr_cm_patt_list(s, 3), a);
  bldr_cm_term(s);
  list_destroy(&a);
  list_destroy(&b);

  stg_area_t area = stg_create_area(0);
  char* out = nullptr;
  ASSERT_EQ(bldr_cmutl_abs_pn("obj/%.o", &out, area), 0);
  EXPECT_EQ(out, nullptr);  // below the working directory: kept as written
  ASSERT_EQ(bldr_cmutl_abs_pn("../obj/%.o", &out, area), 0);
  ASSERT_NE(out, nullptr);
  std::string parent = d.path.substr(0, d.path.rfind('/'));
  EXPECT_EQ(std::string(out), parent + "/obj/%.o");
  list_handle_t l = list_create(area, 0);
  char p1[] = "obj/%.o", p2[] = "../obj/%.o";
  list_append(l, p1);
  list_append(l, p2);
  {
    tv_testing::ScopedEnv keep{"TVANE_DONT_MODIFY_SPL_PATTERNS", "1"};
    mf_initialize_getenv();
    ASSERT_EQ(bldr_cmutl_fix_spl_tgt_patt_list(l, area), 0);
    EXPECT_STREQ(static_cast<char*>(list_nth(l, 1)), "../obj/%.o");
  }
  mf_initialize_getenv();
  ASSERT_EQ(bldr_cmutl_fix_spl_tgt_patt_list(l, area), 0);
  EXPECT_STREQ(static_cast<char*>(list_nth(l, 0)), "obj/%.o");
  EXPECT_EQ(std::string(static_cast<char*>(list_nth(l, 1))), parent + "/obj/%.o");
  stg_delete_area(&area);
}

}  // namespace
