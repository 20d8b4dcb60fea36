// Hyperlink entry points over the real storage side, on both schemas:
// local hyperlinks and arrows of remote ones, their listings, hyperlink
// types, inherited hyperlinks and the merge lookup.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db_meta_fixture.h"

namespace {

class DbHlinkApi : public DbMetaApi {
 protected:
  tbs_oid_t me{}, other{};
  db_dbid_t merge = 0;

  void SetUp() override {
    DbMetaApi::SetUp();
    Update();
    db_dbid_t vob = Obj(VOB_MTYPE_VOB, "repo");
    ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_VOB, vob)) << all();
    Oid(vob, &me);
    tbs_oid_create(&other);
    merge = Obj(VOB_MTYPE_HLINK_TYPE, "Merge");
    Commit();
  }
  void Oid(db_dbid_t d, tbs_oid_t* oid) {
    uint32_t info = 0;
    int32_t mtype = 0;
    db_dbid_t type = 0;
    ASSERT_EQ(0, db_obj_get_info(h, d, &info, &mtype, &type, oid)) << all();
  }
  // A hyperlink of type t between two objects of this repository.
  db_dbid_t Link(db_dbid_t t, db_dbid_t from, db_dbid_t to) {
    db_dbid_t hl = Obj(VOB_MTYPE_HLINK, nullptr, t);
    tbs_oid_t hl_oid, f, o;
    Oid(hl, &hl_oid);
    Oid(from, &f);
    Oid(to, &o);
    db_dbid_t arrow = 0;
    EXPECT_EQ(0, db_arrow_create(h, t, &me, &hl_oid, &me, &f, &me, &o, &arrow)) << all();
    EXPECT_EQ(hl, arrow);
    return arrow;
  }
  std::vector<db_dbid_t> Arrows(db_dbid_t obj, int32_t from_end, db_dbid_t t = 0) {
    std::vector<db_dbid_t> got;
    int32_t cursor = 0, n = 0;
    db_dbid_t page[2];
    do {
      EXPECT_EQ(0, db_obj_next_arrows(h, obj, from_end, t, &cursor, 2, page, &n)) << all();
      got.insert(got.end(), page, page + n);
    } while (cursor);
    return got;
  }
};

TEST_P(DbHlinkApi, LocalAndRemoteArrows) {
  Update();
  db_dbid_t a = Obj(VOB_MTYPE_ELEM_TYPE, "a"), b = Obj(VOB_MTYPE_ELEM_TYPE, "b");
  db_dbid_t local = Link(merge, a, b);
  // A hyperlink of another repository whose to end is here.
  tbs_oid_t remote_hl, remote_from, b_oid;
  tbs_oid_create(&remote_hl);
  tbs_oid_create(&remote_from);
  Oid(b, &b_oid);
  db_dbid_t remote = 0;
  ASSERT_EQ(
      0, db_arrow_create(h, merge, &other, &remote_hl, &other, &remote_from, &me, &b_oid, &remote))
      << all();
  Commit();
  EXPECT_EQ(0x40000000u, remote & 0xE0000000u);
  EXPECT_EQ((std::vector<db_dbid_t>{local}), Arrows(a, 1));
  EXPECT_TRUE(Arrows(a, 0).empty());
  EXPECT_EQ((std::vector<db_dbid_t>{local, remote}), Arrows(b, 0));
  EXPECT_TRUE(Arrows(b, 0, a).empty());  // a type filter that matches nothing
  db_dbid_t t = 0;
  tbs_oid_t hv, ho, fv, fo, tv, to;
  ASSERT_EQ(0, db_arrow_get(h, remote, &t, &hv, &ho, &fv, &fo, &tv, &to)) << all();
  EXPECT_EQ(merge, t);
  EXPECT_TRUE(tbs_oid_eq(&hv, &other));
  EXPECT_TRUE(tbs_oid_eq(&ho, &remote_hl));
  EXPECT_TRUE(tbs_oid_eq(&fo, &remote_from));
  EXPECT_TRUE(tbs_oid_eq(&tv, &me));
  EXPECT_TRUE(tbs_oid_eq(&to, &b_oid));
  ASSERT_EQ(0, db_arrow_get(h, local, &t, &hv, &ho, &fv, &fo, &tv, &to)) << all();
  EXPECT_TRUE(tbs_oid_eq(&hv, &me));
  EXPECT_TRUE(tbs_oid_eq(&to, &b_oid));
  db_dbid_t found = 0;
  EXPECT_EQ(0, db_hlink_find_arrow(h, &remote_hl, &found)) << all();
  EXPECT_EQ(remote, found);
  tbs_oid_t nothing;
  tbs_oid_create(&nothing);
  EXPECT_EQ(DB_ST_NOTHING, db_hlink_find_arrow(h, &nothing, &found));
  // An arrow id of unknown kind bits.
  EXPECT_EQ(DB_ST_FAIL, db_arrow_get(h, 0x60000001u, &t, &hv, &ho, &fv, &fo, &tv, &to));
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  db_end_trans(h);
  // Deleting: the arrow, then the hyperlink object.
  Update();
  EXPECT_EQ(DB_ST_FAIL, db_obj_delete(h, local));  // its arrow still exists
  all();
  Update();
  EXPECT_EQ(0, db_arrow_delete(h, remote)) << all();
  EXPECT_EQ(0, db_arrow_delete(h, local)) << all();
  EXPECT_EQ(0, db_obj_delete(h, local)) << all();
  Commit();
  EXPECT_TRUE(Arrows(b, 0).empty());
  db_end_trans(h);
}

TEST_P(DbHlinkApi, TypesLocksAndLimits) {
  Update();
  ASSERT_EQ(0, db_hlink_type_set_info(h, merge, 1, "merged from", 2, "merged to", 3)) << all();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  auto v = Element(btype, 1);
  db_dbid_t x = Obj(VOB_MTYPE_ELEM_TYPE, "x");
  char user[] = "u";
  char* users[] = {user};
  db_lock_info_t li{1, users};
  ASSERT_EQ(0, db_obj_set_lock(h, v[0], &li, 0x1000000)) << all();
  Commit();
  int32_t i1 = 0, i2 = 0, i3 = 0;
  char b1[8], b2[32];
  EXPECT_EQ(14, db_hlink_type_get_info(h, merge, &i1, sizeof b1, b1, &i2, sizeof b2, b2, &i3))
      << all();
  EXPECT_STREQ("merged ", b1);
  EXPECT_STREQ("merged to", b2);
  EXPECT_EQ(3, i3);
  EXPECT_EQ(0, db_end_trans(h));
  // A version whose lock forbids new arrows.
  Update();
  db_dbid_t hl = Obj(VOB_MTYPE_HLINK, nullptr, merge);
  tbs_oid_t hl_oid, f, o;
  Oid(hl, &hl_oid);
  Oid(v[0], &f);
  Oid(x, &o);
  db_dbid_t arrow = 0;
  EXPECT_EQ(DB_ST_FAIL, db_arrow_create(h, merge, &me, &hl_oid, &me, &f, &me, &o, &arrow));
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  // Ten hyperlinks of another type: a filter that matches none stops after
  // examining ten when asked to, with the scan still open.
  Update();
  db_dbid_t note = Obj(VOB_MTYPE_HLINK_TYPE, "Note"), y = Obj(VOB_MTYPE_ELEM_TYPE, "y");
  for (int i = 0; i < 12; i++) Link(note, x, y);
  Commit();
  int32_t cursor = 0, n = -1;
  db_dbid_t page[4];
  EXPECT_EQ(0, db_obj_next_batch_arrows(h, x, 1, merge, &cursor, 4, 10, page, &n)) << all();
  EXPECT_EQ(0, n);
  EXPECT_NE(0, cursor);
  EXPECT_EQ(0, db_cursor_close(h, &cursor));
  EXPECT_EQ(12u, Arrows(x, 1, note).size());
  db_end_trans(h);
}

TEST_P(DbHlinkApi, InheritedHyperlinks) {
  Update();
  db_dbid_t note = Obj(VOB_MTYPE_HLINK_TYPE, "Note"), btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  auto v = Element(btype, 3);
  db_dbid_t x = Obj(VOB_MTYPE_ELEM_TYPE, "x");
  // v0: Merge and Note; v1: Merge twice (from and to ends); v2: nothing.
  Link(merge, v[0], x);
  Link(note, v[0], x);
  Link(merge, v[1], x);
  Link(merge, x, v[1]);
  Link(note, x, v[0]);
  Commit();
  auto walk = [&](db_dbid_t stop, db_dbid_t t, int32_t nearest, std::vector<int>* batches) {
    std::vector<db_inherited_hlink_t> got;
    int32_t cursor = 0, n = 0;
    db_inherited_hlink_t page[2];
    do {
      EXPECT_EQ(0, db_ver_next_inherited_hlinks(h, v[2], stop, t, nearest, &cursor, 2, page, &n))
          << all();
      if (batches) batches->push_back(n);
      got.insert(got.end(), page, page + n);
    } while (cursor);
    return got;
  };
  std::vector<int> batches;
  auto every = walk(0, 0, 0, &batches);
  EXPECT_EQ((std::vector<int>{2, 2, 1}), batches);
  ASSERT_EQ(5u, every.size());
  EXPECT_EQ(v[0], every[0].ver);  // farthest first
  EXPECT_EQ(2, every[0].depth);
  EXPECT_EQ(v[1], every[4].ver);
  EXPECT_EQ(1, every[4].depth);
  // Nearest per type: both Merge links of v1, and the Note links of v0.
  auto nearest = walk(0, 0, 1, nullptr);
  ASSERT_EQ(4u, nearest.size());
  int merges = 0;
  for (auto& e : nearest) {
    if (e.hltype == merge) {
      merges++;
      EXPECT_EQ(v[1], e.ver);
    } else {
      EXPECT_EQ(v[0], e.ver);
    }
  }
  EXPECT_EQ(2, merges);
  EXPECT_TRUE(walk(v[2], 0, 0, nullptr).empty());  // the stop version is the start
  EXPECT_EQ(2u, walk(0, note, 1, nullptr).size());
  db_end_trans(h);
}

TEST_P(DbHlinkApi, MergeLookup) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), dtype = Obj(VOB_MTYPE_BRANCH_TYPE, "dev");
  db_dbid_t elem = 0, main_bra = 0;
  auto v = Element(btype, 3, &elem, &main_bra);
  db_dbid_t dev = Obj(VOB_MTYPE_BRANCH, nullptr, dtype);
  ASSERT_EQ(0, db_ver_sprout_branch(h, v[2], dev)) << all();
  std::vector<db_dbid_t> d;
  for (int i = 0; i < 4; i++) {
    d.push_back(Obj(VOB_MTYPE_VERSION));
    ASSERT_EQ(0, db_branch_add_ver(h, dev, d.back(), nullptr)) << all();
  }
  Commit();
  db_dbid_t arrow = 9;
  // dev sprouted from the newest version of main: merged, no arrow.
  EXPECT_EQ(0, db_branch_find_merge(h, merge, main_bra, dev, &arrow)) << all();
  EXPECT_EQ(0u, arrow);
  EXPECT_EQ(0, db_branch_find_merge(h, merge, main_bra, main_bra, &arrow)) << all();
  EXPECT_EQ(DB_ST_NOTHING, db_branch_find_merge(h, merge, dev, main_bra, &arrow));
  EXPECT_EQ(0, db_end_trans(h));
  // A new version on main is not merged until a merge hyperlink says so;
  // the merge into the highest version wins.
  Update();
  db_dbid_t v3 = Obj(VOB_MTYPE_VERSION);
  ASSERT_EQ(0, db_branch_add_ver(h, main_bra, v3, nullptr)) << all();
  Commit();
  EXPECT_EQ(DB_ST_NOTHING, db_branch_find_merge(h, merge, main_bra, dev, &arrow));
  EXPECT_EQ(0, db_end_trans(h));
  Update();
  Link(merge, v3, d[1]);
  db_dbid_t best = Link(merge, v3, d[3]);
  Link(merge, v3, d[2]);
  Commit();
  EXPECT_EQ(0, db_branch_find_merge(h, merge, main_bra, dev, &arrow)) << all();
  EXPECT_EQ(best, arrow);
  EXPECT_EQ(0, db_end_trans(h));
}

// The ends of arrows by id and by hyperlink identity: a local end comes
// as a dbid, a remote one as its repository and the hyperlink's identity.
TEST_P(DbHlinkApi, EndsOfArrows) {
  Update();
  db_dbid_t a = Obj(VOB_MTYPE_ELEM_TYPE, "a"), b = Obj(VOB_MTYPE_ELEM_TYPE, "b");
  db_dbid_t local = Link(merge, a, b);
  tbs_oid_t remote_hl, remote_from, b_oid, local_oid;
  tbs_oid_create(&remote_hl);
  tbs_oid_create(&remote_from);
  Oid(b, &b_oid);
  Oid(local, &local_oid);
  db_dbid_t remote = 0;
  ASSERT_EQ(
      0, db_arrow_create(h, merge, &other, &remote_hl, &other, &remote_from, &me, &b_oid, &remote))
      << all();
  Commit();

  const db_dbid_t arrows[] = {local, remote};
  struct {
    int32_t from_end;
    db_dbid_t dbid[2];
    bool remote_oids;  // second entry reported by identities
  } cases[] = {{1, {a, 77}, true}, {0, {b, b}, false}};
  for (auto& c : cases) {
    db_dbid_t dbids[2] = {77, 77}, types[2] = {0, 0};
    tbs_oid_t vobs[2] = {tbs_oid_null, tbs_oid_null}, oids[2] = {tbs_oid_null, tbs_oid_null};
    int32_t n = 0;
    ASSERT_EQ(0, db_arrows_get_objs(h, arrows, 2, c.from_end, dbids, types, vobs, oids, &n))
        << all();
    EXPECT_EQ(2, n);
    EXPECT_EQ(c.dbid[0], dbids[0]) << c.from_end;
    EXPECT_EQ(c.dbid[1], dbids[1]) << c.from_end;
    EXPECT_EQ(merge, types[0]);
    EXPECT_EQ(merge, types[1]);
    EXPECT_TRUE(tbs_oid_is_null(&vobs[0]));
    EXPECT_EQ(c.remote_oids, tbs_oid_eq(&vobs[1], &other));
    EXPECT_EQ(c.remote_oids, tbs_oid_eq(&oids[1], &remote_hl));
  }

  // By identity: an unknown one is an answer, not a failure.
  tbs_oid_t unknown;
  tbs_oid_create(&unknown);
  const tbs_oid_t ids[] = {local_oid, unknown};
  db_dbid_t dbids[2] = {77, 77}, types[2] = {5, 5};
  tbs_oid_t vobs[2] = {me, me}, oids[2] = {me, me};
  int32_t n = 0;
  ASSERT_EQ(0, db_arrows_oids_get_objs(h, ids, 2, 0, dbids, types, vobs, oids, &n)) << all();
  EXPECT_EQ(2, n);
  EXPECT_EQ(b, dbids[0]);
  EXPECT_EQ(merge, types[0]);
  EXPECT_EQ(0u, dbids[1]);
  EXPECT_EQ(5u, types[1]);
  EXPECT_TRUE(tbs_oid_is_null(&vobs[1]));
  EXPECT_TRUE(tbs_oid_is_null(&oids[1]));

  // At most 50 per call; an unknown arrow id fails the call.
  std::vector<db_dbid_t> many(60, local), md(60), mt(60);
  std::vector<tbs_oid_t> mv(60), mo(60);
  ASSERT_EQ(
      0, db_arrows_get_objs(h, many.data(), 60, 1, md.data(), mt.data(), mv.data(), mo.data(), &n))
      << all();
  EXPECT_EQ(50, n);
  const db_dbid_t bad[] = {0x40000123u};
  EXPECT_NE(0, db_arrows_get_objs(h, bad, 1, 1, dbids, types, vobs, oids, &n));
  all();
  db_end_trans(h);
}

TEST_P(DbHlinkApi, ArrowsOfAType) {
  Update();
  db_dbid_t other_type = Obj(VOB_MTYPE_HLINK_TYPE, "Other");
  db_dbid_t a = Obj(VOB_MTYPE_ELEM_TYPE, "a"), b = Obj(VOB_MTYPE_ELEM_TYPE, "b");
  std::vector<db_dbid_t> merges;
  for (int i = 0; i < 3; i++) merges.push_back(Link(merge, a, b));
  db_dbid_t odd = Link(other_type, b, a);
  tbs_oid_t remote_hl, remote_from, b_oid;
  tbs_oid_create(&remote_hl);
  tbs_oid_create(&remote_from);
  Oid(b, &b_oid);
  db_dbid_t remote = 0;
  ASSERT_EQ(
      0, db_arrow_create(h, merge, &other, &remote_hl, &other, &remote_from, &me, &b_oid, &remote))
      << all();
  Commit();
  auto list = [&](db_dbid_t t, int32_t max) {
    std::vector<db_dbid_t> got;
    std::vector<db_dbid_t> page(max);
    int32_t cursor = 0, n = 0, calls = 0;
    do {
      EXPECT_EQ(0, db_hlink_type_next_arrows(h, t, &cursor, max, page.data(), &n)) << all();
      got.insert(got.end(), page.begin(), page.begin() + n);
    } while (cursor && ++calls < 100);
    std::sort(got.begin(), got.end());
    return got;
  };
  std::vector<db_dbid_t> want = merges;
  want.push_back(remote);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, list(merge, 2));
  EXPECT_EQ(want, list(merge, 50));
  EXPECT_EQ((std::vector<db_dbid_t>{odd}), list(other_type, 1));
  want.push_back(odd);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, list(0, 3));
  db_end_trans(h);
}

// Under mod-master protection a checkpoint tied by the well-known
// checkpoint hyperlink type to a protected label type mastered elsewhere
// can be neither renamed nor deleted; other checkpoints can.
TEST_P(DbHlinkApi, CheckpointTiedToForeignLabelTypeIsBlocked) {
  Update();
  db_dbid_t tie = Obj(VOB_MTYPE_HLINK_TYPE, "CheckpointLabel");
  ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_CHECKPOINT_HLTYPE, tie)) << all();
  db_dbid_t elsewhere = Obj(VOB_MTYPE_REPLICA, "elsewhere");
  struct Case {
    const char* name;
    bool linked, flag, foreign, blocked;
    db_dbid_t cp = 0, lt = 0, link = 0;
  } cases[] = {
      {"foreign", true, true, true, true},
      {"local", true, true, false, false},
      {"unprotected", true, false, true, false},
      {"unlinked", false, true, true, false},
  };
  for (auto& c : cases) {
    c.lt = Obj(VOB_MTYPE_LABEL_TYPE, c.name);
    if (c.flag) {
      ASSERT_EQ(0, db_obj_set_info(h, c.lt, DB_OBJ_FLAG_MODMASTER)) << all();
    }
    if (c.foreign) {
      ASSERT_EQ(0, db_obj_set_master(h, c.lt, elsewhere)) << all();
    }
    c.cp = Obj(VOB_MTYPE_CHECKPOINT, (std::string("cp-") + c.name).c_str());
    if (c.linked) c.link = Link(tie, c.cp, c.lt);
  }
  Commit();
  for (auto& c : cases) {
    Update();
    h->modmaster = 1;
    int32_t st = db_obj_set_name(h, c.cp, (std::string("renamed-") + c.name).c_str());
    std::string out = all();
    if (c.blocked) {
      EXPECT_EQ(DB_ST_FAIL, st) << c.name;
      EXPECT_NE(std::string::npos, out.find("modmaster locked")) << c.name << out;
      EXPECT_EQ(0, h->trans_kind);
      Update();
      h->modmaster = 1;
      EXPECT_EQ(DB_ST_FAIL, db_obj_delete(h, c.cp)) << c.name;
      EXPECT_NE(std::string::npos, all().find("modmaster locked")) << c.name;
      EXPECT_EQ(0, h->trans_kind);
    } else {
      EXPECT_EQ(0, st) << c.name << out;
      if (c.link) {
        EXPECT_EQ(0, db_arrow_delete(h, c.link)) << all();
        EXPECT_EQ(0, db_obj_delete(h, c.link)) << all();
      }
      EXPECT_EQ(0, db_obj_delete(h, c.cp)) << c.name << all();
      Commit();
    }
  }
}

// The batched end check against what db_arrow_get says of the same
// hyperlinks: gone hyperlinks, ends whose objects are gone, ends elsewhere
// and ids that name no hyperlink record.
TEST_P(DbHlinkApi, CheckEndsFromTheRecordsHere) {
  Update();
  db_dbid_t a = Obj(VOB_MTYPE_ELEM_TYPE, "a"), b = Obj(VOB_MTYPE_ELEM_TYPE, "b");
  db_dbid_t c = Obj(VOB_MTYPE_ELEM_TYPE, "c"), d = Obj(VOB_MTYPE_ELEM_TYPE, "d");
  db_dbid_t sound = Link(merge, a, b), to_c = Link(merge, a, c), from_d = Link(merge, d, b);
  db_dbid_t both = Link(merge, c, d), removed = Link(merge, a, b);
  tbs_oid_t a_oid, x_oid, hl_oid;
  Oid(a, &a_oid);
  tbs_oid_create(&x_oid);
  auto unlinked = [&](db_dbid_t* hl) {
    *hl = Obj(VOB_MTYPE_HLINK, nullptr, merge);
    Oid(*hl, &hl_oid);
  };
  // From a to nothing, and from a to an object of another repository.
  db_dbid_t from_only = 0, elsewhere = 0, bare = 0, arrow = 0;
  unlinked(&from_only);
  ASSERT_EQ(
      0, db_arrow_create(h, merge, &me, &hl_oid, &me, &a_oid, &tbs_oid_null, &tbs_oid_null, &arrow))
      << all();
  unlinked(&elsewhere);
  ASSERT_EQ(0, db_arrow_create(h, merge, &me, &hl_oid, &me, &a_oid, &other, &x_oid, &arrow))
      << all();
  unlinked(&bare);  // a hyperlink object whose arrow was never made
  // The arrow of another repository's hyperlink arriving at a.
  tbs_oid_t remote_hl;
  tbs_oid_create(&remote_hl);
  db_dbid_t remote = 0;
  ASSERT_EQ(0, db_arrow_create(h, merge, &other, &remote_hl, &other, &x_oid, &me, &a_oid, &remote))
      << all();
  ASSERT_EQ(0, db_arrow_delete(h, removed)) << all();
  ASSERT_EQ(0, db_obj_delete(h, removed)) << all();
  Commit();
  // The end objects go behind the hyperlinks' backs (the damage the check
  // is for).
  Update();
  ASSERT_EQ(0, db_obj_delete(h, c)) << all();
  ASSERT_EQ(0, db_obj_delete(h, d)) << all();
  Commit();

  struct {
    db_dbid_t hl;
    int32_t state;
  } cases[] = {
      {sound, 0},
      {to_c, DB_HLCHECK_TO_GONE},
      {from_d, DB_HLCHECK_FROM_GONE},
      {both, DB_HLCHECK_FROM_GONE | DB_HLCHECK_TO_GONE},
      {from_only, 0},
      {removed, DB_HLCHECK_GONE},
      {987654, DB_HLCHECK_GONE},
      {elsewhere, DB_HLCHECK_ASK},
      {bare, DB_HLCHECK_ASK},
      {remote, DB_HLCHECK_ASK},
      {a, DB_HLCHECK_ASK},  // no hyperlink at all
  };
  std::vector<db_dbid_t> ids;
  for (auto& k : cases) ids.push_back(k.hl);
  std::vector<int32_t> states(ids.size(), -1);
  int32_t n = 0;
  ASSERT_EQ(0, db_hlinks_check_ends(h, ids.data(), (int32_t)ids.size(), states.data(), &n))
      << all();
  ASSERT_EQ((int32_t)ids.size(), n);
  for (size_t i = 0; i < ids.size(); i++) {
    EXPECT_EQ(cases[i].state, states[i]) << "case " << i;
    if (cases[i].state & (DB_HLCHECK_GONE | DB_HLCHECK_ASK)) continue;
    // The slow read agrees: an end here whose object is gone reads null.
    db_dbid_t t = 0;
    tbs_oid_t hv, ho, fv, fo, tv, to;
    ASSERT_EQ(0, db_arrow_get(h, ids[i], &t, &hv, &ho, &fv, &fo, &tv, &to)) << all();
    EXPECT_EQ((cases[i].state & DB_HLCHECK_FROM_GONE) != 0, (bool)tbs_oid_is_null(&fo)) << i;
    EXPECT_EQ((cases[i].state & DB_HLCHECK_TO_GONE) != 0,
              tbs_oid_eq(&tv, &me) && tbs_oid_is_null(&to))
        << i;
  }
  // At most 50 a call; a bad list is the caller's error.
  std::vector<db_dbid_t> many(60, sound);
  std::vector<int32_t> ms(60, -1);
  ASSERT_EQ(0, db_hlinks_check_ends(h, many.data(), 60, ms.data(), &n)) << all();
  EXPECT_EQ(50, n);
  EXPECT_EQ(0, ms[49]);
  EXPECT_EQ(-1, ms[50]);
  EXPECT_NE(0, db_hlinks_check_ends(h, nullptr, 2, ms.data(), &n));
  all();
  db_end_trans(h);
}

// One end of each hyperlink read from its record, against what db_arrow_get
// and db_obj_oid_to_dbid say of it: an answer is the end's dbid only when
// the end is here and its object exists; everything else is 0 (ask the
// slow read).
TEST_P(DbHlinkApi, GetEndsFromTheRecordsHere) {
  Update();
  db_dbid_t a = Obj(VOB_MTYPE_ELEM_TYPE, "a"), b = Obj(VOB_MTYPE_ELEM_TYPE, "b");
  db_dbid_t c = Obj(VOB_MTYPE_ELEM_TYPE, "c");
  db_dbid_t sound = Link(merge, a, b), to_c = Link(merge, b, c), removed = Link(merge, a, b);
  tbs_oid_t a_oid, b_oid, x_oid, hl_oid;
  Oid(a, &a_oid);
  Oid(b, &b_oid);
  tbs_oid_create(&x_oid);
  auto unlinked = [&](db_dbid_t* hl) {
    *hl = Obj(VOB_MTYPE_HLINK, nullptr, merge);
    Oid(*hl, &hl_oid);
  };
  db_dbid_t from_only = 0, to_elsewhere = 0, from_elsewhere = 0, bare = 0, arrow = 0;
  unlinked(&from_only);
  ASSERT_EQ(
      0, db_arrow_create(h, merge, &me, &hl_oid, &me, &a_oid, &tbs_oid_null, &tbs_oid_null, &arrow))
      << all();
  unlinked(&to_elsewhere);
  ASSERT_EQ(0, db_arrow_create(h, merge, &me, &hl_oid, &me, &a_oid, &other, &x_oid, &arrow))
      << all();
  // A hyperlink of this repository whose from end is elsewhere: its record
  // holds the to end as its own.
  unlinked(&from_elsewhere);
  ASSERT_EQ(0, db_arrow_create(h, merge, &me, &hl_oid, &other, &x_oid, &me, &b_oid, &arrow))
      << all();
  unlinked(&bare);
  tbs_oid_t remote_hl;
  tbs_oid_create(&remote_hl);
  db_dbid_t remote = 0;
  ASSERT_EQ(0, db_arrow_create(h, merge, &other, &remote_hl, &other, &x_oid, &me, &a_oid, &remote))
      << all();
  ASSERT_EQ(0, db_arrow_delete(h, removed)) << all();
  ASSERT_EQ(0, db_obj_delete(h, removed)) << all();
  Commit();
  Update();
  ASSERT_EQ(0, db_obj_delete(h, c)) << all();  // behind its hyperlink's back
  Commit();

  struct {
    db_dbid_t hl;
    db_dbid_t from, to;  // the answers for each end
  } cases[] = {
      {sound, a, b},
      {to_c, b, 0},  // the to end's object is gone
      {from_only, a, 0},
      {to_elsewhere, a, 0},
      {from_elsewhere, 0, b},
      {removed, 0, 0},
      {987654, 0, 0},  // names nothing
      {bare, 0, 0},    // a hyperlink object without its record
      {remote, 0, 0},  // the arrow of another repository's hyperlink
      {a, 0, 0},       // not a hyperlink
      {0, 0, 0},
      // Next in the hyperlink key after one found, past a removed one, and
      // the same one twice.
      {sound, a, b},
      {removed, 0, 0},
      {to_c, b, 0},
      {to_c, b, 0},
  };
  std::vector<db_dbid_t> ids;
  for (auto& k : cases) ids.push_back(k.hl);
  for (int32_t from_end : {1, 0}) {
    std::vector<db_dbid_t> got(ids.size(), 77);
    int32_t n = -1;
    ASSERT_EQ(0, db_hlinks_get_ends(h, ids.data(), (int32_t)ids.size(), from_end, got.data(), &n))
        << all();
    ASSERT_EQ((int32_t)ids.size(), n);
    for (size_t i = 0; i < ids.size(); i++) {
      const db_dbid_t want = from_end ? cases[i].from : cases[i].to;
      EXPECT_EQ(want, got[i]) << "case " << i << " from_end " << from_end;
      if (!got[i]) continue;
      // The slow read reaches the same object.
      db_dbid_t t = 0, back = 0;
      tbs_oid_t hv, ho, fv, fo, tv, to;
      ASSERT_EQ(0, db_arrow_get(h, ids[i], &t, &hv, &ho, &fv, &fo, &tv, &to)) << all();
      EXPECT_TRUE(tbs_oid_eq(from_end ? &fv : &tv, &me)) << i;
      ASSERT_EQ(0, db_obj_oid_to_dbid(h, from_end ? &fo : &to, &back)) << all();
      EXPECT_EQ(got[i], back) << i;
    }
  }
  // At most 50 a call, entries past them untouched; a bad list is the
  // caller's error, an empty one is not.
  std::vector<db_dbid_t> many(60, sound), out(60, 77);
  int32_t n = 0;
  ASSERT_EQ(0, db_hlinks_get_ends(h, many.data(), 60, 0, out.data(), &n)) << all();
  EXPECT_EQ(50, n);
  EXPECT_EQ(b, out[49]);
  EXPECT_EQ(77u, out[50]);
  EXPECT_NE(0, db_hlinks_get_ends(h, nullptr, 2, 0, out.data(), &n));
  EXPECT_NE(0, db_hlinks_get_ends(h, many.data(), 2, 0, nullptr, &n));
  EXPECT_NE(0, db_hlinks_get_ends(h, many.data(), 2, 0, out.data(), nullptr));
  EXPECT_NE(0, db_hlinks_get_ends(h, many.data(), -1, 0, out.data(), &n));
  all();
  n = -1;
  EXPECT_EQ(0, db_hlinks_get_ends(h, nullptr, 0, 0, nullptr, &n)) << all();
  EXPECT_EQ(0, n);
  db_end_trans(h);

  // The answers rest on hyperlink records being made for hyperlink objects
  // only: an arrow naming another kind of object as its hyperlink is refused.
  Update();
  db_dbid_t made = 0;
  EXPECT_NE(0, db_arrow_create(h, merge, &me, &a_oid, &me, &a_oid, &me, &b_oid, &made));
  all();
  db_end_trans(h);
  ids = {a};
  std::vector<db_dbid_t> got(1, 77);
  for (int32_t from_end : {1, 0}) {
    ASSERT_EQ(0, db_hlinks_get_ends(h, ids.data(), 1, from_end, got.data(), &n)) << all();
    EXPECT_EQ(0u, got[0]);
  }
}

// The ends read with their versions placed: every end as db_hlinks_get_ends
// gives it, and each end that is a version placed as db_ver_get_places
// places it; any other end is left unplaced.
TEST_P(DbHlinkApi, GetVerEndsPlaceTheVersions) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), t = Obj(VOB_MTYPE_ELEM_TYPE, "t");
  db_dbid_t gone = Obj(VOB_MTYPE_ELEM_TYPE, "gone");
  auto v = Element(btype, 3);
  db_dbid_t both = Link(merge, v[2], v[0]), to_ver = Link(merge, t, v[1]);
  db_dbid_t from_ver = Link(merge, v[1], t), to_gone = Link(merge, v[2], gone);
  db_dbid_t removed = Link(merge, v[0], v[1]);
  // Versions asked in rising order with one left out between them.
  db_dbid_t to_first = Link(merge, t, v[0]), to_last = Link(merge, t, v[2]);
  ASSERT_EQ(0, db_arrow_delete(h, removed)) << all();
  ASSERT_EQ(0, db_obj_delete(h, removed)) << all();
  Commit();
  Update();
  ASSERT_EQ(0, db_obj_delete(h, gone)) << all();  // behind its hyperlink's back
  Commit();

  Update();
  const std::vector<db_dbid_t> ids = {both, to_ver, from_ver, to_gone,  removed, 987654,
                                      v[0], 0,      both,     to_first, to_last};
  for (int32_t from_end : {1, 0}) {
    std::vector<db_dbid_t> want(ids.size(), 77), got(ids.size(), 77);
    const size_t k = ids.size();
    std::vector<db_dbid_t> elems(k, 9), bras(k, 9);
    std::vector<int32_t> nums(k, 9), cks(k, 9), placed_at(k, 9);
    int32_t n = -1, m = -1;
    ASSERT_EQ(0, db_hlinks_get_ends(h, ids.data(), (int32_t)k, from_end, want.data(), &n)) << all();
    ASSERT_EQ(0,
              db_hlinks_get_ver_ends(h, ids.data(), (int32_t)k, from_end, got.data(), elems.data(),
                                     bras.data(), nums.data(), cks.data(), placed_at.data(), &m))
        << all();
    ASSERT_EQ(n, m);
    int placed = 0;
    for (size_t i = 0; i < k; i++) {
      EXPECT_EQ(want[i], got[i]) << "case " << i << " from_end " << from_end;
      const bool is_ver = std::find(v.begin(), v.end(), got[i]) != v.end();
      EXPECT_EQ(is_ver ? 1 : 0, placed_at[i]) << "case " << i << " from_end " << from_end;
      if (!placed_at[i]) {
        EXPECT_EQ(0u, elems[i]) << i;
        continue;
      }
      placed++;
      db_dbid_t e = 0, br = 0;
      int32_t num = -1, ck = -1, one = 0;
      ASSERT_EQ(0, db_ver_get_places(h, &got[i], 1, &e, &br, &num, &ck, nullptr, &one)) << all();
      EXPECT_EQ(e, elems[i]) << i;
      EXPECT_EQ(br, bras[i]) << i;
      EXPECT_EQ(num, nums[i]) << i;
      EXPECT_EQ(ck, cks[i]) << i;
    }
    EXPECT_EQ(from_end ? 4 : 5, placed) << from_end;
  }
  // At most 50 a call; a bad list is the caller's error.
  std::vector<db_dbid_t> many(60, both), out(60, 77), e(60), br(60);
  std::vector<int32_t> num(60), ck(60), pl(60);
  int32_t n = 0;
  ASSERT_EQ(0, db_hlinks_get_ver_ends(h, many.data(), 60, 0, out.data(), e.data(), br.data(),
                                      num.data(), ck.data(), pl.data(), &n))
      << all();
  EXPECT_EQ(50, n);
  EXPECT_EQ(v[0], out[49]);
  EXPECT_EQ(1, pl[49]);
  EXPECT_EQ(77u, out[50]);
  EXPECT_NE(0, db_hlinks_get_ver_ends(h, many.data(), 2, 0, out.data(), e.data(), br.data(),
                                      num.data(), ck.data(), nullptr, &n));
  EXPECT_NE(0, db_hlinks_get_ver_ends(h, many.data(), -1, 0, out.data(), e.data(), br.data(),
                                      num.data(), ck.data(), pl.data(), &n));
  all();
  db_end_trans(h);
}

// Hyperlinks and versions made one after another are asked in runs that
// step steadily, in two steps taken in turn, past a gone version and past
// records of the same kind that are not the ones asked for: each answer is
// the one a call for that hyperlink alone gives.
TEST_P(DbHlinkApi, GetVerEndsAlongRunsAnswerAsAlone) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), t = Obj(VOB_MTYPE_ELEM_TYPE, "t");
  const std::vector<db_dbid_t> v = Element(btype, 16);
  std::vector<db_dbid_t> links;
  for (db_dbid_t ver : v) links.push_back(Link(merge, t, ver));
  Commit();
  Update();
  ASSERT_EQ(0, db_obj_delete(h, v[9])) << all();  // behind its hyperlink's back
  Commit();

  struct Ends {
    db_dbid_t end = 0, elem = 0, bra = 0;
    int32_t num = 0, ck = 0, placed = 0;
    bool operator==(const Ends& o) const {
      return end == o.end && elem == o.elem && bra == o.bra && num == o.num && ck == o.ck &&
             placed == o.placed;
    }
  };
  auto ask = [&](const std::vector<db_dbid_t>& ids) {
    const size_t k = ids.size();
    std::vector<db_dbid_t> end(k, 77), elem(k, 77), bra(k, 77);
    std::vector<int32_t> num(k, 77), ck(k, 77), placed(k, 77);
    int32_t n = -1;
    EXPECT_EQ(0, db_hlinks_get_ver_ends(h, ids.data(), (int32_t)k, 0, end.data(), elem.data(),
                                        bra.data(), num.data(), ck.data(), placed.data(), &n))
        << all();
    EXPECT_EQ((int32_t)k, n);
    std::vector<Ends> out;
    for (size_t i = 0; i < k; i++)
      out.push_back({end[i], elem[i], bra[i], num[i], ck[i], placed[i]});
    return out;
  };
  Update();
  std::vector<Ends> alone;
  for (db_dbid_t hl : links) alone.push_back(ask({hl})[0]);
  EXPECT_EQ(0u, alone[9].end);
  EXPECT_EQ(v[4], alone[4].end);
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
      {0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15},
      {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 13, 14},
      {1, 3, 4, 6, 7, 8, 10, 11, 12, 13, 15},
      {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
  };
  for (const std::vector<int>& order : orders) {
    std::vector<db_dbid_t> ids;
    for (int i : order) ids.push_back(links[(size_t)i]);
    const std::vector<Ends> got = ask(ids);
    for (size_t j = 0; j < order.size(); j++)
      EXPECT_TRUE(got[j] == alone[(size_t)order[j]])
          << "hyperlink " << order[j] << " at " << j << ": " << got[j].end << " for "
          << alone[(size_t)order[j]].end;
  }
  db_end_trans(h);
}

// Versions and elements made one after another are placed in runs that
// step steadily, in two steps taken in turn and backwards: each answer is the
// one a request for that version alone gives; a gone version fails the
// request as it fails alone.
TEST_P(DbHlinkApi, VerPlacesAlongRunsAnswerAsAlone) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  std::vector<db_dbid_t> v;
  db_dbid_t before = 0;
  for (int i = 0; i < 16; i++) {
    db_dbid_t elem = 0;
    const std::vector<db_dbid_t> made = Element(btype, 2, &elem);
    v.push_back(made[1]);
    if (before) {
      ASSERT_EQ(0, db_elem_set_crde(h, elem, before)) << all();
    }
    before = elem;
  }
  Commit();
  struct Place {
    db_dbid_t elem = 0, bra = 0, crde = 0;
    int32_t num = 0, ck = 0;
    bool operator==(const Place& o) const {
      return elem == o.elem && bra == o.bra && crde == o.crde && num == o.num && ck == o.ck;
    }
  };
  auto ask = [&](const std::vector<db_dbid_t>& ids, int32_t* st = nullptr) {
    const size_t k = ids.size();
    std::vector<db_dbid_t> elem(k, 77), bra(k, 77), crde(k, 77);
    std::vector<int32_t> num(k, 77), ck(k, 77);
    int32_t n = -1;
    const int32_t got = db_ver_get_places(h, ids.data(), (int32_t)k, elem.data(), bra.data(),
                                          num.data(), ck.data(), crde.data(), &n);
    if (st)
      *st = got;
    else
      EXPECT_EQ(0, got) << all();
    std::vector<Place> out;
    for (size_t i = 0; i < k; i++) out.push_back({elem[i], bra[i], crde[i], num[i], ck[i]});
    return out;
  };
  Update();
  std::vector<Place> alone;
  for (db_dbid_t ver : v) alone.push_back(ask({ver})[0]);
  EXPECT_EQ(alone[3].elem, alone[4].crde);
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
      {0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15},
      {1, 3, 5, 7, 9, 11, 4, 5, 6, 7, 8, 13},
      {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
  };
  for (const std::vector<int>& order : orders) {
    std::vector<db_dbid_t> ids;
    for (int i : order) ids.push_back(v[(size_t)i]);
    const std::vector<Place> got = ask(ids);
    for (size_t j = 0; j < order.size(); j++)
      EXPECT_TRUE(got[j] == alone[(size_t)order[j]]) << "version " << order[j] << " at " << j;
  }
  db_end_trans(h);
  Update();
  ASSERT_EQ(0, db_obj_delete(h, v[9])) << all();
  Commit();
  Update();
  int32_t gone = 0, along = 0;
  ask({v[9]}, &gone);
  ask({v[6], v[7], v[8], v[9], v[10]}, &along);
  EXPECT_NE(0, gone);
  EXPECT_EQ(gone, along);
  db_end_trans(h);
}

// The arrows of an object over all three of its keys, read in pages of any
// size, with a type filter and both ends at once, between neighbours whose
// arrows must not leak in.
TEST_P(DbHlinkApi, ArrowScanPagesOverAllKeys) {
  Update();
  db_dbid_t note = Obj(VOB_MTYPE_HLINK_TYPE, "Note");
  db_dbid_t w = Obj(VOB_MTYPE_ELEM_TYPE, "w"), x = Obj(VOB_MTYPE_ELEM_TYPE, "x");
  db_dbid_t y = Obj(VOB_MTYPE_ELEM_TYPE, "y");
  tbs_oid_t x_oid;
  Oid(x, &x_oid);
  std::vector<db_dbid_t> leaving, arriving, leaving_notes;
  for (int i = 0; i < 23; i++) {
    db_dbid_t t = i % 3 ? merge : note;
    Link(t, w, y);  // neighbours on both sides of x
    leaving.push_back(Link(t, x, i % 2 ? y : w));
    if (t == note) leaving_notes.push_back(leaving.back());
    arriving.push_back(Link(t, i % 2 ? w : y, x));
    Link(t, y, w);
  }
  std::vector<db_dbid_t> arriving_remote, leaving_remote;
  for (int i = 0; i < 5; i++) {
    tbs_oid_t rhl, rend;
    tbs_oid_create(&rhl);
    tbs_oid_create(&rend);
    db_dbid_t arrow = 0;
    ASSERT_EQ(0, db_arrow_create(h, note, &other, &rhl, &other, &rend, &me, &x_oid, &arrow))
        << all();
    arriving_remote.push_back(arrow);
    tbs_oid_create(&rhl);
    ASSERT_EQ(0, db_arrow_create(h, merge, &other, &rhl, &me, &x_oid, &other, &rend, &arrow))
        << all();
    leaving_remote.push_back(arrow);
  }
  Commit();
  auto sorted = [](std::vector<db_dbid_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  auto cat = [](std::vector<db_dbid_t> v, const std::vector<db_dbid_t>& more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const auto want_from = cat(sorted(leaving), sorted(leaving_remote));
  const auto want_to = cat(sorted(arriving), sorted(arriving_remote));
  for (int32_t page : {1, 4, 64}) {
    for (int32_t from_end : {1, 0}) {
      for (db_dbid_t t : {(db_dbid_t)0, note}) {
        std::vector<db_dbid_t> got;
        int32_t cursor = 0, n = 0;
        std::vector<db_dbid_t> buf((size_t)page);
        do {
          ASSERT_EQ(0, db_obj_next_arrows(h, x, from_end, t, &cursor, page, buf.data(), &n))
              << all();
          ASSERT_LE(n, page);
          got.insert(got.end(), buf.begin(), buf.begin() + n);
        } while (cursor);
        std::vector<db_dbid_t> want;
        if (!t) {
          want = from_end ? want_from : want_to;
        } else if (from_end) {
          want = sorted(leaving_notes);
        } else {
          // Arriving notes: every third link, then every remote arrow.
          for (size_t i = 0; i < arriving.size(); i++)
            if (i % 3 == 0) want.push_back(arriving[i]);
          want = cat(sorted(want), sorted(arriving_remote));
        }
        EXPECT_EQ(want, got) << "page " << page << " from_end " << from_end << " type " << t;
      }
    }
  }
  // Both ends in one call give the same lists; too little room says so.
  for (db_dbid_t t : {(db_dbid_t)0, note}) {
    std::vector<db_dbid_t> to(64), from(64);
    int32_t nt = -1, nf = -1;
    ASSERT_EQ(0, db_obj_get_both_arrows(h, x, t, 64, to.data(), &nt, from.data(), &nf)) << all();
    to.resize((size_t)nt);
    from.resize((size_t)nf);
    EXPECT_EQ(Arrows(x, 0, t), to) << t;
    EXPECT_EQ(Arrows(x, 1, t), from) << t;
  }
  db_dbid_t room[27];
  int32_t nt = 0, nf = 0;
  EXPECT_EQ(DB_ST_NOTHING, db_obj_get_both_arrows(h, x, 0, 27, room, &nt, room, &nf)) << all();
  db_end_trans(h);
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbHlinkApi, ::testing::Values(80, 54));

}  // namespace
