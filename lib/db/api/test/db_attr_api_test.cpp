// Attribute type and attribute value entry points over the real storage
// side, on both schemas: byte values read in pieces, a type's default,
// enumeration and bounds, objects' values, the scans by type and by value,
// re-keying at checkin and deleting an attribute type.
#include <algorithm>
#include <cstring>

#include "db_meta_fixture.h"

namespace {

class DbAttrApi : public DbMetaApi {
 protected:
  db_dbid_t AttrType(int32_t kind, const char* name = nullptr) {
    db_dbid_t a = Obj(VOB_MTYPE_ATTR_TYPE, name);
    EXPECT_EQ(0, db_attr_type_set_info(h, a, kind, 0)) << all();
    return a;
  }
  db_attr_value_t Int(int32_t i) {
    db_attr_value_t v{};
    v.av_int = i;
    return v;
  }
  db_attr_value_t Bytes(const std::string& b) {
    db_attr_value_t v{};
    EXPECT_EQ(0, db_attr_create_value(h, b.data(), (int32_t)b.size(), &v.av_bytes));
    return v;
  }
  // The bytes of a byte value, freeing it.
  std::string Take(uint32_t value) {
    int32_t size = -1;
    EXPECT_EQ(0, db_attr_get_value_size(h, value, &size)) << all();
    std::string s((size_t)std::max(size, 0), '\0');
    int32_t n = 0;
    EXPECT_EQ(0, db_attr_next_bytes(h, value, 0, size, s.data(), &n));
    EXPECT_EQ(0, db_attr_free_value(h, value));
    return s;
  }
  std::vector<db_dbid_t> Objs(db_dbid_t atype, const db_attr_value_t* v, db_dbid_t scope,
                              int32_t skip, int32_t max = 10, std::vector<int>* batches = nullptr) {
    std::vector<db_dbid_t> all_out, page((size_t)max);
    int32_t cursor = 0, n = 0;
    do {
      int32_t st =
          v ? db_next_attr_value_objs(h, atype, v, scope, skip, &cursor, max, page.data(), &n)
            : db_attr_type_next_objs(h, atype, scope, skip, &cursor, max, page.data(), &n);
      EXPECT_EQ(0, st) << all();
      if (st) break;
      if (batches) batches->push_back(n);
      all_out.insert(all_out.end(), page.begin(), page.begin() + n);
    } while (cursor);
    return all_out;
  }
};

TEST_P(DbAttrApi, ByteValuesReadInPieces) {
  uint32_t v = 0;
  ASSERT_EQ(0, db_attr_create_value(h, "0123456789", 10, &v));
  char buf[8];
  struct Piece {
    int32_t offset, max, want;
  } pieces[] = {{0, 4, 4},  {4, 4, 4},  {8, 4, 2}, {10, 4, 0},
                {12, 4, 0}, {-1, 4, 0}, {3, 0, 0}, {3, -2, 0}};
  for (const auto& p : pieces) {
    SCOPED_TRACE(p.offset);
    int32_t n = -1;
    EXPECT_EQ(0, db_attr_next_bytes(h, v, p.offset, p.max, buf, &n));
    EXPECT_EQ(p.want, n);
    if (p.want) {
      EXPECT_EQ(0, memcmp(buf, "0123456789" + p.offset, (size_t)p.want));
    }
  }
  EXPECT_EQ(0, db_attr_free_value(h, 0));
  EXPECT_EQ(0, db_attr_free_value(h, v));
  EXPECT_EQ(DB_ST_FAIL, db_attr_free_value(h, v));
  // A cursor close releases a byte value too, once.
  int32_t id = 0;
  ASSERT_EQ(0, db_attr_create_value(h, nullptr, 0, (uint32_t*)&id));
  int32_t size = -1;
  EXPECT_EQ(0, db_attr_get_value_size(h, (uint32_t)id, &size));
  EXPECT_EQ(0, size);
  uint32_t kept = (uint32_t)id;
  EXPECT_EQ(0, db_cursor_close(h, &id));
  EXPECT_EQ(0, id);
  EXPECT_EQ(DB_ST_FAIL, db_attr_free_value(h, kept));
  all();
  // Values never freed go with the handle (the leak checker watches).
  ASSERT_EQ(0, db_attr_create_value(h, "left", 4, &v));
}

TEST_P(DbAttrApi, TypeDefaultEnumerationAndBounds) {
  Update();
  db_dbid_t s = AttrType(DB_ATTR_STRING, "Owner"), n = AttrType(DB_ATTR_INT, "Priority");
  // A string counts its NUL.
  db_attr_value_t abc = Bytes(std::string("abc", 4)), xy = Bytes(std::string("xy", 3));
  EXPECT_EQ(0, db_attr_type_set_default(h, s, &abc)) << all();
  EXPECT_EQ(0, db_attr_type_set_default(h, s, &xy)) << all();
  Commit();
  int32_t kind = 0, constraint = 0, has_default = 0, info = -1;
  EXPECT_EQ(0, db_attr_type_get_info(h, s, &kind, &constraint, &has_default, &info)) << all();
  EXPECT_EQ((std::vector<int32_t>{DB_ATTR_STRING, DB_ATTR_NONE, 1, 0}),
            (std::vector<int32_t>{kind, constraint, has_default, info}));
  db_attr_value_t got{};
  EXPECT_EQ(0, db_attr_type_get_default(h, s, &got)) << all();
  EXPECT_EQ(std::string("xy", 3), Take(got.av_bytes));
  EXPECT_EQ(0, db_end_trans(h));

  Update();
  EXPECT_EQ(0, db_attr_type_delete_default(h, s)) << all();
  EXPECT_EQ(0, db_attr_type_delete_default(h, s)) << all();
  db_attr_value_t members[3] = {Int(3), Int(1), Int(2)};
  EXPECT_EQ(0, db_attr_type_set_enum(h, n, members, 3)) << all();
  EXPECT_EQ(0, db_attr_type_delete_bounds(h, n)) << all();  // none: nothing happens
  Commit();
  EXPECT_EQ(0, db_attr_type_get_info(h, s, &kind, &constraint, &has_default, &info));
  EXPECT_EQ(0, has_default);
  std::vector<int32_t> listed;
  int32_t cursor = 0, count = 0;
  db_attr_value_t page[2];
  do {
    ASSERT_EQ(0, db_attr_type_next_enums(h, n, &cursor, 2, page, &count)) << all();
    for (int32_t i = 0; i < count; i++) listed.push_back(page[i].av_int);
  } while (cursor);
  EXPECT_EQ((std::vector<int32_t>{3, 1, 2}), listed);
  EXPECT_EQ(0, db_end_trans(h));

  // Bounds on an enumerated type are refused; after the enumeration goes,
  // an upper bound alone leaves the lower record untouched.
  Update();
  db_attr_value_t lo = Int(0), hi = Int(9);
  EXPECT_EQ(DB_ST_FAIL, db_attr_type_set_bounds(h, n, 2, &lo, 2, &hi));
  all();
  Update();
  EXPECT_EQ(0, db_attr_type_delete_enum(h, n)) << all();
  EXPECT_EQ(0, db_attr_type_set_bounds(h, n, DB_ATTR_UNBOUNDED, nullptr, 4, &hi)) << all();
  Commit();
  int32_t lk = 0, uk = 0;
  db_attr_value_t lower = Int(77), upper{};
  EXPECT_EQ(0, db_attr_type_get_bounds(h, n, &lk, &lower, &uk, &upper)) << all();
  EXPECT_EQ(DB_ATTR_UNBOUNDED, lk);
  EXPECT_EQ(77, lower.av_int);
  EXPECT_EQ(4, uk);
  EXPECT_EQ(9, upper.av_int);
  // Deleting bounds under the piggyback read is refused and changes nothing.
  EXPECT_EQ(DB_ST_FAIL, db_attr_type_delete_bounds(h, n));
  all();
  EXPECT_EQ(0, db_attr_type_get_info(h, n, &kind, &constraint, &has_default, &info)) << all();
  EXPECT_EQ(DB_ATTR_BOUNDS, constraint);
  EXPECT_EQ(0, db_end_trans(h));
  Update();
  EXPECT_EQ(0, db_attr_type_delete_bounds(h, n)) << all();
  Commit();
  EXPECT_EQ(0, db_attr_type_get_info(h, n, &kind, &constraint, &has_default, &info)) << all();
  EXPECT_EQ(DB_ATTR_NONE, constraint);
  EXPECT_EQ(0, db_end_trans(h));
}

TEST_P(DbAttrApi, ObjectValuesAndScans) {
  Update();
  db_dbid_t a = AttrType(DB_ATTR_INT, "Bug");
  db_dbid_t btype = Obj(VOB_MTYPE_BRANCH_TYPE, "main"), elem = 0, bra = 0;
  auto v = Element(btype, 3, &elem, &bra);
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  tbs_uuid_t uuid;
  tbs_oid_to_uuid(&oid, &uuid);
  db_dbid_t view = 0, co = Obj(VOB_MTYPE_VERSION), ck = 0;
  int32_t created = 0;
  ASSERT_EQ(0, db_view_create(h, &uuid, "host1", "/views/v1", &view, &created)) << all();
  ASSERT_EQ(0, db_ckout_create(h, co, bra, 2, view, 1, 0, &ck)) << all();
  db_attr_value_t five = Int(5), seven = Int(7);
  for (db_dbid_t o : {elem, v[0], v[2], co}) ASSERT_EQ(0, db_obj_set_attr(h, o, a, &five)) << all();
  ASSERT_EQ(0, db_obj_set_attr(h, v[1], a, &five)) << all();
  ASSERT_EQ(0, db_obj_set_attr(h, v[1], a, &seven)) << all();  // replaces
  Commit();

  db_attr_value_t got = Int(-1);
  EXPECT_EQ(0, db_obj_get_attr(h, v[1], a, &got)) << all();
  EXPECT_EQ(7, got.av_int);
  got = Int(-1);
  EXPECT_EQ(DB_ST_NOTHING, db_obj_get_attr(h, bra, a, &got));
  EXPECT_EQ(-1, got.av_int);
  db_dbid_t atypes[4];
  db_attr_value_t vals[4];
  int32_t cursor = 0, count = 0;
  EXPECT_EQ(0, db_obj_next_attrs(h, v[1], &cursor, 4, atypes, vals, &count)) << all();
  ASSERT_EQ(1, count);
  EXPECT_EQ(a, atypes[0]);
  EXPECT_EQ(7, vals[0].av_int);
  // Without a scope: the plain object first, alone in its batch; then the
  // versions, newest first, the checkout last.
  std::vector<int> batches;
  EXPECT_EQ((std::vector<db_dbid_t>{elem, v[2], v[1], v[0], co}),
            Objs(a, nullptr, 0, 0, 10, &batches));
  EXPECT_EQ((std::vector<int>{1, 4}), batches);
  EXPECT_EQ((std::vector<db_dbid_t>{v[2], v[0]}), Objs(a, &five, bra, 1));
  EXPECT_EQ((std::vector<db_dbid_t>{v[2], v[0], co}), Objs(a, &five, elem, 0));
  EXPECT_EQ((std::vector<db_dbid_t>{elem, v[2], v[0], co}), Objs(a, &five, 0, 0, 2));
  EXPECT_EQ((std::vector<db_dbid_t>{v[1]}), Objs(a, &seven, 0, 0));
  db_attr_value_t nine = Int(9);
  EXPECT_TRUE(Objs(a, &nine, 0, 0).empty());
  EXPECT_EQ(0, db_end_trans(h));

  // Checkin: the checkout's value moves under its new number, first.
  Update();
  ASSERT_EQ(0, db_ckout_delete(h, co)) << all();
  ASSERT_EQ(0, db_branch_add_ver(h, bra, co, nullptr)) << all();
  EXPECT_EQ(0, db_obj_drop_attr(h, v[0], a)) << all();
  EXPECT_EQ(DB_ST_NOTHING, db_obj_drop_attr(h, v[0], a));
  Commit();
  EXPECT_EQ((std::vector<db_dbid_t>{co, v[2]}), Objs(a, &five, bra, 1));
  EXPECT_EQ(0, db_end_trans(h));
}

// Values past the 81 bytes kept in the record continue in the strings
// file; searches compare whole values.
TEST_P(DbAttrApi, LongOpaqueValues) {
  Update();
  db_dbid_t a = AttrType(DB_ATTR_OPAQUE, "Blob");
  std::vector<std::string> values{std::string(81, 'a'), std::string(82, 'a'), std::string(300, 'b'),
                                  std::string(300, 'b') + "c", ""};
  std::vector<db_dbid_t> objs;
  for (const auto& s : values) {
    objs.push_back(Obj(VOB_MTYPE_ELEM_TYPE));
    db_attr_value_t b = Bytes(s);
    ASSERT_EQ(0, db_obj_set_attr(h, objs.back(), a, &b)) << all();
    EXPECT_EQ(0, db_attr_free_value(h, b.av_bytes));
  }
  Commit();
  for (size_t i = 0; i < values.size(); i++) {
    SCOPED_TRACE(i);
    db_attr_value_t got{};
    ASSERT_EQ(0, db_obj_get_attr(h, objs[i], a, &got)) << all();
    EXPECT_EQ(values[i], Take(got.av_bytes));
    db_attr_value_t b = Bytes(values[i]);
    EXPECT_EQ((std::vector<db_dbid_t>{objs[i]}), Objs(a, &b, 0, 0));
    EXPECT_EQ(0, db_attr_free_value(h, b.av_bytes));
  }
  EXPECT_EQ(0, db_end_trans(h));
}

// Deleting an attribute type removes its values and its type pairs.
TEST_P(DbAttrApi, DeletingTheTypeRemovesValuesAndPairs) {
  Update();
  db_dbid_t a = AttrType(DB_ATTR_INT, "Gone"), keep = AttrType(DB_ATTR_INT, "Kept");
  db_dbid_t t = Obj(VOB_MTYPE_ELEM_TYPE, "text"), o = Obj(VOB_MTYPE_ELEM_TYPE, "other");
  ASSERT_EQ(0, db_type_add_attr_type(h, t, a)) << all();
  ASSERT_EQ(0, db_type_add_attr_type(h, t, keep)) << all();
  db_attr_value_t one = Int(1);
  std::vector<db_dbid_t> carriers;
  for (int i = 0; i < 70; i++) {
    carriers.push_back(Obj(VOB_MTYPE_BRANCH_TYPE));
    ASSERT_EQ(0, db_obj_set_attr(h, carriers.back(), a, &one)) << all();
  }
  ASSERT_EQ(0, db_obj_set_attr(h, o, keep, &one)) << all();
  Commit();
  db_dbid_t types[4];
  int32_t cursor = 0, count = 0;
  EXPECT_EQ(0, db_attr_type_next_types(h, a, &cursor, 4, types, &count)) << all();
  EXPECT_EQ(1, count);
  EXPECT_EQ(t, types[0]);
  EXPECT_EQ(0, db_end_trans(h));
  Update();
  ASSERT_EQ(0, db_obj_delete(h, a)) << all();
  Commit();
  cursor = 0;
  EXPECT_EQ(0, db_type_next_attr_types(h, t, &cursor, 4, types, &count)) << all();
  EXPECT_EQ(1, count);
  EXPECT_EQ(keep, types[0]);
  db_attr_value_t vals[2];
  cursor = 0;
  EXPECT_EQ(0, db_obj_next_attrs(h, carriers[5], &cursor, 2, types, vals, &count)) << all();
  EXPECT_EQ(0, count);
  EXPECT_EQ((std::vector<db_dbid_t>{o}), Objs(keep, nullptr, 0, 0));
  EXPECT_EQ(0, db_end_trans(h));
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbAttrApi, ::testing::Values(80, 54));

}  // namespace
