// dbk_inspect.cpp - the inspection entry points of dbk/dbk_inspect.h: the
// merged dictionary of one database renumbered from its own tables' starts,
// page zero, and copies of slots and pages taken through the page cache.
// Nothing here changes a page: a checker reading a damaged file gets wrong
// bytes at worst, never a read outside a page.
#include "dbk_int.h"

namespace {

// The entry check of an inspection call: the task's database dbn.
int inspect_enter(dbk_task_t* task, int dbn, const dbk__db** db) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  *db = &dbk__db_cur();
  return 0;
}

int check_file(const dbk__db& db, int file, int msgno, int* abs) {
  if (file < 0 || file >= db.files.count) return dbk__err(DBK_ERR_ADDR, msgno);
  *abs = db.files.start + file;
  return 0;
}

int check_field(const dbk__db& db, int field, int msgno, int* abs) {
  if (field < 0 || field >= db.fields.count) return dbk__err(DBK_ERR_FIELD, msgno);
  *abs = db.fields.start + field;
  return 0;
}

}  // namespace

int dbk_inspect_dict(dbk_dict_info* out, dbk_task_t* task, int dbn) {
  const dbk__db* db;
  int rc = inspect_enter(task, dbn, &db);
  if (rc) return rc;
  if (!out) return dbk__err(DBK_ERR_INVPTR, 800);
  const dbk_task_t* t = task;
  *out = dbk_dict_info();
  out->name = db->name;
  out->page_size = db->page_size;
  for (int i = 0; i < db->files.count; i++) {
    const dbk__file& f = t->files[db->files.start + i];
    out->files.push_back({f.name, f.type, f.slots, f.slot_size, f.page_size});
  }
  for (int i = 0; i < db->recs.count; i++) {
    const dbk__rec& r = t->recs[db->recs.start + i];
    out->recs.push_back({r.file - db->files.start, r.length, r.data_off,
                         r.first_field - db->fields.start, r.nfields, (r.flags & 1) != 0});
  }
  for (int i = 0; i < db->fields.count; i++) {
    const dbk__field& f = t->fields[db->fields.start + i];
    dbk_field_info fi;
    fi.rec = f.rec - db->recs.start;
    fi.type = f.type;
    fi.key = f.key;
    fi.len = f.len;
    for (int d = 0; d < 3; d++) fi.dims[d] = f.dims[d];
    fi.flags = f.flags;
    if (f.key != 'n') {
      fi.key_file = f.keyfile - db->files.start;
      fi.key_number = f.keynum;
    }
    if (f.type == 'k') {
      fi.first_comp = f.offset - db->cmpkeys.start;
      fi.ncomp = f.ncomp;
    } else {
      fi.offset = f.offset;
    }
    out->fields.push_back(fi);
  }
  for (int i = 0; i < db->cmpkeys.count; i++) {
    const dbk__cmpkey& c = t->cmpkeys[db->cmpkeys.start + i];
    out->cmpkeys.push_back({c.comp_field - db->fields.start, c.key_off, c.order});
  }
  for (int i = 0; i < db->sets.count; i++) {
    const dbk__set& s = t->sets[db->sets.start + i];
    out->sets.push_back({s.order, s.owner - db->recs.start, s.owner_off,
                         s.first_member - db->members.start, s.nmembers, (s.flags & 1) != 0});
  }
  for (int i = 0; i < db->members.count; i++) {
    const dbk__member& m = t->members[db->members.start + i];
    out->members.push_back(
        {m.rec - db->recs.start, m.off, m.first_sort - db->sorts.start, m.nsort});
  }
  for (int i = 0; i < db->sorts.count; i++)
    out->sort_fields.push_back(t->sorts[db->sorts.start + i].field - db->fields.start);
  return 0;
}

int dbk_inspect_page_zero(int file, dbk_page_zero_info* out, dbk_task_t* task, int dbn) {
  const dbk__db* db;
  int rc = inspect_enter(task, dbn, &db);
  if (rc) return rc;
  int fa = -1;
  if ((rc = check_file(*db, file, 801, &fa))) return rc;
  if (!out) return dbk__err(DBK_ERR_INVPTR, 802);
  if ((rc = dio__pz_load(fa))) return rc;
  const dbk__pz& z = task->pz[fa];
  *out = {z.next, z.dchain, z.tstamp};
  return 0;
}

int dbk_inspect_slot(dbk_addr_t addr, std::vector<uint8_t>* bytes, dbk_task_t* task, int dbn) {
  const dbk__db* db;
  int rc = inspect_enter(task, dbn, &db);
  if (rc) return rc;
  if (!bytes) return dbk__err(DBK_ERR_INVPTR, 803);
  uint8_t* s;
  int fa = -1;
  if ((rc = dio_get_slot(addr, false, false, false, &s, nullptr, &fa))) return rc;
  bytes->assign(s, s + task->files[fa].slot_size);
  return 0;
}

int dbk_inspect_page(int file, uint64_t page, std::vector<uint8_t>* bytes, dbk_task_t* task,
                     int dbn) {
  const dbk__db* db;
  int rc = inspect_enter(task, dbn, &db);
  if (rc) return rc;
  int fa = -1;
  if ((rc = check_file(*db, file, 804, &fa))) return rc;
  if (!bytes) return dbk__err(DBK_ERR_INVPTR, 805);
  if ((rc = dio__pz_load(fa))) return rc;
  // Pages in use: below the next page of a key file, those holding the
  // slots below the next slot of a data file.
  const dbk__file& f = task->files[fa];
  uint64_t next = task->pz[fa].next;
  uint64_t end = f.type == 'k' ? next : (next - 1 + (uint64_t)f.slots - 1) / (uint64_t)f.slots + 1;
  if (page < 1 || page >= end) return dbk__err(DBK_ERR_ADDR, 806);
  dbk__pg pg;
  if ((rc = dio_get_page(fa, page, false, false, &pg))) return rc;
  bytes->assign(pg.mem, pg.mem + f.page_size);
  return 0;
}

int dbk_inspect_key_value(int field, const uint8_t* slot, std::vector<uint8_t>* value,
                          dbk_task_t* task, int dbn) {
  const dbk__db* db;
  int rc = inspect_enter(task, dbn, &db);
  if (rc) return rc;
  int fa = -1;
  if ((rc = check_field(*db, field, 807, &fa))) return rc;
  if (!slot || !value) return dbk__err(DBK_ERR_INVPTR, 808);
  const dbk__field& f = task->fields[fa];
  if (!dbk__key_stored(slot, task->recs[f.rec], f)) return dbk__ret(DBK_NOT_FOUND);
  value->assign(f.len, 0);
  return dbk__key_build(fa, slot, value->data());
}

int dbk_inspect_key_cmp(int field, const uint8_t* a, const uint8_t* b, int* order, dbk_task_t* task,
                        int dbn) {
  const dbk__db* db;
  int rc = inspect_enter(task, dbn, &db);
  if (rc) return rc;
  int fa = -1;
  if ((rc = check_field(*db, field, 809, &fa))) return rc;
  if (!a || !b || !order) return dbk__err(DBK_ERR_INVPTR, 810);
  *order = dbk__field_cmp(fa, a, b);
  return 0;
}
