// db__dump_codec.cpp - the string dump file, the field writers and readers
// shared by every record family, and the failure reports of both sides.
//
// Writers use explicit-width formats: a 32-bit word is printed from a
// uint32_t, so it never takes more than 8 hex digits on any host.  Readers
// never use scanf: each token is read with a bounded width, every count and
// text index is checked against what the files can still hold, and any
// token that does not fit its field is a decode failure that ends the call.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <sys/stat.h>

#include "db__dump.h"
#include "db/db_err.h"
#include "db/db_str.h"
#include "db/db_msg.h"
#include "db/db_obj.h"
#include "ks/credutl.h"
#include "ks/imsg.h"
#include "os/bytes.h"
#include "os/hex.h"
#include "tbs/log.h"

// ---- the string dump file ----

int strfile_start_dump(const char* path, strfile_t** out) {
  *out = nullptr;
  FILE* f = fopen(path, "w+b");
  if (!f) return 0;
  std::unique_ptr<char[]> buf = db__dump_give_buffer(f);
  if (fwrite("", 1, 1, f) != 1) {
    fclose(f);
    return 0;
  }
  auto* sf = new strfile_t{f, 1, 1, 0};
  sf->buf = std::move(buf);
  *out = sf;
  return 1;
}

uint64_t strfile_write(strfile_t* sf, const char* text) {
  sf->read_end = UINT64_MAX;
  if (!sf->at_end) {
    if (fseeko(sf->f, 0, SEEK_END) != 0) return 0;
    sf->at_end = 1;
  }
  size_t n = strlen(text) + 1;
  if (fwrite(text, 1, n, sf->f) != n) return 0;
  uint64_t index = sf->next;
  sf->next += n;
  return index;
}

int strfile_start_load(const char* path, strfile_t** out) {
  *out = nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  struct stat sb;
  if (fstat(fileno(f), &sb) != 0) {
    fclose(f);
    return 0;
  }
  *out = new strfile_t{f, 0, 0, (uint64_t)sb.st_size};
  return 1;
}

int strfile_read(strfile_t* sf, uint64_t index, size_t n, char* buf) {
  sf->at_end = 0;
  if (index >= sf->size && sf->size != 0) return -1;
  const uint64_t at = sf->read_end;
  sf->read_end = UINT64_MAX;
  if (index != at && fseeko(sf->f, (off_t)index, SEEK_SET) != 0) return -1;
  size_t i = 0;
  for (;;) {
    int c = getc_unlocked(sf->f);
    if (c == EOF) return -1;
    if (i + 1 >= n) {
      buf[i] = 0;
      if (c != 0) return 0;
      sf->read_end = index + i + 1;
      return 1;
    }
    buf[i++] = (char)c;
    if (c == 0) {
      sf->read_end = index + i;
      return 1;
    }
  }
}

void strfile_close_and_free(strfile_t** sf) {
  if (!*sf) return;
  if ((*sf)->f) fclose((*sf)->f);
  delete *sf;
  *sf = nullptr;
}

// ---- writer side ----

void db__dump_lib_err(db__dump_state_t*, int32_t status, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, 33, status, DB_DUMP_UNIT, line);
  db__err_abort_call();
}

void db__dump_internal(db__dump_state_t* st, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INTERNAL_ERROR, DB_DUMP_UNIT, line);
  db__err_internal(st ? st->h : nullptr, DB_DUMP_UNIT, line);
}

void db__dump_write_failed(db__dump_state_t*, const char* name) {
  imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_WRITE, name,
                    strerror(errno));
  db__err_abort_call();
}

void db__dump_stopped_step(const char* what) {
  imsg_print(IMSG_ERROR, nullptr, -1,
             "The %s stopped at an earlier error; it can only be closed.\n", what);
  db__err_abort_call();
}

int32_t db__dump_check(db__dump_state_t* st, int32_t status, int line, int32_t ok) {
  if (status != 0 && status != ok) db__dump_lib_err(st, status, line);
  return status;
}

static uint32_t str_hash(const void* key) {
  return db__misc_hash(key, (int)strlen((const char*)key));
}
static int str_eq(const void* a, const void* b) {
  return strcmp((const char*)a, (const char*)b) == 0;
}

static uint64_t store_text(db__dump_state_t* st, const char* text) {
  uint64_t ix = strfile_write(st->sf, text);
  if (ix == 0) db__dump_write_failed(st, "string_dump_file");
  return ix;
}

uint64_t db__dump_str_index(db__dump_state_t* st, const char* text, int dedup) {
  if (st->empty_index == 0) st->empty_index = store_text(st, "");
  if (!text) return 0;
  if (!*text) return st->empty_index;
  if (!dedup) return store_text(st, text);
  if (!st->str_cache)
    st->str_cache = db__cache_alloc(4093, 0x80000, 1, 1, str_hash, str_eq, nullptr);
  void* data = nullptr;
  if (db__cache_find_entry(st->str_cache, text, &data)) {
    uint64_t ix;
    memcpy(&ix, data, 8);
    return ix;
  }
  uint64_t ix = store_text(st, text);
  void** kp = nullptr;
  void** dp = nullptr;
  db__cache_add_entry(st->str_cache, text, (uint32_t)strlen(text) + 1, 8, &kp, &dp);
  memcpy(*dp, &ix, 8);
  return ix;
}

static const char* const pass_names[3] = {"pass1_dump_file", "pass2_dump_file", "pass3_dump_file"};

static const char* cur_name(db__dump_state_t* st) {
  for (int i = 0; i < 3; i++)
    if (st->cur == st->pass[i]) return pass_names[i];
  db__dump_internal(st, __LINE__);
}

// Fields are formatted by hand: the dump writes millions of them, and the
// output is that of the printf conversions they stand for ("%x", "%02x").
#ifdef __GLIBC__
// Whether n bytes fit the room left in the stream's buffer: a field that
// fits is copied there as putc_unlocked stores a byte (a library call per
// field cost more than the formatting); the rest goes through fwrite,
// which flushes.
static bool fits(FILE* f, size_t n) {
  return f->_IO_write_ptr && (size_t)(f->_IO_write_end - f->_IO_write_ptr) >= n;
}
#endif

static void put_raw(db__dump_state_t* st, const char* text, size_t n) {
#ifdef __GLIBC__
  FILE* f = st->cur;
  if (fits(f, n)) {
    memcpy(f->_IO_write_ptr, text, n);
    f->_IO_write_ptr += n;
    return;
  }
#endif
  if (fwrite_unlocked(text, 1, n, st->cur) != n) db__dump_write_failed(st, cur_name(st));
}

static void put(db__dump_state_t* st, const char* text) {
  put_raw(st, text, strlen(text));
}

// A field formatted in a local buffer of N bytes, its first n the field:
// where the stream's buffer has room for all N they are copied whole (a
// copy of fixed size, no library call), and only the n count.
template <size_t N>
static void put_field(db__dump_state_t* st, const char (&text)[N], size_t n) {
#ifdef __GLIBC__
  FILE* f = st->cur;
  if (fits(f, N)) {
    memcpy(f->_IO_write_ptr, text, N);
    f->_IO_write_ptr += n;
    return;
  }
#endif
  put_raw(st, text, n);
}

// " %x" of each value, formatted straight into the stream's buffer where it
// has room: a field built on the stack and copied whole waits for the
// stores of its digits to drain before the copy can read them.
static void put_hex(db__dump_state_t* st, uint64_t a) {
#ifdef __GLIBC__
  FILE* f = st->cur;
  if (fits(f, 17)) {
    char* p = f->_IO_write_ptr;
    *p = ' ';
    f->_IO_write_ptr = os_put_hex(p + 1, a);
    return;
  }
#endif
  char buf[24];
  buf[0] = ' ';
  put_raw(st, buf, (size_t)(os_put_hex(buf + 1, a) - buf));
}

void db__dump_begin(db__dump_state_t* st, int kind, int pass) {
  st->saved = st->cur;
  if (pass >= 1 && pass <= 3 && st->pass[pass - 1])
    st->cur = st->pass[pass - 1];
  else if (pass != 0)
    db__dump_internal(st, __LINE__);
#ifdef __GLIBC__
  FILE* f = st->cur;
  if (fits(f, 10)) {
    char* p = f->_IO_write_ptr;
    p[0] = '[', p[1] = ' ';
    f->_IO_write_ptr = os_put_hex(p + 2, (uint32_t)kind);
    return;
  }
#endif
  char buf[16] = "[ ";
  put_raw(st, buf, (size_t)(os_put_hex(buf + 2, (uint32_t)kind) - buf));
}

void db__dump_end(db__dump_state_t* st) {
  put(st, " ]\n");
  st->cur = st->saved;
}

void db__dump_put_w(db__dump_state_t* st, uint32_t v) {
  put_hex(st, v);
}
void db__dump_put_l(db__dump_state_t* st, uint32_t v) {
  put_hex(st, v);
}

void db__dump_put_t(db__dump_state_t* st, int64_t v) {
  // The field holds the signed 32-bit range only; a later time cannot be
  // written in this format, so the dump stops with a report.
  if (v != (int64_t)(int32_t)v) {
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INTERNAL_ERROR, DB_DUMP_UNIT, __LINE__);
    imsg_print(IMSG_ERROR, nullptr, -1,
               "A time (%" PRId64 ") lies outside the range a dump record can hold\n", v);
    db__err_abort_call();
  }
  put_hex(st, (uint32_t)v);
}

void db__dump_put_d(db__dump_state_t* st, uint32_t lo, uint32_t hi) {
  put_hex(st, lo);
  put_hex(st, hi);
}
void db__dump_put_x(db__dump_state_t* st, uint64_t v) {
  put_hex(st, v);
}
void db__dump_put_s(db__dump_state_t* st, const char* text, int dedup) {
  put_hex(st, db__dump_str_index(st, text, dedup));
}

// Native separators are already "/" on this system.
void db__dump_put_p(db__dump_state_t* st, char* path) {
  db__dump_put_s(st, path, 1);
}

// The identifier's text at p, unended; the end.  The form is
// "%x.%x.%x.%02x%02x%02x%02x%02x%02x%02x%02x": at most 35 bytes.
static char* oid_chars(const void* id16, char* p) {
  const uint8_t* b = (const uint8_t*)id16;
  uint32_t w0;
  uint16_t s1, s2;
  memcpy(&w0, b, 4);
  memcpy(&s1, b + 4, 2);
  memcpy(&s2, b + 6, 2);
  p = os_put_hex(p, w0);
  *p++ = '.';
  p = os_put_hex(p, s1);
  *p++ = '.';
  p = os_put_hex(p, s2);
  *p++ = '.';
  for (int i = 8; i < 16; i++) p = os_put_hex2(p, b[i]);
  return p;
}

void db__dump_oid_text(const void* id16, char* buf, size_t size) {
  char text[40];
  char* p = oid_chars(id16, text);
  if (size == 0) return;
  size_t n = std::min((size_t)(p - text), size - 1);
  memcpy(buf, text, n);
  buf[n] = 0;
}

void db__dump_put_u(db__dump_state_t* st, const void* id16) {
  char text[40];
  text[0] = ' ';
  put_field(st, text, (size_t)(oid_chars(id16, text + 1) - text));
}

static db__oid_slot& dump_oid_slot(db__dump_state_t* st, db_dbid_t obj) {
  if (st->oid_cache.empty())
    st->oid_cache.assign(DB_OID_CACHE_SLOTS, db__oid_slot{0, TBS_OID_NULL});
  return st->oid_cache[(obj * 0x9e3779b1u) >> 17];
}

void db__dump_note_oid(db__dump_state_t* st, db_dbid_t obj, const tbs_oid_t* oid) {
  if (obj) dump_oid_slot(st, obj) = {obj, *oid};
}

// Whether the identifier is the null one (all bytes zero), inline: the
// dump asks it of nearly every identifier it writes.
static bool oid_is_null(const tbs_oid_t& o) {
  uint64_t a, b;
  memcpy(&a, o.bytes, 8);
  memcpy(&b, o.bytes + 8, 8);
  return (a | b) == 0;
}

void db__dump_put_oid(db__dump_state_t* st, db_dbid_t obj) {
  if (st->oid_texts.empty()) st->oid_texts.assign(64, {0, 0, {}});
  auto& held = st->oid_texts[obj & 63];
  if (obj && held.dbid == obj) return put_field(st, held.text, held.len);
  tbs_oid_t oid = TBS_OID_NULL;
  if (obj < st->oid_of.size() && !oid_is_null(st->oid_of[obj])) {
    oid = st->oid_of[obj];
  } else if (obj) {
    db__oid_slot& slot = dump_oid_slot(st, obj);
    if (slot.dbid == obj) {
      oid = slot.oid;
    } else {
      // Many records name an object not yet written (a directory's
      // entries, a branch's latest version): read the record, not the
      // entry point, whose frame costs more than the read.
      DB_SCHEMA(st->h, db__obj_dbid_to_oid, st->h, obj, &oid);
      slot = {obj, oid};
    }
  }
  if (!obj) return db__dump_put_u(st, &oid);
  held.text[0] = ' ';
  held.len = (uint32_t)(oid_chars(&oid, held.text + 1) - held.text);
  held.dbid = obj;
  put_field(st, held.text, held.len);
}

void db__dump_forget_oids(db__dump_state_t* st) {
  st->oid_texts.clear();
  st->oid_cache.clear();
  st->oid_of.clear();
  st->oid_of.shrink_to_fit();
}

std::string db__dump_escape(const void* bytes, size_t len) {
  std::string out;
  out.reserve(len * 2);
  const uint8_t* b = (const uint8_t*)bytes;
  for (size_t i = 0; i < len; i++) {
    uint8_t v = (uint8_t)~b[i];
    if (v == 0)
      out += "\x01\x02";
    else if (v == 1)
      out += "\x01\x01";
    else
      out += (char)v;
  }
  return out;
}

void db__dump_put_bytes(db__dump_state_t* st, uint32_t len, const void* bytes) {
  put_hex(st, len);
  std::string esc = db__dump_escape(bytes, len);
  db__dump_put_s(st, esc.c_str(), 0);
}

// A file-status SID block is {length, kind, SID}: kind 1 is the nobody
// SID, any kind from 2 a SID proper, which is written as its text.
void db__dump_put_sid(db__dump_state_t* st, const uint8_t* block) {
  char text[188];
  const uint8_t* sid = block + 2;
  if (block[1] < 2 || !credutl_sid_valid(sid, CREDUTL_SID_MAX - 2) ||
      credutl_sid_to_str(sid, text, sizeof text) != 0 || !*text) {
    put(st, " 0");
    return;
  }
  db__dump_put_s(st, text, 1);
}

int32_t db__dump_fold_mtype(const db__dump_state_t* st, int32_t mtype) {
  if (st->schema > 54 && st->format < DB_DUMP_FMT_38) {
    if (mtype == VOB_MTYPE_WKF_BASELINE) return VOB_MTYPE_CHECKPOINT;
    if (mtype >= VOB_MTYPE_WKF_COMPONENT && mtype <= VOB_MTYPE_WKF_LEGACY_OBJ)
      return VOB_MTYPE_CG_ACTIVITY;
  }
  return mtype;
}

// ---- reader side ----

const char* db__load_file_name(const db__load_state_t* st) {
  return pass_names[st->cur_pass >= 0 && st->cur_pass < 3 ? st->cur_pass : 0];
}

void db__load_decode_error(db__load_state_t* st, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, 15, st->recno, db__load_file_name(st), line, DB_LOAD_UNIT);
  db__err_abort_call();
}

void db__load_bad_kind(db__load_state_t* st, int kind) {
  imsg_print(IMSG_ERROR, DB_CAT, 13, st->recno, db__load_file_name(st), kind);
  db__err_abort_call();
}

void db__load_lib_err(db__load_state_t* st, int32_t status, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, 33, status, DB_LOAD_UNIT, line);
  imsg_print(IMSG_ERROR, DB_CAT, 34, st->recno, db__load_file_name(st));
  db__err_abort_call();
}

int32_t db__load_check(db__load_state_t* st, int32_t status, int line, int32_t ok) {
  if (status != 0 && status != ok) db__load_lib_err(st, status, line);
  return status;
}

static int skip_ws(FILE* f) {
  int c;
  do c = getc_unlocked(f);
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
  return c;
}

// Every identifier and number of a dump goes through here: one table look-up
// a character (EOF and other characters give -1).
static constexpr auto hex_table = [] {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; c++)
    t[c] = c >= '0' && c <= '9'   ? int8_t(c - '0')
           : c >= 'a' && c <= 'f' ? int8_t(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? int8_t(c - 'A' + 10)
                                  : int8_t(-1);
  return t;
}();

static int hexval(int c) {
  return (unsigned)c < 256u ? hex_table[(unsigned)c] : -1;
}

// Eight hexadecimal digits at p as four bytes, two digits a byte, the
// first digit the high half of out[0]; false when any is not a digit.  All
// eight at once: every byte below 0x80 (so that no sum below carries into
// the next byte) and each a digit or, with its case bit set, a letter a-f.
static inline bool hex8_bytes(const char* p, uint8_t out[4]) {
  constexpr uint64_t ones = 0x0101010101010101ull, high = ones * 0x80;
  const uint64_t x = os_le64(p);
  const uint64_t folded = x | ones * 0x20;
  const uint64_t digit = (x + ones * (0x80 - '0')) & ~(x + ones * (0x7f - '9'));
  const uint64_t alpha = (folded + ones * (0x80 - 'a')) & ~(folded + ones * (0x7f - 'f'));
  if ((x & high) || ((digit | alpha) & high) != high) return false;
  const uint64_t v = (x & ones * 0x0f) + ((alpha >> 7) & ones) * 9;  // each byte 0-15
  uint64_t t = ((v << 4) | (v >> 8)) & 0x00ff00ff00ff00ffull;
  t = (t | t >> 8) & 0x0000ffff0000ffffull;
  os_put_le32(out, (uint32_t)(t | t >> 16));
  return true;
}

static bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The stream's way, a character at a time: near the buffer's end.  Apart,
// so that the reading in place saves no registers for it.
[[gnu::noinline]] static uint64_t read_hex_stream(db__load_state_t* st, int max_digits, int line) {
  int c = skip_ws(st->cur);
  uint64_t v = 0;
  int n = 0;
  for (int d; (d = hexval(c)) >= 0; c = getc_unlocked(st->cur)) {
    if (++n > max_digits) db__load_decode_error(st, line);
    v = v << 4 | (uint64_t)d;
  }
  if (n == 0) db__load_decode_error(st, line);
  if (c != EOF) ungetc(c, st->cur);
  return v;
}

uint64_t db__load_read_hex(db__load_state_t* st, int max_digits, int line) {
  char* p;
  if (size_t room = db__load_buffered(st->cur, &p)) {
    char* const end = p + room;
    while (p < end && is_ws(*p)) p++;
    // Room for one digit too many and the byte after the digits: the
    // number ends inside the buffer, where the byte after it stays unread.
    if (end - p >= max_digits + 2) {
      uint64_t v = 0;
      int n = 0;
      for (int d; (d = hexval((unsigned char)*p)) >= 0; p++) {
        if (++n > max_digits) db__load_decode_error(st, line);
        v = v << 4 | (uint64_t)d;
      }
      if (n == 0) db__load_decode_error(st, line);
      db__load_consume(st->cur, p);
      return v;
    }
    db__load_consume(st->cur, p);  // the blanks are read; the rest goes below
  }
  return read_hex_stream(st, max_digits, line);
}

uint32_t db__load_read_count(db__load_state_t* st, int line) {
  uint32_t n = (uint32_t)db__load_read_hex(st, 8, line);
  if (n == 0) return 0;  // fits whatever is left; asking the position costs a call
  off_t pos = ftello(st->cur);
  uint64_t size = st->size[st->cur_pass];
  uint64_t left = pos >= 0 && (uint64_t)pos < size ? size - (uint64_t)pos : 0;
  if ((uint64_t)n > left / 2) db__load_decode_error(st, line);
  return n;
}

int db__load_read_header(db__load_state_t* st, int32_t* kind) {
  int c = skip_ws(st->cur);
  if (c == EOF) return 0;
  st->recno++;
  if (c != '[') db__load_decode_error(st, __LINE__);
  *kind = (int32_t)db__load_read_hex(st, 8, __LINE__);
  return 1;
}

void db__load_release(db__load_state_t* st) {
  st->area.clear();
}

void db__load_read_end(db__load_state_t* st) {
  if (skip_ws(st->cur) != ']') db__load_decode_error(st, __LINE__);
  db__load_release(st);
}

static int parse_hex_fixed(const char*& p, int min, int max, uint64_t* v) {
  int n = 0;
  *v = 0;
  for (int d; (d = hexval((unsigned char)*p)) >= 0; p++) {
    if (++n > max) return 0;
    *v = *v << 4 | (uint64_t)d;
  }
  return n >= min;
}

int db__load_parse_oid(const char* text, tbs_oid_t* out) {
  const char* p = text;
  uint64_t w0, s1, s2, b;
  if (!parse_hex_fixed(p, 1, 8, &w0) || *p++ != '.') return 0;
  if (!parse_hex_fixed(p, 1, 4, &s1) || *p++ != '.') return 0;
  if (!parse_hex_fixed(p, 1, 4, &s2) || *p++ != '.') return 0;
  uint8_t bytes[16];
  uint32_t w = (uint32_t)w0;
  uint16_t a = (uint16_t)s1, c = (uint16_t)s2;
  memcpy(bytes, &w, 4);
  memcpy(bytes + 4, &a, 2);
  memcpy(bytes + 6, &c, 2);
  for (int i = 0; i < 8; i++) {
    int hi = hexval((unsigned char)p[0]), lo = hi >= 0 ? hexval((unsigned char)p[1]) : -1;
    if (hi < 0 || lo < 0) return 0;
    bytes[8 + i] = (uint8_t)(hi << 4 | lo);
    p += 2;
  }
  (void)b;
  if (*p) return 0;
  memcpy(out->bytes, bytes, 16);
  return 1;
}

// The stream's way, a character at a time: near the buffer's end.
[[gnu::noinline]] static void read_oid_stream(db__load_state_t* st, tbs_oid_t* out, int line) {
  FILE* f = st->cur;
  uint64_t part[3] = {0, 0, 0};
  const int widest[3] = {8, 4, 4};
  int c = skip_ws(f);
  for (int k = 0; k < 3; k++) {
    int n = 0;
    for (int d; (d = hexval(c)) >= 0; c = getc_unlocked(f)) {
      if (++n > widest[k]) db__load_decode_error(st, line);
      part[k] = part[k] << 4 | (uint64_t)d;
    }
    if (n == 0 || c != '.') db__load_decode_error(st, line);
    c = getc_unlocked(f);
  }
  uint8_t bytes[16];
  const uint32_t w = (uint32_t)part[0];
  const uint16_t a = (uint16_t)part[1], b = (uint16_t)part[2];
  memcpy(bytes, &w, 4);
  memcpy(bytes + 4, &a, 2);
  memcpy(bytes + 6, &b, 2);
  for (int i = 0; i < 8; i++) {
    const int hi = hexval(c);
    const int lo = hi >= 0 ? hexval(c = getc_unlocked(f)) : -1;
    if (lo < 0) db__load_decode_error(st, line);
    bytes[8 + i] = (uint8_t)(hi << 4 | lo);
    c = getc_unlocked(f);
  }
  if (c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ']')
    db__load_decode_error(st, line);
  if (c != EOF) ungetc(c, f);
  memcpy(out->bytes, bytes, 16);
}

// Reads the identifier as db__load_parse_oid reads its text, straight from
// the stream: the token, up to a blank, "]" or the end, is that form or a
// decode error.
void db__load_read_oid(db__load_state_t* st, tbs_oid_t* out, int line) {
  FILE* f = st->cur;
  char* p;
  if (size_t room = db__load_buffered(f, &p)) {
    char* const end = p + room;
    while (p < end && is_ws(*p)) p++;
    // The longest identifier (35 bytes) and the byte after it lie in the
    // buffer: read in place, the byte after it left unread.
    if (end - p >= 40) {
      // The text as read before, with the byte after it ending it as the
      // reading below would: the identifier read then.
      db__oid_text& seen =
          st->oid_texts[(os_le64(p) * 0x9e3779b97f4a7c15ull) >> (64 - DB_LOAD_OID_TEXT_BITS)];
      if (seen.len && memcmp(p, seen.text, seen.len) == 0 &&
          (is_ws(p[seen.len]) || p[seen.len] == ']')) {
        db__load_consume(f, p + seen.len);
        *out = seen.oid;
        return;
      }
      char* const from = p;
      // A word of at most `most` digits, and the "." after it.
      auto word = [&](int most) {
        uint64_t v = 0;
        int n = 0;
        for (int d; (d = hex_table[(unsigned char)*p]) >= 0; p++) {
          if (++n > most) db__load_decode_error(st, line);
          v = v << 4 | (uint64_t)d;
        }
        if (n == 0 || *p++ != '.') db__load_decode_error(st, line);
        return v;
      };
      const uint32_t w = (uint32_t)word(8);
      const uint16_t a = (uint16_t)word(4);
      const uint16_t b = (uint16_t)word(4);
      uint8_t bytes[16];
      memcpy(bytes, &w, 4);
      memcpy(bytes + 4, &a, 2);
      memcpy(bytes + 6, &b, 2);
      if (!hex8_bytes(p, bytes + 8) || !hex8_bytes(p + 8, bytes + 12))
        db__load_decode_error(st, line);
      p += 16;
      if (!is_ws(*p) && *p != ']') db__load_decode_error(st, line);
      db__load_consume(f, p);
      memcpy(out->bytes, bytes, 16);
      seen.len = (uint8_t)(p - from);
      memcpy(seen.text, from, seen.len);
      seen.oid = *out;
      return;
    }
    db__load_consume(f, p);
  }
  read_oid_stream(st, out, line);
}

static db__oid_slot& oid_slot(db__load_state_t* st, const tbs_oid_t* oid) {
  if (st->oid_cache.empty())
    st->oid_cache.assign((size_t)1 << DB_LOAD_OID_CACHE_BITS, db__oid_slot{0, TBS_OID_NULL});
  uint64_t a, b;
  memcpy(&a, oid->bytes, 8);
  memcpy(&b, oid->bytes + 8, 8);
  uint64_t k = (a ^ (b * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
  return st->oid_cache[k >> (64 - DB_LOAD_OID_CACHE_BITS)];
}

void db__load_note_obj(db__load_state_t* st, const tbs_oid_t* oid, db_dbid_t obj) {
  if (obj) oid_slot(st, oid) = {obj, *oid};
}

db_dbid_t db__load_read_obj(db__load_state_t* st, int line) {
  tbs_oid_t oid;
  db__load_read_oid(st, &oid, line);
  return db__load_map_oid(st, &oid, line);
}

db_dbid_t db__load_map_oid(db__load_state_t* st, const tbs_oid_t* id, int) {
  const tbs_oid_t& oid = *id;
  if (tbs_oid_is_null(&oid)) return 0;
  db__oid_slot& slot = oid_slot(st, &oid);
  if (slot.dbid && memcmp(slot.oid.bytes, oid.bytes, 16) == 0) return slot.dbid;
  db_dbid_t d = 0;
  DL_CHECK(st, db_obj_oid_to_dbid(st->h, &oid, &d));
  if (d) slot = {d, oid};
  return d;
}

uint64_t db__load_read_index(db__load_state_t* st, int line) {
  uint64_t ix = db__load_read_hex(st, 16, line);
  if (ix != 0 && ix >= st->sf->size) db__load_decode_error(st, line);
  return ix;
}

void* db__load_alloc(db__load_state_t* st, size_t n) {
  st->area.emplace_back(new char[n ? n : 1]);
  return st->area.back().get();
}

static uint64_t idx_key_hash_dummy;
static uint32_t idx_hash(const void* key) {
  uint64_t k;
  memcpy(&k, key, 8);
  return (uint32_t)k;
}
static int idx_eq(const void* a, const void* b) {
  return memcmp(a, b, 8) == 0;
}

static void read_text(db__load_state_t* st, uint64_t index) {
  for (;;) {
    int r = strfile_read(st->sf, index, st->text.size(), st->text.data());
    if (r == 1) return;
    if (r < 0) {
      imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_READ,
                        "string_dump_file", "no text at that index");
      db__err_abort_call();
    }
    // Texts are bounded by the file, so doubling ends.
    st->text.resize(st->text.size() * 2);
  }
}

const char* db__load_get_str(db__load_state_t* st, uint64_t index, int cached) {
  (void)idx_key_hash_dummy;
  if (index == 0) {
    st->text[0] = 0;
    return st->text.data();
  }
  if (cached) {
    if (!st->str_cache)
      st->str_cache = db__cache_alloc(4093, 0x40000, 1, 1, idx_hash, idx_eq, nullptr);
    void* data = nullptr;
    if (db__cache_find_entry(st->str_cache, &index, &data)) {
      size_t len = strlen((const char*)data);
      while (len + 1 > st->text.size()) st->text.resize(st->text.size() * 2);
      memcpy(st->text.data(), data, len + 1);
      return st->text.data();
    }
  }
  read_text(st, index);
  if (cached) {
    size_t len = strlen(st->text.data());
    void** kp = nullptr;
    void** dp = nullptr;
    db__cache_add_entry(st->str_cache, &index, 8, (uint32_t)len + 1, &kp, &dp);
    memcpy(*dp, st->text.data(), len + 1);
  }
  return st->text.data();
}

char* db__load_dup_str(db__load_state_t* st, uint64_t index, int cached) {
  if (index == 0) return nullptr;
  const char* t = db__load_get_str(st, index, cached);
  size_t n = strlen(t) + 1;
  char* copy = (char*)db__load_alloc(st, n);
  memcpy(copy, t, n);
  return copy;
}

bool db__load_unescape(const char* text, std::string* out) {
  out->clear();
  for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
    if (*p == 1) {
      if (p[1] == 2)
        out->push_back((char)0xff);
      else if (p[1] == 1)
        out->push_back((char)0xfe);
      else
        return false;
      p++;
    } else {
      out->push_back((char)(uint8_t) ~*p);
    }
  }
  return true;
}

uint8_t* db__load_get_bytes(db__load_state_t* st, uint64_t index, uint32_t len, uint32_t* out_len) {
  *out_len = 0;
  if (index == 0) return nullptr;
  const char* t = db__load_get_str(st, index, 0);
  std::string bytes;
  if (!db__load_unescape(t, &bytes) || (len != 0 && bytes.size() != len))
    db__load_decode_error(st, __LINE__);
  uint8_t* out = (uint8_t*)db__load_alloc(st, bytes.size());
  memcpy(out, bytes.data(), bytes.size());
  *out_len = (uint32_t)bytes.size();
  return out;
}

void db__load_sid_block(const uint8_t* sid, uint8_t* block) {
  memset(block, 0, CREDUTL_SID_MAX);
  if (!sid) {
    block[0] = 2, block[1] = 1;  // the nobody SID
    return;
  }
  block[0] = (uint8_t)(sid[0] + 2);
  block[1] = 2;
  memcpy(block + 2, sid, sid[0]);
}

void db__load_sid(db__load_state_t* st, uint64_t index, uint8_t* block, int line) {
  if (index == 0) return db__load_sid_block(nullptr, block);
  credutl_sid_t sid;
  if (credutl_str_to_sid(db__load_get_str(st, index), &sid) != 0 ||
      sid.bytes[0] + 2 > CREDUTL_SID_MAX)
    db__load_decode_error(st, line);
  db__load_sid_block(sid.bytes, block);
}
