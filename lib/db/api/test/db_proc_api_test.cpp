// Process definitions, rule evaluation and process variables over the real
// storage side, on both schemas where both keep them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "db_api_fixture.h"
#include "db/db_api.h"
#include "db/db_api_legacy.h"
#include "db/db_api_proc.h"
#include "tvdb/call.h"

namespace {

class DbProcApi : public ::testing::TestWithParam<int>, protected DbApiHome {
 protected:
  void SetUp() override { OpenDb("proctest", GetParam()); }
  void TearDown() override { CloseDb(); }
  bool is54() const { return GetParam() == 54; }
  int32_t Upd(const std::function<int32_t()>& call) {
    if (h->trans_kind) db_end_trans(h);
    EXPECT_EQ(0, db_start_trans(h, 2, 1)) << all();
    int32_t st = call();
    if (st == 0)
      EXPECT_EQ(0, db_end_trans(h)) << all();
    else if (h->trans_kind)
      db_abort_trans(h);
    return st;
  }
  // A new object of the kind; its OID in *oid when asked.
  db_dbid_t Obj(int32_t mtype, db_dbid_t type = 0, tbs_oid_t* oid_out = nullptr) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    if (oid_out) *oid_out = oid;
    db_dbid_t d = 0;
    EXPECT_EQ(0, Upd([&] { return db_obj_create(h, &oid, mtype, nullptr, type, 0, nullptr, &d); }))
        << all();
    return d;
  }
  // An object the process walks: a legacy activity on 54, a folder on 80.
  db_dbid_t Node() { return Obj(is54() ? VOB_MTYPE_CG_ACTIVITY : VOB_MTYPE_WKF_FOLDER); }
  static tbs_uuid_t Uuid() {
    tbs_uuid_t u;
    tbs_uuid_create(&u);
    return u;
  }
};

class DbProc54 : public DbProcApi {};

// A definition built by the test, with storage for its parts.
struct Def {
  vob_procdef_rec_t rec{};
  std::vector<vob_procdef_state_t> states;
  std::vector<vob_procdef_lib_t> libs;
  std::vector<vob_procdef_rule_desc_t> rules;
  std::vector<std::vector<vob_procdef_trigger_t>> triggers;
  std::vector<std::vector<vob_procdef_term_t>> terms;
  std::vector<std::vector<tbs_oid_t>> oids;
  std::vector<std::vector<vob_procdef_action_t>> actions;
  Def() {
    triggers.reserve(16), terms.reserve(16), oids.reserve(64), actions.reserve(16),
        rules.reserve(16);
  }
  tbs_oid_t* list(std::vector<tbs_oid_t> v) {
    oids.push_back(std::move(v));
    return oids.back().empty() ? nullptr : oids.back().data();
  }
  vob_procdef_rule_desc_t& rule(std::vector<vob_procdef_trigger_t> t,
                                std::vector<vob_procdef_term_t> c = {}) {
    triggers.push_back(std::move(t));
    terms.push_back(std::move(c));
    actions.emplace_back();
    vob_procdef_rule_desc_t r{};
    r.trigger_count = (uint32_t)triggers.back().size();
    r.triggers = triggers.back().data();
    r.term_count = (uint32_t)terms.back().size();
    r.terms = terms.back().empty() ? nullptr : terms.back().data();
    r.target_kind = 1;
    rules.push_back(r);
    return rules.back();
  }
  void action(vob_procdef_action_t a) {
    actions[rules.size() - 1].push_back(a);
    rules.back().action_count = (uint32_t)actions[rules.size() - 1].size();
    rules.back().actions = actions[rules.size() - 1].data();
  }
  const vob_procdef_rec_t* get() {
    rec.state_count = (uint32_t)states.size();
    rec.states = states.empty() ? nullptr : states.data();
    rec.lib_count = (uint32_t)libs.size();
    rec.libs = libs.empty() ? nullptr : libs.data();
    rec.rule_count = (uint32_t)rules.size();
    rec.rules = rules.empty() ? nullptr : rules.data();
    return &rec;
  }
};

bool same_oids(uint32_t n, const tbs_oid_t* a, const tbs_oid_t* b) {
  for (uint32_t i = 0; i < n; i++)
    if (!tbs_oid_eq(&a[i], &b[i])) return false;
  return true;
}

}  // namespace

// A definition with states, libraries and two rules of one action each
// reads back as stored; its libraries are found by kind; the reference
// count has the lower bound of its schema; deletion and unknown UUIDs.
TEST_P(DbProcApi, DefinitionsStoreReadAndCount) {
  tbs_oid_t st_oid, s_oid, r_oid, u_oid;
  db_dbid_t st = Obj(VOB_MTYPE_STATE_TYPE, 0, &st_oid);
  Obj(VOB_MTYPE_STATE, st, &s_oid);
  Obj(VOB_MTYPE_ROLE, 0, &r_oid);
  Obj(VOB_MTYPE_USER, 0, &u_oid);
  Def d;
  d.rec.word = 11;
  vob_procdef_state_t state{1, s_oid, {}};
  state.reserved[3] = 7;
  d.states.push_back(state);
  char la[] = "libA", lb[] = "libB", lc[] = "libC", x[] = "x";
  d.libs = {{2, la}, {3, lb}, {2, lc}};
  vob_procdef_rule_desc_t& r0 = d.rule({{7, 0, 2}}, {{0, 1, 2, nullptr, nullptr, x}});
  r0.word = 5;
  r0.principal_kind = 1;
  r0.principal_count = 2;
  r0.principals = d.list({r_oid, u_oid});
  d.action({{1, 2}, 9, 0, 0, nullptr});
  vob_procdef_rule_desc_t& r1 = d.rule({{8, 1, 3}, {1, 0, 4}});
  r1.word = 6;
  r1.target_kind = 2;
  r1.target_count = 1;
  r1.targets = d.list({st_oid});
  d.action({{0, 0}, 10, 2, 1, d.list({u_oid})});
  tbs_uuid_t u = Uuid(), other = Uuid();
  ASSERT_EQ(0, Upd([&] { return db_process_set_procdef(h, &u, 0, d.get()); })) << all();
  EXPECT_EQ(DB_ST_FAIL,
            Upd([&] { return db_process_set_procdef(h, &u, 0, d.get()); }));  // one per UUID
  EXPECT_NE(std::string::npos, all().find("Internal error"));

  db_dbid_t obj = 99;
  vob_procdef_rec_t* back = nullptr;
  ASSERT_EQ(0, db_process_get_procdef(h, &u, &obj, &back)) << all();
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(0u, obj);
  EXPECT_EQ(11u, back->word);
  ASSERT_EQ(1u, back->state_count);
  EXPECT_TRUE(tbs_oid_eq(&s_oid, &back->states[0].oid));
  EXPECT_EQ(7, back->states[0].reserved[3]);
  ASSERT_EQ(3u, back->lib_count);
  EXPECT_EQ((std::vector<std::string>{"libA", "libB", "libC"}),
            (std::vector<std::string>{back->libs[0].name, back->libs[1].name, back->libs[2].name}));
  ASSERT_EQ(2u, back->rule_count);
  const vob_procdef_rule_desc_t& b0 = back->rules[0];
  EXPECT_EQ(5u, b0.word);
  ASSERT_EQ(1u, b0.trigger_count);
  EXPECT_EQ(7u, b0.triggers[0].op_code);
  ASSERT_EQ(1u, b0.term_count);
  EXPECT_STREQ("x", b0.terms[0].c_text);
  ASSERT_EQ(2u, b0.principal_count);
  EXPECT_TRUE(same_oids(2, r0.principals, b0.principals));
  ASSERT_EQ(1u, b0.action_count);
  EXPECT_EQ(9u, b0.actions[0].word);
  EXPECT_EQ(2u, b0.actions[0].reserved[1]);
  const vob_procdef_rule_desc_t& b1 = back->rules[1];
  EXPECT_EQ(2u, b1.trigger_count);
  EXPECT_EQ(2u, b1.target_kind);
  ASSERT_EQ(1u, b1.target_count);
  EXPECT_TRUE(tbs_oid_eq(&st_oid, &b1.targets[0]));
  ASSERT_EQ(1u, b1.action_count);
  EXPECT_EQ(2u, b1.actions[0].principal_kind);
  EXPECT_TRUE(same_oids(1, &u_oid, b1.actions[0].principals));
  EXPECT_EQ(0, db_process_free_procdef(h, back));

  int32_t n = -1;
  vob_procdef_lib_t* libs = nullptr;
  ASSERT_EQ(0, db_process_find_subr_libs(h, &u, 2, &n, &libs)) << all();
  ASSERT_EQ(2, n);
  EXPECT_STREQ("libC", libs[1].name);
  EXPECT_EQ(0, db_process_free_subr_libs(h, n, libs));
  ASSERT_EQ(0, db_process_find_subr_libs(h, &u, 9, &n, &libs)) << all();
  EXPECT_EQ(0, n);
  EXPECT_NE(nullptr, libs);  // the definition has libraries, none of this kind
  db_process_free_subr_libs(h, n, libs);

  // The reference count: (stored, after one removal) per schema.
  struct Case {
    int32_t stored, after54, after80;
  };
  for (const Case& c : {Case{3, 2, 2}, Case{1, 0, 1}, Case{0, 0, 1}}) {
    ASSERT_EQ(0, Upd([&] { return db_process_set_procdef_ref_cnt(h, &u, c.stored); })) << all();
    int32_t now = -1;
    ASSERT_EQ(0, Upd([&] { return db_process_rm_procdef_ref(h, &u, 0, &now); })) << all();
    EXPECT_EQ(is54() ? c.after54 : c.after80, now) << c.stored;
  }
  ASSERT_EQ(0, Upd([&] { return db_process_add_procdef_ref(h, &u); })) << all();
  int32_t count = -1;
  ASSERT_EQ(0, db_process_get_procdef_ref_cnt(h, &u, &count)) << all();
  EXPECT_EQ(is54() ? 1 : 2, count);

  // Unknown and null UUIDs.
  count = -1;
  EXPECT_EQ(2, db_process_get_procdef_ref_cnt(h, &other, &count));
  EXPECT_EQ(-1, count);
  back = (vob_procdef_rec_t*)&count;
  obj = 5;
  EXPECT_EQ(2, db_process_get_procdef(h, &other, &obj, &back));
  EXPECT_EQ(nullptr, back);
  EXPECT_EQ(0u, obj);
  EXPECT_EQ(2, Upd([&] { return db_process_add_procdef_ref(h, &other); }));
  EXPECT_EQ(0, Upd([&] { return db_process_delete_procdef(h, &TBS_UUID_NULL); }));
  int32_t zero = 5;
  EXPECT_EQ(0, Upd([&] { return db_process_rm_procdef_ref(h, &TBS_UUID_NULL, 0, &zero); }));
  EXPECT_EQ(0, zero);

  // The enumeration, then deletion.
  Def small;
  ASSERT_EQ(0, Upd([&] { return db_process_set_procdef(h, &other, 0, small.get()); })) << all();
  int32_t cid = 0, got = 0;
  tbs_uuid_t uuids[4];
  int32_t versions[4];
  ASSERT_EQ(0, db_process_next_procdef(h, &cid, 4, uuids, versions, &got)) << all();
  EXPECT_EQ(2, got);
  EXPECT_EQ(0, cid);
  ASSERT_EQ(0, Upd([&] { return db_process_delete_procdef(h, &u); })) << all();
  EXPECT_EQ(2, db_process_get_procdef(h, &u, &obj, &back));
  EXPECT_EQ(2, Upd([&] { return db_process_delete_procdef(h, &u); }));
  ASSERT_EQ(0, db_process_next_procdef(h, &cid, 4, uuids, versions, &got)) << all();
  ASSERT_EQ(1, got);
  EXPECT_TRUE(tbs_uuid_eq(&other, &uuids[0]));
}

// A definition tied to an object version: found by it, counted once, and
// untied by the removal with the unlink flag.
TEST_P(DbProcApi, DefinitionTiedToAVersion) {
  db_dbid_t ver = Node();
  tbs_uuid_t u = Uuid(), found{};
  Def d;
  ASSERT_EQ(0, Upd([&] { return db_process_set_procdef(h, &u, ver, d.get()); })) << all();
  ASSERT_EQ(0, db_process_get_procdef_ver_uuid(h, ver, &found)) << all();
  EXPECT_TRUE(tbs_uuid_eq(&u, &found));
  int32_t count = 0;
  ASSERT_EQ(0, db_process_get_procdef_ref_cnt(h, &u, &count));
  EXPECT_EQ(1, count);
  ASSERT_EQ(0, Upd([&] { return db_process_rm_procdef_ref(h, &u, 1, &count); })) << all();
  EXPECT_EQ(DB_ST_NOT_FOUND, db_process_get_procdef_ver_uuid(h, ver, &found));
}

// Variables: replace, delete by an empty value, a long value, the scan one
// variable per call, and the deletion of the object taking them along.
TEST_P(DbProcApi, Variables) {
  db_dbid_t obj = Node();
  uint32_t kind = 0, code = 0;
  char* value = nullptr;
  ASSERT_EQ(0, Upd([&] { return db_process_set_var(h, obj, "phase", 2, 5, "alpha"); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_process_set_var(h, obj, "phase", 2, 6, "beta"); })) << all();
  ASSERT_EQ(0, db_process_get_var(h, obj, "phase", &kind, &code, &value)) << all();
  EXPECT_EQ(2u, kind);
  EXPECT_EQ(6u, code);
  EXPECT_STREQ("beta", value);
  db_process_free_var(h, value);
  std::string big(200, 'v');
  big[199] = 'z';
  ASSERT_EQ(0, Upd([&] { return db_process_set_var(h, obj, "long", 1, 1, big.c_str()); })) << all();
  ASSERT_EQ(0, db_process_get_var(h, obj, "long", &kind, &code, &value)) << all();
  EXPECT_EQ(big, value);
  db_process_free_var(h, value);

  int32_t cid = 0, calls = 0;
  std::vector<std::string> names;
  for (;;) {
    char *name = nullptr, *val = nullptr;
    ASSERT_EQ(0, db_process_next_vars(h, obj, &cid, &name, &kind, &code, &val)) << all();
    calls++;
    if (!name) break;
    EXPECT_NE(0, cid);
    names.push_back(name);
    db_process_free_next_vars(h, name, val);
  }
  EXPECT_EQ(3, calls);
  EXPECT_EQ(0, cid);
  EXPECT_EQ(2u, names.size());

  ASSERT_EQ(0, Upd([&] { return db_process_set_var(h, obj, "phase", 2, 6, ""); })) << all();
  code = 9;
  kind = 9;
  EXPECT_EQ(2, db_process_get_var(h, obj, "phase", &kind, &code, &value));
  EXPECT_EQ(nullptr, value);
  EXPECT_EQ(0u, code);
  EXPECT_EQ(9u, kind);
  EXPECT_EQ(2, db_process_get_var(h, obj, "never-stored", &kind, &code, &value));
  EXPECT_EQ(0, Upd([&] { return db_process_delete_var(h, obj, "missing"); }));

  db_dbid_t other = Node();
  ASSERT_EQ(0, Upd([&] { return db_process_set_var(h, other, "a", 1, 1, "1"); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_process_delete_var_all(h, other); })) << all();
  EXPECT_EQ(2, db_process_get_var(h, other, "a", &kind, &code, &value));
  // The object's deletion takes its variables along.
  ASSERT_EQ(0, Upd([&] { return db_obj_delete(h, obj); })) << all();
  EXPECT_EQ(2, db_process_get_var(h, obj, "long", &kind, &code, &value));
}

// The batch read answers for each owner what the single read answers: a
// short and an overflowing value, an owner with another variable only, one
// with none, a deleted owner, an id that names nothing, a repeated owner; a
// name never stored finds nothing; bad arguments fail and make nothing.
TEST_P(DbProcApi, VariablesOfManyOwnersAsOneByOne) {
  db_dbid_t a = Node(), b = Node(), other = Node(), none = Node(), gone = Node();
  std::string big(200, 'w');
  big[0] = 'x';
  ASSERT_EQ(0, Upd([&] { return db_process_set_var(h, a, "phase", 3, 7, "alpha"); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_process_set_var(h, b, "phase", 1, 2, big.c_str()); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_process_set_var(h, other, "else", 1, 1, "e"); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_process_set_var(h, gone, "phase", 1, 1, "g"); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_obj_delete(h, gone); })) << all();
  const std::vector<db_dbid_t> objs = {a, none, b, other, gone, 999999, a};
  const int32_t n = static_cast<int32_t>(objs.size());
  for (const char* name : {"phase", "else", "never-stored"}) {
    SCOPED_TRACE(name);
    std::vector<uint32_t> kinds(objs.size(), 9), codes(objs.size(), 9);
    std::vector<char*> values(objs.size(), nullptr);
    ASSERT_EQ(
        0, db_process_get_vars(h, objs.data(), n, name, kinds.data(), codes.data(), values.data()))
        << all();
    for (size_t i = 0; i < objs.size(); i++) {
      uint32_t kind = 0, code = 0;
      char* one = nullptr;
      const int32_t st = db_process_get_var(h, objs[i], name, &kind, &code, &one);
      ASSERT_EQ(st == 0, values[i] != nullptr) << "owner " << i;
      if (st == 0) {
        EXPECT_STREQ(one, values[i]) << "owner " << i;
        EXPECT_EQ(kind, kinds[i]);
        EXPECT_EQ(code, codes[i]);
      }
      db_process_free_var(h, one);
      db_process_free_var(h, values[i]);
    }
  }
  char* v = nullptr;
  uint32_t k = 0, c = 0;
  EXPECT_EQ(0, db_process_get_vars(h, nullptr, 0, "phase", nullptr, nullptr, nullptr));
  EXPECT_NE(0, db_process_get_vars(h, objs.data(), -1, "phase", &k, &c, &v));
  EXPECT_NE(0, db_process_get_vars(h, objs.data(), 1, "phase", &k, &c, nullptr));
  EXPECT_NE(0, db_process_get_vars(h, nullptr, 1, "phase", &k, &c, &v));
}

// Rule results compare and print by their four fields.
static bool operator==(const proc_rule_result_t& a, const proc_rule_result_t& b) {
  return a.object == b.object && tbs_uuid_eq(&a.def, &b.def) && a.rule_index == b.rule_index &&
         a.status == b.status;
}
static std::ostream& operator<<(std::ostream& o, const proc_rule_result_t& r) {
  return o << "{" << r.object << " rule " << r.rule_index << " status " << r.status << "}";
}

namespace {
proc_rule_result_t R(db_dbid_t obj, const tbs_uuid_t& def, int32_t index, int32_t status) {
  return {obj, def, index, status};
}
}  // namespace

// The chain walk over an object and its parent, the statuses of the
// tests in rule-index order, actions, guidance rules and all-rules mode.
TEST_P(DbProc54, RuleEvaluationOverAChain) {
  tbs_oid_t u_oid;
  db_dbid_t user = Obj(VOB_MTYPE_USER, 0, &u_oid), everyone = Obj(VOB_MTYPE_USER);
  ASSERT_EQ(0, Upd([&] { return db_set_wk_obj(h, 41, everyone); })) << all();
  db_dbid_t g = Node(), p = Node(), c = Node();
  tbs_uuid_t def = Uuid();
  activity_info_t set{};
  memcpy(set.uuid, def.bytes, 16);
  for (db_dbid_t a : {g, p, c})
    ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, a, 0x80000, &set); }));
  set.parent = g;
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, p, 0x40000, &set); })) << all();
  set.parent = p;
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, c, 0x40000, &set); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_process_set_var(h, g, "phase", 1, 0, "beta"); })) << all();

  Def d;
  char phase[] = "phase", beta[] = "beta";
  d.rule({{7, 0, 1}});                                // 0 applies
  d.action({{0, 0}, 1, 0, 0, nullptr});               //   allowed
  d.action({{0, 0}, 2, 2, 1, d.list({u_oid})});       //   not for this user
  vob_procdef_rule_desc_t& r1 = d.rule({{7, 0, 1}});  // 1 leaves the user out
  r1.principal_kind = 2;
  r1.principal_count = 1;
  r1.principals = d.list({u_oid});
  d.rule({{1, 0, 1}});  // 2 catch-all
  d.rule({{7, 0, 1}}, {{0, 1, 1, nullptr, nullptr, nullptr},
                       {0, 1, 1, nullptr, nullptr, nullptr},
                       {1, 2, 0, nullptr, nullptr, nullptr}});  // 3 two values left
  d.rule({{7, 0, 1}}, {{4, 0, 0, phase, beta, nullptr}});       // 4 inherited variable
  d.rule({{0x40000001, 0, 1}});                                 // 5 guidance
  d.rule({{8, 1, 6}});                                          // 6 another operation
  d.rule({{7, 0, 1}}, {{1, 7, 0, nullptr, nullptr, nullptr}});  // 7 unknown operator
  d.rule({{7, 0, 1}}, {{9, 0, 0, nullptr, nullptr, nullptr}});  // 8 unknown term
  ASSERT_EQ(0, Upd([&] { return db_process_set_procdef(h, &def, 0, d.get()); })) << all();

  db_dbid_t objs[2] = {c, p};
  int32_t n = 0;
  proc_rule_result_t* r = nullptr;
  ASSERT_EQ(0, db_process_find_app_rules(h, 2, objs, nullptr, 7, 0, 0, 0, nullptr, user, 0, &n, &r))
      << all();
  std::vector<proc_rule_result_t> want;
  for (db_dbid_t o : {c, p, g})
    for (auto [index, status] : std::vector<std::pair<int, int>>{
             {0, 0}, {1, 1}, {2, 0}, {3, 11}, {4, 0}, {7, 12}, {8, 13}})
      want.push_back(R(o, def, index, status));
  want.push_back(R(0, TBS_UUID_NULL, 0, 2));
  want.push_back(R(p, TBS_UUID_NULL, 0, 4));
  EXPECT_EQ(want, std::vector<proc_rule_result_t>(r, r + n));

  // Actions of the rules that apply: the second action of rule 0 excludes
  // the user and comes only with all_actions.
  for (int all_actions : {0, 1}) {
    int32_t k = 0;
    proc_action_result_t* acts = nullptr;
    ASSERT_EQ(0, db_process_find_app_actions(h, 7, r, user, all_actions, &k, &acts)) << all();
    ASSERT_EQ(all_actions ? 2 : 1, k);
    EXPECT_EQ(1u, acts[0].action.word);
    EXPECT_EQ(0, acts[0].rule_index);
    if (all_actions) {
      EXPECT_EQ(8, acts[1].status);
    }
    EXPECT_EQ(0, db_process_free_app_actions(h, k, acts));
  }
  EXPECT_EQ(0, db_process_free_app_rules(h, n, r));

  ASSERT_EQ(0, db_process_find_app_guide_rules(h, c, user, 0, 0, &n, &r)) << all();
  EXPECT_EQ((std::vector<proc_rule_result_t>{R(c, def, 5, 0)}),
            std::vector<proc_rule_result_t>(r, r + n));
  db_process_free_app_guide_rules(h, n, r);

  // Every rule of the definition (the guidance rule aside), with the
  // statuses the triggered evaluation drops.
  ASSERT_EQ(0, db_process_find_app_rules(h, 1, &g, nullptr, 7, 0, 0, 0, nullptr, user, 1, &n, &r))
      << all();
  want.clear();
  for (auto [index, status] : std::vector<std::pair<int, int>>{
           {0, 0}, {1, 1}, {2, 0}, {3, 11}, {4, 0}, {6, 5}, {7, 12}, {8, 13}})
    want.push_back(R(g, def, index, status));
  want.push_back(R(0, TBS_UUID_NULL, 0, 2));
  EXPECT_EQ(want, std::vector<proc_rule_result_t>(r, r + n));
  db_process_free_app_rules(h, n, r);

  // A count of 0, and an object without a definition.
  ASSERT_EQ(0,
            db_process_find_app_rules(h, 0, nullptr, nullptr, 7, 0, 0, 0, nullptr, user, 0, &n, &r))
      << all();
  EXPECT_EQ(0, n);
  db_process_free_app_rules(h, n, r);
  db_dbid_t bare = Node();
  ASSERT_EQ(0,
            db_process_find_app_rules(h, 1, &bare, nullptr, 7, 0, 0, 0, nullptr, user, 1, &n, &r))
      << all();
  EXPECT_EQ(
      (std::vector<proc_rule_result_t>{R(bare, TBS_UUID_NULL, -1, 17), R(0, TBS_UUID_NULL, 0, 2)}),
      std::vector<proc_rule_result_t>(r, r + n));
  db_process_free_app_rules(h, n, r);
}

// Trigger values: bit 0 joins every request mask; an exact trigger needs
// its value.
TEST_P(DbProc54, TriggerValueMatching) {
  db_dbid_t user = Obj(VOB_MTYPE_USER), a = Node();
  tbs_uuid_t def = Uuid();
  activity_info_t set{};
  memcpy(set.uuid, def.bytes, 16);
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, a, 0x80000, &set); })) << all();
  Def d;
  d.rule({{7, 0, 5}});  // 0: a mask sharing bit 0
  d.rule({{7, 0, 6}});  // 1: a mask without bit 0
  d.rule({{7, 1, 6}});  // 2: exactly 6
  ASSERT_EQ(0, Upd([&] { return db_process_set_procdef(h, &def, 0, d.get()); })) << all();
  struct Case {
    uint32_t value, mask;
    std::vector<int32_t> rules;
  };
  for (const Case& k :
       {Case{0, 0, {0}}, Case{0, 2, {0, 1}}, Case{6, 0, {0, 2}}, Case{5, 2, {0, 1}}}) {
    int32_t n = 0;
    proc_rule_result_t* r = nullptr;
    ASSERT_EQ(0, db_process_find_app_rules(h, 1, &a, nullptr, 7, k.value, k.mask, 0, nullptr, user,
                                           0, &n, &r));
    std::vector<int32_t> got;
    for (int32_t i = 0; i < n && r[i].status == 0; i++) got.push_back(r[i].rule_index);
    EXPECT_EQ(k.rules, got) << "value " << k.value << " mask " << k.mask;
    db_process_free_app_rules(h, n, r);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbProcApi, ::testing::Values(54, 80));
INSTANTIATE_TEST_SUITE_P(Schema54, DbProc54, ::testing::Values(54));

// Schema 80 lists each new definition in the first free kind slot of the
// repository, in the slots' fixed order: the first goes to the method
// activities' slot, the second to the folders'; a folder then evaluates
// under the second definition.
TEST(DbProc80, DefinitionsRegisterInTheRepositorySlots) {
  struct Home : DbApiHome {
    using DbApiHome::all;
    using DbApiHome::CloseDb;
    using DbApiHome::h;
    using DbApiHome::OpenDb;
  } d;
  d.OpenDb("proc80", 80);
  db_handle_t* h = d.h;
  auto obj = [&](int32_t mtype) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t o = 0;
    EXPECT_EQ(0, db_obj_create(h, &oid, mtype, nullptr, 0, 0, nullptr, &o)) << d.all();
    return o;
  };
  ASSERT_EQ(0, db_start_trans(h, 2, 1));
  db_dbid_t f = obj(VOB_MTYPE_WKF_FOLDER), user = obj(VOB_MTYPE_USER);
  tbs_uuid_t first, second;
  tbs_uuid_create(&first);
  tbs_uuid_create(&second);
  Def def;
  def.rule({{7, 0, 1}});
  ASSERT_EQ(0, db_process_set_procdef(h, &first, 0, def.get())) << d.all();
  ASSERT_EQ(0, db_process_set_procdef(h, &second, 0, def.get())) << d.all();
  activity_info_t info{};
  ASSERT_EQ(0, db_activity_get_info(h, f, 0x80000, &info, nullptr, nullptr)) << d.all();
  EXPECT_EQ(0, memcmp(second.bytes, info.uuid, 16));
  db_activity_free_info(h, &info);
  int32_t n = 0;
  proc_rule_result_t* r = nullptr;
  ASSERT_EQ(0, db_process_find_app_rules(h, 1, &f, nullptr, 7, 0, 0, 0, nullptr, user, 0, &n, &r))
      << d.all();
  ASSERT_LE(1, n);
  EXPECT_EQ(R(f, second, 0, 0), r[0]);
  db_process_free_app_rules(h, n, r);
  ASSERT_EQ(0, db_end_trans(h));
  d.CloseDb();
}

// The call driver's process and older-model rows, as tvdb call prints them.
TEST(DbProcCall, DriverRows) {
  struct Home : DbApiHome {
    using DbApiHome::all;
    using DbApiHome::CloseDb;
    using DbApiHome::dir;
    using DbApiHome::OpenDb;
  } d;
  d.OpenDb("proccall", 54);
  db_shut_all_dbs();
  const char* calls =
      "open_no_trans 2 0\nstart 2 1\n"
      "a = obj_create 28 -\nb = obj_create 28 -\ncp = obj_create 33 -\n"
      "activity_set $b 262145 $a 0 0 child\nactivity_cset_set $b 4\nactivity_cset_modify $b\n"
      "checkpoint_set $cp 0 7 one two\n"
      "procdef_set 1b4e28ba-2fa1-11d2-883f-0016d3cca427 0 7\nprocvar_set $a phase 2 5 beta\nend\n"
      "start 1 1\nactivity_subs 0 $a 4\nactivity_info $b 1\ncheckpoint_info $cp\n"
      "procdef_get 1b4e28ba-2fa1-11d2-883f-0016d3cca427\nprocdef_get 0\nprocvar_get $a phase\n"
      "procvar_get_many phase $a $b\nprocvars 1 $a\nprocvars 1 $a\nend\n"
      "start 2 1\nprocdef_set 1b4e28ba-2fa1-11d2-883f-0016d3cca427 0 7\nclose\n";
  FILE* in = fmemopen((void*)calls, strlen(calls), "r");
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  db_call_driver(d.dir.c_str(), in, out);
  fclose(in);
  fclose(out);
  std::string text(buf, len);
  free(buf);
  for (const char* want :
       {"activity_cset_modify 0 csets=5\n", "procdef_set 1\n",
        "activity_subs 0 cursor=0 count=1 id=2\n", " name=child users=0\n",
        "checkpoint_info 0 owner=0 word=7 a=one b=two\n", "procdef_get 0 obj=0 rules=1 libs=0\n",
        "procdef_get 2\n", "procvar_get 0 kind=2 code=5 value=beta\n",
        "procvar_get_many 0 found=1 kind=2 code=5 value=beta found=0\n",
        " name=phase value=beta\nprocvars 0 cursor=0\n"})
    EXPECT_NE(std::string::npos, text.find(want)) << want << "\n" << text;
  d.CloseDb();
}
