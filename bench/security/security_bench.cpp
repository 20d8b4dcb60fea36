// security_bench - access decisions and visible listings of the repository
// database against SQLite.
//
//   security_bench SCHEMA_DIR [OBJECTS] [CHECKS] [VISIBLE]
//
// 50 policies each grant five roles one right each on pools (kind 12) and
// on policies (kind 43); 200 role maps, role map j implementing policy
// j % 50, bind each role to 10 of 2,000 users and to one of 100 groups.
// OBJECTS pools are spread over the role maps, and VISIBLE further policies
// too.  Timed: CHECKS permission checks, each for a rotating user (with the
// user's group) and a one-bit right, and a visible listing of the policies
// with enforcement at level 2.  SQLite holds the same effective entries
// (effective ACL, object kind, principal kind, principal, mask) and the
// objects' effective-ACL ids, and answers each check with one indexed join.
// Both sides' answers are compared; a difference fails the run.
// Ours runs twice: in shared mode through the lock manager LOCKMGR names
// (as a repository client opens it; the script starts a private tvlockmgr)
// and in the one-user mode.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "db/db_sec_api.h"
#include "ks/credutl.h"
#include "tbs/acl.h"
#include "bench/db.h"
#include "bench/sqlite.h"

namespace fs = std::filesystem;

namespace {

using bench::now;
using bench::prep;
using bench::sql;

constexpr int POLICIES = 50, ROLEMAPS = 200, USERS = 2000, GROUPS = 100, ROLES = 5, PER_ROLE = 10;
constexpr uint32_t UID0 = 10000, GID0 = 20000;

struct Sizes {
  int objects = 20000, checks = 1000000, visible = 100000;
};

struct Result {
  double checks = 0, visible = 0;
  std::vector<uint8_t> answers;
  long shown = 0;
};

// Who role k of role map j is bound to.
uint32_t member_user(int j, int k, int m) {
  return (uint32_t)((j * 37 + k * PER_ROLE + m) % USERS);
}
uint32_t member_group(int j, int k) {
  return (uint32_t)((j + k) % GROUPS);
}
uint32_t group_of(uint32_t user) {
  return user % GROUPS;
}
// The caller and right of check c.
uint32_t check_user(long c) {
  return (uint32_t)((c * 7919) % USERS);
}
uint32_t check_mask(long c) {
  return 1u << (c % ROLES);
}

db_dbid_t create(db_handle_t* h, int32_t mtype, const char* name) {
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t d = 0;
  CHECK(db_obj_create(h, &oid, mtype, name, 0, 0, nullptr, &d));
  return d;
}

credutl_whole_credentials_t creds_of(uint32_t user) {
  credutl_whole_credentials_t c{};
  credutl_uid_to_sid(UID0 + user, &c.user);
  credutl_gid_to_sid(GID0 + group_of(user), &c.group);
  return c;
}

Result ours(const std::string& dir, const Sizes& z, bool shared) {
  Result r;
  CHECK(db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG));
  db_handle_t* h = nullptr;
  CHECK(bench::db_open("security_bench", dir, shared, &h));
  CHECK(db_start_trans(h, 2, 1));
  db_dbid_t vob = create(h, VOB_MTYPE_VOB, nullptr);
  CHECK(db_set_wk_obj(h, 1, vob));
  CHECK(db_vob_set_acl_enforcement(h, 2));
  std::vector<db_dbid_t> policies, rolemaps;
  std::string names[ROLES];
  for (int k = 0; k < ROLES; k++) names[k] = "role" + std::to_string(k);
  for (int p = 0; p < POLICIES; p++) {
    policies.push_back(create(h, VOB_MTYPE_POLICY, ("policy" + std::to_string(p)).c_str()));
    std::vector<tbs_sid_acl_entry_t> e(ROLES);
    for (int k = 0; k < ROLES; k++) {
      e[(size_t)k] = {TBS_PRINCIPAL_ROLE, 0, names[k].data(), {}, 1u << k};
      memcpy(e[(size_t)k].sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
    }
    db_policy_entry_t entries[2] = {{VOB_MTYPE_POOL, nullptr}, {VOB_MTYPE_POLICY, nullptr}};
    for (auto& x : entries) CHECK(tbs_sid_acl_set_acl(e.data(), ROLES, &x.acl));
    db_policy_data_t d{entries, 2};
    int32_t ok = 0;
    db_dbid_t failed = 0;
    CHECK(db_policy_set_info(h, policies.back(), &d, &ok, &failed));
    for (auto& x : entries) tbs_sid_acl_free(x.acl);
  }
  CHECK(db_end_trans(h));
  for (int j = 0; j < ROLEMAPS; j++) {
    CHECK(db_start_trans(h, 2, 1));
    rolemaps.push_back(create(h, VOB_MTYPE_ROLEMAP, ("rolemap" + std::to_string(j)).c_str()));
    std::vector<tbs_rolemap_binding_t> b(ROLES);
    std::vector<std::vector<tbs_acl_principal_t>> members(ROLES);
    for (int k = 0; k < ROLES; k++) {
      for (int m = 0; m < PER_ROLE; m++) {
        tbs_acl_principal_t p{TBS_PRINCIPAL_USER, 0, nullptr, {}};
        credutl_sid_t s{};
        credutl_uid_to_sid(UID0 + member_user(j, k, m), &s);
        memcpy(p.sid, s.bytes, CREDUTL_SID_MAX);
        members[(size_t)k].push_back(p);
      }
      tbs_acl_principal_t g{TBS_PRINCIPAL_GROUP, 0, nullptr, {}};
      credutl_sid_t s{};
      credutl_gid_to_sid(GID0 + member_group(j, k), &s);
      memcpy(g.sid, s.bytes, CREDUTL_SID_MAX);
      members[(size_t)k].push_back(g);
      b[(size_t)k] = {
          TBS_PRINCIPAL_ROLE,       0, names[k].data(), {}, (uint32_t)members[(size_t)k].size(),
          members[(size_t)k].data()};
      memcpy(b[(size_t)k].sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
    }
    db_rolemap_data_t d{policies[(size_t)(j % POLICIES)], nullptr};
    CHECK(tbs_rolemap_acl_set_bindings(b.data(), ROLES, &d.acl));
    int32_t ok = 0;
    CHECK(db_rolemap_set_info(h, rolemaps.back(), &d, &ok));
    tbs_rolemap_acl_free(d.acl);
    CHECK(db_end_trans(h));
  }
  std::vector<db_dbid_t> objs;
  for (int i = 0; i < z.objects + z.visible; i += 500) {
    CHECK(db_start_trans(h, 2, 1));
    for (int x = i; x < i + 500 && x < z.objects + z.visible; x++) {
      bool pool = x < z.objects;
      db_dbid_t o = create(h, pool ? VOB_MTYPE_POOL : VOB_MTYPE_POLICY,
                           pool ? nullptr : ("extra" + std::to_string(x)).c_str());
      CHECK(db_obj_assoc_rolemap(h, o, rolemaps[(size_t)(x % ROLEMAPS)]));
      if (pool) objs.push_back(o);
    }
    CHECK(db_end_trans(h));
  }
  r.answers.resize((size_t)z.checks);
  double t0 = now();
  for (long c = 0; c < z.checks; c++) {
    if (c % 10000 == 0) {
      if (c) CHECK(db_end_trans(h));
      CHECK(db_start_trans(h, 1, 1));
    }
    credutl_whole_credentials_t cr = creds_of(check_user(c));
    uint32_t allowed = 0;
    CHECK(db_obj_check_permission_whole(h, objs[(size_t)(c % z.objects)], 0, &cr, check_mask(c),
                                        &allowed));
    r.answers[(size_t)c] = (uint8_t)allowed;
  }
  if (z.checks) CHECK(db_end_trans(h));
  r.checks = now() - t0;
  credutl_whole_credentials_t cr = creds_of(check_user(1));
  t0 = now();
  int32_t cursor = 0, n = 0;
  std::vector<db_dbid_t> page(256);
  do {
    CHECK(db_next_objs_visible_whole(h, VOB_MTYPE_POLICY, &cursor, 256, &cr, 1, page.data(), &n));
    r.shown += n;
  } while (cursor);
  CHECK(db_end_trans(h));
  r.visible = now() - t0;
  CHECK(db_close_db(h));
  return r;
}

Result theirs(const std::string& path, const Sizes& z) {
  Result r;
  sqlite3* db = bench::sqlite_open(path);
  sql(db,
      "CREATE TABLE obj(id INTEGER PRIMARY KEY, kind INT, eacl INT);"
      "CREATE INDEX obj_kind ON obj(kind, id);"
      "CREATE TABLE entry(eacl INT, kind INT, pkind INT, principal INT, mask INT);"
      "CREATE INDEX entry_key ON entry(eacl, kind, pkind, principal);");
  sqlite3_stmt *ins_obj, *ins_entry;
  ins_obj = prep(db, "INSERT INTO obj(id, kind, eacl) VALUES(?1, ?2, ?3)");
  ins_entry = prep(db, "INSERT INTO entry VALUES(?1, ?2, ?3, ?4, ?5)");
  sql(db, "BEGIN IMMEDIATE");
  // The effective entries of each role map: every role's members with the
  // role's right, merged per principal as the effective ACL merges them.
  for (int j = 0; j < ROLEMAPS; j++)
    for (int kind : {VOB_MTYPE_POOL, VOB_MTYPE_POLICY}) {
      std::vector<std::pair<std::pair<int, uint32_t>, uint32_t>> merged;
      auto add = [&](int pkind, uint32_t who, uint32_t mask) {
        for (auto& m : merged)
          if (m.first.first == pkind && m.first.second == who) {
            m.second |= mask;
            return;
          }
        merged.push_back({{pkind, who}, mask});
      };
      for (int k = 0; k < ROLES; k++) {
        for (int m = 0; m < PER_ROLE; m++) add(1, member_user(j, k, m), 1u << k);
        add(2, member_group(j, k), 1u << k);
      }
      for (auto& m : merged) {
        sqlite3_bind_int(ins_entry, 1, j), sqlite3_bind_int(ins_entry, 2, kind);
        sqlite3_bind_int(ins_entry, 3, m.first.first),
            sqlite3_bind_int64(ins_entry, 4, m.first.second);
        sqlite3_bind_int64(ins_entry, 5, m.second);
        sqlite3_step(ins_entry), sqlite3_reset(ins_entry);
      }
    }
  sql(db, "COMMIT");
  for (int i = 0; i < z.objects + z.visible; i += 500) {
    sql(db, "BEGIN IMMEDIATE");
    for (int x = i; x < i + 500 && x < z.objects + z.visible; x++) {
      sqlite3_bind_int(ins_obj, 1, x + 1),
          sqlite3_bind_int(ins_obj, 2, x < z.objects ? VOB_MTYPE_POOL : VOB_MTYPE_POLICY);
      sqlite3_bind_int(ins_obj, 3, x % ROLEMAPS);
      sqlite3_step(ins_obj), sqlite3_reset(ins_obj);
    }
    sql(db, "COMMIT");
  }
  const char* grant =
      "SELECT 1 FROM obj o JOIN entry e ON e.eacl = o.eacl AND e.kind = o.kind"
      " WHERE o.id = ?1 AND ((e.pkind = 1 AND e.principal = ?2) OR (e.pkind = 2 AND e.principal = "
      "?3))"
      " AND (e.mask & ?4) != 0 LIMIT 1";
  sqlite3_stmt* check;
  check = prep(db, grant);
  r.answers.resize((size_t)z.checks);
  double t0 = now();
  for (long c = 0; c < z.checks; c++) {
    if (c % 10000 == 0) {
      if (c) sql(db, "COMMIT");
      sql(db, "BEGIN");
    }
    uint32_t u = check_user(c);
    sqlite3_bind_int(check, 1, (int)(c % z.objects) + 1), sqlite3_bind_int64(check, 2, u);
    sqlite3_bind_int64(check, 3, group_of(u)), sqlite3_bind_int64(check, 4, check_mask(c));
    r.answers[(size_t)c] = sqlite3_step(check) == SQLITE_ROW ? 1 : 0;
    sqlite3_reset(check);
  }
  if (z.checks) sql(db, "COMMIT");
  r.checks = now() - t0;
  sqlite3_stmt* visible;
  visible = prep(db,
                 "SELECT o.id FROM obj o WHERE o.kind = 43 AND EXISTS (SELECT 1 FROM entry e"
                 " WHERE e.eacl = o.eacl AND e.kind = 43 AND ((e.pkind = 1 AND e.principal = ?1)"
                 " OR (e.pkind = 2 AND e.principal = ?2)) AND (e.mask & 1) != 0) ORDER BY o.id");
  uint32_t u = check_user(1);
  t0 = now();
  sqlite3_bind_int64(visible, 1, u), sqlite3_bind_int64(visible, 2, group_of(u));
  while (sqlite3_step(visible) == SQLITE_ROW) r.shown++;
  r.visible = now() - t0;
  for (auto* st : {ins_obj, ins_entry, check, visible}) sqlite3_finalize(st);
  sqlite3_close(db);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: security_bench SCHEMA_DIR [OBJECTS] [CHECKS] [VISIBLE]\n");
    return 2;
  }
  Sizes z;
  if (argc > 2) z.objects = atoi(argv[2]);
  if (argc > 3) z.checks = atoi(argv[3]);
  if (argc > 4) z.visible = atoi(argv[4]);
  if (z.objects < 1 || z.checks < 0 || z.visible < 0) return 2;
  bench::TempHome home("security_bench", argv[1]);
  fs::create_directories(home / "db");
  fs::create_directories(home / "db1");
  Result a = ours((home / "db").string(), z, true), a1 = ours((home / "db1").string(), z, false),
         b = theirs((home / "sqlite.db").string(), z);
  home.remove();
  // The visible listing of ours also shows the 50 policies of the set-up,
  // which no role map governs and so are hidden: the counts agree.
  bool same = true;
  for (const Result* r : {&a, &a1})
    if (r->answers != b.answers || r->shown != b.shown) {
      fprintf(stderr, "security_bench: answers differ (visible %ld against %ld)\n", r->shown,
              b.shown);
      same = false;
    }
  bench::PhaseTable table("security", same);
  table.add("permission checks", a.checks, a1.checks, b.checks);
  table.add("visible policy listing", a.visible, a1.visible, b.visible);
  table.print();
  return same ? 0 : 1;
}
