// db__baseline.cpp - baselines of the change method, and the checkpoints
// that a schema-80 database keeps as baselines.
//
// wkf_baseline_rec image (record type 10017, 32 bytes):
//   0   4  wkf_baseline_dbid (17000, unique key)
//   4   4  padding
//   8   8  wkf_baseline_cset (17001): unshared string of 8-byte entries
//   16  8  wkf_baseline_text_a (17002): shared string, 0 none
//   24  8  wkf_baseline_text_b (17003): shared string, 0 none
// A member of its timeline's timeline_baseline_set (20005) or of its
// component's component_baseline_set (20004).
#define DB__UNIT "lib/db/db__baseline"

#include "db/db_hlink.h"
#include "db/db_msg.h"
#include "db__wkf_util.h"

namespace {

uint64_t store_text(db_handle_t* h, const char* t) {
  return t ? db__str_store_ascii_str_80(h, t) : 0;
}

}  // namespace

void db__wkf_baseline_create_obj_80(db_handle_t* h, db_dbid_t b) {
  db__img r(h);
  r.set(W_BL_DBID, b);
  db_inhibit_scope defer;
  DBR_CREATE(W_REC_BASELINE, r);
}

void db__wkf_baseline_delete_obj_80(db_handle_t* h, db_dbid_t b) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_BL_DBID, b);
    DBR_DELETE();
  }
  db__str_delete_str_80(h, r.u64(W_BL_TEXT_A));
  db__str_delete_str_80(h, r.u64(W_BL_CSET));
  db__str_delete_str_80(h, r.u64(W_BL_TEXT_B));
}

void db__wkf_baseline_set_info_80(db_handle_t* h, db_dbid_t b, const wkf_baseline_info_t* info) {
  if (!info) DB_INTERNAL(h);
  uint64_t ta = store_text(h, info->text_a), tb = store_text(h, info->text_b);
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_BL_DBID, b);
    dbk_addr_t addr = w_addr(h);
    if (info->owner) {
      if (w_find(h, W_TL_DBID, info->owner))
        w_join(h, addr, W_TL_DBID, info->owner, S_TIMELINE_BASELINE);
      else
        w_join(h, addr, W_CMP_DBID, info->owner, S_COMPONENT_BASELINE);
    }
    w_goto(h, addr);
  }
  uint64_t oa = r.u64(W_BL_TEXT_A), ob = r.u64(W_BL_TEXT_B);
  r.set64(W_BL_TEXT_A, ta);
  r.set64(W_BL_TEXT_B, tb);
  {
    db_inhibit_scope defer;
    DBR_WRITE(r);
  }
  db__str_delete_str_80(h, oa);
  db__str_delete_str_80(h, ob);
}

namespace {

// The info of a baseline; one that was never given an owner fails unless
// any_owner, and then reads owner 0 of kind 0.
void read_info(db_handle_t* h, db_dbid_t b, wkf_baseline_info_t* info, bool any_owner) {
  if (!info) DB_INTERNAL(h);
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_BL_DBID, b);
    info->owner = 0;
    info->owner_kind = 0;
    if (w_member(h, S_TIMELINE_BASELINE)) {
      w_up(h, S_TIMELINE_BASELINE);
      info->owner = w_field(h, W_TL_DBID);
      info->owner_kind = VOB_MTYPE_WKF_TIMELINE;
    } else if (!any_owner || w_member(h, S_COMPONENT_BASELINE)) {
      w_up(h, S_COMPONENT_BASELINE);  // a baseline in neither set fails here
      info->owner = w_field(h, W_CMP_DBID);
      info->owner_kind = VOB_MTYPE_WKF_COMPONENT;
    }
  }
  info->text_a = w_text(h, r.u64(W_BL_TEXT_A));
  info->text_b = w_text(h, r.u64(W_BL_TEXT_B));
}

}  // namespace

void db__wkf_baseline_get_info_80(db_handle_t* h, db_dbid_t b, wkf_baseline_info_t* info) {
  read_info(h, b, info, false);
}

void db__wkf_baseline_read_info_80(db_handle_t* h, db_dbid_t b, wkf_baseline_info_t* info) {
  read_info(h, b, info, true);
}

// The information text alone: no owner is read (a baseline in neither set
// still fails as its info read does), and text_b stays null.
void db__wkf_baseline_get_text_80(db_handle_t* h, db_dbid_t b, wkf_baseline_info_t* info) {
  if (!info) DB_INTERNAL(h);
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_BL_DBID, b);
    if (!w_member(h, S_TIMELINE_BASELINE) && !w_member(h, S_COMPONENT_BASELINE))
      w_up(h, S_COMPONENT_BASELINE);
  }
  info->owner = 0;
  info->owner_kind = 0;
  info->text_b = nullptr;
  info->text_a = w_text(h, r.u64(W_BL_TEXT_A));
}

namespace {

// The OIDs of baselines listed in dbid order, from their object records:
// consecutive baselines lie close together in the dbid key and the records,
// so these reads take few pages.  A baseline without its object record, or
// whose record is of another kind, gets the null OID.
void baseline_oids(db_handle_t* h, int n, const db_dbid_t* ids, tbs_oid_t* oids) {
  db_inhibit_scope defer;
  bool placed = false;  // the key stands on the last record read
  for (int i = 0; i < n; i++) {
    oids[i] = TBS_OID_NULL;
    // The next baseline is most often a step or two on: stepping costs less
    // than a search.
    bool at = false;
    for (int step = 0; placed && step < 4; step++) {
      if (!DBR_NEXT(DB_FLD_OBJ_DBID)) {
        placed = false;
        break;
      }
      db__kv v;
      DBR_KREAD(v);
      if (v.w(0) >= ids[i]) {
        at = v.w(0) == ids[i];
        break;
      }
    }
    db__kv k{(uint32_t)ids[i]};
    placed = at || DBR_FIND(DB_FLD_OBJ_DBID, k);
    if (!placed) continue;
    db__img img(h);
    DBR_READ(img);
    const int32_t m = img.i32(DB_FLD_OBJ_MTYPE);
    if (img.u32(DB_FLD_OBJ_DBID) == ids[i] &&
        (m == VOB_MTYPE_WKF_BASELINE || m == VOB_MTYPE_CHECKPOINT))
      memcpy(oids[i].bytes, img.at(DB_FLD_OBJ_OID), 16);
  }
}

// Cursor word 0: the last baseline handed out.  The records are read first,
// the OIDs and texts after the walk, so no other read comes between two
// steps of the key.  Most baselines have no text: they get none to free.
void next_texts(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out, tbs_oid_t* oids,
                wkf_baseline_info_t* infos, int* n) {
  *n = 0;
  if (max < 0 || (max > 0 && (!out || !infos))) DB_INTERNAL(h);
  if (!*c) *c = db__cursor_create(h, 0);
  std::vector<uint64_t> text_ids;
  std::vector<char> owned;
  bool ended = false;
  {
    db_inhibit_scope defer;
    db__kv k{(uint32_t)(*c)->w[0]};
    DB_K_OK(h, dbk_key_find(DB_FLD(h, W_BL_DBID), k.b, h->task, -1), DBK_NOT_FOUND);
    while (*n < max) {
      if (!DBR_NEXT(W_BL_DBID)) {
        ended = true;
        break;
      }
      db__kv v;
      DBR_KREAD(v);
      db__img r(h);
      DBR_READ(r);
      out[*n] = v.w(0);
      (*c)->w[0] = v.w(0);
      owned.push_back(w_member(h, S_TIMELINE_BASELINE) || w_member(h, S_COMPONENT_BASELINE));
      text_ids.push_back(r.u64(W_BL_TEXT_A));
      (*n)++;
    }
  }
  if (ended) db__cursor_close(h, c);
  if (oids) baseline_oids(h, *n, out, oids);
  int i = 0;
  try {
    for (; i < *n; i++) {
      const bool ok = owned[(size_t)i] != 0;
      infos[i].owner = 0;
      infos[i].owner_kind = ok ? 0 : -1;
      infos[i].text_b = nullptr;
      infos[i].text_a = ok && text_ids[(size_t)i] ? w_text(h, text_ids[(size_t)i]) : nullptr;
    }
  } catch (...) {
    for (int k = 0; k < i; k++) db__wkf_baseline_free_info_80(&infos[k]);
    *n = 0;
    throw;
  }
}

}  // namespace

void db__wkf_baseline_next_texts_80(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out,
                                    wkf_baseline_info_t* infos, int* n) {
  next_texts(h, c, max, out, nullptr, infos, n);
}

void db__wkf_baseline_next_text_oids_80(db_handle_t* h, db_cursor_t** c, int max, db_dbid_t* out,
                                        tbs_oid_t* oids, wkf_baseline_info_t* infos, int* n) {
  if (max > 0 && !oids) DB_INTERNAL(h);
  next_texts(h, c, max, out, oids, infos, n);
}

void db__wkf_baseline_free_info_80(wkf_baseline_info_t* info) {
  if (!info) return;
  stg_free(info->text_a);
  stg_free(info->text_b);
  info->text_a = info->text_b = nullptr;
}

void db__wkf_baseline_set_changeset_80(db_handle_t* h, db_dbid_t b, int count,
                                       const wkf_baseline_cset_entry_t* e) {
  if (count < 0 || (count > 0 && !e)) DB_INTERNAL(h);
  uint64_t id = count > 0 ? w_cset_store(h, count, e) : 0;
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_BL_DBID, b);
  }
  uint64_t old = r.u64(W_BL_CSET);
  r.set64(W_BL_CSET, id);
  {
    db_inhibit_scope defer;
    DBR_WRITE(r);
  }
  db__str_delete_str_80(h, old);
}

void db__wkf_baseline_get_changeset_80(db_handle_t* h, db_dbid_t b, int* count,
                                       wkf_baseline_cset_entry_t** e) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, W_BL_DBID, b);
  }
  *count = 0;
  *e = nullptr;
  if (r.u64(W_BL_CSET)) w_cset_load(h, r.u64(W_BL_CSET), count, e);
}

void db__wkf_baseline_free_changeset_80(wkf_baseline_cset_entry_t* e) {
  stg_free(e);
}

void db__wkf_baseline_next_objs_80(db_handle_t* h, int32_t mtype, DB__LIST_ARGS) {
  db__obj_next_objs_util_80(h, mtype, W_BL_DBID, 0, c, max, out, n);
}

// ---- checkpoints ----

// A schema-54 database keeps checkpoints in records of their own.
void db__checkpoint_create_obj_80(db_handle_t* h, db_dbid_t cp, int32_t mtype) {
  if (DB_IS_54(h)) return db__checkpoint_create_obj_54(h, cp, mtype);
  db__wkf_baseline_create_obj_80(h, cp);
}

void db__checkpoint_set_info_80(db_handle_t* h, db_dbid_t cp, const checkpoint_info_t* info) {
  if (!info) DB_INTERNAL(h);
  // The checkpoint's first text is the baseline's second, and the other way.
  wkf_baseline_info_t b{info->owner, 0, info->text_b, info->text_a};
  db__wkf_baseline_set_info_80(h, cp, &b);
}

static void checkpoint_info(db_handle_t* h, db_dbid_t cp, checkpoint_info_t* info, bool any_owner) {
  if (!info) DB_INTERNAL(h);
  memset(info, 0, sizeof *info);
  wkf_baseline_info_t b{};
  read_info(h, cp, &b, any_owner);
  info->owner = b.owner;
  info->text_a = b.text_b;
  info->text_b = b.text_a;
}

void db__checkpoint_get_info_80(db_handle_t* h, db_dbid_t cp, checkpoint_info_t* info) {
  checkpoint_info(h, cp, info, false);
}

void db__checkpoint_read_info_80(db_handle_t* h, db_dbid_t cp, checkpoint_info_t* info) {
  if (DB_IS_54(h)) return db__checkpoint_get_info_54(h, cp, info);
  checkpoint_info(h, cp, info, true);
}

void db__checkpoint_free_info_80(checkpoint_info_t* info) {
  if (!info) return;
  stg_free(info->text_a);
  stg_free(info->text_b);
  info->text_a = info->text_b = nullptr;
}

// Whether a checkpoint tied to a label type mastered elsewhere is locked
// against deletion and renaming here; the tie is a hyperlink of the
// well-known checkpoint type (db__checkpoint_hlink_target_80).

int db__checkpoint_is_mod_master_blocked_80(db_handle_t* h, db_dbid_t cp) {
  if (!h->modmaster) return 0;
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, cp);
  if (m != VOB_MTYPE_CHECKPOINT && m != VOB_MTYPE_WKF_BASELINE) return 0;
  db_dbid_t target = db__checkpoint_hlink_target_80(h, cp);
  if (!target) return 0;
  tbs_oid_t oid;
  vob_mtype_t tm = 0;
  uint64_t name = 0;
  db_dbid_t type = 0;
  uint32_t flags = 0;
  db__obj_get_obj_80(h, target, &oid, &tm, &name, &type, &flags);
  if (tm != VOB_MTYPE_LABEL_TYPE) DB_INTERNAL(h);
  if (!(flags & 0x2000000u)) return 0;
  db_dbid_t here = 0;
  db__misc_access_this_replica_dbid_80(h, 0, &here);
  return db__obj_get_obj_master_80(h, target) != here;
}

int db__checkpoint_delete_obj_80(db_handle_t* h, db_dbid_t cp, int32_t mtype) {
  if (DB_IS_54(h)) return db__checkpoint_delete_obj_54(h, cp, mtype);
  if (h->modmaster && db__checkpoint_is_mod_master_blocked_80(h, cp) &&
      !(h->client && strstr(h->client, "sync"))) {
    imsg_print(IMSG_ERROR, DB_CAT, 89, h->client ? h->client : "");
    DB_INTERNAL(h);
  }
  db__wkf_baseline_delete_obj_80(h, cp);
  return 0;
}

void db__checkpoint_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,
                                 db_dbid_t* out, int* n) {
  if (DB_IS_54(h)) return db__checkpoint_next_objs_54(h, mtype, c, max, out, n);
  // Checkpoints are baselines here: the checkpoint records' key finds none.
  if (!*c && mtype != VOB_MTYPE_CHECKPOINT) DB_INTERNAL(h);
  *n = 0;
  db__cursor_close(h, c);
}
