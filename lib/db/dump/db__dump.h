// db__dump.h - the repository database's text dump and its reload: the
// dump and load states, the string dump file, the field codecs every record
// writer and reader shares, and the record families.
//
// A dump directory holds "pass1_dump_file", "pass2_dump_file", (format 39)
// "pass3_dump_file" and "string_dump_file".  A record is "[ KIND" in hex,
// its fields each after one blank, and " ]\n".  The writers read the
// database only through the public db_* entry points; the readers apply a
// record through the same entry points and end the call through the
// engine's abort exit on any bad input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/db_api.h"
#include "db/db_cache.h"
#include "db/db_misc.h"
#include "db/db_ns.h"

// Dump formats.
enum { DB_DUMP_FMT_34 = 0x22, DB_DUMP_FMT_35 = 0x23, DB_DUMP_FMT_38 = 0x26, DB_DUMP_FMT_39 = 0x27 };

// Record kinds used by the families built here.
enum {
  DB_REC_HEADER = 0x1,
  DB_REC_END = 0x2,
  DB_REC_EVENT_LEGACY = 0x3,
  DB_REC_OBJ = 0x4,
  DB_REC_FSTAT = 0x5,
  DB_REC_BRANCH = 0x6,
  DB_REC_VERSION = 0x7,
  DB_REC_CKOUT = 0x8,
  DB_REC_DIRENT = 0x9,
  DB_REC_SLINK = 0xa,
  DB_REC_WK_OBJ = 0xe,
  DB_REC_DB_HEADER = 0xf,
  DB_REC_LABEL = 0x11,
  DB_REC_OBJ_TYPE = 0x1a,
  DB_REC_TYPE = 0xb,
  DB_REC_SUPERTYPES = 0x1c,
  DB_REC_TYPE_ATTR_TYPES = 0x1d,
  DB_REC_ATTR_TYPE = 0x1e,
  DB_REC_ATTR_ENUM = 0x1f,
  DB_REC_ATTR_BOUNDS = 0x20,
  DB_REC_ATTR_VALUE = 0x21,
  DB_REC_HLINK_TYPE = 0x23,
  DB_REC_ARROW = 0x24,
  DB_REC_DO = 0x12,
  DB_REC_CR = 0x13,
  DB_REC_DO_LC_UPDATE = 0x1b,
  DB_REC_DO_LC_CREATE = 0x2c,
  DB_REC_POOL = 0x28,
  DB_REC_TRTYPE_LEGACY = 0x29,
  DB_REC_OBJ_TRTYPE = 0x2a,
  DB_REC_TRTYPE = 0x4e,
  DB_REC_USER = 0x37,
  DB_REC_ROLE_MAP = 0x3a,
  DB_REC_DOMAIN = 0x3b,
  DB_REC_RPTYPE = 0x2f,
  DB_REC_REPLICA = 0x30,
  DB_REC_EXPORT_ROW = 0x3c,
  DB_REC_OBJ_LOCK = 0x2b,
  DB_REC_AREA_LOCK = 0x2d,
  DB_REC_VIEW_DB = 0x40,
  DB_REC_ELEM_INFO = 0x26,
  DB_REC_NEXT_VER_NUM = 0x2e,
  DB_REC_OPLOG = 0x31,
  DB_REC_OBJ_MASTER = 0x32,
  DB_REC_EVENT = 0x50,
};

// Record kinds of the security, process and repository-information
// families.
enum {
  DB_REC_ACTYPE = 0x35,
  DB_REC_PROCDEF = 0x3e,
  DB_REC_PROCVAR = 0x3f,
  DB_REC_POLICY = 0x41,
  DB_REC_ROLEMAP = 0x42,
  DB_REC_VOB_INFO = 0x44,
  DB_REC_OBJ_ROLEMAP = 0x45,
  DB_REC_PVOB_INFO = 0x4c,
};

// Record kinds of the method objects, tasks, work entries and views.
enum {
  DB_REC_OLD_ACTIVITY = 0x36,
  DB_REC_WORK_ENTRY = 0x38,
  DB_REC_CHECKPOINT = 0x3d,
  DB_REC_FOLDER = 0x43,
  DB_REC_COMPONENT = 0x46,
  DB_REC_WKF_ACTIVITY = 0x47,
  DB_REC_BASELINE = 0x48,
  DB_REC_TIMELINE = 0x49,
  DB_REC_STREAM = 0x4a,
  DB_REC_PROJECT = 0x4b,
  DB_REC_VIEW_ASSOC = 0x4d,
  DB_REC_OBJ_TASK = 0x4f,
};

// Buffer of each pass file, written or read in order: a few hundred calls
// for a dump of tens of megabytes instead of one per 4 KiB.  The stream is
// given the buffer: asked only for a size, the C library keeps its
// block-sized one.
enum { DB_DUMP_FILE_BUFFER = 1 << 17 };
inline std::unique_ptr<char[]> db__dump_give_buffer(FILE* f) {
  std::unique_ptr<char[]> b(new char[DB_DUMP_FILE_BUFFER]);
  (void)setvbuf(f, b.get(), _IOFBF, DB_DUMP_FILE_BUFFER);
  return b;
}

// ---- the string dump file ----

typedef struct strfile {
  FILE* f;
  uint64_t next;  // offset of the next text written
  int at_end;     // the file position is known to be at the end
  uint64_t size;  // size when opened for reading (bounds every index)
  // Where the last whole read left the stream (texts read in the order they
  // were written need no seek); UINT64_MAX when unknown.
  uint64_t read_end = UINT64_MAX;
  std::unique_ptr<char[]> buf = nullptr;  // the stream's buffer, freed after its close
} strfile_t;

int strfile_start_dump(const char* path, strfile_t** out);  // 1 ok, 0 failed
uint64_t strfile_write(strfile_t* sf, const char* text);    // index, 0 failed
int strfile_start_load(const char* path, strfile_t** out);  // 1 ok, 0 failed
// 1 whole text read; 0 cut to n-1 bytes; -1 positioning failed or no NUL.
int strfile_read(strfile_t* sf, uint64_t index, size_t n, char* buf);
void strfile_close_and_free(strfile_t** sf);

// ---- identifier caches ----

// A direct-mapped cache of object identifiers: a record names the same few
// objects as the records around it, so most lookups of the dump (object to
// identifier) and of the load (identifier to object) are answered here.
struct db__oid_slot {
  db_dbid_t dbid;  // 0: empty
  tbs_oid_t oid;
};
enum { DB_OID_CACHE_SLOTS = 1 << 15 };
// The load's cache is wider (2.5 MB): its later passes name objects made
// long before, and each miss is a key search.
enum { DB_LOAD_OID_CACHE_BITS = 17 };
// The load's last identifier texts read, by their first eight bytes: most
// identifiers of a record were named in the records just before it (the
// object's own, its master replica's), and comparing the text is a fifth
// of reading it.
struct db__oid_text {
  char text[35];
  uint8_t len;  // 0: empty
  tbs_oid_t oid;
};
enum { DB_LOAD_OID_TEXT_BITS = 6 };

// ---- dump state ----

// A set of identifiers: those below a bound (objects', dense from 1) as
// bits, so that the hundreds of thousands a dump marks take no node each;
// any other in a hash set.
struct db__dbid_set {
  static constexpr db_dbid_t kBitsBelow = 1u << 26;
  std::vector<uint64_t> bits;
  std::unordered_set<db_dbid_t> rest;
  size_t count(db_dbid_t d) const {
    if (d >= kBitsBelow) return rest.count(d);
    const size_t w = d >> 6;
    return w < bits.size() && (bits[w] >> (d & 63) & 1);
  }
  void insert(db_dbid_t d) {
    if (d >= kBitsBelow) {
      rest.insert(d);
      return;
    }
    const size_t w = d >> 6;
    if (w >= bits.size()) bits.resize(std::max(w + 1, bits.size() * 2));
    bits[w] |= uint64_t{1} << (d & 63);
  }
};

typedef struct db__dump_state {
  db_handle_t* h = nullptr;
  int32_t schema = 0;
  int32_t fl = DB_FAMILY_FL_UNREAD;
  int32_t format = 0;
  int32_t skip_dos = 0;
  strfile_t* sf = nullptr;
  FILE* pass[3] = {nullptr, nullptr, nullptr};
  std::unique_ptr<char[]> pass_buf[3];  // their buffers, freed after their close
  FILE* cur = nullptr;
  FILE* saved = nullptr;  // current file while a record goes elsewhere
  int32_t phase = 1;
  std::unordered_set<db_dbid_t> ref_events;   // events the operation log refers to
  std::unordered_map<db_dbid_t, int32_t> wk;  // object -> well-known index
  db_cache_t* str_cache = nullptr;
  db_dbid_t local_replica = 0;
  db_dbid_t event_cursor = 0;
  int32_t oplog_cursor = 0;
  int32_t obj_cursor = 0;  // cursor id of the object listings
  long phase_count = 0;
  int32_t crs = 0, crs_delta = 0;
  uint64_t empty_index = 0;
  std::unordered_set<db_dbid_t> skipped_hlinks;
  // Objects written so far, and those no creation event brought out, which
  // the events phase writes at its end in identifier order.
  db__dbid_set dumped;
  // The number of the last version written of each branch: the next one
  // in line needs no look for earlier versions still to write.
  std::unordered_map<db_dbid_t, int32_t> last_ver_num;
  std::vector<db_dbid_t> orphans;
  std::vector<int32_t> orphan_mtypes;  // their stored kinds
  std::vector<uint64_t> orphan_addrs;  // where the listing read their records
  // Every object's place, from the one file-order walk of the object records (at the open, or when
  // the orphans are first listed); the listing takes a window of them at a time, from place_pos.
  std::vector<db__obj_place_t> places;
  size_t place_pos = 0;
  int places_walked = 0;
  // The directory entries that walk passed (their records lie all over the
  // file, far from their directory's): the listings of the directories'
  // entries take them from here instead of reading each record alone.
  db__nsent_held_t nsent_held;
  // The object being written from the listing and where its record lay: its
  // object record is read there, not found again by identifier.
  db_dbid_t listed_obj = 0;
  uint64_t listed_addr = 0;
  // A version's, a branch's and an element's own record is made just after
  // its object record: how many slots after it the last one of each kind
  // written from the listing lay, where the next is looked for.
  int64_t ver_after_obj = 0, bra_after_obj = 0, elem_after_obj = 0;
  size_t orphan_pos = 0;
  int orphans_listed = 0;
  int vob_listed = 0;
  int64_t last_time = 0;
  std::unordered_map<db_dbid_t, tbs_oid_t> crs_written;  // record -> its naming identifier
  int32_t lc_cursor = 0, lc_done = 0;                    // link-count phase
  int32_t role_cursor = 0;                               // role-map phase
  int32_t procdef_cursor = 0;                            // process-definition phase
  int32_t procdefs_registered = 0;                       // the method record's ones written
  std::vector<tbs_uuid_t> procdefs_first;                // written before the listing
  int32_t view_cursor = 0;                               // work-table or view-association phase
  std::string path[4];
  std::vector<db__oid_slot> oid_cache;  // object -> identifier
  std::vector<tbs_oid_t> oid_of;        // identifier by dbid, from the walk before writing
  // The texts last written of identifiers, by dbid: an object's records name
  // it a few times in a row, and its type and master all along.
  struct oid_text {
    db_dbid_t dbid;  // 0: empty
    uint32_t len;    // with the leading blank
    char text[40];
  };
  std::vector<oid_text> oid_texts;
  // Older records waiting for the folder they name (formats below 38).
  std::unordered_map<db_dbid_t, std::vector<db_dbid_t>> old_waiting;
  int cache_grown = 0;  // db__misc_bulk_pages on
  // Objects that carry process variables and versions that carry labels,
  // sorted: walked from their keys before the first object is written, so
  // that the others need no lookup of either.
  // Objects that tasks name too (formats 38 and 39).
  std::vector<db_dbid_t> var_owners, labeled_vers, task_objs;
  db__key_walk_t var_walk{}, label_walk{}, task_walk{};
  int presence_listed = 0;
  // The file status that db__dump_obj read with the object record, for the
  // db__dump_fstat of the same object in the same step.
  db_dbid_t fstat_obj = 0;
  int fstat_has = 0;
  fstat_db_t fstat{};
  // Set while a step runs and left set by one that failed: such a step may
  // have left a record half written and its object behind, so the dump
  // refuses every further step and can only be closed.
  int stopped = 0;
} db__dump_state_t;

// ---- load state ----

typedef struct db__load_state {
  db_handle_t* h = nullptr;
  int32_t format = 0, dump_schema = 0, target_schema = 0;
  strfile_t* sf = nullptr;
  FILE* pass[3] = {nullptr, nullptr, nullptr};
  std::unique_ptr<char[]> pass_buf[3];  // their buffers, freed after their close
  FILE* cur = nullptr;
  int cur_pass = 0;  // 0, 1, 2 for the current file
  uint64_t size[3] = {0, 0, 0};
  uint64_t bytes_done = 0, bytes_total = 0;
  std::vector<std::unique_ptr<char[]>> area;  // the current record's storage
  int32_t phase = 1;
  std::vector<char> text;  // text buffer (16384 and doubling)
  std::unordered_map<uint32_t, db_dbid_t> event_map;
  db_cache_t* str_cache = nullptr;
  int32_t legacy = 0, pvob = 0;
  int32_t older_activities = 0;  // older activity objects need the type pre-passes
  tbs_oid_t local_replica_oid = TBS_OID_NULL;
  db_dbid_t local_replica = 0;
  db_dbid_t wk1 = 0, wk70 = 0;
  int32_t open_area = 0;
  long recno = 0, events_loaded = 0, records_done = 0;
  int32_t crs = 0, crs_delta = 0;
  int32_t last_kind = 0;
  int32_t seq_set[5] = {0, 0, 0, 0, 0};  // sequence states the header records set
  int32_t area2 = 0;                     // pass 2 moved to area 2
  // Older dumps loaded into schema 80 (db__load_prepass.cpp).
  int32_t obj_types_in_db = 1;  // 0: TVANE_LOADER_OBJ_TYPE_IN_MEMORY
  long obj_types_found = 0;
  std::unordered_map<std::string, std::pair<db_dbid_t, int32_t>> wk_cache;  // oid -> {dbid, index}
  std::unordered_map<std::string, tbs_oid_t> obj_types;                     // oid -> type oid
  // The older activities of pass 1, in order, and the types pass 2 gives
  // them: each must convert before pass 1 writes anything.
  std::vector<tbs_oid_t> older_oids;
  std::unordered_map<std::string, size_t> older_index;
  std::vector<tbs_oid_t> older_types;
  std::vector<char> older_typed;
  std::string path[4];
  std::vector<db__oid_slot> oid_cache;  // identifier -> object
  int cache_grown = 0;                  // db__misc_bulk_pages on
  int stopped = 0;                      // a step failed: refuse the next (as the dump's)
  db__oid_text oid_texts[1 << DB_LOAD_OID_TEXT_BITS] = {};
  // A version or branch object held back by its object record until the
  // next record, its version or branch record, says where it goes
  // (db__load_obj).
  struct {
    int32_t mtype = 0;  // 0: none held
    tbs_oid_t oid = TBS_OID_NULL;
    std::string name;
    int named = 0;
    db_dbid_t type = 0;
    uint32_t flags = 0;
  } held;
} db__load_state_t;

// Runs a release when the scope ends, also when a failed call unwinds it.
template <class F>
struct db__dump_release {
  F f;
  ~db__dump_release() { f(); }
};
template <class F>
db__dump_release(F) -> db__dump_release<F>;

// The handle points at the dump's kept directory entries while the scope
// lasts: the object walk keeps them, the entry listings take them.
struct db__dump_held_entries {
  db_handle_t* h;
  db__nsent_held_t* was;  // an enclosing scope's, put back at the end
  explicit db__dump_held_entries(db__dump_state_t* st) : h(st->h), was(st->h->nsent_held) {
    h->nsent_held = &st->nsent_held;
  }
  ~db__dump_held_entries() { h->nsent_held = was; }
  db__dump_held_entries(const db__dump_held_entries&) = delete;
  db__dump_held_entries& operator=(const db__dump_held_entries&) = delete;
};

// The lists the object walk fills, reserved once from the
// object numbers drawn so far: grown as they filled, they were copied
// to new memory at each step and their pages touched again.
inline void db__dump_reserve_walk(db__dump_state_t* st, bool oids) {
  const int32_t n = db__seq_get_seq_state_80(st->h, DB_SEQ_OBJ_DBID);
  if (n <= 0 || n > (1 << 24)) return;
  st->places.reserve((size_t)n);
  // The walk grows the table by half as many again past its last size.
  if (oids) st->oid_of.reserve((size_t)n * 3 / 2 + 2);
}

// ---- drivers (db__dump.cpp, db__load.cpp) ----

db__dump_state_t* db__dump_open(db_handle_t* h, const char* db_dir, int32_t skip_dos,
                                const char* dump_dir);
void db__dump_more(db_handle_t* h, db__dump_state_t* st, int32_t n, char* buf, int32_t* area_change,
                   int32_t* done);
int32_t db__dump_which_area(db_handle_t* h, db__dump_state_t* st);
void db__dump_close(db_handle_t* h, db__dump_state_t** st);

int32_t db__load_get_schema_version(const char* dump_dir);
db__load_state_t* db__load_open(db_handle_t* h, const char* dump_dir, int32_t target_schema,
                                int32_t* dump_schema);
void db__load_more(db_handle_t* h, db__load_state_t* st, int32_t n, char* buf, int32_t* done);
void db__load_close(db_handle_t* h, db__load_state_t** st);

// Bulk-write marks of the load (db4_trans.cpp): mark starts an update
// transaction of the area that the setters accept; unmark commits it.
// Only a durable unmark forces to disk what the marks wrote (the load's
// last); release turns forced writes on again after an abandoned mark.
int32_t db__trans_bulk_mark(db_handle_t* h, int32_t area);
int32_t db__trans_bulk_unmark(db_handle_t* h, int32_t durable);
void db__trans_bulk_release(db_handle_t* h);
// The page cache's data pool while a dump or a reload runs
// (db__misc_bulk_pages).
enum { DB_DUMP_CACHE_PAGES = 2048 };

// ---- writer side (db__dump_codec.cpp) ----

#define DB_DUMP_UNIT "db__dump"
#define DB_LOAD_UNIT "db__load"

// Library failure of a writer: message 33 and the end of the call.
[[noreturn]] void db__dump_lib_err(db__dump_state_t* st, int32_t status, int line);
[[noreturn]] void db__dump_internal(db__dump_state_t* st, int line);
[[noreturn]] void db__dump_write_failed(db__dump_state_t* st, const char* name);
// A step of a dump or load whose earlier step failed ("dump" or "load").
[[noreturn]] void db__dump_stopped_step(const char* what);
// Returns when the status is 0 (or ok); ends the call otherwise.
int32_t db__dump_check(db__dump_state_t* st, int32_t status, int line, int32_t ok = 0);
#define DD_CHECK(st, call) db__dump_check((st), (call), __LINE__)
#define DD_CHECK_OK(st, call, ok) db__dump_check((st), (call), __LINE__, (ok))

uint64_t db__dump_str_index(db__dump_state_t* st, const char* text, int dedup);
// Record framing: begin switches to the kind's pass file, end restores.
void db__dump_begin(db__dump_state_t* st, int kind, int pass = 0);  // pass 0: the current file
void db__dump_end(db__dump_state_t* st);
void db__dump_put_w(db__dump_state_t* st, uint32_t v);
void db__dump_put_l(db__dump_state_t* st, uint32_t v);
void db__dump_put_t(db__dump_state_t* st, int64_t v);
void db__dump_put_d(db__dump_state_t* st, uint32_t lo, uint32_t hi);
void db__dump_put_x(db__dump_state_t* st, uint64_t v);
void db__dump_put_s(db__dump_state_t* st, const char* text, int dedup = 1);
void db__dump_put_p(db__dump_state_t* st, char* path);
void db__dump_put_oid(db__dump_state_t* st, db_dbid_t obj);
// Forgets every cached identifier (when the dump's transaction ends).
void db__dump_forget_oids(db__dump_state_t* st);
void db__dump_note_oid(db__dump_state_t* st, db_dbid_t obj,
                       const tbs_oid_t* oid);  // one read gave it
void db__dump_put_u(db__dump_state_t* st, const void* id16);
void db__dump_put_bytes(db__dump_state_t* st, uint32_t len, const void* bytes);
void db__dump_put_sid(db__dump_state_t* st, const uint8_t* sid);
void db__dump_oid_text(const void* id16, char* buf, size_t size);
int32_t db__dump_fold_mtype(const db__dump_state_t* st, int32_t mtype);
// Byte-block escape: each byte complemented, 0 and 1 escaped with 0x01.
std::string db__dump_escape(const void* bytes, size_t len);

// ---- reader side ----

[[noreturn]] void db__load_decode_error(db__load_state_t* st, int line);
[[noreturn]] void db__load_bad_kind(db__load_state_t* st, int kind);
[[noreturn]] void db__load_lib_err(db__load_state_t* st, int32_t status, int line);
int32_t db__load_check(db__load_state_t* st, int32_t status, int line, int32_t ok = 0);
#define DL_CHECK(st, call) db__load_check((st), (call), __LINE__)
#define DL_CHECK_OK(st, call, ok) db__load_check((st), (call), __LINE__, (ok))
const char* db__load_file_name(const db__load_state_t* st);

// The bytes of the stream's buffer not yet read, from *p on (0 when none
// or when the C library's stream is not one whose buffer can be read in
// place): a reader takes a token there when the whole of it lies inside,
// then moves the stream past it as reading it a character at a time would.
inline size_t db__load_buffered(FILE* f, char** p) {
#ifdef __GLIBC__
  if (f->_IO_read_ptr && f->_IO_read_end > f->_IO_read_ptr) {
    *p = f->_IO_read_ptr;
    return (size_t)(f->_IO_read_end - f->_IO_read_ptr);
  }
#endif
  (void)f;
  *p = nullptr;
  return 0;
}
// The stream read up to `to`, a point inside what db__load_buffered gave.
inline void db__load_consume(FILE* f, char* to) {
#ifdef __GLIBC__
  f->_IO_read_ptr = to;
#else
  (void)f;
  (void)to;
#endif
}

// 0 at end of file, else 1 with the kind.
int db__load_read_header(db__load_state_t* st, int32_t* kind);
void db__load_read_end(db__load_state_t* st);
void db__load_release(db__load_state_t* st);
// A hex number of at most max_digits digits (8: a 32-bit word, 16: 64-bit).
uint64_t db__load_read_hex(db__load_state_t* st, int max_digits, int line);
#define DL_W(st) ((uint32_t)db__load_read_hex((st), 8, __LINE__))
#define DL_X(st) (db__load_read_hex((st), 16, __LINE__))
// T: the low word, sign-extended.
#define DL_T(st) ((int64_t)(int32_t)db__load_read_hex((st), 16, __LINE__))
// A count that the rest of the file can hold (each element at least 2 bytes).
uint32_t db__load_read_count(db__load_state_t* st, int line);
#define DL_N(st) db__load_read_count((st), __LINE__)
// Identifier texts; parse gives 0 when the text is not one.
int db__load_parse_oid(const char* text, tbs_oid_t* out);
void db__load_read_oid(db__load_state_t* st, tbs_oid_t* out, int line);
db_dbid_t db__load_read_obj(db__load_state_t* st, int line);
// Remembers an object the load created, for the records that name it next.
void db__load_note_obj(db__load_state_t* st, const tbs_oid_t* oid, db_dbid_t obj);
#define DL_U(st, out) db__load_read_oid((st), (out), __LINE__)
#define DL_O(st) db__load_read_obj((st), __LINE__)
// The object an identifier names (0 for the null identifier).
db_dbid_t db__load_map_oid(db__load_state_t* st, const tbs_oid_t* oid, int line);
// A text index: bounded by the string dump file's size.
uint64_t db__load_read_index(db__load_state_t* st, int line);
#define DL_S(st) db__load_read_index((st), __LINE__)
// The text of an index, left in the text buffer (cached) or copied into
// the record area (dup: null for index 0).
const char* db__load_get_str(db__load_state_t* st, uint64_t index, int cached = 1);
char* db__load_dup_str(db__load_state_t* st, uint64_t index, int cached = 1);
// The decoded byte block (length 0: the text's own length).
uint8_t* db__load_get_bytes(db__load_state_t* st, uint64_t index, uint32_t len, uint32_t* out_len);
// File-status SID blocks {length, kind, SID} from a SID (null: nobody) or
// from a text index.
void db__load_sid_block(const uint8_t* sid, uint8_t* block);
void db__load_sid(db__load_state_t* st, uint64_t index, uint8_t* block, int line);
void* db__load_alloc(db__load_state_t* st, size_t n);
// Reverses db__dump_escape; false on a bad escape.
bool db__load_unescape(const char* text, std::string* out);

// "%s (%3.2f%% complete)" of a pass text, cut to the buffer.
void db__load_progress(db__load_state_t* st, const char* text, int32_t n, char* buf);

// Pre-passes of older dumps (db__load_prepass.cpp).
void db__load_pvob_prepass(db__load_state_t* st, int32_t n, char* buf, int32_t* done);
void db__load_wk_prepass(db__load_state_t* st, int32_t n, char* buf, int32_t* done);
void db__load_obj_type_prepass(db__load_state_t* st, int32_t n, char* buf, int32_t* done);
// 1 with the object and index when the identifier is a well-known one.
int db__load_wk_lookup(db__load_state_t* st, const tbs_oid_t* oid, db_dbid_t* dbid, int32_t* index);
void db__load_obj_type_lookup(db__load_state_t* st, const tbs_oid_t* obj, tbs_oid_t* type);

// ---- record families ----

// Whether a sorted listing names the object.
bool db__dump_listed(const std::vector<db_dbid_t>& sorted, db_dbid_t obj);

// Objects (db__dump_obj.cpp): kinds 4, 5, 0x1a, 0x32.
void db__dump_obj(db__dump_state_t* st, db_dbid_t obj);
void db__dump_fstat(db__dump_state_t* st, db_dbid_t obj);
void db__load_obj(db__load_state_t* st);
// The held-back object made as any object (none held: nothing).
void db__load_make_held(db__load_state_t* st);
// The held-back object made placed on *place when it is the one of oid and
// of mtype; 0 (and nothing made) when another or none is held.
db_dbid_t db__load_place_held(db__load_state_t* st, const tbs_oid_t* oid, int32_t mtype,
                              struct db_obj_place* place);
void db__load_fstat(db__load_state_t* st);
void db__load_obj_type(db__load_state_t* st);
void db__load_obj_master(db__load_state_t* st);

// History and database-wide state (db__dump_hist.cpp): kinds 3, 0x50, 0xe, 0xf.
// Current records (format 38 on) take the event's information when the
// caller read it already.
void db__dump_event(db__dump_state_t* st, db_dbid_t event, db_dbid_t obj, db_dbid_t obj2,
                    const db_event_info_t* known = nullptr);
void db__dump_seq_state(db__dump_state_t* st);
void db__dump_wk_obj(db__dump_state_t* st, int32_t index, db_dbid_t obj);
void db__dump_wk_objs(db__dump_state_t* st);
int64_t db__load_event(db__load_state_t* st, int legacy);
bool db__dump_oplog_step(db__dump_state_t* st);  // true: the log is exhausted
void db__load_oplog_entry(db__load_state_t* st);
void db__load_seq_state(db__load_state_t* st);
void db__load_wk_obj(db__load_state_t* st);

// Version tree (db__dump_vtree.cpp): kinds 6 to 0xa, 0x11, 0x26, 0x2e.
void db__dump_elem(db__dump_state_t* st, db_dbid_t elem);
void db__dump_branch(db__dump_state_t* st, db_dbid_t bra);
void db__dump_version(db__dump_state_t* st, db_dbid_t ver, int32_t mtype);
void db__dump_slink(db__dump_state_t* st, db_dbid_t link);
void db__load_branch(db__load_state_t* st);
void db__load_version(db__load_state_t* st);
void db__load_ckout(db__load_state_t* st);
void db__load_dir_entry(db__load_state_t* st);
void db__load_slink(db__load_state_t* st);
void db__load_label(db__load_state_t* st);
void db__load_elem_info(db__load_state_t* st);
void db__load_next_ver_num(db__load_state_t* st);

// Types and attributes (db__dump_type.cpp): kinds 0xb, 0x1c to 0x21.
void db__dump_type(db__dump_state_t* st, db_dbid_t type, int32_t mtype);
void db__load_type(db__load_state_t* st);
void db__load_type_list(db__load_state_t* st, int kind);
void db__load_attr_type(db__load_state_t* st);
void db__load_attr_enum(db__load_state_t* st);
void db__load_attr_bounds(db__load_state_t* st);
void db__load_attr_value(db__load_state_t* st);
void db__load_hlink_type(db__load_state_t* st);
bool db__dump_arrows_step(db__dump_state_t* st);  // true: every arrow written
void db__load_arrow(db__load_state_t* st);

// View databases and locks (db__dump_lock.cpp): kinds 0x40, 0x2b, 0x2d.
void db__dump_view_db(db__dump_state_t* st, db_dbid_t obj);
void db__load_view_db(db__load_state_t* st);
long db__dump_obj_locks(db__dump_state_t* st);  // records written
void db__load_obj_lock(db__load_state_t* st);
void db__dump_area_lock(db__dump_state_t* st, int32_t area);
// Area lock records are read by the driver, which owns the bulk marks.

// Pools, trigger types, replica types and replicas (db__dump_repl.cpp):
// kinds 0x28, 0x29, 0x2a, 0x4e, 0x2f, 0x30, 0x3c.
void db__dump_pool(db__dump_state_t* st, db_dbid_t pool);
void db__load_pool(db__load_state_t* st);
void db__dump_trtype(db__dump_state_t* st, db_dbid_t trtype);  // with its attachments
void db__load_trtype(db__load_state_t* st, int kind);
void db__load_obj_trtype(db__load_state_t* st);
void db__dump_rptype(db__dump_state_t* st, db_dbid_t rptype);
void db__load_rptype(db__load_state_t* st);
void db__dump_replica(db__dump_state_t* st, db_dbid_t replica);  // with its export rows
void db__load_replica(db__load_state_t* st);
void db__load_export_row(db__load_state_t* st);

// Configuration records, derived objects and link counts (db__dump_do.cpp):
// kinds 0x13, 0x12, 0x2c, 0x1b.
void db__dump_cr(db__dump_state_t* st, db_dbid_t cr, tbs_oid_t* name);  // once per record
void db__load_cr(db__load_state_t* st);
// Version form (1): a derived-object version, whose location is its
// version's container and whose pool is its element's.
void db__dump_do(db__dump_state_t* st, db_dbid_t dobj, int version_form = 0);
void db__load_do(db__load_state_t* st);
bool db__dump_link_counts_step(db__dump_state_t* st);  // true: every derived object done
void db__load_do_lc_create(db__load_state_t* st);
void db__load_do_lc_update(db__load_state_t* st);

// Users, domains and role map entries (db__dump_sec.cpp): kinds 0x37,
// 0x3b, 0x3a.
void db__dump_user(db__dump_state_t* st, db_dbid_t user);
void db__load_user(db__load_state_t* st);
void db__dump_domain(db__dump_state_t* st, db_dbid_t domain);
void db__load_domain(db__load_state_t* st);
bool db__dump_role_maps_step(db__dump_state_t* st);  // true: every entry written
void db__load_role_map(db__load_state_t* st);

// Method objects, older activities, checkpoints and tasks
// (db__dump_wkf.cpp): kinds 0x43, 0x4b, 0x4a, 0x46, 0x47, 0x49, 0x48, 0x3d,
// 0x36, 0x4f, all in pass 2.
void db__dump_folder(db__dump_state_t* st, db_dbid_t folder);
void db__load_folder(db__load_state_t* st);
void db__dump_project(db__dump_state_t* st, db_dbid_t project);
void db__load_project(db__load_state_t* st);
void db__dump_stream(db__dump_state_t* st, db_dbid_t stream);
void db__load_stream(db__load_state_t* st);
void db__dump_component(db__dump_state_t* st, db_dbid_t component);
void db__load_component(db__load_state_t* st);
void db__dump_wkf_activity(db__dump_state_t* st, db_dbid_t activity);
void db__load_wkf_activity(db__load_state_t* st);
void db__dump_timeline(db__dump_state_t* st, db_dbid_t timeline);
void db__load_timeline(db__load_state_t* st);
void db__dump_baseline(db__dump_state_t* st, db_dbid_t baseline);
void db__load_baseline(db__load_state_t* st);
void db__dump_checkpoint(db__dump_state_t* st, db_dbid_t cp);
void db__load_checkpoint(db__load_state_t* st);
void db__dump_old_activity(db__dump_state_t* st, db_dbid_t activity);
// Schema 80 in a format below 38: refuses at open what the older layout
// cannot carry; holds an older record back until the stream folder it
// names has its own, which the reload needs first.
void db__dump_check_old_layout(db__dump_state_t* st);
void db__dump_old_activity_in_order(db__dump_state_t* st, db_dbid_t obj);
void db__dump_old_activity_flush(db__dump_state_t* st);
void db__load_old_activity(db__load_state_t* st);
void db__dump_obj_tasks(db__dump_state_t* st, db_dbid_t obj);  // formats 38 and 39
void db__load_obj_tasks(db__load_state_t* st);

// Work table entries and view associations (db__dump_view.cpp): kinds
// 0x38 and 0x4d, pass 1; the view a record names, found or registered.
bool db__dump_work_entries_step(db__dump_state_t* st);  // true: every entry written
void db__load_work_entry(db__load_state_t* st);
bool db__dump_view_assocs_step(db__dump_state_t* st);  // true: every view done
void db__load_view_assoc(db__load_state_t* st);
db_dbid_t db__load_find_or_create_view(db__load_state_t* st, const tbs_uuid_t* uuid,
                                       const char* first, const char* second);

// Object dispatch of the dump (db__dump.cpp).
// Whether objects of the metatype can be listed with db_next_objs on a
// database of the schema.
bool db__dump_listable(int32_t schema, int32_t mtype);
void db__dump_obj_dispatch(int32_t mtype, db__dump_state_t* st, db_dbid_t obj);
// An object that a pass-1 record names must be created before it on
// reload: one not written yet is written now, with its own records.
void db__dump_need(db__dump_state_t* st, db_dbid_t obj);
// Whether the dump carries the object (not one the skip of derived objects
// leaves out); 0 is carried.
bool db__dump_carried(const db__dump_state_t* st, db_dbid_t obj, int32_t mtype);

// Security policies, role map objects and object associations
// (db__dump_policy.cpp): kinds 0x41, 0x42, 0x45.
void db__dump_policy(db__dump_state_t* st, db_dbid_t policy);
void db__load_policy(db__load_state_t* st);
void db__dump_rolemap(db__dump_state_t* st, db_dbid_t rolemap);
void db__load_rolemap(db__load_state_t* st);
// Format 39, when the object has one (bound: its record refers to a binding).
void db__dump_obj_rolemap(db__dump_state_t* st, db_dbid_t obj, bool bound);
void db__load_obj_rolemap(db__load_state_t* st);

// Activity types and their well-known records (db__dump_actype.cpp): kind
// 0x35, and 0xe for the well-known ones.
void db__dump_actype(db__dump_state_t* st, db_dbid_t actype);
void db__load_actype(db__load_state_t* st);

// Process definitions and variables (db__dump_proc.cpp): kinds 0x3e, 0x3f.
bool db__dump_procdefs_step(db__dump_state_t* st);  // true: every definition written
void db__load_procdef(db__load_state_t* st);
void db__dump_procvars(db__dump_state_t* st, db_dbid_t obj);
void db__load_procvar(db__load_state_t* st);

// Repository information (db__dump_vob.cpp): kinds 0x44, 0x4c.
void db__dump_vob_info(db__dump_state_t* st);
void db__load_vob_info(db__load_state_t* st);
void db__dump_pvob_info(db__dump_state_t* st);
void db__load_pvob_info(db__load_state_t* st);

// The well-known index whose cached object is dbid, 0 when none
// (db__load_prepass.cpp).
int32_t db__load_wk_index_of(db__load_state_t* st, db_dbid_t dbid);
