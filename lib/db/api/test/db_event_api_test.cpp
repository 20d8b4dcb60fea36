// Event entry points over the real storage side, on both schemas: the
// record and its legacy form, listings by object, by element, by time and
// by identifier, time bounds, changes and deletion.
#include <cstring>

#include "db_meta_fixture.h"

namespace {

class DbEventApi : public DbMetaApi {
 protected:
  db_dbid_t Event(db_dbid_t obj, db_dbid_t elem, int32_t time, const char* comment = nullptr) {
    db_event_info_t e{};
    e.ei_kind = 2;
    e.ei_time = time;
    e.ei_login = (char*)"ann";
    e.ei_comment = (char*)comment;
    db_dbid_t ev = 0;
    EXPECT_EQ(0, db_event_create(h, obj, elem, &e, &ev)) << all();
    return ev;
  }
  template <class Next>
  std::vector<db_dbid_t> Walk(Next next, int32_t max = 2) {
    std::vector<db_dbid_t> got;
    std::vector<db_event_long_info_t> page((size_t)max);
    int32_t cursor = 0, n = 0;
    do {
      EXPECT_EQ(0, next(&cursor, max, page.data(), &n)) << all();
      for (int32_t i = 0; i < n; i++) got.push_back(page[(size_t)i].event);
    } while (cursor && n >= 0);
    return got;
  }
};

TEST_P(DbEventApi, RecordsAndTheirLegacyForm) {
  Update();
  db_dbid_t obj = Obj(VOB_MTYPE_ELEM_TYPE, "t");
  db_event_info_t e{};
  e.ei_reserved = 99;
  e.ei_kind = 1;
  e.ei_time = 1000;
  e.ei_extra = 3;
  e.ei_host = (char*)"build1";
  e.ei_ref_obj = 5;
  e.ei_op = 6;
  db_dbid_t bare = 0, neg = 0, wide = 0;
  ASSERT_EQ(0, db_event_create(h, obj, 0, &e, &bare)) << all();
  db_event_legacy_info_t l{};
  l.ei_time = -7;
  l.ei_full_name = (char*)"Ann Smith";
  ASSERT_EQ(0, db_event_legacy_create(h, obj, 0, &l, &neg)) << all();
  l.ei_time = (int64_t)1 << 32 | 5;
  ASSERT_EQ(0, db_event_legacy_create(h, obj, 0, &l, &wide)) << all();
  Commit();
  db_event_info_t got{};
  ASSERT_EQ(0, db_event_get_info(h, bare, &got)) << all();
  EXPECT_EQ(0, got.ei_reserved);
  EXPECT_EQ(1u, got.ei_kind);
  EXPECT_EQ(1000, got.ei_time);
  // The second time word is the high word; schema 54 keeps none.
  EXPECT_EQ(GetParam() == 54 ? 0u : 3u, got.ei_extra);
  EXPECT_STREQ("", got.ei_login);
  EXPECT_STREQ("", got.ei_group);
  EXPECT_STREQ("", got.ei_full_name);
  EXPECT_STREQ("build1", got.ei_host);
  EXPECT_STREQ("", got.ei_comment);
  EXPECT_EQ(5u, got.ei_ref_obj);
  EXPECT_EQ(6u, got.ei_op);
  EXPECT_EQ(0, db_event_free(h, &got));
  db_event_legacy_info_t lg{};
  ASSERT_EQ(0, db_event_legacy_get_info(h, neg, &lg)) << all();
  EXPECT_EQ(-7, lg.ei_time);
  EXPECT_STREQ("Ann Smith", lg.ei_full_name);
  EXPECT_EQ(0, db_event_legacy_free(h, &lg));
  ASSERT_EQ(0, db_event_get_info(h, wide, &got)) << all();
  EXPECT_EQ(5, got.ei_time);  // the low word; no high word from a legacy record
  EXPECT_EQ(0u, got.ei_extra);
  EXPECT_EQ(0, db_event_free(h, &got));
  db_dbid_t o = 0, el = 9;
  EXPECT_EQ(0, db_event_get_obj(h, bare, &o, &el)) << all();
  EXPECT_EQ(obj, o);
  EXPECT_EQ(0u, el);
  EXPECT_EQ(0, db_end_trans(h));
  // Changing the comment and the related words.
  Update();
  EXPECT_EQ(0, db_event_set_comment(h, bare, "fixed")) << all();
  EXPECT_EQ(0, db_event_set_info(h, bare, obj, 12)) << all();
  Commit();
  ASSERT_EQ(0, db_event_get_info(h, bare, &got)) << all();
  EXPECT_STREQ("fixed", got.ei_comment);
  EXPECT_EQ(obj, got.ei_ref_obj);
  EXPECT_EQ(12u, got.ei_op);
  EXPECT_EQ(0, db_event_free(h, &got));
  EXPECT_EQ(0, db_end_trans(h));
}

TEST_P(DbEventApi, Listings) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), elem = 0, bra = 0;
  auto v = Element(btype, 2, &elem, &bra);
  db_dbid_t other = Obj(VOB_MTYPE_ELEM_TYPE, "x");
  db_dbid_t e1 = Event(v[0], elem, 100), e2 = Event(v[0], elem, 200), e3 = Event(v[0], elem, 200);
  db_dbid_t e4 = Event(other, 0, 150), e5 = Event(v[1], elem, 300);
  Commit();
  // An object's events: equal times by descending dbid newest first, by
  // ascending dbid oldest first.
  auto obj_events = [&](int32_t dir) {
    std::vector<db_dbid_t> got;
    int32_t cursor = 0, n = 0;
    db_dbid_t page[2];
    do {
      EXPECT_EQ(0, db_obj_next_events(h, v[0], dir, &cursor, 2, page, &n)) << all();
      got.insert(got.end(), page, page + n);
    } while (cursor);
    return got;
  };
  EXPECT_EQ((std::vector<db_dbid_t>{e3, e2, e1}), obj_events(1));
  EXPECT_EQ((std::vector<db_dbid_t>{e1, e2, e3}), obj_events(0));
  // All events newest first; the element's only; by identifier.
  EXPECT_EQ((std::vector<db_dbid_t>{e5, e3, e2, e4, e1}),
            Walk([&](int32_t* c, int32_t m, db_event_long_info_t* o, int32_t* n) {
              return db_next_lh_events(h, c, m, o, n);
            }));
  EXPECT_EQ((std::vector<db_dbid_t>{e5, e3, e2, e1}),
            Walk([&](int32_t* c, int32_t m, db_event_long_info_t* o, int32_t* n) {
              return db_elem_next_events(h, elem, c, m, o, n);
            }));
  // A start bound is inclusive, a stop bound exclusive.
  EXPECT_EQ((std::vector<db_dbid_t>{e3, e2}),
            Walk([&](int32_t* c, int32_t m, db_event_long_info_t* o, int32_t* n) {
              return db_elem_next_events_ext(h, elem, c, 200, 100, m, 1, o, n);
            }));
  db_event_long_info_t rec[8];
  int32_t n = 0;
  ASSERT_EQ(0, db_next_events(h, 0, 0, 2, rec, &n)) << all();
  ASSERT_EQ(2, n);
  EXPECT_EQ(e1, rec[0].event);
  EXPECT_EQ(v[0], rec[0].obj);
  EXPECT_EQ(VOB_MTYPE_VERSION, rec[0].obj_mtype);
  EXPECT_EQ(elem, rec[0].elem);
  EXPECT_EQ(100, rec[0].time);
  ASSERT_EQ(0, db_next_events(h, 0, rec[1].event, 8, rec, &n)) << all();
  EXPECT_EQ(3, n);
  EXPECT_EQ(e5, rec[2].event);
  db_event_legacy_long_info_t old[2];
  ASSERT_EQ(0, db_next_events_legacy(h, 1, 0, 2, old, &n)) << all();
  ASSERT_EQ(2, n);
  EXPECT_EQ(e5, old[0].event);
  EXPECT_EQ(300, old[0].time);
  EXPECT_EQ(e4, old[1].event);
  EXPECT_EQ(0u, old[1].elem);
  // Until the security model lands, the access decision denies: a batch
  // keeps only events of ordinary objects without an element, and the
  // scan stays open.
  if (GetParam() == 80) {
    int32_t cursor = 0;
    ASSERT_EQ(0, db_next_lh_events_visible(h, &cursor, 3, nullptr, 1, 1, rec, &n)) << all();
    EXPECT_EQ(0, n);
    EXPECT_NE(0, cursor);
    ASSERT_EQ(0, db_next_lh_events_visible(h, &cursor, 3, nullptr, 1, 1, rec, &n)) << all();
    ASSERT_EQ(1, n);
    EXPECT_EQ(e4, rec[0].event);
    EXPECT_EQ(0, cursor);
  } else {
    int32_t cursor = 0;
    EXPECT_EQ(DB_ST_FAIL, db_next_lh_events_visible(h, &cursor, 3, nullptr, 1, 1, rec, &n));
    EXPECT_NE(std::string::npos, all().find("Invalid RPC"));
  }
  db_end_trans(h);
}

// The long events of an object: elements forward to the element listing;
// other objects list what they were created with, with element details
// only for versions and branches.
TEST_P(DbEventApi, LongEventsOfAnObject) {
  Update();
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), elem = 0, bra = 0;
  auto v = Element(btype, 2, &elem, &bra);
  db_dbid_t other = Obj(VOB_MTYPE_ELEM_TYPE, "x");
  db_dbid_t e1 = Event(v[0], elem, 100), e2 = Event(v[0], elem, 200), e3 = Event(v[0], elem, 200);
  db_dbid_t e4 = Event(other, 0, 150), e5 = Event(v[1], elem, 300);
  Commit();
  struct {
    db_dbid_t obj;
    int32_t mtype, detail;
    int64_t start, stop;
    std::vector<db_dbid_t> want;
    db_dbid_t want_obj, want_elem;  // of the first record; want_obj 0: not checked
    int32_t want_mtype;
  } cases[] = {
      {v[0], VOB_MTYPE_VERSION, 1, 0, 0, {e3, e2, e1}, v[0], elem, VOB_MTYPE_VERSION},
      {v[0], VOB_MTYPE_VERSION, 0, 0, 0, {e3, e2, e1}, v[0], 0, VOB_MTYPE_VERSION},
      {v[0], VOB_MTYPE_VERSION, 1, 200, 100, {e3, e2}, v[0], elem, VOB_MTYPE_VERSION},
      // The caller's meta-type is believed: no details for a repository.
      {other, VOB_MTYPE_VOB, 1, 0, 0, {e4}, other, 0, VOB_MTYPE_VOB},
      {elem, VOB_MTYPE_FILE_ELEM, 1, 0, 0, {e5, e3, e2, e1}, v[1], elem, VOB_MTYPE_VERSION},
  };
  for (auto& c : cases) {
    std::vector<db_dbid_t> got;
    db_event_long_info_t first{};
    int32_t cursor = 0, n = 0, calls = 0;
    db_event_long_info_t page[2];
    do {
      ASSERT_EQ(0, db_obj_next_long_events(h, c.obj, c.mtype, &cursor, c.start, c.stop, 2, c.detail,
                                           page, &n))
          << all();
      if (got.empty() && n > 0) first = page[0];
      for (int32_t i = 0; i < n; i++) got.push_back(page[i].event);
    } while (cursor && ++calls < 20);
    EXPECT_EQ(c.want, got) << c.obj << "/" << c.mtype;
    EXPECT_EQ(c.want_obj, first.obj) << c.mtype;
    EXPECT_EQ(c.want_elem, first.elem) << c.mtype;
    EXPECT_EQ(c.want_mtype, first.obj_mtype) << c.mtype;
  }

  // The legacy forms carry the same events with a 64-bit time; a maximum
  // of 0 is an empty batch, not a failure.
  db_event_legacy_long_info_t old[4];
  int32_t cursor = 0, n = -1;
  ASSERT_EQ(
      0, db_obj_next_long_events_legacy(h, v[0], VOB_MTYPE_VERSION, &cursor, 0, 0, 4, 1, old, &n))
      << all();
  ASSERT_EQ(3, n);
  EXPECT_EQ(e3, old[0].event);
  EXPECT_EQ(200, old[0].time);
  EXPECT_EQ(elem, old[0].elem);
  EXPECT_EQ(0, cursor);
  ASSERT_EQ(0, db_elem_next_events_legacy(h, elem, &cursor, 4, old, &n)) << all();
  ASSERT_EQ(4, n);
  EXPECT_EQ(e5, old[0].event);
  EXPECT_EQ(300, old[0].time);
  EXPECT_EQ(v[1], old[0].obj);
  EXPECT_EQ(elem, old[0].elem);
  int32_t c0 = 0;
  ASSERT_EQ(0, db_elem_next_events_legacy(h, elem, &c0, 0, old, &n)) << all();
  EXPECT_EQ(0, n);
  db_end_trans(h);
}

TEST_P(DbEventApi, Deletion) {
  Update();
  db_dbid_t a = Obj(VOB_MTYPE_ELEM_TYPE, "a"), b = Obj(VOB_MTYPE_ELEM_TYPE, "b");
  db_dbid_t e1 = Event(a, 0, 1, "first"), e2 = Event(a, 0, 2);
  Event(b, 0, 3);
  Event(b, 0, 4);
  Commit();
  // Deleting several needs the write transaction even for none.
  EXPECT_EQ(DB_ST_FAIL, db_events_delete(h, nullptr, 0));
  all();
  Update();
  EXPECT_EQ(0, db_events_delete(h, nullptr, 0));
  db_dbid_t both[] = {e1, e2};
  EXPECT_EQ(0, db_events_delete(h, both, 2)) << all();
  EXPECT_EQ(0, db_obj_delete(h, b)) << all();  // takes its events along
  Commit();
  db_event_long_info_t rec[4];
  int32_t n = -1;
  EXPECT_EQ(0, db_next_events(h, 0, 0, 4, rec, &n)) << all();
  EXPECT_EQ(0, n);
  EXPECT_EQ(0, db_end_trans(h));
  Update();
  EXPECT_EQ(DB_ST_NOT_FOUND, db_event_delete(h, e1)) << all();
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbEventApi, ::testing::Values(80, 54));

}  // namespace
