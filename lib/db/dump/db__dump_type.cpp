// db__dump_type.cpp - type objects and the data hung on them: the type
// record (0xb), supertypes (0x1c) and attribute types of a type (0x1d),
// attribute types (0x1e) with their enumeration (0x1f) and bounds (0x20),
// and the attribute values objects carry (0x21).
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db__dump.h"

// ---- attribute values as texts ----

static std::string value_bytes(db__dump_state_t* st, uint32_t handle) {
  int32_t size = 0;
  DD_CHECK(st, db_attr_get_value_size(st->h, handle, &size));
  std::string out((size_t)(size > 0 ? size : 0), '\0');
  int32_t got = 0;
  if (size > 0) DD_CHECK(st, db_attr_next_bytes(st->h, handle, 0, size, out.data(), &got));
  out.resize((size_t)(got > 0 ? got : 0));
  return out;
}

// The text of a value of the kind; the value's stored bytes are released.
static std::string value_text(db__dump_state_t* st, int32_t kind, db_attr_value_t* v) {
  char buf[512];
  switch (kind) {
    case 1:
      snprintf(buf, sizeof buf, "%d", v->av_int);
      return buf;
    case 2:
      snprintf(buf, sizeof buf, v->av_real > 9.9e105 || v->av_real < -9.9e105 ? "%.20e" : "%.20f",
               v->av_real);
      return buf;
    case 3:
      snprintf(buf, sizeof buf, "%" PRIx32 ".%" PRIx32, (uint32_t)v->av_time[0],
               (uint32_t)v->av_time[1]);
      return buf;
    case 4:
    case 5: {
      std::string bytes = v->av_bytes ? value_bytes(st, v->av_bytes) : std::string();
      if (v->av_bytes) (void)db_attr_free_value(st->h, v->av_bytes);
      v->av_bytes = 0;
      if (kind == 4) {
        // The stored size counts the terminating NUL.
        size_t nul = bytes.find('\0');
        return nul == std::string::npos ? bytes : bytes.substr(0, nul);
      }
      std::string hex;
      for (unsigned char c : bytes) {
        snprintf(buf, sizeof buf, "%02x", c);
        hex += buf;
      }
      return hex;
    }
    default:
      db__dump_internal(st, __LINE__);
  }
}

// Parses a value text; byte values are created in the database and must be
// freed with free_value.
static void parse_value(db__load_state_t* st, int32_t kind, uint64_t index, db_attr_value_t* v) {
  memset(v, 0, sizeof *v);
  if (index == 0) return;
  const char* t = db__load_get_str(st, index);
  char* end = nullptr;
  errno = 0;
  switch (kind) {
    case 1: {
      long n = strtol(t, &end, 10);
      if (!*t || *end || errno || n < INT32_MIN || n > INT32_MAX)
        db__load_decode_error(st, __LINE__);
      v->av_int = (int32_t)n;
      return;
    }
    case 2:
      v->av_real = strtod(t, &end);
      if (!*t || *end) db__load_decode_error(st, __LINE__);
      return;
    case 3: {
      unsigned long a = strtoul(t, &end, 16);
      if (end == t || *end != '.' || a > UINT32_MAX) db__load_decode_error(st, __LINE__);
      const char* b = end + 1;
      unsigned long c = strtoul(b, &end, 16);
      if (end == b || *end || c > UINT32_MAX) db__load_decode_error(st, __LINE__);
      v->av_time[0] = (int32_t)a, v->av_time[1] = (int32_t)c;
      return;
    }
    case 4: {
      std::string text = t;
      DL_CHECK(st,
               db_attr_create_value(st->h, text.c_str(), (int32_t)text.size() + 1, &v->av_bytes));
      return;
    }
    case 5: {
      size_t len = strlen(t);
      if (len % 2) db__load_decode_error(st, __LINE__);
      std::string bytes;
      for (size_t i = 0; i < len; i += 2) {
        char pair[3] = {t[i], t[i + 1], 0};
        char* e = nullptr;
        unsigned long b = strtoul(pair, &e, 16);
        if (*e || !isxdigit((unsigned char)pair[0]) || !isxdigit((unsigned char)pair[1]))
          db__load_decode_error(st, __LINE__);
        bytes.push_back((char)b);
      }
      DL_CHECK(st, db_attr_create_value(st->h, bytes.data(), (int32_t)bytes.size(), &v->av_bytes));
      return;
    }
    default:
      db__load_decode_error(st, __LINE__);
  }
}

static void free_value(db__load_state_t* st, db_attr_value_t* v) {
  if (v->av_bytes) (void)db_attr_free_value(st->h, v->av_bytes);
  v->av_bytes = 0;
}

static int32_t read_value_kind(db__load_state_t* st, int line) {
  uint32_t kind = (uint32_t)db__load_read_hex(st, 8, line);
  if (kind < 1 || kind > 5) db__load_decode_error(st, line);
  return (int32_t)kind;
}

// ---- lists ----

template <class F>
static std::vector<db_dbid_t> collect(db__dump_state_t* st, F next) {
  std::vector<db_dbid_t> all;
  int32_t cursor = 0;
  db_dbid_t batch[32];
  do {
    int32_t n = 0;
    DD_CHECK(st, next(&cursor, 32, batch, &n));
    if (n < 0 || n > 32) db__dump_internal(st, __LINE__);
    all.insert(all.end(), batch, batch + n);
  } while (cursor != 0);
  return all;
}

static void put_list(db__dump_state_t* st, int kind, db_dbid_t type,
                     const std::vector<db_dbid_t>& list) {
  if (list.empty()) return;
  db__dump_begin(st, kind, 2);
  db__dump_put_oid(st, type);
  db__dump_put_w(st, (uint32_t)list.size());
  for (db_dbid_t d : list) db__dump_put_oid(st, d);
  db__dump_end(st);
}

// ---- attribute types ----

static void dump_attr_type(db__dump_state_t* st, db_dbid_t atype) {
  db_handle_t* h = st->h;
  int32_t kind = 0, constraint = 0, has_default = 0, info = 0;
  DD_CHECK(st, db_attr_type_get_info(h, atype, &kind, &constraint, &has_default, &info));
  if (kind < 1 || kind > 5) db__dump_internal(st, __LINE__);
  std::string def;
  bool with_default = false;
  if (has_default) {
    db_attr_value_t v;
    memset(&v, 0, sizeof v);
    DD_CHECK(st, db_attr_type_get_default(h, atype, &v));
    def = value_text(st, kind, &v);
    with_default = true;
  }
  db__dump_begin(st, DB_REC_ATTR_TYPE);
  db__dump_put_oid(st, atype);
  db__dump_put_w(st, (uint32_t)kind);
  if (with_default)
    db__dump_put_s(st, def.c_str());
  else
    db__dump_put_x(st, 0);
  db__dump_put_w(st, (uint32_t)info);
  db__dump_end(st);
  if (constraint == 2) {
    std::vector<std::string> values;
    int32_t cursor = 0;
    do {
      db_attr_value_t batch[32];
      memset(batch, 0, sizeof batch);
      int32_t n = 0;
      DD_CHECK(st, db_attr_type_next_enums(h, atype, &cursor, 32, batch, &n));
      for (int32_t i = 0; i < n && i < 32; i++) values.push_back(value_text(st, kind, &batch[i]));
    } while (cursor != 0);
    db__dump_begin(st, DB_REC_ATTR_ENUM);
    db__dump_put_oid(st, atype);
    db__dump_put_w(st, (uint32_t)kind);
    db__dump_put_w(st, (uint32_t)values.size());
    for (const std::string& t : values) db__dump_put_s(st, t.c_str());
    db__dump_end(st);
  } else if (constraint == 3) {
    int32_t lk = 0, uk = 0;
    db_attr_value_t lo, hi;
    memset(&lo, 0, sizeof lo);
    memset(&hi, 0, sizeof hi);
    DD_CHECK(st, db_attr_type_get_bounds(h, atype, &lk, &lo, &uk, &hi));
    std::string lt = lk == 1 ? "" : value_text(st, kind, &lo),
                ut = uk == 1 ? "" : value_text(st, kind, &hi);
    db__dump_begin(st, DB_REC_ATTR_BOUNDS);
    db__dump_put_oid(st, atype);
    db__dump_put_w(st, (uint32_t)kind);
    db__dump_put_w(st, (uint32_t)lk);
    if (lk == 1)
      db__dump_put_x(st, 0);
    else
      db__dump_put_s(st, lt.c_str());
    db__dump_put_w(st, (uint32_t)uk);
    if (uk == 1)
      db__dump_put_x(st, 0);
    else
      db__dump_put_s(st, ut.c_str());
    db__dump_end(st);
  } else if (constraint != 1 && constraint != 0) {
    db__dump_internal(st, __LINE__);
  }
  // The values objects carry, in pass 2.
  int32_t cursor = 0;
  do {
    db_dbid_t objs[32];
    int32_t n = 0;
    DD_CHECK(st, db_attr_type_next_objs(h, atype, 0, 0, &cursor, 32, objs, &n));
    for (int32_t i = 0; i < n && i < 32; i++) {
      if (st->skip_dos) {
        int32_t mtype = 0;
        DD_CHECK(st, db_obj_get_mtype(h, objs[i], &mtype));
        if (mtype == VOB_MTYPE_DO) continue;
      }
      db_attr_value_t v;
      memset(&v, 0, sizeof v);
      if (DD_CHECK_OK(st, db_obj_get_attr(h, objs[i], atype, &v), DB_ST_NOTHING) == DB_ST_NOTHING)
        continue;
      std::string text = value_text(st, kind, &v);
      db__dump_begin(st, DB_REC_ATTR_VALUE, 2);
      db__dump_put_oid(st, objs[i]);
      db__dump_put_oid(st, atype);
      db__dump_put_w(st, (uint32_t)kind);
      db__dump_put_s(st, text.c_str());
      db__dump_end(st);
    }
  } while (cursor != 0);
}

static void dump_hlink_type(db__dump_state_t* st, db_dbid_t type);

void db__dump_type(db__dump_state_t* st, db_dbid_t type, int32_t mtype) {
  db_handle_t* h = st->h;
  int32_t a = 0, b = 0;
  std::vector<char> text(1024);
  while (DD_CHECK_OK(st, db_type_get_info(h, type, &a, &b, (int32_t)text.size(), text.data()),
                     14) == 14) {
    if (text.size() >= (1u << 24)) db__dump_internal(st, __LINE__);
    text.resize(text.size() * 2);
  }
  db__dump_begin(st, DB_REC_TYPE);
  db__dump_put_oid(st, type);
  db__dump_put_w(st, (uint32_t)db__dump_fold_mtype(st, mtype));
  db__dump_put_w(st, (uint32_t)a);
  db__dump_put_w(st, (uint32_t)b);
  db__dump_put_s(st, text.data());
  db__dump_end(st);
  put_list(st, DB_REC_SUPERTYPES, type,
           collect(st, [&](int32_t* c, int32_t m, db_dbid_t* o, int32_t* n) {
             return db_type_next_supertypes(h, type, c, m, o, n);
           }));
  put_list(st, DB_REC_TYPE_ATTR_TYPES, type,
           collect(st, [&](int32_t* c, int32_t m, db_dbid_t* o, int32_t* n) {
             return db_type_next_attr_types(h, type, c, m, o, n);
           }));
  if (mtype == VOB_MTYPE_ATTR_TYPE) dump_attr_type(st, type);
  if (mtype == VOB_MTYPE_HLINK_TYPE) dump_hlink_type(st, type);
}

// ---- readers ----

void db__load_type(db__load_state_t* st) {
  db_dbid_t type = DL_O(st);
  (void)DL_W(st);
  int32_t a = (int32_t)DL_W(st), b = (int32_t)DL_W(st);
  uint64_t ix = DL_S(st);
  if (!type) db__load_decode_error(st, __LINE__);
  char* text = db__load_dup_str(st, ix);
  DL_CHECK(st, db_type_set_info(st->h, type, a, b, text ? text : ""));
}

void db__load_type_list(db__load_state_t* st, int kind) {
  db_dbid_t type = DL_O(st);
  uint32_t n = DL_N(st);
  if (!type) db__load_decode_error(st, __LINE__);
  db_dbid_t* list = (db_dbid_t*)db__load_alloc(st, sizeof(db_dbid_t) * (n ? n : 1));
  for (uint32_t i = 0; i < n; i++) list[i] = DL_O(st);
  if (kind == DB_REC_SUPERTYPES) {
    DL_CHECK(st, db_type_set_supertypes(st->h, type, list, (int32_t)n));
  } else {
    for (uint32_t i = 0; i < n; i++) DL_CHECK(st, db_type_add_attr_type(st->h, type, list[i]));
  }
}

void db__load_attr_type(db__load_state_t* st) {
  db_dbid_t atype = DL_O(st);
  int32_t kind = read_value_kind(st, __LINE__);
  uint64_t def = DL_S(st);
  int32_t info = (int32_t)DL_W(st);
  if (!atype) db__load_decode_error(st, __LINE__);
  DL_CHECK(st, db_attr_type_set_info(st->h, atype, kind, info));
  if (def) {
    db_attr_value_t v;
    parse_value(st, kind, def, &v);
    int32_t s = db_attr_type_set_default(st->h, atype, &v);
    free_value(st, &v);
    DL_CHECK(st, s);
  }
}

void db__load_attr_enum(db__load_state_t* st) {
  db_dbid_t atype = DL_O(st);
  int32_t kind = read_value_kind(st, __LINE__);
  uint32_t n = DL_N(st);
  if (!atype) db__load_decode_error(st, __LINE__);
  std::vector<db_attr_value_t> values(n);
  std::vector<uint64_t> ix(n);
  for (uint32_t i = 0; i < n; i++) ix[i] = DL_S(st);
  db__dump_release freed{[&] {
    for (db_attr_value_t& v : values) free_value(st, &v);
  }};
  for (uint32_t i = 0; i < n; i++) parse_value(st, kind, ix[i], &values[i]);
  DL_CHECK(st, db_attr_type_set_enum(st->h, atype, values.data(), (int32_t)n));
}

void db__load_attr_bounds(db__load_state_t* st) {
  db_dbid_t atype = DL_O(st);
  int32_t kind = read_value_kind(st, __LINE__);
  int32_t lk = (int32_t)DL_W(st);
  uint64_t lix = DL_S(st);
  int32_t uk = (int32_t)DL_W(st);
  uint64_t uix = DL_S(st);
  if (!atype) db__load_decode_error(st, __LINE__);
  db_attr_value_t lo, hi;
  memset(&lo, 0, sizeof lo);
  memset(&hi, 0, sizeof hi);
  db__dump_release freed{[&] {
    free_value(st, &lo);
    free_value(st, &hi);
  }};
  if (lk != 1) parse_value(st, kind, lix, &lo);
  if (uk != 1) parse_value(st, kind, uix, &hi);
  DL_CHECK(st, db_attr_type_set_bounds(st->h, atype, lk, &lo, uk, &hi));
}

void db__load_attr_value(db__load_state_t* st) {
  db_dbid_t obj = DL_O(st);
  db_dbid_t atype = DL_O(st);
  int32_t kind = read_value_kind(st, __LINE__);
  uint64_t ix = DL_S(st);
  if (!obj || !atype) db__load_decode_error(st, __LINE__);
  db_attr_value_t v;
  parse_value(st, kind, ix, &v);
  db__dump_release freed{[&] { free_value(st, &v); }};
  DL_CHECK(st, db_obj_set_attr(st->h, obj, atype, &v));
}

// ---- hyperlink types (0x23, pass 1) and arrows (0x24, pass 2) ----

// E: an identifier kept as its text in the string dump file.
static void put_e(db__dump_state_t* st, const tbs_oid_t* oid) {
  char text[64];
  db__dump_oid_text(oid, text, sizeof text);
  db__dump_put_s(st, text);
}

static void read_e(db__load_state_t* st, tbs_oid_t* oid, int line) {
  uint64_t ix = db__load_read_index(st, line);
  if (!ix || !db__load_parse_oid(db__load_get_str(st, ix), oid)) db__load_decode_error(st, line);
}

static void dump_hlink_type(db__dump_state_t* st, db_dbid_t type) {
  int32_t a = 0, b = 0, c = 0;
  std::vector<char> t1(1024), t2(1024);
  while (DD_CHECK_OK(st,
                     db_hlink_type_get_info(st->h, type, &a, (int32_t)t1.size(), t1.data(), &b,
                                            (int32_t)t2.size(), t2.data(), &c),
                     14) == 14) {
    if (t1.size() >= (1u << 24)) db__dump_internal(st, __LINE__);
    t1.resize(t1.size() * 2), t2.resize(t2.size() * 2);
  }
  db__dump_begin(st, DB_REC_HLINK_TYPE);
  db__dump_put_oid(st, type);
  db__dump_put_w(st, (uint32_t)a);
  db__dump_put_s(st, t1.data());
  db__dump_put_w(st, (uint32_t)b);
  db__dump_put_s(st, t2.data());
  db__dump_put_w(st, (uint32_t)c);
  db__dump_end(st);
}

void db__load_hlink_type(db__load_state_t* st) {
  db_dbid_t type = DL_O(st);
  int32_t a = (int32_t)DL_W(st);
  uint64_t i1 = DL_S(st);
  int32_t b = (int32_t)DL_W(st);
  uint64_t i2 = DL_S(st);
  int32_t c = (int32_t)DL_W(st);
  if (!type) db__load_decode_error(st, __LINE__);
  char* t1 = db__load_dup_str(st, i1);
  char* t2 = db__load_dup_str(st, i2);
  DL_CHECK(st, db_hlink_type_set_info(st->h, type, a, t1 ? t1 : "", b, t2 ? t2 : "", c));
}

bool db__dump_arrows_step(db__dump_state_t* st) {
  enum { BATCH = 50 };
  int written = 0;
  while (written < BATCH) {
    db_dbid_t arrows[BATCH];
    int32_t n = 0;
    DD_CHECK(st, db_hlink_type_next_arrows(st->h, 0, &st->obj_cursor, BATCH, arrows, &n));
    for (int32_t i = 0; i < n && i < BATCH; i++) {
      db_dbid_t type = 0;
      tbs_oid_t id[6];
      DD_CHECK(st, db_arrow_get(st->h, arrows[i], &type, &id[0], &id[1], &id[2], &id[3], &id[4],
                                &id[5]));
      if (st->skipped_hlinks.size()) {
        db_dbid_t hl = 0;
        if (db_obj_oid_to_dbid(st->h, &id[1], &hl) == 0 && st->skipped_hlinks.count(hl)) continue;
      }
      db__dump_begin(st, DB_REC_ARROW, 2);
      db__dump_put_oid(st, type);
      put_e(st, &id[0]);
      put_e(st, &id[2]);
      put_e(st, &id[4]);
      db__dump_put_u(st, &id[1]);
      db__dump_put_u(st, &id[3]);
      db__dump_put_u(st, &id[5]);
      db__dump_end(st);
      written++;
      st->phase_count++;
    }
    if (st->obj_cursor == 0) return true;
  }
  return false;
}

void db__load_arrow(db__load_state_t* st) {
  db_dbid_t type = DL_O(st);
  tbs_oid_t id[6];
  read_e(st, &id[0], __LINE__);
  read_e(st, &id[2], __LINE__);
  read_e(st, &id[4], __LINE__);
  DL_U(st, &id[1]);
  DL_U(st, &id[3]);
  DL_U(st, &id[5]);
  db_dbid_t arrow = 0;
  DL_CHECK(st,
           db_arrow_create(st->h, type, &id[0], &id[1], &id[2], &id[3], &id[4], &id[5], &arrow));
}
