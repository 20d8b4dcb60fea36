// dbk_rec.cpp - records, fields, record-type scans and the current record.
//
// Record slot (slot size of the record type's file; little-endian):
//   OFFSET            SIZE      DESCRIPTION
//   0                 i16       type word: bits 0-13 record type, bit 14 lock
//                               flag (never set, always masked); a deleted
//                               slot holds the complement (negative)
//   2                 8         the record's own address; in a deleted slot
//                               the next slot of the delete chain
//   10                4         creation timestamp   (timestamped types only)
//   14                4         update timestamp     (timestamped types only)
//   10 or 18          as needed optional-key bitmap: key k is bit 0x80>>(k%8)
//                               of byte k/8
//   dictionary        24 or 28  owner pointers of the sets the type owns
//   dictionary        24        member pointers of the sets it belongs to
//   data offset..len            data fields (the record image)
#include <algorithm>

#include "dbk_int.h"

// Fields of a record type: its own fields and the compound keys after them.
static int dbk__rec_field_end(int rec) {
  const dbk_task_t* t = dbk__cur;
  const dbk__rec& r = t->recs[rec];
  const dbk__db& db = t->dbs[t->cur_db];
  if (r.nfields < 0) return r.first_field;  // the system record has no fields
  int end = r.first_field + r.nfields;
  while (end < db.fields.start + db.fields.count && t->fields[end].type == 'k' &&
         t->fields[end].rec == rec)
    end++;
  return end;
}

int dbk__opt_bitmap_off(const dbk__rec& r) {
  return (r.flags & 1) ? 18 : 10;
}

bool dbk__opt_bit(const uint8_t* slot, const dbk__rec& r, const dbk__field& f) {
  int k = DBK_FLD_OPTNUM(f.flags) - 1;
  return (slot[dbk__opt_bitmap_off(r) + k / 8] & (0x80 >> (k % 8))) != 0;
}

void dbk__opt_set(uint8_t* slot, const dbk__rec& r, const dbk__field& f, bool on) {
  int k = DBK_FLD_OPTNUM(f.flags) - 1;
  uint8_t& b = slot[dbk__opt_bitmap_off(r) + k / 8];
  if (on)
    b |= (uint8_t)(0x80 >> (k % 8));
  else
    b &= (uint8_t) ~(0x80 >> (k % 8));
}

bool dbk__key_stored(const uint8_t* slot, const dbk__rec& r, const dbk__field& f) {
  if (f.key == 'n') return false;
  return DBK_FLD_OPTNUM(f.flags) == 0 || dbk__opt_bit(slot, r, f);
}

// Absolute record type of a slot's type word, or -1 when it is not one of the
// current database's types.
static int dbk__slot_rec(const uint8_t* slot, dbk_addr_t a) {
  int16_t tw = dbk__geti16(slot);
  if (tw < 0) return -1;
  int rel = tw & DBK_TYPE_MASK;
  const dbk__db& db = dbk__db_cur();
  if (rel >= db.recs.count) return -1;
  // A type kept in another file would be read with that file's record
  // length: a damaged slot, refused like an unknown type.
  int file;
  if (dio__file_of_addr(a, &file) || dbk__cur->recs[db.recs.start + rel].file != file) return -1;
  return db.recs.start + rel;
}

static void dbk__set_utime(uint8_t* slot, const dbk__rec& r) {
  if (r.flags & 1) dbk__put32(slot + DBK_SLOT_UTIME, dio__timestamp(r.file));
}

// The group field a group member belongs to, -1 when none.
static int dbk__group_of(int fld) {
  const dbk_task_t* t = dbk__cur;
  if (!(t->fields[fld].flags & DBK_FLD_GROUPMEM)) return -1;
  int g = fld - 1;
  while (g >= 0 && (t->fields[g].flags & DBK_FLD_GROUPMEM)) g--;
  return (g >= 0 && t->fields[g].type == 'g') ? g : -1;
}

// The stored form of a value: one-dimensional character fields are strings
// (nothing after the terminator is kept), everything else is bytes.
static void dbk__stored_form(const dbk__field& f, const uint8_t* value, uint8_t* out) {
  if (f.type == 'c' && f.dims[0] != 0 && f.dims[1] == 0) {
    size_t n = strnlen((const char*)value, f.len);
    memcpy(out, value, n);
    memset(out + n, 0, f.len - n);
  } else {
    memcpy(out, value, f.len);
  }
}

// ---- create ----

int dbk_rec_create(int rec, const void* image, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  int ra;
  if ((rc = dbk__check_rec(rec, &ra))) return rc;
  if (!image) return dbk__err(DBK_ERR_INVPTR, 200);
  const dbk__rec& r = task->recs[ra];
  dbk__db& db = dbk__db_cur();
  int fend = dbk__rec_field_end(ra);
  // A slot image built aside, so keys are built the same way as from disk.
  // Calls never overlap, so one scratch buffer serves every create.
  static std::vector<uint8_t> tmp;
  if ((int)tmp.size() < r.length) tmp.resize(r.length);
  memset(tmp.data(), 0, r.data_off);
  memcpy(&tmp[r.data_off], image, r.length - r.data_off);
  uint8_t kv[DBK_MAX_KEY_LEN];
  for (int f = r.first_field; f < fend; f++) {
    const dbk__field& fd = task->fields[f];
    if (fd.key != 'u' || DBK_FLD_OPTNUM(fd.flags)) continue;
    dbk__key_build(f, tmp.data(), kv);
    bool found;
    if ((rc = dbk__key_lookup(f, kv, &found))) return rc;
    if (found) return dbk__ret(DBK_DUPLICATE);
  }
  uint64_t sno;
  if ((rc = dio_alloc_slot(r.file, &sno))) return rc;
  dbk_addr_t addr = DBK_ADDR_MAKE(r.file - db.files.start, sno);
  dbk__held h;
  if ((rc = h.get(addr, true))) {
    dio_free_slot(r.file, sno);  // not yet typed: goes back to the chain
    return rc;
  }
  uint8_t* s = h.s;
  memset(s, 0, r.length);
  dbk__put16(s, (uint16_t)(ra - db.recs.start));
  dbk__put64(s + DBK_SLOT_ADDR, addr);
  if (r.flags & 1) {
    uint32_t ts = dio__timestamp(r.file);
    dbk__put32(s + DBK_SLOT_CTIME, ts);
    dbk__put32(s + DBK_SLOT_UTIME, ts);
  }
  memcpy(s + r.data_off, image, r.length - r.data_off);
  for (int f = r.first_field; f < fend; f++) {
    const dbk__field& fd = task->fields[f];
    if (fd.key == 'n' || DBK_FLD_OPTNUM(fd.flags)) continue;
    dbk__key_build(f, s, kv);
    rc = dbk__key_insert(f, kv, addr);
    if (rc) {
      // Take the entries stored so far out again, then the slot.
      for (int g = r.first_field; g < f; g++) {
        const dbk__field& gd = task->fields[g];
        if (gd.key == 'n' || DBK_FLD_OPTNUM(gd.flags)) continue;
        dbk__key_build(g, s, kv);
        dbk__key_delete(g, kv, addr);
      }
      dio_free_slot(r.file, sno);
      return dbk__ret(rc);
    }
  }
  task->cur_rec = addr;
  return dbk__ret(0);
}

// ---- read ----

// A record a key step landed on whose page is not cached: its slot read
// alone into buf (see dio_read_slot_alone).  1 when it is to be read
// through the cache.
static int dbk__step_slot(uint8_t* buf, int cap, uint8_t** s) {
  dbk_task_t* t = dbk__cur;
  int file;
  if (dio__file_of_addr(t->cur_rec, &file)) return 1;
  const dbk__file& f = t->files[file];
  if (f.type != 'd' || f.slot_size > cap || dio__pz_load(file)) return 1;
  uint64_t sno = DBK_ADDR_SLOT(t->cur_rec);
  if (sno == 0 || sno >= t->pz[file].next) return 1;
  if (dio_read_slot_alone(file, sno, buf, f.slot_size, dbk__step_scattered)) return 1;
  *s = buf;
  return 0;
}

int dbk_rec_read(void* image, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 201);
  uint8_t* s;
  uint8_t alone[1024];
  if ((task->cur_rec != task->step_rec || dbk__step_slot(alone, (int)sizeof alone, &s)) &&
      (rc = dio_get_slot(task->cur_rec, false, false, false, &s, nullptr, nullptr)))
    return rc;
  if (dbk__geti16(s) < 0) return dbk__ret(DBK_DELETED);
  int ra = dbk__slot_rec(s, task->cur_rec);
  if (ra < 0) return dbk__err(DBK_ERR_RECORD, 202);
  if (dbk__get64(s + DBK_SLOT_ADDR) != task->cur_rec) return dbk__err(DBK_ERR_ADDR, 203);
  const dbk__rec& r = task->recs[ra];
  if (image) memcpy(image, s + r.data_off, r.length - r.data_off);
  return 0;
}

// ---- field update (shared by rewrite and field write) ----

int dbk__set_resort(int set, dbk_addr_t rec);

static int dbk__key_replace(int fld, const uint8_t* oldv, const uint8_t* newv, dbk_addr_t addr) {
  int rc = dbk__key_delete(fld, oldv, addr);
  if (rc == DBK_NOT_FOUND)
    return dbk_report_error(DBK_ERR_KEYERR, 210, "entry of field %d missing", fld);
  if (rc) return rc;
  if ((rc = dbk__key_insert(fld, newv, addr))) {
    dbk__key_insert(fld, oldv, addr);  // keep the record findable as before
    return rc;
  }
  return 0;
}

namespace {

// Zeroed bytes for a field's or a slot's new form: on the stack at the
// usual sizes (a reload updates several fields per record), else the heap.
class scratch {
 public:
  explicit scratch(size_t n) : m_p(n <= sizeof m_buf ? m_buf : big(n)) {
    if (m_p == m_buf) memset(m_buf, 0, n);
  }
  // A copy of n bytes at from, with no zeroing first.
  scratch(size_t n, const uint8_t* from) : m_p(n <= sizeof m_buf ? m_buf : big(n)) {
    memcpy(m_p, from, n);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  uint8_t* data() { return m_p; }
  uint8_t& operator[](size_t i) { return m_p[i]; }

 private:
  uint8_t* big(size_t n) {
    m_heap.assign(n, 0);
    return m_heap.data();
  }
  uint8_t m_buf[512];
  std::vector<uint8_t> m_heap;
  uint8_t* m_p;
};

// Whether n bytes at a and b are equal; a field of a word or less is
// compared in place of a call (a rewrite compares every field).
inline bool same_bytes(const uint8_t* a, const uint8_t* b, int n) {
  switch (n) {
    case 1:
      return *a == *b;
    case 2:
      return dbk__get16(a) == dbk__get16(b);
    case 4:
      return dbk__get32(a) == dbk__get32(b);
    case 8:
      return dbk__get64(a) == dbk__get64(b);
    default:
      return memcmp(a, b, (size_t)n) == 0;
  }
}

}  // namespace

static int dbk__field_update_in(int fld, uint8_t* slot, const uint8_t* value, bool in_group);

int dbk__field_update(int fld, uint8_t* slot, int slot_ent, const uint8_t* value) {
  (void)slot_ent;
  return dbk__field_update_in(fld, slot, value, false);
}

// in_group: called for a member while its group is stored member by member;
// the group's own entry is then handled by the group.
static int dbk__field_update_in(int fld, uint8_t* slot, const uint8_t* value, bool in_group) {
  dbk_task_t* t = dbk__cur;
  const dbk__field& f = t->fields[fld];
  const dbk__rec& r = t->recs[f.rec];
  dbk_addr_t addr = dbk__get64(slot + DBK_SLOT_ADDR);
  uint8_t* old = slot + f.offset;
  scratch nv((size_t)f.len);
  if (f.type == 'c' && f.dims[0] == 0)
    nv[0] = value[0];
  else
    dbk__stored_form(f, value, nv.data());
  if (memcmp(old, nv.data(), f.len) == 0) return 0;
  int rc;
  uint8_t ko[DBK_MAX_KEY_LEN], kn[DBK_MAX_KEY_LEN];
  // A group without dimensions is stored member by member.
  if (f.type == 'g' && f.dims[0] == 0) {
    bool keyed = dbk__key_stored(slot, r, f);
    if (keyed) dbk__key_build(fld, slot, ko);
    for (int m = fld + 1; m < (int)t->fields.size() && (t->fields[m].flags & DBK_FLD_GROUPMEM) &&
                          t->fields[m].rec == f.rec;
         m++) {
      const dbk__field& mf = t->fields[m];
      if (mf.offset < f.offset || mf.offset + mf.len > f.offset + f.len) break;
      if ((rc = dbk__field_update_in(m, slot, nv.data() + (mf.offset - f.offset), true))) return rc;
    }
    if (keyed) {
      dbk__key_build(fld, slot, kn);
      if (memcmp(ko, kn, f.len) != 0) {
        if ((rc = dbk__key_replace(fld, ko, kn, addr))) return rc;
      }
    }
    return 0;
  }
  if (dbk__key_stored(slot, r, f)) {
    dbk__key_build(fld, slot, ko);
    scratch tmp((size_t)r.length, slot);
    memcpy(&tmp[f.offset], nv.data(), f.len);
    dbk__key_build(fld, tmp.data(), kn);
    if ((rc = dbk__key_replace(fld, ko, kn, addr))) return rc;
  }
  // A member of a keyed group: the group's entry follows the change.
  int g = (f.flags & DBK_FLD_GROUPMEM) ? dbk__group_of(fld) : -1;
  bool gkey = !in_group && g >= 0 && dbk__key_stored(slot, r, t->fields[g]);
  if (gkey) {
    dbk__key_build(g, slot, ko);
    rc = dbk__key_delete(g, ko, addr);
    if (rc)
      return rc == DBK_NOT_FOUND ? dbk_report_error(DBK_ERR_KEYERR, 212, "group key missing") : rc;
  }
  memcpy(old, nv.data(), f.len);
  if (gkey) {
    dbk__key_build(g, slot, kn);
    if ((rc = dbk__key_insert(g, kn, addr))) return rc;
  }
  if (f.flags & DBK_FLD_SORT) {
    for (const dbk__sort& so : t->sorts)
      if (so.field == fld && (rc = dbk__set_resort(so.set, addr))) return rc;
  }
  return 0;
}

// ---- rewrite ----

int dbk_rec_write(const void* image, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 220);
  if (!image) return dbk__err(DBK_ERR_INVPTR, 221);
  dbk__held h;
  if ((rc = h.get(task->cur_rec, true))) return rc;
  uint8_t* s = h.s;
  if (dbk__geti16(s) < 0) return dbk__ret(DBK_DELETED);
  int ra = dbk__slot_rec(s, task->cur_rec);
  if (ra < 0) return dbk__err(DBK_ERR_RECORD, 222);
  const dbk__rec& r = task->recs[ra];
  int fend = dbk__rec_field_end(ra);
  const uint8_t* img = (const uint8_t*)image;
  scratch nslot((size_t)r.length, s);
  memcpy(&nslot[r.data_off], img, r.length - r.data_off);
  uint8_t ko[DBK_MAX_KEY_LEN], kn[DBK_MAX_KEY_LEN];
  for (int f = r.first_field; f < fend; f++) {
    const dbk__field& fd = task->fields[f];
    if ((fd.flags & DBK_FLD_GROUPMEM) || fd.key != 'u' || !dbk__key_stored(s, r, fd)) continue;
    // A plain field's key is made of its own bytes alone: unchanged, no check.
    if (fd.type != 'k' && same_bytes(s + fd.offset, &nslot[fd.offset], fd.len)) continue;
    dbk__key_build(f, s, ko);
    dbk__key_build(f, nslot.data(), kn);
    if (dbk__field_cmp(f, ko, kn) == 0) continue;
    bool found;
    if ((rc = dbk__key_lookup(f, kn, &found))) return rc;
    if (found) return dbk__ret(DBK_DUPLICATE);
  }
  dbk_addr_t addr = task->cur_rec;
  for (int f = fend - 1; f >= r.first_field && !rc; f--) {
    const dbk__field& fd = task->fields[f];
    if (fd.flags & DBK_FLD_GROUPMEM) continue;
    if (fd.type == 'k') {
      if (!dbk__key_stored(s, r, fd)) continue;
      dbk__key_build(f, s, ko);
      dbk__key_build(f, nslot.data(), kn);
      if (memcmp(ko, kn, fd.len) != 0) rc = dbk__key_replace(f, ko, kn, addr);
    } else {
      const uint8_t* v = img + (fd.offset - r.data_off);
      // A field whose stored form is its bytes as given, and which holds
      // them already, is left alone as its update would leave it.
      const bool as_given = fd.type != 'c' || (fd.dims[0] == 0 && fd.len == 1);
      if (!as_given || !same_bytes(s + fd.offset, v, fd.len))
        rc = dbk__field_update(f, s, h.ent, v);
    }
  }
  if (!rc) dbk__set_utime(s, r);
  dio_mark_changed(h.ent);
  task->cur_rec = addr;
  return dbk__ret(rc);
}

// ---- single fields ----

int dbk_field_read(int field, void* buf, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  int fa;
  if ((rc = dbk__check_field(field, &fa))) return rc;
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 230);
  if (!buf) return dbk__err(DBK_ERR_INVPTR, 231);
  uint8_t* s;
  if ((rc = dio_get_slot(task->cur_rec, false, false, false, &s, nullptr, nullptr))) return rc;
  if (dbk__geti16(s) < 0) return dbk__ret(DBK_DELETED);
  const dbk__field& f = task->fields[fa];
  if (dbk__slot_rec(s, task->cur_rec) != f.rec) return dbk__err(DBK_ERR_FIELD, 232);
  if (f.type == 'k') {
    uint8_t* out = (uint8_t*)buf;
    memset(out, 0, f.len);
    for (int c = f.offset; c < f.offset + f.ncomp; c++) {
      const dbk__cmpkey& ck = task->cmpkeys[c];
      const dbk__field& comp = task->fields[ck.comp_field];
      memcpy(out + ck.key_off, s + comp.offset, comp.len);
    }
  } else {
    memcpy(buf, s + f.offset, f.len);
  }
  return 0;
}

int dbk_field_write(int field, const void* value, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  int fa;
  if ((rc = dbk__check_field(field, &fa))) return rc;
  const dbk__field& f = task->fields[fa];
  if (f.type == 'k') return dbk__err(DBK_ERR_ISCOMKEY, 240);
  if (f.flags & DBK_FLD_COMPONENT) return dbk__err(DBK_ERR_COMKEY, 241);
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 242);
  if (!value) return dbk__err(DBK_ERR_INVPTR, 243);
  dbk__held h;
  if ((rc = h.get(task->cur_rec, true))) return rc;
  uint8_t* s = h.s;
  if (dbk__geti16(s) < 0) return dbk__ret(DBK_DELETED);
  if (dbk__slot_rec(s, task->cur_rec) != f.rec) return dbk__err(DBK_ERR_FIELD, 244);
  const dbk__rec& r = task->recs[f.rec];
  if (f.key == 'u' && dbk__key_stored(s, r, f)) {
    std::vector<uint8_t> tmp(s, s + r.length);
    dbk__stored_form(f, (const uint8_t*)value, &tmp[f.offset]);
    uint8_t ko[DBK_MAX_KEY_LEN], kn[DBK_MAX_KEY_LEN];
    dbk__key_build(fa, s, ko);
    dbk__key_build(fa, tmp.data(), kn);
    if (dbk__field_cmp(fa, ko, kn) != 0) {
      bool found;
      if ((rc = dbk__key_lookup(fa, kn, &found)) || found) return rc ? rc : dbk__ret(DBK_DUPLICATE);
    }
  }
  dbk_addr_t addr = task->cur_rec;
  rc = dbk__field_update(fa, s, h.ent, (const uint8_t*)value);
  if (!rc) dbk__set_utime(s, r);
  dio_mark_changed(h.ent);
  task->cur_rec = addr;
  return dbk__ret(rc);
}

// ---- delete ----

int dbk__delete_core() {
  dbk_task_t* t = dbk__cur;
  if (!t->cur_rec) return dbk__err(DBK_ERR_NOCR, 250);
  dbk_addr_t addr = t->cur_rec;
  dbk__held h;
  int file;
  int rc = h.get(addr, true, &file);
  if (rc) return rc;
  uint8_t* s = h.s;
  if (dbk__geti16(s) < 0) return dbk__ret(DBK_DELETED);
  int ra = dbk__slot_rec(s, addr);
  if (ra < 0) return dbk__err(DBK_ERR_RECORD, 251);
  const dbk__rec& r = t->recs[ra];
  if (r.nfields == -1) return dbk__err(DBK_ERR_DELSYS, 252);
  const dbk__db& db = dbk__db_cur();
  for (int si = db.sets.start; si < db.sets.start + db.sets.count; si++) {
    const dbk__set& st = t->sets[si];
    if (st.owner == ra && dbk__get64(s + st.owner_off) != 0) return dbk__err(DBK_ERR_HASMEM, 253);
    for (int m = st.first_member; m < st.first_member + st.nmembers; m++)
      if (t->members[m].rec == ra && dbk__get64(s + t->members[m].off) != 0)
        return dbk__err(DBK_ERR_ISMEM, 254);
  }
  int fend = dbk__rec_field_end(ra);
  uint8_t kv[DBK_MAX_KEY_LEN];
  for (int f = r.first_field; f < fend; f++) {
    if (!dbk__key_stored(s, r, t->fields[f])) continue;
    dbk__key_build(f, s, kv);
    rc = dbk__key_delete(f, kv, addr);
    if (rc == DBK_NOT_FOUND)
      rc = dbk_report_error(DBK_ERR_KEYERR, 255, "entry of field %d missing", f - db.fields.start);
    if (rc) return rc;
  }
  if (r.flags & 1) {
    uint32_t ts = dio__timestamp(r.file);
    dbk__put32(s + DBK_SLOT_CTIME, ts);
    dbk__put32(s + DBK_SLOT_UTIME, ts);
  }
  if ((rc = dio_free_slot(file, DBK_ADDR_SLOT(addr)))) return rc;
  for (dbk__setcur& c : t->setcur) {
    if (c.owner == addr) c.owner = 0;
    if (c.member == addr) c.member = 0;
  }
  dbk__keypos_gone(addr);
  t->cur_rec = 0;
  return dbk__ret(0);
}

int dbk_rec_disconnect_delete(dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 260);
  dbk_addr_t addr = task->cur_rec;
  uint8_t* s;
  if ((rc = dio_get_slot(addr, false, false, false, &s, nullptr, nullptr))) return rc;
  if (dbk__geti16(s) < 0) return dbk__ret(DBK_DELETED);
  int ra = dbk__slot_rec(s, addr);
  if (ra < 0) return dbk__err(DBK_ERR_RECORD, 261);
  if (task->recs[ra].nfields == -1) return dbk__err(DBK_ERR_DELSYS, 262);
  const dbk__db& db = dbk__db_cur();
  for (int si = db.sets.start; si < db.sets.start + db.sets.count; si++) {
    const dbk__set& st = task->sets[si];
    dbk__setcur saved = task->setcur[si];
    if (st.owner == ra) {
      task->setcur[si].owner = addr;
      task->setcur[si].member = 0;
      for (;;) {
        rc = dbk_set_find_first(DBK_SET_BASE + (si - db.sets.start), task, dbn);
        if (rc == DBK_END_OF_SET) break;
        if (rc < 0) return rc;
        rc = dbk__set_disconnect(si);
        if (rc < 0) return rc;
      }
      task->cur_rec = addr;
    }
    if (dbk__member_entry(si, ra) >= 0) {
      if ((rc = dio_get_slot(addr, false, false, false, &s, nullptr, nullptr))) return rc;
      int m = dbk__member_entry(si, ra);
      dbk_addr_t owner = dbk__get64(s + task->members[m].off);
      if (owner) {
        task->setcur[si].owner = owner;
        task->setcur[si].member = addr;
        rc = dbk__set_disconnect(si);
        if (rc < 0) return rc;
      }
    }
    task->cur_rec = addr;
    if (saved.owner == addr) {
      task->setcur[si] = dbk__setcur();
    } else {
      task->setcur[si].owner = saved.owner;
      task->setcur[si].member = saved.member == addr ? 0 : saved.member;
    }
  }
  return dbk__delete_core();
}

// ---- scans ----

// The next record of type ra from slot from made current and the scan's
// place; its image (image not null) read with dbk_rec_read's check of the
// slot's own address, from the page the scan holds.
static int dbk__scan_from(int ra, uint64_t from, void* image) {
  dbk_task_t* t = dbk__cur;
  dbk__db& db = dbk__db_cur();
  const dbk__rec& r = t->recs[ra];
  const dbk__file& f = t->files[r.file];
  int rc = dio__pz_load(r.file);
  if (rc) return rc;
  int rel = ra - db.recs.start;
  int fno = r.file - db.files.start;
  for (uint64_t sno = from; sno < t->pz[r.file].next; sno++) {
    uint64_t page = (sno - 1) / (uint64_t)f.slots + 1;
    dbk__pg pg;
    if ((rc = dio_get_page(r.file, page, false, false, &pg))) return rc;
    // Walk the rest of this page without going back to the cache.
    uint64_t last = std::min<uint64_t>(page * (uint64_t)f.slots, t->pz[r.file].next - 1);
    for (; sno <= last; sno++) {
      const uint8_t* s = pg.mem + 4 + ((sno - 1) % (uint64_t)f.slots) * (uint64_t)f.slot_size;
      int16_t tw = dbk__geti16(s);
      if (tw >= 0 && (tw & ~DBK_TYPE_LOCKBIT) == rel) {
        dbk_addr_t a = DBK_ADDR_MAKE(fno, sno);
        t->cur_rec = a;
        db.scan_rec = ra;
        db.scan_addr = a;
        if (!image) return 0;
        if (dbk__get64(s + DBK_SLOT_ADDR) != a) return dbk__err(DBK_ERR_ADDR, 203);
        memcpy(image, s + r.data_off, r.length - r.data_off);
        return 0;
      }
    }
    sno = last;
  }
  return dbk__ret(DBK_NOT_FOUND);
}

int dbk_rec_scan_first_read(int rec, void* image, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  int ra;
  if ((rc = dbk__check_rec(rec, &ra))) return rc;
  dbk__db& db = dbk__db_cur();
  db.scan_rec = ra;
  db.scan_addr = 0;
  return dbk__scan_from(ra, 1, image);
}

int dbk_rec_scan_first(int rec, dbk_task_t* task, int dbn) {
  return dbk_rec_scan_first_read(rec, nullptr, task, dbn);
}

int dbk_rec_scan_next_read(void* image, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  dbk__db& db = dbk__db_cur();
  if (db.scan_rec < 0) return dbk__err(DBK_ERR_NOCRTYPE, 270);
  return dbk__scan_from(db.scan_rec, DBK_ADDR_SLOT(db.scan_addr) + 1, image);
}

int dbk_rec_scan_next(dbk_task_t* task, int dbn) {
  return dbk_rec_scan_next_read(nullptr, task, dbn);
}

// ---- currency ----

int dbk_cur_get_addr(dbk_addr_t* addr, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (!addr) return dbk__err(DBK_ERR_INVPTR, 280);
  *addr = task->cur_rec;
  if (!task->cur_rec) return dbk__ret(DBK_ERR_NOCR);  // no message: an expected answer
  return 0;
}

// The slot of a live or deleted record at a nonzero address of a data file,
// or the error that names why the address holds none.
static int dbk__addr_slot(dbk_addr_t addr, dbk_task_t* task, uint8_t** s) {
  int file;
  if (dio__file_of_addr(addr, &file) || task->files[file].type != 'd')
    return dbk__err(DBK_ERR_ADDR, 281);
  int rc = dio__pz_load(file);
  if (rc) return rc;
  uint64_t sno = DBK_ADDR_SLOT(addr);
  if (sno == 0 || sno >= task->pz[file].next) return dbk__err(DBK_ERR_ADDR, 282);
  return dio__get_slot_in(file, sno, false, false, s, nullptr);
}

int dbk_cur_set_addr(const dbk_addr_t* addr, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (!addr || !*addr) {
    task->cur_rec = 0;
    return 0;
  }
  uint8_t* s;
  if ((rc = dbk__addr_slot(*addr, task, &s))) return rc;
  if (dbk__geti16(s) < 0) {
    task->cur_rec = 0;
    return dbk__ret(DBK_ERR_ADDR);
  }
  task->cur_rec = *addr;
  return 0;
}

int dbk_cur_get_type(int* rec, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (!rec) return dbk__err(DBK_ERR_INVPTR, 290);
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 291);
  uint8_t* s;
  if ((rc = dio_get_slot(task->cur_rec, false, false, false, &s, nullptr, nullptr))) return rc;
  int16_t tw = dbk__geti16(s);
  if (tw < 0) return dbk__ret(DBK_DELETED);
  if (dbk__slot_rec(s, task->cur_rec) < 0) return dbk__err(DBK_ERR_RECORD, 292);
  *rec = DBK_RECORD_BASE + (tw & ~DBK_TYPE_LOCKBIT);
  return 0;
}

// ---- reading a record at an address ----

// A guessed address read quietly: only a live record of the wanted type
// there is taken.
int dbk_rec_read_if(const dbk_addr_t* addr, int rec, void* image, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (!addr) return dbk__err(DBK_ERR_INVPTR, 290);
  int ra;
  if ((rc = dbk__check_rec(rec, &ra))) return rc;
  int file;
  if (!*addr || dio__file_of_addr(*addr, &file) || task->files[file].type != 'd')
    return dbk__ret(DBK_NOT_FOUND);
  if ((rc = dio__pz_load(file))) return rc;
  const uint64_t sno = DBK_ADDR_SLOT(*addr);
  if (sno == 0 || sno >= task->pz[file].next) return dbk__ret(DBK_NOT_FOUND);
  uint8_t* s;
  if ((rc = dio__get_slot_in(file, sno, false, false, &s, nullptr))) return rc;
  if (dbk__slot_rec(s, *addr) != ra || dbk__get64(s + DBK_SLOT_ADDR) != *addr)
    return dbk__ret(DBK_NOT_FOUND);
  task->cur_rec = *addr;
  const dbk__rec& r = task->recs[ra];
  if (image) memcpy(image, s + r.data_off, r.length - r.data_off);
  return 0;
}

// dbk_cur_set_addr, dbk_cur_get_type and dbk_rec_read in one entry with one
// lookup of the slot: readers that walk many addresses pay for one call a
// record.  Each failure answers as the first of the three that would fail.
int dbk_rec_read_at(const dbk_addr_t* addr, int* rec, void* image, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (!rec) return dbk__err(DBK_ERR_INVPTR, 290);
  if (!addr || !*addr) {
    task->cur_rec = 0;
    return dbk__err(DBK_ERR_NOCR, 291);
  }
  uint8_t* s;
  if ((rc = dbk__addr_slot(*addr, task, &s))) return rc;
  int16_t tw = dbk__geti16(s);
  if (tw < 0) {
    task->cur_rec = 0;
    return dbk__ret(DBK_ERR_ADDR);
  }
  task->cur_rec = *addr;
  int ra = dbk__slot_rec(s, *addr);
  if (ra < 0) return dbk__err(DBK_ERR_RECORD, 292);
  *rec = DBK_RECORD_BASE + (tw & ~DBK_TYPE_LOCKBIT);
  if (dbk__get64(s + DBK_SLOT_ADDR) != *addr) return dbk__err(DBK_ERR_ADDR, 203);
  const dbk__rec& r = task->recs[ra];
  if (image) memcpy(image, s + r.data_off, r.length - r.data_off);
  return 0;
}
