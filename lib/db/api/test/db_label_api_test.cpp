// Label and symbolic-link entry points over the real storage side, on both
// schemas: per-scope lookups and their batch limit, list application, the
// scans and symbolic-link texts.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db_meta_fixture.h"

namespace {

using DbLabelApi = DbMetaApi;

TEST_P(DbLabelApi, LookupsAnswerOneVersionPerScope) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), dev = Obj(VOB_MTYPE_BRANCH_TYPE, "dev");
  db_dbid_t rel = Obj(VOB_MTYPE_LABEL_TYPE, "REL");
  std::vector<db_dbid_t> elems, first;
  for (int i = 0; i < 150; i++) {
    db_dbid_t e = 0;
    auto vers = Element(btype, 1, &e);
    elems.push_back(e);
    first.push_back(vers[0]);
    if (i != 3) {
      ASSERT_EQ(0, db_label_apply(h, rel, vers[0])) << all();
    }
  }
  // Element 0 carries the label on a second branch too.
  db_dbid_t sub = Obj(VOB_MTYPE_BRANCH, nullptr, dev), sv = Obj(VOB_MTYPE_VERSION);
  ASSERT_EQ(0, db_ver_sprout_branch(h, first[0], sub)) << all();
  ASSERT_EQ(0, db_branch_add_ver(h, sub, sv, nullptr)) << all();
  ASSERT_EQ(0, db_label_apply(h, rel, sv)) << all();
  Commit();

  db_dbid_t v = 0;
  int32_t several = -1;
  EXPECT_EQ(0, db_label_lookup(h, rel, elems[0], 0, &v, &several)) << all();
  EXPECT_EQ(first[0], v);
  EXPECT_EQ(1, several);
  EXPECT_EQ(0, db_label_lookup(h, rel, sub, 0, &v, &several)) << all();
  EXPECT_EQ(sv, v);
  EXPECT_EQ(0, several);
  v = 77;
  EXPECT_EQ(DB_ST_NOTHING, db_label_lookup(h, rel, elems[3], 0, &v, &several));
  EXPECT_EQ(77u, v);

  std::vector<db_dbid_t> out(150, 99);
  std::vector<int32_t> sev(150, 7);
  int32_t any = 0, done = 0;
  EXPECT_EQ(0, db_label_lookups(h, rel, elems.data(), 150, 0, out.data(), &any, sev.data(), &done))
      << all();
  EXPECT_EQ(100, done);
  EXPECT_EQ(1, any);
  EXPECT_EQ(first[0], out[0]);
  EXPECT_EQ(1, sev[0]);
  EXPECT_EQ(0u, out[3]);
  EXPECT_EQ(7, sev[3]);  // no label: its flag untouched
  EXPECT_EQ(first[99], out[99]);
  EXPECT_EQ(0, sev[99]);
  EXPECT_EQ(99u, out[100]);
  // The rest in a second call; the any-several flag is never cleared.
  any = 5;
  EXPECT_EQ(0, db_label_lookups(h, rel, elems.data() + 100, 50, 0, out.data() + 100, &any,
                                sev.data() + 100, &done))
      << all();
  EXPECT_EQ(50, done);
  EXPECT_EQ(5, any);
  EXPECT_EQ(first[149], out[149]);
  EXPECT_EQ(0, db_end_trans(h));
}

// The first of several types in one call answers as db_label_lookup asked
// of each type in turn: the same version, at the same type, for an element
// (its kind read or given), a branch, the whole repository or nothing; a
// scope that is no element or branch is refused the same way.
TEST_P(DbLabelApi, LookupFirstAnswersAsLookupsInTurn) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), dev = Obj(VOB_MTYPE_BRANCH_TYPE, "dev");
  db_dbid_t a = Obj(VOB_MTYPE_LABEL_TYPE, "A"), b = Obj(VOB_MTYPE_LABEL_TYPE, "B"),
            c = Obj(VOB_MTYPE_LABEL_TYPE, "C");
  db_dbid_t e1 = 0, e2 = 0, e3 = 0, e4 = 0;
  auto v1 = Element(btype, 2, &e1);
  auto v2 = Element(btype, 2, &e2);
  Element(btype, 1, &e3);
  auto v4 = Element(btype, 1, &e4);
  // e1: B on its second version, and again on a dev branch; e2: A and B;
  // e3: none; e4: C only.
  db_dbid_t sub = Obj(VOB_MTYPE_BRANCH, nullptr, dev), sv = Obj(VOB_MTYPE_VERSION);
  ASSERT_EQ(0, db_ver_sprout_branch(h, v1[0], sub)) << all();
  ASSERT_EQ(0, db_branch_add_ver(h, sub, sv, nullptr)) << all();
  for (auto [type, ver] : {std::pair{b, v1[1]}, {b, sv}, {a, v2[0]}, {b, v2[1]}, {c, v4[0]}})
    ASSERT_EQ(0, db_label_apply(h, type, ver)) << all();
  Commit();
  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();

  struct Case {
    std::vector<db_dbid_t> types;
    db_dbid_t scope;
    bool elem;  // the scope is an element, and is said to be one
  } cases[] = {
      {{a, b}, e1, false},    {{a, b}, e1, true}, {{b, a}, e2, false},    {{a, b}, e2, true},
      {{a, b, c}, e3, false}, {{a, b}, e4, true}, {{a, b, c}, e4, false}, {{c, b}, sub, false},
      {{a, c}, sub, false},   {{c, b}, 0, false}, {{}, e1, false},
  };
  for (const Case& k : cases) {
    int32_t want = DB_ST_NOTHING, want_at = -1;
    db_dbid_t want_ver = 0;
    for (size_t i = 0; i < k.types.size() && want == DB_ST_NOTHING; i++) {
      int32_t several = 0;
      want = db_label_lookup(h, k.types[i], k.scope, 0, &want_ver, &several);
      if (want == 0) want_at = (int32_t)i;
    }
    int32_t at = -1;
    db_dbid_t ver = 0;
    EXPECT_EQ(want, db_label_lookup_first(h, k.types.data(), (int32_t)k.types.size(), k.scope,
                                          k.elem, &at, &ver))
        << "scope " << k.scope << " " << all();
    EXPECT_EQ(want_at, at) << "scope " << k.scope;
    EXPECT_EQ(want_ver, ver) << "scope " << k.scope;
  }
  EXPECT_EQ(0, db_end_trans(h));

  // A label type as the scope: each refusal its own read.
  db_dbid_t types[] = {a, b};
  int32_t at = -1, several = 0;
  db_dbid_t ver = 0;
  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();
  int32_t want = db_label_lookup(h, a, c, 0, &ver, &several);
  EXPECT_NE(0, want);
  EXPECT_NE(DB_ST_NOTHING, want);
  db_end_trans(h);
  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();
  EXPECT_EQ(want, db_label_lookup_first(h, types, 2, c, 0, &at, &ver));
  EXPECT_EQ(-1, at);
  db_end_trans(h);
}

// The checked-in lookup answers as db_label_lookup skipping checkouts: a
// checkout's label is passed over for the element's next instance (on a
// later branch), or for none; a branch, the whole repository and an element
// whose kind is given answer alike; a scope of another kind is refused.
TEST_P(DbLabelApi, CheckedInLookupSkipsCheckoutsAsTheLookup) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), dev = Obj(VOB_MTYPE_BRANCH_TYPE, "dev");
  db_dbid_t x = Obj(VOB_MTYPE_LABEL_TYPE, "X"), y = Obj(VOB_MTYPE_LABEL_TYPE, "Y");
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  tbs_uuid_t uuid;
  tbs_oid_to_uuid(&oid, &uuid);
  db_dbid_t view = 0;
  int32_t created = 0;
  ASSERT_EQ(0, db_view_create(h, &uuid, "host1", "/views/v1", &view, &created)) << all();
  auto checkout = [&](db_dbid_t bra) {
    db_dbid_t co = Obj(VOB_MTYPE_VERSION), ck = 0;
    EXPECT_EQ(0, db_ckout_create(h, co, bra, 1, view, 0, 0, &ck)) << all();
    return co;
  };
  auto sprout = [&](db_dbid_t from) {
    db_dbid_t sub = Obj(VOB_MTYPE_BRANCH, nullptr, dev), sv = Obj(VOB_MTYPE_VERSION);
    EXPECT_EQ(0, db_ver_sprout_branch(h, from, sub)) << all();
    EXPECT_EQ(0, db_branch_add_ver(h, sub, sv, nullptr)) << all();
    return std::pair{sub, sv};
  };
  // e1: X on a main checkout and on a later dev branch; e2: X on a checkout
  // only; e3: X on main, Y on a dev checkout; e4: nothing.
  db_dbid_t e1 = 0, e2 = 0, e3 = 0, e4 = 0, b1 = 0, b2 = 0;
  auto v1 = Element(btype, 1, &e1, &b1);
  Element(btype, 1, &e2, &b2);
  auto v3 = Element(btype, 1, &e3);
  Element(btype, 1, &e4);
  db_dbid_t co1 = checkout(b1), co2 = checkout(b2);
  auto [sub1, sv1] = sprout(v1[0]);
  auto [sub3, sv3] = sprout(v3[0]);
  db_dbid_t co3 = checkout(sub3);
  for (auto [type, ver] : {std::pair{x, co1}, {x, sv1}, {x, co2}, {x, v3[0]}, {y, co3}})
    ASSERT_EQ(0, db_label_apply(h, type, ver)) << all();
  Commit();

  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();
  struct Case {
    db_dbid_t type, scope;
    bool elem;  // the scope is an element, and is said to be one
    int32_t want;
    db_dbid_t ver;
  } cases[] = {
      {x, e1, false, 0, sv1},           {x, e1, true, 0, sv1},
      {x, e2, false, DB_ST_NOTHING, 0}, {x, e2, true, DB_ST_NOTHING, 0},
      {x, e3, true, 0, v3[0]},          {y, e3, false, DB_ST_NOTHING, 0},
      {x, e4, true, DB_ST_NOTHING, 0},  {x, b1, false, DB_ST_NOTHING, 0},
      {x, sub1, false, 0, sv1},         {y, sub3, false, DB_ST_NOTHING, 0},
      {y, 0, false, DB_ST_NOTHING, 0},
  };
  for (const Case& k : cases) {
    db_dbid_t want_ver = 0;
    int32_t several = 0;
    EXPECT_EQ(k.want, db_label_lookup(h, k.type, k.scope, 1, &want_ver, &several));
    EXPECT_EQ(k.ver, want_ver) << "scope " << k.scope;
    db_dbid_t ver = 0;
    EXPECT_EQ(k.want, db_label_lookup_checked_in(h, k.type, k.scope, k.elem, &ver))
        << "scope " << k.scope << " " << all();
    EXPECT_EQ(k.ver, ver) << "scope " << k.scope;
  }
  // Not skipping, the checkouts are found: the cases above pass them over.
  db_dbid_t v = 0;
  int32_t several = 0;
  EXPECT_EQ(0, db_label_lookup(h, x, e1, 0, &v, &several)) << all();
  EXPECT_EQ(co1, v);
  EXPECT_EQ(0, db_label_lookup(h, y, e3, 0, &v, &several)) << all();
  EXPECT_EQ(co3, v);
  EXPECT_EQ(0, db_end_trans(h));

  // A label type as the scope is refused as by db_label_lookup.
  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();
  int32_t want = db_label_lookup(h, x, y, 1, &v, &several);
  EXPECT_NE(0, want);
  EXPECT_NE(DB_ST_NOTHING, want);
  db_end_trans(h);
  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();
  EXPECT_EQ(want, db_label_lookup_checked_in(h, x, y, 0, &v));
  db_end_trans(h);
}

// What a label type labels, and what a branch type branches, listed by
// element: each element once, in order, with the version or branch its own
// lookup answers (an element labelled on two branches, one with two
// branches of the type), nothing for a type with none, and -1 once there
// are more elements than the caller takes.
TEST_P(DbLabelApi, TypeElementListsAnswerAsTheirLookups) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), dev = Obj(VOB_MTYPE_BRANCH_TYPE, "dev"),
            other = Obj(VOB_MTYPE_BRANCH_TYPE, "other");
  db_dbid_t rel = Obj(VOB_MTYPE_LABEL_TYPE, "REL"), none = Obj(VOB_MTYPE_LABEL_TYPE, "NONE"),
            unused = Obj(VOB_MTYPE_BRANCH_TYPE, "unused");
  std::vector<db_dbid_t> elems;
  std::vector<std::vector<db_dbid_t>> vers;
  for (int i = 0; i < 5; i++) {
    db_dbid_t e = 0;
    vers.push_back(Element(btype, 2, &e));
    elems.push_back(e);
  }
  auto sprout = [&](db_dbid_t from, db_dbid_t type) {
    db_dbid_t sub = Obj(VOB_MTYPE_BRANCH, nullptr, type), v = Obj(VOB_MTYPE_VERSION);
    EXPECT_EQ(0, db_ver_sprout_branch(h, from, sub)) << all();
    EXPECT_EQ(0, db_branch_add_ver(h, sub, v, nullptr)) << all();
    return v;
  };
  // REL on e0 (main and a dev branch), e2 and e4; dev branches on e0, e1
  // and twice on e3 (off main and off another branch).
  const db_dbid_t dv0 = sprout(vers[0][0], dev);
  sprout(vers[1][1], dev);
  sprout(sprout(vers[3][0], other), dev);
  sprout(vers[3][1], dev);
  for (db_dbid_t v : {vers[0][1], dv0, vers[2][0], vers[4][1]})
    ASSERT_EQ(0, db_label_apply(h, rel, v)) << all();
  Commit();
  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();

  struct Lister {
    const char* what;
    int32_t (*list)(db_handle_t*, db_dbid_t, int32_t, db_dbid_t*, db_dbid_t*, int32_t*);
    db_dbid_t type;
    size_t holds;
  } listers[] = {{"labels", db_label_type_elems, rel, 3},
                 {"no labels", db_label_type_elems, none, 0},
                 {"branches", db_branch_type_elems, dev, 3},
                 {"no branches", db_branch_type_elems, unused, 0}};
  auto lookup = [&](const Lister& l, db_dbid_t e) {
    db_dbid_t got = 0;
    int32_t at = 0;
    if (l.list == db_label_type_elems)
      db_label_lookup_first(h, &l.type, 1, e, 1, &at, &got);
    else
      db_branch_lookup_named_branch(h, l.type, e, &got);
    return got;
  };
  for (const Lister& l : listers)
    for (int32_t max : {8, 3, 2, 0}) {
      db_dbid_t es[8], vs[8];
      int32_t n = -2;
      ASSERT_EQ(0, l.list(h, l.type, max, es, vs, &n)) << l.what << " " << all();
      if (size_t(max) < l.holds) {
        EXPECT_EQ(-1, n) << l.what << " max " << max;
        continue;
      }
      ASSERT_EQ(int32_t(l.holds), n) << l.what << " max " << max;
      std::vector<db_dbid_t> listed(es, es + n);
      for (db_dbid_t e : elems) {
        auto at = std::find(listed.begin(), listed.end(), e);
        db_dbid_t want = lookup(l, e);
        EXPECT_EQ(want != 0, at != listed.end()) << l.what << " elem " << e;
        if (at != listed.end()) {
          EXPECT_EQ(want, vs[at - listed.begin()]) << l.what << " " << e;
        }
      }
      EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end())) << l.what;
    }
  EXPECT_EQ(0, db_end_trans(h));
  // Each refusal its own read.
  int32_t n = 0;
  db_dbid_t one = 0;
  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();
  EXPECT_NE(0, db_label_type_elems(h, rel, 1, nullptr, &one, &n));
  db_end_trans(h);
  ASSERT_EQ(0, db_start_trans(h, 1, 1)) << all();
  EXPECT_NE(0, db_branch_type_elems(h, 0, 1, &one, &one, &n));
  db_end_trans(h);
}

TEST_P(DbLabelApi, ApplyListRemoveAndScans) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  db_dbid_t a = Obj(VOB_MTYPE_LABEL_TYPE, "A"), b = Obj(VOB_MTYPE_LABEL_TYPE, "B"),
            c = Obj(VOB_MTYPE_LABEL_TYPE, "C");
  db_dbid_t elem = 0;
  auto vers = Element(btype, 3, &elem);
  EXPECT_EQ(0, db_label_apply_vers(h, a, nullptr, 0));
  EXPECT_EQ(0, db_label_apply_vers(h, a, vers.data(), 1)) << all();
  EXPECT_EQ(0, db_label_apply(h, b, vers[0])) << all();
  EXPECT_EQ(0, db_label_apply(h, c, vers[0])) << all();
  Commit();
  // Newest first, two at a time.
  int32_t cursor = 0, count = 0;
  std::vector<db_dbid_t> got, page(2);
  do {
    ASSERT_EQ(0, db_ver_next_labels(h, vers[0], &cursor, 2, page.data(), &count)) << all();
    got.insert(got.end(), page.begin(), page.begin() + count);
  } while (cursor);
  EXPECT_EQ((std::vector<db_dbid_t>{c, b, a}), got);
  std::vector<db_dbid_t> vs(4), ts(4);
  cursor = 0;
  ASSERT_EQ(0, db_elem_next_labelled_vers(h, elem, &cursor, 4, vs.data(), ts.data(), &count))
      << all();
  EXPECT_EQ(3, count);
  EXPECT_EQ(0, cursor);
  EXPECT_EQ((std::vector<db_dbid_t>{c, b, a}), std::vector<db_dbid_t>(ts.begin(), ts.begin() + 3));
  cursor = 0;
  ASSERT_EQ(0, db_label_next_vers(h, a, 0, 0, &cursor, 4, vs.data(), &count)) << all();
  EXPECT_EQ(1, count);
  EXPECT_EQ(vers[0], vs[0]);
  // A cursor id the handle never gave out.
  cursor = 4242;
  EXPECT_EQ(DB_ST_FAIL, db_ver_next_labels(h, vers[0], &cursor, 2, page.data(), &count));
  all();
  EXPECT_EQ(0, db_end_trans(h));

  Update();
  EXPECT_EQ(0, db_label_remove(h, b, vers[0])) << all();
  Commit();
  Update();
  EXPECT_EQ(DB_ST_FAIL, db_label_remove(h, b, vers[0]));
  EXPECT_NE(std::string::npos, all().find("db__label"));
  db_abort_trans(h);
  // A failure in a list application fails the call.
  Update();
  db_dbid_t loose = Obj(VOB_MTYPE_VERSION);
  db_dbid_t list[2] = {vers[1], loose};
  EXPECT_EQ(DB_ST_FAIL, db_label_apply_vers(h, c, list, 2));
  all();
  db_abort_trans(h);
}

TEST_P(DbLabelApi, SymbolicLinkText) {
  Update();
  db_dbid_t link = Obj(VOB_MTYPE_SLINK);
  ASSERT_EQ(0, db_slink_set_text(h, link, "hello")) << all();
  Commit();
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(1, db_slink_get_text(h, link, 5, buf));
  EXPECT_EQ('x', buf[0]);
  EXPECT_EQ(0, db_slink_get_text(h, link, 6, buf)) << all();
  EXPECT_STREQ("hello", buf);
  EXPECT_EQ(0, db_end_trans(h));
  Update();
  ASSERT_EQ(0, db_slink_set_text(h, link, "../x")) << all();
  Commit();
  EXPECT_EQ(0, db_slink_get_text(h, link, 8, buf)) << all();
  EXPECT_STREQ("../x", buf);
  EXPECT_EQ(0, db_end_trans(h));
}

// Deleting a version takes its labels, attribute values and trigger
// attachments along (more than one batch of each); so does deleting any
// other object its attributes and attachments.  What others carry stays.
TEST_P(DbLabelApi, DeletionTakesLabelsAttributesAndTriggers) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main");
  auto v = Element(btype, 2);
  db_dbid_t other = Obj(VOB_MTYPE_ELEM_TYPE, "x");
  std::vector<db_dbid_t> labels, atypes, trtypes;
  for (int i = 0; i < 20; i++) {
    labels.push_back(Obj(VOB_MTYPE_LABEL_TYPE, ("L" + std::to_string(i)).c_str()));
    ASSERT_EQ(0, db_label_apply(h, labels.back(), v[1])) << all();
  }
  ASSERT_EQ(0, db_label_apply(h, labels[0], v[0])) << all();
  for (int i = 0; i < 34; i++) {
    atypes.push_back(Obj(VOB_MTYPE_ATTR_TYPE, ("A" + std::to_string(i)).c_str()));
    const int32_t kind = i == 0 ? 4 : 1;
    ASSERT_EQ(0, db_attr_type_set_info(h, atypes.back(), kind, 0)) << all();
    db_attr_value_t val{};
    if (kind == 4) {
      ASSERT_EQ(0, db_attr_create_value(h, "bytes", 5, &val.av_bytes)) << all();
    } else {
      val.av_int = i;
    }
    for (db_dbid_t o : {v[1], other})
      ASSERT_EQ(0, db_obj_set_attr(h, o, atypes.back(), &val)) << all();
    if (i == 1) {
      ASSERT_EQ(0, db_obj_set_attr(h, v[0], atypes.back(), &val)) << all();
    }
  }
  for (int i = 0; i < 33; i++) {
    trtypes.push_back(Obj(VOB_MTYPE_TRIGGER_TYPE, ("T" + std::to_string(i)).c_str()));
    for (db_dbid_t o : {v[1], other})
      ASSERT_EQ(0, db_obj_add_trtype(h, o, trtypes.back(), i % 2)) << all();
  }
  ASSERT_EQ(0, db_obj_add_trtype(h, v[0], trtypes[0], 0)) << all();
  Commit();

  Update();
  ASSERT_EQ(0, db_obj_delete(h, v[1])) << all();
  ASSERT_EQ(0, db_obj_delete(h, other)) << all();
  Commit();
  auto objs = [&](auto next) {
    std::vector<db_dbid_t> got;
    db_dbid_t page[64];
    int32_t cursor = 0, n = 0, calls = 0;
    do {
      EXPECT_EQ(0, next(&cursor, page, &n)) << all();
      got.insert(got.end(), page, page + n);
    } while (cursor && ++calls < 50);
    return got;
  };
  for (size_t i = 0; i < labels.size(); i++) {
    auto got = objs([&](int32_t* c, db_dbid_t* o, int32_t* n) {
      return db_label_next_vers(h, labels[i], 0, 0, c, 64, o, n);
    });
    EXPECT_EQ(i == 0 ? std::vector<db_dbid_t>{v[0]} : std::vector<db_dbid_t>{}, got)
        << "label " << i;
  }
  for (size_t i = 0; i < atypes.size(); i++) {
    auto got = objs([&](int32_t* c, db_dbid_t* o, int32_t* n) {
      return db_attr_type_next_objs(h, atypes[i], 0, 0, c, 64, o, n);
    });
    EXPECT_EQ(i == 1 ? std::vector<db_dbid_t>{v[0]} : std::vector<db_dbid_t>{}, got)
        << "attribute " << i;
  }
  for (size_t i = 0; i < trtypes.size(); i++) {
    auto got = objs([&](int32_t* c, db_dbid_t* o, int32_t* n) {
      return db_trtype_next_objs(h, trtypes[i], (int32_t)(i % 2), c, 64, o, n);
    });
    EXPECT_EQ(i == 0 ? std::vector<db_dbid_t>{v[0]} : std::vector<db_dbid_t>{}, got)
        << "trigger " << i;
  }
  db_end_trans(h);
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbLabelApi, ::testing::Values(80, 54));

}  // namespace
