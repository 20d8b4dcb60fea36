// dbk_trans.cpp - transactions: begin, commit (Trend) and abort, and the glue
// between the kernel and its durability files (dbk_durable: transaction log,
// activity file "tvdbk.taf", journal "tvdbk.tjf" and checkpoint file
// "tvdbk.tcf", recovery).
//
// Each open task owns one dbk_dur_t (task->dur) from open to close.  The
// kernel keeps the durability state's option bits in step with its own
// before every call into it, and answers its callbacks from the page cache
// (dbk_dio.cpp) and, in shared mode, the lock-manager client and the lock
// tables.
//
// Changed bytes reach the journal when a page leaves the cache inside a
// journaled transaction: the bytes that differ from the page's image before
// the transaction's first change, or the whole page when the transaction
// created it beyond the file's committed end.  The journal entry format
// (absolute file offset and bytes) is the same for record and page changes.
//
// Without a lock manager no other process can be first opener or checkpoint
// duty holder, so the task does both itself: the open of a journaling
// database ('c') rolls forward a journal that still holds entries, and a
// checkpoint the journal asks for is taken as soon as the transaction ends.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DBK_WIDE_SCAN 1
#endif

#include "dbk_durable.h"
#include "dbk_int.h"
#include "os/cpu.h"

namespace {

constexpr uint16_t kWriterPage = 1;      // journal writer code: a page left the cache
constexpr uint16_t kWriterPageZero = 2;  // journal writer code: a page-zero record
constexpr int kDiffGap = 32;             // equal bytes worth a new entry header

// The active task's durability state with its options brought up to date.
dbk_dur_t* dur_of(dbk_task_t* t) {
  if (t->dur) {
    t->dur->options = t->options;
    t->dur->taf_pause_ms = t->taf_pause_ms;
    t->dur->taf_tries = t->taf_tries;
  }
  return t->dur;
}

std::string trim_nl(const char* s) {
  std::string r = s ? s : "";
  while (!r.empty() && r.back() == '\n') r.pop_back();
  return r;
}

int cb_report(int code, int msgno, const char* detail) {
  return dbk_report_error(code, msgno, "%s", trim_nl(detail).c_str());
}

void cb_log(int msgno, int kind, const char* text) {
  dbk_log_line(msgno, kind, "%s", trim_nl(text).c_str());
}

// The callbacks run with the owning task active (set here for safety).
struct as_task {
  dbk_task_t* saved;
  explicit as_task(void* ctx) : saved(dbk__cur) { dbk__cur = static_cast<dbk_task_t*>(ctx); }
  ~as_task() { dbk__cur = saved; }
};

int cb_db_write(void* ctx, int file, uint64_t off, const void* buf, size_t len) {
  as_task a(ctx);
  return dio__db_write(file, off, buf, len);
}

int cb_cache_claim(void* ctx, int file, uint64_t page) {
  return dio__cache_claim(static_cast<dbk_task_t*>(ctx), file, page);
}

int cb_flush(void* ctx, int) {
  as_task a(ctx);
  return dio_flush();
}

int cb_sync_written(void* ctx) {
  as_task a(ctx);
  return dio__sync_written();
}

int cb_promote_locks(void* ctx) {
  as_task a(ctx);
  return dbk__cur->open_mode == 1 ? dbk_lock_promote() : 0;
}

int cb_lm_send(void* ctx, int msg, const char* log_path) {
  as_task a(ctx);
  dbk_task_t* t = dbk__cur;
  if (!t->use_lockmgr) {
    // No lock manager to hand the checkpoint duty out: take it ourselves
    // once the journal holds no entries of an open transaction.
    if (msg == DBK_DUR_LM_CHECKPOINT) t->checkpoint_due = true;
    return 0;
  }
  switch (msg) {
    case DBK_DUR_LM_TRCOMMIT:
      return dbk_lm_trans_commit(log_path);
    case DBK_DUR_LM_TREND:
      return dbk_lm_trans_end();
    case DBK_DUR_LM_RECDONE:
      return dbk_lm_recovery_done();
    case DBK_DUR_LM_RECFAIL:
      return dbk_lm_recovery_failed();
    case DBK_DUR_LM_CHECKPOINT:
      return dbk_lm_checkpoint();
    default:
      return dbk_report_error(DBK_ERR_SYSERR, 690, "lock-manager message %d", msg);
  }
}

// Whether the journal beside the database holds anything past its header
// (a damaged header counts: roll-forward reports it).
bool journal_has_entries(const dbk_dur_t* d) {
  int fd = open(dbk_tjf_path(d).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t h[28] = {};
  ssize_t n = pread(fd, h, sizeof h, 0);
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  close(fd);
  if (!ok || n < 9 || dbk__get32(h) != 0xC0C01EAFu) return true;
  uint32_t version = dbk__get32(h + 4);
  if (version == 1) return st.st_size > 9;
  if (version != 3 || n < 28) return true;
  return dbk__get32(h + 8) > 28;
}

// The journal id a transaction log names (0: written without the journal),
// or -1 when the log cannot be read.
int64_t log_journal_id(const dbk_dur_t* d, const char* log_path) {
  uint32_t id = 0;
  if (dbk_recover__check_log_path(d, log_path) != 0) return -1;
  return dbk_recover__log_journal_id(d, log_path, &id) == 0 ? (int64_t)id : -1;
}

// Takes the checkpoint a journal-owning task without a lock manager owes:
// every file the journal refers to is synced and the journal emptied.
int checkpoint_now(dbk_task_t* t) {
  dbk_dur_t* d = dur_of(t);
  if (!d || d->tjf_id != 0) return 0;
  struct stat st;
  if (stat(dbk_tjf_path(d).c_str(), &st) != 0) {
    t->journal_pending = false;
    return 0;
  }
  int rc = dbk_checkpoint_perform(d);
  if (rc == 0) t->journal_pending = false;
  return rc;
}

// The logs directory is made on first use, private to the database's owner.
int ensure_log_dir(dbk_dur_t* d) {
  if (d->ovf_initialised || d->log_setting.empty() || d->log_setting.back() != '/') return 0;
  std::string dir = dbk_dur_resolve(d, d->log_setting);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return dbk_report_error(DBK_ERR_TAFLOG, 354, "mkdir of \"%s\": errno = %d", dir.c_str(), errno);
  return 0;
}

dbk_dur_t* need_dur() {
  dbk_dur_t* d = dur_of(dbk__cur);
  if (!d) dbk__err(DBK_ERR_DBOPEN, 691);
  return d;
}

// The entry check of a public call that needs the task's open database:
// 0, the entry's refusal, or DBK_ERR_DBOPEN reported as message msgno.
int trans_enter(dbk_task_t* task, int msgno) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (task->dbs.empty() || !task->dur) return dbk__err(DBK_ERR_DBOPEN, msgno);
  return 0;
}

// The first failure of the steps that ran: rc, else the next step's r.
int first_failure(int rc, int r) {
  return rc ? rc : r;
}

// A checkpoint the journal asked for while the transaction ran, taken now
// that it has ended.
int checkpoint_if_due(dbk_task_t* t) {
  if (!t->checkpoint_due) return 0;
  t->checkpoint_due = false;
  return checkpoint_now(t);
}

// A journaled transaction's journal entry, started before its first change
// goes in.
int journal_started(dbk_dur_t* d) {
  return d->tjf_id == 0 && dbk__trans_journaling(dbk__cur) ? dbk_tjf_start(d) : 0;
}

}  // namespace

// ---- state shared with the page cache ----

bool dbk__trans_logging(const dbk_task_t* t) {
  return t->trans_id[0] && (t->options & DBK_OPT_TRANS_LOG) && t->dur &&
         !t->dur->commit_in_progress;
}

bool dbk__trans_journaling(const dbk_task_t* t) {
  return t->trans_id[0] && (t->options & DBK_OPT_JOURNAL) && t->dur && !t->dur->commit_in_progress;
}

static int trans_open_alone(dbk_task_t* t, dbk_dur_t* d);

int dbk__trans_open() {
  dbk_task_t* t = dbk__cur;
  static bool reporters = false;
  if (!reporters) {
    dbk_dur_set_reporters(cb_report, cb_log);
    dbk_dur_set_line_sink(dbk__plain_line);
    reporters = true;
  }
  dbk_dur_t* d = new (std::nothrow) dbk_dur_t();
  if (!d) return dbk__err(DBK_ERR_NOMEMORY, 692);
  t->dur = d;
  d->db_dir = t->db_dir;
  d->journal_dir = t->taf_dir;
  // Logs live in the database's own "logs" directory unless the caller named
  // one: recovery replays no log from anywhere else.
  d->log_setting = t->log_path.empty() ? "logs/" : t->log_path;
  d->user_id = t->user_id.empty() ? "tvdbk" : t->user_id;
  d->use_lockmgr = t->use_lockmgr ? 1 : 0;
  t->tjf_limit = 0x10000000;
  d->tjf_limit = 0x10000000;
  d->host.ctx = t;
  d->host.db_write = cb_db_write;
  d->host.cache_claim = cb_cache_claim;
  d->host.flush = cb_flush;
  d->host.sync_written = cb_sync_written;
  d->host.promote_locks = cb_promote_locks;
  d->host.lm_send = cb_lm_send;
  dur_of(t);
  std::vector<dbk_dur_file_t> files;
  try {
    for (const dbk__file& f : t->files) {
      dbk_dur_file_t df;
      df.name = f.name;
      df.page_size = (uint16_t)f.page_size;
      df.type = f.type;
      if (f.type == 'd') {
        df.slots_per_page = (uint16_t)f.slots;
        df.slot_size = (uint16_t)f.slot_size;
      }
      files.push_back(df);
    }
    t->trans_touched.assign(t->files.size(), 0);
  } catch (...) {
    return dbk__err(DBK_ERR_NOMEMORY, 692);
  }
  int rc = dbk_dur_set_files(d, files);
  if (!rc) rc = dbk_ovf_setup(d, dio__ovf_pages());
  if (!rc) rc = dbk_taf_open(d);
  if (rc || t->use_lockmgr) return rc;
  return trans_open_alone(t, d);
}

// The rest of an open without a lock manager: what a killed writer left is
// recovered.  Out of line, so that its copy of the slots (5 KiB) stays off
// the stack of the shared opens' file reads.
[[gnu::noinline]] static int trans_open_alone(dbk_task_t* t, dbk_dur_t* d) {
  int rc = 0;
  bool journal = journal_has_entries(d);
  if (t->mode_letter == 'c') {
    // A log written without the journal is replayed from the log; one whose
    // transaction was journaled is finished by rolling the journal forward.
    bool journaled_slot = false;
    char slots[5][1026];
    rc = dbk_taf_access(d, 0);
    if (!rc) rc = dbk_taf_release(d);
    if (rc) return rc;
    memcpy(slots, d->taf_slots, sizeof slots);
    for (const auto& s : slots) {
      if (!s[0]) continue;
      if (log_journal_id(d, s) == 0)
        dbk_recover_log_or_exit(d, s);
      else
        journaled_slot = true;
    }
    if (journaled_slot || journal) rc = dbk_recovery_first_open(d);
  } else {
    rc = dbk_recovery_check_taf(d);
    if (!rc && journal) rc = dbk_rollforward(d, 1);
  }
  return rc;
}

void dbk__trans_close() {
  dbk_task_t* t = dbk__cur;
  if (!t->dur) return;
  if (!t->use_lockmgr && t->journal_pending) checkpoint_now(t);
  dbk_dur_close(t->dur);
  delete t->dur;
  t->dur = nullptr;
  t->trans_touched.clear();
  t->trans_spilled = t->checkpoint_due = t->journal_pending = false;
}

bool dbk__trans_page_created(const dbk_task_t* t, int file, uint64_t page) {
  if (!t->trans_id[0] || !t->dur || (size_t)file >= t->trans_touched.size() ||
      !(t->trans_touched[file] & 1))
    return false;
  return page > t->dur->ovf_desc[file].last_page;
}

int dbk__trans_touch(int file) {
  dbk_task_t* t = dbk__cur;
  if (!t->trans_id[0] || !t->dur || (size_t)file >= t->trans_touched.size() ||
      (t->trans_touched[file] & 1))
    return 0;
  int rc = dio__pz_load(file);
  // The committed end of the file bounds what must go through the log.
  if (!rc) rc = dbk_ovf_file_init(dur_of(t), file, t->pz[file].disk_next);
  if (!rc) t->trans_touched[file] |= 1;
  return rc;
}

// A first access of the file before its lock (a read needs none) took the
// committed end another writer may since have moved; the pages it added must
// not count as the transaction's own, written in place.
void dbk__trans_pz_dropped(dbk_task_t* t, int file) {
  if (t->trans_id[0] && t->dur && (size_t)file < t->trans_touched.size() &&
      (t->trans_touched[file] & 1) && dbk_ovf_file_forget(t->dur, file))
    t->trans_touched[file] &= ~1;
}

namespace {

// The bytes of a and b that differ in [i, i + 16), one bit each (byte i the
// lowest).
uint32_t diff_mask16(const uint8_t* a, const uint8_t* b, int i) {
#ifdef __SSE2__
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
  __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
#else
  uint32_t m = 0;
  for (int k = 0; k < 16; k++)
    if (a[i + k] != b[i + k]) m |= 1u << k;
  return m;
#endif
}

bool same32(const uint8_t* a, const uint8_t* b, int i) {
#ifdef __SSE2__
  auto at = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(at(a + i), at(b + i)),
                             _mm_cmpeq_epi8(at(a + i + 16), at(b + i + 16)));
  return _mm_movemask_epi8(eq) == 0xFFFF;
#else
  auto word_xor = [&](int at) {
    uint64_t x, y;
    memcpy(&x, a + at, 8);
    memcpy(&y, b + at, 8);
    return x ^ y;
  };
  return (word_xor(i) | word_xor(i + 8) | word_xor(i + 16) | word_xor(i + 24)) == 0;
#endif
}

// The bytes of a and b that differ in the *n = min(64, ps - p) bytes from p,
// one bit each (byte p the lowest).
uint64_t diff_chunk(const uint8_t* a, const uint8_t* b, int p, int ps, int* n) {
  *n = std::min(64, ps - p);
  if (*n < 64 && ps < 64) {
    uint64_t m = 0;
    for (int k = 0; k < *n; k++)
      if (a[p + k] != b[p + k]) m |= uint64_t{1} << k;
    return m;
  }
  // Near the page's end the last 64 bytes are read and shifted down.
  int q = *n < 64 ? ps - 64 : p;
  uint64_t m = uint64_t(diff_mask16(a, b, q)) | uint64_t(diff_mask16(a, b, q + 16)) << 16 |
               uint64_t(diff_mask16(a, b, q + 32)) << 32 |
               uint64_t(diff_mask16(a, b, q + 48)) << 48;
  return m >> (p - q);
}

// The first position in [from, to) where a and b differ, else to; 32
// equal bytes a step, then sixteen.
int first_diff_narrow(const uint8_t* a, const uint8_t* b, int from, int to) {
  int i = from;
  while (i + 32 <= to && same32(a, b, i)) i += 32;
  for (; i + 16 <= to; i += 16)
    if (uint32_t m = diff_mask16(a, b, i)) return i + std::countr_zero(m);
  while (i < to && a[i] == b[i]) i++;
  return i;
}

#ifdef DBK_WIDE_SCAN
// first_diff_narrow's result, 128 bytes a step with 32-byte compares, then
// 32; the last bytes short of that go to the narrow scan.
__attribute__((target("avx2"))) int first_diff_wide(const uint8_t* a, const uint8_t* b, int from,
                                                    int to) {
  auto at = [](const uint8_t* p) { return reinterpret_cast<const __m256i*>(p); };
  int i = from;
  for (; i + 128 <= to; i += 128) {
    __m256i e0 = _mm256_cmpeq_epi8(_mm256_loadu_si256(at(a + i)), _mm256_loadu_si256(at(b + i)));
    __m256i e1 =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(at(a + i + 32)), _mm256_loadu_si256(at(b + i + 32)));
    __m256i e2 =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(at(a + i + 64)), _mm256_loadu_si256(at(b + i + 64)));
    __m256i e3 =
        _mm256_cmpeq_epi8(_mm256_loadu_si256(at(a + i + 96)), _mm256_loadu_si256(at(b + i + 96)));
    __m256i all = _mm256_and_si256(_mm256_and_si256(e0, e1), _mm256_and_si256(e2, e3));
    if (_mm256_movemask_epi8(all) == -1) continue;
    // Each 32 bytes' differing bytes, one bit each, from the first.
    uint64_t lo = uint64_t(~static_cast<uint32_t>(_mm256_movemask_epi8(e0))) |
                  uint64_t(~static_cast<uint32_t>(_mm256_movemask_epi8(e1))) << 32;
    if (lo) return i + std::countr_zero(lo);
    uint64_t hi = uint64_t(~static_cast<uint32_t>(_mm256_movemask_epi8(e2))) |
                  uint64_t(~static_cast<uint32_t>(_mm256_movemask_epi8(e3))) << 32;
    return i + 64 + std::countr_zero(hi);
  }
  for (; i + 32 <= to; i += 32) {
    __m256i e = _mm256_cmpeq_epi8(_mm256_loadu_si256(at(a + i)), _mm256_loadu_si256(at(b + i)));
    if (uint32_t m = ~static_cast<uint32_t>(_mm256_movemask_epi8(e)))
      return i + std::countr_zero(m);
  }
  return first_diff_narrow(a, b, i, to);
}
#endif

int first_diff(const uint8_t* a, const uint8_t* b, int from, int to) {
#ifdef DBK_WIDE_SCAN
  if (dbk__wide_scan) return first_diff_wide(a, b, from, to);
#endif
  return first_diff_narrow(a, b, from, to);
}

}  // namespace

#ifdef DBK_WIDE_SCAN
bool dbk__wide_scan = [] {
  // Asked of the processor itself: the compiler's probe runs at every load.
  return os_cpu_has_avx2() != 0;
}();
#else
bool dbk__wide_scan = false;
#endif

int dbk__page_change(const uint8_t* mem, const uint8_t* base, int ps, int from, int* end) {
  int start = first_diff(mem, base, from, ps);
  *end = start;
  if (start >= ps) return ps;
  // The entry runs on to the last change that fewer than kDiffGap equal
  // bytes follow: 64 bytes a step, a run of them found with shifts.
  static_assert(kDiffGap > 1 && kDiffGap <= 64 && (kDiffGap & (kDiffGap - 1)) == 0);
  int last = start, run = 0;  // the last changed byte, and equal bytes since
  for (int p = start + 1, n; p < ps; p += n) {
    uint64_t m = diff_chunk(mem, base, p, ps, &n);
    if (!m) {
      if ((run += n) >= kDiffGap) break;
      continue;
    }
    int first = std::countr_zero(m);
    if (run + first >= kDiffGap) break;
    // Bit k of z: the kDiffGap bytes from p + k, past the first change and
    // inside the chunk, are all equal.
    uint64_t z = ~m & ~((uint64_t{2} << first) - 1);
    if (n < 64) z &= (uint64_t{1} << n) - 1;
    for (int s = 1; s < kDiffGap; s *= 2) z &= z >> s;
    if (z) {
      last = p + std::countr_zero(z) - 1;
      break;
    }
    int high = 63 - std::countl_zero(m);
    last = p + high;
    run = n - 1 - high;
  }
  *end = last + 1;
  return start;
}

int dbk__trans_journal_page(int file, uint64_t page, const uint8_t* mem, const uint8_t* base) {
  dbk_task_t* t = dbk__cur;
  dbk_dur_t* d = dur_of(t);
  int rc = dbk__trans_touch(file);
  if (!rc && d->tjf_id == 0) rc = dbk_tjf_start(d);
  if (rc) return rc;
  int ps = t->files[file].page_size;
  // A page the transaction created has no committed image to differ from.
  if (!base || page > d->ovf_desc[file].last_page)
    return dbk_tjf_log_page_change(d, file, page, 4, mem + 4, (uint32_t)(ps - 4), kWriterPage);
  for (int i = 4, start, end; (start = dbk__page_change(mem, base, ps, i, &end)) < ps; i = end) {
    rc = dbk_tjf_log_page_change(d, file, page, (uint32_t)start, mem + start,
                                 (uint32_t)(end - start), kWriterPage);
    if (rc) return rc;
  }
  return 0;
}

int dbk__trans_resize_log_blocks(dbk_task_t* t, int blocks) {
  return t->dur ? dbk_ovf_resize(t->dur, blocks) : 0;
}

int dbk__trans_log_image(int file, uint64_t log_pos, uint8_t* mem) {
  return dbk_ovf_read_image(dur_of(dbk__cur), file, log_pos, mem);
}

int dbk__trans_page_to_log(int file, uint64_t page, const uint8_t* mem, uint64_t* log_pos) {
  int rc = dbk__trans_touch(file);
  if (rc) return rc;
  return dbk_ovf_write(dur_of(dbk__cur), file, page, mem, log_pos);
}

// Lets the page images of one flush (mode 1) or of the cache's spills (mode
// 2) reach the log in runs until mode 0; the last of them go out with the
// commit's o_flush.
int dbk__trans_log_batch(int mode) {
  dbk_dur_t* d = dbk__cur->dur;
  if (!d) return 0;
  return dbk_ovf_batch(d, mode);
}

int dbk__trans_page_from_log(int file, uint64_t page, uint8_t* mem, uint64_t* log_pos) {
  dbk_dur_t* d = dbk__cur->dur;
  *log_pos = 0;
  if (!d || !d->ovf_used) return 0;
  uint64_t pos = 0;
  int rc = dbk_ovf_search(d, file, page, &pos);
  if (!rc && pos) rc = dbk_ovf_read_image(d, file, pos, mem);
  if (!rc) *log_pos = pos;
  return rc;
}

int dbk__trans_pz_out(int file, const uint8_t rec[28]) {
  dbk_task_t* t = dbk__cur;
  dbk_dur_t* d = dur_of(t);
  int rc = dbk__trans_touch(file);
  if (!rc) rc = dbk_ovf_write_page_zero(d, file, rec);
  if (!rc && dbk__trans_journaling(t)) {
    if (d->tjf_id == 0) rc = dbk_tjf_start(d);
    if (!rc) rc = dbk_tjf_log_page_change(d, file, 0, 0, rec, 28, kWriterPageZero);
  }
  return rc;
}

int dbk__trans_taf_settle() {
  dbk_task_t* t = dbk__cur;
  return t->dur ? dbk_taf_settle(t->dur) : 0;
}

int dbk__trans_unjournaled_write() {
  dbk_task_t* t = dbk__cur;
  int rc = dbk__trans_taf_settle();
  if (rc) return rc;
  if (!t->journal_pending || t->use_lockmgr || !t->dur) return 0;
  if (t->trans_id[0] && (t->options & DBK_OPT_JOURNAL)) return 0;
  // A later roll-forward must not write older journaled bytes over this.
  return checkpoint_now(t);
}

// ---- public entries ----

int dbk_trans_begin(const char* id, dbk_task_t* task) {
  int rc = trans_enter(task, 145);
  if (rc) return rc;
  if (!id || !*id) return dbk__err(DBK_ERR_TRANSID, 146);
  if (task->trans_id[0]) return dbk__err(DBK_ERR_TRACTIVE, 147);
  if ((rc = dio_flush())) return rc;
  dbk_dur_t* d = dur_of(task);
  if ((rc = ensure_log_dir(d))) return rc;
  if ((rc = dbk_dur_trans_begin(d, id))) return dbk__ret(rc);
  memcpy(task->trans_id, d->trans_id, sizeof task->trans_id);
  std::fill(task->trans_touched.begin(), task->trans_touched.end(), 0);
  task->trans_spilled = false;
  return 0;
}

int dbk_trans_end(dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (!task->trans_id[0] || !task->dur) return dbk__err(DBK_ERR_TRNOTACT, 148);
  dbk_dur_t* d = dur_of(task);
  rc = dbk_dur_commit(d);
  if (rc && d->commit_in_progress) dbk_dur_commit_fatal(d, rc);
  if (d->trans_id[0]) return dbk__ret(rc);  // not committed: the caller aborts
  memset(task->trans_id, 0, sizeof task->trans_id);
  dio__trans_end(task);
  if (task->options & DBK_OPT_JOURNAL) task->journal_pending = true;
  if (task->open_mode == 1) rc = first_failure(rc, dbk_lock_end_trans());
  return dbk__ret(first_failure(rc, checkpoint_if_due(task)));
}

int dbk_trans_abort(dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (!task->dur) return dbk__err(DBK_ERR_TRNOTACT, 151);
  dbk_dur_t* d = dur_of(task);
  if (!task->trans_id[0]) return dbk__ret(dbk_dur_abort(d));  // checkpoint wish, then -27
  rc = dbk_dur_abort(d);
  if (task->open_mode == 1) rc = first_failure(rc, dbk_lock_abort_keep());
  memset(task->trans_id, 0, sizeof task->trans_id);
  // The committed images of what changed are read again on next use; the
  // pages left untouched are committed images already, kept as a commit keeps them.
  dio__drop_task_changes(task);
  dio__pz_discard(task);
  dio__trans_end(task);
  for (int f = 0; f < (int)task->files.size(); f++)
    if (task->files[f].type == 'k') dbk__keypos_reset_file(f);
  if (task->open_mode == 1) rc = first_failure(rc, dbk_lock_free_all(task));
  return dbk__ret(first_failure(rc, checkpoint_if_due(task)));
}

int dbk_set_tjf_limit(int64_t bytes, dbk_task_t* task) {
  int rc = trans_enter(task, 158);
  if (rc) return rc;
  if (bytes < 0)
    return dbk_report_error(DBK_ERR_TJF, 206, "Invalid TJF checkpoint limit %lld",
                            (long long)bytes);
  if (bytes == 0) bytes = 0x10000000;
  bytes = std::min<int64_t>(std::max<int64_t>(bytes, 0x100000), 0x40000000);
  task->tjf_limit = bytes;
  task->dur->tjf_limit = (uint32_t)bytes;
  return 0;
}

int dbk_checkpoint_request(dbk_task_t* task) {
  int rc = trans_enter(task, 152);
  if (rc) return rc;
  if (task->use_lockmgr) {
    rc = dbk_lm_checkpoint();
    if (rc) dbk_report_error(rc, 515, "Checkpoint failed");
    return dbk__ret(rc);
  }
  // No lock manager to hand the duty out: the task is the only writer.
  if (task->dur->tjf_id != 0) {
    task->checkpoint_due = true;  // taken when the transaction ends
    return 0;
  }
  return dbk__ret(checkpoint_now(task));
}

int dbk_set_taf_retry(int pause_ms, int tries, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  task->taf_pause_ms = pause_ms;
  task->taf_tries = tries;
  return 0;
}

// ---- kernel-internal entries over the active task ----

// One row per entry that hands the active task's durability state, d, to its
// routine; DBK_ERR_DBOPEN (message 691) when no database is open:
//   DBK_DUR_ENTRY(name, (params), call on d)
#define DBK_DUR_ENTRY(name, params, call) \
  int name params {                       \
    dbk_dur_t* d = need_dur();            \
    return d ? (call) : DBK_ERR_DBOPEN;   \
  }

DBK_DUR_ENTRY(dbk_tjf_open, (void), dbk_tjf_open(d))
DBK_DUR_ENTRY(dbk_tjf_start, (void), dbk_tjf_start(d))
DBK_DUR_ENTRY(dbk_tjf_log_files, (void), dbk_tjf_log_files(d))
DBK_DUR_ENTRY(dbk_tjf_commit, (void), tjf_commit(d))
DBK_DUR_ENTRY(dbk_tjf_abort, (void), dbk_tjf_abort(d))
DBK_DUR_ENTRY(dbk_tjf_close, (void), dbk_tjf_close(d))
DBK_DUR_ENTRY(dbk_recovery_first_open, (void), dbk_recovery_first_open(d))
DBK_DUR_ENTRY(dbk_recovery_check_taf, (void), dbk_recovery_check_taf(d))
DBK_DUR_ENTRY(dbk_recover_named_log, (const char* log_path), dbk_recover_named_log(d, log_path))
DBK_DUR_ENTRY(dbk_recover_log_or_exit, (const char* log_path), dbk_recover_log_or_exit(d, log_path))
DBK_DUR_ENTRY(dbk_rollforward, (int verbose), dbk_rollforward(d, verbose))
DBK_DUR_ENTRY(dbk_ovf_setup, (void), dbk_ovf_setup(d, dio__ovf_pages()))
DBK_DUR_ENTRY(dbk_ovf_init, (void), dbk_ovf_init(d))
DBK_DUR_ENTRY(dbk_ovf_search, (int file, uint64_t page, uint64_t* position),
              dbk_ovf_search(d, file, page, position))
DBK_DUR_ENTRY(dbk_taf_open, (void), dbk_taf_open(d))
DBK_DUR_ENTRY(dbk_taf_access, (int wait_for_free_slot), dbk_taf_access(d, wait_for_free_slot))
DBK_DUR_ENTRY(dbk_taf_release, (void), dbk_taf_release(d))
DBK_DUR_ENTRY(dbk_taf_add, (const char* log_path), taf_add(d, log_path))
DBK_DUR_ENTRY(dbk_taf_del, (const char* log_path), dbk_taf_del(d, log_path ? log_path : ""))
DBK_DUR_ENTRY(dbk_taf_sync, (void), dbk_taf_sync(d))
DBK_DUR_ENTRY(dbk_taf_close, (void), dbk_taf_close(d))

#undef DBK_DUR_ENTRY

int dbk_tjf_log_record_change(dbk_addr_t addr, const uint8_t* slot, const uint8_t* changed,
                              int length, int writer) {
  dbk_dur_t* d = need_dur();
  if (!d) return DBK_ERR_DBOPEN;
  int file;
  if (dio__file_of_addr(addr, &file) || changed < slot || length < 0)
    return dbk__err(DBK_ERR_SYSERR, 231);
  int rc = journal_started(d);
  if (rc) return rc;
  return dbk_tjf_log_record_change(d, file, DBK_ADDR_SLOT(addr), (uint32_t)(changed - slot),
                                   changed, (uint32_t)length, (uint16_t)writer);
}
int dbk_tjf_log_page_change(int file, const uint8_t* page, const uint8_t* changed, int length,
                            uint64_t page_no, int writer) {
  dbk_dur_t* d = need_dur();
  if (!d) return DBK_ERR_DBOPEN;
  if (changed < page || length < 0) return dbk__err(DBK_ERR_SYSERR, 232);
  int rc = journal_started(d);
  if (rc) return rc;
  return dbk_tjf_log_page_change(d, file, page_no, (uint32_t)(changed - page), changed,
                                 (uint32_t)length, (uint16_t)writer);
}
int dbk_tjf_find_outcome(const char* trans_id) {
  dbk_dur_t* d = need_dur();
  if (!d) return DBK_ERR_DBOPEN;
  char* end = nullptr;
  unsigned long id = strtoul(trans_id ? trans_id : "", &end, 0);
  if (!trans_id || end == trans_id || *end || id > 0xFFFFFFFFul)
    return dbk_report_error(DBK_ERR_TJF, 271, "invalid journal id \"%.32s\"",
                            trans_id ? trans_id : "");
  return dbk_tjf_find_outcome(d, (uint32_t)id);
}
int dbk_checkpoint_perform(void) {
  dbk_dur_t* d = need_dur();
  if (!d) return DBK_ERR_DBOPEN;
  int rc = dbk_checkpoint_perform(d);
  if (!rc) dbk__cur->journal_pending = false;
  return rc;
}

int dbk_recover_log(const char* log_path, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  dbk_dur_t* d = need_dur();
  return d ? dbk__ret(dbk_recover_log(d, log_path ? log_path : "")) : DBK_ERR_DBOPEN;
}

int dbk_ovf_file_init(int file) {
  if (!need_dur()) return DBK_ERR_DBOPEN;
  if (file < 0 || file >= (int)dbk__cur->files.size()) return dbk__err(DBK_ERR_SYSERR, 360);
  return dbk__trans_touch(file);
}
int dbk_ovf_write_page_zero(int file) {
  dbk_task_t* t = dbk__cur;
  if (!need_dur()) return DBK_ERR_DBOPEN;
  if (file < 0 || file >= (int)t->pz.size()) return dbk__err(DBK_ERR_SYSERR, 364);
  const dbk__pz& z = t->pz[file];
  uint8_t rec[28];
  dbk__put64(rec, z.dchain);
  dbk__put64(rec + 8, z.next);
  dbk__put32(rec + 16, z.tstamp);
  dbk__put32(rec + 20, z.fileid[0]);
  dbk__put32(rec + 24, z.fileid[1]);
  int rc = dbk__trans_touch(file);
  return rc ? rc : dbk_ovf_write_page_zero(t->dur, file, rec);
}
