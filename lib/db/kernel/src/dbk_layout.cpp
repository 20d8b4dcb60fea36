// dbk_layout.cpp - where a record type's fields lie in its record image, as
// the dictionary says.  The storage layers take every field's place from
// here instead of assuming a layout of their own.
#include "dbk_int.h"

int dbk_rec_layout(int rec, int* image_len, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  int ra;
  if ((rc = dbk__check_rec(rec, &ra))) return rc;
  if (!image_len) return dbk__err(DBK_ERR_INVPTR, 700);
  const dbk__rec& r = task->recs[ra];
  *image_len = r.nfields < 0 ? 0 : r.length - r.data_off;
  return 0;
}

int dbk_field_layout(int field, int* image_off, int* length, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  int fa;
  if ((rc = dbk__check_field(field, &fa))) return rc;
  if (!image_off || !length) return dbk__err(DBK_ERR_INVPTR, 701);
  const dbk__field& f = task->fields[fa];
  // A compound key is built from its components; it has no place of its own.
  if (f.type == 'k') return dbk__err(DBK_ERR_ISCOMKEY, 702);
  const dbk__rec& r = task->recs[f.rec];
  *image_off = f.offset - r.data_off;
  *length = f.len;
  return 0;
}
