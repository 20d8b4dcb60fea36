// Derived objects in a real repository: a build step recorded whole and
// read back, containers that are private copies, reference counts that
// never go negative, and deletion that leaves the database consistent.
#include "vob/vob_do.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../src/vob_int.h"
#include "db/db_api.h"
#include "testing/support.h"
#include "testing/vob_writer.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

namespace {

namespace fs = std::filesystem;

class VobDo : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  uint32_t root = 0;
  std::string storage;
  vob_view_ident_t view{};

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    storage = (home / "var/a.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/a", "", 0, 0, &vob));
    vob_event_info_get_curr(vob, nullptr, &ev);
    ASSERT_EQ(0, vob_ob_get_root_nsdir_elem(vob, &root));
    tbs_uuid_create(&view.uuid);
    std::snprintf(view.tag, sizeof view.tag, "cv");
    std::snprintf(view.host, sizeof view.host, "localhost");
    std::snprintf(view.storage, sizeof view.storage, "%s", (home / "cv.vws").c_str());
  }
  void TearDown() override { vob_ob_close_all(); }

  std::string file(const std::string& name, const std::string& text) {
    fs::path p = home / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // One build step making the named objects from files of the same text.
  std::vector<uint32_t> build(const std::vector<std::string>& names, uint32_t* cr_dbid,
                              const std::vector<uint32_t>& subs = {}) {
    std::vector<vob_do_new_t> dos;
    std::vector<std::string> paths;
    for (const auto& n : names) {
      std::string flat = n;
      std::replace(flat.begin(), flat.end(), '/', '_');
      paths.push_back(file("built_" + flat, "bytes of " + n));
    }
    tbs_cr_t cr{};
    cr.format = TBS_CR_FORMAT;
    char target[64];
    std::snprintf(target, sizeof target, "%s", names[0].c_str());
    cr.target = target;
    for (size_t i = 0; i < names.size(); i++) {
      vob_do_new_t d{};
      tbs_oid_create(&d.oid);
      d.dir = root;
      d.name = names[i].c_str();
      d.data_path = paths[i].c_str();
      dos.push_back(d);
    }
    std::vector<uint32_t> dbids(names.size());
    EXPECT_EQ(0, vob_do_create_with_cr(vob, &view, static_cast<int>(dos.size()), dos.data(), &cr,
                                       static_cast<int>(subs.size()), subs.data(), &ev,
                                       dbids.data(), cr_dbid));
    return dbids;
  }
  std::vector<uint32_t> named(const char* name) {
    std::vector<uint32_t> all;
    vob_cursor_h_t_struct* c = nullptr;
    uint32_t buf[2];
    int n = 0;
    do {
      EXPECT_EQ(0, vob_do_next_named_dos(vob, root, name, &c, 2, buf, &n));
      all.insert(all.end(), buf, buf + n);
    } while (n > 0);
    return all;
  }
  void expect_db_clean() {
    vob_ob_close_all();
    auto r = tv_testing::run(
        {tv_testing::bin_dir() + "/tvdb", "check", storage + "/db/vob_db.dbd", storage + "/db"});
    EXPECT_EQ(0, r.status) << r.out << r.err;
    ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  }
};

// The walk of every object with its counts, and the containers of a
// batch answered as far as the buffer holds them.
TEST_F(VobDo, ObjectsWithCountsAndTheirContainersInBatches) {
  uint32_t cr = 0;
  std::vector<uint32_t> objs = build({"a.o", "b.o", "c.o"}, &cr);
  std::vector<tbs_oid_t> oids(objs.size());
  for (size_t i = 0; i < objs.size(); i++) ASSERT_EQ(0, vob_obj_get_oid(vob, objs[i], &oids[i]));
  ASSERT_EQ(0, vob_do_add_ref(vob, &oids[1], &view.uuid, -1));
  std::vector<std::pair<std::string, int32_t>> seen;
  vob_cursor_h_t_struct* c = nullptr;
  int n = 0;
  do {
    tbs_oid_t got[2];
    int32_t refs[2];
    ASSERT_EQ(0, vob_ob_next_do_oid_refs(vob, &c, 2, got, refs, &n));
    for (int i = 0; i < n; i++) {
      char text[TBS_OID_STR_SIZE];
      tbs_oid_to_str(&got[i], text, sizeof text);
      seen.push_back({text, refs[i]});
    }
  } while (n > 0);
  EXPECT_EQ(nullptr, c);
  std::vector<std::pair<std::string, int32_t>> want;
  for (size_t i = 0; i < oids.size(); i++) {
    char text[TBS_OID_STR_SIZE];
    tbs_oid_to_str(&oids[i], text, sizeof text);
    want.push_back({text, i == 1 ? 0 : 1});
  }
  std::sort(seen.begin(), seen.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, seen);

  // An OID naming nothing gets no container; a buffer for one name
  // answers one object at a time.
  tbs_oid_t ask[2] = {oids[0], {}};
  tbs_oid_create(&ask[1]);
  char buf[4096];
  const char* names[2] = {};
  int done = 0;
  ASSERT_EQ(0, vob_do_oids_get_containers(vob, ask, 2, sizeof buf, buf, names, &done));
  EXPECT_EQ(2, done);
  ASSERT_NE(nullptr, names[0]);
  char cont[1024];
  ASSERT_EQ(0, vob_do_container_pname(vob, objs[0], sizeof cont, cont));
  EXPECT_EQ(std::string(cont), storage + "/" + names[0]);
  EXPECT_EQ(nullptr, names[1]);
  const size_t one = std::strlen(names[0]) + 1;
  ASSERT_EQ(0, vob_do_oids_get_containers(vob, oids.data(), 3, one, buf, names, &done));
  EXPECT_EQ(1, done);
}

TEST_F(VobDo, BuildStepIsRecordedWholeAndReadBack) {
  uint32_t sub_cr = 0, cr_dbid = 0;
  std::vector<uint32_t> objs = build({"hello.o"}, &sub_cr);
  std::vector<uint32_t> top = build({"hello", "hello.map"}, &cr_dbid, {sub_cr});
  ASSERT_EQ(2u, top.size());

  EXPECT_EQ(objs, named("hello.o"));
  EXPECT_EQ(3u, named(nullptr).size());
  EXPECT_TRUE(named("nothing").empty());

  stg_area_t area = stg_create_area(256);
  uint32_t* dirs = nullptr;
  char** names = nullptr;
  int count = 0;
  ASSERT_EQ(0, vob_do_get_names(vob, top[1], area, &dirs, &names, &count));
  ASSERT_EQ(1, count);
  EXPECT_EQ(root, dirs[0]);
  EXPECT_STREQ("hello.map", names[0]);
  stg_delete_area(&area);

  // The container is a private copy of the built file.
  char cont[1024];
  ASSERT_EQ(0, vob_do_container_pname(vob, objs[0], sizeof cont, cont));
  EXPECT_EQ(0u, std::string(cont).find(storage + "/d/ddft/"));
  std::ifstream in(cont);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("bytes of hello.o", text);
  struct stat a, b;
  ASSERT_EQ(0, stat(cont, &a));
  ASSERT_EQ(0, stat((home / "built_hello.o").c_str(), &b));
  EXPECT_NE(a.st_ino, b.st_ino);
  EXPECT_EQ(1u, a.st_nlink);

  int32_t shared = -1, has_data = -1, refs = -1;
  uint32_t pool = 99;
  ASSERT_EQ(0, vob_do_get_info(vob, objs[0], &shared, &has_data, &pool));
  EXPECT_EQ(0, shared);
  EXPECT_EQ(1, has_data);
  EXPECT_EQ(0u, pool);
  ASSERT_EQ(0, vob_do_get_ref(vob, objs[0], &refs));
  EXPECT_EQ(1, refs);

  // The record names its sub-record and the objects it made.
  tbs_oid_t oid{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, top[0], &oid));
  tbs_cr_t cr{};
  uint32_t found = 0;
  ASSERT_EQ(0, vob_do_get_cr(vob, &oid, &cr, &found));
  EXPECT_EQ(cr_dbid, found);
  EXPECT_STREQ("hello", cr.target);
  tbs_cr_free(&cr);
  tbs_oid_t* dos = nullptr;
  uint32_t* subs = nullptr;
  int nd = 0, ns = 0;
  ASSERT_EQ(0, vob_cr_get(vob, cr_dbid, &cr, &dos, &nd, &subs, &ns));
  EXPECT_EQ(2, nd);
  ASSERT_EQ(1, ns);
  EXPECT_EQ(sub_cr, subs[0]);
  stg_free(dos);
  stg_free(subs);
  tbs_cr_free(&cr);
  expect_db_clean();
}

// An object made in a view-private directory below the element is named
// there by its path from it, and found by that name alone.
TEST_F(VobDo, ObjectOfAViewPrivateDirectoryIsNamedByItsPath) {
  uint32_t cr_dbid = 0;
  std::vector<uint32_t> objs = build({"sub/deep/x.o", "x.o"}, &cr_dbid);
  ASSERT_EQ(2u, objs.size());
  EXPECT_EQ(std::vector<uint32_t>{objs[0]}, named("sub/deep/x.o"));
  EXPECT_EQ(std::vector<uint32_t>{objs[1]}, named("x.o"));
  EXPECT_TRUE(named("deep/x.o").empty());
  stg_area_t area = stg_create_area(256);
  uint32_t* dirs = nullptr;
  char** names = nullptr;
  int count = 0;
  ASSERT_EQ(0, vob_do_get_names(vob, objs[0], area, &dirs, &names, &count));
  ASSERT_EQ(1, count);
  EXPECT_STREQ("sub/deep/x.o", names[0]);
  stg_delete_area(&area);
  // A second name of the same kind; a bad one changes nothing.
  EXPECT_EQ(0, vob_do_add_name(vob, objs[1], root, "other/x.o"));
  EXPECT_EQ(std::vector<uint32_t>{objs[1]}, named("other/x.o"));
  EXPECT_EQ(VOB_ST_INVALID, vob_do_add_name(vob, objs[1], root, "other/../x.o"));
  expect_db_clean();
}

TEST_F(VobDo, CountsNeverGoNegativeAndDeletionCleansUp) {
  uint32_t cr_dbid = 0;
  std::vector<uint32_t> objs = build({"a.o"}, &cr_dbid);
  tbs_oid_t oid{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, objs[0], &oid));
  tbs_uuid_t other;
  tbs_uuid_create(&other);
  ASSERT_EQ(0, vob_do_add_ref(vob, &oid, &other, 1));
  int32_t refs = 0, shared = 0, has_data = 0;
  ASSERT_EQ(0, vob_do_oid_get_ref(vob, &oid, &refs));
  EXPECT_EQ(2, refs);
  ASSERT_EQ(0, vob_do_get_info(vob, objs[0], &shared, &has_data, nullptr));
  EXPECT_EQ(1, shared);
  // A view never drops below none.
  EXPECT_EQ(VOB_ST_INVALID, vob_do_add_ref(vob, &oid, &other, -2));
  ASSERT_EQ(0, vob_do_oid_get_ref(vob, &oid, &refs));
  EXPECT_EQ(2, refs);
  ASSERT_EQ(0, vob_do_add_ref(vob, &oid, &other, -1));
  ASSERT_EQ(0, vob_do_add_ref(vob, &oid, &view.uuid, -1));
  ASSERT_EQ(0, vob_do_oid_get_ref(vob, &oid, &refs));
  EXPECT_EQ(0, refs);

  char cont[1024];
  ASSERT_EQ(0, vob_do_container_pname(vob, objs[0], sizeof cont, cont));
  ASSERT_EQ(0, vob_do_delete(vob, objs[0], &ev));
  EXPECT_FALSE(fs::exists(cont));
  EXPECT_TRUE(named("a.o").empty());
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_do_oid_get_ref(vob, &oid, &refs));
  tbs_cr_t cr{};
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_do_get_cr(vob, &oid, &cr, nullptr));
  expect_db_clean();
}

// Many objects' facts in one call: names, container, record, counts and
// the views holding each; a dbid of something else reads as none.
TEST_F(VobDo, FactsOfManyObjectsAtOnce) {
  uint32_t cr1 = 0, cr2 = 0;
  std::vector<uint32_t> a = build({"a.o", "b.o"}, &cr1);
  std::vector<uint32_t> b = build({"c.o"}, &cr2);
  tbs_oid_t oa{}, oc{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, a[0], &oa));
  ASSERT_EQ(0, vob_obj_get_oid(vob, b[0], &oc));
  tbs_uuid_t other;
  tbs_uuid_create(&other);
  ASSERT_EQ(0, vob_do_add_ref(vob, &oa, &other, 2));
  ASSERT_EQ(0, vob_do_add_ref(vob, &oc, &view.uuid, -1));
  const uint32_t ids[] = {a[0], a[1], b[0], root};
  vob_do_facts_t f[4];
  stg_area_t area = stg_create_area(256);
  ASSERT_EQ(0,
            vob_do_get_facts(vob, ids, 4, VOB_DO_FACTS_CONTAINER | VOB_DO_FACTS_RECORD, area, f));
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(VOB_MT_DO, f[i].mtype);
    EXPECT_EQ(1, f[i].has_info);
    ASSERT_EQ(1, f[i].n_names);
    EXPECT_EQ(root, f[i].dirs[0]);
    char cont[1024];
    ASSERT_EQ(0, vob_do_container_pname(vob, ids[i], sizeof cont, cont));
    ASSERT_NE(nullptr, f[i].container);
    EXPECT_STREQ(cont, f[i].container);
    vob_fstat_db_t st{};
    ASSERT_EQ(0, vob_obj_get_fstat_db(vob, ids[i], 0, &st));
    EXPECT_EQ(st.v64, f[i].mtime);
  }
  EXPECT_STREQ("b.o", f[1].names[0]);
  EXPECT_EQ(0, std::memcmp(&oa, &f[0].oid, sizeof oa));
  EXPECT_EQ(cr1, f[0].cr_dbid);
  EXPECT_EQ(cr1, f[1].cr_dbid);
  EXPECT_EQ(cr2, f[2].cr_dbid);
  // a.o: two views, three references; b.o: one; c.o: released, no holder.
  EXPECT_EQ(3, f[0].refs);
  EXPECT_EQ(1, f[0].shared);
  ASSERT_EQ(2, f[0].n_views);
  int32_t total = 0;
  for (int k = 0; k < 2; k++) total += f[0].view_counts[k];
  EXPECT_EQ(3, total);
  EXPECT_EQ(1, f[1].refs);
  EXPECT_EQ(0, f[1].shared);
  EXPECT_EQ(0, f[2].refs);
  EXPECT_EQ(0, f[2].shared);
  // The root directory is no derived object: its kind, nothing more.
  EXPECT_NE(VOB_MT_DO, f[3].mtype);
  EXPECT_EQ(0, f[3].has_info);
  EXPECT_EQ(nullptr, f[3].container);
  EXPECT_EQ(-1, f[3].refs);
  // Without the flags neither container nor record is looked up.
  ASSERT_EQ(0, vob_do_get_facts(vob, ids, 1, 0, area, f));
  EXPECT_EQ(1, f[0].has_info);
  EXPECT_EQ(nullptr, f[0].container);
  EXPECT_EQ(0u, f[0].cr_dbid);
  EXPECT_EQ(3, f[0].refs);
  // Held only: the released c.o keeps its names and counts but gets no
  // container or record; the held ones get both, the same as above.
  vob_do_facts_t g[4];
  ASSERT_EQ(0, vob_do_get_facts(
                   vob, ids, 4,
                   VOB_DO_FACTS_CONTAINER | VOB_DO_FACTS_RECORD | VOB_DO_FACTS_HELD_ONLY, area, g));
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    char cont[1024];
    ASSERT_EQ(0, vob_do_container_pname(vob, ids[i], sizeof cont, cont));
    ASSERT_NE(nullptr, g[i].container);
    EXPECT_STREQ(cont, g[i].container);
    EXPECT_EQ(cr1, g[i].cr_dbid);
  }
  EXPECT_EQ(3, g[0].refs);
  EXPECT_EQ(1, g[0].shared);
  EXPECT_EQ(VOB_MT_DO, g[2].mtype);
  ASSERT_EQ(1, g[2].n_names);
  EXPECT_STREQ("c.o", g[2].names[0]);
  EXPECT_EQ(0, g[2].refs);
  EXPECT_EQ(nullptr, g[2].container);
  EXPECT_EQ(0u, g[2].cr_dbid);
  EXPECT_EQ(nullptr, g[3].container);
  EXPECT_EQ(-1, g[3].refs);
  stg_delete_area(&area);
}

// A directory's facts in one walk are each object's facts as read by dbid,
// name for name: an object winked in under a second name here comes twice
// (each sighting with one of its names), one of a view-private directory
// under its path; held, shared and released objects; every combination of
// the facts asked for.
TEST_F(VobDo, DirectoryFactsAreEachObjectsFacts) {
  uint32_t cr0 = 0, cr1 = 0, cr2 = 0, cr3 = 0;
  std::vector<uint32_t> gone = build({"gone.o"}, &cr0);
  std::vector<uint32_t> a = build({"a.o", "b.o"}, &cr1);
  std::vector<uint32_t> b = build({"sub/c.o"}, &cr2);
  std::vector<uint32_t> c = build({"d.o", "e.o"}, &cr3);
  // The second name takes the place of a name let go before: the
  // directory's key then holds it before the first.
  ASSERT_EQ(0, vob_do_delete(vob, gone[0], &ev));
  ASSERT_EQ(0, vob_do_add_name(vob, a[0], root, "twin.o"));
  tbs_oid_t oa{}, od{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, a[0], &oa));
  ASSERT_EQ(0, vob_obj_get_oid(vob, c[0], &od));
  tbs_uuid_t other;
  tbs_uuid_create(&other);
  ASSERT_EQ(0, vob_do_add_ref(vob, &oa, &other, 2));
  ASSERT_EQ(0, vob_do_add_ref(vob, &od, &view.uuid, -1));
  // An object whose record was made after its name (straight through the
  // engine): its own record names none, its record is found by its OID.
  tbs_oid_t late_oid;
  tbs_oid_create(&late_oid);
  uint32_t late_cr = 0;
  {
    vob_ob_end_reads();
    db_handle_t* d = vob->db;
    ASSERT_EQ(0, db_start_trans(d, 2, 1));
    db_dbid_t late = 0, dir = root;
    const char* leaf = "late.o";
    static char body[] = "rules";
    db_cr_data_t data{3, 5, body};
    ASSERT_EQ(0, db_obj_create(d, &late_oid, VOB_MT_DO, nullptr, 0, 0, nullptr, &late));
    ASSERT_EQ(0, db_do_set_info(d, late, &dir, &leaf, 1, 0, 0, 0, 0));
    ASSERT_EQ(0, db_cr_create(d, 0, &data, &late_oid, 1, nullptr, 0, 1, 2, nullptr, 0, &late_cr));
    ASSERT_EQ(0, db_end_trans(d));
  }
  // e.o's container moved to a pathname as long as the one it was made at.
  std::string moved;
  {
    tbs_oid_t oe{};
    ASSERT_EQ(0, vob_obj_get_oid(vob, c[1], &oe));
    char text[TBS_OID_STR_SIZE];
    tbs_oid_to_str(&oe, text, sizeof text);
    const std::string rel =
        std::string("d/") + std::string(std::strlen(VOB_DO_POOL), 'x') + "/" + text;
    vob_ob_end_reads();
    db_handle_t* d = vob->db;
    ASSERT_EQ(0, db_start_trans(d, 2, 1));
    db_dbid_t* ds = nullptr;
    char** ns = nullptr;
    int32_t k = 0, in_cont = 0;
    db_dbid_t holder = 0, p = 0, cr = 0;
    ASSERT_EQ(0, db_do_get_info(d, c[1], &ds, &ns, &k, &in_cont, &holder, &p, &cr));
    db_do_free_info(d, ds, ns, k);
    ASSERT_EQ(1, in_cont);
    ASSERT_EQ(0, db_container_set_pname(d, holder, rel.c_str()));
    ASSERT_EQ(0, db_end_trans(d));
    moved = vob->storage + "/" + rel;
  }
  const std::vector<uint32_t> ids = named(nullptr);
  ASSERT_EQ(7u, ids.size());
  stg_area_t area = stg_create_area(256);
  const int all_facts = VOB_DO_FACTS_CONTAINER | VOB_DO_FACTS_RECORD;
  // A container's pathname as the facts tell it.
  auto where = [&](const vob_do_facts_t& x) -> std::string {
    if (x.container) return x.container;
    char e[1024];
    if (!x.container_expected) return "-";
    EXPECT_EQ(0, vob_do_container_expected(vob, &x.oid, sizeof e, e));
    return e;
  };
  for (int flags : {0, int{VOB_DO_FACTS_CONTAINER}, int{VOB_DO_FACTS_RECORD}, all_facts,
                    all_facts | VOB_DO_FACTS_HELD_ONLY, all_facts | VOB_DO_FACTS_EXPECTED,
                    all_facts | VOB_DO_FACTS_HELD_ONLY | VOB_DO_FACTS_EXPECTED}) {
    SCOPED_TRACE(flags);
    std::vector<vob_do_facts_t> want(ids.size()), plain(ids.size());
    ASSERT_EQ(0, vob_do_get_facts(vob, ids.data(), static_cast<int>(ids.size()), flags, area,
                                  want.data()));
    ASSERT_EQ(0, vob_do_get_facts(vob, ids.data(), static_cast<int>(ids.size()),
                                  flags & ~VOB_DO_FACTS_EXPECTED, area, plain.data()));
    // Told once counted, the facts are the same, and what was told has the
    // counts already.
    for (bool counted : {false, true}) {
      SCOPED_TRACE(counted);
      struct told {
        int calls = 0;
        std::vector<int32_t> refs;
      } t;
      auto tell = [](void* ctx, const vob_do_facts_t* f, int k) {
        auto* x = static_cast<told*>(ctx);
        x->calls++;
        for (int i = 0; i < k; i++) x->refs.push_back(f[i].refs);
      };
      vob_do_facts_t* got = nullptr;
      uint32_t* got_ids = nullptr;
      int n = 0;
      if (counted)
        ASSERT_EQ(
            0, vob_do_dir_get_facts_counted(vob, root, flags, area, &got, &got_ids, &n, tell, &t));
      else
        ASSERT_EQ(0, vob_do_dir_get_facts(vob, root, flags, area, &got, &got_ids, &n));
      ASSERT_EQ(static_cast<int>(ids.size()), n);
      EXPECT_EQ(counted ? 1 : 0, t.calls);
      if (counted) {
        ASSERT_EQ(static_cast<size_t>(n), t.refs.size());
      }
      std::map<uint32_t, int> sightings;
      for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        if (counted) {
          EXPECT_EQ(got[i].refs, t.refs[static_cast<size_t>(i)]);
        }
        // Each container lies where it was put when its object was made,
        // but e.o's; asked so, only e.o's pathname is made.
        const bool is_moved = got_ids[i] == c[1];
        if (got[i].container && !is_moved) {
          char expected[1024];
          ASSERT_EQ(0, vob_do_container_expected(vob, &got[i].oid, sizeof expected, expected));
          EXPECT_STREQ(expected, got[i].container);
          EXPECT_FALSE(flags & VOB_DO_FACTS_EXPECTED);
        }
        if (is_moved && (flags & VOB_DO_FACTS_CONTAINER)) {
          EXPECT_STREQ(moved.c_str(), got[i].container);
        }
        EXPECT_EQ(where(plain[static_cast<size_t>(i)]), where(got[i]));
        EXPECT_EQ(0, plain[static_cast<size_t>(i)].container_expected);
        if (!is_moved && got[i].mtype == VOB_MT_DO && plain[static_cast<size_t>(i)].container) {
          EXPECT_EQ((flags & VOB_DO_FACTS_EXPECTED) ? 1 : 0, got[i].container_expected);
        }
        const vob_do_facts_t &w = want[static_cast<size_t>(i)], &g = got[i];
        EXPECT_EQ(w.container_expected, g.container_expected);
        EXPECT_EQ(ids[static_cast<size_t>(i)], got_ids[i]);
        EXPECT_EQ(w.mtype, g.mtype);
        EXPECT_EQ(0, std::memcmp(&w.oid, &g.oid, sizeof w.oid));
        EXPECT_EQ(w.has_info, g.has_info);
        EXPECT_EQ(w.mtime, g.mtime);
        EXPECT_STREQ(w.container ? w.container : "-", g.container ? g.container : "-");
        EXPECT_EQ(w.cr_dbid, g.cr_dbid);
        EXPECT_EQ(w.refs, g.refs);
        EXPECT_EQ(w.shared, g.shared);
        ASSERT_EQ(w.n_views, g.n_views);
        for (int k = 0; k < w.n_views; k++) {
          EXPECT_EQ(0, std::memcmp(&w.views[k], &g.views[k], sizeof w.views[k]));
          EXPECT_EQ(w.view_counts[k], g.view_counts[k]);
        }
        // The n-th sighting of an object here has its n-th name here.
        std::vector<std::string> here;
        for (int j = 0; j < w.n_names; j++)
          if (w.dirs[j] == root) here.push_back(w.names[j]);
        const int k = sightings[got_ids[i]]++;
        ASSERT_EQ(1, g.n_names);
        EXPECT_EQ(root, g.dirs[0]);
        ASSERT_LT(static_cast<size_t>(k), here.size());
        EXPECT_EQ(here[static_cast<size_t>(k)], g.names[0]);
      }
      EXPECT_EQ(2, sightings[a[0]]);
      // The records come from the objects' own records, or by OID.
      for (int i = 0; i < n && (flags & VOB_DO_FACTS_RECORD) && !(flags & VOB_DO_FACTS_HELD_ONLY);
           i++) {
        if (got[i].mtype != VOB_MT_DO) continue;
        const uint32_t want_cr = std::memcmp(&got[i].oid, &late_oid, sizeof late_oid) == 0 ? late_cr
                                 : got_ids[i] == a[0] || got_ids[i] == a[1]                ? cr1
                                 : got_ids[i] == b[0]                                      ? cr2
                                                                                           : cr3;
        EXPECT_EQ(want_cr, got[i].cr_dbid) << i;
      }
    }
  }
  stg_delete_area(&area);
}

// A large directory's facts (the walk's block grown and then read into by
// the later passes, which run past its room at 256 objects; past 1,024 the
// walk reads more than one batch into it) are each object's facts as read
// by dbid: counts, views, containers and records.
TEST_F(VobDo, LargeDirectoryFactsAreEachObjectsFacts) {
  int made = 0;
  for (int size : {256, 700, 1100}) {
    SCOPED_TRACE(size);
    std::vector<std::string> names;
    for (int i = 0; i < size - made; i++) names.push_back("f" + std::to_string(made + i) + ".o");
    uint32_t cr = 0;
    const std::vector<uint32_t> objs = build(names, &cr);
    ASSERT_EQ(names.size(), objs.size());
    made = size;
    // Released, shared by a second view, and held twice, in turn.
    tbs_uuid_t other;
    tbs_uuid_create(&other);
    for (size_t i = 0; i < objs.size(); i += 3) {
      tbs_oid_t oid{};
      ASSERT_EQ(0, vob_obj_get_oid(vob, objs[i], &oid));
      const int step = static_cast<int>(i / 3 % 3);
      const tbs_uuid_t& holder = step == 1 ? other : view.uuid;
      ASSERT_EQ(0, vob_do_add_ref(vob, &oid, &holder, step == 0 ? -1 : 1));
    }
    stg_area_t area = stg_create_area(0);
    const int all_facts = VOB_DO_FACTS_CONTAINER | VOB_DO_FACTS_RECORD;
    for (int flags : {all_facts, all_facts | VOB_DO_FACTS_HELD_ONLY}) {
      SCOPED_TRACE(flags);
      vob_do_facts_t* got = nullptr;
      uint32_t* ids = nullptr;
      int n = 0;
      ASSERT_EQ(0, vob_do_dir_get_facts(vob, root, flags, area, &got, &ids, &n));
      ASSERT_EQ(size, n);
      std::vector<vob_do_facts_t> want(static_cast<size_t>(n));
      ASSERT_EQ(0, vob_do_get_facts(vob, ids, n, flags, area, want.data()));
      int released = 0, shared = 0, containers = 0;
      for (int i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        const vob_do_facts_t &w = want[static_cast<size_t>(i)], &g = got[i];
        released += g.refs == 0;
        shared += g.shared;
        containers += g.container != nullptr;
        EXPECT_EQ(w.refs, g.refs);
        EXPECT_EQ(w.shared, g.shared);
        EXPECT_EQ(w.cr_dbid, g.cr_dbid);
        EXPECT_STREQ(w.container ? w.container : "-", g.container ? g.container : "-");
        ASSERT_EQ(w.n_views, g.n_views);
        for (int k = 0; k < w.n_views; k++) {
          EXPECT_EQ(0, std::memcmp(&w.views[k], &g.views[k], sizeof w.views[k]));
          EXPECT_EQ(w.view_counts[k], g.view_counts[k]);
        }
        ASSERT_EQ(1, g.n_names);
        EXPECT_STREQ(w.names[0], g.names[0]);
      }
      EXPECT_GT(released, 0);
      EXPECT_GT(shared, 0);
      EXPECT_GT(containers, 0);
    }
    stg_delete_area(&area);
  }
}

// A listing reads a directory's names, counts and records in one shared
// read holding both areas; once that read is 50 ms old the next read ends
// it, so a writer of counts in another process waiting behind it commits
// while the listing goes on, and the listing's next read sees its count.
TEST_F(VobDo, ListingReadHoldsCountsAndYieldsToTheirWriter) {
  uint32_t cr = 0;
  std::vector<uint32_t> made = build({"a.o", "b.o"}, &cr);
  tbs_oid_t oa{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, made[0], &oa));
  vob_ob_close_all();
  tv_testing::GatedWriter writer(
      "/vobs/a", [&](vob_vob_h_t_struct* v) { return vob_do_add_ref(v, &oa, &view.uuid, 1); });
  ASSERT_EQ(0, vob_resolve_vob("/vobs/a", 0, &vob));
  vob_ob_end_reads();
  stg_area_t area = stg_create_area(256);
  const int flags = VOB_DO_FACTS_HELD_ONLY | VOB_DO_FACTS_CONTAINER | VOB_DO_FACTS_RECORD;
  auto refs_of_a = [&] {
    vob_do_facts_t* f = nullptr;
    uint32_t* ids = nullptr;
    int n = 0;
    EXPECT_EQ(0, vob_do_dir_get_facts(vob, root, flags, area, &f, &ids, &n));
    for (int i = 0; i < n; i++)
      if (ids[i] == made[0]) return f[i].refs;
    return -1;
  };
  vob_do_listing_begin();
  const int32_t before = refs_of_a();
  ASSERT_GT(before, 0);
  // The counts were read in the listing's read, which is still open.
  EXPECT_TRUE(vob->read_open);
  EXPECT_EQ(3, vob->db->trans_area);
  writer.go();
  const auto o = writer.read_until_committed([&] { refs_of_a(); });
  EXPECT_TRUE(o.committed) << o.reads << " reads";
  EXPECT_TRUE(o.exited_ok);
  EXPECT_EQ(before + 1, refs_of_a());
  vob_do_listing_end();
  // Out of the listing, a change of counts is made as before.
  ASSERT_EQ(0, vob_do_add_ref(vob, &oa, &view.uuid, 1));
  EXPECT_EQ(before + 2, refs_of_a());
  EXPECT_EQ(1, vob->db->trans_area);
  stg_delete_area(&area);
}

// Deleting many in one change: all go with their containers and counts;
// a dbid that is no derived object refuses the whole batch unchanged.
TEST_F(VobDo, DeleteManyIsOneChange) {
  uint32_t cr = 0;
  std::vector<uint32_t> objs = build({"a.o", "b.o", "c.o"}, &cr);
  std::vector<std::string> conts;
  for (uint32_t o : objs) {
    char cont[1024];
    ASSERT_EQ(0, vob_do_container_pname(vob, o, sizeof cont, cont));
    conts.push_back(cont);
  }
  const uint32_t bad[] = {objs[0], root};
  int gone = -1;
  EXPECT_NE(0, vob_do_delete_many(vob, bad, 2, &ev, &gone));
  EXPECT_EQ(0, gone);
  EXPECT_EQ(3u, named(nullptr).size());
  EXPECT_TRUE(fs::exists(conts[0]));
  tbs_oid_t first{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, objs[0], &first));
  int32_t refs = 0;
  ASSERT_EQ(0, vob_do_oid_get_ref(vob, &first, &refs));
  EXPECT_EQ(1, refs);

  ASSERT_EQ(0, vob_do_delete_many(vob, objs.data(), 3, &ev, &gone));
  EXPECT_EQ(1, gone);
  EXPECT_TRUE(named(nullptr).empty());
  for (const auto& c : conts) EXPECT_FALSE(fs::exists(c)) << c;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_do_oid_get_ref(vob, &first, &refs));
  tbs_cr_t body{};
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_do_get_cr(vob, &first, &body, nullptr));
  expect_db_clean();
}

TEST_F(VobDo, FailedStepLeavesNothing) {
  vob_do_new_t d{};
  tbs_oid_create(&d.oid);
  d.dir = root;
  d.name = "x.o";
  std::string missing = (home / "missing").string();
  d.data_path = missing.c_str();
  tbs_cr_t cr{};
  cr.format = TBS_CR_FORMAT;
  uint32_t dbid = 0, cr_dbid = 0;
  EXPECT_EQ(VOB_ST_FAIL,
            vob_do_create_with_cr(vob, &view, 1, &d, &cr, 0, nullptr, &ev, &dbid, &cr_dbid));
  // A name in a view-private directory below the element is a path from
  // it, never one that leaves it or has an empty part.
  for (const char* bad : {"", "/x.o", "sub/", "a//x.o", "./x.o", "sub/../x.o", "..", "sub/."}) {
    d.name = bad;
    EXPECT_EQ(VOB_ST_INVALID,
              vob_do_create_with_cr(vob, &view, 1, &d, &cr, 0, nullptr, &ev, &dbid, &cr_dbid))
        << bad;
  }
  EXPECT_TRUE(named(nullptr).empty());
  EXPECT_TRUE(fs::is_empty(storage + "/d/ddft"));
  uint32_t o = 0;
  EXPECT_EQ(VOB_ST_NOT_FOUND, vob_obj_oid_to_dbid(vob, &d.oid, &o));
}

}  // namespace

// What recoverview -synchronize uses: counts of one view read, changed and
// walked in batches; a batch that would take a count below 0 changes none.
TEST_F(VobDo, ViewCountsInBatchesChangeWholeOrNot) {
  uint32_t cr = 0;
  const uint32_t made = build({"m.o"}, &cr)[0];
  tbs_oid_t real{}, a{}, b{};
  ASSERT_EQ(0, vob_obj_get_oid(vob, made, &real));
  tbs_oid_create(&a);
  tbs_oid_create(&b);
  tbs_uuid_t other{};
  tbs_uuid_create(&other);
  ASSERT_EQ(0, vob_do_add_ref(vob, &a, &view.uuid, 2));
  ASSERT_EQ(0, vob_do_add_ref(vob, &b, &other, 4));
  auto counts = [&]() {
    tbs_oid_t o[3] = {real, a, b};
    int32_t n[3] = {-1, -1, -1};
    EXPECT_EQ(0, vob_do_get_view_link_counts(vob, &view.uuid, o, 3, n));
    return std::vector<int32_t>(n, n + 3);
  };
  EXPECT_EQ((std::vector<int32_t>{1, 2, 0}), counts());
  const struct {
    std::vector<tbs_oid_t> oids;
    std::vector<int32_t> deltas;
    int status;
    std::vector<int32_t> after;
  } cases[] = {
      {{a, b}, {-1, 3}, 0, {1, 1, 3}},
      {{b, a}, {1, -2}, VOB_ST_INVALID, {1, 1, 3}},  // a would go below 0: b unchanged
      {{a, a}, {1, -2}, 0, {1, 0, 3}},               // one OID twice sums its deltas
      {{a}, {-1}, VOB_ST_INVALID, {1, 0, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status, vob_do_oid_update_ref_batch(vob, &view.uuid, c.oids.data(), c.deltas.data(),
                                                    static_cast<int>(c.oids.size())));
    EXPECT_EQ(c.after, counts());
  }
  // The walk names the view's objects with a count (a is at 0 now), one a
  // batch, never another view's.
  std::vector<std::pair<tbs_oid_t, int32_t>> walked;
  vob_cursor_h_t_struct* cur = nullptr;
  for (;;) {
    tbs_oid_t o;
    int32_t n = 0;
    int got = 0;
    ASSERT_EQ(0, vob_do_lc_next_view_link_counts(vob, &view.uuid, &cur, 1, &o, &n, &got));
    if (got == 0) break;
    walked.emplace_back(o, n);
  }
  ASSERT_EQ(2u, walked.size());
  for (const auto& [o, n] : walked) {
    const bool is_real = memcmp(&o, &real, sizeof o) == 0;
    EXPECT_TRUE(is_real || memcmp(&o, &b, sizeof o) == 0);
    EXPECT_EQ(is_real ? 1 : 3, n);
  }
  tbs_oid_t ids[2] = {real, a};
  uint32_t dbids[2] = {7, 7};
  ASSERT_EQ(0, vob_obj_oids_to_dbids(vob, ids, 2, dbids));
  EXPECT_EQ(made, dbids[0]);
  EXPECT_EQ(0u, dbids[1]);
  expect_db_clean();
}
