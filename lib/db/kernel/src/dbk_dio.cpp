// dbk_dio.cpp - database files, page zero, slot and node allocation and the
// process-wide page cache.
//
// Page zero (first 28 bytes of page 0 of every file; little-endian):
//   OFFSET  SIZE  DATA FILE                         KEY FILE
//   0       8     delete-chain head slot, 0 empty   delete-chain head page, ~0 empty
//   8       8     next free slot (high-water mark)  next free node page
//   16      4     timestamp counter                 timestamp counter (0)
//   20      8     file id: two 32-bit words         same
//   28      19    "tvdbk Version 3.20" NUL, written only at creation
// The rest of page 0 is zero.
//
// Data page p >= 1:
//   OFFSET  SIZE            DESCRIPTION
//   0       4               time of the last write in place
//   4       slots x slot    record slots; slot s lies on page (s-1)/slots+1
//                           at 4 + ((s-1) mod slots) x slot size
//
// Page cache: two pools of buffers (data pages; overflow pages for the
// transaction log file).  Every entry is keyed by (task, file, page) and
// found through a hash of at least twice as many buckets as buffers (a
// power of two, so a find costs no division); a clock chooses the buffer to
// reuse.
// A reference gives a record page or a key leaf one pass of the clock and a
// key node above the leaves kKeyPasses: every find walks those nodes for the
// one leaf and record page it reads, so they are worth keeping longer (a
// node not touched again still leaves after that many passes).  A leaf a
// search from the root reached gets kFoundLeafPasses: finds scattered over
// a key come back to its leaves while the records they read stream through
// (a walk from leaf to leaf gives its leaves one pass).
// Held buffers are never reused; changed ones are written first.
//
// A task reading a file's pages one after another (the third miss in a row
// of the page after the last) reads the pages after it in the same call,
// outside transactions, up to what page zero says the file holds and the
// first page already cached, into buffers the clock reaches next that are
// free or clean, unheld and unreferenced.  A page read ahead is an ordinary
// cached page of its file with one pass of the clock: whatever drops the
// file's pages when another process changes it drops these too.
//
// Inside a transaction a changed page never overwrites its committed image:
// the clock passes changed pages over until the pool holds nothing else,
// after which a chosen one goes to the task's transaction log (pages the
// transaction created beyond what the file's log index holds go to their file).
// With the journal on, a buffer keeps the image it had before its first
// change in the transaction (its base) so that only the bytes that differ
// are journaled when the page leaves the cache.  A page the transaction
// created keeps no base (it is journaled whole), nor does one that was all
// zeros (it is journaled against a page of zeros), nor, past the first few
// (kBaseCopies), one that was unchanged at its first change: its base is
// read again when the page is journaled, from the log when the page was
// logged (each log image is the base of the changes after it), else from
// its file, whose committed image the transaction never overwrites.  Nor
// does one read back from the log and not changed since: that image is its
// base.  A page changed outside the transaction before always keeps a copy.
// (A labeling changes hundreds of key pages: a copy of each doubled the
// cache's memory.)
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <unordered_map>

#include "dbk/dbk_epoch.h"
#include "dbk_durable.h"
#include "dbk_fault.h"
#include "dbk_int.h"
#include "dbk_os.h"
#include "os/file.h"

bool dbk__any_task_open();
int dbk__lock_check(int file, bool change, int msgno);  // dbk_lock.cpp
int dbk__trans_log_batch(int mode);                     // dbk_trans.cpp

namespace {

constexpr uint8_t kKeyPasses = 32, kFoundLeafPasses = 8;
// Pages read in one call at most, and the share of the pool one call may take.
// A large pool streams a file in calls of up to 128 KiB: each call's cost
// beside its copy is that of a page (a listing's walk made 1,700 of them).
constexpr int kAheadMax = 32, kAheadShare = 8;
// The most pages written in place by one call.
constexpr int kWriteRun = 64;

struct cent {                  // lookup entry i uses buffer i
  dbk_task_t* task = nullptr;  // owner, null when free
  int file = -1;
  uint64_t page = 0;
  int next = -1;  // hash chain
};
struct cbuf {
  uint8_t ref = 0;       // passes of the clock left before reuse (set on reference)
  bool changed = false;  // must be written before reuse
  int hold = 0;          // pins
  uint64_t ovf_pos = 0;  // transaction-log position, 0 none
  uint8_t* mem = nullptr;
  int cap = 0;
  // journal: 0 unchanged in the transaction, 1 base valid, 2 journal whole page, 3 the base is
  // all zeros, 4 the base is the page's image in the log (ovf_pos) or else in its file (base not
  // used in 3 and 4)
  int jstate = 0;
  uint8_t* base = nullptr;  // image before the transaction's first change (jstate 1)
  bool base_own = false;    // base copied from a committed image: given back at a transaction's end
};
struct pool {
  int n = 0, nbuckets = 0;
  int shift = 64;  // bucket = hash >> shift (nbuckets = 2^(64 - shift))
  std::vector<cent> ent;
  std::vector<cbuf> buf;
  std::vector<int> bucket;
  int clock = -1;
  // The entry of the last request; -1 once that entry is dropped or reused,
  // so a request finding this entry asks again for the last page.
  int last_ent = -1;
};

// Never destroyed: a task still open at exit keeps its buffers through them.
pool& dpool = *new pool;
pool& opool = *new pool;
bool cache_exists = false;
int cfg_data = 16, cfg_ovf = 4;
int64_t st_requests = 0, st_hits = 0, st_reads = 0;
dbk_io_callback_t io_cb = nullptr;
void* io_ctx = nullptr;
std::vector<uint8_t> scratch;
std::vector<uint8_t> zeros;  // a page of zeros, the largest page size: the base of a new page
// Cache epochs are drawn from one count, so that no two tasks (nor one task
// before and after it is opened again) ever share a value.
uint64_t epoch_source = 0;
// Buffers holding a copy of their committed image as the base of a change
// (base_own), at most kBaseCopies at once.
constexpr int kBaseCopies = 8;
int base_copies = 0;

void free_base(cbuf& b) {
  if (b.base_own) base_copies--;
  b.base_own = false;
  free(b.base);
  b.base = nullptr;
}

inline int bucket_of(const pool& p, int file, uint64_t page) {
  uint64_t h = (page + ((uint64_t)(uint32_t)file << 40)) * 0x9E3779B97F4A7C15ull;
  return (int)(h >> p.shift);
}

// Buckets for n buffers: the smallest power of two of at least 2n.
void size_buckets(pool& p, int n) {
  int bits = 3;
  while ((1 << bits) < 2 * n && bits < 30) bits++;
  std::vector<int> b((size_t)1 << bits, -1);  // may throw: nothing changed yet
  p.bucket.swap(b);
  p.nbuckets = 1 << bits;
  p.shift = 64 - bits;
}

void unlink_ent(pool& p, int i) {
  cent& e = p.ent[i];
  if (!e.task) return;
  int b = bucket_of(p, e.file, e.page);
  int* link = &p.bucket[b];
  while (*link >= 0 && *link != i) link = &p.ent[*link].next;
  if (*link == i) *link = e.next;
  e = cent();
  if (p.last_ent == i) p.last_ent = -1;
}

void link_ent(pool& p, int i, dbk_task_t* t, int file, uint64_t page) {
  cent& e = p.ent[i];
  e.task = t;
  e.file = file;
  e.page = page;
  int b = bucket_of(p, file, page);
  e.next = p.bucket[b];
  p.bucket[b] = i;
}

int pool_create(pool& p, int n) {
  try {
    p.n = n;
    p.ent.assign(n, cent());
    p.buf.assign(n, cbuf());
    size_buckets(p, n);
  } catch (...) {
    return dbk__err(DBK_ERR_NOMEMORY, 100);
  }
  p.clock = -1;
  p.last_ent = -1;
  return 0;
}

void pool_free(pool& p) {
  for (cbuf& b : p.buf) free(b.mem), free_base(b);
  p = pool();
}

}  // namespace

// ---- files ----

static int dio__close_one() {
  dbk_task_t* t = dbk__cur;
  int n = (int)t->oft.size();
  for (int steps = 0; steps < 2 * n; steps++) {
    t->oft_clock = (t->oft_clock + 1) % n;
    dbk__oft& o = t->oft[t->oft_clock];
    if (o.file < 0) continue;
    if (o.used) {
      o.used = false;
      continue;
    }
    dio_close(o.file);
    return 1;
  }
  return 0;
}

// Files whose size a task learns again only when it needs it (after another
// process changed them): (task, file) pairs; size_pages holds only the pages
// the task itself wrote or read since.
static std::vector<std::pair<const dbk_task_t*, int>> size_unknown;

static bool dio__size_unknown(const dbk_task_t* t, int file, bool forget) {
  for (size_t i = 0; i < size_unknown.size(); i++)
    if (size_unknown[i].first == t && size_unknown[i].second == file) {
      if (forget) {
        size_unknown[i] = size_unknown.back();
        size_unknown.pop_back();
      }
      return true;
    }
  return false;
}

int dio__open_file(int file) {
  dbk_task_t* t = dbk__cur;
  dbk__file& f = t->files[file];
  if (f.fd >= 0) {
    t->oft[f.fd].used = true;
    return 0;
  }
  while (t->nopen >= t->max_open)
    if (!dio__close_one()) return dbk_report_error(DBK_ERR_NOFILE, 101, "%s", f.name);
  int fd;
  for (;;) {
    fd = open(f.name, O_RDWR | O_CLOEXEC);
    if (fd >= 0) break;
    if ((errno == EMFILE || errno == ENFILE) && dio__close_one()) continue;
    return dbk_report_error(DBK_ERR_NOFILE, 102, "%s", f.name);
  }
  try {
    if ((int)t->oft.size() <= fd) t->oft.resize(fd + 5);
  } catch (...) {
    close(fd);
    return dbk__err(DBK_ERR_NOMEMORY, 103);
  }
  t->oft[fd].file = file;
  t->oft[fd].used = true;
  struct stat st;
  f.size_pages = fstat(fd, &st) == 0 ? (uint64_t)st.st_size / (uint64_t)f.page_size : 0;
  dio__size_unknown(t, file, true);
  f.fd = fd;
  f.status = 'o';
  t->nopen++;
  return 0;
}

int dio_close(int file) {
  dbk_task_t* t = dbk__cur;
  dbk__file& f = t->files[file];
  if (f.fd < 0) return 0;
  dio__map_drop(f);
  f.map_refused = false;
  f.unmapped_reads = 0;
  int fd = f.fd;
  f.fd = -1;
  f.status = 'c';
  t->nopen--;
  if (fd < (int)t->oft.size()) t->oft[fd] = dbk__oft();
  int rc = 0;
  if ((f.flags & 0x1) && (t->options & DBK_OPT_FORCE_WRITE)) {
    if (os_fdatasync(fd) != 0) rc = dbk__err(DBK_ERR_WRITE, 104);
    f.flags &= ~0x1;
  }
  if (close(fd) != 0) {
    char line[DBK_FILE_NAME_LEN + 64];
    snprintf(line, sizeof line, "dio_close() of %s failed: %d", f.name, errno);
    dbk__plain_line(line);
    rc = dbk__err(DBK_ERR_WRITE, 105);
  }
  return rc;
}

void dio__close_all() {
  for (int i = 0; i < (int)dbk__cur->files.size(); i++) dio_close(i);
}

// ---- page zero ----

static int dio__pz_write(int file) {
  dbk_task_t* t = dbk__cur;
  int rc = dbk__trans_unjournaled_write();
  if (!rc) rc = dio__open_file(file);
  if (rc) return rc;
  dbk__pz& z = t->pz[file];
  uint8_t b[DBK_PZ_SIZE];
  dbk__put64(b, z.dchain);
  dbk__put64(b + 8, z.next);
  dbk__put32(b + 16, z.tstamp);
  dbk__put32(b + 20, z.fileid[0]);
  dbk__put32(b + 24, z.fileid[1]);
  if (os_pwrite_full(t->files[file].fd, b, sizeof b, 0) != 0)
    return errno == ENOSPC ? dbk__err(DBK_ERR_NOSPACE, 107) : dbk__err(DBK_ERR_WRITE, 106);
  t->files[file].flags |= 0x1;
  z.disk_next = z.next;
  z.changed = false;
  return 0;
}

int dio__pz_read(int file) {
  dbk_task_t* t = dbk__cur;
  dbk__pz& z = t->pz[file];
  if (z.next != 0) return 0;
  int rc = dio__open_file(file);
  if (rc) return rc;
  uint8_t b[DBK_PZ_SIZE];
  ssize_t n = os_pread_full(t->files[file].fd, b, sizeof b, 0);
  if (n < 0) return dbk_report_error(DBK_ERR_SYSERR, 108, "%s", t->files[file].name);
  if (n != (ssize_t)sizeof b) return dbk_report_error(DBK_ERR_READ, 109, "%s", t->files[file].name);
  const dbk__file& f = t->files[file];
  uint64_t next = dbk__get64(b + 8);
  // A next slot (page) of 0 would read as "not loaded"; past the address
  // limit it cannot have been written by the kernel.
  uint64_t minimum = f.type == 'k' ? 2 : 1;
  if (next < minimum || next >= 0xFFFFFFFFFFFFFEull)
    return dbk_report_error(DBK_ERR_READ, 110, "%s: page zero", f.name);
  z.dchain = dbk__get64(b);
  z.next = next;
  z.disk_next = next;
  z.tstamp = dbk__get32(b + 16);
  z.fileid[0] = dbk__get32(b + 20);
  z.fileid[1] = dbk__get32(b + 24);
  z.changed = false;
  return 0;
}

int dio_get_timestamp_counter(int file, uint32_t* counter) {
  int rc = dio__pz_load(file);
  if (rc) return rc;
  *counter = dbk__cur->pz[file].tstamp;
  return 0;
}

uint32_t dio__timestamp(int file) {
  uint32_t c = 0;
  dio_get_timestamp_counter(file, &c);
  return c;
}

// File ids this process has read, by path, with the file's state when read.
// The lock manager wants every file's id at each open of a shared database,
// and an id lives as long as its file: a file that looks the same (device,
// inode, size, change and modification times) keeps its id, so it need not
// be opened until a page of it is wanted.  A file changed within the last
// two seconds is not remembered, since a rewrite in the same clock tick
// would leave its times alone.
int dbk__known_id_settle_seconds = 2;

namespace {
struct dio__known_id {
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime, ctime;
  uint32_t id[2];
};
std::unordered_map<std::string, dio__known_id>* dio__known_ids;

bool dio__same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool dio__known_id_get(const char* path, const struct stat& st, uint32_t id[2]) {
  if (!dio__known_ids) return false;
  auto it = dio__known_ids->find(path);
  if (it == dio__known_ids->end()) return false;
  const dio__known_id& k = it->second;
  if (k.dev != st.st_dev || k.ino != st.st_ino || k.size != st.st_size ||
      !dio__same_time(k.mtime, st.st_mtim) || !dio__same_time(k.ctime, st.st_ctim))
    return false;
  id[0] = k.id[0];
  id[1] = k.id[1];
  return true;
}

void dio__known_id_put(const char* path, const struct stat& st, const uint32_t id[2]) {
  struct timespec now;
  if (id[1] == 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return;
  const time_t settle = dbk__known_id_settle_seconds;
  bool settled =
      st.st_ctim.tv_sec + settle <= now.tv_sec && st.st_mtim.tv_sec + settle <= now.tv_sec;
  try {
    if (!dio__known_ids) dio__known_ids = new std::unordered_map<std::string, dio__known_id>();
    if (!settled) {
      dio__known_ids->erase(path);
      return;
    }
    (*dio__known_ids)[path] =
        dio__known_id{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, {id[0], id[1]}};
  } catch (...) {
    // Only a saving is lost.
  }
}
}  // namespace

// The id of a file whose page zero is not loaded, from the ids this process
// read before when the file is unchanged since: no open, no read.  False
// when the file must be read.
static bool dio__file_id_known(int file, uint32_t id[2], struct stat* st, bool* stat_ok) {
  dbk_task_t* t = dbk__cur;
  const dbk__file& f = t->files[file];
  *stat_ok = false;
  if (t->pz[file].next != 0) return false;
  if (f.fd >= 0 ? fstat(f.fd, st) != 0 : stat(f.name, st) != 0) return false;
  *stat_ok = true;
  return dio__known_id_get(f.name, *st, id);
}

// The file id; a second word of 0 is replaced by one made from a fresh UUID.
// Several processes may register a fresh database at once: under a lock on
// the id's bytes the first one writes its id and the others take that one.
// Only those 8 bytes are written, so that the rest of page zero, which an
// opener of the database may be changing, is left alone.
int dio_file_id(int file, uint32_t id[2]) {
  struct stat st;
  bool stat_ok = false;
  if (dio__file_id_known(file, id, &st, &stat_ok)) return 0;
  int rc = dio__pz_load(file);
  if (rc) return rc;
  dbk__pz& z = dbk__cur->pz[file];
  if (z.fileid[1] == 0) {
    stat_ok = false;  // the file's state before the id was written
    if ((rc = dio__open_file(file)) || (rc = dbk__trans_taf_settle())) return rc;
    dbk__file& f = dbk__cur->files[file];
    int r;
    while ((r = os_lock_range(f.fd, OS_LOCK_WRITE, 20, 8, 1)) != 0 && errno == EINTR) {
    }
    uint8_t b[8];
    if (os_pread_full(f.fd, b, sizeof b, 20) != (ssize_t)sizeof b) {
      rc = dbk_report_error(DBK_ERR_READ, 111, "%s: file id", f.name);
    } else if (dbk__get32(b + 4) != 0) {
      z.fileid[0] = dbk__get32(b);
      z.fileid[1] = dbk__get32(b + 4);
    } else {
      uint8_t u[16];
      if (dbk__os_uuid(u) != 0) {
        rc = dbk__err(DBK_ERR_NOFILE, 111);
      } else {
        uint32_t f1 = (uint32_t)u[0] << 24 | (uint32_t)u[1] << 16 | (uint32_t)u[2] << 8 | u[3];
        uint32_t f2 = (uint32_t)u[4] << 8 | u[5], f3 = (uint32_t)u[6] << 8 | u[7];
        dbk__put32(b, f2 << 16 | f3);
        dbk__put32(b + 4, f1 ? f1 : 1);
        if (os_pwrite_full(f.fd, b, sizeof b, 20) != 0) {
          rc = dbk_report_error(DBK_ERR_WRITE, 111, "%s: file id", f.name);
        } else {
          z.fileid[0] = dbk__get32(b);
          z.fileid[1] = dbk__get32(b + 4);
          f.flags |= 0x1;
        }
      }
    }
    if (r == 0) os_lock_range(f.fd, OS_LOCK_UNLOCK, 20, 8, 0);
    if (rc) return rc;
  }
  id[0] = z.fileid[0];
  id[1] = z.fileid[1];
  if (stat_ok) dio__known_id_put(dbk__cur->files[file].name, st, id);
  return 0;
}

// ---- the cache ----

int dbk_set_page_buffers(int data_pages, int overflow_pages) {
  if (cache_exists) return dbk__err(DBK_ERR_SETPAGES, 112);
  cfg_data = std::max(data_pages, 8);
  cfg_ovf = std::max(overflow_pages, 2);
  return 0;
}

// Resizes the data pool while the cache exists (a bulk job such as a dump or
// a reload asks for more and gives it back).  Buffers keep their indexes and
// memory; a shrink stops at the first buffer from the end that is held or
// changed, so nothing in use is dropped, and gives back the copies of pages
// before their changes that no open transaction needs.
int dbk_resize_live_page_buffers(int data_pages) {
  data_pages = std::max(data_pages, cfg_data);
  if (!cache_exists) return 0;
  pool& p = dpool;
  if (data_pages > p.n) {
    try {
      p.ent.resize((size_t)data_pages);
      p.buf.resize((size_t)data_pages);
      if (p.nbuckets < 2 * data_pages) {  // rehash what is cached
        size_buckets(p, data_pages);
        for (int i = 0; i < p.n; i++)
          if (p.ent[i].task) link_ent(p, i, p.ent[i].task, p.ent[i].file, p.ent[i].page);
      }
    } catch (...) {
      return dbk__err(DBK_ERR_NOMEMORY, 100);
    }
    p.n = data_pages;
    return 0;
  }
  while (p.n > data_pages) {
    int i = p.n - 1;
    cbuf& b = p.buf[i];
    if (p.ent[i].task && (b.hold > 0 || b.changed)) break;
    unlink_ent(p, i);
    free(b.mem);
    free_base(b);
    p.ent.pop_back();
    p.buf.pop_back();
    p.n--;
  }
  // The buffers kept keep their pages, not their copies of a page as it was
  // before a change: a copy serves only the transaction that made it.
  for (int i = 0; i < p.n; i++) {
    cbuf& b = p.buf[i];
    if (b.jstate == 1) continue;
    free_base(b);
  }
  if (p.clock >= p.n) p.clock = -1;
  return 0;
}

// Index blocks of the transaction log held at once (the overflow pool); a
// bulk job may ask for more while it runs.
static int live_ovf = 0;

int dio__ovf_pages() {
  return std::max(cfg_ovf, live_ovf);
}

void dio__set_live_ovf(int blocks) {
  live_ovf = blocks;
}

int dio__cache_create() {
  int need = dbk__cur->max_page;
  if (!cache_exists) {
    int rc = pool_create(dpool, cfg_data);
    if (!rc) rc = pool_create(opool, cfg_ovf);
    if (rc) {
      pool_free(dpool);
      pool_free(opool);
      return rc;
    }
    cache_exists = true;
  }
  try {
    if ((int)scratch.size() < need) scratch.resize(need);
    if ((int)zeros.size() < need) zeros.resize(need);
  } catch (...) {
    return dbk__err(DBK_ERR_NOMEMORY, 113);
  }
  return 0;
}

void dio__cache_free_if_unused() {
  if (!cache_exists || dbk__any_task_open()) return;
  pool_free(dpool);
  pool_free(opool);
  scratch.clear();
  scratch.shrink_to_fit();
  zeros.clear();
  zeros.shrink_to_fit();
  cache_exists = false;
}

int dbk_stats_zero(void) {
  st_requests = st_hits = st_reads = 0;
  return 0;
}

int dbk_stats_get(int64_t* requests, int64_t* hits, int64_t* reads) {
  if (requests) *requests = st_requests;
  if (hits) *hits = st_hits;
  if (reads) *reads = st_reads;
  return 0;
}

int dbk_stats_set_io_callback(dbk_io_callback_t fn, void* ctx) {
  io_cb = fn;
  io_ctx = fn ? ctx : nullptr;
  return 0;
}

uint64_t dbk_cache_epoch(dbk_task_t* task) {
  if (!task) return 0;
  if (task->cache_epoch == 0) task->cache_epoch = ++epoch_source;  // a task not yet dropped
  return task->cache_epoch;
}

// Writes the pages of buffers bufs[0..n) to pages page, page + 1, ... of the
// file: one system call for the run.
static int dio__write_pages(dbk_task_t* t, int file, uint64_t page, const int* bufs, int n) {
  dbk_task_t* saved = dbk__cur;
  dbk__cur = t;  // the file table is the owning task's
  int rc = dbk__trans_unjournaled_write();
  if (!rc) rc = dio__open_file(file);
  if (!rc) {
    dbk__file& f = t->files[file];
    const uint32_t now = dbk__os_time();
    struct iovec iov[kWriteRun];
    for (int k = 0; k < n; k++) {
      uint8_t* mem = dpool.buf[bufs[k]].mem;
      dbk__put32(mem, now);
      iov[k] = {mem, (size_t)f.page_size};
    }
    const int64_t off = (int64_t)(page * (uint64_t)f.page_size);
    if ((n == 1 ? os_pwrite_full(f.fd, iov[0].iov_base, iov[0].iov_len, off)
                : dur::pwritev_all(f.fd, iov, n, (uint64_t)off)) != 0)
      rc = errno == ENOSPC ? dbk__err(DBK_ERR_NOSPACE, 115)
                           : dbk_report_error(DBK_ERR_WRITE, 114, "%s", f.name);
    else {
      f.flags |= 0x1;
      if (page + n > f.size_pages) f.size_pages = page + n;
      for (int k = 0; io_cb && k < n; k++)
        io_cb(io_ctx, 1, file, (uint32_t)(page + k), (uint32_t)((page + k) >> 32));
    }
  }
  dbk__cur = saved;
  return rc;
}

// Writes task t's changed pages in place, in file and page order so that
// pages which follow each other in a file go out in one call.  The order of
// writes in place carries no meaning: what must precede them (the log, the
// journal) is on disk before this is called.
static int dio__write_changed(dbk_task_t* t, bool committing) {
  struct out {
    int file;
    uint64_t page;
    int buf;
  };
  std::vector<out> order;
  for (int i = 0; i < dpool.n; i++)
    if (dpool.ent[i].task == t && dpool.buf[i].changed)
      order.push_back({dpool.ent[i].file, dpool.ent[i].page, i});
  std::sort(order.begin(), order.end(), [](const out& x, const out& y) {
    return x.file != y.file ? x.file < y.file : x.page < y.page;
  });
  int run[kWriteRun];
  for (size_t k = 0; k < order.size();) {
    const out& first = order[k];
    int n = 0;
    for (size_t e = k; e < order.size() && n < kWriteRun && order[e].file == first.file &&
                       order[e].page == first.page + (uint64_t)n;
         e++)
      run[n++] = order[e].buf;
    int r = dio__write_pages(t, first.file, first.page, run, n);
    if (r) return r;
    for (int j = 0; j < n; j++) dpool.buf[run[j]].changed = false;
    if (committing) DBK_FAULT_POINT("commit.final_flush.mid");
    k += (size_t)n;
  }
  return 0;
}

// Is page p of the file below what the file's page zero says is on disk?
static bool dio__page_expected(int file, uint64_t page) {
  const dbk__file& f = dbk__cur->files[file];
  const dbk__pz& z = dbk__cur->pz[file];
  if (z.disk_next == 0) return false;
  if (f.type == 'k') return page < z.disk_next;
  if (z.disk_next <= 1) return false;
  return page <= (z.disk_next - 2) / (uint64_t)f.slots + 1;
}

static int dio__read_page(int file, uint64_t page, uint8_t* mem, bool for_change) {
  dbk_task_t* t = dbk__cur;
  int rc = dio__open_file(file);
  if (rc) return rc;
  dbk__file& f = t->files[file];
  uint64_t off = page * (uint64_t)f.page_size;
  // A new page about to be changed: it reaches the file when it is written,
  // so neither reading nor extending the file is needed now.
  if (for_change && page >= f.size_pages && dio__size_unknown(t, file, true)) {
    struct stat st;
    if (fstat(f.fd, &st) == 0)
      f.size_pages = std::max(f.size_pages, (uint64_t)st.st_size / (uint64_t)f.page_size);
  }
  if (for_change && page >= f.size_pages && !dio__page_expected(file, page)) {
    memset(mem, 0, f.page_size);
    return 0;
  }
  // A file a walk mapped (dbk_map.cpp) gives its pages without a call.
  if (f.map && off + (uint64_t)f.page_size <= f.map_len &&
      !dio__map_copy(file, off, mem, f.page_size))
    return 0;
  ssize_t n = -1;
  for (int tries = 0; tries < 5; tries++) {
    n = os_pread_full(f.fd, mem, f.page_size, (int64_t)off);
    if (n >= 0 || errno != EINVAL) break;
  }
  if (n < 0) return dbk_report_error(DBK_ERR_SYSERR, 116, "%s", f.name);
  if (n == f.page_size) return 0;
  // A page that the file's page zero says was written but that is missing
  // means a truncated file: refuse it rather than grow it with zeros.
  if (dio__page_expected(file, page))
    return dbk_report_error(DBK_ERR_READ, 117, "%s: page %llu missing", f.name,
                            (unsigned long long)page);
  memset(mem, 0, f.page_size);
  if (f.page_size < 4096) {
    uint8_t z = 0;
    if (os_pwrite_full(f.fd, &z, 1, (int64_t)(off | 4095)) != 0)
      return dbk__err(DBK_ERR_WRITE, 118);
  }
  if (os_pwrite_full(f.fd, mem, f.page_size, (int64_t)off) != 0)
    return errno == ENOSPC ? dbk__err(DBK_ERR_NOSPACE, 120) : dbk__err(DBK_ERR_WRITE, 119);
  f.flags |= 0x1;
  if (page + 1 > f.size_pages) f.size_pages = page + 1;
  return 0;
}

// The entry caching (t, file, page), or -1.  The file's memo of its last
// pages is tried first, so that a walk alternating between files (and a key's
// levels within one) finds each page without hashing; the entry itself says
// what it holds, so a page dropped or replaced since is never taken from it.
static inline int dio__find(const pool& p, dbk_task_t* t, int file, uint64_t page) {
  int i = t->files[file].cache_ent[page & (DBK_FILE_MEMO - 1)];
  if ((unsigned)i < (unsigned)p.n && p.ent[i].page == page && p.ent[i].file == file &&
      p.ent[i].task == t)
    return i;
  for (int j = p.bucket[bucket_of(p, file, page)]; j >= 0; j = p.ent[j].next)
    if (p.ent[j].file == file && p.ent[j].page == page && p.ent[j].task == t) return j;
  return -1;
}

static bool dio__cached(const pool& p, const dbk_task_t* t, int file, uint64_t page) {
  for (int j = p.bucket[bucket_of(p, file, page)]; j >= 0; j = p.ent[j].next)
    if (p.ent[j].file == file && p.ent[j].page == page && p.ent[j].task == t) return true;
  return false;
}

// A buffer for a page read ahead: the next one the clock reaches that is
// free, or clean, unheld and unreferenced, within *budget steps (fewer than
// the pool holds, so that no page referenced lately is reached twice); the
// clock moves on as it does for a miss.  -1 when there is none near.
static int dio__ahead_victim(const int* taken, int ntaken, int* budget) {
  pool& p = dpool;
  while (*budget > 0) {
    --*budget;
    int c = (p.clock + 1) % p.n;
    if (std::find(taken, taken + ntaken, c) != taken + ntaken) return -1;
    p.clock = c;
    cbuf& b = p.buf[c];
    if (!p.ent[c].task) return c;
    if (b.hold > 0 || b.changed) continue;
    if (b.ref) {
      b.ref--;
      continue;
    }
    return c;
  }
  return -1;
}

// Reads page `page` of the file into buffer i, with the pages after it when
// the task walks the file in order (see the top of this file): those are
// linked into the cache; buffer i is left for the caller.
static int dio__read_run(int file, uint64_t page, int i, bool for_change) {
  dbk_task_t* t = dbk__cur;
  pool& p = dpool;
  dbk__file& f = t->files[file];
  int w = 0;
  while (w < dbk__file::kWalks && page != f.walk_last[w] + 1) w++;
  if (w < dbk__file::kWalks) {
    f.walk_run[w]++;
  } else {
    w = f.walk_next;
    f.walk_run[w] = 0;
  }
  // The walk read least lately is the one taken over next.
  f.walk_next = (w + 1) % dbk__file::kWalks;
  f.walk_last[w] = page;
  const int window = std::min(kAheadMax, p.n / kAheadShare);
  if (for_change || t->trans_id[0] || f.walk_run[w] < 2 || window < 2 ||
      !dio__page_expected(file, page) || !dio__page_expected(file, page + 1))
    return dio__read_page(file, page, p.buf[i].mem, for_change);
  int rc = dio__open_file(file);
  if (rc) return rc;
  int run[kAheadMax];
  struct iovec iov[kAheadMax];
  int n = 1, budget = 2 * window;
  run[0] = i;
  iov[0] = {p.buf[i].mem, (size_t)f.page_size};
  while (n < window && dio__page_expected(file, page + n) && !dio__cached(p, t, file, page + n)) {
    int j = dio__ahead_victim(run, n, &budget);
    if (j < 0) break;
    cbuf& b = p.buf[j];
    if (b.cap < t->max_page) {  // short of memory the page is simply not read ahead
      uint8_t* m = (uint8_t*)realloc(b.mem, t->max_page);
      if (!m) break;
      b.mem = m;
      b.cap = t->max_page;
      free_base(b);
    }
    unlink_ent(p, j);
    memset(b.mem + f.page_size, 0, (size_t)(b.cap - std::min(f.page_size, b.cap)));
    b.ref = 0;
    b.changed = false;
    b.hold = 0;
    b.ovf_pos = 0;
    b.jstate = 0;
    run[n] = j;
    iov[n] = {b.mem, (size_t)f.page_size};
    n++;
  }
  ssize_t got = -1;
  if (n > 1) {
    do got = preadv(f.fd, iov, n, (off_t)(page * (uint64_t)f.page_size));
    while (got < 0 && errno == EINTR);
  }
  // The buffers of pages not read stay free; the page asked for is read
  // alone, which reports what went wrong.
  if (got < f.page_size) return dio__read_page(file, page, p.buf[i].mem, false);
  int whole = (int)std::min<ssize_t>(n, got / f.page_size);
  for (int k = 1; k < whole; k++) {
    p.buf[run[k]].ref = 1;
    link_ent(p, run[k], t, file, page + k);
    st_reads++;
    if (io_cb) io_cb(io_ctx, 0, file, (uint32_t)(page + k), (uint32_t)((page + k) >> 32));
  }
  f.walk_last[w] = page + (uint64_t)whole - 1;
  return 0;
}

// While a spill hands a run of pages the transaction created to their file,
// their writes wait here (the buffers stay put until the run is written) and
// go out in one call, before anything else reads or writes the file.
struct in_place_run {
  bool on = false;
  dbk_task_t* task = nullptr;
  int file = -1;
  uint64_t page = 0;  // of the first
  int n = 0;
  int bufs[kWriteRun];
  struct iovec iov[kWriteRun];
};
static in_place_run spill_run;

// Writes the run that waits, if any.  A failed write leaves its pages
// changed, as a failed single write does.
static int dio__spill_run_write() {
  in_place_run& r = spill_run;
  if (r.n == 0) return 0;
  dbk_task_t* saved = dbk__cur;
  dbk__cur = r.task;
  int rc = dio__open_file(r.file);
  dbk__file& f = r.task->files[r.file];
  const int64_t off = (int64_t)(r.page * (uint64_t)f.page_size);
  if (!rc && (r.n == 1 ? os_pwrite_full(f.fd, r.iov[0].iov_base, r.iov[0].iov_len, off)
                       : dur::pwritev_all(f.fd, r.iov, r.n, (uint64_t)off)) != 0)
    rc = errno == ENOSPC ? dbk__err(DBK_ERR_NOSPACE, 115)
                         : dbk_report_error(DBK_ERR_WRITE, 114, "%s", f.name);
  if (!rc) {
    f.flags |= 0x1;
    if (r.page + (uint64_t)r.n > f.size_pages) f.size_pages = r.page + (uint64_t)r.n;
    for (int k = 0; io_cb && k < r.n; k++)
      io_cb(io_ctx, 1, r.file, (uint32_t)(r.page + k), (uint32_t)((r.page + k) >> 32));
  } else {
    for (int k = 0; k < r.n; k++) dpool.buf[r.bufs[k]].changed = true;
  }
  r.n = 0;
  dbk__cur = saved;
  return rc;
}

// Reads the base of buffer i in journal state 4 (task t current) into out.
static int dio__read_base(dbk_task_t* t, int i, uint8_t* out) {
  const cent& e = dpool.ent[i];
  const cbuf& b = dpool.buf[i];
  if (b.ovf_pos) return dbk__trans_log_image(e.file, b.ovf_pos, out);
  int rc = dio__open_file(e.file);
  if (rc) return rc;
  const dbk__file& f = t->files[e.file];
  if (os_pread_full(f.fd, out, f.page_size, (int64_t)(e.page * (uint64_t)f.page_size)) !=
      f.page_size)
    return dbk_report_error(DBK_ERR_READ, 128, "%s: page %llu", f.name, (unsigned long long)e.page);
  return 0;
}

// Hands a changed page of task t to the transaction: its changed bytes to the
// journal, the page to the log (or to its file when the transaction created
// it).  The buffer stays changed while the log holds its image.  A spill
// (spill true) lets its image wait with the ones before it, so a run of
// spills reaches the log in one write: an image that waits is written before
// the log is next read, and with the commit's own log writes at the latest.
static int dio__page_out(dbk_task_t* t, int i, bool spill = false) {
  dbk_task_t* saved = dbk__cur;
  dbk__cur = t;
  cent& e = dpool.ent[i];
  cbuf& b = dpool.buf[i];
  int rc = 0;
  bool journaled = false;
  if (b.jstate && dbk__trans_journaling(t)) {
    const uint8_t* base = b.jstate == 1 ? b.base : b.jstate == 3 ? zeros.data() : nullptr;
    if (b.jstate == 4) {
      rc = dio__read_base(t, i, scratch.data());
      base = scratch.data();
    }
    if (!rc) rc = dbk__trans_journal_page(e.file, e.page, b.mem, base);
    journaled = !rc;
  }
  if (!rc) {
    dbk__put32(b.mem, dbk__os_time());
    if (spill) dbk__trans_log_batch(2);
    rc = dbk__trans_page_to_log(e.file, e.page, b.mem, &b.ovf_pos);
    if (spill) {
      int r = dbk__trans_log_batch(0);
      if (!rc) rc = r;
    }
    if (!rc && b.ovf_pos == 0) b.changed = false;  // a new page: now in its file
    // What was written is the base of the changes to come (a created page's
    // are journaled whole): the copy is given back, not kept for later.
    if (!rc && journaled) {
      b.jstate = dbk__trans_page_created(t, e.file, e.page) ? 2 : 4;
      free_base(b);
    }
  }
  dbk__cur = saved;
  return rc;
}

// Marks buffer i changed; inside a journaled transaction the first change
// keeps the image as it was (when the caller has not changed it yet).
static int dio__changing(int i, bool before_change) {
  cbuf& b = dpool.buf[i];
  const bool was_changed = b.changed;
  b.changed = true;
  dbk_task_t* t = dpool.ent[i].task;
  int file = dpool.ent[i].file;
  // The file's timestamp counter moves on once per transaction that changes it.
  if (t == dbk__cur && t->trans_id[0] && t->any_ts && t->files[file].type == 'd' &&
      (size_t)file < t->trans_touched.size() && !(t->trans_touched[file] & 2)) {
    int rc = dio__pz_load(file);
    if (rc) return rc;
    t->trans_touched[file] |= 2;
    t->pz[file].tstamp++;
    t->pz[file].changed = true;
  }
  if (b.jstate || !dbk__trans_journaling(dpool.ent[i].task)) return 0;
  if (!before_change) {
    b.jstate = 2;
    return 0;
  }
  if (dbk__trans_page_created(t, file, dpool.ent[i].page)) {
    b.jstate = 2;
    return 0;
  }
  if ((size_t)b.cap <= zeros.size() && memcmp(b.mem, zeros.data(), (size_t)b.cap) == 0) {
    b.jstate = 3;
    return 0;
  }
  // Read back from the log and not changed since: the log's image is its
  // base, read again when the page is journaled, as after a spill.
  if (!was_changed && b.ovf_pos != 0) {
    free_base(b);
    b.jstate = 4;
    return 0;
  }
  if (!was_changed && b.ovf_pos == 0) {  // its image is its file's committed one
    // A few buffers copy it now, which spares reading it again when the page
    // is journaled; the rest read it then.
    if (!b.base) {
      if (base_copies >= kBaseCopies || !(b.base = (uint8_t*)malloc(b.cap))) {
        b.jstate = 4;
        return 0;
      }
      b.base_own = true;
      base_copies++;
    }
  }
  if (!b.base && !(b.base = (uint8_t*)malloc(b.cap))) return dbk__err(DBK_ERR_NOMEMORY, 125);
  memcpy(b.base, b.mem, b.cap);
  b.jstate = 1;
  return 0;
}

// A key node whose first child is none: a leaf.  One find reads one leaf
// below nodes that every find shares, and a walk through a key reads each
// leaf once: a leaf is kept no longer than a record page (but one a search
// from the root reached, see dio_keep_found_leaf).
static inline bool dio__leaf(const uint8_t* node) {
  return dbk__get64(node + DBK_NODE_SLOTS) == DBK_NODE_LEAF;
}

// Spills changed page c of task t.  When it is a record page the
// transaction created (it goes to its file), the full pages after it that
// the transaction created and changed and the cache holds unpinned go with
// it, in one write.  They stay cached, now unchanged: a data file grows by
// pages filled in turn, and each would otherwise take a write of its own
// when the clock reaches it.  The page still being filled (that of the next
// free slot) is left: it would be journaled whole again when next spilled.
static int dio__spill(dbk_task_t* t, int c) {
  const int file = dpool.ent[c].file;
  const uint64_t page = dpool.ent[c].page;
  const dbk__file& f = t->files[file];
  const uint64_t next = t->pz[file].next;
  const uint64_t filling =
      f.type == 'd' && f.slots > 0 && next > 0 ? (next - 1) / (uint64_t)f.slots + 1 : 0;
  in_place_run& r = spill_run;
  r.on = true;
  r.task = t;
  r.file = file;
  r.page = page;
  r.n = 0;
  int rc = dio__page_out(t, c, true);
  for (int k = 1; k < kWriteRun && !rc && r.n == k && page + (uint64_t)k < filling; k++) {
    const int j = dio__find(dpool, t, file, page + (uint64_t)k);
    if (j < 0 || !dpool.buf[j].changed || dpool.buf[j].hold > 0 || dpool.buf[j].ovf_pos != 0) break;
    rc = dio__page_out(t, j, true);
  }
  r.on = false;
  const int w = dio__spill_run_write();
  return rc ? rc : w;
}

// A page not cached: a buffer from the clock, filled from the log or the
// file.  Kept apart from dio_get_page, whose hit path every key step and
// record read takes.
[[gnu::noinline]] static int dio__miss(dbk_task_t* t, int file, uint64_t page, bool for_change,
                                       int* out_i) {
  pool& p = dpool;
  int i = -1;
  st_reads++;
  if (io_cb) io_cb(io_ctx, 0, file, (uint32_t)page, (uint32_t)(page >> 32));
  // Clock: a referenced buffer gets its passes, held ones are passed; after
  // kKeyPasses + 1 turns every buffer neither held nor changed is free.
  // A transaction's changed pages are passed over until nothing else is
  // left; then they spill into the log.
  // The hand's turns are not stepped one by one: buffer c, d steps after
  // the hand, is reached at steps d, d + n, ...; it is taken at the first
  // reach that finds it free or with no passes left, so the buffer taken
  // is the one whose step is least, and every buffer reached before that
  // step loses one pass a reach.  (Inner key pages keep 32 passes: stepping
  // cost thousands of steps a miss.)
  const int n = p.n, turns = (kKeyPasses + 1) * n;
  for (int pass = 0; pass < 2 && i < 0; pass++) {
    bool passed_trans = false;
    const int first = p.clock + 1 >= n ? 0 : p.clock + 1;
    // In the hand's order a buffer's step is at least its distance, so the
    // sweep ends at the first distance no less than the least step seen.
    int best = turns + 1;
    for (int d = 1, c = first; d <= n && d < best; d++, c = c + 1 < n ? c + 1 : 0) {
      const cbuf& b = p.buf[c];
      int at = d;
      if (p.ent[c].task) {
        if (b.hold > 0) continue;
        at = b.ref * n + d;
        if (b.changed && at < best) {
          dbk_task_t* owner = p.ent[c].task;
          if (dbk__trans_logging(owner) && !owner->trans_spilled) {
            passed_trans = true;
            continue;
          }
        }
      }
      if (at < best) {
        best = at;
        i = c;
      }
    }
    // The passes spent by the reaches before the step taken (or all turns).
    for (int d = 1, c = first; d <= n && d < best; d++, c = c + 1 < n ? c + 1 : 0) {
      cbuf& b = p.buf[c];
      if (!p.ent[c].task || b.hold > 0 || !b.ref) continue;
      const int reaches = (best - 1 - d) / n + 1;
      b.ref = (uint8_t)(b.ref > reaches ? b.ref - reaches : 0);
    }
    int hand = p.clock;
    if (i >= 0) {
      hand = i;
      cbuf& b = p.buf[i];
      dbk_task_t* owner = p.ent[i].task;
      if (owner && b.changed) {
        p.clock = hand;
        // A transaction's page spills into its log; outside one it is written in place.
        int rc = dbk__trans_logging(owner)
                     ? dio__spill(owner, i)
                     : dio__write_pages(owner, p.ent[i].file, p.ent[i].page, &i, 1);
        if (rc) return rc;
        b.changed = false;
        hand = p.clock;  // where the write left it
      }
    } else if (turns > 0) {
      hand = first == 0 ? n - 1 : first - 1;
    }
    p.clock = hand;
    if (i >= 0 || !passed_trans) break;
    for (int c = 0; c < p.n; c++)
      if (p.ent[c].task && p.buf[c].changed && dbk__trans_logging(p.ent[c].task))
        p.ent[c].task->trans_spilled = true;
  }
  if (i < 0) return dbk__err(DBK_ERR_FAULT, 122);
  unlink_ent(p, i);
  cbuf& b = p.buf[i];
  if (b.cap < t->max_page) {
    uint8_t* m = (uint8_t*)realloc(b.mem, t->max_page);
    if (!m) return dbk__err(DBK_ERR_NOMEMORY, 123);
    b.mem = m;
    free_base(b);
    b.cap = t->max_page;
  }
  // A read fills the file's page size, from the file or from the
  // transaction's log (whose images are of the same size while that fits
  // its 16-bit field); only the rest needs clearing.
  const int ps = t->files[file].page_size;
  int fill = t->trans_id[0] && ps > 0xFFFF ? 0 : std::min(ps, b.cap);
  memset(b.mem + fill, 0, (size_t)(b.cap - fill));
  b.changed = false;
  b.hold = 0;
  b.ovf_pos = 0;
  b.jstate = 0;
  int rc = 0;
  if (t->trans_id[0]) rc = dbk__trans_page_from_log(file, page, b.mem, &b.ovf_pos);
  if (!rc && b.ovf_pos == 0) rc = dio__read_run(file, page, i, for_change);
  if (rc) {
    b.ovf_pos = 0;
    return rc;
  }
  link_ent(p, i, t, file, page);
  *out_i = i;
  return 0;
}

// Buffer i now holds the page asked for: the last request's memo and the
// buffer's reference level (inner key pages kept longer).
static inline cbuf& dio__got(dbk_task_t* t, pool& p, int i, int file, uint64_t page) {
  p.last_ent = i;
  dbk__file& f = t->files[file];
  f.cache_ent[page & (DBK_FILE_MEMO - 1)] = i;
  cbuf& b = p.buf[i];
  b.ref = std::max<uint8_t>(b.ref, f.type == 'k' && !dio__leaf(b.mem) ? kKeyPasses : 1);
  return b;
}

// Every request that is not a read of a cached page: changes, misses, a
// file's first use in a transaction.
[[gnu::noinline]] static int dio__get_page_slow(int file, uint64_t page, bool for_change, bool hold,
                                                dbk__pg* out) {
  dbk_task_t* t = dbk__cur;
  pool& p = dpool;
  if (!cache_exists) return dbk__err(DBK_ERR_SYSERR, 121);
  // Shared mode: a change needs the file write-locked inside a transaction.
  if (for_change && t->open_mode == 1) {
    int rc = dbk__lock_check(file, true, 160);
    if (rc) return rc;
  }
  if (t->trans_id[0] && (size_t)file < t->trans_touched.size() && !(t->trans_touched[file] & 1)) {
    int rc = dbk__trans_touch(file);
    if (rc) return rc;
  }
  st_requests++;
  int i = dio__find(p, t, file, page);
  if (i >= 0 && i == p.last_ent) st_hits++;
  if (i < 0) {
    int rc = dio__miss(t, file, page, for_change, &i);
    if (rc) return rc;
  } else if (t->files[file].fd >= 0) {
    t->oft[t->files[file].fd].used = true;
  }
  cbuf& b = dio__got(t, p, i, file, page);
  if (for_change) {
    int rc = dio__changing(i, true);
    if (rc) return rc;
  }
  if (hold) b.hold++;
  out->ent = i;
  out->mem = b.mem;
  return 0;
}

// A read of a cached page, as every key step and record read asks, takes
// no call; everything else goes the whole way.
[[gnu::always_inline]] static inline int dio__get_page(int file, uint64_t page, bool for_change,
                                                       bool hold, dbk__pg* out) {
  dbk_task_t* t = dbk__cur;
  pool& p = dpool;
  if (for_change || !cache_exists ||
      (t->trans_id[0] && (size_t)file < t->trans_touched.size() && !(t->trans_touched[file] & 1)))
    return dio__get_page_slow(file, page, for_change, hold, out);
  int i = dio__find(p, t, file, page);
  if (i < 0) return dio__get_page_slow(file, page, for_change, hold, out);
  if (i == p.last_ent) st_hits++;
  st_requests++;
  if (t->files[file].fd >= 0) t->oft[t->files[file].fd].used = true;
  cbuf& b = dio__got(t, p, i, file, page);
  if (hold) b.hold++;
  out->ent = i;
  out->mem = b.mem;
  return 0;
}

int dio_get_page(int file, uint64_t page, bool for_change, bool hold, dbk__pg* out) {
  return dio__get_page(file, page, for_change, hold, out);
}

void dio_keep_found_leaf(int ent) {
  if (ent >= 0 && ent < dpool.n)
    dpool.buf[ent].ref = std::max<uint8_t>(dpool.buf[ent].ref, kFoundLeafPasses);
}

void dio_release(int ent) {
  if (ent >= 0 && ent < dpool.n && dpool.buf[ent].hold > 0) dpool.buf[ent].hold--;
}

void dio_mark_changed(int ent) {
  if (ent >= 0 && ent < dpool.n && dpool.ent[ent].task) dio__changing(ent, false);
}

void dio__drop_task_pages(dbk_task_t* t) {
  dbk__key_hint_reset();
  t->cache_epoch = ++epoch_source;
  if (!cache_exists) return;
  for (pool* p : {&dpool, &opool})
    for (int i = 0; i < p->n; i++)
      if (p->ent[i].task == t) {
        unlink_ent(*p, i);
        p->buf[i].changed = false;
        p->buf[i].hold = 0;
        p->buf[i].ref = 0;
        p->buf[i].ovf_pos = 0;
        p->buf[i].jstate = 0;
      }
}

void dio__drop_task_changes(dbk_task_t* t) {
  dbk__key_hint_reset();
  t->cache_epoch = ++epoch_source;
  if (!cache_exists) return;
  for (int i = 0; i < opool.n; i++)
    if (opool.ent[i].task == t) {
      unlink_ent(opool, i);
      opool.buf[i].changed = false;
      opool.buf[i].hold = 0;
      opool.buf[i].ref = 0;
      opool.buf[i].ovf_pos = 0;
      opool.buf[i].jstate = 0;
    }
  for (int i = 0; i < dpool.n; i++) {
    if (dpool.ent[i].task != t) continue;
    cbuf& b = dpool.buf[i];
    const int f = dpool.ent[i].file;
    // A file whose page zero moved may hold pages the transaction made and
    // wrote in place: none of its pages is kept.
    const bool grown = f < 0 || (size_t)f >= t->pz.size() || t->pz[f].changed;
    b.hold = 0;
    if (!b.changed && b.jstate == 0 && b.ovf_pos == 0 && !grown) continue;
    unlink_ent(dpool, i);
    b.changed = false;
    b.ref = 0;
    b.ovf_pos = 0;
    b.jstate = 0;
  }
}

static void dio__drop_file_pages(int file) {
  dbk__key_hint_reset();
  dbk__cur->cache_epoch = ++epoch_source;
  if (!cache_exists) return;
  for (int i = 0; i < dpool.n; i++)
    if (dpool.ent[i].task == dbk__cur && dpool.ent[i].file == file) {
      unlink_ent(dpool, i);
      dpool.buf[i].changed = false;
      dpool.buf[i].hold = 0;
      dpool.buf[i].ovf_pos = 0;
      dpool.buf[i].jstate = 0;
    }
}

void dio_invalidate_file(int file) {
  dbk_task_t* t = dbk__cur;
  dio__drop_file_pages(file);
  if (!t->pz[file].changed) {  // read again on next use
    t->pz[file] = dbk__pz();
    dbk__trans_pz_dropped(t, file);
  }
  dbk__file& f = t->files[file];
  // Its size is asked of the system when a new page needs it, not now.
  if (f.fd >= 0) {
    f.size_pages = 0;
    if (!dio__size_unknown(t, file, false)) size_unknown.emplace_back(t, file);
  }
}

void dio_invalidate_pages(int file, const std::vector<uint64_t>& pages) {
  dbk_task_t* t = dbk__cur;
  t->cache_epoch = ++epoch_source;
  dbk__key_hint_reset();
  if (cache_exists)
    for (uint64_t page : pages)
      for (int i = dpool.bucket[bucket_of(dpool, file, page)]; i >= 0; i = dpool.ent[i].next)
        if (dpool.ent[i].task == t && dpool.ent[i].file == file && dpool.ent[i].page == page) {
          unlink_ent(dpool, i);
          dpool.buf[i].changed = false;
          dpool.buf[i].hold = 0;
          dpool.buf[i].ovf_pos = 0;
          dpool.buf[i].jstate = 0;
          break;
        }
  // Page zero's record (free chain, next free slot) moves with any change.
  if (!t->pz[file].changed && std::find(pages.begin(), pages.end(), 0) != pages.end()) {
    t->pz[file] = dbk__pz();
    dbk__trans_pz_dropped(t, file);
  }
  dbk__file& f = t->files[file];
  if (f.fd >= 0) {
    f.size_pages = 0;
    if (!dio__size_unknown(t, file, false)) size_unknown.emplace_back(t, file);
  }
}

static void dio__pz_record(const dbk__pz& z, uint8_t b[DBK_PZ_SIZE]) {
  dbk__put64(b, z.dchain);
  dbk__put64(b + 8, z.next);
  dbk__put32(b + 16, z.tstamp);
  dbk__put32(b + 20, z.fileid[0]);
  dbk__put32(b + 24, z.fileid[1]);
}

// With more than one open file to sync, every file's writes are started
// first, so the device takes them together and each sync after the first
// mostly waits for writes already under way.  A refused hint changes
// nothing: the syncs that follow are what make the pages durable.
static void dio__start_writeback(dbk_task_t* t) {
  int n = 0;
  for (const dbk__file& file : t->files) n += (file.flags & 0x1) && file.fd >= 0;
  if (n < 2) return;
  for (const dbk__file& file : t->files)
    if ((file.flags & 0x1) && file.fd >= 0) (void)os_start_writeback(file.fd);
}

// All changed pages of the active task.  Inside a transaction (before its
// commit is announced) pages go to the log and page-zero records to the log
// and the journal, where they stay changed; otherwise everything is written
// in place and, with option 0x10, forced to disk.
int dio_flush() {
  dbk_task_t* t = dbk__cur;
  int rc = 0;
  bool to_log = dbk__trans_logging(t);
  bool committing = t->trans_id[0] && !to_log;
  // The pages going to the log are written together where their log
  // positions follow each other.
  if (to_log && cache_exists) {
    dbk__trans_log_batch(1);
    for (int i = 0; i < dpool.n; i++)
      if (dpool.ent[i].task == t && dpool.buf[i].changed) {
        int r = dio__page_out(t, i);
        if (r) {
          dbk__trans_log_batch(0);
          return r;
        }
      }
    int r = dbk__trans_log_batch(0);
    if (r) return r;
  }
  if (cache_exists && !to_log) {
    int r = dio__write_changed(t, committing);
    if (r) return r;
  }
  for (int f = 0; f < (int)t->pz.size(); f++)
    if (t->pz[f].changed && t->pz[f].next != 0) {
      int r;
      if (to_log) {
        uint8_t rec[DBK_PZ_SIZE];
        dio__pz_record(t->pz[f], rec);
        r = dbk__trans_pz_out(f, rec);
      } else {
        r = dio__pz_write(f);
      }
      if (r) return r;
    }
  if (to_log) return 0;
  // Without forced writes the files stay marked, so that the next forced
  // flush or commit syncs what was written meanwhile.
  if (!(t->options & DBK_OPT_FORCE_WRITE)) return rc;
  dio__start_writeback(t);
  for (int f = 0; f < (int)t->files.size(); f++) {
    dbk__file& file = t->files[f];
    if (!(file.flags & 0x1)) continue;
    if (file.fd >= 0 && os_fdatasync(file.fd) != 0) rc = dbk__err(DBK_ERR_WRITE, 124);
    file.flags &= ~0x1;
  }
  return rc;
}

// Writes cache entry `cache_entry`'s page image out during the transaction.
int dbk_ovf_write(int cache_entry, const uint8_t* page) {
  if (cache_entry < 0 || cache_entry >= dpool.n || dpool.ent[cache_entry].task != dbk__cur)
    return dbk__err(DBK_ERR_INVPTR, 363);
  cent& e = dpool.ent[cache_entry];
  cbuf& b = dpool.buf[cache_entry];
  // The image written is no base of the changes: a base read again from the
  // log is copied first.
  if (b.jstate == 4) {
    if (!b.base && !(b.base = (uint8_t*)malloc(b.cap))) return dbk__err(DBK_ERR_NOMEMORY, 125);
    if (int rc = dio__read_base(dbk__cur, cache_entry, b.base)) return rc;
    b.jstate = 1;
  }
  return dbk__trans_page_to_log(e.file, e.page, page, &b.ovf_pos);
}

int dio__cache_claim(dbk_task_t* t, int file, uint64_t page) {
  if (!cache_exists) return 0;
  for (int j = dpool.bucket[bucket_of(dpool, file, page)]; j >= 0; j = dpool.ent[j].next)
    if (dpool.ent[j].file == file && dpool.ent[j].page == page && dpool.ent[j].task == t) {
      dpool.buf[j].changed = true;
      return 1;
    }
  return 0;
}

int dio__db_write(int file, uint64_t off, const void* buf, size_t len) {
  dbk_task_t* t = dbk__cur;
  in_place_run& r = spill_run;
  if (r.on && r.task == t && r.file == file && r.n < kWriteRun &&
      len == (size_t)t->files[file].page_size &&
      off == (r.page + (uint64_t)r.n) * (uint64_t)t->files[file].page_size) {
    const int j = dio__find(dpool, t, file, r.page + (uint64_t)r.n);
    if (j >= 0 && dpool.buf[j].mem == buf) {
      r.bufs[r.n] = j;
      r.iov[r.n++] = {const_cast<void*>(buf), len};
      return 0;
    }
  }
  int rc = dio__open_file(file);
  if (rc) return rc;
  dbk__file& f = t->files[file];
  if (os_pwrite_full(f.fd, buf, len, (int64_t)off) != 0)
    return errno == ENOSPC ? dbk__err(DBK_ERR_NOSPACE, 115)
                           : dbk_report_error(DBK_ERR_WRITE, 114, "%s", f.name);
  f.flags |= 0x1;
  uint64_t page = off / (uint64_t)f.page_size;
  if (page + 1 > f.size_pages) f.size_pages = page + 1;
  if (io_cb && off % (uint64_t)f.page_size == 0 && len == (size_t)f.page_size)
    io_cb(io_ctx, 1, file, (uint32_t)page, (uint32_t)(page >> 32));
  return 0;
}

int dio__sync_written() {
  dbk_task_t* t = dbk__cur;
  if (!(t->options & DBK_OPT_FORCE_WRITE)) return 0;
  dio__start_writeback(t);
  for (int f = 0; f < (int)t->files.size(); f++) {
    dbk__file& file = t->files[f];
    if (!(file.flags & 0x1)) continue;
    int rc = dio__open_file(f);
    if (rc) return rc;
    if (os_fdatasync(file.fd) != 0) return dbk__err(DBK_ERR_WRITE, 129);
    file.flags &= ~0x1;
  }
  return 0;
}

void dio__trans_end(dbk_task_t* t) {
  t->trans_spilled = false;
  std::fill(t->trans_touched.begin(), t->trans_touched.end(), 0);
  if (!cache_exists) return;
  // A copy of a page before a change serves only the transaction that made
  // it: held for the next one it would idle through a bulk job's pool.
  for (int i = 0; i < dpool.n; i++)
    if (dpool.ent[i].task == t) {
      cbuf& b = dpool.buf[i];
      b.ovf_pos = 0;
      b.jstate = 0;
      free_base(b);
    }
  // The copies of committed images go back, but those of another task's
  // transaction still under way.
  for (int i = 0; base_copies > 0 && i < dpool.n; i++)
    if (dpool.buf[i].base_own && dpool.buf[i].jstate != 1) free_base(dpool.buf[i]);
}

void dio__pz_discard(dbk_task_t* t) {
  for (dbk__pz& z : t->pz)
    if (z.changed) z.next = 0, z.changed = false;
}

// ---- slots ----

// Slot s of data file file, a record slot below the file's next free one.
[[gnu::always_inline]] static inline int dio__slot_in(int file, uint64_t s, bool for_change,
                                                      bool hold, uint8_t** slot, int* ent) {
  const dbk__file& f = dbk__cur->files[file];
  // One division for both: the call between would make the compiler divide again.
  const uint64_t page = (s - 1) / (uint64_t)f.slots + 1, at = (s - 1) % (uint64_t)f.slots;
  const uint64_t slot_size = (uint64_t)f.slot_size;
  dbk__pg pg;
  if (int rc = dio__get_page(file, page, for_change, hold, &pg)) return rc;
  *slot = pg.mem + 4 + at * slot_size;
  if (ent) *ent = pg.ent;
  return 0;
}

int dio_get_slot(dbk_addr_t addr, bool for_change, bool hold, bool lockcheck, uint8_t** slot,
                 int* ent, int* file_abs) {
  dbk_task_t* t = dbk__cur;
  int file;
  if (dio__file_of_addr(addr, &file)) return dbk__err(DBK_ERR_SYSERR, 125);
  const dbk__file& f = t->files[file];
  if (f.type != 'd') return dbk__err(DBK_ERR_ADDR, 126);
  if (lockcheck && t->open_mode == 1) {
    int rc = dbk__lock_check(file, for_change, 161);
    if (rc) return rc;
  }
  int rc = dio__pz_load(file);
  if (rc) return rc;
  uint64_t s = DBK_ADDR_SLOT(addr);
  if (s == 0 || s >= t->pz[file].next) return dbk__err(DBK_ERR_ADDR, 127);
  if ((rc = dio__slot_in(file, s, for_change, hold, slot, ent))) return rc;
  if (file_abs) *file_abs = file;
  return 0;
}

int dio__get_slot_in(int file, uint64_t s, bool for_change, bool hold, uint8_t** slot, int* ent) {
  return dio__slot_in(file, s, for_change, hold, slot, ent);
}

// Reads the len bytes of record slot s of data file `file` (checked as for
// dio__get_slot_in) from the file alone, the page neither cached nor read
// whole: for a walk through a key whose records lie on scattered pages,
// where a page read for one record is dropped again before another is
// needed from it (copied from the file's mapping where it can be, which
// takes no system call).  The page is noted as a walk's last page, as a miss
// notes it, so that a page asked for again, or the page after it, is read
// through the cache (whole, and the pages after it when the walk goes on).
// 1, nothing read, when the slot is to be read through the cache: such a
// page, its page cached, a transaction (whose pages may lie in its log),
// worth() (asked only when nothing else decides, and the file is not mapped)
// false, or a short read.
int dio_read_slot_alone(int file, uint64_t s, uint8_t* out, int len, bool (*worth)()) {
  dbk_task_t* t = dbk__cur;
  if (!cache_exists || t->trans_id[0]) return 1;
  dbk__file& f = t->files[file];
  // A file the pool can hold keeps its pages once read whole.
  if (t->pz[file].next - 1 < (uint64_t)dpool.n * (uint64_t)f.slots) return 1;
  const uint64_t page = (s - 1) / (uint64_t)f.slots + 1, at = (s - 1) % (uint64_t)f.slots;
  for (int w = 0; w < dbk__file::kWalks; w++)
    if (page == f.walk_last[w] || page == f.walk_last[w] + 1) return 1;
  // A mapped file gives a slot for less than its page read whole costs, even
  // when the walk comes back to the page soon.
  if (len > f.slot_size || dio__find(dpool, t, file, page) >= 0 || (!f.map && !worth()) ||
      (f.fd < 0 && dio__open_file(file)))
    return 1;
  const int64_t off = (int64_t)(page * (uint64_t)f.page_size + 4 + at * (uint64_t)f.slot_size);
  if (dio__map_copy(file, (uint64_t)off, out, len) &&
      os_pread_full(f.fd, out, (size_t)len, off) != len)
    return 1;
  t->oft[f.fd].used = true;
  const int w = f.walk_next;
  f.walk_last[w] = page;
  f.walk_run[w] = 0;
  f.walk_next = (w + 1) % dbk__file::kWalks;
  st_requests++;
  st_reads++;
  if (io_cb) io_cb(io_ctx, 0, file, (uint32_t)page, (uint32_t)(page >> 32));
  return 0;
}

// A walk through scattered records meets each on a page of its own, in the
// cache or in the file's mapping: the bytes of one a few steps ahead are
// asked for early so that its read does not wait for memory.  A file the
// pool can hold stays near at hand and is left alone.  A prefetch never
// faults, so a page past the mapping or not yet mapped in is skipped.
void dio_prefetch_slot(dbk_addr_t addr) {
  dbk_task_t* t = dbk__cur;
  int file;
  if (!cache_exists || dio__file_of_addr(addr, &file)) return;
  const dbk__file& f = t->files[file];
  const uint64_t s = DBK_ADDR_SLOT(addr);
  if (f.type != 'd' || f.slots <= 0 || s == 0 ||
      t->pz[file].next <= (uint64_t)dpool.n * (uint64_t)f.slots)
    return;
  const uint64_t page = (s - 1) / (uint64_t)f.slots + 1;
  const uint64_t in = 4 + (s - 1) % (uint64_t)f.slots * (uint64_t)f.slot_size;
  const uint8_t* p;
  if (int i = dio__find(dpool, t, file, page); i >= 0)
    p = dpool.buf[i].mem + in;
  else if (f.map && page * (uint64_t)f.page_size + in + (uint64_t)f.slot_size <= f.map_len)
    p = f.map + page * (uint64_t)f.page_size + in;
  else
    return;
  __builtin_prefetch(p);
  __builtin_prefetch(p + f.slot_size - 1);
}

static uint64_t dio__slot_limit(const dbk__file& f) {
  uint64_t pages = (uint64_t)INT64_MAX / (uint64_t)f.page_size;
  if (f.type == 'k') return std::min<uint64_t>(pages, 0xFFFFFFFFFFFFFEull);
  return std::min<uint64_t>((pages - 1) * (uint64_t)f.slots + 1, 0xFFFFFFFFFFFFFEull);
}

int dio_alloc_slot(int file, uint64_t* out) {
  dbk_task_t* t = dbk__cur;
  const dbk__file& f = t->files[file];
  if (t->open_mode == 1) {
    int rc = dbk__lock_check(file, true, 162);
    if (rc) return rc;
  }
  int rc = dio__pz_load(file);
  if (rc) return rc;
  dbk__pz& z = t->pz[file];
  if (f.type == 'k') {
    if ((t->options & DBK_OPT_DELETE_CHAIN) && z.dchain != DBK_NODE_LEAF) {
      uint64_t head = z.dchain;
      if (head < 2 || head >= z.next)
        return dbk_report_error(DBK_ERR_SYSERR, 130, "%s: delete chain", f.name);
      dbk__pg pg;
      if ((rc = dio_get_page(file, head, false, false, &pg))) return rc;
      uint64_t link = dbk__get64(pg.mem + DBK_NODE_SLOTS);
      if (link != DBK_NODE_LEAF && (link < 2 || link >= z.next || link == head))
        return dbk_report_error(DBK_ERR_SYSERR, 131, "%s: delete chain", f.name);
      z.dchain = link;
      z.changed = true;
      *out = head;
      return 0;
    }
    if (z.next + 1 >= dio__slot_limit(f)) return dbk__err(DBK_ERR_RECLIMIT, 132);
    *out = z.next++;
    z.changed = true;
    return 0;
  }
  if ((t->options & DBK_OPT_DELETE_CHAIN) && z.dchain != 0) {
    uint64_t head = z.dchain;
    if (head >= z.next) return dbk_report_error(DBK_ERR_SYSERR, 133, "%s: delete chain", f.name);
    uint8_t* s;
    if ((rc = dio_get_slot(DBK_ADDR_MAKE(file - t->dbs[f.db].files.start, head), false, false,
                           false, &s, nullptr, nullptr)))
      return rc;
    uint64_t link = dbk__get64(s + DBK_SLOT_ADDR);
    if (dbk__geti16(s) >= 0 || link >= z.next || link == head)
      return dbk_report_error(DBK_ERR_SYSERR, 134, "%s: delete chain", f.name);
    z.dchain = link;
    z.changed = true;
    *out = head;
    return 0;
  }
  if (z.next + 1 >= dio__slot_limit(f)) return dbk__err(DBK_ERR_RECLIMIT, 135);
  *out = z.next++;
  z.changed = true;
  return 0;
}

int dio_free_slot(int file, uint64_t slot) {
  dbk_task_t* t = dbk__cur;
  const dbk__file& f = t->files[file];
  int rc = dio__pz_load(file);
  if (rc) return rc;
  dbk__pz& z = t->pz[file];
  if (f.type == 'k') {
    if (slot < 2 || slot >= z.next) return dbk__err(DBK_ERR_SYSERR, 136);
    dbk__pg pg;
    if ((rc = dio_get_page(file, slot, true, false, &pg))) return rc;
    dbk__put16(pg.mem + DBK_NODE_COUNT, 0);
    dbk__put64(pg.mem + DBK_NODE_SLOTS, z.dchain);
    z.dchain = slot;
    z.changed = true;
    return 0;
  }
  int rel = file - t->dbs[f.db].files.start;
  uint8_t* s;
  int ent;
  if ((rc = dio_get_slot(DBK_ADDR_MAKE(rel, slot), true, true, false, &s, &ent, nullptr)))
    return rc;
  int16_t tw = dbk__geti16(s);
  if (tw < 0) {
    dio_release(ent);
    return dbk__err(DBK_ERR_SYSERR, 137);
  }
  dbk__put16(s, (uint16_t) ~(uint16_t)(tw & ~DBK_TYPE_LOCKBIT));
  // Keep deleted slots of one page together in the chain.
  uint8_t* page = dpool.buf[ent].mem;
  uint64_t first = (slot - 1) / (uint64_t)f.slots * (uint64_t)f.slots + 1;
  for (int k = 0; k < f.slots; k++) {
    uint64_t other = first + k;
    if (other == slot || other >= z.next) continue;
    uint8_t* o = page + 4 + (size_t)k * f.slot_size;
    if (dbk__geti16(o) < 0) {
      dbk__put64(s + DBK_SLOT_ADDR, dbk__get64(o + DBK_SLOT_ADDR));
      dbk__put64(o + DBK_SLOT_ADDR, slot);
      dio_release(ent);
      return 0;
    }
  }
  dbk__put64(s + DBK_SLOT_ADDR, z.dchain);
  z.dchain = slot;
  z.changed = true;
  dio_release(ent);
  return 0;
}

// ---- creating files ----

int dio__init_file(int file) {
  dbk_task_t* t = dbk__cur;
  dbk__file& f = t->files[file];
  if (f.fd >= 0) {
    int rc = dio_close(file);
    if (rc) return rc;
  } else {
    while (t->nopen >= t->max_open)
      if (!dio__close_one()) break;
  }
  dio__drop_file_pages(file);
  int rc = dbk__trans_taf_settle();
  if (rc) return rc;
  int fd = open(f.name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return dbk_report_error(DBK_ERR_NOFILE, 140, "%s", f.name);
  std::vector<uint8_t> page(f.page_size, 0);
  uint32_t now = dbk__os_time();
  dbk__put32(&page[20], now);
  dbk__put32(&page[24], 0);
  memcpy(&page[28], DBK_BANNER, sizeof DBK_BANNER);
  auto put = [&](uint64_t pno) -> int {
    if (os_pwrite_full(fd, page.data(), page.size(), (int64_t)(pno * (uint64_t)f.page_size)) != 0)
      return errno == ENOSPC ? dbk__err(DBK_ERR_NOSPACE, 142) : dbk__err(DBK_ERR_WRITE, 141);
    return 0;
  };
  rc = 0;
  const dbk__db& db = t->dbs[f.db];
  int sysrec = -1;
  for (int r = db.recs.start; r < db.recs.start + db.recs.count; r++)
    if (t->recs[r].nfields == -1 && t->recs[r].file == file) sysrec = r;
  if (f.type == 'k') {
    dbk__put64(&page[0], DBK_NODE_LEAF);
    dbk__put64(&page[8], 2);
    dbk__put32(&page[16], 0);
    rc = put(0);
    if (!rc) {
      std::fill(page.begin(), page.end(), 0);
      dbk__put32(&page[0], now);
      dbk__put16(&page[DBK_NODE_COUNT], 0);
      dbk__put64(&page[DBK_NODE_SLOTS], DBK_NODE_LEAF);
      rc = put(1);
    }
  } else {
    dbk__put64(&page[0], 0);
    dbk__put64(&page[8], sysrec >= 0 ? 2 : 1);
    dbk__put32(&page[16], 1);
    rc = put(0);
    if (!rc && sysrec >= 0) {
      std::fill(page.begin(), page.end(), 0);
      dbk__put32(&page[0], now);
      uint8_t* s = &page[4];
      dbk__put16(s, (uint16_t)(sysrec - db.recs.start));
      dbk__put64(s + DBK_SLOT_ADDR, DBK_ADDR_MAKE(file - db.files.start, 1));
      if (t->recs[sysrec].flags & 1) {
        dbk__put32(s + DBK_SLOT_CTIME, 1);
        dbk__put32(s + DBK_SLOT_UTIME, 1);
      }
      rc = put(1);
    }
  }
  if (close(fd) != 0 && !rc) rc = dbk__err(DBK_ERR_WRITE, 143);
  t->pz[file] = dbk__pz();
  if (!rc) rc = dio__pz_load(file);
  return rc;
}

int dbk_init_files(dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (task->open_mode != 2) return dbk__err(DBK_ERR_EXCLUSIVE, 144);
  const dbk__db& db = dbk__db_cur();
  for (int f = db.files.start; f < db.files.start + db.files.count; f++)
    if ((rc = dio__init_file(f))) return rc;
  for (int s = db.sets.start; s < db.sets.start + db.sets.count; s++) task->setcur[s].member = 0;
  for (dbk__keypos* k : task->keypos.at)
    if (k) k->state = 0;
  return 0;
}

int dbk_set_max_files(int n, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (!task->dbs.empty()) dio__close_all();
  if (n > 0 && n < 256) task->max_open = n;
  return 0;
}
