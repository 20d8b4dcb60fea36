// db__task.cpp - tasks (a name and a kind word) and their links with
// objects.  A task exists only while an object is linked to it.
//
// task_rec image (record type 10082, 24 bytes): task_dbid (82000, unique
// key) at 0, padding, task_name (82001, key): shared string at 8, task_kind
// (82002) at 16, task_link_count (82003) at 20.
// task_link_rec image (10083, 12 bytes): task_link_task (83000) at 0,
// task_link_obj (83001) at 4, task_link_elem (83002) at 8: the version's
// element, else 0.  Keys: 83003 (obj, task), 83004 (task, obj), 83005
// (elem, obj, task), stored only when elem is not 0.
#define DB__UNIT "lib/db/db__task"

#include "db__wkf_util.h"

namespace {

enum {
  R_TASK = 10082,
  R_LINK = 10083,
  F_DBID = 82000,
  F_NAME = 82001,
  F_KIND = 82002,
  F_COUNT = 82003,
  F_L_TASK = 83000,
  F_L_OBJ = 83001,
  F_L_ELEM = 83002,
  K_OBJ = 83003,
  K_TASK = 83004,
  K_ELEM = 83005
};

bool is_version(vob_mtype_t m) {
  return m == VOB_MTYPE_NSDIR_VERSION || m == VOB_MTYPE_DO_VERSION || m == VOB_MTYPE_VERSION;
}

// Pairs (fixed, id) on a compound key from the cursor's last id.
void pair_scan(db_handle_t* h, int K, db_dbid_t fixed, uint32_t kind, DB__LIST_ARGS) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) *c = db__cursor_create(h, 0);
  db_inhibit_scope defer;
  db__kv pos{fixed, (uint32_t)(*c)->w[0]};
  (void)DBR_FIND(K, pos);
  while (*n < max) {
    if (!DBR_NEXT(K)) break;
    db__kv k;
    DBR_KREAD(k);
    if (k.w(0) != fixed) break;
    db_dbid_t id = k.w(1);
    (*c)->w[0] = id;
    if (kind) {
      db__img t(h);
      DBR_LOAD(t, F_DBID, id);
      if (t.u32(F_KIND) != kind) {
        db__kv back{fixed, id};
        (void)DBR_FIND(K, back);
        continue;
      }
      db__kv back{fixed, id};
      (void)DBR_FIND(K, back);
    }
    out[(*n)++] = id;
  }
  if (*n < max) db__cursor_close(h, c);
}

}  // namespace

db_dbid_t db__task_create_task_80(db_handle_t* h, task_info_t* info) {
  if (!info || !info->name) DB_INTERNAL(h);
  db_dbid_t d = db__misc_gen_dbid_80(h);
  db__img t(h);
  t.set(F_DBID, d);
  t.set64(F_NAME, db__str_store_ascii_str_80(h, info->name));
  t.set(F_KIND, info->kind);
  {
    db_inhibit_scope defer;
    DBR_CREATE(R_TASK, t);
  }
  info->dbid = d;
  return d;
}

db_dbid_t db__task_find_task_80(db_handle_t* h, int create, task_info_t* info) {
  if (!info || !info->name) DB_INTERNAL(h);
  db_dbid_t found = 0;
  if (uint64_t id = db__str_find_ascii_str_80(h, info->name)) {
    db_inhibit_scope defer;
    db__kv k;
    k.put_sid(h, id);
    for (bool more = DBR_FIND(F_NAME, k); more; more = DBR_NEXT(F_NAME)) {
      db__img t(h);
      DBR_READ(t);
      if (t.u64(F_NAME) != id) break;
      if (t.u32(F_KIND) == info->kind) {
        found = t.u32(F_DBID);
        break;
      }
    }
  }
  if (!found && create) found = db__task_create_task_80(h, info);
  info->dbid = found;
  return found;
}

void db__task_link_object_80(db_handle_t* h, db_dbid_t obj, db_dbid_t task) {
  {
    db_inhibit_scope defer;
    db__kv k{obj, task};
    if (DBR_FIND(K_OBJ, k)) return;
  }
  db_dbid_t elem = 0;
  if (is_version(db__obj_get_obj_mtype_80(h, obj))) {
    db__img v(h);
    db_inhibit_scope defer;
    DBR_LOAD(v, DB_FLD_VER_DBID, obj);
    elem = v.u32(DB_FLD_VER_ELEM);
  }
  db__img t(h);
  db_inhibit_scope defer;
  DBR_LOAD(t, F_DBID, task);
  int32_t count = t.i32(F_COUNT);
  if (count < 0) DB_INTERNAL(h);
  db__img l(h);
  l.set(F_L_TASK, task);
  l.set(F_L_OBJ, obj);
  l.set(F_L_ELEM, elem);
  DBR_CREATE(R_LINK, l);
  if (elem) DBR_KSTORE(K_ELEM);
  DBR_LOAD(t, F_DBID, task);
  t.set(F_COUNT, (uint32_t)(count + 1));
  DBR_WRITE(t);
}

void db__task_unlink_object_80(db_handle_t* h, db_dbid_t obj, db_dbid_t task) {
  db__img t(h);
  {
    db_inhibit_scope defer;
    db__kv k{obj, task};
    if (!DBR_FIND(K_OBJ, k)) return;
    DBR_DELETE();
    DBR_LOAD(t, F_DBID, task);
    int32_t count = t.i32(F_COUNT) - 1;
    if (count < 0) DB_INTERNAL(h);
    if (count > 0) {
      t.set(F_COUNT, (uint32_t)count);
      DBR_WRITE(t);
      return;
    }
    DBR_DELETE();
  }
  db__str_delete_str_80(h, t.u64(F_NAME));
}

void db__task_remove_all_from_obj_80(db_handle_t* h, db_dbid_t obj) {
  db_cursor_t* c = nullptr;
  db_dbid_t batch[32];
  do {
    int got = 0;
    db__task_find_tasks_by_obj_80(h, obj, 0, &c, 32, batch, &got);
    for (int i = 0; i < got; i++) db__task_unlink_object_80(h, obj, batch[i]);
  } while (c);
}

void db__task_next_task_objs_80(db_handle_t* h, db__key_walk_t* w, int max, db_dbid_t* out,
                                int* n) {
  db__misc_key_walk_80(h, K_OBJ, w, 0, max, out, n);
}

void db__task_find_tasks_by_obj_80(db_handle_t* h, db_dbid_t obj, uint32_t kind, DB__LIST_ARGS) {
  pair_scan(h, K_OBJ, obj, kind, c, max, out, n);
}

void db__task_find_objs_by_task_80(db_handle_t* h, db_dbid_t task, DB__LIST_ARGS) {
  pair_scan(h, K_TASK, task, 0, c, max, out, n);
}

// Cursor: w[0] the last version, w[1] the last task.
void db__task_find_vers_by_elem_80(db_handle_t* h, db_dbid_t elem, DB__LIST_ARGS) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) *c = db__cursor_create(h, 0);
  db_inhibit_scope defer;
  const int limit = max > 256 ? max : 256;
  db__kv pos{elem, (uint32_t)(*c)->w[0], (uint32_t)(*c)->w[1]};
  (void)DBR_FIND(K_ELEM, pos);
  int examined = 0;
  while (*n < max && examined < limit) {
    if (!DBR_NEXT(K_ELEM)) break;
    examined++;
    db__kv k;
    DBR_KREAD(k);
    if (k.w(0) != elem) break;
    db_dbid_t ver = k.w(1);
    bool repeat = ver == (db_dbid_t)(*c)->w[0];
    (*c)->w[0] = ver, (*c)->w[1] = k.w(2);
    if (!repeat) out[(*n)++] = ver;
  }
  if (*n < max && examined < limit) db__cursor_close(h, c);
}

void db__task_get_task_80(db_handle_t* h, db_dbid_t task, task_info_t* info) {
  if (!info) DB_INTERNAL(h);
  db__img t(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(t, F_DBID, task);
  }
  info->dbid = task;
  info->kind = t.u32(F_KIND);
  info->name = w_text(h, t.u64(F_NAME));
}

void db__task_free_task_80(task_info_t* info) {
  if (!info) return;
  stg_free(info->name);
  info->name = nullptr;
}

void db__task_next_tasks_80(db_handle_t* h, uint32_t kind, const char* pattern, DB__LIST_ARGS) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) *c = db__cursor_create(h, 0);
  const int limit = max > 128 ? max : 128;
  int examined = 0;
  db_inhibit_scope defer;
  (void)w_find(h, F_DBID, (db_dbid_t)(*c)->w[0]);
  while (*n < max && examined < limit) {
    if (!DBR_NEXT(F_DBID)) break;
    examined++;
    db__img t(h);
    DBR_READ(t);
    db_dbid_t d = t.u32(F_DBID);
    (*c)->w[0] = d;
    bool keep = !kind || t.u32(F_KIND) == kind;
    if (keep && pattern && *pattern) {
      char* name = w_text(h, t.u64(F_NAME));
      keep = strstr(name, pattern) != nullptr;
      stg_free(name);
      db__kv back{d};
      (void)DBR_FIND(F_DBID, back);
    }
    if (keep) out[(*n)++] = d;
  }
  if (*n < max && examined < limit) db__cursor_close(h, c);
}
