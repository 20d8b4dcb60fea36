// db__stats.cpp - call and lock statistics, one record per open handle,
// switched by the db.conf settings (db_stats_state).
//
// Records are linked into one process-wide list; at most one of them owns
// the page-cache statistics (a bitmap of pages read and written, filled by
// the kernel's page I/O callback).  All of it is unguarded: the engine
// serves one call at a time per process.
#include "db/db_stats.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include "db/db_err.h"
#include "db/db_msg.h"
#include "db/db_settings.h"
#include "ks/fileutl.h"
#include "ks/hash.h"
#include "ks/imsg.h"
#include "ks/llist.h"
#include "ks/num_stats.h"
#include "ks/strutl.h"

#define DB__UNIT "lib/db/db__stats"

namespace {

// Per public call name.
struct call_entry {
  int64_t printed_count, printed_sec, printed_usec, printed_ticks;
  int64_t count, sec, usec, ticks;
};

const size_t kBitmapBytes = 262144;

}  // namespace

struct db_stats {
  llist_d_t link;  // in the process-wide list (first member)
  int free_later;  // closed with -retain on: freed by the next query
  int collecting;  // per-call statistics gathered
  int cache;       // owns the page-cache statistics
  struct timeval last_print;
  struct timeval call_start;
  clock_t call_ticks;          // user + system ticks (children included) at call start
  int lock_letter, lock_area;  // area lock now held
  struct timeval lock_requested;
  struct timeval lock_held_since;
  num_stats_d_t call_time;
  num_stats_i_t cpu;
  num_stats_d_t locks[12];  // waits, then holds
  const char* cur_name;
  call_entry* cur_entry;
  hash_table_t* calls;  // call name -> call_entry
  uint8_t* bitmap;
  char* vob_name;
  char* client_name;
  int names_copied;
};

namespace {

llist_d_t all_records = {&all_records, &all_records};
db_stats_t* cache_owner;
int last_retain;

// Remote-call timing (process-wide).
struct timeval rpc_started;
bool rpc_timing;
int rpc_number;
std::string rpc_data;

db_stats_t* of_link(llist_d_t* l) {
  return (db_stats_t*)l;
}

struct timeval now() {
  struct timeval tv;
  date_get_timeval(&tv);
  return tv;
}

double seconds_between(const struct timeval& a, const struct timeval& b) {
  return (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_usec - a.tv_usec) / 1e6;
}

clock_t ticks_now() {
  struct tms t;
  times(&t);
  return t.tms_utime + t.tms_stime + t.tms_cutime + t.tms_cstime;
}

int io_callback(void* ctx, int kind, int file, uint32_t page_lo, uint32_t) {
  uint8_t* bitmap = (uint8_t*)ctx;
  uint64_t bit = ((uint64_t)file * 131072u) % 1048576u + ((uint64_t)page_lo * 2u) % 131072u +
                 (kind == 1 ? 1 : 0);
  if (bit / 8 < kBitmapBytes) bitmap[bit / 8] |= (uint8_t)(0x80u >> (bit % 8));
  return 0;
}

void cache_give_up(db_stats_t* s) {
  if (cache_owner != s) return;
  if (dbk_stats_set_io_callback(nullptr, nullptr) != 0) DB_INTERNAL(nullptr);
  cache_owner = nullptr;
  s->cache = 0;
}

void cache_take(db_stats_t* s) {
  if (!s->bitmap && !(s->bitmap = (uint8_t*)stg_malloc(kBitmapBytes))) DB_INTERNAL(nullptr);
  memset(s->bitmap, 0, kBitmapBytes);
  if (dbk_stats_zero() != 0 || dbk_stats_set_io_callback(io_callback, s->bitmap) != 0)
    DB_INTERNAL(nullptr);
  cache_owner = s;
  s->cache = 1;
}

void stop_collecting(db_stats_t* s) {
  hash_delete_ht(s->calls);
  s->calls = nullptr;
  s->collecting = 0;
  s->cur_name = nullptr;
  s->cur_entry = nullptr;
}

void start_collecting(db_stats_t* s) {
  if (!(s->calls = hash_str_create(512, sizeof(call_entry)))) DB_INTERNAL(nullptr);
  s->collecting = 1;
  s->last_print = now();
}

void release(db_stats_t* s) {
  stop_collecting(s);
  cache_give_up(s);
  stg_free(s->bitmap);
  if (s->names_copied) {
    stg_free(s->vob_name);
    stg_free(s->client_name);
  }
  llist_d_remove(&s->link);
  stg_free(s);
}

void free_later_records() {
  for (llist_d_t* l = all_records.next; l != &all_records;) {
    llist_d_t* next = l->next;
    if (of_link(l)->free_later) release(of_link(l));
    l = next;
  }
}

call_entry* entry_of(db_stats_t* s, const char* name, bool create) {
  void* slot = hash_str_lookup(s->calls, name);
  if (!slot && create && hash_str_enter(s->calls, name, &slot) < 0) DB_INTERNAL(nullptr);
  return (call_entry*)slot;
}

int lock_index(int area, int letter) {
  int l = letter == 'r' ? 0 : letter == 'w' ? 1 : 2;
  return (area == 2 ? 3 : 0) + l;
}

const char* area_name(int area) {
  return area == 1 ? "usual" : "DO link counts";
}

void held_report(db_stats_t* s, db_handle_t* h, int held) {
  int limit = db_stats_state.locks_held;
  if (h && h->lock_timeout > 0 && h->lock_timeout < limit) limit = h->lock_timeout;
  if (held > limit)
    imsg_print(IMSG_WARNING, DB_CAT, DB_MSG_LOCK_HELD, h && h->client ? h->client : "unknown",
               db_this_call ? db_this_call : "", db_debug_string, held, s->lock_letter,
               area_name(s->lock_area), s->vob_name ? s->vob_name : "");
}

}  // namespace

db_stats_t* db__stats_alloc(db_handle_t* h) {
  db_stats_t* s = (db_stats_t*)stg_calloc(1, sizeof *s);
  if (!s) DB_INTERNAL(h);
  s->vob_name = h ? h->db_dir : nullptr;
  s->client_name = h ? h->client : nullptr;
  llist_d_append(&all_records, &s->link);
  return s;
}

void db__stats_pre_free(db_stats_t* s) {
  if (!s || s->names_copied) return;
  char* vob = stg_strdup(s->vob_name ? s->vob_name : "");
  char* client = stg_strdup(s->client_name ? s->client_name : "");
  if (!vob || !client) {
    stg_free(vob);
    stg_free(client);
    DB_INTERNAL(nullptr);
  }
  s->vob_name = vob;
  s->client_name = client;
  s->names_copied = 1;
}

void db__stats_free(db_stats_t** sp) {
  if (!sp || !*sp) return;
  db_stats_t* s = *sp;
  *sp = nullptr;
  if (db_stats_state.retain) {
    db__stats_pre_free(s);
    s->free_later = 1;
    stop_collecting(s);
    cache_give_up(s);
    return;
  }
  release(s);
}

void db__stats_collect_test(db_stats_t* s) {
  if (db_stats_state.collect) {
    if (!s->collecting) start_collecting(s);
    if (db_stats_state.cache) {
      if (!cache_owner) cache_take(s);
    } else {
      cache_give_up(s);
    }
  } else {
    if (s->collecting) {
      db__stats_print(s, 0);
      stop_collecting(s);
    }
    db_stats_state.cache = 0;
    cache_give_up(s);
  }
  if (last_retain && !db_stats_state.retain) free_later_records();
  last_retain = db_stats_state.retain;
}

void db__stats_print_cond(db_stats_t* s) {
  if (!s->collecting || db_stats_state.interval <= 0) return;
  struct timeval t = now();
  if (t.tv_sec - s->last_print.tv_sec >= db_stats_state.interval) {
    db__stats_print(s, 1);
    s->last_print = t;
  }
}

void db__stats_start_call(db_stats_t* s, const char* name) {
  if (!s || !s->collecting) return;
  db__stats_print_cond(s);
  s->cur_entry = entry_of(s, name, true);
  s->cur_name = name;
  s->call_start = now();
  s->call_ticks = ticks_now();
}

void db__stats_end_call(db_stats_t* s, const char* name) {
  if (!s || !s->collecting || !s->cur_name) return;
  call_entry* e = s->cur_entry;
  if (strcmp(name, s->cur_name) != 0) {
    imsg_print(IMSG_WARNING, DB_CAT, DB_MSG_NESTED_CALLS, name, s->cur_name);
    if (!(e = entry_of(s, name, false))) return;
  }
  struct timeval t = now();
  int64_t sec = t.tv_sec - s->call_start.tv_sec, usec = t.tv_usec - s->call_start.tv_usec;
  if (usec < 0) sec--, usec += 1000000;
  e->count++;
  e->sec += sec;
  e->usec += usec;
  if (e->usec >= 1000000) e->sec += e->usec / 1000000, e->usec %= 1000000;
  int64_t ticks = (int64_t)(ticks_now() - s->call_ticks);
  if (ticks < 0) ticks = 0;
  e->ticks += ticks;
  num_stats_accumulate_i(&s->cpu, (uint32_t)ticks);
  num_stats_accumulate_d(&s->call_time, (double)sec + (double)usec / 1e6);
}

void db__stats_abort_call(db_stats_t* s, const char* name) {
  if (s && s->collecting && s->cur_name && strcmp(name, s->cur_name) != 0)
    imsg_print(IMSG_WARNING, DB_CAT, DB_MSG_NESTED_CALLS, name, s->cur_name);
}

void db__stats_print(db_stats_t* s, int delta) {
  if (!s || !s->collecting || db_stats_state.interval < 0) return;
  int64_t count = 0, usec = 0, ticks = 0;
  hash_scan_t scan = 0;
  const char* key;
  void* slot;
  while (hash_str_next(s->calls, &scan, &key, &slot)) {
    call_entry* e = (call_entry*)slot;
    count += e->count - (delta ? e->printed_count : 0);
    usec +=
        (e->sec - (delta ? e->printed_sec : 0)) * 1000000 + e->usec - (delta ? e->printed_usec : 0);
    ticks += e->ticks - (delta ? e->printed_ticks : 0);
  }
  if (count == 0) return;
  double total = (double)usec / 1e6;
  long tps = sysconf(_SC_CLK_TCK);
  double cpu = total > 0 && tps > 0 ? (double)ticks / (double)tps * 100.0 / total : 0.0;
  imsg_print(IMSG_OUTPUT, DB_CAT, DB_MSG_STATISTICS, delta ? "Delta" : "Overall", (int)getpid(),
             s->client_name ? s->client_name : "", s->vob_name ? s->vob_name : "", (long)count,
             total * 1000.0 / (double)count, cpu);
  scan = 0;
  while (hash_str_next(s->calls, &scan, &key, &slot)) {
    call_entry* e = (call_entry*)slot;
    int64_t n = e->count - (delta ? e->printed_count : 0);
    if (n > 0) {
      double t = (double)((e->sec - (delta ? e->printed_sec : 0)) * 1000000 + e->usec -
                          (delta ? e->printed_usec : 0)) /
                 1e6;
      double tk = (double)(e->ticks - (delta ? e->printed_ticks : 0));
      std::string shown = strncmp(key, "db_", 3) == 0 ? key + 3 : key;
      if (shown.size() > 24) shown = shown.substr(0, 24) + "$";
      printf(" %-25s:%7ld calls %6.1f ms/call%5.1f%%%6.1f cpu ms/call\n", shown.c_str(), (long)n,
             t * 1000.0 / (double)n, total > 0 ? t * 100.0 / total : 0.0,
             tps > 0 ? tk * 1000.0 / (double)tps / (double)n : 0.0);
    }
    e->printed_count = e->count;
    e->printed_sec = e->sec;
    e->printed_usec = e->usec;
    e->printed_ticks = e->ticks;
  }
  if (!delta && cache_owner == s && s->bitmap) {
    int64_t requests = 0, hits = 0, reads = 0;
    dbk_stats_get(&requests, &hits, &reads);
    long accessed = 0, written = 0;
    for (size_t i = 0; i < kBitmapBytes; i++)
      for (int pair = 0; pair < 4; pair++) {
        int bits = (s->bitmap[i] >> (6 - 2 * pair)) & 3;
        if (bits & 2) accessed++;
        if (bits == 3) written++;
      }
    printf("DBMS buffer statistics:\n");
    printf(
        " %ld accesses (%.1f%% redund.), %ld misses (%.1f%%), %ld pages accessed (%ld written)\n",
        (long)requests, requests ? (double)hits * 100.0 / (double)requests : 100.0, (long)reads,
        requests ? (double)reads * 100.0 / (double)requests : 100.0, accessed, written);
  }
  fflush(stdout);
  imsg_print(IMSG_OUTPUT, DB_CAT, DB_MSG_END_STATISTICS, (int)getpid());
}

void db__stats_zero(db_stats_t* s) {
  if (!s->collecting) return;
  hash_delete_ht(s->calls);
  if (!(s->calls = hash_str_create(512, sizeof(call_entry)))) DB_INTERNAL(nullptr);
  s->cur_name = nullptr;
  s->cur_entry = nullptr;
  s->last_print = now();
  if (cache_owner == s) {
    memset(s->bitmap, 0, kBitmapBytes);
    if (dbk_stats_zero() != 0) DB_INTERNAL(nullptr);
  }
}

void db__stats_request_locks(db_stats_t* s) {
  if (s && db_stats_state.locks) s->lock_requested = now();
}

void db__stats_locks_granted(db_stats_t* s, db_handle_t* h, int failed, int area, char letter) {
  if (!s || !db_stats_state.locks) return;
  struct timeval t = now();
  double wait = seconds_between(s->lock_requested, t);
  if (failed || (int)wait > db_stats_state.locks_wait)
    imsg_print(IMSG_WARNING, DB_CAT, DB_MSG_LOCK_WAITED, h && h->client ? h->client : "unknown",
               (int)wait, letter, area_name(area), s->vob_name ? s->vob_name : "");
  if (failed) return;
  if (!s->lock_letter) s->lock_held_since = t;
  s->lock_area = area;
  s->lock_letter = letter;
  num_stats_accumulate_d(&s->locks[lock_index(area, letter)], wait);
}

void db__stats_locks_promoted(db_stats_t* s, db_handle_t* h) {
  if (!s || !db_stats_state.locks || !s->lock_letter) return;
  struct timeval t = now();
  double held = seconds_between(s->lock_held_since, t);
  held_report(s, h, (int)held);
  if (s->lock_letter == 'i')
    num_stats_accumulate_d(&s->locks[6 + lock_index(s->lock_area, 'i')], held);
  s->lock_letter = 'w';
  s->lock_held_since = t;
}

void db__stats_locks_freed(db_stats_t* s, db_handle_t* h) {
  if (!s || !db_stats_state.locks || !s->lock_letter) return;
  double held = seconds_between(s->lock_held_since, now());
  held_report(s, h, (int)held);
  num_stats_accumulate_d(&s->locks[6 + lock_index(s->lock_area, s->lock_letter)], held);
  s->lock_letter = 0;
  s->lock_area = 0;
}

void db__stats_rpc_start(void) {
  if (!db_stats_state.rpc_time) return;
  rpc_started = now();
  rpc_timing = true;
}

const void* db__stats_rpc_copy_Sover(int number, const void* data, size_t length) {
  if (!db_stats_state.rpc_time || !number || !data || !length) {
    rpc_data.clear();
    return nullptr;
  }
  rpc_number = number;
  try {
    rpc_data.assign((const char*)data, length);
  } catch (...) {
    rpc_data.clear();  // the copy is dropped when memory runs out
    return nullptr;
  }
  return rpc_data.data();
}

void db__stats_rpc_end(void) {
  if (rpc_timing && db_stats_state.rpc_time && !rpc_data.empty()) {
    struct timeval t = now();
    long long us =
        (long long)(t.tv_sec - rpc_started.tv_sec) * 1000000 + (t.tv_usec - rpc_started.tv_usec);
    // Compared in microseconds, so that a threshold of 0 reports every
    // request that took any time at all.
    if (us > (long long)db_stats_state.rpc_threshold * 1000) {
      std::string hex;
      char b[8];
      for (size_t i = 0; i < rpc_data.size(); i++) {
        snprintf(b, sizeof b, "%02x ", (unsigned char)rpc_data[i]);
        hex += b;
      }
      imsg_print(IMSG_WARNING, DB_CAT, DB_MSG_RPC_TOOK, rpc_number, (int)(us / 1000), hex.c_str());
    }
  }
  rpc_timing = false;
  rpc_data.clear();
}

int db__stats_get_all_stats(stg_area_t area, int* count, db_stats_query_t** out) {
  int n = 0;
  for (llist_d_t* l = all_records.next; l != &all_records; l = l->next) n++;
  *count = n;
  *out = nullptr;
  if (n == 0) return 0;
  db_stats_query_t* q = (db_stats_query_t*)stg_alloc(area, sizeof(db_stats_query_t) * (size_t)n);
  if (!q) DB_INTERNAL(nullptr);
  int i = 0;
  for (llist_d_t* l = all_records.next; l != &all_records; l = l->next, i++) {
    db_stats_t* s = of_link(l);
    uint8_t* b = q[i].bytes;
    memset(b, 0, DB_STATS_QUERY_SIZE);
    strutl_cpy_buf((char*)b, 1024, s->vob_name ? s->vob_name : "");
    strutl_cpy_buf((char*)b + 1024, 1024, s->client_name ? s->client_name : "");
    memcpy(b + 2048, &s->call_time, 40);
    memcpy(b + 2088, &s->cpu, 20);
    for (int k = 0; k < 12; k++) memcpy(b + 2108 + 40 * k, &s->locks[k], 40);
  }
  *out = q;
  free_later_records();
  return n;
}
