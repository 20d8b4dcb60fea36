// db__str.cpp - stored strings, the strings file and its free extents.
//
// str_rec image (record type 10005, 128 bytes; the fields are found at the
// dictionary's offsets, shown here as the templates place them):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     str_len (5000): length in bytes; strings may hold zero bytes
//   4       4     str_hash (5001): db__misc_hash of all bytes; key entry only
//                 for shared strings
//   8       4     str_refcount (5002): references; 1 at creation
//   12      4     padding
//   16      8     str_ovf_offset (5003): strings-file offset of bytes 89 and up
//   24      8     str_id (5004): the record's own address, the string id
//   32      89    str_head (5005): bytes 0 .. min(len, 89) - 1
//   121     7     padding
//
// strfree_rec image (record type 10004), one per free extent of the file:
//   OFFSET  SIZE  DESCRIPTION
//   0       8     strfree_size (4000, key with duplicates): extent length
//   8       8     strfree_offset (4001, unique key): extent start
//
// The strings file has no header: each extent holds the overflow bytes of
// one string (or one body saved with db__str_file_save_80).  A new database
// has one free extent of DB_STR_FILE_MAX bytes at offset 0, so the file
// grows at its end until space released at commit is reused.
//
// Schema 53 (the schema-53 engine) keeps ids and offsets 32 bits wide: a
// str_rec of 88 bytes (length, hash, count, overflow offset, id at 0..19,
// 65 bytes inline at 20), strfree_rec {size, offset} of 4 bytes each, and a
// string id that is the record's address packed as file << 24 | slot.  No
// extent may reach past DB_STR_FILE_MAX: a string that would is refused.
//
// Extents are handed out best fit (the smallest extent at least as large),
// shrink from their start, and on release merge with both neighbours.
//
// Released ranges wait in the handle's pending list until the transaction
// ends: a commit turns them into free extents, an abort drops them (the
// kernel then restores the records that owned them), so space is never
// released twice.
#include "db/db_str.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "db/db_err.h"
#include "db/db_msg.h"
#include "db/db_schema.h"
#include "dbk/dbk_epoch.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "ks/xdrstg.h"

#define DB__UNIT "lib/db/db__str"

namespace {

const char* dir_of(db_handle_t* h) {
  return h->db_dir ? h->db_dir : "<unknown>";
}

[[noreturn]] void file_fail(db_handle_t* h, int msg, int err) {
  imsg_print(IMSG_ERROR, DB_CAT, msg, dir_of(h), imsg_strerror(err));
  db__err_abort_call();
}

// Reads exactly n bytes of the strings file at offset, from the file.
void file_read_direct(db_handle_t* h, uint64_t offset, void* buf, size_t n) {
  uint8_t* p = (uint8_t*)buf;
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(h->str_fd, p + done, n - done, (off_t)(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) file_fail(h, DB_MSG_STR_READ, r < 0 ? errno : EIO);
    done += (size_t)r;
  }
}

// Texts are written one after another, so a walk over records made in order
// reads the strings file forward in small steps.  A read that starts just
// past the handle's last one fills a window of the file (twice as long as
// the last, up to kSpanMax) and the reads after it are served from there;
// any other read goes to the file alone.  The window holds only while the
// kernel's cache epoch of the handle's task is what it was at the fill:
// another process's text comes with a record committed beside it, whose
// lock grant drops the task's pages and so moves the epoch.  The handle's
// own writes drop the window.
constexpr size_t kSpanMin = 16384, kSpanMax = 131072, kWalkGap = 4096;

struct str_window {
  const db_handle_t* h = nullptr;
  int fd = -1;
  uint64_t epoch = 0;     // the task's cache epoch at the fill
  uint64_t start = 0;     // bytes [start, start + len) of the file
  size_t len = 0;         // 0: nothing held
  size_t span = 0;        // the last fill's length asked
  uint64_t last_end = 0;  // the end of the handle's last read
  bool read_once = false;
  std::unique_ptr<uint8_t[]> bytes;  // kSpanMax, taken at the first fill
};
std::vector<str_window> str_windows;  // one per handle that read its strings file

str_window* window_of(const db_handle_t* h) {
  for (str_window& w : str_windows)
    if (w.h == h) return &w;
  return nullptr;
}

void window_drop(const db_handle_t* h) {
  for (size_t i = 0; i < str_windows.size(); i++)
    if (str_windows[i].h == h) {
      if (i + 1 < str_windows.size()) std::swap(str_windows[i], str_windows.back());
      str_windows.pop_back();
      return;
    }
}

// Fills w with up to `span` bytes from `start`; what the file does not hold
// is left out.  False when nothing could be read (the caller reads alone).
bool window_fill(db_handle_t* h, str_window* w, uint64_t start, size_t span, uint64_t epoch) {
  w->len = 0;
  if (!w->bytes) {
    w->bytes.reset(new (std::nothrow) uint8_t[kSpanMax]);
    if (!w->bytes) return false;
  }
  size_t got = 0;
  while (got < span) {
    ssize_t r = pread(h->str_fd, w->bytes.get() + got, span - got, (off_t)(start + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += (size_t)r;
  }
  w->fd = h->str_fd;
  w->epoch = epoch;
  w->start = start;
  w->len = got;
  w->span = span;
  return got > 0;
}

void file_read(db_handle_t* h, uint64_t offset, void* buf, size_t n) {
  if (offset > (uint64_t)INT64_MAX - n) file_fail(h, DB_MSG_STR_SEEK, EINVAL);
  if (n == 0 || n > kSpanMax / 2 || !h->task) return file_read_direct(h, offset, buf, n);
  str_window* w = window_of(h);
  if (!w) {
    try {
      str_windows.emplace_back();
    } catch (...) {
      return file_read_direct(h, offset, buf, n);
    }
    w = &str_windows.back();
    w->h = h;
  }
  const uint64_t epoch = dbk_cache_epoch(h->task);
  const bool same = w->fd == h->str_fd && w->epoch == epoch;
  if (!same) w->len = 0;
  if (w->len && offset >= w->start && offset + n <= w->start + w->len) {
    memcpy(buf, w->bytes.get() + (offset - w->start), n);
    w->last_end = offset + n;
    return;
  }
  const bool walk = w->read_once && w->fd == h->str_fd && offset >= w->last_end &&
                    offset - w->last_end <= kWalkGap;
  w->read_once = true;
  w->fd = h->str_fd;
  w->last_end = offset + n;
  if (!walk) {
    w->span = 0;
    return file_read_direct(h, offset, buf, n);
  }
  // The window starts at the file's block holding the first byte asked.
  const uint64_t start = offset - offset % kWalkGap;
  size_t span = std::min(kSpanMax, std::max(kSpanMin, 2 * w->span));
  while (span < offset + n - start) span *= 2;
  if (window_fill(h, w, start, span, epoch) && offset + n <= w->start + w->len) {
    memcpy(buf, w->bytes.get() + (offset - w->start), n);
    return;
  }
  // Short of the bytes asked for, the plain read reports why.
  w->len = 0;
  file_read_direct(h, offset, buf, n);
}

// The strings file cannot hold more: the update may only be abandoned.
[[noreturn]] void table_full(db_handle_t* h) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_STR_TABLE_FULL, dir_of(h));
  if (h->trans_kind == 2) h->trans_doomed = 1;
  db__err_abort_call();
}

// Writes n bytes at offset; a short write counts as a full disk.
void file_write(db_handle_t* h, uint64_t offset, const void* buf, size_t n) {
  if (offset > (uint64_t)INT64_MAX - n) file_fail(h, DB_MSG_STR_SEEK, EINVAL);
  if (offset + n > DB_STR_FILE_MAX) table_full(h);
  const uint8_t* p = (const uint8_t*)buf;
  size_t done = 0;
  while (done < n) {
    ssize_t w = pwrite(h->str_fd, p + done, n - done, (off_t)(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) file_fail(h, DB_MSG_STR_WRITE, errno);
    if (w == 0) file_fail(h, DB_MSG_STR_WRITE, ENOSPC);
    done += (size_t)w;
  }
  h->str_dirty = 1;
  if (str_window* win = window_of(h)) win->len = 0;
}

// A key value on a strfree field, at the field's width.
void extent_key(db_handle_t* h, uint8_t* key, int fld, uint64_t v) {
  if (db__fld_len(h, fld) == 4) {
    if (v > UINT32_MAX) table_full(h);
    db__put32(key, (uint32_t)v);
  } else {
    db__put64(key, v);
  }
}

// Takes n bytes from the smallest free extent that holds them; returns the
// offset handed out.  An extent is first clipped to end at DB_STR_FILE_MAX.
uint64_t extent_take(db_handle_t* h, uint64_t n) {
  db_inhibit_scope defer;
  if (n > DB_STR_FILE_MAX) table_full(h);
  uint8_t key[8], img[DB_IMAGE_MAX] = {0};
  extent_key(h, key, DB_FLD_STRFREE_SIZE, n);
  int st = DB_K_OK(h, dbk_key_find(DB_FLD_STRFREE_SIZE, key, h->task, -1), DBK_NOT_FOUND);
  if (st == DBK_NOT_FOUND)
    st = DB_K_OK(h, dbk_key_next(DB_FLD_STRFREE_SIZE, h->task, -1), DBK_NOT_FOUND);
  if (st == DBK_NOT_FOUND) {
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_STR_TABLE_FULL, dir_of(h));
    db__err_abort_call();
  }
  DB_K(h, dbk_rec_read(img, h->task, -1));
  uint64_t size = db__get_fld(h, img, DB_FLD_STRFREE_SIZE),
           offset = db__get_fld(h, img, DB_FLD_STRFREE_OFFSET);
  if (offset >= DB_STR_FILE_MAX) table_full(h);
  if (size > DB_STR_FILE_MAX - offset) size = DB_STR_FILE_MAX - offset;
  if (size < n) table_full(h);
  if (size == n) {
    DB_K(h, dbk_rec_disconnect_delete(h->task, -1));
  } else {
    db__put_fld(h, img, DB_FLD_STRFREE_SIZE, size - n);
    db__put_fld(h, img, DB_FLD_STRFREE_OFFSET, offset + n);
    DB_K(h, dbk_rec_write(img, h->task, -1));
  }
  return offset;
}

// A string id and the kernel address of its record: the same value, or in
// schema 53 the file number above a 24-bit slot.
uint64_t id_of(db_handle_t* h, dbk_addr_t a) {
  if (DB_SID_BYTES == 8) return a;
  if (DBK_ADDR_FILE(a) > 0xff || DBK_ADDR_SLOT(a) > 0xffffff) table_full(h);
  return (uint64_t)DBK_ADDR_FILE(a) << 24 | DBK_ADDR_SLOT(a);
}
dbk_addr_t addr_of(uint64_t id) {
  if (DB_SID_BYTES == 8) return id;
  return DBK_ADDR_MAKE((unsigned)(id >> 24), id & 0xffffff);
}

// Makes the string record of id current and reads it: in one read when a
// string lies there, else by the three steps whose failures say why.
void str_locate(db_handle_t* h, uint64_t id, uint8_t* img) {
  db_inhibit_scope defer;
  if (id > (DB_SID_BYTES == 8 ? UINT64_MAX : UINT32_MAX)) DB_INTERNAL(h);
  dbk_addr_t a = addr_of(id);
  if (DB_K_OK(h, dbk_rec_read_if(&a, DB_REC_STR, img, h->task, -1), DBK_NOT_FOUND) == 0) return;
  DB_K(h, dbk_cur_set_addr(&a, h->task, -1));
  int rec = 0;
  int st = DB_K_OK(h, dbk_cur_get_type(&rec, h->task, -1), DBK_DELETED);
  if (st == DBK_DELETED || rec != DB_REC_STR) DB_INTERNAL(h);
  DB_K(h, dbk_rec_read(img, h->task, -1));
}

uint64_t store(db_handle_t* h, const void* bytes, size_t length, bool shared) {
  if (!bytes || length == 0) return 0;
  if (length > UINT32_MAX) DB_INTERNAL(h);
  if (shared) {
    uint64_t found = db__str_find_str_80(h, bytes, length);
    if (found) {
      db_inhibit_scope defer;
      uint8_t img[DB_IMAGE_MAX] = {0};
      str_locate(h, found, img);
      int32_t count = (int32_t)db__get32(img + db__fld_off(h, DB_FLD_STR_REFCOUNT));
      if (count < 0 || count == INT32_MAX) DB_INTERNAL(h);
      uint8_t v[4];
      db__put32(v, (uint32_t)(count + 1));
      DB_K(h, dbk_field_write(DB_FLD_STR_REFCOUNT, v, h->task, -1));
      return found;
    }
  }
  uint8_t img[DB_IMAGE_MAX] = {0};
  db__put32(img + db__fld_off(h, DB_FLD_STR_LEN), (uint32_t)length);
  db__put32(img + db__fld_off(h, DB_FLD_STR_HASH), db__misc_hash(bytes, length));
  db__put32(img + db__fld_off(h, DB_FLD_STR_REFCOUNT), 1);
  memcpy(img + db__fld_off(h, DB_FLD_STR_HEAD), bytes,
         length < DB_STR_INLINE ? length : DB_STR_INLINE);
  if (length > DB_STR_INLINE) {
    uint64_t off = extent_take(h, length - DB_STR_INLINE);
    file_write(h, off, (const uint8_t*)bytes + DB_STR_INLINE, length - DB_STR_INLINE);
    db__put_fld(h, img, DB_FLD_STR_OVF_OFFSET, off);
  }
  db_inhibit_scope defer;
  DB_K(h, dbk_rec_create(DB_REC_STR, img, h->task, -1));
  if (shared) DB_K(h, dbk_key_store(DB_FLD_STR_HASH, h->task, -1));
  dbk_addr_t addr = 0;
  DB_K(h, dbk_cur_get_addr(&addr, h->task, -1));
  const uint64_t id = id_of(h, addr);
  uint8_t v[8] = {0};
  db__put_sid(h, v, id);
  DB_K(h, dbk_field_write(DB_FLD_STR_ID, v, h->task, -1));
  return id;
}

void release_push(db_handle_t* h, uint64_t offset, uint64_t length) {
  db_str_release_t* n = (db_str_release_t*)stg_malloc(sizeof *n);
  if (!n) DB_INTERNAL(h);
  n->offset = offset;
  n->length = length;
  n->next = h->str_releases;
  h->str_releases = n;
}

// Turns one released range into a free extent, merged with the extents
// that end where it starts and start where it ends.
void release_apply(db_handle_t* h, uint64_t offset, uint64_t length) {
  db_inhibit_scope defer;
  uint8_t key[8], img[DB_IMAGE_MAX] = {0};
  extent_key(h, key, DB_FLD_STRFREE_OFFSET, offset + length);
  if (DB_K_OK(h, dbk_key_find(DB_FLD_STRFREE_OFFSET, key, h->task, -1), DBK_NOT_FOUND) == 0) {
    DB_K(h, dbk_rec_read(img, h->task, -1));
    length += db__get_fld(h, img, DB_FLD_STRFREE_SIZE);
    DB_K(h, dbk_rec_disconnect_delete(h->task, -1));
  }
  extent_key(h, key, DB_FLD_STRFREE_OFFSET, offset);
  if (DB_K_OK(h, dbk_key_find(DB_FLD_STRFREE_OFFSET, key, h->task, -1), DBK_NOT_FOUND) == 0)
    DB_INTERNAL(h);  // the range is free already
  if (DB_K_OK(h, dbk_key_prev(DB_FLD_STRFREE_OFFSET, h->task, -1), DBK_NOT_FOUND) == 0) {
    DB_K(h, dbk_rec_read(img, h->task, -1));
    uint64_t poff = db__get_fld(h, img, DB_FLD_STRFREE_OFFSET),
             psize = db__get_fld(h, img, DB_FLD_STRFREE_SIZE);
    if (poff + psize == offset) {
      offset = poff;
      length += psize;
      DB_K(h, dbk_rec_disconnect_delete(h->task, -1));
    } else if (poff + psize > offset) {
      DB_INTERNAL(h);  // overlapping extents
    }
  }
  db__put_fld(h, img, DB_FLD_STRFREE_SIZE, length);
  db__put_fld(h, img, DB_FLD_STRFREE_OFFSET, offset);
  DB_K(h, dbk_rec_create(DB_REC_STRFREE, img, h->task, -1));
}

}  // namespace

uint32_t db__misc_hash(const void* bytes, size_t length) {
  const uint8_t* p = (const uint8_t*)bytes;
  uint32_t hash = 0;
  for (size_t i = 0; i < length; i++) hash = ((hash << 5) | (hash >> 27)) + p[i];
  return hash;
}

int db__str_file_open_80(db_handle_t* h, const char* dir, int create) {
  db_inhibit_scope defer;
  std::string path = std::string(dir) + "/" + DB_STR_FILE_NAME;
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0) | (suppress_str_file_dsync ? 0 : O_DSYNC);
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) file_fail(h, DB_MSG_STR_OPEN, errno);
  window_drop(h);
  h->str_fd = fd;
  h->str_dirty = 0;
  return 1;
}

void db__str_file_close_80(db_handle_t* h) {
  window_drop(h);
  if (h->str_fd > 0 && close(h->str_fd) != 0)
    imsg_print(IMSG_WARNING, DB_CAT, DB_MSG_STR_CLOSE, dir_of(h), imsg_strerror(errno));
  h->str_fd = -1;
}

void db__str_file_fsync_80(db_handle_t* h, int skip) {
  if (!(h->str_dirty && h->force_write && suppress_str_file_dsync)) return;
  if (!skip && sysutl_fsync(h->str_fd) != 0) file_fail(h, DB_MSG_STR_WRITE, errno);
  h->str_dirty = 0;
}

void db__str_file_really_free_80(db_handle_t* h, int discard) {
  while (db_str_release_t* n = h->str_releases) {
    if (!discard) release_apply(h, n->offset, n->length);
    h->str_releases = n->next;
    stg_free(n);
  }
}

uint64_t db__str_find_str_80(db_handle_t* h, const void* bytes, size_t length) {
  if (!bytes || length == 0) return 0;
  db_inhibit_scope defer;
  uint32_t hash = db__misc_hash(bytes, length);
  uint8_t key[4], img[DB_IMAGE_MAX] = {0};
  db__put32(key, hash);
  int st = DB_K_OK(h, dbk_key_find(DB_FLD_STR_HASH, key, h->task, -1), DBK_NOT_FOUND);
  std::vector<uint8_t> scratch;
  for (; st == 0; st = DB_K_OK(h, dbk_key_next(DB_FLD_STR_HASH, h->task, -1), DBK_NOT_FOUND)) {
    DB_K(h, dbk_rec_read(img, h->task, -1));
    if (db__get32(img + db__fld_off(h, DB_FLD_STR_HASH)) != hash) break;
    if (db__get32(img + db__fld_off(h, DB_FLD_STR_LEN)) != length) continue;
    if (memcmp(img + db__fld_off(h, DB_FLD_STR_HEAD), bytes,
               length < DB_STR_INLINE ? length : DB_STR_INLINE))
      continue;
    if (length > DB_STR_INLINE) {
      scratch.resize(length - DB_STR_INLINE);
      file_read(h, db__get_fld(h, img, DB_FLD_STR_OVF_OFFSET), scratch.data(), scratch.size());
      if (memcmp(scratch.data(), (const uint8_t*)bytes + DB_STR_INLINE, scratch.size())) continue;
    }
    return db__get_fld(h, img, DB_FLD_STR_ID);
  }
  return 0;
}

uint64_t db__str_find_ascii_str_80(db_handle_t* h, const char* text) {
  return text ? db__str_find_str_80(h, text, strlen(text)) : 0;
}

uint64_t db__str_store_str_80(db_handle_t* h, const void* bytes, size_t length) {
  return store(h, bytes, length, true);
}

uint64_t db__str_store_unshared_str_80(db_handle_t* h, const void* bytes, size_t length) {
  return store(h, bytes, length, false);
}

uint64_t db__str_store_ascii_str_80(db_handle_t* h, const char* text) {
  return text ? store(h, text, strlen(text), true) : 0;
}

void db__str_get_str_80(db_handle_t* h, uint64_t id, char** text, uint32_t* length) {
  char* out;
  uint32_t len = 0;
  if (id == 0) {
    out = (char*)stg_malloc(1);
    if (!out) DB_INTERNAL(h);
  } else {
    uint8_t img[DB_IMAGE_MAX] = {0};
    str_locate(h, id, img);
    len = db__get32(img + db__fld_off(h, DB_FLD_STR_LEN));
    out = (char*)stg_malloc((size_t)len + 1);
    if (!out) DB_INTERNAL(h);
    memcpy(out, img + db__fld_off(h, DB_FLD_STR_HEAD), len < DB_STR_INLINE ? len : DB_STR_INLINE);
    if (len > DB_STR_INLINE) {
      try {
        file_read(h, db__get_fld(h, img, DB_FLD_STR_OVF_OFFSET), out + DB_STR_INLINE,
                  len - DB_STR_INLINE);
      } catch (...) {
        stg_free(out);
        throw;
      }
    }
  }
  out[len] = 0;
  *text = out;
  if (length) *length = len;
}

char* db__str_get_ascii_str_80(db_handle_t* h, uint64_t id) {
  char* text = nullptr;
  db__str_get_str_80(h, id, &text, nullptr);
  return text;
}

void db__str_get_str_no_alloc_80(db_handle_t* h, uint64_t id, size_t capacity, void* buf,
                                 uint32_t* length) {
  if (id == 0) {
    *length = 0;
    return;
  }
  uint8_t img[DB_IMAGE_MAX] = {0};
  str_locate(h, id, img);
  uint32_t len = db__get32(img + db__fld_off(h, DB_FLD_STR_LEN));
  if (len > capacity) DB_INTERNAL(h);
  memcpy(buf, img + db__fld_off(h, DB_FLD_STR_HEAD), len < DB_STR_INLINE ? len : DB_STR_INLINE);
  if (len > DB_STR_INLINE)
    file_read(h, db__get_fld(h, img, DB_FLD_STR_OVF_OFFSET), (uint8_t*)buf + DB_STR_INLINE,
              len - DB_STR_INLINE);
  *length = len;
}

void db__str_get_head_80(db_handle_t* h, uint64_t id, size_t capacity, void* buf,
                         uint32_t* length) {
  if (id == 0) {
    *length = 0;
    return;
  }
  uint8_t img[DB_IMAGE_MAX] = {0};
  str_locate(h, id, img);
  const uint32_t len = db__get32(img + db__fld_off(h, DB_FLD_STR_LEN));
  const size_t n = len < capacity ? len : capacity;
  memcpy(buf, img + db__fld_off(h, DB_FLD_STR_HEAD), n < DB_STR_INLINE ? n : DB_STR_INLINE);
  if (n > DB_STR_INLINE)
    file_read(h, db__get_fld(h, img, DB_FLD_STR_OVF_OFFSET), (uint8_t*)buf + DB_STR_INLINE,
              n - DB_STR_INLINE);
  *length = len;
}

void db__str_free_str_80(db_handle_t*, char** text) {
  if (text && *text) {
    stg_free(*text);
    *text = nullptr;
  }
}

void db__str_delete_str_80(db_handle_t* h, uint64_t id) {
  if (id == 0) return;
  db_inhibit_scope defer;
  uint8_t img[DB_IMAGE_MAX] = {0};
  str_locate(h, id, img);
  int32_t count = (int32_t)db__get32(img + db__fld_off(h, DB_FLD_STR_REFCOUNT)) - 1;
  if (count < 0) DB_INTERNAL(h);
  if (count < 1) {
    uint32_t len = db__get32(img + db__fld_off(h, DB_FLD_STR_LEN));
    DB_K(h, dbk_rec_disconnect_delete(h->task, -1));
    if (len > DB_STR_INLINE)
      release_push(h, db__get_fld(h, img, DB_FLD_STR_OVF_OFFSET), len - DB_STR_INLINE);
  } else {
    uint8_t v[4];
    db__put32(v, (uint32_t)count);
    DB_K(h, dbk_field_write(DB_FLD_STR_REFCOUNT, v, h->task, -1));
  }
}

uint64_t db__str_store_ovf_str_80(db_handle_t* h, const void* bytes, size_t length,
                                  void* inline_buf, size_t capacity) {
  if (!bytes || length == 0) return 0;
  memcpy(inline_buf, bytes, length < capacity ? length : capacity);
  if (length <= capacity) return 0;
  return db__str_store_str_80(h, (const uint8_t*)bytes + capacity, length - capacity);
}

char* db__str_get_ovf_str_80(db_handle_t* h, size_t total, uint64_t id, const void* inline_buf,
                             size_t capacity) {
  size_t head = total < capacity ? total : capacity;
  if ((total <= capacity) != (id == 0)) DB_INTERNAL(h);
  char* out = (char*)stg_malloc(total + 1);
  if (!out) DB_INTERNAL(h);
  memcpy(out, inline_buf, head);
  if (id) {
    char* rest = nullptr;
    uint32_t len = 0;
    try {
      db__str_get_str_80(h, id, &rest, &len);
    } catch (...) {
      stg_free(out);
      throw;
    }
    if (len != total - head) {
      stg_free(rest);
      stg_free(out);
      DB_INTERNAL(h);
    }
    memcpy(out + head, rest, len);
    stg_free(rest);
  }
  out[total] = 0;
  return out;
}

int db__str_dump_str_table_80(db_handle_t* h) {
  int any = 0;
  int st;
  {
    db_inhibit_scope defer;
    st = DB_K_OK(h, dbk_rec_scan_first(DB_REC_STR, h->task, -1), DBK_NOT_FOUND);
  }
  while (st == 0) {
    dbk_addr_t addr = 0;
    DB_K(h, dbk_cur_get_addr(&addr, h->task, -1));
    uint64_t id = id_of(h, addr);
    char* text = db__str_get_ascii_str_80(h, id);
    printf("String strid == %" PRIu64 ", string == '%s'\n", id, text);
    stg_free(text);
    any = 1;
    dbk_cur_set_addr(&addr, h->task, -1);
    db_inhibit_scope defer;
    st = DB_K_OK(h, dbk_rec_scan_next(h->task, -1), DBK_NOT_FOUND);
  }
  return any ? 0 : 1;
}

uint64_t db__str_file_save_80(db_handle_t* h, const void* bytes, uint32_t length) {
  if (!bytes || length == 0) return 0;
  uint64_t off = extent_take(h, length);
  file_write(h, off, bytes, length);
  return off;
}

void db__str_file_read_80(db_handle_t* h, uint64_t offset, uint32_t length, void* buf) {
  if (length) file_read(h, offset, buf, length);
}

void db__str_file_rm_80(db_handle_t* h, uint64_t offset, uint32_t length) {
  if (length) release_push(h, offset, length);
}

// ---- schema 54: the same storage ----

int db__str_file_open_54(db_handle_t* h, const char* dir, int create) {
  return db__str_file_open_80(h, dir, create);
}
void db__str_file_close_54(db_handle_t* h) {
  db__str_file_close_80(h);
}
void db__str_file_fsync_54(db_handle_t* h, int skip) {
  db__str_file_fsync_80(h, skip);
}
void db__str_file_really_free_54(db_handle_t* h, int discard) {
  db__str_file_really_free_80(h, discard);
}
uint64_t db__str_store_str_54(db_handle_t* h, const void* b, size_t n) {
  return db__str_store_str_80(h, b, n);
}
uint64_t db__str_store_unshared_str_54(db_handle_t* h, const void* b, size_t n) {
  return db__str_store_unshared_str_80(h, b, n);
}
uint64_t db__str_store_ascii_str_54(db_handle_t* h, const char* t) {
  return db__str_store_ascii_str_80(h, t);
}
uint64_t db__str_find_str_54(db_handle_t* h, const void* b, size_t n) {
  return db__str_find_str_80(h, b, n);
}
uint64_t db__str_find_ascii_str_54(db_handle_t* h, const char* t) {
  return db__str_find_ascii_str_80(h, t);
}
void db__str_get_str_54(db_handle_t* h, uint64_t id, char** t, uint32_t* n) {
  db__str_get_str_80(h, id, t, n);
}
char* db__str_get_ascii_str_54(db_handle_t* h, uint64_t id) {
  return db__str_get_ascii_str_80(h, id);
}
void db__str_get_str_no_alloc_54(db_handle_t* h, uint64_t id, size_t c, void* b, uint32_t* n) {
  db__str_get_str_no_alloc_80(h, id, c, b, n);
}
void db__str_get_head_54(db_handle_t* h, uint64_t id, size_t c, void* b, uint32_t* n) {
  db__str_get_head_80(h, id, c, b, n);
}
void db__str_free_str_54(db_handle_t* h, char** t) {
  db__str_free_str_80(h, t);
}
void db__str_delete_str_54(db_handle_t* h, uint64_t id) {
  db__str_delete_str_80(h, id);
}
uint64_t db__str_store_ovf_str_54(db_handle_t* h, const void* b, size_t n, void* i, size_t c) {
  return db__str_store_ovf_str_80(h, b, n, i, c);
}
char* db__str_get_ovf_str_54(db_handle_t* h, size_t t, uint64_t id, const void* i, size_t c) {
  return db__str_get_ovf_str_80(h, t, id, i, c);
}
int db__str_dump_str_table_54(db_handle_t* h) {
  return db__str_dump_str_table_80(h);
}
uint64_t db__str_file_save_54(db_handle_t* h, const void* b, uint32_t n) {
  return db__str_file_save_80(h, b, n);
}
void db__str_file_read_54(db_handle_t* h, uint64_t o, uint32_t n, void* b) {
  db__str_file_read_80(h, o, n, b);
}
void db__str_file_rm_54(db_handle_t* h, uint64_t o, uint32_t n) {
  db__str_file_rm_80(h, o, n);
}

// ---- process definitions as XDR strings ----

namespace {

template <class T>
uint64_t xdr_store(db_handle_t* h, int (*routine)(xdrstg_t*, T*), T* value, size_t start) {
  xdrstg_t* x = xdrstg_create(start);
  if (!x) DB_INTERNAL(h);
  if (!routine(x, value)) {
    xdrstg_destroy(x);
    DB_INTERNAL(h);
  }
  size_t len = 0;
  const void* buf = xdrstg_getbuf(x, &len);
  uint64_t id;
  try {
    id = DB_IS_54(h) ? db__str_store_str_54(h, buf, len) : db__str_store_str_80(h, buf, len);
  } catch (...) {
    xdrstg_destroy(x);
    throw;
  }
  xdrstg_destroy(x);
  return id;
}

template <class T>
void xdr_free(int (*routine)(xdrstg_t*, T*), T* value) {
  xdrstg_t* x = xdrstg_create_free();
  if (x) routine(x, value);
  xdrstg_destroy(x);
}

template <class T>
void xdr_get(db_handle_t* h, uint64_t id, int (*routine)(xdrstg_t*, T*), T* value) {
  char* text = nullptr;
  uint32_t len = 0;
  if (DB_IS_54(h))
    db__str_get_str_54(h, id, &text, &len);
  else
    db__str_get_str_80(h, id, &text, &len);
  xdrstg_t* x = xdrstg_create_decode_buf(text, len);
  bool ok = x && routine(x, value);
  xdrstg_destroy(x);
  stg_free(text);
  if (!ok) {
    xdr_free(routine, value);
    memset(value, 0, sizeof *value);
    DB_INTERNAL(h);
  }
}

}  // namespace

uint64_t db__proc_xdr_store_procdef(db_handle_t* h, vob_procdef_rec_t* rec) {
  return xdr_store(h, xdr_vob_procdef_rec_t, rec, 8192);
}

void db__proc_xdr_get_procdef(db_handle_t* h, uint64_t id, vob_procdef_rec_t** rec) {
  vob_procdef_rec_t* r = (vob_procdef_rec_t*)stg_calloc(1, sizeof *r);
  if (!r) DB_INTERNAL(h);
  try {
    xdr_get(h, id, xdr_vob_procdef_rec_t, r);
  } catch (...) {
    stg_free(r);
    throw;
  }
  *rec = r;
}

void db__proc_xdr_free_procdef(vob_procdef_rec_t** rec) {
  if (!rec || !*rec) return;
  xdr_free(xdr_vob_procdef_rec_t, *rec);
  stg_free(*rec);
  *rec = nullptr;
}

uint64_t db__proc_xdr_store_rule_desc(db_handle_t* h, vob_procdef_rule_desc_t* rule) {
  return xdr_store(h, xdr_vob_procdef_rule_desc_t, rule, 1024);
}

void db__proc_xdr_get_rule_desc(db_handle_t* h, uint64_t id, vob_procdef_rule_desc_t* rule) {
  memset(rule, 0, sizeof *rule);
  xdr_get(h, id, xdr_vob_procdef_rule_desc_t, rule);
}

void db__proc_xdr_free_rule_desc(vob_procdef_rule_desc_t* rule) {
  xdr_free(xdr_vob_procdef_rule_desc_t, rule);
}

uint64_t db__proc_xdr_store_action(db_handle_t* h, vob_procdef_action_t* action) {
  return xdr_store(h, xdr_vob_procdef_action_t, action, 1024);
}

void db__proc_xdr_get_action(db_handle_t* h, uint64_t id, vob_procdef_action_t* action) {
  memset(action, 0, sizeof *action);
  xdr_get(h, id, xdr_vob_procdef_action_t, action);
}

void db__proc_xdr_free_action(vob_procdef_action_t* action) {
  xdr_free(xdr_vob_procdef_action_t, action);
}
