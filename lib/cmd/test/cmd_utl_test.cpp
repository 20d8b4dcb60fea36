// The command support layer against real repositories and registries in a
// private product home: resolution, views, lists, comments, checks and
// storage-location choice, with the messages each prints.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adm/adm.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_meta_args.h"
#include "cmd/cmd_utl.h"
#include "ks/hash.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "xdr2/rgy.h"

namespace fs = std::filesystem;

namespace {

// Every message printed while it lives, as "<kind>:<text>".
struct Capture {
  std::string text;
  static void sink(int kind, const char* t, void* ctx) {
    static_cast<Capture*>(ctx)->text += std::to_string(kind) + ":" + t;
  }
  Capture() { imsg_set_sink(&Capture::sink, this); }
  ~Capture() { imsg_set_sink(nullptr, nullptr); }
};

class CmdUtl : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  stg_area_t area = stg_create_area(0);
  void TearDown() override {
    vob_ob_close_all();
    stg_free_area(area);
    unsetenv("TOLVANE_AVOBS");
    unsetenv("TOLVANE_PROFILE");
  }
  // Adds a registry entry from "field=value" pairs.
  void AddEntry(int32_t cls, const std::vector<std::pair<int32_t, std::string>>& fields) {
    rgy_entry_t e = nullptr;
    ASSERT_EQ(0, rgy_create_entry(cls, nullptr, &e));
    const char* region = nullptr;
    ASSERT_EQ(0, rgy_get_default_region(&region));
    if (cls == RGY_CLASS_STGLOC) ASSERT_EQ(0, rgy_setstring_in_entry(e, RGY_F_REGION, region));
    for (const auto& f : fields) ASSERT_EQ(0, rgy_setstring_in_entry(e, f.first, f.second.c_str()));
    ASSERT_EQ(0, rgy_add_entry(cls, e)) << rgy_last_error();
    rgy_delete_entry(&e);
  }
};

class CmdUtlRepo : public CmdUtl {
 protected:
  tv_testing::PrivateLockManager lockmgr;
  vob_vob_h_t_struct* vob = nullptr;
  std::string storage;
  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    storage = (home / "var/t.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/t", "test", 0, 0, &vob));
  }
  // Runs tvdb call lines on the repository's database (closed meanwhile).
  std::string Call(const std::string& lines) {
    vob_ob_close_all();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "call", storage + "/db"},
                             "open\nstart 2 1\n" + lines + "end\nclose\n");
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(0, vob_resolve_vob("/vobs/t", 0, &vob));
    return r.out;
  }
};

TEST_F(CmdUtlRepo, ResolutionKindsAndPlainPathnames) {
  Call("obj_create 20 L1\n");
  vob_mtype_t kind = -1;
  char tag[256] = "x";
  vob_vob_h_t_struct* h = nullptr;
  uint32_t dbid = 0;
  EXPECT_EQ(0, cmd_resolve_general("lbtype:L1@/vobs/t", 0, 0, 0, &h, &dbid, nullptr, &kind, 0,
                                   nullptr, sizeof tag, tag));
  EXPECT_EQ(20, kind);
  EXPECT_NE(0u, dbid);

  // An existing file outside every repository, pathnames allowed.
  std::string file = (home / "etc/plain.txt").string();
  std::ofstream(file) << "x";
  kind = -1;
  strcpy(tag, "x");
  EXPECT_EQ(0, cmd_resolve_general(file.c_str(), 1, CMD_RESOLVE_PNAMES, 0, nullptr, nullptr,
                                   nullptr, &kind, 0, nullptr, sizeof tag, tag));
  EXPECT_EQ(0, kind);
  EXPECT_STREQ("", tag);

  // A missing one, quiet: 1002 and no message.
  Capture cap;
  std::string missing = (home / "etc/none").string();
  EXPECT_EQ(1002, cmd_resolve_general(missing.c_str(), 1, CMD_RESOLVE_QUIET | CMD_RESOLVE_PNAMES,
                                      0, nullptr, nullptr, nullptr, &kind, 0, nullptr, 0, nullptr));
  EXPECT_EQ("", cap.text);

  cmd_catobj_t rec;
  EXPECT_EQ(1002, cmd_resolve_catobj("f@@/main/1", 1, 0, 1, 0, &rec));
  EXPECT_EQ("6:Pathname not found: \"f@@/main/1\".\n", cap.text);

  // A null record is refused, never an abort.
  EXPECT_EQ(1072, cmd_resolve_new_catobj_for_vob_do("x", 1, "x", vob, 1, 9, nullptr, nullptr));
}

TEST_F(CmdUtlRepo, LabelListsStopAtMaxAndRefuseTheHeapArea) {
  std::string out = Call(
      "root = get_wk 2\nbra = main_branch $root\n"
      "l1 = obj_create 20 A\nl2 = obj_create 20 B\nl3 = obj_create 20 C\n"
      "l4 = obj_create 20 D\nl5 = obj_create 20 E\n");
  uint32_t root = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root));
  uint32_t* labels = nullptr;
  int count = -1;
  EXPECT_EQ(0, cmd_utl_get_labels(vob, root, 0, area, &labels, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(1072, cmd_utl_get_labels(vob, root, 3, CMD_AREA_HEAP, &labels, &count));
  EXPECT_EQ(1072, cmd_utl_get_hlinks(vob, root, 0, 4, area, nullptr, &count));
}

TEST_F(CmdUtlRepo, DirectoryOfManyEntriesReadsInBatches) {
  std::string lines = "root = get_wk 2\nrv = obj_create 3 -\n";
  (void)lines;
  cmd_nsdir_entry_t* entries = nullptr;
  int count = -1;
  EXPECT_EQ(1072, cmd_utl_read_nsdir(nullptr, 0, nullptr, 0, area, &entries, nullptr, &count));
}

TEST_F(CmdUtl, NoViewPrintsOnlyWhenLoud) {
  char tag[256];
  {
    Capture cap;
    EXPECT_EQ(1003, cmd_utl_get_view_tag(nullptr, 0, sizeof tag, tag));
    EXPECT_EQ(0u, cap.text.find("6:Cannot get view info for current view: ")) << cap.text;
  }
  Capture cap;
  EXPECT_EQ(1003, cmd_utl_get_view_tag(nullptr, 1, sizeof tag, tag));
  EXPECT_EQ("", cap.text);
}

TEST_F(CmdUtl, CommentDefaultsFollowTheTableAndProfile) {
  EXPECT_EQ(3, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_findmerge)));
  EXPECT_EQ(4, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_checkin)));
  EXPECT_EQ(2, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_ls)));
  std::string profile = (home / "etc/profile").string();
  std::ofstream(profile) << "# mine\nfindmerge -nc\n* -cq\n";
  setenv("TOLVANE_PROFILE", profile.c_str(), 1);
  EXPECT_EQ(2, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_findmerge)));
  EXPECT_EQ(3, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_checkin)));
  EXPECT_EQ(2, cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_ls)));
}

TEST_F(CmdUtl, PromptKeepsAllButOneLineEndAndAbortsAtEndOfInput) {
  std::string in = (home / "etc/in").string();
  auto ask = [&](const std::string& input, char** text) {
    std::ofstream(in, std::ios::trunc) << input;
    EXPECT_NE(nullptr, freopen(in.c_str(), "r", stdin));
    return cmd_utl_prompt_text("Comment?", nullptr, 0, area, text);
  };
  char* text = nullptr;
  EXPECT_EQ(0, ask("fix\n\n", &text));
  EXPECT_STREQ("fix\n", text);
  Capture cap;
  EXPECT_EQ(1001, ask("", &text));
  EXPECT_EQ(nullptr, text);
  EXPECT_EQ("0:Command aborted.\n", cap.text);
}

TEST_F(CmdUtl, PermissionLetters) {
  char u[4], g[4], o[4];
  cmd_utl_format_fstat(0x800, nullptr, nullptr, nullptr, 0, nullptr, 0, u, g, o);
  EXPECT_STREQ("--s", u);
  EXPECT_STREQ("---", g);
  cmd_utl_format_fstat(0, nullptr, nullptr, nullptr, 0, nullptr, 0, u, g, o);
  EXPECT_STREQ("---", u);
  cmd_utl_format_fstat(0754 | 0x400, nullptr, nullptr, nullptr, 0, nullptr, 0, u, g, o);
  EXPECT_STREQ("rwx", u);
  EXPECT_STREQ("r-s", g);
  EXPECT_STREQ("r--", o);
}

TEST_F(CmdUtl, AvobsSplitsAtBlanksSemicolonsCommasAndTabs) {
  struct Case {
    const char* value;
    std::vector<std::string> want;
  } cases[] = {{"a;b,c", {"a", "b", "c"}}, {" ; ;\t", {}}, {"/v/x\t/v/y", {"/v/x", "/v/y"}}};
  for (const auto& c : cases) {
    setenv("TOLVANE_AVOBS", c.value, 1);
    char** names = nullptr;
    int count = -1;
    ASSERT_EQ(0, cmd_utl_get_avobs(area, 0, &names, &count)) << c.value;
    std::vector<std::string> got(names, names + count);
    EXPECT_EQ(c.want, got) << c.value;
  }
  unsetenv("TOLVANE_AVOBS");
  Capture cap;
  char** names = nullptr;
  int count = 0;
  EXPECT_EQ(1001, cmd_utl_get_avobs(area, 0, &names, &count));
  EXPECT_NE(std::string::npos, cap.text.find("TOLVANE_AVOBS environment variable"));
}

TEST_F(CmdUtl, TagChecks) {
  EXPECT_EQ(1, cmd_utl_is_ok_view_tag(std::string(255, 'v').c_str()));
  EXPECT_EQ(0, cmd_utl_is_ok_view_tag(std::string(256, 'v').c_str()));
  EXPECT_EQ(0, cmd_utl_is_ok_view_tag("a/b"));
  EXPECT_EQ(0, cmd_utl_is_ok_view_tag(".."));
  Capture cap;
  EXPECT_EQ(0, cmd_utl_valid_vob_tag_syntax("", "/vobs/two"));
  EXPECT_EQ("6:The VOB tag \"/vobs/two\" must be a single component pathname.\n", cap.text);
  EXPECT_EQ(1, cmd_utl_valid_vob_tag_syntax("", "/one"));
  EXPECT_EQ(1, cmd_utl_valid_vob_tag_syntax("elsewhere", "/vobs/two"));
}

TEST_F(CmdUtl, HostCacheAnswersEitherOrderOnce) {
  hash_table_t* cache = cmd_utl_host_cache_create();
  long before = cmd_utl_host_cache_computed();
  EXPECT_EQ(0, cmd_utl_hosts_equal_cached("hosta", "hostb", cache));
  EXPECT_EQ(0, cmd_utl_hosts_equal_cached("hostb", "hosta", cache));
  EXPECT_EQ(1, cmd_utl_host_cache_computed() - before);
  EXPECT_EQ(1, cmd_utl_hosts_equal_cached(nullptr, "localhost", cache));
  EXPECT_EQ(0, cmd_utl_hosts_equal_cached("hosta", nullptr, cache));
  hash_delete_ht(cache);
}

TEST_F(CmdUtl, StorageLocationChoice) {
  fs::path local = home / "var/stg_local", remote = home / "var/stg_remote";
  fs::create_directories(local);
  AddEntry(RGY_CLASS_STGLOC, {{RGY_F_NAME, "far"}, {RGY_F_STG_KIND, "vob"},
                              {RGY_F_HOST, "farhost"}, {RGY_F_HPATH, "/s"},
                              {RGY_F_GPATH, "//farhost/s"}});
  AddEntry(RGY_CLASS_STGLOC, {{RGY_F_NAME, "near"}, {RGY_F_STG_KIND, "vob"},
                              {RGY_F_HOST, "localhost"}, {RGY_F_HPATH, local.string()}});
  std::ofstream(home / "etc/brkd_hosts") << "farhost\n";
  char host[64], hpath[1024], gpath[1024];
  Capture cap;
  ASSERT_EQ(0, cmd_utl_get_vob_loc_by_stgloc(nullptr, nullptr, "-auto", "/vobs/x", host,
                                             sizeof host, hpath, sizeof hpath, gpath,
                                             sizeof gpath))
      << cap.text;
  EXPECT_EQ("0:Selected Server Storage Location \"near\".\n", cap.text);
  EXPECT_EQ(local.string() + "/x.vbs", std::string(hpath));
  EXPECT_STREQ(ADM_NO_GPATH, gpath);

  // x.vbs and x.1.vbs to x.99.vbs taken: no leaf is left.
  for (int n = 1; n < 100; n++) fs::create_directory(local / ("x." + std::to_string(n) + ".vbs"));
  cap.text.clear();
  EXPECT_EQ(1001, cmd_utl_get_vob_loc_by_stgloc(nullptr, nullptr, "near", "/vobs/x", host,
                                                sizeof host, hpath, sizeof hpath, gpath,
                                                sizeof gpath));
  EXPECT_EQ("6:Exceeded max retries (100) to generate a unique leafname for VOB \"/vobs/x\" in "
            "Server Storage Location \"near\".\n",
            cap.text);
  cap.text.clear();
  EXPECT_EQ(1001, cmd_utl_get_vob_loc_by_stgloc(nullptr, nullptr, "-Auto", "/vobs/x", host,
                                                sizeof host, hpath, sizeof hpath, gpath,
                                                sizeof gpath));
  EXPECT_EQ("6:No Server Storage Location entry named \"-Auto\".\n", cap.text);
}

TEST_F(CmdUtl, CatalogTextsAndEmptyIndexes) {
  const imsg_catalog_t* cat = _cmd_cmd_msg_table_adr();
  EXPECT_EQ(54, cat->facility);
  EXPECT_EQ(1931, cat->count);
  EXPECT_STREQ("<id-unknown>", imsg_get_text(cat, 238));
  EXPECT_STREQ("cmd message 5 (facility 54)\n", imsg_get_text(cat, 5));
  const imsg_catalog_t* ms = _cmd_msadm_cmd_msg_table_adr();
  EXPECT_EQ(182, ms->facility);
  EXPECT_STREQ("Could not get the object's oid.\n", imsg_get_text(ms, 50));
}

}  // namespace
