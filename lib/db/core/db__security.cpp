// db__security.cpp - principals and the access decision over effective
// ACLs.
//
// principal_rec (record type 10010), 44 bytes, one per distinct principal:
//   0   4   principal_id (10000, unique key)
//   4   4   principal_kind (10001): 1 user, 2 group, 4 everyone, 5 owner,
//           6 group of the object, 7 role
//   8   4   principal_hash (10002): hash of the value bytes
//   12  4   principal_reserved (10003): 0
//   16  8   principal_value (10004): the value bytes, a shared string; 0 empty
//   24  8   principal_text (10005)
//   32  4   principal_length (10006)
//   36  4   principal_reserved2 (10007)
//   40  4   principal_refs (10008)
// Key 10009 (kind, hash, reserved).
// eacl_rec (10014), 16 bytes: eacl_id (14000, unique key), eacl_rolemap
// (14001, key), eacl_policy (14002), eacl_count (14003).
// eacl_entry_rec (10015), 20 bytes: eacl (15000), principal (15001), object
// kind (15002), reserved (15003), mask (15004); key 15005 (eacl, kind,
// principal, reserved, mask).
// The security records exist in schema 80 only; an older database refuses
// every call that reaches them.
#include "db/db_sec.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "db/db_ctrl.h"
#include "db/db_event.h"
#include "db/db_msg.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db/db_vob.h"
#include "db__rec.h"
#include "db__sec_util.h"
#include "dbk/dbk.h"
#include "ks/credutl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "tbs/acl.h"
#include "tbs/log.h"
#include "tbs/oid.h"

#define DB__UNIT "lib/db/db__security"

namespace {

enum {
  R_PRINCIPAL = 10010,
  F_P_ID = 10000,
  F_P_KIND = 10001,
  F_P_HASH = 10002,
  F_P_VALUE = 10004,
  F_P_TEXT = 10005,
  F_P_LEN = 10006,
  F_P_REFS = 10008,
  K_P_VALUE = 10009,
  F_E_ID = 14000,
  F_E_ROLEMAP = 14001,
  K_ENTRY = 15005,
  F_O_MTYPE = 6002,
  F_O_DBID = 6005,
  F_O_ROLEMAP = 6006,
};

constexpr size_t SID_MAX = CREDUTL_SID_MAX;
// "Permission denied, obj oid:..." in the database message catalog.
constexpr int PERMISSION_DENIED_MSG = 106;

struct op_name {
  int32_t kind;
  const char* name;
};
constexpr op_name OP_NAMES[] = {
    {8, "lock"},         {9, "unlock"},       {10, "checkout"},   {11, "mkelem"},
    {12, "mkbranch"},    {13, "checkin"},     {14, "rmelem"},     {15, "rmbranch"},
    {19, "mklabel"},     {20, "mkattr"},      {21, "mkhlink"},    {22, "mktrigger"},
    {23, "rmlabel"},     {24, "rmattr"},      {25, "rmhlink"},    {26, "rmtrigger"},
    {30, "protect"},     {33, "mkslink"},     {49, "chmaster"},   {55, "rmslink"},
    {120, "protectvob"}, {121, "mktask"},     {122, "rmtask"},    {123, "mkpolicy"},
    {124, "rmpolicy"},   {125, "mkrolemap"},  {126, "rmrolemap"}, {130, "modpolicy"},
    {131, "modrolemap"}, {132, "write_info"},
};

bool never_logged(int32_t op) {
  return op == 0 || op == 128 || op == 129 || op == 133 || op == 134;
}

}  // namespace

void db__security_refuse_54(db_handle_t* h) {
  if (h->schema_version == 80) return;
  imsg_print(IMSG_ERROR, _db_db_msg_table_adr(), DB_MSG_INVALID_RPC, h->client ? h->client : "",
             h->db_dir ? h->db_dir : "");
  DB_INTERNAL(h);
}

// ---- principals ----

db_dbid_t db__security_principal_lookup_80(db_handle_t* h, int32_t kind, const void* value,
                                           uint32_t length) {
  if (kind == DB_PRINCIPAL_EVERYONE) {
    value = "";
    length = 0;
  } else if (!value) {
    return 0;
  }
  const uint32_t hash = db__misc_hash(value, length);
  db_inhibit_scope defer;
  db__kv k{(uint32_t)kind, hash, 0};
  bool on = DBR_FIND(K_P_VALUE, k) || DBR_NEXT(K_P_VALUE);
  for (; on; on = DBR_NEXT(K_P_VALUE)) {
    db__img p(h);
    DBR_READ(p);
    if (p.i32(F_P_KIND) != kind || p.u32(F_P_HASH) != hash) return 0;
    if (p.u32(F_P_LEN) != length) continue;
    std::vector<uint8_t> stored(length ? length : 1);
    uint32_t got = 0;
    dbk_addr_t at{};
    DB_K(h, dbk_cur_get_addr(&at, h->task, -1));
    db__str_get_str_no_alloc_80(h, p.u64(F_P_VALUE), length, stored.data(), &got);
    DB_K(h, dbk_cur_set_addr(&at, h->task, -1));
    if (got == length && memcmp(stored.data(), value, length) == 0) return p.u32(F_P_ID);
  }
  return 0;
}

db_dbid_t db__security_principal_create_80(db_handle_t* h, int32_t kind, const void* value,
                                           uint32_t length) {
  if (kind == DB_PRINCIPAL_EVERYONE) {
    value = "";
    length = 0;
  }
  if (kind < DB_PRINCIPAL_USER || kind > DB_PRINCIPAL_ROLE || kind == 3 || (!value && length) ||
      ((kind == DB_PRINCIPAL_USER || kind == DB_PRINCIPAL_GROUP || kind == DB_PRINCIPAL_OWNER ||
        kind == DB_PRINCIPAL_OWNER_GROUP) &&
       (length == 0 || length > SID_MAX)))
    DB_INTERNAL(h);
  db_dbid_t id = db__misc_gen_dbid_80(h);
  db__img p(h);
  p.set(F_P_ID, id);
  p.set(F_P_KIND, (uint32_t)kind);
  p.set(F_P_HASH, db__misc_hash(value, length));
  p.set64(F_P_VALUE, length ? db__str_store_str_80(h, value, length) : 0);
  p.set(F_P_LEN, length);
  p.set(F_P_REFS, 1);
  db_inhibit_scope defer;
  DBR_CREATE(R_PRINCIPAL, p);
  return id;
}

db_dbid_t db__security_principal_ref_80(db_handle_t* h, int32_t kind, const void* value,
                                        uint32_t length) {
  db_dbid_t id = db__security_principal_lookup_80(h, kind, value, length);
  if (!id) return db__security_principal_create_80(h, kind, value, length);
  db_inhibit_scope defer;
  db__img p(h);
  DBR_LOAD(p, F_P_ID, id);
  p.set(F_P_REFS, p.u32(F_P_REFS) + 1);
  DBR_WRITE(p);
  return id;
}

void db__security_principal_release_80(db_handle_t* h, db_dbid_t id) {
  db__img p(h);
  {
    db_inhibit_scope defer;
    db__kv k{id};
    if (!DBR_FIND(F_P_ID, k)) return;
    DBR_READ(p);
    if (p.i32(F_P_REFS) >= 2) {
      p.set(F_P_REFS, p.u32(F_P_REFS) - 1);
      DBR_WRITE(p);
      return;
    }
    DBR_DELETE();
  }
  db__str_delete_str_80(h, p.u64(F_P_VALUE));
  db__str_delete_str_80(h, p.u64(F_P_TEXT));
}

void db__security_entry_value(db_handle_t* h, uint32_t kind, const char* name, const uint8_t* sid,
                              const void** value, uint32_t* length) {
  switch (kind) {
    case DB_PRINCIPAL_USER:
    case DB_PRINCIPAL_GROUP:
    case DB_PRINCIPAL_OWNER:
    case DB_PRINCIPAL_OWNER_GROUP:
      if (!sid || sid[0] == 0 || sid[0] > SID_MAX) DB_INTERNAL(h);
      *value = sid;
      *length = sid[0];
      return;
    case DB_PRINCIPAL_EVERYONE:
      *value = "";
      *length = 0;
      return;
    case DB_PRINCIPAL_ROLE:
      *value = name ? name : "";
      *length = (uint32_t)strlen(name ? name : "");
      return;
    default:
      DB_INTERNAL(h);
  }
}

db_dbid_t db__security_principal_ref_entry_80(db_handle_t* h, uint32_t kind, const char* name,
                                              const uint8_t* sid) {
  const void* v = nullptr;
  uint32_t len = 0;
  db__security_entry_value(h, kind, name, sid, &v, &len);
  return db__security_principal_ref_80(h, (int32_t)kind, v, len);
}

void db__security_principal_read_80(db_handle_t* h, db_dbid_t id, uint32_t* kind, char** name,
                                    uint8_t* sid) {
  db__img p(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(p, F_P_ID, id);
  }
  *kind = p.u32(F_P_KIND);
  *name = nullptr;
  memset(sid, 0, SID_MAX);
  const uint32_t len = p.u32(F_P_LEN);
  switch (*kind) {
    case DB_PRINCIPAL_USER:
    case DB_PRINCIPAL_GROUP:
    case DB_PRINCIPAL_OWNER:
    case DB_PRINCIPAL_OWNER_GROUP: {
      uint32_t got = 0;
      if (len > SID_MAX) DB_INTERNAL(h);
      db__str_get_str_no_alloc_80(h, p.u64(F_P_VALUE), SID_MAX, sid, &got);
      return;
    }
    case DB_PRINCIPAL_EVERYONE:
    case DB_PRINCIPAL_ROLE: {
      memcpy(sid, CREDUTL_SID_DONTCARE, SID_MAX);
      char* text = (char*)stg_malloc(len + 1);
      if (!text) DB_INTERNAL(h);
      text[0] = 0;
      if (len) {
        uint32_t got = 0;
        db__str_get_str_no_alloc_80(h, p.u64(F_P_VALUE), len, text, &got);
        text[got < len ? got : len] = 0;
      }
      *name = text;
      return;
    }
    default:
      DB_INTERNAL(h);
  }
}

// ---- effective ACLs ----

db_dbid_t db__security_eacl_find_80(db_handle_t* h, db_dbid_t rolemap) {
  db_inhibit_scope defer;
  db__kv k{rolemap};
  if (!DBR_FIND(F_E_ROLEMAP, k)) return 0;
  db__img e(h);
  DBR_READ(e);
  return e.u32(F_E_ID);
}

int db__security_eacl_check_principal_80(db_handle_t* h, db_dbid_t eacl, int32_t obj_kind,
                                         int32_t kind, const void* value, uint32_t length,
                                         uint32_t requested, uint32_t* accumulated) {
  if (!eacl) {
    // Objects without a role map of their own follow the default one; a
    // repository that has none grants nothing through it.
    db_dbid_t def = db__obj_lookup_wk_obj_80(h, DB_WK_DEFAULT_ROLEMAP);
    eacl = def ? db__security_eacl_find_80(h, def) : 0;
    if (!eacl) return 0;
  }
  if (obj_kind == VOB_MTYPE_NSDIR_ELEM) obj_kind = VOB_MTYPE_FILE_ELEM;
  db_dbid_t principal = db__security_principal_lookup_80(h, kind, value, length);
  if (!principal) return 0;
  db_inhibit_scope defer;
  db__kv k{eacl, (uint32_t)obj_kind, principal, 0, 0};
  if (!DBR_FIND(K_ENTRY, k) && !DBR_NEXT(K_ENTRY)) return 0;
  db__kv got;
  DBR_KREAD(got);
  if (got.w(0) != eacl || got.s(1) != obj_kind || got.w(2) != principal) return 0;
  return tbs_acl_add_and_check_perms(requested, got.w(4), accumulated);
}

// ---- access decisions ----

void db__security_op_kind_name_80(int32_t op, char* buf) {
  for (const op_name& n : OP_NAMES)
    if (n.kind == op) {
      snprintf(buf, 256, "%s", n.name);
      return;
    }
  snprintf(buf, 256, "op_kind(%d)", op);
}

void db__security_log_denial_80(db_handle_t* h, int32_t op, db_dbid_t obj) {
  if (never_logged(op)) return;
  char client[1024], dir[1024], name[256], oid_text[64] = "";
  snprintf(client, sizeof client, "%s", h->client ? h->client : "");
  snprintf(dir, sizeof dir, "%s", h->db_dir ? h->db_dir : "");
  if (char* cut = strrchr(dir, '/'))
    *cut = 0;
  else if ((cut = strrchr(dir, '\\')))
    *cut = 0;
  db__security_op_kind_name_80(op, name);
  tbs_oid_t oid{};
  db__obj_get_obj_80(h, obj, &oid, nullptr, nullptr, nullptr, nullptr);
  tbs_oid_to_str(&oid, oid_text, sizeof oid_text);
  char text[4096];
  imsg_sprintf(text, sizeof text, _db_db_msg_table_adr(), PERMISSION_DENIED_MSG, oid_text, name,
               dir, client);
  db__ctrl_become_root(h);
  tbs_log_access_failure("libdb", text);
  db__ctrl_become_vob_owner(h);
}

void db__security_check_access_80(db_handle_t* h, const credutl_whole_credentials_t* creds,
                                  db_dbid_t obj, int32_t op, int query, uint32_t mask,
                                  uint32_t* rights, int32_t* allowed) {
  db__security_refuse_54(h);
  *allowed = 0;
  uint32_t acc = 0;
  db__img o(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(o, F_O_DBID, obj);
  }
  const db_dbid_t eacl = o.u32(F_O_ROLEMAP);
  const int32_t kind = o.i32(F_O_MTYPE);
  const uint32_t requested = query ? 0 : mask;
  bool done = false;
  // Each check adds the rights of a matching entry; in check mode the
  // first that grants ends the decision.
  auto check = [&](int32_t pkind, const uint8_t* value, uint32_t length) {
    if (done) return;
    if (db__security_eacl_check_principal_80(h, eacl, kind, pkind, value, length, requested,
                                             &acc) &&
        !query) {
      *allowed = 1;
      done = true;
    }
  };
  auto sid = [](const uint8_t* s) { return (uint32_t)(s[0] <= SID_MAX ? s[0] : 0); };

  check(DB_PRINCIPAL_EVERYONE, nullptr, 0);
  bool owner = false, group = false, known = true;
  if (kind == VOB_MTYPE_VOB) {
    vob_owner_info_t vo{};
    db__vob_get_vob_owner_80(h, &vo);
    owner = credutl_has_user(creds, vo.owner);
    group = credutl_has_group_whole(creds, vo.group);
  } else {
    fstat_db_t f{};
    known = db__obj_get_fstat_db_80(h, obj, &f) != 0;
    if (known) {
      owner = credutl_sid_eq(f.owner, creds->user.bytes);
      group = credutl_sid_eq(f.group, creds->group.bytes);
      for (uint32_t i = 0; !group && i < creds->ngroups; i++)
        group = credutl_sid_eq(f.group, creds->groups[i].bytes);
    }
  }
  if (owner) check(DB_PRINCIPAL_OWNER, CREDUTL_SID_NOBODY, sid(CREDUTL_SID_NOBODY));
  if (group) check(DB_PRINCIPAL_OWNER_GROUP, CREDUTL_SID_NOBODY, sid(CREDUTL_SID_NOBODY));
  check(DB_PRINCIPAL_USER, creds->user.bytes, sid(creds->user.bytes));
  check(DB_PRINCIPAL_GROUP, creds->group.bytes, sid(creds->group.bytes));
  for (uint32_t i = 0; i < creds->ngroups; i++)
    check(DB_PRINCIPAL_GROUP, creds->groups[i].bytes, sid(creds->groups[i].bytes));
  if (query && rights) *rights = acc;
  if (!*allowed) db__security_log_denial_80(h, query ? 129 : op, obj);
}

void db__obj_check_permission_whole_80(db_handle_t* h, db_dbid_t obj, int32_t op,
                                       const credutl_whole_credentials_t* creds, uint32_t mask,
                                       int32_t* allowed) {
  uint32_t rights = 0;
  db__security_check_access_80(h, creds, obj, op, 0, mask, &rights, allowed);
}

void db__obj_get_permission_whole_80(db_handle_t* h, db_dbid_t obj,
                                     const credutl_whole_credentials_t* creds, uint32_t* rights) {
  int32_t allowed = 0;
  db__security_check_access_80(h, creds, obj, 129, 1, 0, rights, &allowed);
}

namespace {
// SID credentials turned whole for one decision and always released.
struct whole_creds {
  credutl_whole_credentials_t* c = nullptr;
  whole_creds(db_handle_t* h, const void* sid_creds) {
    if (credutl_sid_credentials_to_whole((const credutl_sid_credentials_t*)sid_creds, &c) != 0 ||
        !c)
      DB_INTERNAL(h);
  }
  ~whole_creds() { credutl_free_whole_credentials(c); }
};
}  // namespace

void db__obj_check_permission_80(db_handle_t* h, db_dbid_t obj, int32_t op, const void* creds,
                                 uint32_t mask, int32_t* allowed) {
  db__security_refuse_54(h);
  if (!creds) {  // a caller without credentials is granted nothing
    *allowed = 0;
    return;
  }
  whole_creds w(h, creds);
  db__obj_check_permission_whole_80(h, obj, op, w.c, mask, allowed);
}

void db__obj_get_permission_80(db_handle_t* h, db_dbid_t obj, const void* creds, uint32_t* rights) {
  db__security_refuse_54(h);
  if (!creds) {
    *rights = 0;
    return;
  }
  whole_creds w(h, creds);
  db__obj_get_permission_whole_80(h, obj, w.c, rights);
}
