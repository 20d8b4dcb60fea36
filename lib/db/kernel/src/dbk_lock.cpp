// dbk_lock.cpp - lock tables and lock requests of the shared open mode.
//
// Callers lock record types (10000 + n), sets (20000 + n) and key fields
// (30000 + n); the lock manager locks whole files.  Each item keeps the files
// it covers:
//   record type  its data file and the key file of each of its key fields
//   set          the data files of its owner and member record types
//   key field    its key file
// and each file keeps a lock count (see dbk_lock.h).  A group of items is
// turned into one LM_LOCK request in which each file appears once with the
// strongest letter any item needs and that the task does not hold already.
// Letters only move up inside a transaction ('f' -> 'r' -> 'i' -> 'w', or to
// 'x'); the end of the transaction brings them down again.
//
// In the exclusive and one-user modes every operation here succeeds at once.
#include <algorithm>

#include "dbk_lock.h"

namespace {

struct lk__undo {
  dbk__lkitem* item;
  char state;
  char prev;
  bool keep;
  bool kept;  // this call raised the item's keep counts
};

bool lk__shared() {
  return dbk__cur->open_mode == 1 && dbk__cur->lk && dbk__cur->lk->tables;
}

void lk__add_file(std::vector<int>& files, int f) {
  if (f >= 0 && std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
}

// Merges one file of an item being locked with `letter` into the request.
void lk__merge(dbk__lk* lk, int f, char letter) {
  const dbk__lkfile& lf = lk->files[f];
  for (lm_lock_pair& p : lk->req) {
    if (p.file_id != lf.lmid) continue;
    if (p.letter == 'r' || letter == 'x' || (p.letter == 'i' && letter == 'w')) p.letter = letter;
    return;
  }
  if (lf.excl > 0) return;
  bool add = lf.count == 0 || (lf.count > 0 && (letter == 'w' || letter == 'i')) ||
             (lf.count == -2 && letter == 'w') || letter == 'x';
  if (add) lk->req.push_back({lf.lmid, (int16_t)letter});
}

// At most `count` entries, one per item of a group: a group of a few items
// (the usual) needs no allocation.
template <class T, size_t N>
struct lk__list {
  T local[N];
  std::vector<T> big;
  T* p = local;
  size_t n = 0;
  lk__list() = default;
  lk__list(const lk__list&) = delete;
  lk__list& operator=(const lk__list&) = delete;
  void reserve(size_t count) {
    if (count > N) big.resize(count), p = big.data();
  }
  void push_back(const T& v) { p[n++] = v; }
  T* begin() { return p; }
  T* end() { return p + n; }
};

using lk__undo_list = lk__list<lk__undo, 16>;

void lk__undo_all(lk__undo_list& undo) {
  for (lk__undo* it = undo.end(); it-- != undo.begin();) {
    if (it->kept)
      for (int f : dbk__cur->lk->files_of(*it->item)) dbk__cur->lk->files[f].keep--;
    it->item->state = it->state;
    it->item->prev = it->prev;
    it->item->keep = it->keep;
  }
}

void lk__reposition_keys() {
  dbk_task_t* t = dbk__cur;
  for (int f = 0; f < (int)t->files.size(); f++)
    if (t->files[f].type == 'k') dbk__keypos_reset_file(f);
}

void lk__clear_reply(dbk__lk* lk) {
  lk->reply.status = 0;
  lk->reply.files.clear();
  lk->reply.recover_path.clear();
}

}  // namespace

int dbk_lock_tables_build(void) {
  dbk_task_t* t = dbk__cur;
  dbk__lk* lk = dbk__lk_get();
  if (!lk) return dbk__err(DBK_ERR_NOMEMORY, 102);
  try {
    lk->files.resize(t->files.size());
    lk->recs.assign(t->recs.size(), dbk__lkitem());
    lk->sets.assign(t->sets.size(), dbk__lkitem());
    lk->keys.assign(t->fields.size(), dbk__lkitem());
    lk->held.clear();
    lk->held.reserve(lk->recs.size() + lk->sets.size() + lk->keys.size());
    lk->item_files.clear();
    lk->item_files.reserve(2 * (lk->recs.size() + lk->sets.size()) + lk->keys.size());
    std::vector<int> files;
    auto put = [&](dbk__lkitem& item) {
      std::sort(files.begin(), files.end());
      item.first = static_cast<uint32_t>(lk->item_files.size());
      item.count = static_cast<uint32_t>(files.size());
      lk->item_files.insert(lk->item_files.end(), files.begin(), files.end());
      files.clear();
    };
    for (int r = 0; r < (int)t->recs.size(); r++) {
      const dbk__rec& rec = t->recs[r];
      lk__add_file(files, rec.file);
      for (int i = 0; i < rec.nfields; i++) {
        const dbk__field& fd = t->fields[rec.first_field + i];
        if (fd.key != 'n') lk__add_file(files, fd.keyfile);
      }
      put(lk->recs[r]);
    }
    for (int s = 0; s < (int)t->sets.size(); s++) {
      const dbk__set& set = t->sets[s];
      lk__add_file(files, t->recs[set.owner].file);
      for (int m = 0; m < set.nmembers; m++)
        lk__add_file(files, t->recs[t->members[set.first_member + m].rec].file);
      put(lk->sets[s]);
    }
    // A key field covers its key file alone; other fields cover none.
    for (int k = 0; k < (int)t->fields.size(); k++) {
      dbk__lkitem& item = lk->keys[k];
      item.first = static_cast<uint32_t>(lk->item_files.size());
      item.count = t->fields[k].key != 'n';
      if (item.count) lk->item_files.push_back(t->fields[k].keyfile);
    }
    lk->req.reserve(t->files.size());
    lk->freereq.reserve(t->files.size());
  } catch (...) {
    return dbk__err(DBK_ERR_NOMEMORY, 103);
  }
  lk->tables = true;
  return 0;
}

// A journaling task learns from the journal's tail which pages the writers
// before it changed.  Every writer of a shared database journals its
// transactions (roll-forward could otherwise write older journaled bytes
// over an unjournaled change), so the tail names every changed page.
static void lk__watch_journal(dbk_task_t* t, dbk__lk* lk) {
  size_t n = t->files.size();
  if (lk->jpages.size() != n) {
    lk->jpages.assign(n, {});
    lk->jwhole.assign(n, 1);
  }
  bool all = true;
  std::vector<dbk_tjf_range_t> ranges;
  // Changed pages reach the journal as they leave the cache for the log.
  const uint32_t journaled = DBK_OPT_JOURNAL | DBK_OPT_TRANS_LOG;
  if ((t->options & journaled) == journaled && t->dur) {
    t->dur->options = t->options;
    int saved = t->status;
    if (dbk_tjf_watch(t->dur, &lk->jwatch, &ranges, &all) != 0) all = true;
    t->status = saved;
  } else {
    lk->jwatch.valid = false;
  }
  if (all) {
    std::fill(lk->jwhole.begin(), lk->jwhole.end(), 1);
    return;
  }
  for (const dbk_tjf_range_t& r : ranges) {
    if (r.file < 0 || (size_t)r.file >= n || lk->jwhole[r.file]) continue;
    uint64_t ps = (uint64_t)t->files[r.file].page_size;
    uint64_t last = r.len ? (r.off + r.len - 1) / ps : r.off / ps;
    std::vector<uint64_t>& pages = lk->jpages[r.file];
    for (uint64_t p = r.off / ps; p <= last; p++) pages.push_back(p);
    // A file left unlocked for long gathers more than its drop would save.
    if (pages.size() > 4096) {
      lk->jwhole[r.file] = 1;
      pages.clear();
    }
  }
}

// Drops what another writer may have changed in file f since the task last
// looked: the pages the journal named, or all of them.
static void lk__invalidate(dbk__lk* lk, int f) {
  if ((size_t)f >= lk->jwhole.size() || lk->jwhole[f]) {
    dio_invalidate_file(f);
  } else {
    std::vector<uint64_t>& pages = lk->jpages[f];
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    dio_invalidate_pages(f, pages);
  }
  if ((size_t)f < lk->jwhole.size()) {
    lk->jwhole[f] = 0;
    lk->jpages[f].clear();
  }
}

int dbk_lock_apply_file_times(void) {
  dbk_task_t* t = dbk__cur;
  dbk__lk* lk = t->lk.get();
  if (!lk || lk->reply.files.empty()) return 0;
  bool scanned = false;
  for (const lm_file_time& ft : lk->reply.files) {
    int f = 0;
    while (f < (int)lk->files.size() && lk->files[f].lmid != ft.file_id) f++;
    if (f == (int)lk->files.size() || ft.file_id == 0)
      return dbk_report_error(DBK_ERR_SYSERR, 123, "lock reply names file id %d", ft.file_id);
    dbk__lkfile& lf = lk->files[f];
    // Pages cached while the file was unlocked may predate another task's
    // change; while the task holds a lock nobody else can have written.
    if (lf.count == 0 && lf.excl == 0 && lf.seen < ft.change_time) {
      if (!scanned) {
        scanned = true;
        lk__watch_journal(t, lk);
      }
      lk__invalidate(lk, f);
    }
    lf.seen = lk->reply.clock;
  }
  return 0;
}

int dbk_lock_group(int count, const dbk_lock_item_t* items, dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (task->open_mode != 1) return 0;
  dbk__lk* lk = task->lk.get();
  if (!lk || !lk->tables) return dbk__err(DBK_ERR_SYSERR, 108);
  if (count < 0 || (count > 0 && !items)) return dbk__err(DBK_ERR_INVPTR, 108);
  const dbk__db& db = dbk__db_cur();
  bool in_trans = task->trans_id[0] != 0;
  lk->req.clear();
  lk__undo_list undo;
  lk__list<std::pair<dbk__lkitem*, char>, 16> group;
  try {
    undo.reserve((size_t)count);
    group.reserve((size_t)count);
  } catch (...) {
    return dbk__err(DBK_ERR_NOMEMORY, 108);
  }
  auto fail = [&](int code, int msgno) {
    lk__undo_all(undo);
    lk->req.clear();
    return dbk__err(code, msgno);
  };

  for (int i = 0; i < count; i++) {
    int num = items[i].item;
    char letter = items[i].lock;
    dbk__lkitem* it;
    if (num >= DBK_KEY_BASE) {
      int n = num - DBK_KEY_BASE;
      if (n >= db.fields.count) return fail(DBK_ERR_FIELD, 109);
      it = &lk->keys[db.fields.start + n];
    } else if (num >= DBK_SET_BASE) {
      int n = num - DBK_SET_BASE;
      if (n >= db.sets.count) return fail(DBK_ERR_SET, 110);
      it = &lk->sets[db.sets.start + n];
    } else if (num >= DBK_RECORD_BASE) {
      int n = num - DBK_RECORD_BASE;
      if (n >= db.recs.count) return fail(DBK_ERR_RECORD, 111);
      // A static file is read without locks and never written.
      if ((task->recs[db.recs.start + n].flags & 0x2) &&
          (letter == 'i' || letter == 'w' || letter == 'x'))
        return fail(DBK_ERR_STATIC, 112);
      it = &lk->recs[db.recs.start + n];
    } else {
      return fail(DBK_ERR_INVNUM, 113);
    }

    char s = it->state;
    bool kept = false;
    switch (letter) {
      case 'r':
        if (s != 'f') return fail(DBK_ERR_NOTFREE, 116);
        break;
      case 'i':
        if (!in_trans) return fail(DBK_ERR_NOTRANS, 120);
        if (s != 'f' && s != 'r') return fail(DBK_ERR_NOTFREE, 118);
        break;
      case 'w':
        if (!in_trans) return fail(DBK_ERR_NOTRANS, 117);
        if (s != 'f' && s != 'i' && s != 'r') return fail(DBK_ERR_NOTFREE, 119);
        break;
      case 'x':
        if (s != 'f' && s != 'r') return fail(DBK_ERR_NOTFREE, 121);
        break;
      case 'k':
        if (!in_trans) return fail(DBK_ERR_NOTRANS, 114);
        if (s == 'f') return fail(DBK_ERR_NOTLOCKED, 115);
        if (s == 'x') continue;
        kept = true;
        break;
      default:
        return fail(DBK_ERR_LOCKVAL, 122);
    }
    if (!it->held) {
      lk->held.push_back(it);
      it->held = true;
    }
    undo.push_back({it, it->state, it->prev, it->keep, kept});
    if (kept) {
      for (int f : lk->files_of(*it)) lk->files[f].keep++;
      it->keep = true;
      continue;
    }
    it->prev = s;
    it->state = letter;
    group.push_back({it, letter});
    for (int f : lk->files_of(*it)) {
      if (lk->files[f].lmid == 0) return fail(DBK_ERR_SYSERR, 124);
      lk__merge(lk, f, letter);
    }
  }

  lk__clear_reply(lk);
  if (!lk->req.empty() && (rc = dbk_lock_send_request())) {
    lk__undo_all(undo);
    return dbk__ret(rc);
  }
  int status = lk->reply.status;
  if (status == LM_ST_REFUSED || status == LM_ST_NO_ROOM) {
    lk__undo_all(undo);
    return dbk__ret(DBK_UNAVAILABLE);
  }
  if (status != 0) {
    lk__undo_all(undo);
    return dbk_report_error(DBK_ERR_SYSERR, 125, "lock reply status %d", status);
  }
  // The journal's transaction starts with its first granted file lock; the
  // header that start reads under the journal's lock also serves the look at
  // what other writers changed, which then need not read it again.
  bool start = !lk->reply.files.empty() && in_trans;
  int start_rc = 0;
  if (start) {
    if (task->dur) task->dur->tjf_hdr_keep = 1;
    start_rc = dbk_tjf_start();
  }
  rc = dbk_lock_apply_file_times();
  if (task->dur) task->dur->tjf_hdr_keep = task->dur->tjf_hdr_kept = 0;
  if (rc) {
    lk__undo_all(undo);
    return rc;
  }
  for (auto& [it, letter] : group) {
    for (int f : lk->files_of(*it)) {
      dbk__lkfile& lf = lk->files[f];
      switch (letter) {
        case 'r':
          if (lf.count >= 0) lf.count++;
          break;
        case 'w':
          lf.count = -1;
          break;
        case 'i':
          if (lf.count >= 0) lf.count = -2;
          break;
        case 'x':
          lf.excl++;
          if (it->prev == 'r') lf.count--;
          break;
      }
    }
  }
  if (start_rc) {
    if (start_rc == DBK_ERR_TJF) dbk_lm_checkpoint();
    return dbk__ret(start_rc);
  }
  return 0;
}

int dbk_lock_send_free(void) {
  dbk_task_t* t = dbk__cur;
  dbk__lk* lk = t->lk.get();
  if (!lk || lk->freereq.empty()) return 0;
  if (lk->freereq.size() > t->files.size()) return dbk__err(DBK_ERR_SYSERR, 137);
  int rc = dbk_lm_free();
  if (rc) return rc == DBK_ERR_NETERR ? dbk__err(rc, 512) : dbk__ret(rc);
  return 0;
}

void dbk__lock_reset_items(void) {
  dbk__lk* lk = dbk__cur->lk.get();
  if (!lk) return;
  size_t n = 0;
  for (dbk__lkitem* it : lk->held) {
    if (it->keep)
      it->state = 'r';
    else if (it->state != 'x')
      it->state = 'f';
    it->keep = false;
    it->held = it->state != 'f';
    if (it->held) lk->held[n++] = it;
  }
  lk->held.resize(n);
}

int dbk_lock_free_database(int dbn) {
  dbk_task_t* t = dbk__cur;
  if (!lk__shared()) return 0;
  dbk__lk* lk = t->lk.get();
  int first = 0, end = (int)t->files.size();
  if (dbn >= 0) {
    if (dbn >= (int)t->dbs.size()) return dbk__err(DBK_ERR_DBN, 138);
    first = t->dbs[dbn].files.start;
    end = first + t->dbs[dbn].files.count;
  }
  lk->freereq.clear();
  for (int f = first; f < end; f++) {
    dbk__lkfile& lf = lk->files[f];
    if (lf.count == 0) continue;
    lf.count = 0;
    if (lf.excl == 0) lk->freereq.push_back(lf.lmid);
  }
  int rc = dbk_lock_send_free();
  if (dbn < 0) {
    dbk__lock_reset_items();
    lk__reposition_keys();
  }
  return rc;
}

int dbk_lock_free_all(dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (task->dbs.empty()) return dbk__err(DBK_ERR_DBOPEN, 135);
  if (task->open_mode != 1) return 0;
  if (task->trans_id[0]) return dbk__err(DBK_ERR_TRFREE, 136);
  return dbk_lock_free_database(-1);
}

int dbk_lock_promote(void) {
  dbk_task_t* t = dbk__cur;
  if (!lk__shared()) return 0;
  dbk__lk* lk = t->lk.get();
  lk->req.clear();
  lk->freereq.clear();
  for (const dbk__lkfile& lf : lk->files)
    if (lf.count == -2) lk->req.push_back({lf.lmid, (int16_t)'w'});
  if (lk->req.empty()) return 0;
  lk__clear_reply(lk);
  int rc = dbk_lock_send_request();
  if (rc) return rc;
  int status = lk->reply.status;
  if (status == LM_ST_REFUSED || status == LM_ST_NO_ROOM) return dbk__ret(DBK_UNAVAILABLE);
  if (status != 0) return dbk_report_error(DBK_ERR_SYSERR, 124, "lock reply status %d", status);
  if ((rc = dbk_lock_apply_file_times())) return rc;
  for (dbk__lkfile& lf : lk->files)
    if (lf.count == -2) lf.count = -1;
  for (dbk__lkitem* it : lk->held)
    if (it->state == 'i') it->state = 'w';
  return 0;
}

int dbk_lock_end_trans(void) {
  dbk_task_t* t = dbk__cur;
  if (!lk__shared()) return 0;
  dbk__lk* lk = t->lk.get();
  lk->req.clear();
  lk->freereq.clear();
  for (dbk__lkfile& lf : lk->files) {
    if (lf.excl > 0) {
      lf.count = lf.keep;
    } else if (lf.count == -1) {
      lf.count = lf.keep;
      if (lf.keep > 0)
        lk->req.push_back({lf.lmid, (int16_t)'r'});
      else
        lk->freereq.push_back(lf.lmid);
    } else if (lf.count != 0) {
      lf.count = lf.keep;
      if (lf.keep == 0) lk->freereq.push_back(lf.lmid);
    }
    lf.keep = 0;
  }
  lk__clear_reply(lk);
  int rc = dbk_lock_send_request();
  if (!rc && lk->reply.status == 0) rc = dbk_lock_apply_file_times();
  int rf = dbk_lock_send_free();
  int rt = dbk__lm_flush();
  if (rt) dbk__err(rt, 514);
  dbk__lock_reset_items();
  lk__reposition_keys();
  return rc ? rc : rf ? rf : rt;
}

int dbk_lock_abort_keep(void) {
  dbk__lk* lk = dbk__cur->lk.get();
  if (!lk__shared()) return 0;
  for (dbk__lkfile& lf : lk->files) lf.keep = 0;
  for (dbk__lkitem* it : lk->held) it->keep = false;
  return 0;
}

int dbk__lock_check(int file, bool change, int msgno) {
  dbk_task_t* t = dbk__cur;
  if (!lk__shared()) return 0;
  const dbk__lkfile& lf = t->lk->files[file];
  if (!change) {
    if (lf.count == 0 && lf.excl == 0 && !(t->files[file].flags & 0x2))
      return dbk__err(DBK_ERR_NOTLOCKED, msgno);
    return 0;
  }
  if (lf.excl > 0) return 0;
  if (!t->trans_id[0]) return dbk__err(DBK_ERR_NOTRANS, msgno);
  // Intent locks write too: the changes stay in the transaction log until
  // the commit has promoted them to write locks.
  if (lf.count >= 0) return dbk__err(DBK_ERR_NOTLOCKED, msgno);
  return 0;
}

void dbk__lk_drop(void) {
  dbk_task_t* t = dbk__cur;
  if (!t->lk) return;
  int saved = t->status;
  if (t->lk->registered)
    dbk_lm_deregister(-1);
  else
    dbk_lm_disconnect();
  t->lk.reset();
  t->status = saved;
}
