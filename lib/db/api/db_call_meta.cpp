// db_call_meta.cpp - the tvdb call rows of labels, symbolic links and the
// other metadata families.  Scan rows keep their cursor ids in the driver's
// slots (0 to 63) and print cursor=, count= and one id= per result.
#include <string>

#include "db_call_rows.h"

namespace {

int32_t* slot_of(db_call_ctx& c, int32_t slot) {
  if (slot < 0 || slot > 63) return nullptr;
  if ((size_t)slot >= c.cursors.size()) c.cursors.resize((size_t)slot + 1, 0);
  return &c.cursors[(size_t)slot];
}

int32_t scan_out(int32_t st, int32_t* cur, const db_dbid_t* out, int32_t n, std::string& o) {
  if (st) return st;
  put(o, "cursor", *cur);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) put(o, "id", out[i]);
  return st;
}

// ---- labels and symbolic links ----

int32_t c_label_apply(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_label_apply(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1]);
}
int32_t c_label_remove(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_label_remove(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1]);
}
int32_t c_label_lookup(db_call_ctx& c, const int32_t* a, std::string& o) {
  // label_lookup TYPE SCOPE SKIP_CKOUTS
  db_dbid_t v = 0;
  int32_t several = 0;
  int32_t st = db_label_lookup(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], a[2], &v, &several);
  if (st == 0) {
    put(o, "ver", v);
    put(o, "several", several);
  }
  return st;
}
int32_t c_ver_labels(db_call_ctx& c, const int32_t* a, std::string& o) {
  // ver_labels SLOT VER MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_ver_next_labels(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_label_vers(db_call_ctx& c, const int32_t* a, std::string& o) {
  // label_vers SLOT TYPE SCOPE SKIP_CKOUTS MAX
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[4] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_label_next_vers(c.h, (db_dbid_t)a[1], (db_dbid_t)a[2], a[3], cur, a[4], out, &n);
  return scan_out(st, cur, out, n, o);
}
int32_t c_slink_set(db_call_ctx& c, const int32_t* a, std::string&) {
  // slink_set SLINK TEXT
  return db_slink_set_text(c.h, (db_dbid_t)a[0], c.w.size() > 1 ? c.w[1].c_str() : "");
}
int32_t c_slink_get(db_call_ctx& c, const int32_t* a, std::string& o) {
  // slink_get SLINK SIZE
  if (a[1] < 0 || a[1] > 4096) return DB_ST_FAIL;
  std::string buf((size_t)a[1] + 1, '\0');
  int32_t st = db_slink_get_text(c.h, (db_dbid_t)a[0], a[1], buf.data());
  if (st == 0) o += " text=" + std::string(buf.c_str());
  return st;
}

const db_call_row meta_rows[] = {
    {"label_apply", 2, 2, true, c_label_apply},
    {"label_remove", 2, 2, true, c_label_remove},
    {"label_lookup", 3, 3, true, c_label_lookup},
    {"ver_labels", 3, 3, true, c_ver_labels},
    {"label_vers", 5, 5, true, c_label_vers},
    {"slink_set", 2, 2, true, c_slink_set, true},
    {"slink_get", 2, 2, true, c_slink_get},
};

}  // namespace

const db_call_row* db__call_meta_rows(size_t* count) {
  *count = sizeof meta_rows / sizeof meta_rows[0];
  return meta_rows;
}
