// lsdo and rmdo through tolvtool over the build `tvdo demo` records:
// hello.o and hello2.o (alike), hello3.o (from hello.c's second version and
// a view-private notes.txt), hello (linked from hello.o), and old.o, which no
// view references any more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "tbs/cr.h"
#include "testing/support.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "vob/vob.h"
#include "vob/vob_do.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"
#include "vob_int.h"

namespace {

namespace fs = std::filesystem;

class CmdDo : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  std::string dir, area;

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    fs::create_directories(home.lib() / "mgrs");
    for (const char* m : {"text_file_delta", "binary_delta"})
      fs::create_directory_symlink(fs::path(tv_testing::bin_dir()) / ".." / "lib" / "mgrs" / m,
                                   home.lib() / "mgrs" / m);
    dir = (home / "var/do_demo").string();
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdo", "demo", dir});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    area = dir + "/view/a";
  }
  void TearDown() override { vob_ob_close_all(); }

 public:
  tv_testing::RunResult tool(const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{tv_testing::bin_dir() + "/tolvtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return tv_testing::run(argv, "", env, std::chrono::seconds(60), area);
  }

 protected:
  std::string listed() { return tool({"lsdo", "-zero", "-short"}).out; }
  // The objects the repository keeps counts of, and its containers.
  size_t objects_with_counts() {
    vob_vob_h_t_struct* vob = nullptr;
    EXPECT_EQ(0, vob_ob_stg_pname_to_vobh((dir + "/a.vbs").c_str(), &vob));
    vob_cursor_h_t_struct* cur = nullptr;
    tbs_oid_t oids[64];
    int32_t refs[64];
    int n = 0;
    size_t total = 0;
    do {
      EXPECT_EQ(0, vob_ob_next_do_oid_refs(vob, &cur, 64, oids, refs, &n));
      total += static_cast<size_t>(n);
    } while (n > 0);
    vob_ob_close_all();
    return total;
  }
  size_t containers_stored() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir + "/a.vbs/d/ddft")) n += e.is_regular_file();
    return n;
  }
  void expect_db_clean() {
    std::string stg = dir + "/a.vbs";
    auto r = tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", stg + "/db/vob_db.dbd", stg + "/db"});
    EXPECT_EQ(0, r.status) << r.out << r.err;
  }
};

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;  // the whole standard output, or a part of it with partial
  std::string err;  // a part of standard error
  bool partial = false;
};

void check(CmdDo& t, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    auto r = t.tool(c.args);
    EXPECT_EQ(c.status, r.status) << shown << r.err;
    if (c.partial)
      EXPECT_NE(std::string::npos, r.out.find(c.out)) << shown << r.out;
    else
      EXPECT_EQ(c.out, r.out) << shown;
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << shown << r.err;
  }
}

// The handle of the view whose copy area is area.
void open_view(const std::string& area, view_handle_t** vh) {
  tbs_uuid_t u{};
  ASSERT_EQ(0, ws_get_view(area.c_str(), &u));
  ASSERT_EQ(0, view_get_handle_by_uuid(&u, nullptr, nullptr, 0, vh));
}

// A record for the view's object oid, naming target and another user
// ("another.staff") as its builder.
void put_others_cr(view_handle_t* vh, const tbs_oid_t& oid, const char* target) {
  std::string tgt = target, user = "another", group = "staff";
  tbs_cr_t cr{};
  cr.format = TBS_CR_FORMAT;
  cr.target = tgt.data();
  cr.user = user.data();
  cr.group = group.data();
  ASSERT_EQ(0, view_do_put_cr(vh, &oid, &cr)) << target;
}

// The one object named `name` in the directory dir, into *dbid.
void named_do(vob_vob_h_t_struct* vob, uint32_t dir, const char* name, uint32_t* dbid) {
  vob_cursor_h_t_struct* c = nullptr;
  int n = 0;
  ASSERT_EQ(0, vob_do_next_named_dos(vob, dir, name, &c, 1, dbid, &n)) << name;
  if (c) vob_ob_cursor_close(vob, &c);
  ASSERT_EQ(1, n) << name;
}

TEST_F(CmdDo, LsdoListsWhatTheDirectoryOrPathnameNames) {
  check(*this,
        {
            // No operand is "."; old.o, held by no view, is left out.
            {{"lsdo", "-short"}, 0, "hello\nhello.o\nhello2.o\nhello3.o\n", ""},
            {{"lsdo", "-short", "-zero"}, 0, "hello\nhello.o\nhello2.o\nhello3.o\nold.o\n", ""},
            // The demo's records name this user as their builder.
            {{"lsdo", "-short", "-me"}, 0, "hello\nhello.o\nhello2.o\nhello3.o\n", ""},
            // Newest first: hello was linked after the compilations.
            {{"lsdo", "-short", "-stime", "-zero"},
             0,
             "hello\nhello3.o\nhello.o\nhello2.o\nold.o\n",
             ""},
            {{"lsdo", "-fmt", "%n\\n", "hello.o"}, 0, "hello.o\n", ""},
            // Shareable objects only here: nothing view-private to list.
            {{"lsdo", "-nshareable_dos", "."}, 0, "", ""},
            {{"lsdo", "-nshareable_dos", "hello.o"}, 2, "", "Not a derived object: \"hello.o\""},
            {{"lsdo", "-short", "hello.o", "./"},
             0,
             "hello.o\nhello\nhello.o\nhello2.o\nhello3.o\n",
             ""},
            {{"lsdo", "hello.o"}, 0, "  \"hello.o\"\n", "", true},
            {{"lsdo", "hello.c"}, 2, "", "Not a derived object: \"hello.c\""},
            {{"lsdo", "-short", "nothing", "hello"},
             2,
             "hello\n",
             "Not a derived object: \"nothing\""},
            // A directory without derived objects lists nothing.
            {{"lsdo", "lost+found"}, 0, "", ""},
            {{"lsdo", "-long", "hello.o"},
             0,
             "  size of derived object is: 27\n  last access: ",
             "",
             true},
            {{"lsdo", "-long", "-zero", "old.o"}, 0, "  references: 0\n", "", true},
            {{"lsdo", "-short", "-recurse", "-zero", "."},
             0,
             "hello\nhello.o\nhello2.o\nhello3.o\nold.o\n",
             ""},
        });
  // From above the repository, names keep the operand's directory.
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "lsdo", "-short", "-recurse", "a"},
                           "", {}, std::chrono::seconds(60), dir + "/view");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("a/hello\na/hello.o\na/hello2.o\na/hello3.o\n", r.out);
}

// Names sort byte by byte, whatever start they share with the others: a
// long common start, a name that begins another, capitals first.
TEST_F(CmdDo, LsdoSortsNamesByteByByte) {
  {
    vob_vob_h_t_struct* vob = nullptr;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    uint32_t root = 0, dbid = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_NO_FATAL_FAILURE(named_do(vob, root, "hello3.o", &dbid));
    // Named in the opposite of their order.
    for (const char* name :
         {"zzzzzzzzzzzz2.o", "zzzzzzzzzzzz10.o", "zzzzzzzzzzzz1.o", "hello.o.bak", "Zed.o"})
      ASSERT_EQ(0, vob_do_add_name(vob, dbid, root, name)) << name;
    vob_ob_close_all();
  }
  check(*this, {{{"lsdo", "-short", "-zero"},
                 0,
                 "Zed.o\nhello\nhello.o\nhello.o.bak\nhello2.o\nhello3.o\nold.o\n"
                 "zzzzzzzzzzzz1.o\nzzzzzzzzzzzz10.o\nzzzzzzzzzzzz2.o\n",
                 ""}});
  // Many names out of order (a few runs in order are merged, many sorted).
  std::string many;
  {
    vob_vob_h_t_struct* vob = nullptr;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    uint32_t root = 0, dbid = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_NO_FATAL_FAILURE(named_do(vob, root, "hello3.o", &dbid));
    for (int i = 19; i >= 0; i--) {
      const std::string name = (i < 10 ? "y0" : "y") + std::to_string(i) + ".o";
      ASSERT_EQ(0, vob_do_add_name(vob, dbid, root, name.c_str())) << name;
      many = name + "\n" + many;
    }
    vob_ob_close_all();
  }
  check(*this, {{{"lsdo", "-short", "-zero"},
                 0,
                 "Zed.o\nhello\nhello.o\nhello.o.bak\nhello2.o\nhello3.o\nold.o\n" + many +
                     "zzzzzzzzzzzz1.o\nzzzzzzzzzzzz10.o\nzzzzzzzzzzzz2.o\n",
                 ""}});
}

// Objects named in nested directory elements: each level is listed, its
// names under the operand's prefix, before the levels below it.
TEST_F(CmdDo, LsdoRecursesThroughDirectoryElements) {
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdo", "fill", dir, "6", "0", "2"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ASSERT_TRUE(fs::is_directory(area + "/d1/d2"));
  const std::string below = "d1/f000002.o\nd1/f000003.o\nd1/d2/f000004.o\nd1/d2/f000005.o\n";
  check(*this, {
                   {{"lsdo", "-short", "-recurse", "."},
                    0,
                    "f000000.o\nf000001.o\nhello\nhello.o\nhello2.o\nhello3.o\n" + below,
                    ""},
                   {{"lsdo", "-short", "-recurse", "d1"}, 0, below, ""},
                   {{"lsdo", "-short", "d1"}, 0, "d1/f000002.o\nd1/f000003.o\n", ""},
                   {{"lsdo", "-short", "d1/d2/f000005.o"}, 0, "d1/d2/f000005.o\n", ""},
               });
  // The long form of a deeper object counts its view's reference.
  auto l = tool({"lsdo", "-long", "d1/d2/f000004.o"});
  EXPECT_EQ(0, l.status) << l.err;
  EXPECT_NE(std::string::npos, l.out.find("  references: 1\n  => ")) << l.out;
}

TEST_F(CmdDo, LsdoLongFormNamesTheViewsAndTheSharedMark) {
  auto r = tool({"lsdo", "-long", "hello.o"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("  references: 1\n  => ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("/view.vws\n")) << r.out;
  // A second view's reference makes it shared.
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  uint32_t root = 0, dbid = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
  ASSERT_NO_FATAL_FAILURE(named_do(vob, root, "old.o", &dbid));
  tbs_oid_t oid{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, dbid, &oid));
  tbs_uuid_t a, b;
  tbs_uuid_create(&a);
  tbs_uuid_create(&b);
  ASSERT_EQ(0, vob_do_add_ref(vob, &oid, &a, 1));
  ASSERT_EQ(0, vob_do_add_ref(vob, &oid, &b, 2));
  vob_ob_close_all();
  r = tool({"lsdo", "-long", "old.o"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("  references: 3 (shared)\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" (2)\n")) << r.out;
}

// Each listing put together by lsdo itself against the event printer's
// text of the same objects (with separators between events, which are
// taken out): the same to the byte.
void expect_put_together_as_printed(CmdDo& t,
                                    const std::vector<std::vector<std::string>>& listings) {
  const std::string sep = "~~~~";
  for (const auto& args : listings) {
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    auto put_together = t.tool(args);
    auto printed = t.tool(args, {"TOLVANE_EVNT_SEP=" + sep});
    EXPECT_EQ(printed.status, put_together.status) << shown;
    EXPECT_EQ(printed.err, put_together.err) << shown;
    std::string without;
    size_t seps = 0;
    for (size_t at = 0; at < printed.out.size();) {
      size_t end = printed.out.find('\n', at);
      end = end == std::string::npos ? printed.out.size() : end + 1;
      const std::string line = printed.out.substr(at, end - at);
      if (line == sep + "\n")
        seps++;
      else
        without += line;
      at = end;
    }
    EXPECT_GT(seps, 1u) << shown;
    EXPECT_EQ(without, put_together.out) << shown;
  }
}

// The long form a listing puts together itself is the one the event
// printer prints: asked to separate events, the printer prints every one,
// and without its separators the listing is the same to the byte.  Shared
// objects with counts in views no registry knows, objects no view holds,
// operands that name nothing, levels below.
TEST_F(CmdDo, LsdoLongFormIsTheEventPrintersText) {
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdo", "fill", dir, "9", "3", "2"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  {
    vob_vob_h_t_struct* vob = nullptr;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    uint32_t root = 0, dbid = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_NO_FATAL_FAILURE(named_do(vob, root, "hello2.o", &dbid));
    tbs_oid_t oid{};
    ASSERT_EQ(0, vob_obj_get_oid(vob, dbid, &oid));
    tbs_uuid_t a, b;
    tbs_uuid_create(&a);
    tbs_uuid_create(&b);
    ASSERT_EQ(0, vob_do_add_ref(vob, &oid, &a, 1));
    ASSERT_EQ(0, vob_do_add_ref(vob, &oid, &b, 2));
    vob_ob_close_all();
  }
  const std::vector<std::vector<std::string>> listings = {
      {"lsdo", "-long", "-recurse", "-zero"},
      {"lsdo", "-long", "-recurse"},
      {"lsdo", "-long", "hello2.o", "old.o", "d1", "-stime"},
      {"lsdo", "-long", "-zero", "d1/d2", "nothing.o"},
  };
  expect_put_together_as_printed(*this, listings);
  auto all = tool(listings[0]);
  EXPECT_NE(std::string::npos, all.out.find("  references: 4 (shared)\n")) << all.out;
  EXPECT_NE(std::string::npos, all.out.find("] (2)\n")) << all.out;
  EXPECT_NE(std::string::npos, all.out.find("  references: 0\n")) << all.out;
  EXPECT_NE(std::string::npos, all.out.find("d1/d2/f0")) << all.out;
}

// Directories of many objects have their containers looked at while the
// rest is read: the listing is still the event printer's, also for an
// object whose container is gone (no size, no last access) and for
// objects no view holds.
TEST_F(CmdDo, LsdoLongFormOfLargeDirectoriesIsTheEventPrintersText) {
  // 150 objects in the view's root and 150 in d1; the first 40 released.
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdo", "fill", dir, "300", "40", "1"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  {
    vob_vob_h_t_struct* vob = nullptr;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    uint32_t root = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    // A held object's container and a released one's go.
    for (const char* name : {"f000050.o", "f000007.o"}) {
      uint32_t dbid = 0;
      ASSERT_NO_FATAL_FAILURE(named_do(vob, root, name, &dbid));
      char path[1024];
      ASSERT_EQ(0, vob_do_container_pname(vob, dbid, sizeof path, path)) << name;
      ASSERT_TRUE(fs::remove(path)) << path;
    }
    vob_ob_close_all();
  }
  auto held = tool({"lsdo", "-long", "f000050.o"});
  EXPECT_NE(std::string::npos, held.out.find("size of derived object is: 0\n  references: 1"))
      << held.out;
  // A held object's container moved to a pathname as long as the one it
  // was made at (its old place empty): its size is the moved file's.
  {
    vob_vob_h_t_struct* vob = nullptr;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
    uint32_t root = 0, dbid = 0;
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    ASSERT_NO_FATAL_FAILURE(named_do(vob, root, "f000060.o", &dbid));
    char path[1024];
    ASSERT_EQ(0, vob_do_container_pname(vob, dbid, sizeof path, path));
    const fs::path from = path;
    const fs::path to = from.parent_path().parent_path() /
                        std::string(from.parent_path().filename().string().size(), 'x') /
                        from.filename();
    fs::create_directories(to.parent_path());
    fs::rename(from, to);
    std::ofstream(to, std::ios::app) << "grown";
    const std::string rel = to.lexically_relative(vob->storage).string();
    vob_ob_end_reads();
    db_handle_t* d = vob->db;
    ASSERT_EQ(0, db_start_trans(d, 2, 1));
    db_dbid_t* ds = nullptr;
    char** ns = nullptr;
    int32_t k = 0, in_cont = 0;
    db_dbid_t holder = 0, p = 0, cr = 0;
    ASSERT_EQ(0, db_do_get_info(d, dbid, &ds, &ns, &k, &in_cont, &holder, &p, &cr));
    db_do_free_info(d, ds, ns, k);
    ASSERT_EQ(0, db_container_set_pname(d, holder, rel.c_str()));
    ASSERT_EQ(0, db_end_trans(d));
    vob_ob_close_all();
    const std::string size =
        "size of derived object is: " + std::to_string(fs::file_size(to)) + "\n";
    auto one = tool({"lsdo", "-long", "f000060.o"});
    EXPECT_NE(std::string::npos, one.out.find(size)) << one.out;
    auto all = tool({"lsdo", "-long", "-recurse"});
    const size_t at = all.out.find("\"f000060.o\"");
    ASSERT_NE(std::string::npos, at) << all.out;
    EXPECT_EQ(all.out.find(size, at), all.out.find("size of derived object is: ", at)) << all.out;
  }
  expect_put_together_as_printed(*this, {{"lsdo", "-long", "-recurse", "-zero"},
                                         {"lsdo", "-long", "-recurse"},
                                         {"lsdo", "-long", "d1"}});
}

// Objects of one time whose records name other builders, side by side and
// as operands of one listing: each shows its own builder.
TEST_F(CmdDo, LsdoLongFormShowsEachBuilderOfObjectsOfOneTime) {
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  ASSERT_TRUE(hooks && hooks->path_to_view);
  vob_view_ident_t view{};
  ASSERT_EQ(0, hooks->path_to_view(hooks->ctx, area.c_str(), &view));
  uint32_t root = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  const int64_t when = 1700000000;
  const std::vector<std::pair<std::string, std::string>> made = {
      {"b0.o", "alice"}, {"b1.o", "bob"}, {"b2.o", "bob"}, {"b3.o", "alice"}};
  for (const auto& [name, user] : made) {
    const std::string path = area + "/" + name;
    std::ofstream(path) << "built " << name << "\n";
    struct timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
    vob_do_new_t d{};
    tbs_oid_create(&d.oid);
    d.dir = root;
    d.name = name.c_str();
    d.data_path = path.c_str();
    tbs_cr_mfs_obj_t o{};
    o.oid = d.oid;
    o.mtime = when;
    o.flags = TBS_CR_OBJ_BUILT_DO;
    o.ftype = TBS_CR_FTYPE_FILE;
    o.mtype = VOB_MT_DO;
    std::string obj_name = name, who = user, group = "staff", host = "h1", target = name;
    o.name = obj_name.data();
    tbs_cr_t cr{};
    cr.format = TBS_CR_FORMAT;
    cr.build_time = when;
    cr.ref_time = when - 60;
    cr.user = who.data();
    cr.group = group.data();
    cr.host = host.data();
    cr.target = target.data();
    cr.view_uuid = view.uuid;
    cr.n_mfs = 1;
    cr.mfs_objs = &o;
    uint32_t dbid = 0, cr_dbid = 0;
    ASSERT_EQ(0, vob_do_create_with_cr(vob, &view, 1, &d, &cr, 0, nullptr, &ev, &dbid, &cr_dbid))
        << name;
  }
  vob_ob_close_all();
  auto all = tool({"lsdo", "-long"});
  ASSERT_EQ(0, all.status) << all.err;
  for (const auto& [name, user] : made) {
    // The line before the object's own is its date's and builder's.
    const size_t at = all.out.find("\n  create derived object \"" + name + "\"");
    ASSERT_NE(std::string::npos, at) << all.out;
    const size_t start = all.out.rfind('\n', at - 1) + 1;
    EXPECT_NE(std::string::npos, all.out.substr(start, at - start).find(user + ".staff@h1"))
        << name << all.out;
  }
  expect_put_together_as_printed(*this,
                                 {{"lsdo", "-long"}, {"lsdo", "-long", "b1.o", "b3.o", "b0.o"}});
}

TEST_F(CmdDo, RmdoFiltersAndRefusals) {
  // The demo's objects carry their build times: old.o a day before T,
  // hello.o and hello2.o at T, hello3.o at T + 5, hello at T + 10.
  const int64_t t = 1700000000;
  auto at = [](int64_t s) { return "@" + std::to_string(s); };
  const std::string all = "hello\nhello.o\nhello2.o\nhello3.o\nold.o\n";
  check(*this, {
                   // Only the first bad date is reported; nothing is removed.
                   {{"rmdo", "-all", "-before", "garbage", "-since", "bad"},
                    2,
                    "",
                    "Invalid -before date: garbage\n"},
                   {{"rmdo", "-all", "-since", "tomorrow"}, 2, "", "Invalid -since date: tomorrow"},
                   {{"rmdo", "missing.o"}, 2, "", "Derived object not found: \"missing.o\"."},
                   {{"rmdo", "hello.c"}, 2, "", "Not a derived object: \"hello.c\""},
                   // Both bounds are strict.
                   {{"rmdo", "-all", "-since", at(t + 10)}, 0, "", ""},
                   {{"rmdo", "-all", "-before", at(t - 86400)}, 0, "", ""},
                   {{"rmdo", "-all", "-since", at(t - 1), "-before", at(t)}, 0, "", ""},
                   {{"rmdo", "-all", "lost+found"}, 0, "", ""},
               });
  EXPECT_EQ(all, listed());
  EXPECT_EQ(std::string::npos, tool({"rmdo", "-all", "-since", at(t + 10)}).err.find("Invalid"));
  check(*this, {
                   {{"rmdo", "-all", "-since", at(t - 1), "-before", at(t + 1)},
                    0,
                    "Removed derived object \"hello.o\".\nRemoved derived object \"hello2.o\".\n",
                    ""},
                   // Referenced objects are passed over silently.
                   {{"rmdo", "-zero"}, 0, "Removed derived object \"old.o\".\n", ""},
                   {{"rmdo", "-zero", "."}, 0, "", ""},
               });
  EXPECT_EQ("hello\nhello3.o\n", listed());
  EXPECT_TRUE(fs::exists(area + "/hello.o"));  // the view's file stays
  EXPECT_EQ(2, std::distance(fs::directory_iterator(dir + "/a.vbs/d/ddft"), {}));
  check(*this, {{{"rmdo", "hello", "hello3.o"},
                 0,
                 "Removed derived object \"hello\".\nRemoved derived object \"hello3.o\".\n",
                 ""}});
  EXPECT_EQ("", listed());
  expect_db_clean();
}

// Record listings: which parts each form prints, in which texts.
struct Listing {
  std::vector<std::string> args;
  int status;
  std::vector<std::string> present, absent;
  std::string err = "";
};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST_F(CmdDo, CatcrFormsAndFilters) {
  const std::vector<Listing> cases = {
      {{"catcr", "hello.o"},
       0,
       {"Derived object: hello.o\nTarget hello.o built by ", "\nHost \"", "\nReference Time ",
        "\nView was ", "/view.vws\n", "Initial working directory was ", "KFS objects:\n",
        "/vobs/a/hello.c@@/main/1 ", "non-KFS objects:\n----------------------------\n/usr/bin/cc ",
        "Variables and Options:\n----------------------------\nCC=cc\nCFLAGS=-O2\n",
        "Build Script:\n----------------------------\n\tcc $(CFLAGS) -c -o $@ hello.c\n\techo "
        "built $$PWD\n----------------------------\n"},
       {"[uuid", "# "}},
      {{"catcr", "-long", "hello.o"}, 0, {"View was ", " [uuid "}, {}},
      // Bare pathnames: no header, variables or scripts; headings stay.
      {{"catcr", "-short", "hello.o"},
       0,
       {"KFS objects:\n", "\n/vobs/a/hello.c@@/main/1\n/vobs/a/hello.o@@", "\n/usr/bin/cc\n"},
       {"Target", "Build Script", "CFLAGS", " <"}},
      {{"catcr", "-short", "-nxname", "hello.o"}, 0, {"\n/vobs/a/hello.c\n"}, {"@@"}},
      // Nothing left to list: nothing printed, unless -zero.
      {{"catcr", "-type", "l", "hello.o"}, 0, {}, {"Target", "Build Script", "KFS"}},
      {{"catcr", "-zero", "-type", "l", "hello.o"},
       0,
       {"Target hello.o built by ", "Build Script:\n", "Variables and Options:\n"},
       {"KFS objects"}},
      {{"catcr", "-scripts_only", "hello.o"}, 0, {"Target hello.o", "Build Script:"}, {"KFS"}},
      {{"catcr", "-type", "d", "-short", "hello.o"}, 0, {"/vobs/a/.@@/main/1\n"}, {"hello.c"}},
      // A tail without directory matches at any depth.
      {{"catcr", "-short", "-name", "util.h", "hello.o"},
       0,
       {"/vobs/a/util.h@@/main/1\n"},
       {"hello.c", "non-KFS"}},
      {{"catcr", "-short", "-name", "/usr/bin/cc", "hello.o"}, 0, {"\n/usr/bin/cc\n"}, {"hello.c"}},
      // The operand's own record, or the tree below it.
      {{"catcr", "-short", "hello"}, 0, {"/vobs/a/hello.o@@"}, {"hello.c"}},
      {{"catcr", "-short", "-recurse", "hello"}, 0, {"/vobs/a/hello.o@@", "/vobs/a/hello.c@@"}, {}},
      {{"catcr", "-recurse", "hello"}, 0, {"Target hello built", "Target hello.o built"}, {}},
      // Only the records of targets the select pattern names are listed.
      {{"catcr", "-recurse", "-short", "-select", "hello.?", "hello"},
       0,
       {"/vobs/a/hello.c@@/main/1\n"},
       {"/vobs/a/hello@@"}},
      {{"catcr", "-select", "[", "hello"}, 2, {}, {"KFS"}, "Invalid pattern \"[\""},
      // One flattened listing over every operand, with counts.
      {{"catcr", "-union", "hello.o", "hello2.o"},
       0,
       {"    2 /vobs/a/hello.c@@/main/1 ", "    2 /usr/bin/cc "},
       {"Target"}},
      {{"catcr", "-flat", "-short", "hello"}, 0, {"/vobs/a/hello.c@@/main/1\n"}, {"KFS", "    "}},
      {{"catcr", "-union", "nope", "nope2"}, 2, {}, {"KFS"}, "Not a derived object: \"nope2\""},
      {{"catcr", "-check", "hello"}, 0, {}, {"multiple"}},
      {{"catcr", "-dump", "hello3.o"},
       0,
       {"format: 6\ntarget: hello3.o\n", "\nobject 3: notes.txt vob 0 mtype 19 ftype 1 ",
        "\nscript 0:\ncc $(CFLAGS) -c -o $@ hello.c\n"},
       {"KFS", "Target"}},
      // A view-private file read by hello3.o's build.
      {{"catcr", "-check", "hello3.o"},
       0,
       {"Object is not an element:\nFirst seen in target \"hello3.o\"\n    1 /vobs/a/notes.txt "},
       {"hello.c", "multiple"}},
      {{"catcr", "-short", "-view_only", "hello3.o"},
       0,
       {"\n/vobs/a/notes.txt\n"},
       {"hello.c", "non-KFS"}},
      {{"catcr", "-short", "-element_only", "hello3.o"},
       0,
       {"/vobs/a/hello.c@@/main/2\n"},
       {"notes.txt", "non-KFS"}},
      // Two versions of one element over the records.
      {{"catcr", "-check", "-union", "hello.o", "hello3.o"},
       0,
       {"Object has multiple versions:\nFirst seen in target \"hello.o\"\n    1 "
        "/vobs/a/hello.c@@/main/1 ",
        "First seen in target \"hello3.o\"\n    1 /vobs/a/hello.c@@/main/2 "},
       {"util.h"}},
      {{"catcr", "-check", "-short", "-union", "hello.o", "hello3.o"},
       0,
       {"/vobs/a/hello.c@@/main/1\n/vobs/a/hello.c@@/main/2\n"},
       {"First seen", "multiple"}},
      {{"catcr", "hello.c"}, 2, {}, {"Target"}, "Not a derived object: \"hello.c\""},
      // The makefile: dependencies of every target, scripts with "$" doubled.
      {{"catcr", "-makefile", "hello"},
       0,
       {"# Makefile generated ", "\n# Target hello built by ",
        "\nhello: \\\n  /vobs/a/hello.o \\\n  /usr/bin/cc\n\tcc -o $$@ hello.o\n\n",
        "\nhello.o: \\\n  /vobs/a/hello.c \\\n  /vobs/a/util.h \\\n  /usr/bin/cc\n"
        "\tcc $$(CFLAGS) -c -o $$@ hello.c\n\techo built $$$$PWD\n"},
       {"# Target hello.o", "KFS"},
       "Use -wd if filenames in makefile are wd-relative."},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    auto r = tool(c.args);
    EXPECT_EQ(c.status, r.status) << shown << r.err;
    for (const auto& p : c.present)
      EXPECT_NE(std::string::npos, r.out.find(p)) << shown << "\n" << r.out;
    for (const auto& p : c.absent)
      EXPECT_EQ(std::string::npos, r.out.find(p)) << shown << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << shown << r.err;
    if (c.args[1] == "-union" && c.status == 0) {
      EXPECT_EQ(1u, occurrences(r.out, "\nKFS objects:")) << r.out;
    }
  }
}

// A record made here beside the demo's: check.o read hello.c under two
// names, the root directory's checked-out version, and two symbolic links,
// one into the view and one outside every view.
void record_check_o(const std::string& stg, const std::string& area) {
  vob_vob_h_t_struct* vob = nullptr;
  ASSERT_EQ(0, vob_ob_stg_pname_to_vobh(stg.c_str(), &vob));
  uint32_t root = 0, co = 0;
  ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  ASSERT_EQ(0, vob_utl_checkout_pvt(vob, nullptr, nullptr, root, 0, 0, nullptr, VOB_CO_NDATA,
                                    nullptr, 0, &ev, nullptr, nullptr, 0, &co));
  uint32_t hello_o = 0;
  ASSERT_NO_FATAL_FAILURE(named_do(vob, root, "hello.o", &hello_o));
  tbs_oid_t hello_oid{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, hello_o, &hello_oid));
  tbs_cr_t cr{};
  uint32_t crid = 0;
  ASSERT_EQ(0, vob_do_get_cr(vob, &hello_oid, &cr, &crid));
  std::vector<tbs_cr_mfs_obj_t> objs;
  for (uint32_t i = 0; i < cr.n_mfs; i++)
    if (std::string(cr.mfs_objs[i].name) == "hello.c") objs.push_back(cr.mfs_objs[i]);
  ASSERT_EQ(1u, objs.size());
  static char alias[] = "alias.c", dot[] = ".", inview[] = "inview", outside[] = "outside",
              check[] = "check.o";
  objs.push_back(objs[0]);
  objs.back().name = alias;
  tbs_cr_mfs_obj_t d = objs[0];
  ASSERT_EQ(0, vob_obj_get_oid(vob, co, &d.oid));
  ASSERT_EQ(0, vob_obj_get_oid(vob, root, &d.elem_oid));
  d.ftype = TBS_CR_FTYPE_DIR, d.mtype = 3, d.name = dot;
  objs.push_back(d);
  for (char* l : {inview, outside}) {
    tbs_cr_mfs_obj_t o{};
    tbs_oid_create(&o.oid);
    o.vob_index = 0, o.ftype = TBS_CR_FTYPE_SLINK, o.mtype = 19, o.name = l;
    if (l == outside) o.flags = TBS_CR_OBJ_SCRIPT_MADE;
    objs.push_back(o);
  }
  vob_do_new_t made{};
  tbs_oid_create(&made.oid);
  made.dir = root;
  made.name = check;
  const std::string data = area + "/check.o";
  tv_testing::write_file(data, "check\n");
  made.data_path = data.c_str();
  tbs_cr_mfs_obj_t o{};
  o.oid = made.oid, o.vob_index = 0, o.flags = TBS_CR_OBJ_BUILT_DO;
  o.ftype = TBS_CR_FTYPE_FILE, o.mtype = VOB_MT_DO, o.name = check;
  objs.push_back(o);
  std::string in_view = area + "/hello.o";
  tbs_cr_slink_t links[2] = {{in_view.data(), 3}, {const_cast<char*>("/usr/lib"), 4}};
  tbs_cr_t mine = cr;
  static char target[] = "check.o";
  mine.target = target;
  mine.n_mfs = static_cast<uint32_t>(objs.size());
  mine.mfs_objs = objs.data();
  mine.n_slinks = 2;
  mine.slinks = links;
  mine.n_fs = 0;
  vob_view_ident_t view{};
  tbs_uuid_create(&view.uuid);
  uint32_t dbid = 0, mine_id = 0;
  EXPECT_EQ(0,
            vob_do_create_with_cr(vob, &view, 1, &made, &mine, 0, nullptr, &ev, &dbid, &mine_id));
  tbs_cr_free(&cr);
  vob_ob_close_all();
}

TEST_F(CmdDo, CatcrWorkingDirectoryFollowAndCheckReports) {
  ASSERT_NO_FATAL_FAILURE(record_check_o(dir + "/a.vbs", area));
  fs::create_directory(area + "/sub");
  const std::vector<Listing> cases = {
      // -wd: repository objects relative to where the command runs, other
      // files too when they share more than the root with it.
      {{"catcr", "-wd", "-short", "hello.o"},
       0,
       {"\nhello.c@@/main/1\nhello.o@@", "\nutil.h@@/main/1\n", "\n/usr/bin/cc\n"},
       {"/vobs/a/"}},
      {{"catcr", "-wd", "-short", "-flat", "hello"}, 0, {"\nhello.c@@/main/1\n"}, {"/vobs/a/"}},
      // The makefile's names relative to the first record's directory.
      {{"catcr", "-makefile", "-wd", "hello"},
       0,
       {"\nhello: \\\n  hello.o \\\n  /usr/bin/cc\n", "\nhello.o: \\\n  hello.c \\\n  util.h"},
       {"/vobs/a/"}},
      {{"catcr", "-follow", "-long", "check.o"},
       0,
       {" /vobs/a/outside -> /usr/lib"},
       {"/vobs/a/inview"}},
      {{"catcr", "-long", "check.o"}, 0, {"/vobs/a/inview -> ", "/vobs/a/outside -> "}, {}},
      {{"catcr", "-flat", "-long", "-follow", "check.o"},
       0,
       {"/vobs/a/outside"},
       {"/vobs/a/inview"}},
      // One element read under two names; a directory read while checked out.
      {{"catcr", "-check", "check.o"},
       0,
       {"Element has multiple names: (OID: ",
        ")\n\t/vobs/a/hello.c (first seen in check.o)\n\t/vobs/a/alias.c (first seen in "
        "check.o)\n",
        "Object has no checked-in element version:\nFirst seen in target \"check.o\"\n    1 "
        "/vobs/a/.@@"},
       {"multiple versions"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    auto r = tool(c.args);
    EXPECT_EQ(c.status, r.status) << shown << r.err;
    for (const auto& p : c.present)
      EXPECT_NE(std::string::npos, r.out.find(p)) << shown << "\n" << r.out;
    for (const auto& p : c.absent)
      EXPECT_EQ(std::string::npos, r.out.find(p)) << shown << "\n" << r.out;
  }
  // From a view-private directory below the repository's root, and from
  // outside every view (names stay whole).
  auto r =
      tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "catcr", "-wd", "-short", "../hello.o"},
                      "", {}, std::chrono::seconds(60), area + "/sub");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\n../hello.c@@/main/1\n")) << r.out;
  r = tv_testing::run(
      {tv_testing::bin_dir() + "/tolvtool", "catcr", "-wd", "-short", area + "/hello.o"}, "", {},
      std::chrono::seconds(60), home.path().string());
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\n/vobs/a/hello.c@@/main/1\n")) << r.out;
  expect_db_clean();
}

// catcr -makefile sent to a file: the file ends up holding the whole
// makefile (after what it held ahead of the output when appended to), or
// stays as it was when the writer is killed or its write refused; nothing
// is ever left beside it.
TEST_F(CmdDo, CatcrMakefileReplacesItsFileWhole) {
  const fs::path out_dir = home / "mk";
  fs::create_directories(out_dir);
  const fs::path mk = out_dir / "Makefile";
  struct MkCase {
    std::string line;  // $1 the tool, $2 the makefile
    std::vector<std::string> env;
    std::string before;
    int status;
    std::string starts;  // the file's text begins so; empty: left as before
    std::string err = "";
  };
  const std::string killed = "TVANE_FAULT_POINT=cmd.catcr.makefile_mid";
  const std::vector<MkCase> cases = {
      {"exec \"$1\" catcr -makefile hello > \"$2\"", {}, "stale\n", 0, "# Makefile generated "},
      {"exec \"$1\" catcr -makefile hello >> \"$2\"",
       {},
       "include rules.mk\n",
       0,
       "include rules.mk\n# Makefile generated "},
      {"exec \"$1\" catcr -makefile hello 1<> \"$2\"", {killed}, "old\n", 128 + 9, ""},
      // A file-size limit below the makefile's size refuses the write.
      {"trap '' XFSZ; ulimit -f 1; exec \"$1\" catcr -long -makefile hello hello3.o 1<> \"$2\"",
       {},
       "old\n",
       2,
       "",
       "Unable to write \""},
  };
  for (const auto& c : cases) {
    tv_testing::write_file(mk, c.before);
    auto r = tv_testing::run(
        {"/bin/sh", "-c", c.line, "sh", tv_testing::bin_dir() + "/tolvtool", mk.string()}, "",
        c.env, std::chrono::seconds(60), area);
    if (c.status == 128 + 9 && r.status == 0) continue;  // a build without fault points
    EXPECT_EQ(c.status, r.status) << c.line << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << c.line << r.err;
    const std::string text = tv_testing::read_file(mk);
    if (c.starts.empty()) {
      EXPECT_EQ(c.before, text) << c.line;
    } else {
      EXPECT_EQ(0u, text.find(c.starts)) << c.line << "\n" << text;
      EXPECT_NE(std::string::npos, text.find("\nhello: \\\n  /vobs/a/hello.o")) << text;
      EXPECT_NE(std::string::npos, text.find("\techo built $$$$PWD\n")) << text;
      EXPECT_EQ(std::string::npos, text.find("stale")) << text;
    }
    EXPECT_EQ("", r.out) << c.line;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out_dir)) left.push_back(e.path().filename());
    EXPECT_EQ(std::vector<std::string>{"Makefile"}, left) << c.line;
  }
}

TEST_F(CmdDo, DiffcrPrintsOnlyWhatDiffers) {
  const std::vector<Listing> cases = {
      // Built alike: only the two target lines.
      {{"diffcr", "hello.o", "hello2.o"},
       0,
       {"< Target hello.o built by "},
       {"KFS", "Build Script", "Host", "Reference"}},
      {{"diffcr", "-short", "hello.o", "hello2.o"}, 0, {}, {"Target", "<", ">"}},
      {{"diffcr", "hello.o", "hello"},
       0,
       {"< Target hello.o built by ", "\n> Target hello built by ", "\n< Reference Time ",
        "\n> Reference Time ", "KFS objects:\n", "\n< /vobs/a/hello.c@@/main/1 ",
        "\n< CFLAGS=-O2\n", "< Build Script:\ncc $(CFLAGS) -c -o $@ hello.c\n",
        "> Build Script:\ncc -o $@ hello.o\n"},
       {"Host \"", "View was", "> /vobs/a/hello.c"}},
      // Objects only, each difference after a separator.
      {{"diffcr", "-short", "hello.o", "hello"},
       0,
       {"----------------------------\n< /vobs/a/hello.c@@/main/1\n"},
       {"KFS objects", "Target", "Build Script", " <"}},
      // Flattened sets: hello's tree holds hello.o's record, so only hello differs.
      {{"diffcr", "-flat", "hello.o", "hello"},
       0,
       {"> First seen in target \"hello\"\n>     1 /vobs/a/hello@@"},
       {"hello.c", "\n< "}},
      // Built from two versions of one element.
      {{"diffcr", "-short", "hello.o", "hello3.o"},
       0,
       {"----------------------------\n< /vobs/a/hello.c@@/main/1\n> /vobs/a/hello.c@@/main/2\n"},
       {"util.h", "Target"}},
      {{"diffcr", "-short", "-wd", "hello.o", "hello3.o"},
       0,
       {"----------------------------\n< hello.c@@/main/1\n> hello.c@@/main/2\n"},
       {"/vobs/a/"}},
      {{"diffcr", "hello.o"}, 2, {}, {}, "Exactly 2 derived objects (not 1) must specified."},
      {{"diffcr", "hello.o", "util.h"}, 2, {}, {}, "Not a derived object: \"util.h\""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    auto r = tool(c.args);
    EXPECT_EQ(c.status, r.status) << shown << r.err;
    for (const auto& p : c.present)
      EXPECT_NE(std::string::npos, r.out.find(p)) << shown << "\n" << r.out;
    for (const auto& p : c.absent)
      EXPECT_EQ(std::string::npos, r.out.find(p)) << shown << "\n" << r.out;
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << shown << r.err;
  }
}

TEST_F(CmdDo, WinkinCopiesAndRefusesBeforeChanging) {
  fs::remove(area + "/hello.o");
  fs::create_directory(area + "/private");
  const std::string demo = area;
  check(*this,
        {
            // -print changes nothing.
            {{"winkin", "-print", "hello.o"}, 0, "Would wink in derived object \"hello.o\"\n", ""},
            {{"winkin", "-print", "-siblings", "hello"},
             0,
             "Would wink in derived object \"" + demo + "/hello\"\n",
             ""},
            {{"winkin", "-print", "-recurse", "hello"},
             0,
             "Would wink in derived object \"" + demo +
                 "/hello\"\nWould wink in derived object \"" + demo + "/hello.o\"\n",
             ""},
            // Destinations refused before anything changes.
            {{"winkin", "-out", "hello.c", "hello2.o"},
             2,
             "",
             "There is already an object at the destination pathname \"hello.c\"."},
            {{"winkin", "-out", ".", "hello2.o"},
             2,
             "",
             "There is already an object at the destination pathname \"./hello2.o\"."},
            {{"winkin", "-out", "private", "hello2.o"}, 2, "", "Not a vob object: \"private\"."},
            {{"winkin", "-out", home.path().string() + "/x.o", "hello2.o"},
             2,
             "",
             "Not a vob object: "},
            {{"winkin", "util.h"}, 2, "", "Not a derived object: \"util.h\""},
        });
  EXPECT_FALSE(fs::exists(area + "/hello.o"));
  EXPECT_TRUE(fs::is_empty(area + "/private"));
  EXPECT_NE(std::string::npos, tool({"lsdo", "-long", "hello2.o"}).out.find("references: 1\n"));
  // A winkin is a private copy of the data, and another name is one more reference.
  auto r = tool({"winkin", "hello.o"});
  EXPECT_EQ(0, r.status) << r.err;
  r = tool({"winkin", "-out", "copy.o", "hello.o"});
  EXPECT_EQ(0, r.status) << r.err;
  for (const char* f : {"/hello.o", "/copy.o"}) {
    struct stat st;
    ASSERT_EQ(0, lstat((area + f).c_str(), &st)) << f;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << f;
    EXPECT_EQ(1u, st.st_nlink) << f;
  }
  EXPECT_NE(std::string::npos, tool({"lsdo", "-long", "hello.o"}).out.find("references: 2\n"));
  // Winked in under another name, the object is found by it too.
  EXPECT_EQ("copy.o\n", tool({"lsdo", "-short", "copy.o"}).out);
  EXPECT_EQ("copy.o\nhello\nhello.o\nhello2.o\nhello3.o\n", tool({"lsdo", "-short"}).out);
  EXPECT_NE(std::string::npos, tool({"catcr", "copy.o"}).out.find("Target hello.o built by "));
  // Into another repository: refused, nothing written there.
  const std::string b_stg = (home / "var/b.vbs").string(), cs = (home / "cs").string();
  ASSERT_EQ(0, tool({"mkvob", "-tag", "/b", "-nc", b_stg}).status);
  std::ofstream(cs) << "element * /main/LATEST\nload /a\nload /b\n";
  ASSERT_EQ(0, tool({"setcs", cs}).status);
  check(*this, {
                   {{"winkin", "-out", "../b", "hello2.o"},
                    2,
                    "",
                    "Destination \"../b\" is in a different VOB from derived object \"hello2.o\"."},
                   {{"winkin", "-out", "../b/x.o", "hello2.o"}, 2, "", "is in a different VOB"},
               });
  EXPECT_FALSE(fs::exists(dir + "/view/b/x.o"));
  EXPECT_FALSE(fs::exists(dir + "/view/b/hello2.o"));
  // Outside any repository, -recurse needs -adirs.
  r = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "winkin", "-recurse", area + "/hello"},
                      "", {}, std::chrono::seconds(60), home.path().string());
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("The current working directory is not within a vob.\n"));
  r = tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "winkin", "-print", "-recurse",
                       "-adirs", area + "/hello"},
                      "", {}, std::chrono::seconds(60), home.path().string());
  EXPECT_EQ(0, r.status) << r.err;
  expect_db_clean();
}

// A link the script made is winked in as the same link, with the objects
// of its record; what cannot be replaced by a link fails that link only.
TEST_F(CmdDo, WinkinRecreatesScriptMadeLinks) {
  ASSERT_NO_FATAL_FAILURE(record_check_o(dir + "/a.vbs", area));
  fs::remove(area + "/check.o");
  auto r = tool({"winkin", "-print", "-siblings", "check.o"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Would wink in derived object \"" + area +
                "/check.o\"\nWould wink in derived object \"" + area + "/outside\"\n",
            r.out);
  EXPECT_FALSE(fs::exists(fs::symlink_status(area + "/outside")));
  for (int round = 0; round < 2; round++) {
    r = tool({"winkin", "-siblings", "check.o"});
    EXPECT_EQ(0, r.status) << r.err;
    ASSERT_TRUE(fs::is_symlink(area + "/outside")) << round;
    EXPECT_EQ("/usr/lib", fs::read_symlink(area + "/outside").string());
    EXPECT_TRUE(fs::is_regular_file(area + "/check.o"));
    // A link the script read but did not make is not winked in.
    EXPECT_FALSE(fs::exists(fs::symlink_status(area + "/inview")));
  }
  fs::remove(area + "/outside");
  fs::create_directory(area + "/outside");
  tv_testing::write_file(area + "/outside/keep", "x");
  r = tool({"winkin", "-siblings", "check.o"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("Unable to create symbolic link \"" + area + "/outside\" for winkin - "))
      << r.err;
  EXPECT_TRUE(fs::exists(area + "/outside/keep"));
  expect_db_clean();
}

// dospace -generate over the demo's records: hello.o winked into two more
// views is held by three, so each of the three counts it in class "n"; the
// objects only the demo view holds count in class 1 there, and old.o,
// held by none, in class 0 over all views only.
TEST_F(CmdDo, DospaceGenerationCountsViewsAndReferenceClasses) {
  for (const char* tag : {"do_v2", "do_v3"}) {
    const std::string ws = (home / tag).string(), cs = (home / "cs_a").string();
    std::ofstream(cs) << "element * /main/LATEST\nload /a\n";
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvview", "mkview", "-tag", tag, ws});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = tv_testing::run({tv_testing::bin_dir() + "/tvview", "setcs", ws, cs});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    // Named through the demo view, winked into this one: this view's count.
    r = tv_testing::run(
        {tv_testing::bin_dir() + "/tolvtool", "winkin", "-out", ".", area + "/hello.o"}, "", {},
        std::chrono::seconds(60), ws + "/a");
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  auto r = tool({"lsdo", "-long", "hello.o"});
  EXPECT_NE(std::string::npos, r.out.find("references: 3 (shared)\n")) << r.out;
  r = tool({"dospace", "-generate", "/vobs/a"});
  ASSERT_EQ(0, r.status) << r.err;
  r = tool({"dospace", "-dump", "/vobs/a"});
  ASSERT_EQ(0, r.status) << r.err;
  // The demo's objects are dated years back: the last bucket holds them.
  const std::string zeros = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  for (const std::string& line :
       {"all: 0 -2" + zeros + " 27\n", "all: 0 0" + zeros + " 23\n", "all: 0 1" + zeros + " 81\n"})
    EXPECT_EQ(1u, occurrences(r.out, line)) << line << r.out;
  EXPECT_EQ(3u, occurrences(r.out, "\nview: 0 -2" + zeros + " 27\n")) << r.out;
  EXPECT_EQ(1u, occurrences(r.out, "\nview: 0 1" + zeros + " 81\n")) << r.out;
  // The largest view first, with its host and storage as the repository has them.
  const size_t first = r.out.find("\nview: ");
  ASSERT_NE(std::string::npos, first) << r.out;
  const std::string line = r.out.substr(first + 1, r.out.find('\n', first + 1) - first - 1);
  EXPECT_NE(std::string::npos, line.find(" " + dir + "/view.vws ")) << line;
  check(*this,
        {
            {{"dospace", "-all", "-references", "n", "/vobs/a"},
             0,
             " K Bytes View\n       0 do_demo\n",
             "",
             true},
            {{"dospace", "-all", "-references", "n", "/vobs/a"}, 0, "       0 do_v2\n", "", true},
            {{"dospace", "-all", "-references", "n", "/vobs/a"}, 0, "       0 do_v3\n", "", true},
            {{"dospace", "-all", "-references", "1", "/vobs/a"},
             0,
             " K Bytes View\n       0 do_demo\n",
             "",
             true},
            {{"dospace", "-references", "0", "/vobs/a"}, 0, "/vobs/a\n", "", true},
        });
  EXPECT_EQ(std::string::npos, tool({"dospace", "-references", "0", "/vobs/a"}).out.find("View"));
  EXPECT_EQ(std::string::npos,
            tool({"dospace", "-all", "-references", "1", "/vobs/a"}).out.find("do_v2"));
}

// rmdo killed between two objects, or after an object's change and before
// its counts: the database checks clean, the next rmdo finishes the work
// and no count is negative.
class CmdDoKill : public CmdDo, public ::testing::WithParamInterface<const char*> {};

TEST_P(CmdDoKill, KilledRmdoLeavesTheRepositoryConsistent) {
  auto r = tool({"rmdo", "-all"}, {std::string("TVANE_FAULT_POINT=") + GetParam()});
  if (r.status == 0) GTEST_SKIP() << "this build has no fault points";
  EXPECT_EQ(128 + 9, r.status);
  expect_db_clean();
  std::string left = listed();
  EXPECT_EQ(std::string::npos, left.find("hello.o")) << left;  // the first was removed
  EXPECT_NE(std::string::npos, left.find("hello2.o")) << left;
  auto l = tool({"lsdo", "-long", "-zero"});
  EXPECT_EQ(std::string::npos, l.out.find("references: -")) << l.out;
  r = tool({"rmdo", "-all"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", listed());
  expect_db_clean();
}

INSTANTIATE_TEST_SUITE_P(Points, CmdDoKill,
                         ::testing::Values("cmd.rmdo.between", "do_delete_before_counts",
                                           // inside the second batch's change, after its
                                           // first object: that batch is undone whole
                                           "do_delete_many_each#2"));

// Many objects go in batches; a kill in the middle of one leaves the
// batches before it removed, that batch and the rest whole, and the next
// rmdo removes exactly what is left.
TEST_F(CmdDo, RmdoInBatchesKilledMidway) {
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdo", "fill", dir, "300", "300"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // Batches of 1, 4, 16, 64, 256: the kill falls in the fifth, after 85 removals.
  r = tool({"rmdo", "-zero"}, {"TVANE_FAULT_POINT=do_delete_many_each#100"});
  if (r.status == 0) GTEST_SKIP() << "this build has no fault points";
  EXPECT_EQ(128 + 9, r.status);
  EXPECT_EQ(85, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
  expect_db_clean();
  auto l = tool({"lsdo", "-zero", "-short"});
  EXPECT_EQ(0, l.status) << l.err;
  EXPECT_EQ(4 + 301 - 85, std::count(l.out.begin(), l.out.end(), '\n'));
  r = tool({"rmdo", "-zero"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(301 - 85, std::count(r.out.begin(), r.out.end(), '\n'));
  EXPECT_EQ("hello\nhello.o\nhello2.o\nhello3.o\n", listed());
  expect_db_clean();
}

// Files a build left that only the view holds as derived objects (the
// view's object table gives them a derived object's kind and the view
// keeps their record, no repository took them): one in the repository's
// directory, one in a view-private directory, one rewritten since (no
// derived object any more), and one whose record the view does not keep
// (what is left of an object removed from its repository).
TEST_F(CmdDo, ObjectsTheViewAloneHoldsAreListedAndRemoved) {
  fs::create_directory(area + "/build");
  view_handle_t* vh = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_view(area, &vh));
  for (const char* f : {"/solo.o", "/build/tool.o", "/build/stale.o", "/gone.o"}) {
    tv_testing::write_file(area + f, "built\n");
    view_obj_rec_t rec{};
    ASSERT_EQ(0, view_obj_register(vh, (area + f).c_str(), 22, nullptr, &rec)) << f;
    if (std::string(f) == "/gone.o") continue;
    ASSERT_NO_FATAL_FAILURE(put_others_cr(vh, rec.oid, f + 1));
  }
  view_free_handle(vh);
  tv_testing::write_file(area + "/build/stale.o", "rewritten, longer\n");
  check(*this,
        {
            {{"lsdo", "-short"}, 0, "hello\nhello.o\nhello2.o\nhello3.o\nsolo.o\n", ""},
            {{"lsdo", "-short", "-nshareable_dos"}, 0, "solo.o\n", ""},
            {{"lsdo", "-short", "-nshareable_dos", "solo.o"}, 0, "solo.o\n", ""},
            {{"lsdo", "-short", "build"}, 0, "build/tool.o\n", ""},
            {{"lsdo", "-short", "-recurse", "-nshareable_dos"}, 0, "solo.o\nbuild/tool.o\n", ""},
            {{"lsdo", "-long", "solo.o"},
             0,
             "  size of derived object is: 6\n  last access: ",
             "",
             true},
            {{"lsdo", "-long", "solo.o"}, 0, "another.staff", "", true},
            {{"lsdo", "-long", "solo.o"}, 0, "  references: 1\n  => ", "", true},
            // Their record names someone else as the builder.
            {{"lsdo", "-short", "-me", "build"}, 0, "", ""},
            {{"lsdo", "build/stale.o"}, 2, "", "Not a derived object: \"build/stale.o\""},
            {{"lsdo", "gone.o"}, 2, "", "Not a derived object: \"gone.o\""},
            {{"catcr", "-zero", "solo.o"}, 0, "Target solo.o built by another.staff\n", "", true},
            {{"catcr", "gone.o"}, 2, "", "Not a derived object: \"gone.o\""},
            // -print promotes nothing: it only says what it would do.
            {{"winkin", "-print", "solo.o"}, 0, "Would wink in derived object \"solo.o\"\n", ""},
            {{"rmdo", "solo.o"}, 0, "Removed derived object \"solo.o\".\n", ""},
            {{"lsdo", "solo.o"}, 2, "", "Not a derived object: \"solo.o\""},
            {{"catcr", "solo.o"}, 2, "", "Not a derived object: \"solo.o\""},
            {{"rmdo", "-all", "build"}, 0, "Removed derived object \"build/tool.o\".\n", ""},
            {{"lsdo", "-short", "-recurse"}, 0, "hello\nhello.o\nhello2.o\nhello3.o\n", ""},
        });
  // They stay as ordinary files of the view.
  EXPECT_EQ("built\n", tv_testing::read_file(area + "/solo.o"));
  EXPECT_TRUE(fs::exists(area + "/build/tool.o"));
  expect_db_clean();
}

// An object no view holds keeps its name in a listing that passes it over:
// a file of the view by that name that the view takes for an object of its
// own (old.o here) is still the repository's, listed only as its object.
TEST_F(CmdDo, LsdoLeavesTheNamesOfObjectsItPassesOverToThem) {
  view_handle_t* vh = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_view(area, &vh));
  tv_testing::write_file(area + "/old.o", "built\n");
  view_obj_rec_t rec{};
  ASSERT_EQ(0, view_obj_register(vh, (area + "/old.o").c_str(), 22, nullptr, &rec));
  ASSERT_NO_FATAL_FAILURE(put_others_cr(vh, rec.oid, "old.o"));
  view_free_handle(vh);
  check(*this,
        {
            {{"lsdo", "-short"}, 0, "hello\nhello.o\nhello2.o\nhello3.o\n", ""},
            {{"lsdo", "-short", "-recurse"}, 0, "hello\nhello.o\nhello2.o\nhello3.o\n", ""},
            {{"lsdo", "-short", "-zero"}, 0, "hello\nhello.o\nhello2.o\nhello3.o\nold.o\n", ""},
            {{"lsdo", "-long", "-zero", "."}, 0, "  references: 0\n", "", true},
        });
}

// The long form of a directory of many objects makes their records while
// their containers are read: the names of those it passes over (released
// f000003.o) are still the repository's, not a view-only file's, while a
// view-only solo.o is listed.
TEST_F(CmdDo, LsdoLongFormOfManyObjectsLeavesPassedOverNamesToThem) {
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdo", "fill", dir, "100", "10"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  view_handle_t* vh = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_view(area, &vh));
  for (const char* f : {"f000003.o", "solo.o"}) {
    tv_testing::write_file(area + "/" + f, "built\n");
    view_obj_rec_t rec{};
    ASSERT_EQ(0, view_obj_register(vh, (area + "/" + f).c_str(), 22, nullptr, &rec)) << f;
    ASSERT_NO_FATAL_FAILURE(put_others_cr(vh, rec.oid, f));
  }
  view_free_handle(vh);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"lsdo", "-long"}, {"lsdo", "-long", "-recurse", "."}}) {
    auto l = tool(args);
    EXPECT_EQ(0, l.status) << l.err;
    EXPECT_EQ(std::string::npos, l.out.find("f000003.o")) << l.out;
    EXPECT_NE(std::string::npos, l.out.find("\"solo.o\"")) << l.out;
    EXPECT_NE(std::string::npos, l.out.find("\"f000099.o\"")) << l.out;
  }
  EXPECT_NE(std::string::npos, tool({"lsdo", "-long", "-zero"}).out.find("\"f000003.o\""));
}

// A directory of many entries is listed as a small one: its objects, those
// its view alone holds, and (with -recurse) its subdirectories' objects,
// whether its own listing is read before or while the repository's is.
TEST_F(CmdDo, LsdoListsALargeDirectoryAsASmallOne) {
  fs::create_directory(area + "/build");
  view_handle_t* vh = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_view(area, &vh));
  for (const char* f : {"/solo.o", "/build/tool.o"}) {
    tv_testing::write_file(area + f, "built\n");
    view_obj_rec_t rec{};
    ASSERT_EQ(0, view_obj_register(vh, (area + f).c_str(), 22, nullptr, &rec)) << f;
    ASSERT_NO_FATAL_FAILURE(put_others_cr(vh, rec.oid, f + 1));
  }
  view_free_handle(vh);
  const std::vector<Case> cases = {
      {{"lsdo", "-short"}, 0, "hello\nhello.o\nhello2.o\nhello3.o\nsolo.o\n", ""},
      {{"lsdo", "-short", "-recurse"},
       0,
       "hello\nhello.o\nhello2.o\nhello3.o\nsolo.o\nbuild/tool.o\n",
       ""},
      {{"lsdo", "-short", "-recurse", "-nshareable_dos"}, 0, "solo.o\nbuild/tool.o\n", ""},
  };
  check(*this, cases);
  // Plain files that are no objects make the directory large.
  for (int i = 0; i < 1500; i++) tv_testing::write_file(area + "/pad" + std::to_string(i), "");
  struct stat sb;
  ASSERT_EQ(0, stat(area.c_str(), &sb));
  ASSERT_GE(sb.st_size, 16384);  // as large as lsdo reads ahead
  check(*this, cases);
}

// Killed between a batch's change of objects and that of their counts, an
// rmdo leaves counts (and containers) of a whole batch of objects that are
// gone; the next rmdo drops them, whatever it removes itself.
TEST_F(CmdDo, StrayCountsOfAKilledBatchGoWithTheNextRmdo) {
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdo", "fill", dir, "600", "600"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  auto with_counts = [&] { return objects_with_counts(); };
  auto containers = [&] { return containers_stored(); };
  const size_t counted = with_counts(), stored = containers();
  // Batches of 1, 4, 16, 64, then 256: killed after the fifth's objects went.
  r = tool({"rmdo", "-zero"}, {"TVANE_FAULT_POINT=do_delete_before_counts#5"});
  if (r.status == 0) GTEST_SKIP() << "this build has no fault points";
  EXPECT_EQ(128 + 9, r.status);
  expect_db_clean();
  EXPECT_EQ(counted - 85, with_counts());
  // A removal of nothing new still sweeps the repository it looked at.
  r = tool({"rmdo", "-zero", "hello.o"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ(counted - 85 - 256, with_counts());
  EXPECT_EQ(stored - 85 - 256, containers());
  r = tool({"rmdo", "-zero"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(600u + 1 - 85 - 256, static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')));
  EXPECT_EQ(4u, with_counts());
  EXPECT_EQ("hello\nhello.o\nhello2.o\nhello3.o\n", listed());
  expect_db_clean();
}

// Full batches and the rest: every object is reported once, in the
// repository's order (old.o made first), and leaves neither counts nor a
// container.
TEST_F(CmdDo, RmdoOfFullBatchesReportsEachInOrderAndLeavesNothing) {
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdo", "fill", dir, "1500", "1500"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const size_t counted = objects_with_counts(), stored = containers_stored();
  std::string expected = "Removed derived object \"old.o\".\n";
  for (int i = 0; i < 1500; i++) {
    char n[16];
    std::snprintf(n, sizeof n, "f%06d.o", i);
    expected += std::string("Removed derived object \"") + n + "\".\n";
  }
  r = tool({"rmdo", "-zero"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(expected, r.out);
  EXPECT_EQ(counted - 1501, objects_with_counts());
  EXPECT_EQ(stored - 1501, containers_stored());
  EXPECT_EQ("hello\nhello.o\nhello2.o\nhello3.o\n", listed());
  expect_db_clean();
}

// From the first full batch on, a batch's containers go while the next
// batch's objects do, and it is reported once its counts went after them.
// Killed in the next batch's change, or before the full batch's counts:
// the full batch is gone unreported (its counts and containers left for
// the next rmdo), the batches before it reported, the ones after whole
// (or gone, killed after their change).
struct FullBatchKill {
  const char* point;
  size_t gone;  // objects whose records the kill leaves removed
};
void PrintTo(const FullBatchKill& k, std::ostream* os) {
  *os << k.point;
}

class CmdDoFullBatchKill : public CmdDo, public ::testing::WithParamInterface<FullBatchKill> {};

TEST_P(CmdDoFullBatchKill, KilledRmdoLeavesTheFullBatchForTheNext) {
  auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdo", "fill", dir, "1500", "1500"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const size_t counted = objects_with_counts(), stored = containers_stored();
  const size_t gone = GetParam().gone;
  r = tool({"rmdo", "-zero"}, {std::string("TVANE_FAULT_POINT=") + GetParam().point});
  if (r.status == 0) GTEST_SKIP() << "this build has no fault points";
  EXPECT_EQ(128 + 9, r.status);
  EXPECT_EQ(341, std::count(r.out.begin(), r.out.end(), '\n'));
  expect_db_clean();
  auto l = tool({"lsdo", "-zero", "-short"});
  EXPECT_EQ(4 + 1501 - gone, static_cast<size_t>(std::count(l.out.begin(), l.out.end(), '\n')));
  // The counts of what went unreported are left; none is negative.
  EXPECT_EQ(counted - 341, objects_with_counts());
  EXPECT_EQ(std::string::npos, tool({"lsdo", "-long", "-zero"}).out.find("references: -"));
  r = tool({"rmdo", "-zero"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(1501 - gone, static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')));
  EXPECT_EQ(counted - 1501, objects_with_counts());
  EXPECT_EQ(stored - 1501, containers_stored());
  EXPECT_EQ("hello\nhello.o\nhello2.o\nhello3.o\n", listed());
  expect_db_clean();
}

// Batches of 1 (old.o), 4, 16, 64 and 256 (341 objects), a full one of 1024
// and the last 136: killed in the last one's change, or before
// the full one's counts, after the last one's objects went.
INSTANTIATE_TEST_SUITE_P(Points, CmdDoFullBatchKill,
                         ::testing::Values(FullBatchKill{"do_delete_many_each#1375", 341 + 1024},
                                           FullBatchKill{"do_delete_before_counts#6", 1501}),
                         [](const ::testing::TestParamInfo<FullBatchKill>& i) {
                           return i.index == 0 ? "InTheNextChange" : "BeforeItsCounts";
                         });

}  // namespace
