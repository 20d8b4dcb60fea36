// Trigger-type entry points over the real storage side, on both schemas:
// definitions, attachments, candidates and the legacy conversions.
#include <cstring>

#include "db_meta_fixture.h"

namespace {

class DbTriggerApi : public DbMetaApi {
 protected:
  bool s80() const { return GetParam() == 80; }
  // The operation set holding operation kind k (1-based).
  static void Op(uint32_t* ops, int k) { ops[(k - 1) / 32] |= 1u << ((k - 1) % 32); }
  std::vector<db_dbid_t> Candidates(db_dbid_t obj, const uint32_t* ops, bool legacy = false,
                                    int32_t max = 2) {
    std::vector<db_dbid_t> got(64);
    std::vector<db_dbid_t> all_out;
    int32_t cursor = 0, n = 0;
    do {
      int32_t st =
          legacy ? db_obj_next_trtype_legacy_candidates(h, obj, ops, &cursor, max, got.data(), &n)
                 : db_obj_next_trtype_candidates(h, obj, ops, &cursor, max, got.data(), &n);
      EXPECT_EQ(0, st) << all();
      if (st) break;
      all_out.insert(all_out.end(), got.begin(), got.begin() + n);
    } while (cursor);
    return all_out;
  }
};

TEST_P(DbTriggerApi, DefinitionsAttachmentsAndCandidates) {
  Update();
  db_dbid_t t1 = Obj(VOB_MTYPE_TRIGGER_TYPE, "pre_ci"), t2 = Obj(VOB_MTYPE_TRIGGER_TYPE, "all_rm");
  db_dbid_t elem = Obj(VOB_MTYPE_ELEM_TYPE, "x");
  Commit();
  db_trtype_info_t got{};
  ASSERT_EQ(0, db_trtype_get_info(h, t1, &got)) << all();
  EXPECT_EQ(0, got.ti_name_count + got.ti_action_count + got.ti_restriction_count);
  for (uint32_t w : got.ti_ops) EXPECT_EQ(0u, w);
  EXPECT_EQ(0, db_trtype_free_info(h, &got));
  EXPECT_EQ(0, db_end_trans(h));

  Update();
  char n1[] = "alice", n2[] = "bob", a1[] = "/bin/check";
  char* names[] = {n1, n2};
  db_trtype_action_t acts[] = {{4, a1}};
  db_trtype_restriction_t restr[] = {{VOB_MTYPE_FILE_ELEM, elem}};
  db_trtype_info_t def{};
  def.ti_all = 0, def.ti_flags = 7, def.ti_scope = 2;
  Op(def.ti_ops, 33);
  def.ti_name_count = 2, def.ti_names = names;
  def.ti_action_count = 1, def.ti_actions = acts;
  def.ti_restriction_count = 1, def.ti_restrictions = restr;
  ASSERT_EQ(0, db_trtype_set_info(h, t1, &def)) << all();
  ASSERT_EQ(0, db_trtype_set_info(h, t1, &def)) << all();  // the first one's strings go
  db_trtype_info_t all_objs{};
  all_objs.ti_all = 1;
  Op(all_objs.ti_ops, 1);
  Op(all_objs.ti_ops, 33);
  ASSERT_EQ(0, db_trtype_set_info(h, t2, &all_objs)) << all();
  ASSERT_EQ(0, db_obj_add_trtype(h, elem, t1, 1)) << all();
  ASSERT_EQ(0, db_obj_add_trtype(h, elem, t1, 0)) << all();
  Commit();
  ASSERT_EQ(0, db_trtype_get_info(h, t1, &got)) << all();
  EXPECT_EQ(7, got.ti_flags);
  EXPECT_EQ(1u, got.ti_ops[1]);  // kind 33: bit 0 of word 1
  ASSERT_EQ(2, got.ti_name_count);
  EXPECT_STREQ("bob", got.ti_names[1]);
  ASSERT_EQ(1, got.ti_action_count);
  EXPECT_EQ(4, got.ti_actions[0].kind);
  EXPECT_STREQ("/bin/check", got.ti_actions[0].text);
  ASSERT_EQ(1, got.ti_restriction_count);
  EXPECT_EQ(elem, got.ti_restrictions[0].dbid);
  EXPECT_EQ(0, db_trtype_free_info(h, &got));
  uint32_t k33[8] = {0}, k1[8] = {0};
  Op(k33, 33);
  Op(k1, 1);
  // Attached first, then the all-objects types.
  EXPECT_EQ((std::vector<db_dbid_t>{t1, t2}), Candidates(elem, k33, false, 1));
  EXPECT_EQ((std::vector<db_dbid_t>{t2}), Candidates(elem, k1));
  uint32_t none[4] = {0};
  EXPECT_TRUE(Candidates(elem, none, true).empty());
  db_dbid_t out[4];
  int32_t cursor = 0, n = 0;
  EXPECT_EQ(0, db_obj_next_trtypes(h, elem, 0, &cursor, 4, out, &n)) << all();
  EXPECT_EQ(1, n);
  EXPECT_EQ(0, db_end_trans(h));

  // Dropping an attachment that is not there fails and abandons the
  // transaction; deleting the type removes every attachment.
  Update();
  EXPECT_EQ(DB_ST_FAIL, db_obj_drop_trtype(h, elem, t2, 1));
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  EXPECT_EQ(0, h->trans_kind);
  Update();
  for (int i = 0; i < 40; i++) {
    db_dbid_t o = Obj(VOB_MTYPE_ELEM_TYPE);
    ASSERT_EQ(0, db_obj_add_trtype(h, o, t1, i % 2)) << all();
  }
  ASSERT_EQ(0, db_obj_delete(h, t1)) << all();
  Commit();
  cursor = 0;
  EXPECT_EQ(0, db_obj_next_trtypes(h, elem, 1, &cursor, 4, out, &n)) << all();
  EXPECT_EQ(0, n);
  EXPECT_EQ((std::vector<db_dbid_t>{t2}), Candidates(elem, k33));
  EXPECT_EQ(0, db_end_trans(h));
}

TEST_P(DbTriggerApi, LegacyForms) {
  Update();
  db_dbid_t t = Obj(VOB_MTYPE_TRIGGER_TYPE, "legacy"), obj = Obj(VOB_MTYPE_ELEM_TYPE, "o");
  db_trtype_restriction_t restr[] = {{28, 61}, {33, 0}};
  db_trtype_legacy_info_t l{};
  l.ti_all = 2, l.ti_scope = 3;
  l.ti_ops[0] = 0x80;
  l.ti_restriction_count = 2, l.ti_restrictions = restr;
  ASSERT_EQ(0, db_trtype_legacy_set_info(h, t, &l)) << all();
  // Schema 80 converts the older kinds, in the caller's array too.
  EXPECT_EQ(s80() ? 35 : 28, restr[0].mtype);
  EXPECT_EQ(s80() ? 41 : 33, restr[1].mtype);
  // Bits above 127 set through the current form.
  db_dbid_t u = Obj(VOB_MTYPE_TRIGGER_TYPE, "wide");
  db_trtype_info_t wide{};
  wide.ti_all = 1;
  wide.ti_ops[0] = 1, wide.ti_ops[4] = 0xFF, wide.ti_ops[7] = 1;
  ASSERT_EQ(0, db_trtype_set_info(h, u, &wide)) << all();
  Commit();
  struct Case {
    int32_t client_fl;
    int32_t want41;
  } cases[] = {{6, 33}, {9, 41}};
  for (const auto& c : cases) {
    // A family at level 9, so that the client's level decides.
    h->client_fl = c.client_fl;
    h->family_fl = 9;
    db_trtype_legacy_info_t got{};
    ASSERT_EQ(0, db_trtype_legacy_get_info(h, t, &got)) << all();
    ASSERT_EQ(2, got.ti_restriction_count);
    if (s80()) {
      EXPECT_EQ(c.want41, got.ti_restrictions[1].mtype);
      EXPECT_EQ(c.want41 == 33 ? 28 : 35, got.ti_restrictions[0].mtype);
    }
    EXPECT_EQ(0x80u, got.ti_ops[0]);
    EXPECT_EQ(0, db_trtype_legacy_free_info(h, &got));
  }
  // The current form keeps words 4 to 7 on schema 80 only; schema 54
  // leaves the caller's words as they were.
  db_trtype_info_t got{};
  got.ti_ops[5] = 0xABCD;
  ASSERT_EQ(0, db_trtype_get_info(h, u, &got)) << all();
  EXPECT_EQ(1u, got.ti_ops[0]);
  EXPECT_EQ(s80() ? 0xFFu : 0u, got.ti_ops[4]);
  EXPECT_EQ(s80() ? 0u : 0xABCDu, got.ti_ops[5]);
  EXPECT_EQ(0, db_trtype_free_info(h, &got));
  // Legacy candidates widen the selector with zeros: word 4 never matches.
  uint32_t ops8[8] = {0};
  ops8[4] = 0xFF;
  EXPECT_TRUE(Candidates(obj, ops8, true).empty());
  EXPECT_EQ(s80() ? std::vector<db_dbid_t>{u} : std::vector<db_dbid_t>{}, Candidates(obj, ops8));
  EXPECT_EQ(0, db_end_trans(h));
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbTriggerApi, ::testing::Values(80, 54));

}  // namespace
