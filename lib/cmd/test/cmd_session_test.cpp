// The session commands through tolvtool (help, man, parsers, shell, file),
// mounting through tolvtool_kfs over the recording file-system driver, and
// the option, rule and record services they stand on.
#include "cmd/cmd_utl_session.h"
#include "cmd/mntrpc.h"
#include "kfs/kfs.h"
#include "ks/stg.h"
#include "tbs/file_type.h"
#include "testing/msadm_fake.h"
#include "testing/snapshot_view.h"
#include "testing/support.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"
#include "xdr2/rgy.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

tv_testing::RunResult tool(const std::vector<std::string>& args, std::vector<std::string> env = {},
                           const char* program = "tolvtool") {
  bool test_program = std::string(program) != "tolvtool";
  std::vector<std::string> argv{
      (test_program ? tv_testing::test_bin_dir() : tv_testing::bin_dir()) + "/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("TOLVANE_EDITION=full");
  return tv_testing::run(argv, "", env);
}

using tv_testing::read_file;

const char kRenameUsage[] =
    "Usage: rename [-c comment | -cfile pname | -cq | -cqe | -nc] [-acquire]\n"
    "            old-object-selector new-object-selector\n";
const char kMountUsage[] = "Usage: mount {[-persistent] [-options mount-options] vob-tag | -all}\n";

class CmdSession : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
};

TEST_F(CmdSession, HelpListsUsagesInTableOrder) {
  auto r = tool({"help"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Usage: help  [-graphical] | [command-name]\n"
                        "Usage: man [command-name]\n"
                        "Usage: quit\n"
                        "Usage: cd [dir-pname]\n"
                        "Usage: pwd\n"
                        "Usage: shell [command [args...]]\n",
                        0),
            0u)
      << r.out.substr(0, 400);
  for (const char* hidden : {"abspath", "dump", "setevent", "findfixes", "serveradmin"})
    EXPECT_EQ(r.out.find(std::string("Usage: ") + hidden + " "), std::string::npos) << hidden;

  struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"help", "abspath"}, 0, "Usage: abspath pname...\n", ""},
      {{"abspath", "-help"}, 0, "", ""},
      {{"help", "frob"},
       2,
       "",
       "tolvtool: Error: Unrecognized command: \"frob\"\n"
       "Usage: help  [-graphical] | [command-name]\n"},
      {{"help", "co"}, 0, "", ""},
      {{"rename"},
       2,
       "",
       std::string("tolvtool: Error: Object selector required.\n"
                   "tolvtool: Error: Object selector required.\n") +
           kRenameUsage},
      {{"mount"},
       2,
       "",
       std::string("tolvtool: Error: VOB tag must be specified.\n") + kMountUsage},
      {{"mount", "-options"},
       2,
       "",
       std::string("tolvtool: Error: String required.\n") + kMountUsage},
      {{"mount", "-all", "t"},
       2,
       "",
       "tolvtool: Error: Unexpected argument: \"t\"\n" + std::string(kMountUsage)},
      {{"pwd", "x"}, 2, "", "tolvtool: Error: Unexpected argument: \"x\"\nUsage: pwd\n"},
  };
  for (auto& c : cases) {
    auto got = tool(c.args);
    EXPECT_EQ(got.status, c.status) << c.args[0] << " " << got.err;
    if (c.args == std::vector<std::string>{"help", "co"}) {
      EXPECT_EQ(got.out.rfind("Usage: checkout | co ", 0), 0u) << got.out;
      continue;
    }
    EXPECT_EQ(got.out, c.out) << c.args[0];
    EXPECT_EQ(got.err, c.err) << c.args[0];
  }
}

TEST_F(CmdSession, ManOpensPagesThroughTheLauncher) {
  fs::path log = home / "viewer.log";
  fs::path viewer = home / "viewer.sh";
  std::ofstream(viewer) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> '" << log.string()
                        << "'; done\n";
  fs::permissions(viewer, fs::perms::owner_all);
  std::vector<std::string> env{"TOLVANE_HELP_VIEWER=" + viewer.string()};
  const std::string ref = "[" + home.str() + "/doc/cmd_ref/topics/";
  struct {
    std::vector<std::string> args;
    int status;
    std::string opened;  // empty: the launcher is not called
  } cases[] = {
      {{"man"}, 0, ref + "intro.htm]\n"},
      {{"man", "lsvt"}, 0, ref + "tt_lsvtree.htm]\n"},
      {{"man", "-g", "foo"}, 0, ref + "foo.htm]\n"},
      {{"man", "contents"}, 0, "[" + home.str() + "/doc/help/index.htm]\n"},
      {{"man", "../x;y"}, 2, ""},
      {{"man", "a b"}, 2, ""},
      {{"help", "-graphical", "ls"}, 0, "[" + home.str() + "/doc/help/index.htm]\n"},
  };
  for (auto& c : cases) {
    fs::remove(log);
    auto r = tool(c.args, env);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_EQ(read_file(log), c.opened) << c.args.back();
    if (c.opened.empty()) {
      EXPECT_EQ(r.err, "tolvtool: Error: Unable to find help file: \"" + c.args.back() + "\".\n");
    }
  }
  // A viewer that fails is reported; without any viewer the path is shown.
  auto failed = tool({"man", "lsvt"}, {"TOLVANE_HELP_VIEWER=/bin/false"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.err, "tolvtool: Error: QORH Help command invocation failure.\n");
}

TEST_F(CmdSession, ShellClearsTheProductVariables) {
  auto r = tool({"shell", "echo \"[$TOLVANE_PN][$TOLVANE_CMDLINE][$KEEP]\""},
                {"TOLVANE_PN=x", "KEEP=k", "SHELL=/bin/sh"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[][][k]\n");
  // Operands are joined with one blank into one command text.
  auto joined = tool({"shell", "echo", "a  b"}, {"SHELL=/bin/sh"});
  EXPECT_EQ(joined.out, "a b\n");
  EXPECT_EQ(tool({"shell", "exit 3"}, {"SHELL=/bin/sh"}).status, 2);
  auto pwd = tool({"pwd"});
  EXPECT_EQ(pwd.status, 0);
  EXPECT_EQ(pwd.out, fs::current_path().string() + "\n");
  EXPECT_EQ(tool({"cd", (home / "nowhere").string()}).status, 2);
}

TEST_F(CmdSession, FileReportsTheRuleCandidates) {
  fs::create_directories(home / "magic");
  std::ofstream(home / "magic" / "a.magic") << "# rules\n"
                                            << "c_source text_file : -name *.c -text\n"
                                            << "directory : -dir\n"
                                            << "broken line\n"
                                            << "compressed_file binary : -binary\n";
  std::ofstream(home / "x.c") << "int x;\n";
  std::vector<std::string> env{"MAGIC_PATH=" + (home / "magic").string()};
  auto r = tool({"file", "-all", (home / "x.c").string(), home.str()}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            (home / "x.c").string() + ": c_source text_file\n" + home.str() + ": directory\n");
  auto missing = tool({"file", "-invob"}, env);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "tolvtool: Error: Pathname required.\n"
            "tolvtool: Error: Element pathname required.\n"
            "Usage: file [-invob pname ] [-all] pname...\n");
}

TEST(CmdSessionRules, AutoCreateRulesParse) {
  stg_area_t area = stg_create_area(0);
  struct {
    const char* text;
    int rc;
    const char *name, *super, *manager;
    int merge, ptime;
  } cases[] = {
      {"--mkeltype.t.-merge_never.text_file.-ptime", 0, "t", "text_file", nullptr, 2, 1},
      {"--mkeltype.t.file.mgr.-merge_user", 0, "t", "file", "mgr", 1, 0},
      {"--mkeltype.t.file.-merge_copy.-merge_user", 0, "t", "file", nullptr, 1, 0},
      {"--mkeltype.t", 1001, nullptr, nullptr, nullptr, 0, 0},
      {"--mkeltype.", 1001, nullptr, nullptr, nullptr, 0, 0},
      {"--mkeltype.a.b.c.d", 1001, nullptr, nullptr, nullptr, 0, 0},
      {"text_file", 1002, nullptr, nullptr, nullptr, 0, 0},
  };
  for (auto& c : cases) {
    char *name = nullptr, *super = nullptr, *manager = nullptr;
    int merge = -1, ptime = -1;
    testing::internal::CaptureStderr();
    int rc = cmd_utl_parse_mkeltype_spec(c.text, area, &name, &super, &manager, &merge, &ptime);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(rc, c.rc) << c.text;
    if (rc == 1002) {
      EXPECT_EQ(err, "") << c.text;
    }
    if (rc != 0) continue;
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(super, c.super);
    EXPECT_STREQ(manager, c.manager);
    EXPECT_EQ(merge, c.merge) << c.text;
    EXPECT_EQ(ptime, c.ptime) << c.text;
  }
  // Without an area the rule cannot be read: 1072.
  testing::internal::CaptureStderr();
  EXPECT_EQ(cmd_utl_parse_mkeltype_spec("--mkeltype.t.f", nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr),
            1072);
  testing::internal::GetCapturedStderr();
  stg_free_area(area);
}

TEST(CmdSessionRules, MountOptionsMatchByName) {
  kfs_mount_args_t req{"/s", "/vobs/t", "-t kfs",
                       "uuid=U,timeo=0x10,actimeo=30,acregmin=5,nosuidx,retrans=010"};
  EXPECT_EQ(hasmntopt(&req, "nosuid"), nullptr);
  EXPECT_EQ(hasmntopt(&req, "suid"), nullptr);
  EXPECT_STREQ(hasmntopt(&req, "acregmin"), "acregmin=5");
  EXPECT_EQ(mntrpc_mount_num_opt("timeo", &req), 16);
  EXPECT_EQ(mntrpc_mount_num_opt("retrans", &req), 8);
  EXPECT_EQ(mntrpc_mount_num_opt("acregmax", &req), 0);
  char* uuid = mntrpc_mount_str_opt("uuid", &req);
  EXPECT_STREQ(uuid, "U");
  free(uuid);
  for (const char* bad : {"timeo", "timeo=", "timeo=x", "timeo=99999999999", "timeo=-1"}) {
    kfs_mount_args_t b{"/s", "/t", "-t kfs", bad};
    testing::internal::CaptureStderr();
    EXPECT_EQ(mntrpc_mount_num_opt("timeo", &b), 0) << bad;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("bad numeric option '") + bad + "'\n"), std::string::npos)
        << err;
  }
}

// A registered repository and its tag, storage folder made, for mounting.
class CmdMount : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  std::string state = (home / "kfs.state").string();
  std::string replica = "11111111-2222-3333-4444-555555555555";
  std::string family = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

  void Add(int32_t cls, const std::vector<std::pair<int32_t, std::string>>& fields) {
    rgy_entry_t e = nullptr;
    ASSERT_EQ(0, rgy_create_entry(cls, nullptr, &e));
    if (cls == RGY_CLASS_VOB_TAG) {
      const char* region = nullptr;
      ASSERT_EQ(0, rgy_get_default_region(&region));
      ASSERT_EQ(0, rgy_setstring_in_entry(e, RGY_F_REGION, region));
    }
    int32_t st = 0;
    for (auto& f : fields)
      if (st == 0) st = rgy_setstring_in_entry(e, f.first, f.second.c_str());
    if (st == 0) st = rgy_add_entry(cls, e);
    rgy_delete_entry(&e);
    ASSERT_EQ(st, 0) << rgy_last_error();
  }
  void Register(const std::string& tag, const std::string& access, const std::string& options) {
    std::string stg = (home / "t.vbs").string();
    fs::create_directories(stg);
    Add(RGY_CLASS_VOB_OBJECT, {{RGY_F_REPLICA_UUID, replica},
                               {RGY_F_FAMILY_UUID, family},
                               {RGY_F_HOST, "h1"},
                               {RGY_F_HPATH, stg},
                               {RGY_F_GPATH, stg}});
    Add(RGY_CLASS_VOB_TAG, {{RGY_F_NAME, tag},
                            {RGY_F_GPATH, stg},
                            {RGY_F_ACCESS, access},
                            {RGY_F_MOUNT_OPTS, options},
                            {RGY_F_REPLICA_UUID, replica}});
  }
  tv_testing::RunResult Mount(const std::vector<std::string>& args) {
    return tool(args, {"TOLVANE_KFS_STATE=" + state, "HOME=" + home.str()}, "tolvtool_kfs");
  }
  // The records the driver keeps.
  std::vector<std::vector<uint8_t>> Records() {
    std::string all = read_file(state);
    std::vector<std::vector<uint8_t>> out;
    size_t at = 0;
    while (all.size() - at >= 4) {
      auto* p = reinterpret_cast<const uint8_t*>(all.data() + at);
      uint32_t n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
      out.emplace_back(p + 4, p + 4 + n);
      at += 4 + n;
    }
    return out;
  }
};

TEST_F(CmdMount, MountRecordCarriesTheOptions) {
  Register("/vobs/t", "public", "uuid=" + replica + ",timeo=0x10,actimeo=30,acregmin=5");
  auto r = Mount({"mount", "-persistent", "/vobs/t"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "Mounting KFS filesystem /vobs/t.\n");
  auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  kfs_mount_rec_t rec;
  kfs_pool_entry_t pools[4];
  ASSERT_EQ(kfs_mount_rec_decode(recs[0].data(), recs[0].size(), &rec, pools, 4), 0);
  EXPECT_EQ(recs[0][0] | recs[0][1] << 8 | recs[0][2] << 16 | recs[0][3] << 24, 0x00F8000C);
  EXPECT_EQ(rec.flags, unsigned{KFS_MNT_VOB | KFS_MNT_HARD});
  EXPECT_STREQ(rec.mount_point.text, "/vobs/t");
  EXPECT_EQ(rec.timeo, 16u);
  EXPECT_EQ(rec.acregmax, 30u);
  EXPECT_EQ(rec.acregmin, 5u);
  EXPECT_EQ(rec.acdirmax, 30u);
  EXPECT_EQ(rec.acdirmin, 30u);
  EXPECT_STREQ(rec.stg_abs.text, (home / "t.vbs").string().c_str());
  EXPECT_EQ(rec.replica_uuid[0], 0x11);
  EXPECT_EQ(rec.vob_uuid[0], 0xaa);
  EXPECT_EQ(read_file(home / ".tolvane_persistent_vobs"), "/vobs/t\n");

  auto again = Mount({"mount", "/vobs/t"});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.out, "/vobs/t is already mounted.\n");
  auto unknown = Mount({"mount", "/vobs/u"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "tolvtool: Error: /vobs/u is not a registered VOB tag.\n");

  auto off = Mount({"umount", "/vobs/t"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "Unmounting KFS filesystem /vobs/t.\n");
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(read_file(home / ".tolvane_persistent_vobs"), "");
  auto twice = Mount({"umount", "/vobs/t"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.out, "/vobs/t is not currently mounted.\n");
}

TEST_F(CmdMount, BadOptionsAndPrivateTags) {
  // "timeo" without a value: the bad-number message, and 0 in the record.
  Register("/vobs/t", "private", "uuid=" + replica + ",timeo");
  auto r = Mount({"mount", "/vobs/t"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "tolvtool: Error: bad numeric option 'timeo'\n");
  kfs_mount_rec_t rec;
  kfs_pool_entry_t pools[4];
  auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  ASSERT_EQ(kfs_mount_rec_decode(recs[0].data(), recs[0].size(), &rec, pools, 4), 0);
  EXPECT_EQ(rec.timeo, 0u);

  // A private tag whose options leave no room for ",nosuid" is refused
  // rather than mounted with set-id programs allowed.
  std::string stg = (home / "t.vbs").string();
  Add(RGY_CLASS_VOB_TAG, {{RGY_F_NAME, "/vobs/long"},
                          {RGY_F_GPATH, stg},
                          {RGY_F_ACCESS, "private"},
                          {RGY_F_MOUNT_OPTS, "uuid=" + replica + ",x=" + std::string(975, 'a')},
                          {RGY_F_REPLICA_UUID, replica}});
  auto refused = Mount({"mount", "/vobs/long"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("Unable to mount: "), std::string::npos) << refused.err;
  EXPECT_EQ(Records().size(), 1u);

  // Options on the command line are for the privileged user only.
  if (geteuid() != 0) {
    auto opts = Mount({"mount", "-options", "ro", "/vobs/t"});
    EXPECT_EQ(opts.status, 2);
    EXPECT_EQ(opts.err, "tolvtool: Error: Options may only be provided by root users\n");
  }
}

TEST_F(CmdMount, WithoutADriverAMountIsRefused) {
  Register("/vobs/t", "public", "uuid=" + replica);
  auto r = tool({"mount", "/vobs/t"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "Mounting KFS filesystem /vobs/t.\n");
  EXPECT_EQ(r.err.rfind("tolvtool: Error: Unable to mount: ", 0), 0u) << r.err;
}

}  // namespace

namespace {

// A repository made with tvvob create, a label type L1 in it.
class CmdSessionRepo : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  std::string storage;
  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    storage = (home / "var/p.vbs").string();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvvob", "create", "/vobs/p", storage});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "call", storage + "/db"},
                        "open\nstart 2 1\nobj_create 20 L1\nend\nclose\n");
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
};

TEST_F(CmdSessionRepo, RenameNamedObjects) {
  auto r = tool({"rename", "-nc", "lbtype:L1@/vobs/p", "lbtype:L2@/vobs/p"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Renamed label type from \"L1\" to \"L2\".\n");
  auto gone = tool({"rename", "-nc", "lbtype:L1@/vobs/p", "L3"});
  EXPECT_EQ(gone.status, 2);
  auto acquire = tool({"rename", "-nc", "-acquire", "lbtype:L2@/vobs/p", "L3"});
  EXPECT_EQ(acquire.status, 2);
  EXPECT_EQ(acquire.err,
            "tolvtool: Error: The -acquire option may only be specified with a global type.\n");
  // A repository's root directory is an element: not renamed.
  auto elem = tool({"rename", "-nc", "/vobs/p", "q"});
  EXPECT_EQ(elem.status, 2);
  EXPECT_NE(elem.err.find("Cannot perform operation for "), std::string::npos) << elem.err;
  EXPECT_NE(elem.err.find(": \"/vobs/p\".\n"), std::string::npos) << elem.err;
}

TEST_F(CmdSessionRepo, AutoCreateRuleMakesTheElementType) {
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/p", 0, &vob));
  stg_area_t area = stg_create_area(0);
  char* name = nullptr;
  uint32_t type = 0;
  testing::internal::CaptureStdout();
  int rc = cmd_utl_make_magic_eltype(&name, area, vob, "--mkeltype.t.-merge_never.text_file.-ptime",
                                     &type);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "Created element type \"t\".\n");
  EXPECT_STREQ(name, "t");
  uint32_t found = 0;
  EXPECT_EQ(0, vob_resolve_type(vob, 13, "t", 1, 1, &found));
  EXPECT_EQ(found, type);
  // The rules now pick the type that exists.
  fs::create_directories(home / "magic");
  std::ofstream(home / "magic" / "a.magic") << "--mkeltype.t.text_file t : -any\n";
  std::ofstream(home / "x.c") << "int x;\n";
  tv_testing::ScopedEnv magic("MAGIC_PATH", (home / "magic").string());
  const char* chosen = nullptr;
  EXPECT_EQ(0, cmd_utl_file_type(vob, (home / "x.c").c_str(), 0, nullptr, 0, area, &type, &chosen));
  EXPECT_STREQ(chosen, "t");
  // Without the rules' search path: message 995 and 1002.
  tv_testing::ScopedEnv none("MAGIC_PATH", std::string());
  testing::internal::CaptureStderr();
  EXPECT_EQ(1002,
            cmd_utl_file_type(vob, (home / "x.c").c_str(), 0, nullptr, 0, area, &type, &chosen));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can't pick element type because MAGIC_PATH EV is set to NULL.\n");
  stg_free_area(area);
  vob_ob_close_all();
}

// /vobs/a holding x.c: /main/0 to /main/2, and /main/dev/0 to /main/dev/2
// sprouted from /main/1; and y.c with /main/0 only; loaded into the copy area of the snapshot view
// "cv", where x.c is checked out on /main.  The support layer runs in
// cmd_probe from within the copy area.
class CmdSessionView : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  tv_testing::TempDir work{"cmdsessview"};
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  std::string area;
  uint32_t x = 0, dev = 0, co = 0;
  tbs_uuid_t view_uuid{};

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    fs::create_directories(home.lib() / "mgrs");
    fs::create_directory_symlink(
        fs::path(tv_testing::bin_dir()) / ".." / "lib" / "mgrs" / "text_file_delta",
        home.lib() / "mgrs" / "text_file_delta");
    std::string storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob));
    vob_event_info_get_curr(vob, nullptr, &ev);
    uint32_t root = 0, type = 0, dco = 0, dv = 0, brtype = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_EQ(0, vob_resolve_type(vob, 13, "text_file", 0, 0, &type));
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &dco));
    uint32_t y = 0;
    ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, dco, "x.c", type, &ev, &x, nullptr));
    ASSERT_EQ(0, vob_elem_create_cat_pname_update(vob, dco, "y.c", type, &ev, &y, nullptr));
    ASSERT_EQ(0, vob_utl_checkin(vob, nullptr, nullptr, root, branch_of(root), nullptr, 1, 0, 0, 0,
                                 1, 0, &ev, &dv));
    uint32_t main = branch_of(x);
    uint32_t v1 = NewVersion(main, "1\n");
    NewVersion(main, "2\n");
    ASSERT_EQ(0, vob_brtype_create(vob, "dev", 0, &ev, &brtype));
    ASSERT_EQ(0, vob_elem_create_branch(vob, v1, brtype, &ev, &dev));
    NewVersion(dev, "d1\n");
    NewVersion(dev, "d2\n");
    area = (work / "ws").string();
    std::string stg = (work / "cv.vws").string();
    ASSERT_EQ(0, tv_testing::make_snapshot_view(stg, "cv", area, work / "cs",
                                                "element * /main/LATEST\nload /a\n", &view_uuid))
        << view_last_error();
    const std::string xc = area + "/a/x.c";
    ASSERT_EQ(0, vob_utl_checkout_pvt(vob, xc.c_str(), xc.c_str(), x, main, 0, "cv", VOB_CO_NDATA,
                                      nullptr, 0, &ev, nullptr, nullptr, 0, &co));
    vob_ob_close_all();
  }
  void TearDown() override { vob_ob_close_all(); }
  uint32_t branch_of(uint32_t elem) {
    uint32_t b = 0;
    EXPECT_EQ(0, vob_elem_get_main_branch(vob, elem, &b));
    return b;
  }
  uint32_t NewVersion(uint32_t branch, const std::string& text) {
    fs::path f = work / "data";
    uint32_t c = 0, v = 0;
    EXPECT_EQ(0, vob_utl_checkout_pvt(vob, f.c_str(), f.c_str(), x, branch, 0, nullptr, 0, nullptr,
                                      0, &ev, nullptr, nullptr, 0, &c));
    fs::remove(f);
    std::ofstream(f) << text;
    EXPECT_EQ(
        0, vob_utl_checkin(vob, f.c_str(), nullptr, x, branch, nullptr, 1, 0, 0, 0, 1, 0, &ev, &v));
    return v;
  }
  tv_testing::RunResult Probe(const std::string& lines) {
    vob_ob_close_all();
    return tv_testing::run({tv_testing::test_bin_dir() + "/cmd_probe"}, lines, {},
                           std::chrono::seconds(60), area + "/a");
  }
};

// The merge set-up over the real element (a snapshot view names versions
// by their selectors, -version): a checked-in target, insertion of a range,
// and an arrow that is already there.
TEST_F(CmdSessionView, MergeSetupOverARealHistory) {
  auto r = Probe("merge -to y.c -version /main/0\n");
  EXPECT_EQ(r.out,
            "Redirecting output of merger to a private file because the specified target "
            "\"y.c\" is not a checked out version.\n"
            "merge 1001 base= contribs= vers=0 dir=0 arrows=0 target_co=0\n");
  EXPECT_EQ(r.err,
            "Unable to create a merge arrow because the result of the merger is not a VOB "
            "version object.\n"
            "Unable to merge to target \"y.c\".\n");
  // -insert a b: one contributor, b; the base is a's predecessor.
  r = Probe("merge -insert -to x.c -version /main/dev/1 /main/dev/2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "merge 0 base=" + area + "/a/x.c@@/main/dev/0 contribs=" + area +
                       "/a/x.c@@/main/dev/2,x.c vers=1 dir=0 arrows=0 target_co=1\n");
  // An arrow from /main/dev/1 to the checkout: refused, then replaced.
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  uint32_t d1 = 0, link = 0;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, x, "/main/dev/1", &d1));
  ASSERT_EQ(0, vob_hlink_create_wk(vob, d1, vob, co, VOB_WKOBJ_HLTYPE_MERGE, nullptr, nullptr, &ev,
                                   &link));
  r = Probe("merge -to x.c -version /main/dev/1\nmerge -replace -to x.c -version /main/dev/1\n");
  EXPECT_EQ(r.err, "Already a merge from version \"/main/dev/1\" to \"x.c\".\n");
  EXPECT_EQ(0u, r.out.find("merge 1001 ")) << r.out;
  EXPECT_NE(r.out.find("\nRemoved merge from \"/main/dev/1\" to \"x.c\".\nmerge 0 "),
            std::string::npos)
      << r.out;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  uint32_t found = 0;
  EXPECT_NE(0, vob_ver_find_merge(vob, d1, co, &found));
}

// The probe's other rows of this layer over the same repository: an
// element type from an auto-create rule, a mastership request (the
// replica service is not available here), and the view's checkouts.
TEST_F(CmdSessionView, ProbeRowsOfCheckoutsTypesAndMastership) {
  char uuid[64] = "";
  ASSERT_EQ(0, tbs_uuid_to_str(&view_uuid, uuid, sizeof uuid));
  auto r = Probe(
      "mkeltype /vobs/a --mkeltype.t2.text_file\n"
      "rfm x.c /main/1\n"
      "find_ckouts /vobs/a " +
      std::string(uuid) +
      "\n"
      "find_ckouts /vobs/a 8b040afc-2893-4937-82e6-80f00193155e\n");
  EXPECT_EQ(r.out.rfind("Created element type \"t2\".\nmkeltype 0 name=t2\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nfind_ckouts 1085\nfind_ckouts 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nrfm 1003\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "Could not get a request handle.\n");
}

// A mastership request for a real version's branch, answered by the
// scripted service: the reply's status and the master replica's host.
TEST_F(CmdSessionView, MastershipRequestOfARealVersion) {
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  uint32_t v1 = 0, replica = 0, vob_obj = 0;
  ASSERT_EQ(0, vob_elem_idstr_to_version(vob, x, "/main/1", &v1));
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &replica));
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_VOB, &vob_obj));
  vob_replica_info_t info{};
  ASSERT_EQ(0, vob_replica_get_info(vob, replica, &info));
  auto& script = tv_testing::msadm_script();
  script = tv_testing::MsadmScript{};
  script.reply.words[3] = 1072;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int rc = cmd_utl_co_rfm_req(vob, nullptr, v1, replica, replica);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1072);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, std::string("The remote host does not support synchronous requests for "
                             "mastership.\nCheck msadm_log on host ") +
                     info.host + " for more info.\n");
  EXPECT_EQ(script.host, info.host);
  EXPECT_EQ(script.requests, 1);
  // The request names the repository, the replicas and the version by
  // their identifiers.
  auto oid_word = [&](uint32_t dbid) {
    tbs_oid_t oid;
    EXPECT_EQ(0, vob_obj_get_oid(vob, dbid, &oid));
    uint32_t w = 0;
    memcpy(&w, &oid, sizeof w);
    return w;
  };
  const uint32_t* w = script.request.words;
  EXPECT_EQ(w[0], 2u);
  EXPECT_EQ(w[1], oid_word(vob_obj));
  EXPECT_EQ(w[5], oid_word(replica));
  EXPECT_EQ(w[9], oid_word(replica));
  EXPECT_EQ(w[15], oid_word(v1));
}

}  // namespace
