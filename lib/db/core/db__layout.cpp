// db__layout.cpp - the places of record fields as the open database's
// dictionary gives them, asked of the kernel once per handle and field.
#include <iterator>
#include <unordered_map>

#include "db/db_err.h"
#include "db/db_msg.h"
#include "db/db_schema.h"
#include "ks/imsg.h"

#define DB__UNIT "lib/db/db__layout"

struct db_layout {
  std::unordered_map<int, std::pair<int, int>> fields;  // kernel field -> (offset, length)
  std::unordered_map<int, int> recs;                    // kernel record type -> image size
  // Direct-mapped in front of the map: every record image access asks.
  db_fld_place hot[DB_FLD_PLACES];
  db_layout() {
    for (db_fld_place& e : hot) e = {-1, 0, 0};
  }
};

namespace {

db_layout_t& layout_of(db_handle_t* h) {
  if (!h->layout) {
    h->layout = new db_layout();
    h->fld_places = h->layout->hot;
  }
  return *h->layout;
}

std::pair<int, int> field(db_handle_t* h, int fld80) {
  int fld = DB_FLD(h, fld80);
  db_layout_t& l = layout_of(h);
  db_fld_place& e = l.hot[db__fld_place_slot(fld)];
  if (e.fld == fld) return {e.off, e.len};
  auto it = l.fields.find(fld);
  if (it == l.fields.end()) {
    std::pair<int, int> v;
    DB_K(h, dbk_field_layout(fld, &v.first, &v.second, h->task, -1));
    if (v.first < 0 || v.second < 0 || v.first + v.second > DB_IMAGE_MAX) DB_INTERNAL(h);
    it = l.fields.emplace(fld, v).first;
  }
  e = {fld, it->second.first, it->second.second};
  return it->second;
}

}  // namespace

int db__fld_off_slow(db_handle_t* h, int fld80) {
  return field(h, fld80).first;
}

int db__fld_len(db_handle_t* h, int fld80) {
  return field(h, fld80).second;
}

namespace {

// A value that does not fit its 32-bit place: the strings table is full for
// this schema.  The update may only be abandoned; nothing is truncated.
[[noreturn]] void too_wide(db_handle_t* h) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_STR_TABLE_FULL, h->db_dir ? h->db_dir : "<unknown>");
  if (h->trans_kind == 2) h->trans_doomed = 1;
  db__err_abort_call();
}

}  // namespace

uint64_t db__get_fld(db_handle_t* h, const uint8_t* img, int fld80) {
  const std::pair<int, int> f = field(h, fld80);
  return f.second == 4 ? db__get32(img + f.first) : db__get64(img + f.first);
}

void db__put_fld(db_handle_t* h, uint8_t* img, int fld80, uint64_t v) {
  const std::pair<int, int> f = field(h, fld80);
  if (f.second != 4) {
    db__put64(img + f.first, v);
    return;
  }
  if (v > UINT32_MAX) too_wide(h);
  db__put32(img + f.first, (uint32_t)v);
}

void db__put_sid(db_handle_t* h, uint8_t* p, uint64_t v) {
  if (DB_SID_BYTES == 8) {
    db__put64(p, v);
    return;
  }
  if (v > UINT32_MAX) too_wide(h);
  db__put32(p, (uint32_t)v);
}

int db__rec_len(db_handle_t* h, int rec80) {
  int rec = DB_REC(h, rec80);
  db_layout_t& l = layout_of(h);
  auto it = l.recs.find(rec);
  if (it != l.recs.end()) return it->second;
  int n = 0;
  DB_K(h, dbk_rec_layout(rec, &n, h->task, -1));
  return l.recs.emplace(rec, n).first->second;
}

int db__layout_check(db_handle_t* h) {
  static const int used80[] = {DB_REC_AREA1, DB_REC_AREA2, DB_REC_DBINFO, DB_REC_STRFREE,
                               DB_REC_STR,   DB_REC_OBJ,   DB_REC_WKOBJ,  DB_REC_LOCK,
                               DB_REC_ATTR,  DB_REC_PVOB,  DB_REC_VOB};
  for (int rec : used80) {
    if (DB_IS_54(h) && (rec == DB_REC_PVOB || rec == DB_REC_VOB)) continue;
    int n = 0;
    if (dbk_rec_layout(DB_REC(h, rec), &n, h->task, -1) || n > DB_IMAGE_MAX) {
      imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INTERNAL_ERROR, DB__UNIT, __LINE__);
      return 1;
    }
  }
  // The dictionary of another engine's schema (string ids of the other
  // width) does not describe these files: the kernel refuses it.
  int off = 0, len = 0;
  if (dbk_field_layout(DB_FLD_STR_ID, &off, &len, h->task, -1) || len != DB_SID_BYTES) {
    dbk_report_error(DBK_ERR_INCOMPAT, 43, "string ids of %d bytes; this engine keeps %d", len,
                     DB_SID_BYTES);
    return 1;
  }
  return 0;
}

void db__layout_forget(db_handle_t* h) {
  delete h->layout;
  h->layout = nullptr;
  h->fld_places = nullptr;
  // The places of records go with the task whose files they lie in.
  db__obj_memo_forget(h);
}
