/*
 * bdc_container.cpp - opening, creating, changing and closing binary delta
 * containers, and rebuilding a stored content along its delta chain.
 *
 * Input is read defensively: every count and length is checked against
 * what the file holds, the records must be in strict versionOid order, and
 * the effective sizes must add up to the data length, so a damaged file is
 * refused at open (status 9) instead of steering later seeks and copies.
 */
#include <bdm/bdc_container.h>
#include <bdm/bdelta.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <ks/fileutl.h>

namespace {

constexpr size_t BDC_BUF = 65536;

/* Reading: 0, or a status. */
struct bdc_reader {
  FILE* f;
  int status = BDC_OK;

  bool fail_eof() {
    if (status == BDC_OK) status = ferror(f) ? BDC_IO : BDC_NOT_CONTAINER;
    return false;
  }
  bool u16(uint16_t* v) {
    uint8_t b[2];
    if (fread(b, 1, 2, f) != 2) return fail_eof();
    *v = static_cast<uint16_t>(b[0] << 8 | b[1]);
    return true;
  }
  bool u32(uint32_t* v) {
    uint8_t b[4];
    if (fread(b, 1, 4, f) != 4) return fail_eof();
    *v = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
         static_cast<uint32_t>(b[2]) << 8 | b[3];
    return true;
  }
  bool text(std::string* s) {
    s->clear();
    for (;;) {
      int ch = getc(f);
      if (ch == EOF) return fail_eof();
      if (ch == 0) return true;
      s->push_back(static_cast<char>(ch));
    }
  }
};

bool bdc_put_u32(FILE* f, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return fwrite(b, 1, 4, f) == 4;
}

bool bdc_put_text(FILE* f, const std::string& s) {
  return fwrite(s.c_str(), 1, s.size() + 1, f) == s.size() + 1;
}

bool bdc_oid_less(const bdc_object_t& a, const bdc_object_t& b) {
  /* std::string compares as unsigned char through char_traits<char>. */
  return a.version_oid < b.version_oid;
}

void bdc_reset(bdc_container_t* c) {
  *c = bdc_container_t();
}

int bdc_set_io(int status) {
  if (status == BDC_IO && errno == 0) errno = EIO;
  return status;
}

/* An unfilled heap block: a damaged length costs no memory until bytes
 * are actually produced. */
struct bdc_block {
  uint8_t* p = nullptr;
  size_t n = 0, cap = 0;
  bdc_block() = default;
  bdc_block(const bdc_block&) = delete;
  bdc_block& operator=(const bdc_block&) = delete;
  bdc_block(bdc_block&& o) noexcept : p(o.p), n(o.n), cap(o.cap) { o.p = nullptr, o.n = o.cap = 0; }
  bdc_block& operator=(bdc_block&& o) noexcept {
    std::swap(p, o.p);
    std::swap(n, o.n);
    std::swap(cap, o.cap);
    return *this;
  }
  ~bdc_block() { free(p); }
  /* Kept when large enough, and grown in place: the versions of a chain
   * are of like sizes, and fresh pages each step (a version a few bytes
   * longer than the last) would cost a fault per page. */
  bool size_to(uint64_t len) {
    n = static_cast<size_t>(len);
    if (p && n <= cap) return true;
    uint8_t* q = static_cast<uint8_t*>(realloc(p, n ? n : 1));
    if (!q) return false;
    p = q;
    cap = n;
    return true;
  }
};

}  // namespace

int bdc_copy_bytes(FILE* from, FILE* to, uint64_t n) {
  static thread_local std::vector<char> buf(BDC_BUF);
  while (n) {
    size_t k = n < BDC_BUF ? static_cast<size_t>(n) : BDC_BUF;
    size_t got = fread(buf.data(), 1, k, from);
    if (got != k) {
      if (!ferror(from)) errno = EIO;
      return BDC_IO;
    }
    if (fwrite(buf.data(), 1, k, to) != k) return bdc_set_io(BDC_IO);
    n -= k;
  }
  return BDC_OK;
}

int bdc_open(const char* path, uint16_t expected_version, bdc_container_t* c) {
  bdc_reset(c);
  FILE* f = fopen(path, "rb");
  if (!f) return BDC_IO;
  return bdc_open_stream(f, path, expected_version, c);
}

int bdc_open_stream(FILE* f, const char* path, uint16_t expected_version, bdc_container_t* c) {
  bdc_reset(c);
  bdc_reader r{f};
  int status = BDC_OK;
  struct stat st;
  uint8_t magic[2];
  uint32_t data_len = 0, count = 0;

  if (fstat(fileno(f), &st) != 0) {
    status = BDC_IO;
    goto fail;
  }
  if (fread(magic, 1, 2, f) != 2 || magic[0] != 'B' || magic[1] != 'R') {
    status = ferror(f) ? BDC_IO : BDC_NOT_CONTAINER;
    goto fail;
  }
  if (!r.u16(&c->version)) goto fail_r;
  if (c->version != expected_version) {
    status = BDC_BAD_VERSION;
    goto fail;
  }
  if (!r.text(&c->elem_oid) || !r.text(&c->elem_stamp) || !r.u32(&data_len)) goto fail_r;
  c->data_length = data_len;
  c->data_start = ftello(f);
  if (c->data_start < 0) {
    status = BDC_IO;
    goto fail;
  }
  if (static_cast<uint64_t>(c->data_start) + data_len + 8 > static_cast<uint64_t>(st.st_size)) {
    status = BDC_NOT_CONTAINER;
    goto fail;
  }
  if (fseeko(f, c->data_start + static_cast<off_t>(data_len), SEEK_SET) != 0) {
    status = BDC_IO;
    goto fail;
  }
  if (!r.u32(&count)) goto fail_r;
  try {
    for (uint32_t i = 0; i < count; i++) {
      bdc_object_t o;
      if (!r.text(&o.version_oid) || !r.text(&o.stamp) || !r.text(&o.ver_num) ||
          !r.text(&o.branch_oid) || !r.text(&o.pred_branch) || !r.text(&o.pred_ver_oid) ||
          !r.text(&o.pred_num) || !r.u32(&o.vertab_idx))
        goto fail_r;
      if (!c->objects.empty() && !bdc_oid_less(c->objects.back(), o)) {
        status = BDC_NOT_CONTAINER;
        goto fail;
      }
      c->objects.push_back(std::move(o));
    }
    if (!r.u32(&count)) goto fail_r;
    off_t here = ftello(f);
    if (here < 0 || static_cast<uint64_t>(count) * 8 > static_cast<uint64_t>(st.st_size - here)) {
      status = BDC_NOT_CONTAINER;
      goto fail;
    }
    c->vertab.resize(count);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; i++) {
      if (!r.u32(&c->vertab[i].effective) || !r.u32(&c->vertab[i].original)) goto fail_r;
      sum += c->vertab[i].effective;
    }
    if (sum != data_len) {
      status = BDC_NOT_CONTAINER;
      goto fail;
    }
    for (const bdc_object_t& o : c->objects)
      if (o.vertab_idx >= count) {
        status = BDC_NOT_CONTAINER;
        goto fail;
      }
  } catch (const std::bad_alloc&) {
    status = BDC_NOMEM;
    goto fail;
  }
  c->object_capacity = c->objects.size();
  c->path = path;
  c->file = f;
  c->input = true;
  return BDC_OK;

fail_r:
  status = r.status;
fail : {
  int err = errno;
  fclose(f);
  bdc_reset(c);
  errno = err;
}
  return bdc_set_io(status);
}

int bdc_create(const char* path, uint16_t version, const std::string& elem_oid,
               const std::string& stamp, size_t object_capacity, size_t version_capacity,
               bdc_container_t* c) {
  bdc_reset(c);
  FILE* f = fopen(path, "wb");
  if (!f) return BDC_IO;
  uint8_t head[4] = {'B', 'R', static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
  if (fwrite(head, 1, 4, f) != 4 || !bdc_put_text(f, elem_oid) || !bdc_put_text(f, stamp) ||
      !bdc_put_u32(f, 0)) {
    int err = errno;
    fclose(f);
    errno = err;
    return bdc_set_io(BDC_IO);
  }
  c->version = version;
  c->elem_oid = elem_oid;
  c->elem_stamp = stamp;
  c->data_start = ftello(f);
  try {
    c->objects.reserve(object_capacity);
    c->vertab.resize(version_capacity);
  } catch (const std::bad_alloc&) {
    fclose(f);
    bdc_reset(c);
    return BDC_NOMEM;
  }
  c->object_capacity = object_capacity;
  c->path = path;
  c->file = f;
  c->input = false;
  return BDC_OK;
}

void bdc_abandon(bdc_container_t* c) {
  if (c->file) fclose(c->file);
  bdc_reset(c);
}

int bdc_close(bdc_container_t* c) {
  if (!c->file) return BDC_OK;
  if (c->input) {
    bdc_abandon(c);
    return BDC_OK;
  }
  FILE* f = c->file;
  uint64_t sum = 0;
  for (const bdc_vertab_entry_t& e : c->vertab) sum += e.effective;
  int status = BDC_OK;
  off_t here = ftello(f);
  if (here < 0) {
    status = BDC_IO;
  } else if (sum > BDC_MAX_LEN) {
    status = BDC_TOO_LARGE;
  } else if (static_cast<uint64_t>(here - c->data_start) != sum) {
    status = BDC_NOT_CONTAINER;
  } else {
    for (const bdc_object_t& o : c->objects)
      if (o.deleted) status = BDC_NOT_CONTAINER;
  }
  if (status == BDC_OK) {
    bool ok = bdc_put_u32(f, static_cast<uint32_t>(c->objects.size()));
    for (const bdc_object_t& o : c->objects) {
      ok = ok && bdc_put_text(f, o.version_oid) && bdc_put_text(f, o.stamp) &&
           bdc_put_text(f, o.ver_num) && bdc_put_text(f, o.branch_oid) &&
           bdc_put_text(f, o.pred_branch) && bdc_put_text(f, o.pred_ver_oid) &&
           bdc_put_text(f, o.pred_num) && bdc_put_u32(f, o.vertab_idx);
    }
    ok = ok && bdc_put_u32(f, static_cast<uint32_t>(c->vertab.size()));
    for (const bdc_vertab_entry_t& e : c->vertab)
      ok = ok && bdc_put_u32(f, e.effective) && bdc_put_u32(f, e.original);
    /* Bytes of an abandoned longer attempt must not trail the tables. */
    off_t end = ok ? ftello(f) : -1;
    ok = ok && end >= 0 && fflush(f) == 0 && ftruncate(fileno(f), end) == 0;
    ok = ok && fseeko(f, c->data_start - 4, SEEK_SET) == 0 &&
         bdc_put_u32(f, static_cast<uint32_t>(sum)) && fflush(f) == 0;
    if (!ok) status = bdc_set_io(BDC_IO);
  }
  int err = errno;
  if (fclose(f) != 0 && status == BDC_OK) {
    err = errno;
    status = BDC_IO;
  }
  bdc_reset(c);
  errno = err;
  return status;
}

int bdc_seek_entry(bdc_container_t* c, uint32_t index) {
  if (!c->input) return BDC_NEED_INPUT;
  if (index >= c->vertab.size()) return BDC_BAD_INDEX;
  uint64_t off = 0;
  for (size_t i = index + 1; i < c->vertab.size(); i++) off += c->vertab[i].effective;
  if (fseeko(c->file, c->data_start + static_cast<off_t>(off), SEEK_SET) != 0) return BDC_IO;
  return BDC_OK;
}

const bdc_object_t* bdc_find_object(const bdc_container_t* c, const std::string& oid) {
  bdc_object_t key;
  key.version_oid = oid;
  auto it = std::lower_bound(c->objects.begin(), c->objects.end(), key, bdc_oid_less);
  if (it == c->objects.end() || it->version_oid != oid) return nullptr;
  return &*it;
}

int bdc_add_object(bdc_container_t* c, const bdc_object_t& rec) {
  if (c->input) return BDC_NEED_OUTPUT;
  if (c->objects.size() >= c->object_capacity) return BDC_FULL;
  auto it = std::lower_bound(c->objects.begin(), c->objects.end(), rec, bdc_oid_less);
  if (it != c->objects.end() && it->version_oid == rec.version_oid) return BDC_DUPLICATE;
  try {
    c->objects.insert(it, rec);
  } catch (const std::bad_alloc&) {
    return BDC_NOMEM;
  }
  return BDC_OK;
}

int bdc_copy_objects(bdc_container_t* out, const bdc_container_t* in) {
  if (!in->input) return BDC_NEED_INPUT;
  if (out->input) return BDC_NEED_OUTPUT;
  if (out->object_capacity < in->objects.size()) return BDC_FULL;
  out->objects = in->objects;
  return BDC_OK;
}

int bdc_copy_vertab(bdc_container_t* out, const bdc_container_t* in) {
  if (!in->input) return BDC_NEED_INPUT;
  if (out->input) return BDC_NEED_OUTPUT;
  if (out->vertab.size() < in->vertab.size()) return BDC_FULL;
  out->vertab = in->vertab;
  return BDC_OK;
}

int bdc_mark_version_deleted(bdc_container_t* c, const std::string& oid) {
  if (c->input) return BDC_NEED_OUTPUT;
  bdc_object_t* o = const_cast<bdc_object_t*>(bdc_find_object(c, oid));
  if (!o) return BDC_NOT_FOUND;
  o->deleted = true;
  return BDC_OK;
}

int bdc_mark_branch_deleted(bdc_container_t* c, const std::string& branch_oid) {
  if (c->input) return BDC_NEED_OUTPUT;
  for (bdc_object_t& o : c->objects)
    if (o.branch_oid == branch_oid) o.deleted = true;
  return BDC_OK;
}

int bdc_clear_objects(bdc_container_t* c) {
  if (c->input) return BDC_NEED_OUTPUT;
  c->objects.clear();
  return BDC_OK;
}

int bdc_mark_unreferenced(bdc_container_t* c) {
  if (c->input) return BDC_NEED_OUTPUT;
  for (bdc_vertab_entry_t& e : c->vertab) e.unreferenced = true;
  for (const bdc_object_t& o : c->objects)
    if (!o.deleted && o.vertab_idx < c->vertab.size()) c->vertab[o.vertab_idx].unreferenced = false;
  return BDC_OK;
}

int bdc_compact(bdc_container_t* c) {
  if (c->input) return BDC_NEED_OUTPUT;
  uint32_t next = 0;
  for (bdc_vertab_entry_t& e : c->vertab)
    if (!e.unreferenced) e.new_idx = next++;
  std::vector<bdc_object_t> objects;
  for (bdc_object_t& o : c->objects) {
    if (o.deleted) continue;
    if (o.vertab_idx >= c->vertab.size()) return BDC_BAD_INDEX;
    o.vertab_idx = c->vertab[o.vertab_idx].new_idx;
    objects.push_back(std::move(o));
  }
  c->objects = std::move(objects);
  std::vector<bdc_vertab_entry_t> vertab;
  for (const bdc_vertab_entry_t& e : c->vertab)
    if (!e.unreferenced) vertab.push_back(e);
  c->vertab = std::move(vertab);
  return BDC_OK;
}

uint64_t bdc_size_limit(const bdc_container_t* in) {
  uint64_t sum = 0, n = 0;
  for (const bdc_vertab_entry_t& e : in->vertab)
    if (e.original != 0) sum += e.original, n++;
  uint64_t avg = n ? sum / n : 0;
  if (avg < 0x100000) return 0xA00000;
  if (avg < 0x300000) return 0xF00000;
  return std::max<uint64_t>(2 * avg, 0x1900000);
}

bool bdc_exceeds_limit(const bdc_container_t* in, uint64_t projected) {
  return projected > bdc_size_limit(in);
}

int bdc_construct_entry(bdc_container_t* in, uint32_t k, FILE* out, uint32_t cached_index,
                        FILE* cached) {
  if (!in->input) return BDC_NEED_INPUT;
  const uint32_t count = static_cast<uint32_t>(in->vertab.size());
  if (k >= count) return BDC_BAD_INDEX;
  uint32_t j = k;
  while (j < count && in->vertab[j].effective != in->vertab[j].original && j < cached_index) j++;
  if (j == count) return BDC_NO_WHOLE;
  int status;
  if (j == k) {
    if ((status = bdc_seek_entry(in, k)) != BDC_OK) return status;
    return bdc_copy_bytes(in->file, out, in->vertab[k].original);
  }

  /* The versions along the chain are held in memory: a round trip through
   * temporary files cost a write and a read of every version passed.  A
   * version is held as pieces of the blocks read so far (the whole entry
   * and the deltas), so that a delta of a few edits costs its edits, not a
   * copy of the version; a delta of many small copies is applied into a
   * block of its own, and pieces that grow too many or keep too many
   * deltas alive are laid out in one block again. */
  std::vector<bdc_block> blocks; /* a piece's `buffer` indexes these */
  bdc_block spare;               /* the last laid-out block, kept for reuse */
  std::vector<bdelta_piece> cur, next;
  uint64_t kept = 0; /* bytes of deltas the pieces may point into */
  try {
    blocks.emplace_back();
  } catch (const std::bad_alloc&) {
    return BDC_NOMEM;
  }
  if (!blocks[0].size_to(in->vertab[j].original)) return BDC_NOMEM;
  FILE* from = in->file;
  if (j == cached_index) {
    from = cached;
    status = BDC_OK;
  } else {
    status = bdc_seek_entry(in, j);
  }
  uint64_t cur_len = blocks[0].n;
  if (status == BDC_OK && cur_len && fread(blocks[0].p, 1, cur_len, from) != cur_len) {
    if (!ferror(from)) errno = EIO;
    status = BDC_IO;
  }
  if (status == BDC_OK && j == cached_index && fseeko(cached, 0, SEEK_SET) != 0) status = BDC_IO;
  auto flat = [&]() { return blocks.size() == 1 && cur.size() <= 1; };
  /* Lays the pieces out in `spare`, which then holds the only block. */
  auto lay_out = [&]() {
    if (!spare.size_to(cur_len)) return false;
    size_t at = 0;
    for (const bdelta_piece& pc : cur) memcpy(spare.p + at, pc.data, pc.len), at += pc.len;
    blocks.resize(1);
    std::swap(blocks[0], spare);
    cur.clear();
    if (cur_len) cur.push_back(bdelta_piece{blocks[0].p, static_cast<uint32_t>(cur_len), 0});
    kept = 0;
    return true;
  };
  try {
    if (cur_len) cur.push_back(bdelta_piece{blocks[0].p, static_cast<uint32_t>(cur_len), 0});
    while (status == BDC_OK && j > k) {
      j--;
      if (cur_len > BDC_MAX_LEN) {
        status = BDC_TOO_LARGE;
        break;
      }
      if ((status = bdc_seek_entry(in, j)) != BDC_OK) break;
      const uint64_t dlen = in->vertab[j].effective;
      const uint64_t olen = in->vertab[j].original;
      if (dlen > BDC_MAX_LEN || olen > BDC_MAX_LEN) {
        status = BDC_NOT_CONTAINER;
        break;
      }
      /* Many small copies for the version's size: applied flat. */
      const bool dense = flat() && dlen >= cur_len / 128;
      blocks.emplace_back();
      bdc_block& d = blocks.back();
      if (!d.size_to(dlen) || (dense && !spare.size_to(olen))) {
        status = BDC_NOMEM;
        break;
      }
      errno = 0;
      int rc;
      if (dlen < 2) {
        rc = BDELTA_MAGIC;
      } else if (fread(d.p, 1, d.n, in->file) != d.n) {
        rc = BDELTA_IO;
      } else if (dense) {
        rc = bdelta_apply_to_buffer(blocks[0].p, static_cast<uint32_t>(cur_len), d.p, d.n, spare.p,
                                    static_cast<uint32_t>(olen));
        if (rc == BDELTA_OK) {
          blocks.resize(1);
          std::swap(blocks[0], spare);
          cur.clear();
          if (olen) cur.push_back(bdelta_piece{blocks[0].p, static_cast<uint32_t>(olen), 0});
          kept = 0;
        }
      } else {
        rc = bdelta_apply_pieces(cur, static_cast<uint32_t>(cur_len), d.p, d.n,
                                 static_cast<uint32_t>(blocks.size() - 1), &next,
                                 static_cast<uint32_t>(olen));
        if (rc == BDELTA_OK) {
          cur.swap(next);
          kept += dlen;
        }
      }
      if (rc == BDELTA_IO && errno == 0)
        rc = BDC_NOT_CONTAINER; /* the delta itself is damaged */
      else if (rc == BDELTA_MAGIC || rc == BDELTA_RANGE)
        rc = BDC_NOT_CONTAINER;
      status = rc;
      if (status != BDC_OK) break;
      cur_len = olen;
      if ((kept > cur_len / 2 || cur.size() > cur_len / 256 + 1024) && !lay_out())
        status = BDC_NOMEM;
    }
  } catch (const std::bad_alloc&) {
    status = BDC_NOMEM;
  }
  for (size_t i = 0; status == BDC_OK && i < cur.size(); i++)
    if (fwrite(cur[i].data, 1, cur[i].len, out) != cur[i].len) status = BDC_IO;
  return bdc_set_io(status);
}
