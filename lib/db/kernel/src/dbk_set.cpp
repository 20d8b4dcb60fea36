// dbk_set.cpp - sets: owner and member pointers, connect and disconnect in
// every set order, navigation and the per-set currency.
//
// Owner pointer (in owner records at the set's owner-pointer offset):
//   OFFSET  SIZE  DESCRIPTION
//   0       8     member count (unsigned)
//   8       8     address of the first member, 0 when empty
//   16      8     address of the last member, 0 when empty
//   24      4     set timestamp (timestamped sets only)
// Member pointer (in member records at the member entry's offset):
//   0       8     owner address, 0 when not connected
//   8       8     previous member, 0 for the first
//   16      8     next member, 0 for the last
// (named DBK_OWNER_* and DBK_MEMBER_* in dbk/dbk_inspect.h, for tvdb check)
#include <algorithm>

#include "dbk_int.h"

namespace {

// Absolute record type of the live slot at address a; -1 when deleted, not
// a type of this database, or a type kept in another file (a damaged slot
// must not be read with another file's record length).
int slot_rec(const uint8_t* s, dbk_addr_t a) {
  int16_t tw = dbk__geti16(s);
  const dbk__db& db = dbk__db_cur();
  if (tw < 0 || (tw & DBK_TYPE_MASK) >= db.recs.count) return -1;
  int ra = db.recs.start + (tw & DBK_TYPE_MASK);
  int file;
  if (dio__file_of_addr(a, &file) || dbk__cur->recs[ra].file != file) return -1;
  return ra;
}

}  // namespace

int dbk__member_entry(int set, int rec) {
  const dbk__set& st = dbk__cur->sets[set];
  for (int m = st.first_member; m < st.first_member + st.nmembers; m++)
    if (dbk__cur->members[m].rec == rec) return m;
  return -1;
}

int dbk__find_member_entry(int set, int rec) {
  return dbk__member_entry(set, rec);
}

static int dbk__set_enter(int set, dbk_task_t* task, int dbn, int* sa) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  return dbk__check_set(set, sa);
}

// Compares record r (being placed) with member m by the set's sort fields.
static int dbk__sort_cmp(int set, const uint8_t* r, int rrec, const uint8_t* m, int mrec) {
  const dbk_task_t* t = dbk__cur;
  int er = dbk__member_entry(set, rrec), em = dbk__member_entry(set, mrec);
  if (er < 0 || em < 0) return 0;
  const dbk__member& a = t->members[er];
  const dbk__member& b = t->members[em];
  int n = std::min(a.nsort, b.nsort);
  for (int i = 0; i < n; i++) {
    int fr = t->sorts[a.first_sort + i].field, fm = t->sorts[b.first_sort + i].field;
    const dbk__field& f = t->fields[fr];
    const dbk__field& g = t->fields[fm];
    // The member's field is read with the placed record's length; pad a
    // shorter one so the comparison stays inside it.
    std::vector<uint8_t> mv(f.len, 0);
    memcpy(mv.data(), m + g.offset, std::min(f.len, g.len));
    int c = dbk__field_cmp(fr, r + f.offset, mv.data());
    if (c) return c;
  }
  return 0;
}

static int dbk__set_stamp(const dbk__set& st, uint8_t* op) {
  if (st.flags & 1) dbk__put32(op + DBK_OWNER_STAMP, dio__timestamp(dbk__cur->recs[st.owner].file));
  return 0;
}

// Sets one 8-byte link of a member pointer in another record.
static int dbk__set_link(dbk_addr_t a, int set, int which, dbk_addr_t v) {
  dbk__held h;
  int rc = h.get(a, true);
  if (rc) return rc;
  int ra = slot_rec(h.s, a);
  int m = ra < 0 ? -1 : dbk__member_entry(set, ra);
  if (m < 0)
    return dbk_report_error(DBK_ERR_SYSERR, 300, "set chain reaches a record outside the set");
  dbk__put64(h.s + dbk__cur->members[m].off + which, v);
  return 0;
}

int dbk__set_connect(int set) {
  dbk_task_t* t = dbk__cur;
  const dbk__set& st = t->sets[set];
  dbk__setcur& cur = t->setcur[set];
  if (!t->cur_rec) return dbk__err(DBK_ERR_NOCR, 301);
  if (!cur.owner) return dbk__err(DBK_ERR_NOCO, 302);
  dbk_addr_t ra = t->cur_rec, oa = cur.owner;
  dbk__held r, o;
  int rc;
  if ((rc = r.get(ra, true))) return rc;
  int rrec = slot_rec(r.s, ra);
  if (rrec < 0) return dbk__ret(DBK_DELETED);
  int me = dbk__member_entry(set, rrec);
  if (me < 0) return dbk__err(DBK_ERR_BADMEM, 303);
  uint8_t* mp = r.s + t->members[me].off;
  if (dbk__get64(mp + DBK_MEMBER_OWNER) != 0) return dbk__err(DBK_ERR_ISOWNED, 304);
  if ((rc = o.get(oa, true))) return rc;
  if (slot_rec(o.s, oa) != st.owner)
    return dbk_report_error(DBK_ERR_SYSERR, 305, "current owner of the wrong type");
  uint8_t* op = o.s + st.owner_off;
  uint64_t count = dbk__get64(op + DBK_OWNER_COUNT);
  dbk_addr_t first = dbk__get64(op + DBK_OWNER_FIRST), last = dbk__get64(op + DBK_OWNER_LAST);
  dbk_addr_t prev = 0, next = 0;
  if (count == 0 || first == 0) {
    if (first != 0 || last != 0 || count != 0)
      return dbk_report_error(DBK_ERR_SYSERR, 306, "owner pointer inconsistent");
  } else {
    dbk_addr_t ref = cur.member;  // insert after this one; 0 = at the front
    switch (st.order) {
      case 'a':
      case 'd': {
        ref = 0;
        dbk_addr_t m = first;
        for (uint64_t steps = 0; m; steps++) {
          if (steps > count)
            return dbk_report_error(DBK_ERR_SYSERR, 307, "set chain longer than its count");
          uint8_t* ms;
          if ((rc = dio_get_slot(m, false, false, false, &ms, nullptr, nullptr))) return rc;
          int mrec = slot_rec(ms, m);
          int mm = mrec < 0 ? -1 : dbk__member_entry(set, mrec);
          if (mm < 0)
            return dbk_report_error(DBK_ERR_SYSERR, 308,
                                    "set chain reaches a record outside the set");
          int c = dbk__sort_cmp(set, r.s, rrec, ms, mrec);
          if ((st.order == 'a' && c < 0) || (st.order == 'd' && c > 0)) break;
          ref = m;
          m = dbk__get64(ms + t->members[mm].off + DBK_MEMBER_NEXT);
        }
        break;
      }
      case 'l':
        ref = last;
        break;
      case 'n':
        break;
      case 'f':
        ref = 0;
        break;
      default:
        return dbk_report_error(DBK_ERR_SYSERR, 309, "set order '%c'", st.order);
    }
    if (ref) {
      // The reference must be a member of this occurrence.
      uint8_t* rs;
      if ((rc = dio_get_slot(ref, false, false, false, &rs, nullptr, nullptr))) return rc;
      int rr = slot_rec(rs, ref);
      int rm = rr < 0 ? -1 : dbk__member_entry(set, rr);
      if (rm < 0 || dbk__get64(rs + t->members[rm].off) != oa)
        return dbk_report_error(DBK_ERR_NOCM, 310, "current member is not in this occurrence");
      prev = ref;
      next = dbk__get64(rs + t->members[rm].off + DBK_MEMBER_NEXT);
    } else {
      prev = 0;
      next = first;
    }
  }
  if (prev) {
    if ((rc = dbk__set_link(prev, set, DBK_MEMBER_NEXT, ra))) return rc;
  } else {
    first = ra;
  }
  if (next) {
    if ((rc = dbk__set_link(next, set, DBK_MEMBER_PREV, ra))) return rc;
  } else {
    last = ra;
  }
  // The record and owner stay held, so these pointers are still valid.
  dbk__put64(op + DBK_OWNER_COUNT, count + 1);
  dbk__put64(op + DBK_OWNER_FIRST, first);
  dbk__put64(op + DBK_OWNER_LAST, last);
  dbk__set_stamp(st, op);
  dio_mark_changed(o.ent);
  dbk__put64(mp + DBK_MEMBER_OWNER, oa);
  dbk__put64(mp + DBK_MEMBER_PREV, prev);
  dbk__put64(mp + DBK_MEMBER_NEXT, next);
  dio_mark_changed(r.ent);
  cur.member = ra;
  return 0;
}

int dbk__set_disconnect(int set) {
  dbk_task_t* t = dbk__cur;
  const dbk__set& st = t->sets[set];
  dbk__setcur& cur = t->setcur[set];
  if (!cur.owner) return dbk__err(DBK_ERR_NOCO, 320);
  if (!cur.member) return dbk__err(DBK_ERR_NOCM, 321);
  dbk_addr_t ma = cur.member, oa = cur.owner;
  dbk__held m, o;
  int rc;
  if ((rc = m.get(ma, true))) return rc;
  int mrec = slot_rec(m.s, ma);
  if (mrec < 0) return dbk__ret(DBK_DELETED);
  int me = dbk__member_entry(set, mrec);
  if (me < 0) return dbk__err(DBK_ERR_BADMEM, 322);
  uint8_t* mp = m.s + t->members[me].off;
  dbk_addr_t owner = dbk__get64(mp + DBK_MEMBER_OWNER);
  if (owner == 0) return dbk__ret(DBK_ERR_NOTCON);
  if (owner != oa) return dbk__err(DBK_ERR_NOTCON, 323);
  dbk_addr_t prev = dbk__get64(mp + DBK_MEMBER_PREV), next = dbk__get64(mp + DBK_MEMBER_NEXT);
  if ((rc = o.get(oa, true))) return rc;
  if (slot_rec(o.s, oa) != st.owner)
    return dbk_report_error(DBK_ERR_SYSERR, 324, "current owner of the wrong type");
  uint8_t* op = o.s + st.owner_off;
  uint64_t count = dbk__get64(op + DBK_OWNER_COUNT);
  if (count == 0) return dbk_report_error(DBK_ERR_SYSERR, 325, "member of an empty set");
  if (next) {
    if ((rc = dbk__set_link(next, set, DBK_MEMBER_PREV, prev))) return rc;
  } else {
    dbk__put64(op + DBK_OWNER_LAST, prev);
  }
  if (prev) {
    if ((rc = dbk__set_link(prev, set, DBK_MEMBER_NEXT, next))) return rc;
  } else {
    dbk__put64(op + DBK_OWNER_FIRST, next);
  }
  dbk__set_stamp(st, op);
  dbk__put64(op + DBK_OWNER_COUNT, count - 1);
  dio_mark_changed(o.ent);
  memset(mp, 0, DBK_MEMBER_PTR_SIZE);
  dio_mark_changed(m.ent);
  t->cur_rec = ma;
  cur.member = next;
  return dbk__ret(next ? 0 : DBK_END_OF_SET);
}

// Moves a record to its place again after a sort field changed, leaving the
// set's currency as it was.
int dbk__set_resort(int set, dbk_addr_t rec) {
  dbk_task_t* t = dbk__cur;
  uint8_t* s;
  int rc = dio_get_slot(rec, false, false, false, &s, nullptr, nullptr);
  if (rc) return rc;
  int rr = slot_rec(s, rec);
  int me = rr < 0 ? -1 : dbk__member_entry(set, rr);
  if (me < 0) return 0;
  dbk_addr_t owner = dbk__get64(s + t->members[me].off);
  if (!owner) return 0;
  dbk__setcur saved = t->setcur[set];
  dbk_addr_t saved_cur = t->cur_rec;
  t->setcur[set].owner = owner;
  t->setcur[set].member = rec;
  rc = dbk__set_disconnect(set);
  if (rc >= 0) {
    t->cur_rec = rec;
    t->setcur[set].member = 0;
    rc = dbk__set_connect(set);
  }
  t->setcur[set] = saved;
  t->cur_rec = saved_cur;
  return rc < 0 ? rc : 0;
}

int dbk_set_connect(int set, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  return dbk__ret(dbk__set_connect(sa));
}

int dbk_set_disconnect(int set, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  return dbk__ret(dbk__set_disconnect(sa));
}

int dbk_set_find_first(int set, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  dbk__setcur& cur = task->setcur[sa];
  if (!cur.owner) return dbk__err(DBK_ERR_NOCO, 330);
  uint8_t* s;
  if ((rc = dio_get_slot(cur.owner, false, false, true, &s, nullptr, nullptr))) return rc;
  if (slot_rec(s, cur.owner) != task->sets[sa].owner)
    return dbk_report_error(DBK_ERR_SYSERR, 331, "current owner of the wrong type");
  dbk_addr_t first = dbk__get64(s + task->sets[sa].owner_off + DBK_OWNER_FIRST);
  if (!first) {
    cur.member = 0;
    return dbk__ret(DBK_END_OF_SET);
  }
  cur.member = first;
  task->cur_rec = first;
  return 0;
}

int dbk_set_find_next(int set, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  dbk__setcur& cur = task->setcur[sa];
  if (!cur.owner) return dbk__err(DBK_ERR_NOCO, 340);
  if (!cur.member) return dbk_set_find_first(set, task, dbn);
  uint8_t* s;
  if ((rc = dio_get_slot(cur.member, false, false, true, &s, nullptr, nullptr))) return rc;
  int mrec = slot_rec(s, cur.member);
  int me = mrec < 0 ? -1 : dbk__member_entry(sa, mrec);
  if (me < 0) return dbk__err(DBK_ERR_BADMEM, 341);
  dbk_addr_t next = dbk__get64(s + task->members[me].off + DBK_MEMBER_NEXT);
  if (!next) {
    cur.member = 0;
    return dbk__ret(DBK_END_OF_SET);
  }
  cur.member = next;
  task->cur_rec = next;
  return 0;
}

int dbk_set_find_owner(int set, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 350);
  uint8_t* s;
  if ((rc = dio_get_slot(task->cur_rec, false, false, true, &s, nullptr, nullptr))) return rc;
  int rrec = slot_rec(s, task->cur_rec);
  if (rrec < 0) return dbk__ret(DBK_DELETED);
  int me = dbk__member_entry(sa, rrec);
  if (me < 0) return dbk__err(DBK_ERR_BADMEM, 351);
  dbk_addr_t owner = dbk__get64(s + task->members[me].off);
  if (!owner) return dbk__err(DBK_ERR_NOTCON, 352);
  task->setcur[sa].owner = owner;
  task->setcur[sa].member = task->cur_rec;
  task->cur_rec = owner;
  return 0;
}

int dbk_set_owner_from_cur(int set, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 360);
  uint8_t* s;
  if ((rc = dio_get_slot(task->cur_rec, false, false, false, &s, nullptr, nullptr))) return rc;
  int rrec = slot_rec(s, task->cur_rec);
  if (rrec < 0) return dbk__ret(DBK_DELETED);
  if (rrec != task->sets[sa].owner) return dbk__err(DBK_ERR_BADOWN, 361);
  task->setcur[sa].owner = task->cur_rec;
  task->setcur[sa].member = 0;
  return 0;
}

int dbk_cur_from_set_owner(int set, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  if (!task->setcur[sa].owner) return dbk__err(DBK_ERR_NOCO, 370);
  task->cur_rec = task->setcur[sa].owner;
  return 0;
}

int dbk_set_member_from_cur(int set, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 380);
  uint8_t* s;
  if ((rc = dio_get_slot(task->cur_rec, false, false, false, &s, nullptr, nullptr))) return rc;
  int rrec = slot_rec(s, task->cur_rec);
  if (rrec < 0) return dbk__ret(DBK_DELETED);
  int me = dbk__member_entry(sa, rrec);
  if (me < 0) return dbk__err(DBK_ERR_BADMEM, 381);
  dbk_addr_t owner = dbk__get64(s + task->members[me].off);
  if (!owner) return dbk__err(DBK_ERR_NOTCON, 382);
  task->setcur[sa].owner = owner;
  task->setcur[sa].member = task->cur_rec;
  return 0;
}

int dbk_set_owner_from_member(int set, int member_set, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  int sb;
  if ((rc = dbk__check_set(member_set, &sb))) return rc;
  dbk_addr_t m = task->setcur[sb].member;
  if (!m) return dbk__err(DBK_ERR_NOCM, 390);
  uint8_t* s;
  if ((rc = dio_get_slot(m, false, false, false, &s, nullptr, nullptr))) return rc;
  if (slot_rec(s, m) != task->sets[sa].owner) return dbk__err(DBK_ERR_BADOWN, 391);
  task->setcur[sa].owner = m;
  task->setcur[sa].member = 0;
  return 0;
}

int dbk_set_count_members(int set, int32_t* count, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  if (!count) return dbk__err(DBK_ERR_INVPTR, 400);
  if (!task->setcur[sa].owner) return dbk__err(DBK_ERR_NOCO, 401);
  uint8_t* s;
  if ((rc = dio_get_slot(task->setcur[sa].owner, false, false, false, &s, nullptr, nullptr)))
    return rc;
  if (slot_rec(s, task->setcur[sa].owner) != task->sets[sa].owner)
    return dbk_report_error(DBK_ERR_SYSERR, 402, "current owner of the wrong type");
  *count = (int32_t)(uint32_t)dbk__get64(s + task->sets[sa].owner_off);
  return 0;
}

int dbk_set_is_member(int set, dbk_task_t* task, int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 410);
  uint8_t* s;
  if ((rc = dio_get_slot(task->cur_rec, false, false, false, &s, nullptr, nullptr))) return rc;
  int rrec = slot_rec(s, task->cur_rec);
  if (rrec < 0) return dbk__ret(DBK_DELETED);
  int me = dbk__member_entry(sa, rrec);
  if (me < 0) return dbk__err(DBK_ERR_BADMEM, 411);
  return dbk__ret(dbk__get64(s + task->members[me].off) ? 0 : DBK_END_OF_SET);
}

int dbk_set_get_currency(int set, dbk_addr_t* owner, dbk_addr_t* member, dbk_task_t* task,
                         int dbn) {
  int sa, rc = dbk__set_enter(set, task, dbn, &sa);
  if (rc) return rc;
  if (owner) *owner = task->setcur[sa].owner;
  if (member) *member = task->setcur[sa].member;
  return 0;
}
