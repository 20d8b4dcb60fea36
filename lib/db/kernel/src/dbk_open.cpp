// dbk_open.cpp - opening and closing the databases of a task.
//
// Open modes (first letter of the mode string):
//   s  shared through the lock manager         open mode 1
//   x  exclusive, registered with the manager  open mode 2
//   o n t  one-user, activity file checked     open mode 2
//   c  one-user without the activity-file check
// In 's' and 'x' the open registers its files with the lock manager, which
// may hand it a recovery duty first (dbk_lmc.cpp); 's' also builds the lock
// tables (dbk_lock.cpp).
#include "dbk_int.h"

bool dbk__user_id_in_use(const dbk_task_t* self, const std::string& id);
void dbk__lk_drop(void);  // dbk_lock.cpp

// Key positions of the last closed task.  A later open takes this table
// over, its entries and their room, and resets only the parts of an entry
// that say where it stands (state, depth, between, address).  The path and
// saved value of an entry are read only in a state that wrote them, so
// nothing from the earlier task can be seen.  A table the open has to make
// is null entries from untouched pages: a command that looks up a few keys
// pays for their entries only.
static dbk__keypos_table dbk__keypos_spare;

static void dbk__keypos_take(dbk_task_t* task) {
  size_t n = task->fields.size();
  if (task->keypos.empty()) task->keypos.swap(dbk__keypos_spare);
  if (task->keypos.size() > n) task->keypos.resize(n);
  const size_t kept = task->keypos.size(), room = task->keypos.capacity();
  task->keypos.resize(n);
  // Growing within the old capacity leaves in the new places the entries an
  // earlier task made there (cut from this table's blocks); a new block is
  // nulls.
  const size_t used = n <= room ? n : kept;
  for (size_t i = 0; i < used; i++) {
    dbk__keypos* k = task->keypos.at[i];
    if (!k) continue;
    k->state = 0;
    k->between = false;
    k->depth = 0;
    k->addr = 0;
    k->noted = false;
    k->found = false;
  }
  // The key calls' contexts, which give their fields' entries room, are made
  // again for this table.
  dbk__dict_changes++;
}

static void dbk__keypos_give(dbk_task_t* task) {
  if (task->keypos.size() > dbk__keypos_spare.size()) dbk__keypos_spare.swap(task->keypos);
  task->keypos.clear();
}

static int dbk__open_fail(int first_db, int rc) {
  dbk_task_t* t = dbk__cur;
  for (int f = 0; f < (int)t->files.size(); f++) dio_close(f);
  dio__drop_task_pages(t);
  dbk__trans_close();
  dbk__lk_drop();
  t->open_mode = 0;
  if (first_db <= 0) t->ctb.clear();
  dbk__dict_remove(first_db);
  dio__cache_free_if_unused();
  t->status = rc;
  return rc;
}

int dbk_open(const char* names, const char* mode, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (!names || !mode) return dbk__err(DBK_ERR_INVPTR, 50);
  if (!task->user_id.empty() && dbk__user_id_in_use(task, task->user_id))
    return dbk__err(DBK_ERR_DUPUSERID, 51);
  if (!task->dbs.empty() && (rc = dbk_close(task))) return rc;
  char letter = mode[0];
  switch (letter) {
    case 's':
    case 'x':
      task->use_lockmgr = true;
      break;
    case 'o':
    case 'n':
    case 't':
    case 'c':
      task->use_lockmgr = false;
      break;
    default:
      return dbk__err(DBK_ERR_LOCKVAL, 53);
  }
  task->mode_letter = letter;
  std::vector<std::pair<std::string, std::string>> list;
  if ((rc = dbk__read_env()) || (rc = dbk__parse_names(names, &list))) {
    task->use_lockmgr = true;
    return rc;
  }
  int first = (int)task->dbs.size();
  std::vector<std::string> dirs;
  try {
    for (auto& [dir, name] : list) {
      dbk__db db;
      db.dir = dir;
      db.name = name;
      task->dbs.push_back(db);
      dirs.push_back(dir);
    }
  } catch (...) {
    return dbk__open_fail(first, dbk__err(DBK_ERR_NOMEMORY, 54));
  }
  if ((rc = dbk__ctb_read())) return dbk__open_fail(first, rc);
  if ((rc = dbk__dict_open(dirs, first))) return dbk__open_fail(first, rc);
  if (letter == 's' && (rc = dbk_lock_tables_build())) return dbk__open_fail(first, rc);
  task->open_mode = letter == 's' ? 1 : 2;
  if ((rc = dio__cache_create())) return dbk__open_fail(first, rc);
  // Activity file, log and (without a lock manager) recovery, before anyone
  // reads a page.
  if ((rc = dbk__trans_open())) return dbk__open_fail(first, rc);
  if (task->use_lockmgr && (rc = dbk_lm_register(first))) return dbk__open_fail(first, rc);
  try {
    dbk__keypos_take(task);
  } catch (...) {
    return dbk__open_fail(first, dbk__err(DBK_ERR_NOMEMORY, 55));
  }
  return 0;
}

int dbk_close(dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (task->dbs.empty()) return 0;
  if (task->trans_id[0])
    rc = dbk_trans_abort(task);
  else
    rc = dio_flush();
  dio__drop_task_pages(task);
  for (int f = 0; f < (int)task->files.size(); f++) {
    int r = dio_close(f);
    if (r && !rc) rc = r;
  }
  dbk__lk_drop();
  dbk__trans_close();
  dbk__keypos_give(task);
  task->ctb.clear();
  dbk__dict_remove(0);
  task->oft.clear();
  task->nopen = 0;
  task->open_mode = 0;
  task->use_lockmgr = true;
  task->lm_hold_recdone = false;
  task->last_key_field = -1;
  dio__cache_free_if_unused();
  task->status = rc;
  return rc;
}
