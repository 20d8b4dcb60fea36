// space and dospace through tolvtool over real repositories made by tvvob
// and a snapshot view made by tvview: generation, the per-file-system
// report, selection by host, tag and UUID, -all, stored data sets (missing,
// chosen by time, carrying warnings or foreign records), derived-object
// reports over data sets of many views, and a generation killed midway.
#include "adm/adm.h"
#include "adm/adm_rinfo.h"
#include "cmd/cmd_rinfo.h"
#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tv_testing::contains;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string uuid_text(const tbs_uuid_t& u) {
  char b[TBS_UUID_STR_SIZE] = "";
  tbs_uuid_to_str(&u, b, sizeof b);
  return b;
}

// Repositories /vobs/a and /vobs/b on this host, /vobs/far registered on
// another host, and a snapshot view v1.
struct World {
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  std::string a, b, view_stg;
  tbs_uuid_t a_uuid{}, b_uuid{}, far_uuid{};
  bool ok = false;
  std::string why;

  void build() {
    home.install_templates();
    chmod(home.path().c_str(), 0755);
    a = (home / "var/a.vbs").string();
    b = (home / "var/b.vbs").string();
    for (auto [tag, stg] : {std::pair{"/vobs/a", a}, std::pair{"/vobs/b", b}}) {
      auto r = tv_testing::run({tv_testing::bin_dir() + "/tvvob", "create", tag, stg});
      if (r.status != 0) return void(why = r.err);
    }
    if (vob_ob_stg_pname_to_replica_uuid(a.c_str(), &a_uuid) ||
        vob_ob_stg_pname_to_replica_uuid(b.c_str(), &b_uuid))
      return void(why = "no replica uuid");
    tbs_uuid_create(&far_uuid);
    std::string far = uuid_text(far_uuid);
    auto tag = tv_testing::run({tv_testing::bin_dir() + "/tvrgy", "add", "vob_tag", "-"},
                               "10=/vobs/far\t9=default\t6=public\t16=" + far + "\n");
    auto obj = tv_testing::run({tv_testing::bin_dir() + "/tvrgy", "add", "vob_object", "-"},
                               "3=farhost\t5=/far/a.vbs\t2=/far/a.vbs\t16=" + far + "\n");
    if (tag.status || obj.status) return void(why = tag.err + obj.err);
    std::string ws = (home / "ws1").string();
    auto v = tv_testing::run({tv_testing::bin_dir() + "/tvview", "mkview", "-tag", "v1", ws});
    if (v.status != 0) return void(why = v.err);
    view_stg = ws + "/view.stg";
    ok = true;
  }
};

class Space : public ::testing::Test {
 protected:
  static std::unique_ptr<World> w;

  static void SetUpTestSuite() {
    w = std::make_unique<World>();
    if (w->lockmgr.started()) w->build();
  }
  static void TearDownTestSuite() {
    vob_ob_close_all();
    w.reset();
  }
  void SetUp() override { ASSERT_TRUE(w && w->ok) << "the world could not be made: " << w->why; }

  static tv_testing::RunResult tool(const std::vector<std::string>& args,
                                    std::vector<std::string> env = {}) {
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("TOLVANE_EDITION=full");
    return tv_testing::run(argv, "", env);
  }

  // Writes a data set of the kind for the storage directly, as a host's
  // generator would, at time t.
  static void write_set(const std::string& stg, const tbs_uuid_t& u, int32_t kind, int64_t t,
                        const std::vector<std::pair<std::string, std::string>>& records) {
    adm_handle_t adm = nullptr;
    ASSERT_EQ(0, adm_get_handle(nullptr, &adm));
    adm_rinfo_enc_t enc = nullptr;
    ASSERT_EQ(0, adm_rinfo_encode_init(adm, stg.c_str(), &u, kind, t, &enc));
    for (const auto& [k, v] : records)
      ASSERT_EQ(0, adm_rinfo_encode_write_record(enc, k.c_str(), v.c_str()));
    ASSERT_EQ(0, adm_rinfo_encode_close(&enc, 1));
    adm_free_handle(&adm);
  }

  static void clear_sets(const std::string& stg) { fs::remove_all(stg + "/" ADM_RINFO_DIR); }

  // A derived-object data set: the 16 buckets, one pool, the all-views
  // record and `views` views of 1 KiB each in the first bucket (view i
  // holds i+1 KiB, class `cls`).
  static std::vector<std::pair<std::string, std::string>> do_set(int64_t t, int views, int cls) {
    std::vector<std::pair<std::string, std::string>> r{{"StrT", std::to_string(t)}, {"RunT", "1"}};
    const char* labels[16] = {"1 day",     "3 days",   "1 week",   "2 weeks",
                              "1 month",   "2 months", "3 months", "4 months",
                              "5 months",  "6 months", "9 months", "1 year",
                              "1.5 years", "2 years",  "3 years",  "more than 3 years"};
    const int64_t bounds[16] = {86400,    259200,   604800,   1209600,  2592000,  5270400,
                                7862400,  10540800, 13132800, 15811200, 23673600, 31536000,
                                47347200, 63158400, 94694400, 0};
    for (int i = 0; i < 16; ++i) r.push_back({"Bckt", std::to_string(bounds[i]) + " " + labels[i]});
    r.push_back({"PlMp", "00000000-0000-0000-0000-000000000000 ddft"});
    std::string zeros;
    for (int i = 1; i < 16; ++i) zeros += " 0";
    r.push_back({"AlDO", "0 " + std::to_string(cls) + " 5120" + zeros});
    for (int i = 0; i < views; ++i) {
      tbs_uuid_t u{};
      tbs_uuid_create(&u);
      r.push_back({"VwMp", "gone" + std::to_string(i) + " ??Unknown?? " + uuid_text(u)});
    }
    for (int i = views - 1; i >= 0; --i)
      r.push_back({"VwDO", std::to_string(i) + " 0 " + std::to_string(cls) + " " +
                               std::to_string((i + 1) * 1024) + zeros});
    return r;
  }
};
std::unique_ptr<World> Space::w;

TEST_F(Space, GeneratedReportListsASharedFileSystemOnceWithBothRepositories) {
  clear_sets(w->a);
  clear_sets(w->b);
  auto gen = tool({"space", "-vob", "-generate"});
  ASSERT_EQ(0, gen.status) << gen.err;
  EXPECT_EQ("", gen.out);
  auto r = tool({"space", "-vob", "/vobs/a", "/vobs/b"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(1u, count_of(r.out, " Use(Mb)  %Use  Directory\n")) << r.out;
  EXPECT_EQ(1u, count_of(r.out, "  Filesystem ")) << r.out;
  EXPECT_TRUE(contains(r.out, "  VOB database " + w->a + "/db\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  VOB database " + w->b + "/db\n")) << r.out;
  // The identity file is an item shown with -all only.
  EXPECT_FALSE(contains(r.out, "identity")) << r.out;
  EXPECT_TRUE(contains(
      r.out, "--------  ----  ---------------------------------------------------------\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "  Subtotal \n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\" is ")) << r.out;
  EXPECT_EQ(1u, count_of(r.out, "for vob \"/vobs/a\" is ")) << r.out;
  EXPECT_EQ(1u, count_of(r.out, "for vob \"/vobs/b\" is ")) << r.out;
  auto all = tool({"space", "-vob", "-all", "/vobs/a"});
  ASSERT_EQ(0, all.status) << all.err;
  EXPECT_TRUE(contains(all.out, "  identity " + w->a + "/replica_uuid\n")) << all.out;
}

TEST_F(Space, ObjectsAreChosenByHostTagAndUuid) {
  tool({"space", "-vob", "-generate", "/vobs/a", "/vobs/b"});
  struct {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> out, err;
    std::vector<std::string> not_out;
  } cases[] = {
      // -host adds that host's entries to this host's: the remote one
      // cannot be read, the others are still reported.
      {{"space", "-vob", "-host", "farhost"},
       2,
       {"for vob \"/vobs/a\"", "for vob \"/vobs/b\""},
       {"Failed to get space info for vob \"/vobs/far\".\n"},
       {}},
      {{"space", "-vob", "/vobs/nope", "/vobs/a"},
       2,
       {"for vob \"/vobs/a\""},
       {"No matching entries found for vob tag \"/vobs/nope\".\n"},
       {"/vobs/b\""}},
      {{"space", "-vob", "uuid:" + uuid_text(w->b_uuid)},
       0,
       {"for vob \"/vobs/b\""},
       {},
       {"/vobs/a\""}},
      {{"space", "-vob", "uuid:" + uuid_text(w->far_uuid) + "x"},
       2,
       {},
       {"No matching entries found for vob tag \"uuid:"},
       {}},
      // Generation happens only on the storage's own host.
      {{"space", "-vob", "-generate", "/vobs/far", "/vobs/a"},
       2,
       {},
       {"Skipping tag \"/vobs/far\", space can only generate for host-local Tolvane databases.\n"},
       {}},
      {{"space", "-view", "nosuchview"},
       2,
       {},
       {"No matching entries found for view tag \"nosuchview\".\n"},
       {}},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    std::string what = c.args.back();
    EXPECT_EQ(c.status, r.status) << what << "\n" << r.out << r.err;
    for (const auto& o : c.out) EXPECT_TRUE(contains(r.out, o)) << what << ": " << r.out;
    for (const auto& e : c.err) EXPECT_TRUE(contains(r.err, e)) << what << ": " << r.err;
    for (const auto& o : c.not_out) EXPECT_FALSE(contains(r.out, o)) << what << ": " << r.out;
  }
}

TEST_F(Space, ViewItemsOfTheHiddenKindsShowWithAll) {
  // A dump waiting for its load is a hidden item.
  std::ofstream(w->view_stg + "/view.dump") << std::string(3000, 'x');
  auto gen = tool({"space", "-view", "-generate", "v1"});
  ASSERT_EQ(0, gen.status) << gen.err;
  auto plain = tool({"space", "-view", "v1"});
  ASSERT_EQ(0, plain.status) << plain.err;
  EXPECT_TRUE(contains(plain.out, "  view identity " + w->view_stg + "/.view\n")) << plain.out;
  EXPECT_TRUE(contains(plain.out, "for view \"v1\" is ")) << plain.out;
  EXPECT_FALSE(contains(plain.out, "view dump")) << plain.out;
  auto all = tool({"space", "-view", "-all", "v1"});
  ASSERT_EQ(0, all.status) << all.err;
  EXPECT_TRUE(contains(all.out, "  view dump " + w->view_stg + "/view.dump\n")) << all.out;
  fs::remove(w->view_stg + "/view.dump");
}

TEST_F(Space, StoredDataSetsMissingChosenWarnedAndForeign) {
  clear_sets(w->b);
  auto none = tool({"space", "-vob", "/vobs/b"});
  EXPECT_EQ(2, none.status);
  EXPECT_EQ(
      "tolvtool: Error: There are no generated data sources available for storage dir \"" + w->b +
          "\" on host \"" + "" +
          [] {
            char h[256] = "";
            adm_local_host_name(h, sizeof h);
            return std::string(h);
          }() +
          "\".\ntolvtool: Error: Failed to get space info for vob \"/vobs/b\".\n",
      none.err);
  std::string fsys = "1000 2000 8388608 myhost /data";
  write_set(w->b, w->b_uuid, ADM_RINFO_VOB_SPACE, 1000,
            {{"StrT", "1000"}, {"RunT", "0"}, {"VbIt", "14 1048576 0 /old/db"}, {"FSys", fsys}});
  write_set(w->b, w->b_uuid, ADM_RINFO_VOB_SPACE, 2000,
            {{"StrT", "2000"},
             {"RunT", "0"},
             {"VbIt", "14 2097152 0 /new/db"},
             // An index past the file systems, and a key this client
             // does not know: both counted as undecodable, nothing else lost.
             {"VbIt", "14 5 7 /bad/index"},
             {"Zzzz", "later record"},
             {"FSys", fsys},
             {"Warn", "Trouble calculating disk space for \"/new/s/p\"."}});
  auto data = tool({"space", "-vob", "-data", "/vobs/b"});
  EXPECT_EQ(0, data.status) << data.err;
  EXPECT_EQ("2000\n1000\n", data.out);
  auto latest = tool({"space", "-vob", "/vobs/b"});
  EXPECT_EQ(0, latest.status) << latest.err;
  EXPECT_EQ(
      " Use(Mb)  %Use  Directory\n"
      "     2.0   25%  VOB database /new/db\n"
      "--------  ----  ---------------------------------------------------------\n"
      "     2.0   25%  Subtotal \n"
      "     8.0  100%  Filesystem myhost:/data (capacity 8.0 Mb)\n"
      "\n",
      latest.out.substr(0, latest.out.find("Total usage")));
  EXPECT_TRUE(contains(latest.err,
                       "Warning: Data had the following warning message associated with it:\n"
                       "Trouble calculating disk space for \"/new/s/p\".\n"))
      << latest.err;
  EXPECT_TRUE(contains(latest.err, "returned some data that this client machine cannot decode"))
      << latest.err;
  auto older = tool({"space", "-vob", "-file", "1000", "/vobs/b"});
  EXPECT_EQ(0, older.status) << older.err;
  EXPECT_TRUE(contains(older.out, "  VOB database /old/db\n")) << older.out;
  EXPECT_EQ("", older.err);
  auto missing = tool({"space", "-vob", "-file", "1500", "/vobs/b"});
  EXPECT_EQ(2, missing.status);
  EXPECT_TRUE(contains(
      missing.err, "Unable to open data source \"1500\" for storage dir \"" + w->b + "\" on host "))
      << missing.err;
  // -scrub removes the data sets older than its days.
  EXPECT_EQ(0, tool({"space", "-vob", "-scrub", "1", "/vobs/b"}).status);
  EXPECT_EQ("", tool({"space", "-vob", "-data", "/vobs/b"}).out);
}

// Each record below is out of its bounds: it is passed over as one this
// client cannot decode, and the rest of the data set is still reported.
TEST_F(Space, RecordsOutOfBoundsCountAsUndecodable) {
  clear_sets(w->b);
  const std::string fsys = "1000 2000 8388608 myhost /data";
  struct {
    const char* key;
    std::string value;
  } cases[] = {
      {"FSys", "nan 1 1 h /l"},
      {"FSys", "1 1 1 h /" + std::string(1022, 'l')},
      {"FSys", "1 1 1 " + std::string(256, 'h') + " /l"},
      {"VbIt", "14 5 -1 /negative/index"},
      {"VbIt", "99999999999 5 0 /kind/too/large"},
      {"VbIt", "14 5 0"},
      {"StrT", "12x"},
  };
  int64_t t = 100;
  for (const auto& c : cases) {
    write_set(w->b, w->b_uuid, ADM_RINFO_VOB_SPACE, ++t,
              {{"StrT", "1"}, {"VbIt", "14 1048576 0 /kept/db"}, {c.key, c.value}, {"FSys", fsys}});
    auto r = tool({"space", "-vob", "-file", std::to_string(t), "/vobs/b"});
    EXPECT_EQ(0, r.status) << c.key << " " << c.value.substr(0, 40) << r.err;
    EXPECT_TRUE(contains(r.out, "  VOB database /kept/db\n")) << c.value.substr(0, 40) << r.out;
    EXPECT_TRUE(contains(r.err, "cannot decode")) << c.value.substr(0, 40) << r.err;
  }
  // A view number past the view map, in a derived-object data set.
  auto set = do_set(900, 1, 1);
  set.push_back({"VwDO", "5 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"});
  write_set(w->b, w->b_uuid, ADM_RINFO_DO_SPACE, 900, set);
  auto d = tool({"dospace", "-dump", "/vobs/b"});
  EXPECT_EQ(0, d.status) << d.err;
  EXPECT_EQ(1u, count_of(d.out, "view: gone0 ")) << d.out;
  EXPECT_TRUE(contains(d.out, "incompatible records received.\n")) << d.out;
}

TEST_F(Space, DerivedObjectViewsAreReadInSlicesOfTheMaximum) {
  clear_sets(w->a);
  write_set(w->a, w->a_uuid, ADM_RINFO_DO_SPACE, 5000, do_set(5000, 25, 1));
  char host[256] = "";
  adm_local_host_name(host, sizeof host);
  cmd_rinfo_do_space_iter_t* it = nullptr;
  cmd_rinfo_do_space_t* head = nullptr;
  ASSERT_EQ(0, cmd_rinfo_do_space_init(host, w->a.c_str(), &w->a_uuid, -1, 0, &it, &head));
  ASSERT_NE(nullptr, it);
  EXPECT_EQ(16, head->bucket_count);
  EXPECT_EQ(1, head->pool_count);
  EXPECT_STREQ("ddft", head->pools[0].name);
  ASSERT_EQ(1, head->all_count);
  EXPECT_EQ(5120.0, head->all[0].sizes[0]);
  std::vector<int32_t> got;
  std::vector<std::string> first_tags;
  for (int call = 0; call < 5 && it; ++call) {
    int32_t unexpected = 0, n = -1;
    cmd_rinfo_do_space_view_t* v = nullptr;
    ASSERT_EQ(0, cmd_rinfo_next_do_space(&it, 10, &unexpected, &n, &v));
    EXPECT_EQ(0, unexpected);
    got.push_back(n);
    if (n > 0) first_tags.push_back(v[0].tag);
    cmd_rinfo_free_do_space_views(n, &v);
  }
  EXPECT_EQ((std::vector<int32_t>{10, 10, 5, 0}), got);
  EXPECT_EQ(nullptr, it);
  // The generator writes the views in decreasing size: the last map entry first.
  EXPECT_EQ((std::vector<std::string>{"gone24", "gone14", "gone4"}), first_tags);
  cmd_rinfo_free_do_space_data(&head);

  // A data set without views returns its head and ends at the first call.
  write_set(w->a, w->a_uuid, ADM_RINFO_DO_SPACE, 6000, do_set(6000, 0, 0));
  ASSERT_EQ(0, cmd_rinfo_do_space_init(host, w->a.c_str(), &w->a_uuid, 6000, 0, &it, &head));
  EXPECT_EQ(nullptr, it);
  int32_t n = -1;
  cmd_rinfo_do_space_view_t* v = nullptr;
  EXPECT_EQ(0, cmd_rinfo_next_do_space(&it, 10, nullptr, &n, &v));
  EXPECT_EQ(0, n);
  cmd_rinfo_free_do_space_data(&head);
  // (0, 0) names the newest data set, as (-1, 0) does.
  ASSERT_EQ(0, cmd_rinfo_do_space_init(host, w->a.c_str(), &w->a_uuid, 0, 0, &it, &head));
  EXPECT_EQ(6000, head->start);
  cmd_rinfo_do_space_close(&it);
  cmd_rinfo_free_do_space_data(&head);
}

TEST_F(Space, DospaceReportsTopViewsAndReferenceClasses) {
  clear_sets(w->a);
  int64_t now = static_cast<int64_t>(time(nullptr));
  write_set(w->a, w->a_uuid, ADM_RINFO_DO_SPACE, now, do_set(now, 12, -2));
  struct {
    std::vector<std::string> args;
    size_t views;
    std::string vob_line;
  } cases[] = {
      // -top 0 is the default of 10 views.
      {{"dospace", "-top", "0", "/vobs/a"}, 10, "       5 "},
      {{"dospace", "-all", "/vobs/a"}, 12, "       5 "},
      {{"dospace", "-all", "-size", "7", "/vobs/a"}, 6, "       5 "},
      {{"dospace", "-top", "3", "/vobs/a"}, 3, "       5 "},
      // Every view's objects are shared by several views: class n.
      {{"dospace", "-references", "n", "/vobs/a"}, 10, "       5 "},
      {{"dospace", "-references", "0", "/vobs/a"}, 0, "       0 "},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    std::string what = c.args[1] + " " + c.args[2];
    EXPECT_EQ(0, r.status) << what << r.err;
    EXPECT_EQ(0u, r.out.rfind(" K Bytes Date.Time          VOB\n" + c.vob_line, 0)) << what << "\n"
                                                                                    << r.out;
    EXPECT_EQ(c.views, count_of(r.out, "[uuid: ")) << what << "\n" << r.out;
    EXPECT_EQ(c.views ? 1u : 0u, count_of(r.out, " K Bytes View\n")) << what << "\n" << r.out;
  }
  auto top = tool({"dospace", "-top", "2", "/vobs/a"});
  EXPECT_TRUE(contains(top.out, " K Bytes View\n      12 [uuid: ")) << top.out;
  auto bad = tool({"dospace", "-since", "not-a-date", "/vobs/a"});
  EXPECT_EQ(2, bad.status);
  EXPECT_TRUE(contains(bad.err, "not-a-date")) << bad.err;
  auto before = tool({"dospace", "-before", "today", "/vobs/a"});
  EXPECT_EQ(0, before.status) << before.err;
  // Today's midnight is later than a day back: the newest bucket.
  EXPECT_TRUE(contains(before.out, "(\"1 day\") for before date.time.\n")) << before.out;
  EXPECT_TRUE(contains(before.out, "(\"3 days\") is next before bucket.\n")) << before.out;
  auto pool = tool({"dospace", "-pool", "nopool", "/vobs/a"});
  EXPECT_EQ(2, pool.status);
  EXPECT_TRUE(contains(pool.err,
                       "There is no derived object pool named \"nopool\" in this "
                       "dospace data set VOB \"/vobs/a\".\n"))
      << pool.err;
}

// Files put into a pool folder by hand are no derived objects: the pool is
// listed, nothing is counted.  (Real objects: cmd_do_test's generation.)
TEST_F(Space, DospaceGenerationCountsOnlyTheRepositorysObjects) {
  clear_sets(w->a);
  fs::path pool = fs::path(w->a) / "d" / "ddft";
  fs::create_directories(pool / "sub");
  std::ofstream(pool / "hello.o") << std::string(3000, 'o');
  std::ofstream(pool / "sub" / "old.o") << std::string(1000, 'o');
  // Two days old, and four years old.
  struct timeval two_days[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
  struct timeval four_years[2] = {{time(nullptr) - 4 * 31536000L, 0},
                                  {time(nullptr) - 4 * 31536000L, 0}};
  ASSERT_EQ(0, utimes((pool / "hello.o").c_str(), two_days));
  ASSERT_EQ(0, utimes((pool / "sub" / "old.o").c_str(), four_years));
  auto gen = tool({"dospace", "-generate", "/vobs/a"});
  ASSERT_EQ(0, gen.status) << gen.err;
  auto d = tool({"dospace", "-dump", "/vobs/a"});
  ASSERT_EQ(0, d.status) << d.err;
  EXPECT_TRUE(contains(d.out, "bucket 15: 0 more than 3 years\n")) << d.out;
  EXPECT_TRUE(contains(d.out, "pool: 00000000-0000-0000-0000-000000000000 ddft\n")) << d.out;
  EXPECT_FALSE(contains(d.out, "all: ")) << d.out;
  EXPECT_FALSE(contains(d.out, "incompatible")) << d.out;
  fs::remove_all(pool);
  // A foreign record in a dumped data set is named.
  auto set = do_set(7000, 1, 1);
  set.push_back({"Zzzz", "1"});
  write_set(w->a, w->a_uuid, ADM_RINFO_DO_SPACE, 7000, set);
  auto foreign = tool({"dospace", "-dump", "-file", "7000", "/vobs/a"});
  EXPECT_TRUE(contains(foreign.out, "view: gone0 ??Unknown?? ")) << foreign.out;
  EXPECT_TRUE(contains(foreign.out, "incompatible records received.\n")) << foreign.out;
}

TEST_F(Space, GenerationKilledMidWriteLeavesThePreviousDataSet) {
  clear_sets(w->a);
  ASSERT_EQ(0, tool({"space", "-vob", "-generate", "/vobs/a"}).status);
  auto before = tool({"space", "-vob", "-data", "/vobs/a"});
  ASSERT_EQ(0, before.status) << before.err;
  sleep(1);  // a later generation gets a later name
  auto killed =
      tool({"space", "-vob", "-generate", "/vobs/a"}, {"TVANE_FAULT_POINT=rinfo.write.mid"});
  EXPECT_EQ(128 + 9, killed.status) << killed.err;
  EXPECT_EQ(before.out, tool({"space", "-vob", "-data", "/vobs/a"}).out);
  auto r = tool({"space", "-vob", "/vobs/a"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "  VOB database " + w->a + "/db\n")) << r.out;
  // The next generation clears what the killed one left beside its name.
  sleep(1);
  ASSERT_EQ(0, tool({"space", "-vob", "-generate", "/vobs/a"}).status);
  for (const auto& e : fs::directory_iterator(w->a + "/" ADM_RINFO_DIR))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp.")) << e.path();
}

TEST_F(Space, UpdateRunsTheGenerationThroughTheScheduler) {
  // The scheduler runs the product's own tools.
  fs::create_directories(w->home / "bin");
  std::error_code ec;
  fs::create_symlink(tv_testing::bin_dir() + "/tolvtool", w->home / "bin" / "tolvtool", ec);
  clear_sets(w->a);
  char host[256] = "";
  adm_local_host_name(host, sizeof host);
  auto r = tool({"space", "-vob", "-update", "/vobs/a"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(0u, r.out.rfind(std::string("Updating space information for \"/vobs/a\" on host \"") +
                                host + "\".\n Use(Mb)",
                            0))
      << r.out;
  EXPECT_TRUE(contains(r.out, "for vob \"/vobs/a\" is ")) << r.out;
  auto d = tool({"dospace", "-update", "/vobs/a"});
  EXPECT_EQ(0, d.status) << d.out << d.err;
  EXPECT_TRUE(contains(d.out, " K Bytes Date.Time          VOB\n")) << d.out;
  // A host without a reachable scheduler ends the command at once.
  auto far = tool({"space", "-vob", "-update", "/vobs/far", "/vobs/a"});
  EXPECT_EQ(2, far.status);
  EXPECT_TRUE(contains(far.err, "Error: Failed to update space data.\n")) << far.err;
  EXPECT_FALSE(contains(far.out, "for vob \"/vobs/a\"")) << far.out;
}

TEST_F(Space, DirectoriesAreMeasuredNow) {
  fs::path d = w->home / "measured";
  fs::create_directories(d);
  std::ofstream(d / "f") << std::string(200000, 'x');
  // A second link to the same file is counted once.
  fs::create_hard_link(d / "f", d / "f2");
  auto r = tool({"space", "-directory", d.string(), (w->home / "nothing").string()});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out, "%   " + d.string() + "\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "     0.2 ")) << r.out;
  EXPECT_EQ(0u, count_of(r.out, "Total usage")) << r.out;
  EXPECT_TRUE(contains(r.err, "Warning: Trouble calculating disk space for \"" +
                                  (w->home / "nothing").string() + "\".\n"))
      << r.err;
}

// Repository creation generates the space data of its new storage.
TEST_F(Space, RepositoryCreationGeneratesBothDataSets) {
  std::string stg = (w->home / "var/made.vbs").string();
  auto made = tool({"mkvob", "-tag", "/made", "-nc", stg});
  ASSERT_EQ(0, made.status) << made.err;
  for (const char* cmd : {"space", "dospace"}) {
    auto r = tool({cmd, "-data", "/made"});
    EXPECT_EQ(0, r.status) << cmd << r.err;
    EXPECT_EQ(1u, count_of(r.out, "\n")) << cmd << r.out;
  }
  auto r = tool({"space", "-vob", "/made"});
  EXPECT_TRUE(contains(r.out, "  VOB database " + stg + "/db\n")) << r.out << r.err;
}

}  // namespace
