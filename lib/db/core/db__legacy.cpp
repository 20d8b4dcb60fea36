// db__legacy.cpp - the older activity model as a schema-54 database keeps
// it in records of its own: legacy activities (kind 28) with an extension
// record, users and a timeline; checkpoints (kind 33); the work table; and
// activity types (kind 27, the same record in both schemas).
//
// cg_activity_rec (10065; schema 54: 10047), 96 bytes: dbid (65000, unique
// key) at 0, spare at 4, parent at 8, role at 12, state type at 16, state at
// 20, UUID at 24, time stamp (unsigned) at 40, name / second / third text /
// timeline string ids at 48, 56, 64, 72, change-set counter at 80, flags at
// 84 (0x10 isolated), extension address at 88.  Keys (parent, dbid) and
// (time stamp, state type, dbid).
// cg_activity_ext_rec (10066; 54: 10048), 32 bytes: dbid, then long 1 to 4
// and word 1 to 3; reached only through the activity's address field.
// cg_activity_user_rec (10067; 54: 10049), 12 bytes: activity, user, state
// type; key (state type, user, activity); member of set 20017 (54: 20004).
// checkpoint_rec (10081; 54: 10063), 40 bytes: dbid at 0, owner at 4, texts
// at 8 and 16, change-set list at 24, word b at 32.
// work_rec (10071; 54: 10053), 16 bytes: id, task, user, view; keys (user,
// view, task) and (task, user, view).
// actype_rec (10064; 54: 10046), 32 bytes: dbid, words c, b, a, texts a, b.
//
// Every field is named by its schema-80 number; DB_FLD maps it to 54.
#define DB__UNIT "lib/db/db__activity"

#include <ctime>

#include "db/db_legacy.h"
#include "db/db_msg.h"
#include "db/db_proc.h"
#include "db/db_sec.h"
#include "db__wkf_util.h"

namespace {

enum {
  R_ACT = 10065,
  R_EXT = 10066,
  R_USER = 10067,
  R_WORK = 10071,
  R_CKPT = 10081,
  R_ACTYPE = 10064,
  A_DBID = 65000,
  A_SPARE = 65001,
  A_PARENT = 65002,
  A_ROLE = 65003,
  A_STATE_TYPE = 65004,
  A_STATE = 65005,
  A_UUID = 65006,
  A_DTSM = 65007,
  A_NAME = 65008,
  A_TEXT_B = 65009,
  A_TEXT_C = 65010,
  A_TIMELINE = 65011,
  A_COUNT = 65012,
  A_FLAGS = 65013,
  A_EXT = 65014,
  A_PARENT_KEY = 65015,
  A_DTSM_KEY = 65016,
  E_DBID = 66000,
  E_LONG1 = 66001,
  E_LONG2 = 66002,
  E_LONG3 = 66003,
  E_LONG4 = 66004,
  E_WORD1 = 66005,
  E_WORD2 = 66006,
  E_WORD3 = 66007,
  U_ACT = 67000,
  U_USER = 67001,
  U_STATE_TYPE = 67002,
  U_KEY = 67003,
  K_DBID = 81000,
  K_OWNER = 81001,
  K_TEXT_A = 81002,
  K_TEXT_B = 81003,
  K_CSET = 81004,
  K_WORD_B = 81005,
  WK_ID = 71000,
  WK_TASK = 71001,
  WK_USER = 71002,
  WK_VIEW = 71003,
  WK_USER_KEY = 71004,
  WK_TASK_KEY = 71005,
  T_DBID = 64000,
  T_WORD_C = 64001,
  T_WORD_B = 64002,
  T_WORD_A = 64003,
  T_TEXT_A = 64004,
  T_TEXT_B = 64005,
  ISOLATED = 0x10,
};

int user_set(const db_handle_t* h) {
  return DB_IS_54(h) ? 20004 : 20017;
}

// The mask bits of the activity and extension records.
constexpr uint32_t REC_BITS = 0xff70f5, EXT_BITS = 0x35070, SET_REC_BITS = 0x3c2085;

struct ext_field {
  uint32_t bit;
  int fld;
};
constexpr ext_field ext_fields[] = {{0x20, E_LONG1},    {0x40, E_LONG2}, {0x10000, E_LONG3},
                                    {0x20000, E_LONG4}, {0x10, E_WORD1}, {0x1000, E_WORD2},
                                    {0x4000, E_WORD3}};

uint64_t ext_get(const activity_info_t* i, uint32_t bit) {
  switch (bit) {
    case 0x20:
      return i->long1;
    case 0x40:
      return i->long2;
    case 0x10000:
      return i->long3;
    case 0x20000:
      return i->long4;
    case 0x10:
      return i->word1;
    case 0x1000:
      return i->word2;
    default:
      return i->word3;
  }
}
void ext_put(activity_info_t* i, uint32_t bit, uint32_t v) {
  switch (bit) {
    case 0x20:
      i->long1 = v;
      break;
    case 0x40:
      i->long2 = v;
      break;
    case 0x10000:
      i->long3 = v;
      break;
    case 0x20000:
      i->long4 = v;
      break;
    case 0x10:
      i->word1 = v;
      break;
    case 0x1000:
      i->word2 = v;
      break;
    default:
      i->word3 = v;
  }
}

void load_act(db_handle_t* h, db_dbid_t a, db__img& r) {
  DBR_LOAD_HELD(r, A_DBID, a);
}

uint64_t store_text(db_handle_t* h, const char* t) {
  return db__str_store_ascii_str_80(h, t ? t : "");
}

// Deletes every user record of the activity, dropping a user reference for
// each.
void drop_users(db_handle_t* h, db_dbid_t a) {
  for (;;) {
    db_dbid_t user = 0;
    {
      db_inhibit_scope defer;
      DBR_LOCATE(A_DBID, a);
      w_own(h, user_set(h));
      if (!w_first(h, user_set(h))) break;
      user = w_field(h, U_USER);
      DBR_DELETE();
    }
    db__user_drop_ref_54(h, user);
  }
}

void work_listing(db_handle_t* h, db_dbid_t task, db_dbid_t user, db_dbid_t view, DB__LIST_ARGS);

// Whether the activity has at least one work entry.
bool has_work(db_handle_t* h, db_dbid_t a) {
  db_cursor_t* wc = nullptr;
  db_dbid_t e = 0;
  int got = 0;
  do work_listing(h, a, 0, 0, &wc, 1, &e, &got);
  while (!got && wc);
  db__cursor_close(h, &wc);
  return got > 0;
}

// The filters that both activity listings apply after their key's own.
bool more_filters(db_handle_t* h, db_dbid_t d, db_dbid_t activity_type, db_dbid_t ancestor,
                  int with_work) {
  if (activity_type && db__obj_get_obj_type_80(h, d) != activity_type) return false;
  if (ancestor) {
    int32_t anc = 0;
    db__activity_is_anc_activity_54(h, ancestor, d, 0, &anc);
    if (!anc) return false;
  }
  return !with_work || has_work(h, d);
}

}  // namespace

// ---- legacy activities ----

void db__activity_create_obj_54(db_handle_t* h, db_dbid_t dbid, int32_t) {
  db__img e(h), r(h);
  e.set(E_DBID, dbid);
  e.set(E_WORD1, 0xffffffffu);
  e.set(E_WORD2, 0xffffffffu);
  db_inhibit_scope defer;
  DBR_CREATE(R_EXT, e);
  r.set(A_DBID, dbid);
  r.set(A_DTSM, (uint32_t)time(nullptr));
  r.set64(A_EXT, w_addr(h));
  DBR_CREATE(R_ACT, r);
}

int db__activity_delete_obj_54(db_handle_t* h, db_dbid_t dbid, int32_t) {
  db__img r(h);
  load_act(h, dbid, r);
  if (r.u32(A_STATE)) db__state_drop_ref_54(h, r.u32(A_STATE));
  if (r.u32(A_ROLE)) db__role_drop_ref_54(h, r.u32(A_ROLE));
  drop_users(h, dbid);
  {
    db_inhibit_scope defer;
    DBR_LOCATE(A_DBID, dbid);
    DBR_DELETE();
    w_goto(h, r.u64(A_EXT));
    DBR_DELETE();
  }
  for (int f : {A_NAME, A_TEXT_B, A_TEXT_C, A_TIMELINE}) db__str_delete_str_80(h, r.u64(f));
  db__process_delete_var_all_54(h, dbid);
  return 0;
}

void db__activity_next_objs_54(db_handle_t* h, int32_t mtype, DB__LIST_ARGS) {
  if (!*c && mtype != VOB_MTYPE_CG_ACTIVITY) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, A_DBID, 0, c, max, out, n);
}

void db__activity_get_info_54(db_handle_t* h, db_dbid_t dbid, uint32_t mask, activity_info_t* info,
                              uint64_t* time, uint32_t* counter) {
  if (info) memset(info, 0, sizeof *info);
  mask &= 0xffffff;
  db__img r(h);
  load_act(h, dbid, r);
  if (mask & REC_BITS) {
    if (info && (mask & DB_ACT_PARENT)) info->parent = r.u32(A_PARENT);
    if (info && (mask & DB_ACT_UUID)) memcpy(info->uuid, r.at(A_UUID), 16);
    if (info && (mask & DB_ACT_ROLE)) info->role = r.u32(A_ROLE);
    if (info && (mask & DB_ACT_STATE)) info->state = r.u32(A_STATE);
    if (info && (mask & DB_ACT_FLAGS)) info->flags = r.u32(A_FLAGS);
    if (time && (mask & DB_ACT_TIME)) *time = r.u32(A_DTSM);
    if (counter && (mask & DB_ACT_COUNTER)) *counter = r.u32(A_COUNT);
    if (info && (mask & DB_ACT_NAME)) info->name = w_text(h, r.u64(A_NAME));
    if (info && (mask & DB_ACT_TEXT2)) info->text2 = w_text(h, r.u64(A_TEXT_B));
    if (info && (mask & DB_ACT_TEXT3)) info->text3 = w_text(h, r.u64(A_TEXT_C));
  }
  if (info && (mask & EXT_BITS)) {
    db__img e(h);
    {
      db_inhibit_scope defer;
      w_goto(h, r.u64(A_EXT));
      DBR_READ(e);
    }
    for (const ext_field& f : ext_fields)
      if (mask & f.bit) ext_put(info, f.bit, e.u32(f.fld));
  }
  if (info && (mask & DB_ACT_USERS)) {
    db_inhibit_scope defer;
    DBR_LOCATE(A_DBID, dbid);
    int32_t count = w_count(h, user_set(h));
    if (count > 0) {
      info->users = (db_dbid_t*)stg_calloc((size_t)count, sizeof(db_dbid_t));
      if (!info->users) DB_INTERNAL(h);
      int32_t i = 0;
      for (bool more = w_first(h, user_set(h)); more; more = w_next(h, user_set(h))) {
        if (i >= count) DB_INTERNAL(h);  // i == num_user_dbids
        info->users[i++] = w_field(h, U_USER);
      }
      if (i != count) DB_INTERNAL(h);
    }
    info->user_count = (uint32_t)count;
  }
}

void db__activity_free_info_54(activity_info_t* info) {
  if (!info) return;
  stg_free(info->name);
  stg_free(info->text2);
  stg_free(info->text3);
  stg_free(info->users);
  info->name = info->text2 = info->text3 = nullptr;
  info->users = nullptr;
}

void db__activity_set_info_54(db_handle_t* h, db_dbid_t dbid, uint32_t mask,
                              const activity_info_t* info) {
  mask &= 0xffffff;
  if (!info && mask) DB_INTERNAL(h);
  db_dbid_t new_state_type = 0;
  if ((mask & DB_ACT_STATE) && info->state)
    new_state_type = db__obj_get_obj_type_80(h, info->state);
  uint64_t name = (mask & DB_ACT_NAME) ? store_text(h, info->name) : 0;
  uint64_t text_b = (mask & DB_ACT_TEXT2) ? store_text(h, info->text2) : 0;
  uint64_t text_c = (mask & DB_ACT_TEXT3) ? store_text(h, info->text3) : 0;
  bool state_type_changed = false;
  db__img r(h);
  load_act(h, dbid, r);
  db_dbid_t state_type = r.u32(A_STATE_TYPE);
  if (mask & SET_REC_BITS) {
    db_dbid_t old_state = r.u32(A_STATE), old_role = r.u32(A_ROLE);
    uint64_t old_name = r.u64(A_NAME), old_b = r.u64(A_TEXT_B), old_c = r.u64(A_TEXT_C);
    r.set(A_SPARE, 0);
    if (mask & DB_ACT_UUID) memcpy(r.at(A_UUID), info->uuid, 16);
    if (mask & DB_ACT_PARENT) r.set(A_PARENT, info->parent);
    if (mask & DB_ACT_ROLE) r.set(A_ROLE, info->role);
    if (mask & DB_ACT_STATE) {
      state_type_changed = new_state_type != state_type;
      state_type = new_state_type;
      r.set(A_STATE, info->state);
      r.set(A_STATE_TYPE, new_state_type);
    }
    if (mask & DB_ACT_FLAGS) r.set(A_FLAGS, info->flags);
    if (mask & DB_ACT_NAME) r.set64(A_NAME, name);
    if (mask & DB_ACT_TEXT2) r.set64(A_TEXT_B, text_b);
    if (mask & DB_ACT_TEXT3) r.set64(A_TEXT_C, text_c);
    // The time-stamp key holds the state type: rewriting the record keeps
    // its keys in step.
    DBR_REWRITE_HELD(r, A_DBID, dbid);
    if (mask & DB_ACT_STATE) {
      if (info->state) db__state_add_ref_54(h, info->state);
      if (old_state) db__state_drop_ref_54(h, old_state);
    }
    if (mask & DB_ACT_ROLE) {
      if (info->role) db__role_add_ref_54(h, info->role);
      if (old_role) db__role_drop_ref_54(h, old_role);
    }
    if (mask & DB_ACT_NAME) db__str_delete_str_80(h, old_name);
    if (mask & DB_ACT_TEXT2) db__str_delete_str_80(h, old_b);
    if (mask & DB_ACT_TEXT3) db__str_delete_str_80(h, old_c);
  }
  if (mask & EXT_BITS) {
    db__img e(h);
    db_inhibit_scope defer;
    w_goto(h, r.u64(A_EXT));
    DBR_READ(e);
    for (const ext_field& f : ext_fields)
      if (mask & f.bit) e.set(f.fld, (uint32_t)ext_get(info, f.bit));
    DBR_WRITE(e);
  }
  if (mask & DB_ACT_USERS) {
    if (info->user_count && !info->users) DB_INTERNAL(h);
    drop_users(h, dbid);
    for (uint32_t i = 0; i < info->user_count; i++) {
      {
        db__img u(h);
        u.set(U_ACT, dbid);
        u.set(U_USER, info->users[i]);
        u.set(U_STATE_TYPE, state_type);
        db_inhibit_scope defer;
        DBR_LOCATE(A_DBID, dbid);
        w_own(h, user_set(h));
        DBR_CREATE(R_USER, u);
        w_connect(h, user_set(h));
      }
      db__user_add_ref_54(h, info->users[i]);
    }
  } else if (state_type_changed) {
    db_inhibit_scope defer;
    DBR_LOCATE(A_DBID, dbid);
    w_own(h, user_set(h));
    for (bool more = w_first(h, user_set(h)); more; more = w_next(h, user_set(h))) {
      db__img u(h);
      DBR_READ(u);
      u.set(U_STATE_TYPE, state_type);
      DBR_WRITE(u);
    }
  }
}

void db__activity_set_dtsm_54(db_handle_t* h, db_dbid_t dbid, uint64_t time) {
  db__img r(h);
  load_act(h, dbid, r);
  r.set(A_DTSM, (uint32_t)time);
  DBR_REWRITE_HELD(r, A_DBID, dbid);
}

void db__activity_touch_54(db_handle_t* h, db_dbid_t dbid, uint64_t* t) {
  uint64_t now = (uint64_t)time(nullptr);
  if (t) *t = now;
  db__activity_set_dtsm_54(h, dbid, now);
}

void db__activity_access_cset_count_54(db_handle_t* h, db_dbid_t dbid, int write, uint32_t* count) {
  if (!count) DB_INTERNAL(h);
  db__img r(h);
  load_act(h, dbid, r);
  if (!write) {
    *count = r.u32(A_COUNT);
    return;
  }
  if (*count < r.u32(A_COUNT)) DB_INTERNAL(h);  // the counter never goes down
  r.set(A_COUNT, *count);
  DBR_REWRITE_HELD(r, A_DBID, dbid);
}

void db__activity_get_parent_activity_54(db_handle_t* h, db_dbid_t dbid, db_dbid_t* parent) {
  db__activity_get_parent_activity_80(h, dbid, parent);
}

void db__activity_has_same_non_iso_anc_54(db_handle_t* h, db_dbid_t a, db_dbid_t b,
                                          int32_t* result) {
  db__activity_has_same_non_iso_anc_80(h, a, b, result);
}

// Cursor w[0]: the last child returned.
void db__activity_next_sub_activities_54(db_handle_t* h, db_dbid_t parent, DB__LIST_ARGS) {
  DBR_LIST_CHECK();
  if (!*c) *c = db__cursor_create(h, VOB_MTYPE_CG_ACTIVITY);
  db_cursor_t* k = *c;
  {
    db_inhibit_scope defer;
    db__kv pos{parent, (uint32_t)k->w[0]};
    (void)DBR_FIND(A_PARENT_KEY, pos);
    bool more = DBR_NEXT(A_PARENT_KEY);
    while (more && *n < max) {
      db__kv key;
      DBR_KREAD(key);
      if (key.w(0) != parent) break;
      out[(*n)++] = key.w(1);
      k->w[0] = key.w(1);
      if (*n < max) more = DBR_NEXT(A_PARENT_KEY);
    }
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__activity_is_anc_activity_54(db_handle_t* h, db_dbid_t ancestor, db_dbid_t dbid, int stop,
                                     int32_t* result) {
  *result = 0;
  db_dbid_t cur = dbid;
  for (int reads = 0;; reads++) {
    if (cur == ancestor) {
      *result = 1;
      return;
    }
    if (reads >= DB_WKF_WALK_MAX) DB_INTERNAL(h);  // a parent chain that loops
    db__img r(h);
    load_act(h, cur, r);
    if (stop && (r.u32(A_FLAGS) & ISOLATED)) return;
    cur = r.u32(A_PARENT);
    if (!cur) return;
  }
}

// Cursor w[0..2]: the last key examined; w[3]: 1 on the user key.
void db__activity_next_entries_54(db_handle_t* h, db_dbid_t state_type, db_dbid_t user,
                                  db_dbid_t state, db_dbid_t role, db_dbid_t activity_type,
                                  db_dbid_t ancestor, int with_work, DB__LIST_ARGS) {
  DBR_LIST_CHECK();
  if (!*c) {
    *c = db__cursor_create(h, VOB_MTYPE_CG_ACTIVITY);
    if (user) (*c)->w[0] = state_type, (*c)->w[1] = user;
    (*c)->w[3] = user ? 1 : 0;
  }
  db_cursor_t* k = *c;
  const int key = k->w[3] ? U_KEY : A_DTSM_KEY;
  const int limit = max > 128 ? max : 128;
  int examined = 0;
  bool more;
  {
    db_inhibit_scope defer;
    db__kv pos{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
    (void)DBR_FIND(key, pos);
    more = DBR_NEXT(key);
  }
  while (more && *n < max && examined < limit) {
    examined++;
    db__kv kv;
    db__img r(h);
    bool keep = true;
    {
      db_inhibit_scope defer;
      DBR_KREAD(kv);
      k->w[0] = kv.w(0), k->w[1] = kv.w(1), k->w[2] = kv.w(2);
      if (key == U_KEY) {
        if (kv.w(1) != user || (state_type && kv.w(0) != state_type)) {
          if (state_type) {  // the keys of this state type and user are done
            more = false;
            break;
          }
          keep = false;
        } else {
          w_up(h, user_set(h));
          DBR_READ(r);
        }
      } else {
        DBR_READ(r);
        keep = !state_type || r.u32(A_STATE_TYPE) == state_type;
      }
    }
    if (keep) {
      db_dbid_t d = r.u32(A_DBID);
      keep = (!state || r.u32(A_STATE) == state) && (!role || r.u32(A_ROLE) == role) &&
             more_filters(h, d, activity_type, ancestor, with_work);
      if (keep) out[(*n)++] = d;
    }
    db_inhibit_scope defer;
    db__kv back{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
    (void)DBR_FIND(key, back);
    more = DBR_NEXT(key);
  }
  if (*n < max && examined < limit) db__cursor_close(h, c);
}

void db__next_order_activities_54(db_handle_t* h, int reverse, uint32_t bound, uint32_t unused,
                                  db_dbid_t state_type, db_dbid_t user, db_dbid_t state,
                                  db_dbid_t role, db_dbid_t activity_type, db_dbid_t ancestor,
                                  int with_work, DB__LIST_ARGS) {
  db__next_order_activities_80(h, reverse, bound, unused, state_type, user, state, role,
                               activity_type, ancestor, with_work, c, max, out, n);
}

void db__activity_set_timeline_54(db_handle_t* h, db_dbid_t dbid, int count,
                                  const wkf_cset_entry_t* e) {
  uint64_t id = w_store_entries16(h, e, count, true);
  db__img r(h);
  load_act(h, dbid, r);
  uint64_t old = r.u64(A_TIMELINE);
  r.set64(A_TIMELINE, id);
  DBR_REWRITE_HELD(r, A_DBID, dbid);
  db__str_delete_str_80(h, old);
}

void db__activity_get_timeline_54(db_handle_t* h, db_dbid_t dbid, int* count,
                                  wkf_cset_entry_t** e) {
  db__img r(h);
  load_act(h, dbid, r);
  w_load_entries16(h, r.u64(A_TIMELINE), count, e, true);
}

void db__activity_free_timeline_54(wkf_cset_entry_t* e) {
  stg_free(e);
}

// ---- checkpoints ----

void db__checkpoint_create_obj_54(db_handle_t* h, db_dbid_t cp, int32_t) {
  db__img r(h);
  r.set(K_DBID, cp);
  db_inhibit_scope defer;
  DBR_CREATE(R_CKPT, r);
}

void db__checkpoint_set_info_54(db_handle_t* h, db_dbid_t cp, const checkpoint_info_t* info) {
  if (!info) DB_INTERNAL(h);
  uint64_t a = store_text(h, info->text_a), b = store_text(h, info->text_b);
  db__img r(h);
  DBR_LOAD_HELD(r, K_DBID, cp);
  uint64_t old_a = r.u64(K_TEXT_A), old_b = r.u64(K_TEXT_B);
  r.set(K_OWNER, info->owner);
  r.set(K_WORD_B, (uint32_t)info->word_b);
  r.set64(K_TEXT_A, a);
  r.set64(K_TEXT_B, b);
  DBR_WRITE_HELD(r);
  db__str_delete_str_80(h, old_a);
  db__str_delete_str_80(h, old_b);
}

void db__checkpoint_get_info_54(db_handle_t* h, db_dbid_t cp, checkpoint_info_t* info) {
  if (!info) DB_INTERNAL(h);
  memset(info, 0, sizeof *info);
  db__img r(h);
  DBR_LOAD_HELD(r, K_DBID, cp);
  info->owner = r.u32(K_OWNER);
  info->word_b = r.i32(K_WORD_B);
  info->text_a = w_text(h, r.u64(K_TEXT_A));
  info->text_b = w_text(h, r.u64(K_TEXT_B));
}

void db__checkpoint_free_info_54(checkpoint_info_t* info) {
  db__checkpoint_free_info_80(info);
}

int db__checkpoint_is_mod_master_blocked_54(db_handle_t* h, db_dbid_t cp) {
  return db__checkpoint_is_mod_master_blocked_80(h, cp);
}

int db__checkpoint_delete_obj_54(db_handle_t* h, db_dbid_t cp, int32_t) {
  DBR_REFUSE_UNMASTERED(db__checkpoint_is_mod_master_blocked_54(h, cp));
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, K_DBID, cp);
    DBR_DELETE();
  }
  for (int f : {K_TEXT_A, K_TEXT_B, K_CSET}) db__str_delete_str_80(h, r.u64(f));
  return 0;
}

void db__checkpoint_next_objs_54(db_handle_t* h, int32_t mtype, DB__LIST_ARGS) {
  if (!*c && mtype != VOB_MTYPE_CHECKPOINT) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, K_DBID, 0, c, max, out, n);
}

void db__checkpoint_set_cset_list_54(db_handle_t* h, db_dbid_t cp, int count,
                                     const wkf_baseline_cset_entry_t* e) {
  if (count < 0 || (count > 0 && !e)) DB_INTERNAL(h);
  uint64_t id = w_cset_store(h, count, e);
  db__img r(h);
  DBR_LOAD_HELD(r, K_DBID, cp);
  uint64_t old = r.u64(K_CSET);
  r.set64(K_CSET, id);
  DBR_WRITE_HELD(r);
  db__str_delete_str_80(h, old);
}

void db__checkpoint_get_cset_list_54(db_handle_t* h, db_dbid_t cp, int* count,
                                     wkf_baseline_cset_entry_t** e) {
  *count = 0;
  *e = nullptr;
  db__img r(h);
  DBR_LOAD_HELD(r, K_DBID, cp);
  if (r.u64(K_CSET)) w_cset_load(h, r.u64(K_CSET), count, e);
}

void db__checkpoint_free_cset_list_54(wkf_baseline_cset_entry_t* e) {
  stg_free(e);
}

void db__checkpoint_set_cset_list_80(db_handle_t* h, db_dbid_t cp, int count,
                                     const wkf_baseline_cset_entry_t* e) {
  db__wkf_baseline_set_changeset_80(h, cp, count, e);
}
void db__checkpoint_get_cset_list_80(db_handle_t* h, db_dbid_t cp, int* count,
                                     wkf_baseline_cset_entry_t** e) {
  db__wkf_baseline_get_changeset_80(h, cp, count, e);
}
void db__checkpoint_free_cset_list_80(wkf_baseline_cset_entry_t* e) {
  stg_free(e);
}

// ---- the work table ----

void db__work_create_entry_54(db_handle_t* h, db_dbid_t task, db_dbid_t user, db_dbid_t view,
                              db_dbid_t* entry) {
  {
    db_inhibit_scope defer;
    db__kv k{task, user, view};
    if (DBR_FIND(WK_TASK_KEY, k)) DB_INTERNAL(h);  // one entry per (task, user, view)
  }
  db_dbid_t id = db__misc_gen_dbid_54(h);
  db__img r(h);
  r.set(WK_ID, id);
  r.set(WK_TASK, task);
  r.set(WK_USER, user);
  r.set(WK_VIEW, view);
  {
    db_inhibit_scope defer;
    DBR_CREATE(R_WORK, r);
  }
  db__view_add_ref_54(h, view);
  db__user_add_ref_54(h, user);
  if (entry) *entry = id;
}

void db__work_delete_entry_54(db_handle_t* h, db_dbid_t entry) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, WK_ID, entry);
    DBR_DELETE();
  }
  db__view_drop_ref_54(h, r.u32(WK_VIEW));
  db__user_drop_ref_54(h, r.u32(WK_USER));
}

void db__work_get_entry_54(db_handle_t* h, db_dbid_t entry, db_dbid_t* task, db_dbid_t* user,
                           db_dbid_t* view) {
  db__img r(h);
  DBR_LOAD_HELD(r, WK_ID, entry);
  if (task) *task = r.u32(WK_TASK);
  if (user) *user = r.u32(WK_USER);
  if (view) *view = r.u32(WK_VIEW);
}

namespace {

// Cursor w[0]: 1 task key, 2 user key; w[1..3] the last key examined.
void work_listing(db_handle_t* h, db_dbid_t task, db_dbid_t user, db_dbid_t view, DB__LIST_ARGS) {
  DBR_LIST_CHECK();
  if (!*c) {
    *c = db__cursor_create(h, R_WORK);
    db_cursor_t* k = *c;
    if (task) {
      k->w[0] = 1;
      k->w[1] = task, k->w[2] = user, k->w[3] = user && view ? view - 1 : view;
    } else {
      k->w[0] = 2;
      k->w[1] = user, k->w[2] = view, k->w[3] = 0;
    }
  }
  db_cursor_t* k = *c;
  const bool by_task = k->w[0] == 1;
  if (by_task && !k->w[1]) DB_INTERNAL(h);  // task_dbid != DB_DBID_NULL
  const int key = by_task ? WK_TASK_KEY : WK_USER_KEY;
  const int floor = by_task ? 128 : 512;
  const int limit = max > floor ? max : floor;
  int examined = 0;
  db_inhibit_scope defer;
  db__kv pos{(uint32_t)k->w[1], (uint32_t)k->w[2], (uint32_t)k->w[3]};
  (void)DBR_FIND(key, pos);
  bool more = DBR_NEXT(key);
  while (more && *n < max && examined < limit) {
    examined++;
    db__kv kv;
    DBR_KREAD(kv);
    k->w[1] = kv.w(0), k->w[2] = kv.w(1), k->w[3] = kv.w(2);
    bool keep = true;
    if (by_task) {  // (task, user, view)
      if (kv.w(0) != task || (user && kv.w(1) != user) || (user && view && kv.w(2) != view)) {
        more = false;
        break;
      }
      keep = !view || kv.w(2) == view;
    } else {  // (user, view, task)
      if (user && (kv.w(0) != user || (view && kv.w(1) != view))) {
        more = false;
        break;
      }
      keep = !view || kv.w(1) == view;
    }
    if (keep) {
      db__img r(h);
      DBR_READ(r);
      out[(*n)++] = r.u32(WK_ID);
    }
    more = DBR_NEXT(key);
  }
  if (*n < max && examined < limit) db__cursor_close(h, c);
}

}  // namespace

void db__work_next_entries_54(db_handle_t* h, db_dbid_t task, db_dbid_t user, db_dbid_t view,
                              DB__LIST_ARGS) {
  work_listing(h, task, user, view, c, max, out, n);
}

// ---- activity types ----

void db__activity_type_set_info_80(db_handle_t* h, db_dbid_t t, const actype_info_t* info) {
  if (!info) DB_INTERNAL(h);
  uint64_t a = store_text(h, info->text_a), b = store_text(h, info->text_b);
  db__img r(h);
  DBR_LOAD_HELD(r, T_DBID, t);
  uint64_t old_a = r.u64(T_TEXT_A), old_b = r.u64(T_TEXT_B);
  r.set(T_WORD_A, info->word_a);
  r.set(T_WORD_B, info->word_b);
  r.set(T_WORD_C, info->obj);
  r.set64(T_TEXT_A, a);
  r.set64(T_TEXT_B, b);
  DBR_WRITE_HELD(r);
  db__str_delete_str_80(h, old_a);
  db__str_delete_str_80(h, old_b);
}

void db__activity_type_get_info_80(db_handle_t* h, db_dbid_t t, actype_info_t* info) {
  if (!info) DB_INTERNAL(h);
  memset(info, 0, sizeof *info);
  db__img r(h);
  DBR_LOAD_HELD(r, T_DBID, t);
  info->word_a = r.u32(T_WORD_A);
  info->word_b = r.u32(T_WORD_B);
  info->obj = r.u32(T_WORD_C);
  info->text_a = w_text(h, r.u64(T_TEXT_A));
  info->text_b = w_text(h, r.u64(T_TEXT_B));
}

void db__activity_type_free_info_80(actype_info_t* info) {
  if (!info) return;
  stg_free(info->text_a);
  stg_free(info->text_b);
  info->text_a = info->text_b = nullptr;
}

void db__activity_type_set_info_54(db_handle_t* h, db_dbid_t t, const actype_info_t* i) {
  db__activity_type_set_info_80(h, t, i);
}
void db__activity_type_get_info_54(db_handle_t* h, db_dbid_t t, actype_info_t* i) {
  db__activity_type_get_info_80(h, t, i);
}
void db__activity_type_free_info_54(actype_info_t* i) {
  db__activity_type_free_info_80(i);
}

// The activity-type record beside the type record (the type's own storage).
void db__actype_create_obj_80(db_handle_t* h, db_dbid_t t) {
  db__img r(h);
  r.set(T_DBID, t);
  db_inhibit_scope defer;
  DBR_CREATE(R_ACTYPE, r);
}

void db__actype_delete_obj_80(db_handle_t* h, db_dbid_t t) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, T_DBID, t);
    DBR_DELETE();
  }
  db__str_delete_str_80(h, r.u64(T_TEXT_A));
  db__str_delete_str_80(h, r.u64(T_TEXT_B));
}

void db__actype_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS) {
  db__obj_next_objs_util_80(h, mtype, T_DBID, 0, c, max, out, n);
}
