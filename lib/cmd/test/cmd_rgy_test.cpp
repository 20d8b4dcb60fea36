// The registry commands through tolvtool over real repositories made by
// tvvob: tags and the mntrpc helpers, register/unregister, regions,
// lsvob/lsview, storage locations and site settings; another Unix user's
// refusals; the broker's host file under a kill.
#include "cmd/cmd_tag.h"
#include "testing/support.h"
#include "ks/date_fmt.h"
#include "view/view_stg.h"
#include "vob/vob.h"
#include "xdr2/brkd.h"
#include "xdr2/rgy.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The registry's add, with a script of 1026 answers for the retry tests.
static std::atomic<int> g_retry_answers{0};
static std::atomic<int> g_add_calls{0};
extern "C" int32_t rgy_add_entry(int32_t cls, rgy_entry_t entry) {
  using add_fn = int32_t (*)(int32_t, rgy_entry_t);
  static add_fn real = reinterpret_cast<add_fn>(dlsym(RTLD_NEXT, "rgy_add_entry"));
  if (cls == RGY_CLASS_VOB_TAG) {
    ++g_add_calls;
    if (g_retry_answers > 0) {
      --g_retry_answers;
      return RGY_ST_RETRY;
    }
  }
  return real(cls, entry);
}

namespace {

const char kSecret[] = "s3cret-pw";

tv_testing::RunResult tool(const std::vector<std::string>& args, const std::string& input = "",
                           std::vector<std::string> env = {}) {
  std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("TOLVANE_EDITION=full");
  return tv_testing::run(argv, input, env);
}

tv_testing::RunResult tvrgy(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv{tv_testing::bin_dir() + "/tvrgy"};
  argv.insert(argv.end(), args.begin(), args.end());
  return tv_testing::run(argv, input);
}

// The replica identifier "<head>-0000-4000-8000-<i in 12 hex digits>".
std::string numbered_uuid(const char* head, int i) {
  char buf[48];
  snprintf(buf, sizeof buf, "%s-0000-4000-8000-%012x", head, i);
  return buf;
}

using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::write_file;

// Two repositories, /vobs/p and /vobs/q (tags in the default region), a
// region "eng" and a tag-registry password.
class CmdRgy : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  std::string p, q;

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    chmod(home.path().c_str(), 0755);
    p = (home / "var/p.vbs").string();
    q = (home / "var/q.vbs").string();
    for (auto& [tag, stg] : {std::pair{"/vobs/p", p}, std::pair{"/vobs/q", q}}) {
      auto r = tv_testing::run({tv_testing::bin_dir() + "/tvvob", "create", tag, stg});
      ASSERT_EQ(0, r.status) << r.out << r.err;
    }
    ASSERT_EQ(0, tvrgy({"passwd"}, std::string(kSecret) + "\n").status);
    auto r = tool({"mkregion", "-tag", "eng"});
    ASSERT_EQ(0, r.status) << r.err;
  }
  void TearDown() override { vob_ob_close_all(); }

  // A third repository whose default-region tag is taken away, so that it
  // may be tagged again there.
  std::string Untagged() {
    std::string r = (home / "var/r.vbs").string();
    auto made = tv_testing::run({tv_testing::bin_dir() + "/tvvob", "create", "/vobs/r", r});
    EXPECT_EQ(0, made.status) << made.err;
    EXPECT_EQ(0, tvrgy({"remove", "vob_tag", "10", "/vobs/r", "default"}).status);
    return r;
  }
  std::string Tags() { return tvrgy({"dump", "vob_tag"}).out; }
};

TEST_F(CmdRgy, MktagRefusalsLeaveTheRegistryAsItWas) {
  auto made = tool({"mktag", "-vob", "-tag", "/vobs/a", "-region", "eng", p});
  ASSERT_EQ(made.status, 0) << made.err;
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // A second tag for the same repository in the region.
      {{"mktag", "-vob", "-tag", "/vobs/b", "-region", "eng", p},
       "tolvtool: Error: Unable to create the VOB tag \"/vobs/b\"\nThe VOB \"" + p +
           "\" already has a VOB\ntag \"/vobs/a\" within the \"eng\" region.\n"},
      // The tag exists, no -replace.
      {{"mktag", "-vob", "-tag", "/vobs/a", "-region", "eng", q},
       "tolvtool: Error: A VOB tag already exists for \"/vobs/a\"\nwithin the \"eng\" region.\n"},
      {{"mktag", "-vob", "-tag", "/vobs/x", "-host", "h", "-gpath", "//vobs/./x", "-region", "eng",
        q},
       "tolvtool: Error: VOB tag and global pathname cannot be the same.\n"},
      // The default region takes single-component tags only.
      {{"mktag", "-vob", "-tag", "/vobs/x", q},
       "tolvtool: Error: The VOB tag \"/vobs/x\" must be a single component pathname.\n"},
      {{"mktag", "-vob", "-tag", "/vobs/x", "-region", "nowhere", q},
       "tolvtool: Error: Invalid region: \"nowhere\".\n"},
      {{"mktag", "-vob", "-tag", "/vobs/x", "-region", "eng", (home / "nothing").string()},
       "tolvtool: Error: The VOB storage directory \"" + (home / "nothing").string() +
           "\" was not found.\n"},
      {{"mktag", "-vob", "-public", "-password", "wrong", "-tag", "/vobs/x", "-region", "eng", q},
       "tolvtool: Error: The tag-registry password was refused: registry access refused.\n"},
  };
  const std::string before = Tags();
  for (auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(r.status, 2) << c.args[3];
    EXPECT_EQ(r.err, c.err) << c.args[3];
    EXPECT_EQ(Tags(), before) << c.args[3];
  }
  auto pub = tool({"mktag", "-vob", "-public", "-password", kSecret, "-tag", "/vobs/x", "-region",
                   "eng", "-tcomment", "shared", "-options", "ro", q});
  EXPECT_EQ(pub.status, 0) << pub.err;
  auto ls = tool({"lsvob", "-long", "-region", "eng", "/vobs/x"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  EXPECT_TRUE(
      contains(ls.out, "Tag: /vobs/x \"shared\"\n  Global path: " + q + "\n  Server host: "))
      << ls.out;
  EXPECT_TRUE(contains(ls.out, "  Access: public\n  Mount options: ro\n  Region: eng\n")) << ls.out;
}

TEST_F(CmdRgy, ReplaceKeepsTheOldTagWhenTheNewOneFails) {
  std::string r = Untagged();
  ASSERT_EQ(tool({"mktag", "-vob", "-tag", "/solo", r}).status, 0);
  // p already has a tag in the default region: the new entry cannot go in,
  // and the old one comes back.
  auto refused = tool({"mktag", "-vob", "-replace", "-tag", "/solo", p});
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(contains(refused.err, "already has a VOB\n")) << refused.err;
  auto ls = tool({"lsvob", "/solo"});
  EXPECT_EQ(ls.status, 0) << ls.err;
  EXPECT_EQ(ls.out, "* /solo                " + r + " private\n");
  auto replaced = tool({"mktag", "-vob", "-replace", "-tag", "/solo", "-tcomment", "again", r});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_TRUE(contains(tool({"lsvob", "-long", "/solo"}).out, "Tag: /solo \"again\"\n"));
  // Tags in the default region count as mounted here.
  auto mounted = tool({"rmtag", "-vob", "/solo"});
  EXPECT_EQ(mounted.status, 2);
  EXPECT_EQ(mounted.err, "tolvtool: Error: /solo is still mounted.  Please unmount it first.\n");
}

TEST_F(CmdRgy, RmtagRemovesOnlyTheNamedTag) {
  ASSERT_EQ(tool({"mktag", "-vob", "-tag", "/vobs/a", "-region", "eng", p}).status, 0);
  auto r = tool({"rmtag", "-vob", "-region", "eng", "/vobs/a", "/vobs/zz"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tolvtool: Error: /vobs/zz is not a registered VOB tag.\n");
  std::string tags = Tags();
  EXPECT_FALSE(contains(tags, "/vobs/a")) << tags;
  // The repository's tag in the default region stays.
  EXPECT_TRUE(contains(tags, "/vobs/p")) << tags;
  // Public tags need the password.
  ASSERT_EQ(tool({"mktag", "-vob", "-public", "-password", kSecret, "-tag", "/vobs/a", "-region",
                  "eng", p})
                .status,
            0);
  EXPECT_EQ(tool({"rmtag", "-vob", "-region", "eng", "/vobs/a"}).status, 2);
  EXPECT_TRUE(contains(Tags(), "/vobs/a"));
  EXPECT_EQ(tool({"rmtag", "-vob", "-region", "eng", "-password", kSecret, "/vobs/a"}).status, 0);
  EXPECT_FALSE(contains(Tags(), "/vobs/a"));
}

// mktag and rmtag killed half way through their registry write leave the
// tags as they were, and the next one completes; two shells making tags
// at once lose none of them.
TEST_F(CmdRgy, KilledAndConcurrentMktagsLoseNothing) {
  const std::string stg = (home / "var/m.vbs").string();
  fs::create_directories(stg);
  auto uuid = [](int i) { return numbered_uuid("33333333", i); };
  auto mktag = [&](int i) {
    return std::vector<std::string>{"mktag",   "-vob", "-tag",  "/vobs/m" + std::to_string(i),
                                    "-region", "eng",  "-uuid", uuid(i),
                                    stg};
  };
  auto killed = [&](const std::vector<std::string>& args, const char* point) {
    return tool(args, "", {std::string("TVANE_FAULT_POINT=") + point}).status == 128 + SIGKILL;
  };
  const std::vector<std::string> rm0{"rmtag", "-vob", "-region", "eng", "/vobs/m0"};
  ASSERT_EQ(tool(mktag(0)).status, 0);
  const std::string before = Tags();
  // An add torn half way through its record, then the writes of the whole
  // file that follow it.
  EXPECT_TRUE(killed(mktag(1), "rgy.append.mid"));
  EXPECT_EQ(Tags(), before);
  EXPECT_TRUE(killed(rm0, "rgy.write.mid"));
  EXPECT_EQ(Tags(), before);
  EXPECT_TRUE(killed(rm0, "rgy.write.before_rename"));
  EXPECT_EQ(Tags(), before);
  ASSERT_EQ(tool(mktag(1)).status, 0);
  EXPECT_EQ(tool({"lsvob", "-short", "-region", "eng", "/vobs/m*"}).out, "/vobs/m0\n/vobs/m1\n");
  // A removal torn half way.
  const std::string two = Tags();
  EXPECT_TRUE(killed(rm0, "rgy.append.mid"));
  EXPECT_EQ(Tags(), two);

  const int kEach = 15;
  std::vector<std::unique_ptr<tv_testing::Background>> shells;
  for (int w = 0; w < 2; w++) {
    std::string script;
    for (int i = 0; i < kEach; i++) {
      const int n = 100 + w * kEach + i;
      script += "\"$0\" mktag -vob -tag /vobs/m" + std::to_string(n) + " -region eng -uuid " +
                uuid(n) + " \"$1\" >/dev/null || exit 1\n";
    }
    shells.push_back(std::make_unique<tv_testing::Background>(
        std::vector<std::string>{"/bin/sh", "-c", script, tv_testing::bin_dir() + "/tolvtool", stg},
        std::vector<std::string>{"TOLVANE_EDITION=full"}));
    ASSERT_TRUE(shells.back()->started());
  }
  for (auto& sh : shells) EXPECT_EQ(sh->wait(std::chrono::seconds(120)), 0);
  const std::string listed = tool({"lsvob", "-short", "-region", "eng", "/vobs/m1??"}).out;
  int made = 0;
  for (int n = 100; n < 100 + 2 * kEach; n++)
    made += contains(listed, "/vobs/m" + std::to_string(n) + "\n");
  EXPECT_EQ(made, 2 * kEach) << listed;
}

// Over a registry large enough to keep a key file, each mktag run reads the
// lines it needs through it: a new tag is appended, a taken tag and a tagged
// repository are refused as ever, and a run killed between the class file
// and its key file leaves its tag made and the next runs right.
TEST_F(CmdRgy, MktagOverALargeRegistryGoesThroughItsKeyFile) {
  const std::string stg = (home / "var/m.vbs").string();
  fs::create_directories(stg);
  auto uuid = [](int i) { return numbered_uuid("44444444", i); };
  const int kSeeded = 300;
  for (int i = 0; i < kSeeded; i++) {
    rgy_entry_t e;
    ASSERT_EQ(rgy_create_entry(RGY_CLASS_VOB_TAG, nullptr, &e), 0);
    rgy_setstring_in_entry(e, RGY_F_NAME, ("/vobs/t" + std::to_string(i)).c_str());
    rgy_setstring_in_entry(e, RGY_F_REGION, "eng");
    rgy_setstring_in_entry(e, RGY_F_REPLICA_UUID, uuid(i).c_str());
    rgy_setstring_in_entry(e, RGY_F_GPATH, stg.c_str());
    ASSERT_EQ(rgy_add_entry(RGY_CLASS_VOB_TAG, e), 0);
    rgy_delete_entry(&e);
  }
  const fs::path cls = home / "etc/rgy/vob_tag", keys = home / "etc/rgy/vob_tag.keys";
  ASSERT_TRUE(fs::exists(keys));
  auto mktag = [&](const std::string& tag, int replica) {
    return std::vector<std::string>{"mktag", "-vob",  "-tag",        tag, "-region",
                                    "eng",   "-uuid", uuid(replica), stg};
  };
  struct stat before, after;
  ASSERT_EQ(stat(cls.c_str(), &before), 0);
  auto r = tool(mktag("/vobs/new", 1000));
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(stat(cls.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "appended";
  r = tool(mktag("/vobs/t5", 1001));
  EXPECT_EQ(r.err,
            "tolvtool: Error: A VOB tag already exists for \"/vobs/t5\"\nwithin the \"eng\" "
            "region.\n");
  r = tool(mktag("/vobs/t5x", 5));
  EXPECT_EQ(r.err, "tolvtool: Error: Unable to create the VOB tag \"/vobs/t5x\"\nThe VOB \"" + stg +
                       "\" already has a VOB\ntag \"/vobs/t5\" within the \"eng\" region.\n");
  EXPECT_EQ(tool(mktag("/vobs/k", 1002), "", {"TVANE_FAULT_POINT=rgy.keys.before"}).status,
            128 + SIGKILL);
  EXPECT_EQ(tool({"lsvob", "-short", "-region", "eng", "/vobs/k"}).out, "/vobs/k\n");
  r = tool(mktag("/vobs/k", 1003));
  EXPECT_NE(r.err.find("A VOB tag already exists for \"/vobs/k\""), std::string::npos) << r.err;
  r = tool(mktag("/vobs/k2", 1004));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string listed = tool({"lsvob", "-short", "-region", "eng", "/vobs/*"}).out;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), kSeeded + 3) << listed;
  for (const char* tag : {"/vobs/new\n", "/vobs/k\n", "/vobs/k2\n", "/vobs/t299\n"})
    EXPECT_TRUE(contains(listed, tag)) << tag;
}

TEST_F(CmdRgy, HelperOutcomeCodes) {
  fs::path file = home / "plain";
  std::ofstream(file) << "x";
  tbs_uuid_t other{};
  ASSERT_EQ(0, tbs_uuid_create(&other));
  struct {
    const char* tag;
    std::string stg;
    const tbs_uuid_t* replica;
    int outcome;
  } cases[] = {
      {"", p, nullptr, MNTRPC_TAG_MISSING_ARG},
      {"no-slash", p, nullptr, MNTRPC_TAG_INVALID},
      {"/vobs/m", (home / "gone").string(), nullptr, MNTRPC_TAG_NOT_FOUND},
      {"/vobs/m", file.string(), &other, MNTRPC_TAG_NOT_DIR_CREATE},
      {"/vobs/p", p, nullptr, MNTRPC_TAG_EXISTS},
      {"/vobs/m", p, nullptr, MNTRPC_TAG_HAS_TAG},
  };
  for (auto& c : cases) {
    int outcome = -1;
    int st = mntrpc_register_vob_tag(c.stg.c_str(), nullptr, c.tag, "h", c.stg.c_str(), "default",
                                     nullptr, "", 0, 0, nullptr, 0, c.replica, &outcome);
    EXPECT_EQ(st, 1001) << c.tag << " " << c.outcome;
    EXPECT_EQ(outcome, c.outcome) << c.tag;
  }
  int outcome = -1;
  EXPECT_EQ(mntrpc_rmmount_tag_with_status("/vobs/none", "eng", nullptr, &outcome), 1001);
  EXPECT_EQ(outcome, MNTRPC_TAG_NOT_FOUND);
  EXPECT_EQ(mntrpc_rmmount_tag_with_status("/vobs/p", nullptr, nullptr, &outcome), 1001);
  EXPECT_EQ(outcome, MNTRPC_TAG_PRIVILEGE);
  char* opts[] = {const_cast<char*>("ro"), const_cast<char*>("suid")};
  char* safe[] = {const_cast<char*>("nosuid")};
  EXPECT_EQ(mntrpc_mount_options_need_priv(opts, 2), 1);
  EXPECT_EQ(mntrpc_mount_options_need_priv(safe, 1), 0);
  EXPECT_EQ(mntrpc_tag_export_id("ro,exportid=0x1f,rw"), 31);
  EXPECT_EQ(mntrpc_tag_export_id("exportid,exportid=x,exportid=7"), 7);
  EXPECT_EQ(mntrpc_tag_export_id("ro"), -1);
}

TEST_F(CmdRgy, RetriesOn1026TenTimesInAll) {
  std::string r = Untagged();
  for (auto [answers, status, calls] : {std::tuple{3, 0, 4}, std::tuple{10, 1001, 10}}) {
    g_retry_answers = answers;
    g_add_calls = 0;
    int outcome = -1;
    // One tag in each region: a repository has one tag per region.
    const char* tag = answers == 3 ? "/vobs/r1" : "/r2";
    const char* region = answers == 3 ? "eng" : "default";
    int st = mntrpc_mkmount_tag_with_status(r.c_str(), nullptr, tag, "h", r.c_str(), region,
                                            nullptr, "", 0, 0, nullptr, 0, &outcome);
    EXPECT_EQ(st, status) << answers;
    EXPECT_EQ(g_add_calls, calls) << answers;
    EXPECT_EQ(outcome, status ? MNTRPC_TAG_REGISTRY : MNTRPC_TAG_OK);
  }
  g_retry_answers = 0;
  EXPECT_TRUE(contains(Tags(), "/vobs/r1"));
  EXPECT_FALSE(contains(Tags(), "/r2"));
}

TEST_F(CmdRgy, ExportIdsRunOutAtTheRegionsLimit) {
  // 510 tags of the region hold every export ID but 7.
  std::string fixture;
  for (int id = 1; id <= 511; ++id) {
    if (id == 7) continue;
    tbs_uuid_t u{};
    char text[TBS_UUID_STR_SIZE];
    tbs_uuid_create(&u);
    tbs_uuid_to_str(&u, text, sizeof text);
    fixture += "10=/t/" + std::to_string(id) + "\t9=eng\t2=/x\t7=exportid=" + std::to_string(id) +
               ",ro\t16=" + text + "\n";
  }
  ASSERT_EQ(0, tvrgy({"add", "vob_tag", "-"}, fixture).status);
  std::string r = Untagged();
  EXPECT_EQ(0, cmd_mktag_register_vobtag("/vobs/e", r.c_str(), nullptr, "h", r.c_str(), "eng",
                                         nullptr, 0, nullptr, 0, 0, nullptr, 1, nullptr));
  char opts[256] = "";
  EXPECT_EQ(0, rgy_getstring_by_string(RGY_CLASS_VOB_TAG, nullptr, "eng", RGY_F_NAME, "/vobs/e",
                                       RGY_F_MOUNT_OPTS, sizeof opts, opts, nullptr));
  EXPECT_STREQ(opts, "exportid=7");
  // None left for the next repository.
  EXPECT_EQ(1001, cmd_mktag_register_vobtag("/vobs/f", q.c_str(), nullptr, "h", q.c_str(), "eng",
                                            nullptr, 0, nullptr, 0, 0, nullptr, 1, nullptr));
}

TEST_F(CmdRgy, RegionTagsAndRemoval) {
  std::string t32(32, 'r'), t33(33, 'r');
  struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"mkregion", "-tag", t32, "-tcomment", "long one"}, 0, "", ""},
      {{"mkregion", "-tag", t33},
       2,
       "",
       "tolvtool: Error: The region tag \"" + t33 + "\" is longer than 32 characters.\n"},
      {{"mkregion", "-tag", "eng"},
       2,
       "",
       "tolvtool: Error: A registry entry already exists for \"eng\".\n"},
      {{"mkregion", "-tag", "eng", "-replace", "-tcomment", "engineering"}, 0, "", ""},
      {{"lsregion", "-long", "eng", t32},
       0,
       // Registry order: eng went in again with -replace.
       "Tag: " + t32 + " \"long one\"\nTag: eng \"engineering\"\n",
       ""},
      {{"lsregion", "-short", "e*", "zz*"},
       2,
       "eng\n",
       "tolvtool: Error: No matching entries found for region tag \"zz*\".\n"},
      {{"mkregion", "-tag", "bare"}, 0, "", ""},
      {{"lsregion", "-long", "bare"}, 0, "Tag: bare\n", ""},
  };
  for (auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[2] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[2];
  }
  ASSERT_EQ(tool({"mktag", "-vob", "-tag", "/vobs/a", "-region", "eng", p}).status, 0);
  auto busy = tool({"rmregion", "-tag", "eng"});
  EXPECT_EQ(busy.status, 2);
  EXPECT_EQ(busy.err,
            "tolvtool: Error: Unable to remove region, there are VOB and/or view tags defined for "
            "that region. \n");
  auto all = tool({"rmregion", "-tag", "eng", "-rmall", "-password", kSecret});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_FALSE(contains(Tags(), "/vobs/a"));
  EXPECT_TRUE(contains(Tags(), "/vobs/p"));
  EXPECT_FALSE(contains(tool({"lsregion"}).out, "eng\n"));
}

TEST_F(CmdRgy, ListingsMarkActiveTagsAndShowMissingValues) {
  ASSERT_EQ(tool({"mktag", "-vob", "-tag", "/vobs/a", "-region", "eng", p}).status, 0);
  // A tag entry without its access and host keys, between two good ones.
  ASSERT_EQ(0,
            tvrgy({"add", "vob_tag", "-"},
                  "10=/vobs/hole\t9=eng\t2=/somewhere\t16=0a0b0c0d-0000-4000-8000-000000000001\n")
                .status);
  auto def = tool({"lsvob"});
  EXPECT_EQ(def.status, 0) << def.err;
  EXPECT_EQ(def.out,
            "* /vobs/p              " + p + " public\n* /vobs/q              " + q + " public\n");
  auto eng = tool({"lsvob", "-region", "eng"});
  EXPECT_EQ(eng.status, 0) << eng.err;
  // Another region's tags are never marked active.
  EXPECT_EQ(eng.out, "  /vobs/a              " + p +
                         " private\n  /vobs/hole           /somewhere "
                         "Missing Value\n");
  auto lng = tool({"lsvob", "-long", "-region", "eng", "/vobs/hole"});
  EXPECT_EQ(lng.status, 0) << lng.err;
  EXPECT_TRUE(contains(lng.out, "  Server host: Missing Value\n  Access: Missing Value\n"))
      << lng.out;
  EXPECT_TRUE(contains(lng.out, "No vob object entry exists for the vob tag \"/vobs/hole\"\n"));
  auto all = tool({"lsvob", "-short", "-region", "*"});
  EXPECT_EQ(all.out, "/vobs/p\n/vobs/q\n/vobs/a\n/vobs/hole\n");
  auto miss = tool({"lsvob", "/vobs/p", "/vobs/nope"});
  EXPECT_EQ(miss.status, 2);
  EXPECT_EQ(miss.out, "* /vobs/p              " + p + " public\n");
  EXPECT_EQ(miss.err, "tolvtool: Error: No matching entries found for vob tag \"/vobs/nope\".\n");
  auto stg = tool({"lsvob", "-short", "-region", "*", "-storage", p});
  EXPECT_EQ(stg.out, "/vobs/p\n/vobs/a\n");
  // The quick form asks the registry for the host's tags by name.
  std::string host = read_file("/proc/sys/kernel/hostname");
  host.erase(host.find_last_not_of("\n") + 1);
  auto quick =
      tool({"lsvob", "-short", "-region", "eng", "-host", host}, "", {"TOLVANE_RGY_QUICK=1"});
  EXPECT_EQ(quick.out, "/vobs/a\n") << quick.err;

  // -family: the tags of every replica of the family, here and elsewhere.
  char family[64] = "";
  ASSERT_EQ(0,
            rgy_getstring_by_string(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_HPATH, p.c_str(),
                                    RGY_F_FAMILY_UUID, sizeof family, family, nullptr));
  const std::string far = "0a0b0c0d-0000-4000-8000-0000000000f0";
  ASSERT_EQ(0, tvrgy({"add", "vob_object", "-"}, "2=/far/p.vbs\t3=farhost\t5=/far/p.vbs\t15=" +
                                                     std::string(family) + "\t16=" + far + "\n")
                   .status);
  ASSERT_EQ(0, tvrgy({"add", "vob_tag", "-"},
                     "2=/far/p.vbs\t3=farhost\t6=private\t9=eng\t10=/vobs/p_far\t16=" + far + "\n")
                   .status);
  auto fam = tool({"lsvob", "-short", "-region", "eng", "-family", family});
  EXPECT_EQ(fam.status, 0) << fam.err;
  EXPECT_EQ(fam.out, "/vobs/a\n/vobs/p_far\n");
  auto none = tool({"lsvob", "-family", far});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "tolvtool: Error: No matching entries found for uuid " + far + ".\n");

  // -graphical starts the console from the tool folder, the region one
  // argument, and answers with the console's exit status.
  fs::create_directories(home / "bin");
  const std::string words = (home / "console.words").string();
  const std::string console = (home / "bin" / "mmc.exe").string();
  write_file(console, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + words +
                          "'\nexit ${CONSOLE_EXIT:-0}\n");
  chmod(console.c_str(), 0755);
  const std::string msc = (home / "bin" / "tvadminconsole.msc").string();
  auto nav = tool({"lsvob", "-graphical"});
  EXPECT_EQ(nav.status, 0) << nav.err;
  EXPECT_EQ(read_file(words), "/s\n" + msc + "\n/vob_navigator\n");
  auto reg = tool({"lsvob", "-graphical", "-region", "eng"}, "", {"CONSOLE_EXIT=3"});
  EXPECT_NE(reg.status, 0);
  EXPECT_EQ(read_file(words), "/s\n" + msc + "\n/region:eng\n/vobtags\n");
}

TEST_F(CmdRgy, ViewTags) {
  std::string ws = (home / "ws1").string(), stg = ws + "/view.stg";
  auto made = tv_testing::run({tv_testing::bin_dir() + "/tvview", "mkview", "-tag", "v1", ws});
  ASSERT_EQ(made.status, 0) << made.err;
  auto tagged = tool({"mktag", "-view", "-tag", "v2", "-region", "eng", stg});
  EXPECT_EQ(tagged.status, 0) << tagged.err;
  EXPECT_EQ(tool({"lsview", "-short", "-region", "*"}).out, "v1\nv2\n");
  auto lng = tool({"lsview", "-long", "-region", "eng", "v2"});
  EXPECT_EQ(lng.status, 0) << lng.err;
  EXPECT_EQ(lng.out.rfind("Tag: v2\n  Global path: " + stg + "\n  Server host: ", 0), 0u)
      << lng.out;
  EXPECT_TRUE(contains(lng.out, "  Region: eng\n  Active: NO\n")) << lng.out;
  EXPECT_TRUE(contains(lng.out, "View server access path: " + stg + "\n")) << lng.out;
  auto props = tool({"lsview", "-properties", "v1"});
  EXPECT_TRUE(contains(props.out, "Properties: snapshot readwrite\nOwner: ")) << props.out;
  // The history lines come from the creation the storage keeps.
  view::ViewIdent id;
  std::string why;
  ASSERT_EQ(view::ident_read(ws + "/view.stg", &id, &why), 0) << why;
  char when[64] = "";
  ASSERT_EQ(date_fmt_token_date_time(id.created, sizeof when, when), 0);
  struct passwd* pw = getpwuid(geteuid());
  struct group* gr = getgrgid(getegid());
  ASSERT_TRUE(pw && gr);
  const std::string by =
      std::string(when) + " by " + pw->pw_name + "." + gr->gr_name + "@" + id.host + "\n";
  const std::string history = "Created " + by + "Last modified " + by + "Last accessed " + by;
  struct {
    std::vector<std::string> flags;
    std::string head;
  } forms[] = {
      {{"-properties"}, history + "Properties: snapshot readwrite\nOwner: "},
      // -age stands on its own (the parser refuses it with -properties).
      {{"-age"}, "Last accessed " + by + "Owner: "},
      {{"-properties", "-full"},
       history + "Text mode: unix\nProperties: snapshot readwrite\nOwner: "},
      {{"-properties", "-text_mode"}, history + "Text mode: unix\nOwner: "},
  };
  for (auto& f : forms) {
    std::vector<std::string> args{"lsview"};
    args.insert(args.end(), f.flags.begin(), f.flags.end());
    args.push_back("v1");
    auto r = tool(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // After the tag's own line.
    EXPECT_TRUE(contains(r.out, "/view.stg\n" + f.head)) << f.flags.back() << "\n" << r.out;
  }
  struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"lsview", "nosuch"},
       "tolvtool: Error: No matching entries found for view tag \"nosuch\".\n"},
      {{"lsview", "a/b"}, "tolvtool: Error: Invalid view tag: \"a/b\".\n"},
      {{"mktag", "-view", "-tag", "v3", (home / "var").string()},
       "tolvtool: Error: View storage directory path not found: \"" + (home / "var").string() +
           "\".\n"},
      // A view's caches: the view is looked up first; no view here has a
      // server keeping caches.
      {{"getcache", "-view", "v1"},
       "tolvtool: Error: Error from view_statistics: not available on this host\n"},
      {{"getcache", "-view", "-reset", "nosuch"},
       "tolvtool: Error: View tag not found: \"nosuch\".\n"},
      {{"setcache", "-view", "-cachesize", "4", "v1"},
       "tolvtool: Error: Error from view_set_values: Operation not supported\n"},
      {{"setcache", "-view", "-default", "nosuch"},
       "tolvtool: Error: View tag not found: \"nosuch\".\n"},
  };
  for (auto& c : refused) {
    auto r = tool(c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
  EXPECT_EQ(tool({"rmtag", "-view", "-region", "eng", "v2"}).status, 0);
  EXPECT_EQ(tool({"lsview", "-short", "-region", "*"}).out, "v1\n");
}

TEST_F(CmdRgy, RegisterOverAnExistingEntry) {
  auto again = tool({"register", "-vob", p});
  EXPECT_EQ(again.status, 2);
  EXPECT_EQ(again.err, "tolvtool: Error: A registry entry already exists for \"" + p + "\".\n");
  EXPECT_EQ(tool({"register", "-vob", "-replace", p}).status, 0);
  auto bad = tool({"unregister", "-vob", "-uuid", "xyz"});
  EXPECT_EQ(bad.err, "tolvtool: Error: Invalid unique identifier: \"xyz\".\n");
  EXPECT_EQ(tool({"unregister", "-vob", p}).status, 0);
  EXPECT_FALSE(contains(tvrgy({"dump", "vob_object"}).out, p));
  auto gone = tool({"unregister", "-vob", p});
  EXPECT_EQ(gone.status, 2);
  EXPECT_EQ(gone.err.rfind("tolvtool: Error: Unable to find a registry entry for VOB \"" + p, 0),
            0u)
      << gone.err;
  EXPECT_EQ(tool({"register", "-vob", p}).status, 0);
  // The older storage-location form.
  std::string dir = (home / "var").string();
  EXPECT_EQ(tool({"register", "-vobstorage", dir}).status, 0);
  EXPECT_TRUE(contains(tool({"lsstgloc"}).out, "  old-style-entry      " + dir + "\n"));
  EXPECT_EQ(tool({"unregister", "-vobstorage", dir}).status, 0);
  EXPECT_EQ(tool({"unregister", "-vobstorage", dir}).err,
            "tolvtool: Error: Unable find a registry entry for storage path \"" + dir + "\".\n");
}

TEST_F(CmdRgy, StorageLocations) {
  std::string s1 = (home / "s1").string(), d1 = (home / "d1").string();
  fs::create_directories(d1);
  auto made = tool({"mkstgloc", "-vob", "s1", s1});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out.rfind("Created and advertised Server Storage Location.\nHost-local path: ", 0),
            0u);
  EXPECT_TRUE(contains(made.out, "Global path:     " + s1 + "\n")) << made.out;
  EXPECT_TRUE(fs::is_directory(s1));
  struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, err;
  } cases[] = {
      {{"mkstgloc", "-view", "v0", s1},
       "",
       2,
       "",
       "tolvtool: Error: Existing Storage Location (\"" + s1 +
           "\" kind vob) doesn't match the requested kind view.\n"},
      // An existing plain directory: asked first; "no" changes nothing.
      {{"mkstgloc", "-view", "v1", d1},
       "no\n",
       0,
       "",
       "Advertise existing directory \"" + d1 + "\"?  (yes/[no]/abort) "},
      {{"mkstgloc", "-view", "v1", d1},
       "abort\n",
       2,
       "",
       "Advertise existing directory \"" + d1 +
           "\"?  (yes/[no]/abort) tolvtool: Error: Command aborted.\n"},
      {{"lsstgloc"}, "", 0, "  s1                   " + s1 + "\n", ""},
      {{"mkstgloc", "-view", "-force", "-comment", "views", "-ngpath", "v1", d1}, "", 0, "", ""},
      {{"lsstgloc", "-short", "-view"}, "", 0, "v1\n", ""},
      {{"lsstgloc", "nomatch"},
       "",
       2,
       "",
       "tolvtool: Error: No matching entries found for storage location \"nomatch\".\n"},
      {{"lsstgloc", "-region", "nowhere"},
       "",
       2,
       "",
       "tolvtool: Error: Invalid region: \"nowhere\".\n"},
  };
  for (auto& c : cases) {
    auto r = tool(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << r.err;
    if (c.args[0] != "mkstgloc" || c.status != 0) {
      EXPECT_EQ(r.out, c.out) << c.args[1];
    }
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
  }
  // An old-style entry of another region: its missing fields show as such.
  ASSERT_EQ(0, tvrgy({"add", "stgloc", "-"}, "2=/old/place\t21=vob\t9=eng\n").status);
  auto lng = tool({"lsstgloc", "-long", "-region", "eng"});
  EXPECT_EQ(lng.out,
            "Name: Missing Value \"old style entry\"\n  Type: VOB\n  Region: eng\n  Storage "
            "Location uuid: Missing Value\n  Global path: /old/place\n  Server host: Missing "
            "Value\n  Server host path: Missing Value\n\n");
  auto every = tool({"lsstgloc", "-region", "*"});
  EXPECT_TRUE(contains(every.out, "  old-style-entry      /old/place\n")) << every.out;
  EXPECT_TRUE(contains(every.out, "  v1                   ")) << every.out;
  EXPECT_EQ(tool({"lsstgloc", "-short", "-storage", d1}).out, "v1\n");
  EXPECT_EQ(tool({"rmstgloc", "-storage", d1}).status, 0);
  EXPECT_EQ(tool({"rmstgloc", "-region", "eng", "s1"}).status, 2);
  EXPECT_EQ(tool({"rmstgloc", "-all", "s1"}).status, 0);
  EXPECT_EQ(tool({"lsstgloc", "-region", "*"}).out, "  old-style-entry      /old/place\n");
}

TEST_F(CmdRgy, SiteSettings) {
  ASSERT_EQ(0, tvrgy({"add", "site", "-"}, "8=Mystery\t12=42\n8=Other\t12=1\n").status);
  struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"lssite"}, 0, "? Mystery=42\n", ""},
      {{"setsite", "  viewcachesize =  2048 "},
       0,
       "Set site-wide default ViewCacheSize=2048.\n",
       ""},
      {{"setsite", "ViewCacheSize=4096"},
       0,
       "Set site-wide default ViewCacheSize=4096 (was \"2048\").\n",
       ""},
      {{"setsite", "SiteName="}, 0, "Site-wide default SiteName was not previously set.\n", ""},
      {{"setsite", "Frob=1"},
       2,
       "",
       "tolvtool: Error: No site-wide default named \"Frob\" is known.\n(\"tolvtool lssite "
       "-inquire\" will show all supported site-wide defaults.)\n"},
      {{"setsite", "ServerLogLevel=3"},
       2,
       "",
       "tolvtool: Error: No site-wide default named \"ServerLogLevel\" is known.\n(\"tolvtool "
       "lssite -inquire\" will show all supported site-wide defaults.)\n"},
      {{"lssite"}, 0, "* ViewCacheSize=4096\n? Mystery=42\n", ""},
      {{"lssite", "-inquire"},
       0,
       "* ViewCacheSize=4096\n  DefaultTextMode=unix\n  SharedDerivedObjects=TRUE\n  "
       "RemoteAdmin=TRUE\n  InteropMode=FALSE\n  SiteName=\n? Mystery=42\n",
       ""},
      {{"lssite", "defaulttextmode"}, 0, "  DefaultTextMode=unix\n", ""},
      {{"setsite", "ViewCacheSize="},
       0,
       "Unset site-wide default ViewCacheSize (was \"4096\").\n",
       ""},
      {{"lssite"}, 0, "? Mystery=42\n", ""},
  };
  for (auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
  auto bad = tool({"setsite", "RemoteAdmin=maybe"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(contains(bad.err, "Could not set site-wide default RemoteAdmin")) << bad.err;
}

TEST_F(CmdRgy, AnotherUserIsRefusedAndNothingIsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as a second Unix user needs root (setpriv)";
  const std::string setpriv = "/usr/bin/setpriv";
  if (access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << setpriv;
  auto as_other = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                                  tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", {"TOLVANE_EDITION=full"});
  };
  fs::path rgy = home / "etc" / "rgy";
  auto snapshot = [&] {
    std::string all;
    for (auto& e : fs::directory_iterator(rgy))
      if (e.path().extension() != ".lock")
        all += e.path().filename().string() + read_file(e.path());
    return all;
  };
  const std::string before = snapshot();
  std::string s9 = (home / "s9").string();
  struct {
    std::vector<std::string> args;
    std::string err_part;
  } cases[] = {
      {{"setsite", "SiteName=x"}, "registry access refused"},
      {{"mkstgloc", "-vob", "s9", s9}, "registry access refused"},
      {{"mkregion", "-tag", "theirs"}, "rgy_add_entry"},
      {{"rmregion", "-tag", "eng"}, "rgy_remove_by_string"},
      {{"register", "-vob", "-replace", p}, ""},
      {{"unregister", "-vob", p}, ""},
  };
  for (auto& c : cases) {
    auto r = as_other(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0] << r.out;
    EXPECT_TRUE(contains(r.err, c.err_part)) << c.args[0] << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(s9));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(CmdRgy, RegistryServerTypeFromTheFirstFlag) {
  cmd_setrgysvrtype_args_t none{};
  EXPECT_EQ(cmd_setrgysvrtype(&none), 1001);
  cmd_setrgysvrtype_args_t args{};
  args.backup = 1;
  args.slave = 1;
  ASSERT_EQ(cmd_setrgysvrtype(&args), 0);
  EXPECT_EQ(read_file(home / "etc/rgy/server_type"), "3\n");
}

// ---- the broker's host file ----

class BrkdHost : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  fs::path file = home.etc() / BRKD_HOST_FILE;
};

TEST_F(BrkdHost, HostValuesAndTheRestartTable) {
  int32_t id = 0;
  EXPECT_EQ(BRKD_ST_NO_KNOB, brkd_knob_id_by_name("server_log_level", &id));
  ASSERT_EQ(0, brkd_knob_id_by_name_and_knoblet("ServerLogLevel", BRKD_KNOBLET_HOST, &id));
  EXPECT_EQ(BRKD_ST_NO_KNOB,
            brkd_knob_id_by_name_and_knoblet("ServerLogLevel", BRKD_KNOBLET_SITE, &id));
  int32_t vc = 0;
  ASSERT_EQ(0, brkd_knob_id_by_name("VIEW_CACHE_SIZE", &vc));
  EXPECT_EQ(0, brkd_knoblet_set_value_from_spelling(id, BRKD_KNOBLET_HOST, "3", nullptr));
  EXPECT_EQ(0, brkd_knoblet_set_value_from_spelling(vc, BRKD_KNOBLET_HOST, "2048", nullptr));
  EXPECT_EQ(BRKD_ST_BAD_VALUE,
            brkd_knoblet_set_value_from_spelling(vc, BRKD_KNOBLET_HOST, "12k", nullptr));
  char buf[64];
  int32_t set = 0;
  EXPECT_EQ(0, brkd_knoblet_get_value_spelling(id, BRKD_KNOBLET_HOST, &set, sizeof buf, buf));
  EXPECT_EQ(set, 1);
  EXPECT_STREQ(buf, "3");
  const char** names = nullptr;
  int32_t count = 0;
  ASSERT_EQ(0, brkd_restart_table(&names, &count));
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names[0], "ViewCacheSize");
  EXPECT_STREQ(names[1], "ServerLogLevel");
  free(names);
  EXPECT_EQ(read_file(file),
            "# Host settings of the broker; written by the product, one line each.\n"
            "value ViewCacheSize=2048\nvalue ServerLogLevel=3\nrestart ViewCacheSize\n"
            "restart ServerLogLevel\n");
  EXPECT_EQ(0, brkd_restart_table_clear());
  EXPECT_EQ(0, brkd_knoblet_unset_value(vc, BRKD_KNOBLET_HOST, nullptr));
  EXPECT_EQ(0, brkd_knoblet_get_value_spelling(vc, BRKD_KNOBLET_HOST, &set, sizeof buf, buf));
  EXPECT_EQ(set, 0);
  // A damaged file is refused, not half read.
  std::ofstream(file) << "value ServerLogLevel=3\nvalue Bogus=1\n";
  EXPECT_EQ(RGY_ST_BAD_FILE,
            brkd_knoblet_get_value_spelling(id, BRKD_KNOBLET_HOST, &set, sizeof buf, buf));
  EXPECT_TRUE(contains(rgy_last_error(), "line 2")) << rgy_last_error();
}

TEST_F(BrkdHost, AChildKilledWhileWritingLeavesThePreviousFileWhole) {
  int32_t id = 0;
  ASSERT_EQ(0, brkd_knob_id_by_name("ServerLogLevel", &id));
  ASSERT_EQ(0, brkd_knoblet_set_value_from_spelling(id, BRKD_KNOBLET_HOST, "2", nullptr));
  const std::string previous = read_file(file);
  for (const char* stage : {"rgy.write.mid", "rgy.write.before_rename"}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("TVANE_FAULT_POINT", stage, 1);
      _exit(brkd_knoblet_set_value_from_spelling(id, BRKD_KNOBLET_HOST, "9", nullptr));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << stage << " not reached";
    EXPECT_EQ(read_file(file), previous) << stage;
    // The next writer finds the file as it was and completes.
    char buf[16];
    int32_t set = 0;
    ASSERT_EQ(0, brkd_knoblet_get_value_spelling(id, BRKD_KNOBLET_HOST, &set, sizeof buf, buf));
    EXPECT_STREQ(buf, "2");
  }
  EXPECT_EQ(0, brkd_knoblet_set_value_from_spelling(id, BRKD_KNOBLET_HOST, "9", nullptr));
  std::vector<std::string> leftovers;
  for (auto& e : fs::directory_iterator(home.etc()))
    if (e.path().filename().string().find(".tmp") != std::string::npos)
      leftovers.push_back(e.path().string());
  EXPECT_TRUE(leftovers.empty()) << leftovers.front();
}

}  // namespace
