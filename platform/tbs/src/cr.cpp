// cr.cpp - the XDR routine of configuration records (tbs/cr.h).
#include "tbs/cr.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "ks/stg.h"

namespace {

constexpr uint32_t NAME_MAX_ = 255;
constexpr uint32_t PATH_MAX_ = 1023;
constexpr uint32_t VAR_MAX = 65535;
constexpr uint32_t SCRIPT_MAX = 1048576;

// Smallest encodings of one array entry: a decoder refuses a count whose
// entries cannot fit in the bytes left.
constexpr size_t VOB_MIN = 16 + 4;
constexpr size_t MFS_MIN = 16 + 8 + 16 + 4 * 4 + 16 + 4;
constexpr size_t SLINK_MIN = 4 + 4;
constexpr size_t FS_MIN = 4 + 4 + 4 + 4 + 8 + 4 + 8;
constexpr size_t STR_MIN = 4;

int oid(xdrstg_t* x, void* p) {
  return xdrstg_opaque(x, p, 16);
}

// A 32-bit word that must stay below limit.
int bounded(xdrstg_t* x, uint32_t* v, uint32_t limit) {
  if (!xdrstg_uint32(x, v)) return 0;
  return xdrstg_getop(x) != XDRSTG_DECODE || *v < limit;
}

// The count of an array and, on decode, its zeroed storage.  On free the
// entries are released by the caller's loop and then the block here.
template <typename T>
int array_head(xdrstg_t* x, uint32_t* n, T** items, size_t min_size) {
  const int op = xdrstg_getop(x);
  if (op == XDRSTG_FREE) return 1;
  uint32_t count = *n;
  if (!xdrstg_uint32(x, &count)) return 0;
  if (op == XDRSTG_ENCODE) return count == 0 || *items;
  if (count > TBS_CR_MAX_ENTRIES || count > xdrstg_remaining(x) / min_size) return 0;
  *n = 0;
  *items = nullptr;
  if (count == 0) return 1;
  void* block = stg_malloc(sizeof(T) * count);
  if (!block) return 0;
  std::memset(block, 0, sizeof(T) * count);
  *items = static_cast<T*>(block);
  *n = count;  // the entries are zeroed: a failed decode frees them all
  return 1;
}

template <typename T>
void array_tail(xdrstg_t* x, uint32_t* n, T** items) {
  if (xdrstg_getop(x) != XDRSTG_FREE) return;
  stg_free(*items);
  *items = nullptr;
  *n = 0;
}

template <typename T, typename Fn>
int array(xdrstg_t* x, uint32_t* n, T** items, size_t min_size, Fn each) {
  if (!array_head(x, n, items, min_size)) return 0;
  int ok = 1;
  for (uint32_t i = 0; i < *n; ++i)
    if (!each(&(*items)[i]) && xdrstg_getop(x) != XDRSTG_FREE) {
      ok = 0;
      break;
    }
  array_tail(x, n, items);
  return ok;
}

// head_only: the fields up to the builder's host, the rest left as it is.
int xdr_body(xdrstg_t* x, tbs_cr_t* cr, bool head_only = false) {
  const bool freeing = xdrstg_getop(x) == XDRSTG_FREE;
  int ok = xdrstg_int32(x, &cr->format);
  if (ok && xdrstg_getop(x) == XDRSTG_DECODE && cr->format != TBS_CR_FORMAT) return 0;
  ok = ok && xdrstg_int64(x, &cr->build_time) && xdrstg_int64(x, &cr->ref_time) &&
       xdrstg_int32(x, &cr->uid) && xdrstg_int32(x, &cr->gid);
  // Strings are visited even after a failure when freeing.
  auto str = [&](char** s, uint32_t max) { ok = (ok || freeing) && xdrstg_string(x, s, max); };
  str(&cr->user, NAME_MAX_);
  str(&cr->group, NAME_MAX_);
  str(&cr->host, NAME_MAX_);
  if (head_only) return ok;
  str(&cr->platform, PATH_MAX_);
  str(&cr->where_dir, PATH_MAX_);
  ok = (ok || freeing) && oid(x, &cr->init_dir_oid) && oid(x, &cr->view_uuid);
  str(&cr->view_tag, NAME_MAX_);
  str(&cr->view_loc, PATH_MAX_);
  str(&cr->target, PATH_MAX_);
  ok = (ok || freeing) && xdrstg_int32(x, &cr->reserved);
  ok = (ok || freeing) && array(x, &cr->n_vobs, &cr->vobs, VOB_MIN, [&](tbs_cr_vob_t* v) {
         return oid(x, &v->oid) && xdrstg_string(x, &v->tag, PATH_MAX_);
       });
  ok = (ok || freeing) && array(x, &cr->n_mfs, &cr->mfs_objs, MFS_MIN, [&](tbs_cr_mfs_obj_t* o) {
         return oid(x, &o->oid) && xdrstg_int64(x, &o->mtime) && oid(x, &o->dir_oid) &&
                bounded(x, &o->vob_index, 0x10000) && xdrstg_uint32(x, &o->flags) &&
                bounded(x, &o->ftype, 0x100) && bounded(x, &o->mtype, 0x100) &&
                oid(x, &o->elem_oid) && xdrstg_string(x, &o->name, PATH_MAX_);
       });
  ok = (ok || freeing) && array(x, &cr->n_slinks, &cr->slinks, SLINK_MIN, [&](tbs_cr_slink_t* l) {
         return xdrstg_string(x, &l->text, PATH_MAX_) && xdrstg_uint32(x, &l->obj_index);
       });
  ok = (ok || freeing) && array(x, &cr->n_fs, &cr->fs_objs, FS_MIN, [&](tbs_cr_fs_obj_t* f) {
         return xdrstg_string(x, &f->name, PATH_MAX_) && xdrstg_string(x, &f->display, PATH_MAX_) &&
                xdrstg_uint32(x, &f->flags) && bounded(x, &f->ftype, 0x100) &&
                xdrstg_uint64(x, &f->size) && xdrstg_uint32(x, &f->checksum) &&
                xdrstg_int64(x, &f->mtime);
       });
  ok = (ok || freeing) && array(x, &cr->n_vars, &cr->vars, STR_MIN,
                                [&](char** s) { return xdrstg_string(x, s, VAR_MAX); });
  ok = (ok || freeing) && array(x, &cr->n_scripts, &cr->scripts, STR_MIN,
                                [&](char** s) { return xdrstg_string(x, s, SCRIPT_MAX); });
  return ok;
}

// ---- the decode of a whole record straight from its bytes ----
// The same record and the same refusals as xdr_body over a decoding stream
// (every record a build looks up is decoded, and the stream's calls cost
// more than the bytes); a failure leaves what free_all releases.
struct reader {
  const uint8_t* p;
  size_t left;
  // With a block, strings and arrays are carved from it in place of the
  // heap; `short_of` is set when it runs out.
  char* block = nullptr;
  size_t size = 0, used = 0;
  bool short_of = false;

  // Arrays are aligned to 8 in the block; strings need no alignment.
  void* alloc(size_t n, size_t align = 8) {
    if (!block) return stg_malloc(n);
    const size_t at = (used + align - 1) & ~(align - 1);
    if (at > size || size - at < n) {
      short_of = true;
      return nullptr;
    }
    used = at + n;
    return block + at;
  }

  // The big-endian word a pointer names, bounds checked by the caller.
  static uint32_t be32(const uint8_t* at) {
    uint32_t w;
    std::memcpy(&w, at, 4);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
    return w;
  }
  static uint64_t be64(const uint8_t* at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }
  void skip(size_t n) {
    p += n;
    left -= n;
  }

  bool u32(uint32_t* v) {
    if (left < 4) return false;
    *v = be32(p);
    skip(4);
    return true;
  }
  bool i32(int32_t* v) {
    uint32_t u;
    if (!u32(&u)) return false;
    *v = static_cast<int32_t>(u);
    return true;
  }
  bool u64(uint64_t* v) {
    if (left < 8) return false;
    *v = be64(p);
    skip(8);
    return true;
  }
  bool i64(int64_t* v) {
    uint64_t u;
    if (!u64(&u)) return false;
    *v = static_cast<int64_t>(u);
    return true;
  }
  bool oid(void* o) {
    if (left < 16) return false;
    std::memcpy(o, p, 16);
    p += 16;
    left -= 16;
    return true;
  }
  [[gnu::always_inline]] bool str(char** s, uint32_t max) {
    uint32_t n;
    if (!u32(&n) || n > max || left < n || std::memchr(p, '\0', n)) return false;
    const size_t padded = size_t(n) + (4 - n % 4) % 4;
    if (left < padded) return false;
    char* out = static_cast<char*>(alloc(size_t(n) + 1, 1));
    if (!out) return false;
    std::memcpy(out, p, n);
    out[n] = '\0';
    *s = out;
    p += padded;
    left -= padded;
    return true;
  }
  template <typename T>
  bool head(uint32_t* n, T** items, size_t min_size) {
    uint32_t count;
    if (!u32(&count) || count > TBS_CR_MAX_ENTRIES || count > left / min_size) return false;
    if (count == 0) return true;
    void* mem = alloc(sizeof(T) * count);
    if (!mem) return false;
    std::memset(mem, 0, sizeof(T) * count);
    *items = static_cast<T*>(mem);
    *n = count;  // zeroed entries: a failure part way frees them all
    return true;
  }
};

bool decode_all(reader& r, tbs_cr_t* cr) {
  if (!r.i32(&cr->format) || cr->format != TBS_CR_FORMAT) return false;
  if (!r.i64(&cr->build_time) || !r.i64(&cr->ref_time) || !r.i32(&cr->uid) || !r.i32(&cr->gid) ||
      !r.str(&cr->user, NAME_MAX_) || !r.str(&cr->group, NAME_MAX_) ||
      !r.str(&cr->host, NAME_MAX_) || !r.str(&cr->platform, PATH_MAX_) ||
      !r.str(&cr->where_dir, PATH_MAX_) || !r.oid(&cr->init_dir_oid) || !r.oid(&cr->view_uuid) ||
      !r.str(&cr->view_tag, NAME_MAX_) || !r.str(&cr->view_loc, PATH_MAX_) ||
      !r.str(&cr->target, PATH_MAX_) || !r.i32(&cr->reserved))
    return false;
  if (!r.head(&cr->n_vobs, &cr->vobs, VOB_MIN)) return false;
  for (uint32_t i = 0; i < cr->n_vobs; ++i) {
    tbs_cr_vob_t& v = cr->vobs[i];
    if (!r.oid(&v.oid) || !r.str(&v.tag, PATH_MAX_)) return false;
  }
  if (!r.head(&cr->n_mfs, &cr->mfs_objs, MFS_MIN)) return false;
  for (uint32_t i = 0; i < cr->n_mfs; ++i) {
    tbs_cr_mfs_obj_t& o = cr->mfs_objs[i];
    // The fixed fields under one bounds check; any refusal fails the record alike.
    constexpr size_t fixed = 16 + 8 + 16 + 4 * 4 + 16;
    if (r.left < fixed) return false;
    const uint8_t* at = r.p;
    std::memcpy(&o.oid, at, 16);
    o.mtime = static_cast<int64_t>(reader::be64(at + 16));
    std::memcpy(&o.dir_oid, at + 24, 16);
    o.vob_index = reader::be32(at + 40);
    o.flags = reader::be32(at + 44);
    o.ftype = reader::be32(at + 48);
    o.mtype = reader::be32(at + 52);
    std::memcpy(&o.elem_oid, at + 56, 16);
    if (o.vob_index >= 0x10000 || o.ftype >= 0x100 || o.mtype >= 0x100) return false;
    r.skip(fixed);
    if (!r.str(&o.name, PATH_MAX_)) return false;
  }
  if (!r.head(&cr->n_slinks, &cr->slinks, SLINK_MIN)) return false;
  for (uint32_t i = 0; i < cr->n_slinks; ++i) {
    tbs_cr_slink_t& l = cr->slinks[i];
    if (!r.str(&l.text, PATH_MAX_) || !r.u32(&l.obj_index)) return false;
  }
  if (!r.head(&cr->n_fs, &cr->fs_objs, FS_MIN)) return false;
  for (uint32_t i = 0; i < cr->n_fs; ++i) {
    tbs_cr_fs_obj_t& f = cr->fs_objs[i];
    if (!r.str(&f.name, PATH_MAX_) || !r.str(&f.display, PATH_MAX_)) return false;
    constexpr size_t fixed = 4 + 4 + 8 + 4 + 8;
    if (r.left < fixed) return false;
    const uint8_t* at = r.p;
    f.flags = reader::be32(at);
    f.ftype = reader::be32(at + 4);
    f.size = reader::be64(at + 8);
    f.checksum = reader::be32(at + 16);
    f.mtime = static_cast<int64_t>(reader::be64(at + 20));
    if (f.ftype >= 0x100) return false;
    r.skip(fixed);
  }
  if (!r.head(&cr->n_vars, &cr->vars, STR_MIN)) return false;
  for (uint32_t i = 0; i < cr->n_vars; ++i)
    if (!r.str(&cr->vars[i], VAR_MAX)) return false;
  if (!r.head(&cr->n_scripts, &cr->scripts, STR_MIN)) return false;
  for (uint32_t i = 0; i < cr->n_scripts; ++i)
    if (!r.str(&cr->scripts[i], SCRIPT_MAX)) return false;
  return true;
}

// What a decode allocated, as xdr_body's freeing walk releases it.
void free_all(tbs_cr_t* cr) {
  for (char* s : {cr->user, cr->group, cr->host, cr->platform, cr->where_dir, cr->view_tag,
                  cr->view_loc, cr->target})
    stg_free(s);
  for (uint32_t i = 0; cr->vobs && i < cr->n_vobs; ++i) stg_free(cr->vobs[i].tag);
  stg_free(cr->vobs);
  for (uint32_t i = 0; cr->mfs_objs && i < cr->n_mfs; ++i) stg_free(cr->mfs_objs[i].name);
  stg_free(cr->mfs_objs);
  for (uint32_t i = 0; cr->slinks && i < cr->n_slinks; ++i) stg_free(cr->slinks[i].text);
  stg_free(cr->slinks);
  for (uint32_t i = 0; cr->fs_objs && i < cr->n_fs; ++i) {
    stg_free(cr->fs_objs[i].name);
    stg_free(cr->fs_objs[i].display);
  }
  stg_free(cr->fs_objs);
  for (uint32_t i = 0; cr->vars && i < cr->n_vars; ++i) stg_free(cr->vars[i]);
  stg_free(cr->vars);
  for (uint32_t i = 0; cr->scripts && i < cr->n_scripts; ++i) stg_free(cr->scripts[i]);
  stg_free(cr->scripts);
}

}  // namespace

extern "C" {

int tbs_xdr_cr(xdrstg_t* x, tbs_cr_t* cr) {
  if (!x || !cr) return 0;
  const int ok = xdr_body(x, cr);
  if (!ok && xdrstg_getop(x) == XDRSTG_DECODE) tbs_cr_free(cr);
  return ok;
}

int tbs_cr_encode(const tbs_cr_t* cr, void** buf, size_t* len) {
  if (!cr || !buf || !len) return 1001;
  *buf = nullptr;
  *len = 0;
  xdrstg_t* x = xdrstg_create(1024);
  if (!x) return 1001;
  tbs_cr_t copy = *cr;  // the routine takes a mutable record; encoding changes nothing
  int st = 1001;
  if (tbs_xdr_cr(x, &copy)) {
    size_t n = 0;
    const void* bytes = xdrstg_getbuf(x, &n);
    void* out = stg_malloc(n ? n : 1);
    if (out) {
      if (n) std::memcpy(out, bytes, n);
      *buf = out;
      *len = n;
      st = 0;
    }
  }
  xdrstg_destroy(x);
  return st;
}

int tbs_cr_decode(const void* buf, size_t len, tbs_cr_t* cr) {
  if (!cr) return 1001;
  std::memset(cr, 0, sizeof *cr);
  if (!buf && len) return 1001;
  reader r{static_cast<const uint8_t*>(buf), len};
  // Trailing bytes mean the record is not what its writer wrote.
  if (decode_all(r, cr) && r.left == 0) return 0;
  tbs_cr_free(cr);
  return 1001;
}

int tbs_cr_decode_in(const void* buf, size_t len, tbs_cr_t* cr, void* block, size_t size) {
  if (!cr) return 1001;
  std::memset(cr, 0, sizeof *cr);
  if ((!buf && len) || (!block && size)) return 1001;
  reader r{static_cast<const uint8_t*>(buf), len};
  static char none;  // stands for a missing block: nothing fits in it
  r.block = block ? static_cast<char*>(block) : &none;
  r.size = block ? size : 0;
  const bool ok = decode_all(r, cr) && r.left == 0;
  if (ok) return 0;
  std::memset(cr, 0, sizeof *cr);
  return r.short_of ? -1 : 1001;
}

size_t tbs_cr_decode_block_size(size_t len) {
  // Strings take at most their bytes and 8 more each, one per 4 encoded
  // bytes at most; arrays at most twice their entries' smallest encodings.
  return 5 * len + 64;
}

void tbs_cr_free(tbs_cr_t* cr) {
  if (!cr) return;
  free_all(cr);
  std::memset(cr, 0, sizeof *cr);
}

int tbs_cr_decode_builder(const void* buf, size_t len, tbs_cr_t* cr) {
  if (!cr) return 1001;
  std::memset(cr, 0, sizeof *cr);
  if (!buf && len) return 1001;
  xdrstg_t* x = xdrstg_create_decode_buf(buf, len);
  if (!x) return 1001;
  const int ok = xdr_body(x, cr, true);
  if (!ok) tbs_cr_free(cr);
  xdrstg_destroy(x);
  return ok ? 0 : 1001;
}

const char* tbs_cr_slink_text(const tbs_cr_t* cr, uint32_t index) {
  if (!cr) return nullptr;
  for (uint32_t i = 0; i < cr->n_slinks; ++i)
    if (cr->slinks[i].obj_index == index) return cr->slinks[i].text;
  return nullptr;
}

}  // extern "C"
