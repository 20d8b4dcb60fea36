// db__view.cpp - the references other records hold on a view record
// (view_rec, record type 10054; schema 54: 10036): view_dbid (54000,
// unique key) at 0, view_ref_count (54004) at 32.
#include "db/db_kinds.h"
#include "db__rec.h"

#define DB__UNIT "lib/db/db__view"

namespace {
enum { F_VIEW_DBID = 54000, F_VIEW_REFS = 54004 };

void adjust(db_handle_t* h, db_dbid_t view, int delta) {
  db__img v(h);
  db_inhibit_scope defer;
  DBR_LOAD(v, F_VIEW_DBID, view);
  int32_t count = v.i32(F_VIEW_REFS) + delta;
  if (count < 0) DB_INTERNAL(h);
  v.set(F_VIEW_REFS, (uint32_t)count);
  DBR_WRITE(v);
}
}  // namespace

void db__view_add_ref_80(db_handle_t* h, db_dbid_t view) { adjust(h, view, 1); }
void db__view_drop_ref_80(db_handle_t* h, db_dbid_t view) { adjust(h, view, -1); }
void db__view_add_ref_54(db_handle_t* h, db_dbid_t view) { adjust(h, view, 1); }
void db__view_drop_ref_54(db_handle_t* h, db_dbid_t view) { adjust(h, view, -1); }
