// db__attr.cpp - attribute types and the values objects carry.
//
// An attribute type names a value kind, an optional default and an
// optional constraint (an enumeration, or bounds).  Values travel to and
// from clients in the 32-byte db_attr_value_t; string and opaque contents
// travel in byte buffers registered in the handle's call-object list.
// In the database every value is kept in its encoded form: kind 1 the 4
// bytes of the integer, 2 the 8 of the real, 3 the 8 of the time, 4 and 5
// the buffer's bytes.
//
// atype_rec (10039; schema 54: 10021), 32 bytes:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     atype_dbid (39000, unique key)
//   4       4     padding
//   8       8     atype_default (39001): shared string of the encoded default, 0 none
//   16      4     atype_value_type (39002): 1 to 5
//   20      4     atype_constraint (39003): 1 none, 2 enumeration, 3 bounds
//   24      4     atype_info (39004): a word kept for the public layer
//   28      4     padding
// enum_rec (10040; 54: 10022), 24 bytes: enum_atype (40000) at 0, padding,
//   enum_value (40001, string id) at 8, enum_index (40002) at 16, padding;
//   key 40003 (atype, index).
// bounds_rec (10041; 54: 10023), 32 bytes: bounds_atype (40000, unique key)
//   at 0, padding, bounds_lower (41001) at 8, bounds_upper (41002) at 16,
//   bounds_lower_kind (41003) at 24, bounds_upper_kind (41004) at 28; a
//   kind of 1 is an open end whose string id is 0.
//
// attr_rec (10043; 54: 10025), 128 bytes, one per (object, attribute type):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     attr_dbid (43000, unique key): generated, bit 0x20000000 set
//   4       4     attr_atype (43001)
//   8       4     attr_obj (43002)
//   12      4     attr_elem (43003): a version's element, else 0
//   16      4     attr_bra (43004): a version's branch, else 0
//   20      4     attr_order (43005): a version's generation number, -attr_dbid
//                 for a checkout version; attr_dbid for other objects
//   24      4     attr_hash (43006): hash of the encoded value
//   28      4     attr_len (43007): bytes of the encoded value
//   32      8     attr_ovf (43008): string of the bytes beyond the inline ones
//   40      81    attr_inline (43009): the first min(len, 81) bytes
//   121     7     padding
// Keys: 43010 (obj, atype) always; 43011 (atype, hash, elem, bra, order
// desc) and 43013 (atype, elem, bra, order desc) for versions; 43012
// (atype, hash, obj) for other objects.  The descending order puts a
// branch's newest versions first and its checkouts last.
#include "db/db_attr.h"

#include <cstring>
#include <string>

#include "db/db_misc.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db/db_type.h"
#include "db/db_vtree.h"
#include "db__rec.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__attr"

namespace {

// Bytes of a value kept in its record (81; 49 in schema 53).
#define INLINE_CAP ((size_t)db__fld_len(h, DB_FLD_ATTR_INLINE))

bool is_version(vob_mtype_t m) {
  return m == VOB_MTYPE_VERSION || m == VOB_MTYPE_DO_VERSION || m == VOB_MTYPE_NSDIR_VERSION;
}

// ---- byte buffers ----

db_call_obj_t** find_buffer(db_handle_t* h, uint32_t id) {
  for (db_call_obj_t** p = &h->cursors; *p; p = &(*p)->next)
    if ((uint32_t)(*p)->id == id && (*p)->kind == DB_CALL_OBJ_BUFFER) return p;
  return nullptr;
}

// ---- encoding ----

void load_atype(db_handle_t* h, db_dbid_t atype, db__img& img) {
  db_inhibit_scope defer;
  DBR_LOAD(img, DB_FLD_ATYPE_DBID, atype);
}

int32_t value_type(db_handle_t* h, db_dbid_t atype) {
  db__img img(h);
  load_atype(h, atype, img);
  return img.i32(DB_FLD_ATYPE_VALUE_TYPE);
}

std::string encode(db_handle_t* h, int32_t vt, const db_attr_value_t* v) {
  uint8_t b[8];
  switch (vt) {
    case DB_ATTR_INT:
      db__put32(b, (uint32_t)v->av_int);
      return std::string((const char*)b, 4);
    case DB_ATTR_REAL: {
      uint64_t bits;
      memcpy(&bits, &v->av_real, 8);
      db__put64(b, bits);
      return std::string((const char*)b, 8);
    }
    case DB_ATTR_TIME:
      db__put32(b, (uint32_t)v->av_time[0]);
      db__put32(b + 4, (uint32_t)v->av_time[1]);
      return std::string((const char*)b, 8);
    case DB_ATTR_STRING:
    case DB_ATTR_OPAQUE: {
      const uint8_t* bytes = nullptr;
      uint32_t len = 0;
      db__attr_get_bytes_value_80(h, v->av_bytes, &bytes, &len);
      return std::string((const char*)bytes, len);
    }
    default:
      DB_INTERNAL(h);
  }
}

void decode(db_handle_t* h, int32_t vt, const void* bytes, uint32_t len, db_attr_value_t* v) {
  v->av_int = 0, v->av_real = 0, v->av_time[0] = v->av_time[1] = 0, v->av_bytes = 0;
  const uint8_t* p = (const uint8_t*)bytes;
  uint8_t b[8] = {0};
  memcpy(b, p, len < 8 ? len : 8);
  switch (vt) {
    case DB_ATTR_INT:
      v->av_int = (int32_t)db__get32(b);
      return;
    case DB_ATTR_REAL: {
      uint64_t bits = db__get64(b);
      memcpy(&v->av_real, &bits, 8);
      return;
    }
    case DB_ATTR_TIME:
      v->av_time[0] = (int32_t)db__get32(b);
      v->av_time[1] = (int32_t)db__get32(b + 4);
      return;
    case DB_ATTR_STRING:
    case DB_ATTR_OPAQUE:
      v->av_bytes = db__attr_create_bytes_value_80(h, p, len);
      return;
    default:
      DB_INTERNAL(h);
  }
}

// Decodes the string with this id.
void decode_str(db_handle_t* h, int32_t vt, uint64_t id, db_attr_value_t* v) {
  char* text = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, id, &text, &len);
  try {
    decode(h, vt, text, len, v);
  } catch (...) {
    db__str_free_str_80(h, &text);
    throw;
  }
  db__str_free_str_80(h, &text);
}

uint64_t store_value(db_handle_t* h, int32_t vt, const db_attr_value_t* v) {
  std::string e = encode(h, vt, v);
  return db__str_store_str_80(h, e.data(), e.size());
}

// The whole encoded value of the current attr record image.
std::string reassemble(db_handle_t* h, db__img& img) {
  int32_t len = img.i32(DB_FLD_ATTR_LEN);
  if (len < 0) DB_INTERNAL(h);
  char* all = db__str_get_ovf_str_80(h, (size_t)len, img.u64(DB_FLD_ATTR_OVF),
                                     img.at(DB_FLD_ATTR_INLINE), INLINE_CAP);
  std::string s(all, (size_t)len);
  stg_free(all);
  return s;
}

// ---- values ----

// Fills the version fields of a value; true when obj is a version.
bool set_position(db_handle_t* h, db__img& img, db_dbid_t obj) {
  db_dbid_t dbid = img.u32(DB_FLD_ATTR_DBID);
  if (is_version(db__obj_get_obj_mtype_80(h, obj))) {
    db_dbid_t elem = 0, bra = 0;
    int32_t gen = -1, ck = 0;
    db__ver_get_ver_80(h, obj, &elem, &bra, &gen, nullptr, &ck);
    img.set(DB_FLD_ATTR_ELEM, elem);
    img.set(DB_FLD_ATTR_BRA, bra);
    img.set(DB_FLD_ATTR_ORDER, ck ? (uint32_t) - (int32_t)dbid : (uint32_t)gen);
    return true;
  }
  img.set(DB_FLD_ATTR_ELEM, 0);
  img.set(DB_FLD_ATTR_BRA, 0);
  img.set(DB_FLD_ATTR_ORDER, dbid);
  return false;
}

bool find_value(db_handle_t* h, db_dbid_t obj, db_dbid_t atype, db__img& img) {
  db_inhibit_scope defer;
  db__kv k{obj, atype};
  if (!DBR_FIND(DB_FLD_ATTR_OBJ_KEY, k)) return false;
  DBR_READ(img);
  return true;
}

// Scope of a listing: 0 whole repository, 1 an element, 2 a branch.
void scope_of(db_handle_t* h, db_dbid_t scope, int64_t* mode, int64_t* elem, int64_t* bra) {
  *mode = 0, *elem = 0, *bra = 0;
  if (!scope) return;
  vob_mtype_t m = db__obj_get_obj_mtype_80(h, scope);
  if (m == VOB_MTYPE_FILE_ELEM || m == VOB_MTYPE_NSDIR_ELEM) {
    *mode = 1, *elem = scope;
  } else if (m == VOB_MTYPE_BRANCH) {
    db_dbid_t e = 0;
    db__bra_get_bra_80(h, scope, &e, nullptr, nullptr, nullptr);
    *mode = 2, *elem = e, *bra = scope;
  } else {
    DB_INTERNAL(h);
  }
}

// Cursor words of the object listings: 0 atype, 1 phase, 2 scope mode,
// 3 skip checkouts, 4 scope element, 5 scope branch, 6 by value, 7 hash,
// 8.. the phase's last position.  p[0] holds the encoding searched for.
enum { W_ATYPE, W_PHASE, W_MODE, W_SKIP, W_SELEM, W_SBRA, W_BYVALUE, W_HASH, W_P0, W_P1, W_P2 };

void release_value(db_handle_t*, db_cursor_t** c) {
  delete static_cast<std::string*>((*c)->p[0]);
  (*c)->p[0] = nullptr;
}

// One phase's worth of an object listing; returns at max results or at
// the end of the phase (advancing it).
void objs_phase(db_handle_t* h, db_cursor_t* k, int max, db_dbid_t* out, int* n) {
  const bool byvalue = k->w[W_BYVALUE] != 0;
  const std::string* want = static_cast<std::string*>(k->p[0]);
  const uint32_t atype = (uint32_t)k->w[W_ATYPE], hash = (uint32_t)k->w[W_HASH];
  if (k->w[W_PHASE] == 0) {
    // Objects that are not versions, by (hash, obj).
    const int key = DB_FLD_ATTR_OBJ_VALUE_KEY;
    db__kv pos{atype, byvalue ? hash : (uint32_t)k->w[W_P0], (uint32_t)k->w[W_P1]};
    bool ok;
    {
      db_inhibit_scope defer;
      (void)DBR_FIND(key, pos);
      ok = DBR_NEXT(key);
    }
    for (; ok && *n < max;) {
      db__img img(h);
      {
        db_inhibit_scope defer;
        DBR_READ(img);
      }
      if (img.u32(DB_FLD_ATTR_ATYPE) != atype || (byvalue && img.u32(DB_FLD_ATTR_HASH) != hash))
        break;
      k->w[W_P0] = img.u32(DB_FLD_ATTR_HASH), k->w[W_P1] = img.u32(DB_FLD_ATTR_OBJ);
      bool take = !byvalue;
      if (byvalue && img.i32(DB_FLD_ATTR_LEN) == (int32_t)want->size()) {
        take = reassemble(h, img) == *want;
        db_inhibit_scope defer;
        db__kv again{atype, hash, (uint32_t)k->w[W_P1]};
        (void)DBR_FIND(key, again);
      }
      if (take) out[(*n)++] = img.u32(DB_FLD_ATTR_OBJ);
      db_inhibit_scope defer;
      ok = DBR_NEXT(key);
    }
    if (*n < max) {
      k->w[W_PHASE] = 1;
      k->w[W_P0] = k->w[W_SELEM], k->w[W_P1] = k->w[W_SBRA], k->w[W_P2] = 0x7FFFFFFF;
    }
    return;
  }
  if (k->w[W_PHASE] != 1) DB_INTERNAL(h);
  // Versions, by (elem, bra, order descending).
  const int key = byvalue ? DB_FLD_ATTR_VER_VALUE_KEY : DB_FLD_ATTR_VER_KEY;
  auto position = [&]() {
    db__kv pos{atype};
    if (byvalue) pos.put(hash);
    pos.put((uint32_t)k->w[W_P0]).put((uint32_t)k->w[W_P1]).put((uint32_t)k->w[W_P2]);
    return pos;
  };
  bool ok;
  {
    db_inhibit_scope defer;
    db__kv pos = position();
    (void)DBR_FIND(key, pos);
    ok = DBR_NEXT(key);
  }
  const int mode = (int)k->w[W_MODE];
  for (; ok && *n < max;) {
    db__img img(h);
    {
      db_inhibit_scope defer;
      DBR_READ(img);
    }
    if (img.u32(DB_FLD_ATTR_ATYPE) != atype || (byvalue && img.u32(DB_FLD_ATTR_HASH) != hash))
      break;
    bool take = true;
    bool moved = false;
    if (byvalue) {
      take = img.i32(DB_FLD_ATTR_LEN) == (int32_t)want->size() && reassemble(h, img) == *want;
      moved = true;
    }
    if (take) {
      if (mode >= 1 && img.u32(DB_FLD_ATTR_ELEM) != (uint32_t)k->w[W_SELEM]) break;
      if (mode == 2 && img.u32(DB_FLD_ATTR_BRA) != (uint32_t)k->w[W_SBRA]) break;
      if (k->w[W_SKIP] && img.i32(DB_FLD_ATTR_ORDER) < 0) take = false;
    }
    // The position moves with every record read; a skipped checkout is
    // passed over again by a later call just the same.
    k->w[W_P0] = img.u32(DB_FLD_ATTR_ELEM), k->w[W_P1] = img.u32(DB_FLD_ATTR_BRA);
    k->w[W_P2] = img.u32(DB_FLD_ATTR_ORDER);
    if (take) out[(*n)++] = img.u32(DB_FLD_ATTR_OBJ);
    db_inhibit_scope defer;
    if (moved) {
      db__kv pos = position();
      (void)DBR_FIND(key, pos);
    }
    ok = DBR_NEXT(key);
  }
  if (*n < max) k->w[W_PHASE] = 2;
}

void start_objs(db_handle_t* h, db_cursor_t** c, db_dbid_t atype, db_dbid_t scope, int32_t skip) {
  *c = db__cursor_create(h, 0);
  db_cursor_t* k = *c;
  k->w[W_ATYPE] = atype, k->w[W_SKIP] = skip;
  scope_of(h, scope, &k->w[W_MODE], &k->w[W_SELEM], &k->w[W_SBRA]);
  // A scope lists versions only.
  k->w[W_PHASE] = k->w[W_MODE] ? 1 : 0;
  if (k->w[W_MODE]) k->w[W_P0] = k->w[W_SELEM], k->w[W_P1] = k->w[W_SBRA], k->w[W_P2] = 0x7FFFFFFF;
}

}  // namespace

// ---- byte buffers ----

uint32_t db__attr_create_bytes_value_80(db_handle_t* h, const void* bytes, uint32_t len) {
  db_inhibit_scope defer;
  auto* b = (db_byte_buffer_t*)stg_calloc(1, sizeof(db_byte_buffer_t));
  auto* node = (db_call_obj_t*)stg_calloc(1, sizeof(db_call_obj_t));
  uint8_t* copy = len ? (uint8_t*)stg_malloc(len) : nullptr;
  if (!b || !node || (len && !copy) || db__next_h == 0) {
    stg_free(b), stg_free(node), stg_free(copy);
    DB_INTERNAL(h);
  }
  if (len) memcpy(copy, bytes, len);
  b->bytes = copy, b->length = len;
  node->id = db__next_h++;
  node->kind = DB_CALL_OBJ_BUFFER;
  node->obj = b;
  node->next = h->cursors;
  h->cursors = node;
  return (uint32_t)node->id;
}

void db__attr_get_bytes_value_80(db_handle_t* h, uint32_t id, const uint8_t** bytes,
                                 uint32_t* len) {
  db_call_obj_t** p = id ? find_buffer(h, id) : nullptr;
  if (!p) DB_INTERNAL(h);
  auto* b = static_cast<db_byte_buffer_t*>((*p)->obj);
  *bytes = b->bytes;
  *len = b->length;
}

void db__attr_free_bytes_value_80(db_handle_t* h, uint32_t* id) {
  if (*id == 0) return;
  db_call_obj_t** p = find_buffer(h, *id);
  if (!p) db__err_abort_call();
  db_inhibit_scope defer;
  db_call_obj_t* node = *p;
  auto* b = static_cast<db_byte_buffer_t*>(node->obj);
  *p = node->next;
  if (b) stg_free(b->bytes);
  stg_free(b);
  stg_free(node);
  *id = 0;
}

// ---- attribute types ----

void db__attr_create_obj_80(db_handle_t* h, db_dbid_t atype) {
  db__img img(h);
  img.set(DB_FLD_ATYPE_DBID, atype);
  img.set(DB_FLD_ATYPE_CONSTRAINT, DB_ATTR_NONE);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_ATYPE, img);
}

void db__attr_set_info_80(db_handle_t* h, db_dbid_t atype, int32_t vt, int32_t info) {
  db__img img(h);
  load_atype(h, atype, img);
  img.set(DB_FLD_ATYPE_VALUE_TYPE, (uint32_t)vt);
  img.set(DB_FLD_ATYPE_INFO, (uint32_t)info);
  db_inhibit_scope defer;
  DBR_WRITE(img);
}

void db__attr_get_info_80(db_handle_t* h, db_dbid_t atype, int32_t* vt, int32_t* constraint,
                          int32_t* has_default, int32_t* info) {
  db__img img(h);
  load_atype(h, atype, img);
  if (vt) *vt = img.i32(DB_FLD_ATYPE_VALUE_TYPE);
  if (constraint) *constraint = img.i32(DB_FLD_ATYPE_CONSTRAINT);
  if (has_default) *has_default = img.u64(DB_FLD_ATYPE_DEFAULT) != 0;
  if (info) *info = img.i32(DB_FLD_ATYPE_INFO);
}

void db__attr_set_default_80(db_handle_t* h, db_dbid_t atype, const db_attr_value_t* v) {
  db__img img(h);
  load_atype(h, atype, img);
  uint64_t id = store_value(h, img.i32(DB_FLD_ATYPE_VALUE_TYPE), v);
  uint64_t old = img.u64(DB_FLD_ATYPE_DEFAULT);
  load_atype(h, atype, img);
  img.set64(DB_FLD_ATYPE_DEFAULT, id);
  {
    db_inhibit_scope defer;
    DBR_WRITE(img);
  }
  if (old) db__str_delete_str_80(h, old);
}

void db__attr_get_default_80(db_handle_t* h, db_dbid_t atype, db_attr_value_t* v) {
  db__img img(h);
  load_atype(h, atype, img);
  uint64_t id = img.u64(DB_FLD_ATYPE_DEFAULT);
  if (!id) DB_INTERNAL(h);
  decode_str(h, img.i32(DB_FLD_ATYPE_VALUE_TYPE), id, v);
}

void db__attr_delete_default_80(db_handle_t* h, db_dbid_t atype) {
  db__img img(h);
  load_atype(h, atype, img);
  uint64_t old = img.u64(DB_FLD_ATYPE_DEFAULT);
  if (!old) return;
  img.set64(DB_FLD_ATYPE_DEFAULT, 0);
  {
    db_inhibit_scope defer;
    DBR_WRITE(img);
  }
  db__str_delete_str_80(h, old);
}

void db__attr_delete_enum_80(db_handle_t* h, db_dbid_t atype) {
  db__img img(h);
  load_atype(h, atype, img);
  if (img.i32(DB_FLD_ATYPE_CONSTRAINT) != DB_ATTR_ENUM) return;
  img.set(DB_FLD_ATYPE_CONSTRAINT, DB_ATTR_NONE);
  {
    db_inhibit_scope defer;
    DBR_WRITE(img);
  }
  for (;;) {
    db__img e(h);
    {
      db_inhibit_scope defer;
      db__kv k{atype, 0xFFFFFFFFu};
      if (!DBR_FIND(DB_FLD_ENUM_KEY, k) && !DBR_NEXT(DB_FLD_ENUM_KEY)) return;
      DBR_READ(e);
      if (e.u32(DB_FLD_ENUM_ATYPE) != atype) return;
      DBR_DELETE();
    }
    if (uint64_t id = e.u64(DB_FLD_ENUM_VALUE)) db__str_delete_str_80(h, id);
  }
}

void db__attr_set_enum_80(db_handle_t* h, db_dbid_t atype, const db_attr_value_t* values, int n) {
  db__img img(h);
  load_atype(h, atype, img);
  if (img.i32(DB_FLD_ATYPE_CONSTRAINT) == DB_ATTR_BOUNDS || n < 0) DB_INTERNAL(h);
  db__attr_delete_enum_80(h, atype);
  load_atype(h, atype, img);
  img.set(DB_FLD_ATYPE_CONSTRAINT, DB_ATTR_ENUM);
  {
    db_inhibit_scope defer;
    DBR_WRITE(img);
  }
  const int32_t vt = img.i32(DB_FLD_ATYPE_VALUE_TYPE);
  for (int i = 0; i < n; i++) {
    db__img e(h);
    e.set(DB_FLD_ENUM_ATYPE, atype);
    e.set64(DB_FLD_ENUM_VALUE, store_value(h, vt, &values[i]));
    e.set(DB_FLD_ENUM_INDEX, (uint32_t)i);
    db_inhibit_scope defer;
    DBR_CREATE(DB_REC_ENUM, e);
  }
}

void db__attr_next_enums_80(db_handle_t* h, db_dbid_t atype, db_cursor_t** c, int max,
                            db_attr_value_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = atype, (*c)->w[1] = -1, (*c)->w[2] = value_type(h, atype);
  }
  db_cursor_t* k = *c;
  while (*n < max) {
    db__img e(h);
    {
      db_inhibit_scope defer;
      db__kv pos{atype, (uint32_t)k->w[1]};
      (void)DBR_FIND(DB_FLD_ENUM_KEY, pos);
      if (!DBR_NEXT(DB_FLD_ENUM_KEY)) break;
      DBR_READ(e);
    }
    if (e.u32(DB_FLD_ENUM_ATYPE) != atype) break;
    k->w[1] = e.i32(DB_FLD_ENUM_INDEX);
    decode_str(h, (int32_t)k->w[2], e.u64(DB_FLD_ENUM_VALUE), &out[(*n)++]);
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__attr_delete_bounds_80(db_handle_t* h, db_dbid_t atype) {
  db__img img(h);
  load_atype(h, atype, img);
  if (img.i32(DB_FLD_ATYPE_CONSTRAINT) != DB_ATTR_BOUNDS) return;
  img.set(DB_FLD_ATYPE_CONSTRAINT, DB_ATTR_NONE);
  db__img b(h);
  {
    db_inhibit_scope defer;
    DBR_WRITE(img);
    DBR_LOAD(b, DB_FLD_BOUNDS_ATYPE, atype);
    DBR_DELETE();
  }
  if (uint64_t id = b.u64(DB_FLD_BOUNDS_LOWER)) db__str_delete_str_80(h, id);
  if (uint64_t id = b.u64(DB_FLD_BOUNDS_UPPER)) db__str_delete_str_80(h, id);
}

void db__attr_set_bounds_80(db_handle_t* h, db_dbid_t atype, int32_t lower_kind,
                            const db_attr_value_t* lower, int32_t upper_kind,
                            const db_attr_value_t* upper) {
  db__img img(h);
  load_atype(h, atype, img);
  if (img.i32(DB_FLD_ATYPE_CONSTRAINT) == DB_ATTR_ENUM) DB_INTERNAL(h);
  db__attr_delete_bounds_80(h, atype);
  load_atype(h, atype, img);
  const int32_t vt = img.i32(DB_FLD_ATYPE_VALUE_TYPE);
  img.set(DB_FLD_ATYPE_CONSTRAINT, DB_ATTR_BOUNDS);
  {
    db_inhibit_scope defer;
    DBR_WRITE(img);
  }
  db__img b(h);
  b.set(DB_FLD_BOUNDS_ATYPE, atype);
  b.set64(DB_FLD_BOUNDS_LOWER, lower_kind != DB_ATTR_UNBOUNDED ? store_value(h, vt, lower) : 0);
  b.set64(DB_FLD_BOUNDS_UPPER, upper_kind != DB_ATTR_UNBOUNDED ? store_value(h, vt, upper) : 0);
  b.set(DB_FLD_BOUNDS_LOWER_KIND, (uint32_t)lower_kind);
  b.set(DB_FLD_BOUNDS_UPPER_KIND, (uint32_t)upper_kind);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_BOUNDS, b);
}

void db__attr_get_bounds_80(db_handle_t* h, db_dbid_t atype, int32_t* lower_kind,
                            db_attr_value_t* lower, int32_t* upper_kind, db_attr_value_t* upper) {
  const int32_t vt = value_type(h, atype);
  db__img b(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(b, DB_FLD_BOUNDS_ATYPE, atype);
  }
  *lower_kind = b.i32(DB_FLD_BOUNDS_LOWER_KIND);
  *upper_kind = b.i32(DB_FLD_BOUNDS_UPPER_KIND);
  if (*lower_kind != DB_ATTR_UNBOUNDED) decode_str(h, vt, b.u64(DB_FLD_BOUNDS_LOWER), lower);
  if (*upper_kind != DB_ATTR_UNBOUNDED) decode_str(h, vt, b.u64(DB_FLD_BOUNDS_UPPER), upper);
}

void db__attr_type_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,
                                db_dbid_t* out, int* n) {
  if (!*c && mtype != VOB_MTYPE_ATTR_TYPE) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, DB_FLD_ATYPE_DBID, 0, c, max, out, n);
}

void db__attr_next_types_80(db_handle_t* h, db_dbid_t atype, db_cursor_t** c, int max,
                            db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = atype;
  }
  db_cursor_t* k = *c;
  db_inhibit_scope defer;
  // Every pair of the key, from the last type returned on.
  db__kv pos{(uint32_t)k->w[1], atype};
  bool ok = k->w[1] ? ((void)DBR_FIND(DB_FLD_TYPE_ATYPE_KEY, pos), DBR_NEXT(DB_FLD_TYPE_ATYPE_KEY))
                    : DBR_FIRST(DB_FLD_TYPE_ATYPE_KEY);
  for (; ok && *n < max; ok = *n < max && DBR_NEXT(DB_FLD_TYPE_ATYPE_KEY)) {
    db__kv v;
    DBR_KREAD(v);
    if (v.w(1) != atype) continue;
    k->w[1] = v.w(0);
    out[(*n)++] = v.w(0);
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__attr_delete_obj_80(db_handle_t* h, db_dbid_t atype) {
  db_dbid_t batch[64];
  for (;;) {
    db_cursor_t* c = nullptr;
    int n = 0;
    db__attr_next_objs_80(h, atype, 0, 0, &c, 64, batch, &n);
    db__cursor_close(h, &c);
    if (n == 0) break;
    for (int i = 0; i < n; i++)
      if (!db__attr_drop_obj_attr_80(h, batch[i], atype)) DB_INTERNAL(h);
  }
  for (;;) {
    db_cursor_t* c = nullptr;
    int n = 0;
    db__attr_next_types_80(h, atype, &c, 64, batch, &n);
    db__cursor_close(h, &c);
    if (n == 0) break;
    for (int i = 0; i < n; i++)
      if (!db__type_drop_atype_80(h, batch[i], atype)) DB_INTERNAL(h);
  }
  db__attr_delete_bounds_80(h, atype);
  db__attr_delete_enum_80(h, atype);
  db__attr_delete_default_80(h, atype);
  db_inhibit_scope defer;
  DBR_LOCATE(DB_FLD_ATYPE_DBID, atype);
  DBR_DELETE();
}

// ---- values ----

void db__attr_set_obj_attr_80(db_handle_t* h, db_dbid_t obj, db_dbid_t atype,
                              const db_attr_value_t* v) {
  db__attr_drop_obj_attr_80(h, obj, atype);
  db_dbid_t dbid = db__misc_gen_dbid_80(h);
  std::string e = encode(h, value_type(h, atype), v);
  db__img img(h);
  img.set(DB_FLD_ATTR_DBID, dbid);
  img.set(DB_FLD_ATTR_ATYPE, atype);
  img.set(DB_FLD_ATTR_OBJ, obj);
  img.set(DB_FLD_ATTR_HASH, db__misc_hash(e.data(), e.size()));
  img.set(DB_FLD_ATTR_LEN, (uint32_t)e.size());
  img.set64(DB_FLD_ATTR_OVF, db__str_store_ovf_str_80(h, e.data(), e.size(),
                                                      img.at(DB_FLD_ATTR_INLINE), INLINE_CAP));
  const bool ver = set_position(h, img, obj);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_ATTR, img);
  if (ver) {
    DBR_KSTORE(DB_FLD_ATTR_VER_VALUE_KEY);
    DBR_KSTORE(DB_FLD_ATTR_VER_KEY);
  } else {
    DBR_KSTORE(DB_FLD_ATTR_OBJ_VALUE_KEY);
  }
}

int db__attr_get_obj_attr_80(db_handle_t* h, db_dbid_t obj, db_dbid_t atype, db_attr_value_t* v) {
  db__img img(h);
  if (!find_value(h, obj, atype, img)) return 0;
  std::string e = reassemble(h, img);
  decode(h, value_type(h, atype), e.data(), (uint32_t)e.size(), v);
  return 1;
}

bool db__attr_first_word_80(db_handle_t* h, db_dbid_t obj, db_dbid_t atype, int32_t* word) {
  db__img img(h);
  if (!find_value(h, obj, atype, img)) return false;
  uint8_t b[4] = {0};
  int32_t len = img.i32(DB_FLD_ATTR_LEN);
  memcpy(b, img.at(DB_FLD_ATTR_INLINE), len < 0 ? 0 : len > 4 ? 4 : (size_t)len);
  *word = (int32_t)db__get32(b);
  return true;
}

int db__attr_drop_obj_attr_80(db_handle_t* h, db_dbid_t obj, db_dbid_t atype) {
  db__img img(h);
  if (!find_value(h, obj, atype, img)) return 0;
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  if (uint64_t ovf = img.u64(DB_FLD_ATTR_OVF)) db__str_delete_str_80(h, ovf);
  return 1;
}

void db__attr_next_obj_attrs_80(db_handle_t* h, db_dbid_t obj, db_cursor_t** c, int max,
                                db_dbid_t* out_atypes, db_attr_value_t* out_values, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = obj;
  }
  db_cursor_t* k = *c;
  while (*n < max) {
    db__img img(h);
    {
      db_inhibit_scope defer;
      db__kv pos{obj, (uint32_t)k->w[1]};
      (void)DBR_FIND(DB_FLD_ATTR_OBJ_KEY, pos);
      if (!DBR_NEXT(DB_FLD_ATTR_OBJ_KEY)) break;
      DBR_READ(img);
    }
    if (img.u32(DB_FLD_ATTR_OBJ) != obj) break;
    db_dbid_t atype = img.u32(DB_FLD_ATTR_ATYPE);
    k->w[1] = atype;
    std::string e = reassemble(h, img);
    decode(h, value_type(h, atype), e.data(), (uint32_t)e.size(), &out_values[*n]);
    out_atypes[(*n)++] = atype;
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__attr_next_objs_80(db_handle_t* h, db_dbid_t atype, db_dbid_t scope, int32_t skip,
                           db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) start_objs(h, c, atype, scope, skip);
  objs_phase(h, *c, max, out, n);
  if ((*c)->w[W_PHASE] >= 2) db__cursor_close(h, c);
}

void db__attr_next_attr_value_objs_80(db_handle_t* h, db_dbid_t atype, const db_attr_value_t* v,
                                      db_dbid_t scope, int32_t skip, db_cursor_t** c, int max,
                                      db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    std::string e = encode(h, value_type(h, atype), v);
    start_objs(h, c, atype, scope, skip);
    db_cursor_t* k = *c;
    k->w[W_BYVALUE] = 1;
    k->w[W_HASH] = db__misc_hash(e.data(), e.size());
    k->p[0] = new std::string(std::move(e));
    k->release = release_value;
  }
  objs_phase(h, *c, max, out, n);
  if ((*c)->w[W_PHASE] >= 2) db__cursor_close(h, c);
}

void db__attr_append_ver_to_bra_80(db_handle_t* h, db_dbid_t ver, db_dbid_t elem, db_dbid_t bra,
                                   int32_t gen) {
  // elem, bra, gen: the version's place as its caller has just written it,
  // so that its record is not found and read again here.
  uint32_t last_atype = 0;
  for (;;) {
    db__img img(h);
    db_inhibit_scope defer;
    db__kv pos{ver, last_atype};
    bool ok = last_atype ? ((void)DBR_FIND(DB_FLD_ATTR_OBJ_KEY, pos), DBR_NEXT(DB_FLD_ATTR_OBJ_KEY))
                         : (DBR_FIND(DB_FLD_ATTR_OBJ_KEY, pos) || DBR_NEXT(DB_FLD_ATTR_OBJ_KEY));
    if (!ok) return;
    DBR_READ(img);
    if (img.u32(DB_FLD_ATTR_OBJ) != ver) return;
    last_atype = img.u32(DB_FLD_ATTR_ATYPE);
    // A value set before the version was placed is keyed as a plain object.
    int had_obj_key = DB_K_OK(h, dbk_key_exists(DB_FLD(h, DB_FLD_ATTR_OBJ_VALUE_KEY), h->task, -1),
                              DBK_NOT_FOUND);
    img.set(DB_FLD_ATTR_ELEM, elem);
    img.set(DB_FLD_ATTR_BRA, bra);
    img.set(DB_FLD_ATTR_ORDER, (uint32_t)gen);
    DBR_WRITE(img);
    if (had_obj_key == 0) {
      DBR_KDELETE(DB_FLD_ATTR_OBJ_VALUE_KEY);
      DBR_KSTORE(DB_FLD_ATTR_VER_VALUE_KEY);
      DBR_KSTORE(DB_FLD_ATTR_VER_KEY);
    }
  }
}

#define T DB__TWIN
T(void, db__attr_create_obj, (db_handle_t * h, db_dbid_t a), (h, a))
T(void, db__attr_set_info, (db_handle_t * h, db_dbid_t a, int32_t t, int32_t i), (h, a, t, i))
T(void, db__attr_get_info,
  (db_handle_t * h, db_dbid_t a, int32_t* t, int32_t* c, int32_t* d, int32_t* i),
  (h, a, t, c, d, i))
T(void, db__attr_set_default, (db_handle_t * h, db_dbid_t a, const db_attr_value_t* v), (h, a, v))
T(void, db__attr_get_default, (db_handle_t * h, db_dbid_t a, db_attr_value_t* v), (h, a, v))
T(void, db__attr_delete_default, (db_handle_t * h, db_dbid_t a), (h, a))
T(void, db__attr_set_enum, (db_handle_t * h, db_dbid_t a, const db_attr_value_t* v, int n),
  (h, a, v, n))
T(void, db__attr_next_enums,
  (db_handle_t * h, db_dbid_t a, db_cursor_t** c, int m, db_attr_value_t* o, int* n),
  (h, a, c, m, o, n))
T(void, db__attr_delete_enum, (db_handle_t * h, db_dbid_t a), (h, a))
T(void, db__attr_set_bounds,
  (db_handle_t * h, db_dbid_t a, int32_t lk, const db_attr_value_t* l, int32_t uk,
   const db_attr_value_t* u),
  (h, a, lk, l, uk, u))
T(void, db__attr_get_bounds,
  (db_handle_t * h, db_dbid_t a, int32_t* lk, db_attr_value_t* l, int32_t* uk, db_attr_value_t* u),
  (h, a, lk, l, uk, u))
T(void, db__attr_delete_bounds, (db_handle_t * h, db_dbid_t a), (h, a))
T(uint32_t, db__attr_create_bytes_value, (db_handle_t * h, const void* b, uint32_t l), (h, b, l))
T(void, db__attr_get_bytes_value, (db_handle_t * h, uint32_t i, const uint8_t** b, uint32_t* l),
  (h, i, b, l))
T(void, db__attr_free_bytes_value, (db_handle_t * h, uint32_t* i), (h, i))
T(void, db__attr_type_next_objs,
  (db_handle_t * h, int32_t m, db_cursor_t** c, int x, db_dbid_t* o, int* n), (h, m, c, x, o, n))
T(void, db__attr_next_types,
  (db_handle_t * h, db_dbid_t a, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, a, c, m, o, n))
T(void, db__attr_delete_obj, (db_handle_t * h, db_dbid_t a), (h, a))
T(void, db__attr_set_obj_attr,
  (db_handle_t * h, db_dbid_t o, db_dbid_t a, const db_attr_value_t* v), (h, o, a, v))
T(int, db__attr_get_obj_attr, (db_handle_t * h, db_dbid_t o, db_dbid_t a, db_attr_value_t* v),
  (h, o, a, v))
T(int, db__attr_drop_obj_attr, (db_handle_t * h, db_dbid_t o, db_dbid_t a), (h, o, a))
T(void, db__attr_next_obj_attrs,
  (db_handle_t * h, db_dbid_t o, db_cursor_t** c, int m, db_dbid_t* oa, db_attr_value_t* ov,
   int* n),
  (h, o, c, m, oa, ov, n))
T(void, db__attr_next_objs,
  (db_handle_t * h, db_dbid_t a, db_dbid_t s, int32_t k, db_cursor_t** c, int m, db_dbid_t* o,
   int* n),
  (h, a, s, k, c, m, o, n))
T(void, db__attr_next_attr_value_objs,
  (db_handle_t * h, db_dbid_t a, const db_attr_value_t* v, db_dbid_t s, int32_t k, db_cursor_t** c,
   int m, db_dbid_t* o, int* n),
  (h, a, v, s, k, c, m, o, n))
T(void, db__attr_append_ver_to_bra,
  (db_handle_t * h, db_dbid_t v, db_dbid_t e, db_dbid_t b, int32_t g), (h, v, e, b, g))
#undef T
