// kfs_rec.cpp - the mount record's byte form and the pool-map strings.
#include "kfs/kfs.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Lays out the trailing area: each text's bytes and NUL, then the pool
// entries.  Offsets count from the record's start.
struct writer {
  std::vector<uint8_t> tail;
  uint32_t place(const kfs_text_t& t) {
    if (!t.text) return 0;
    uint32_t at = static_cast<uint32_t>(KFS_MOUNT_REC_SIZE + tail.size());
    tail.insert(tail.end(), t.text, t.text + t.len);
    tail.push_back(0);
    return at;
  }
};

void counted(uint8_t* rec, size_t off, const kfs_text_t& t, uint32_t at) {
  put32(rec + off, at);
  put32(rec + off + 4, t.text ? t.len : 0);
  put32(rec + off + 8, t.text ? t.len + 1 : 0);
}

std::vector<uint8_t> encode(const kfs_mount_rec_t* r) {
  std::vector<uint8_t> rec(KFS_MOUNT_REC_SIZE, 0);
  writer w;
  uint8_t* p = rec.data();
  put32(p + 0, KFS_MOUNT_REC_FORMAT);
  put32(p + 4, r->flags);
  counted(p, 8, r->mount_point, w.place(r->mount_point));
  counted(p, 20, r->host, w.place(r->host));
  put32(p + 32, r->port);
  counted(p, 36, r->stg_abs, w.place(r->stg_abs));
  counted(p, 48, r->stg_absobj, w.place(r->stg_absobj));
  counted(p, 60, r->replica_text, w.place(r->replica_text));
  memcpy(p + 72, r->vob_uuid, 16);
  put32(p + 88, r->timeo);
  put32(p + 92, r->retrans);
  put32(p + 96, r->acregmax);
  put32(p + 100, r->acregmin);
  put32(p + 104, r->acdirmax);
  put32(p + 108, r->acdirmin);
  counted(p, 112, r->suffix, w.place(r->suffix));
  memcpy(p + 124, r->replica_uuid, 16);
  put32(p + 140, r->npools);
  if (r->npools && r->pools) {
    std::vector<uint8_t> entries(static_cast<size_t>(r->npools) * KFS_POOL_ENTRY_SIZE, 0);
    for (uint32_t i = 0; i < r->npools; ++i) {
      uint8_t* e = entries.data() + static_cast<size_t>(i) * KFS_POOL_ENTRY_SIZE;
      counted(e, 0, r->pools[i].name, w.place(r->pools[i].name));
      counted(e, 12, r->pools[i].path, w.place(r->pools[i].path));
      counted(e, 24, r->pools[i].objpath, w.place(r->pools[i].objpath));
    }
    put32(p + 144, static_cast<uint32_t>(KFS_MOUNT_REC_SIZE + w.tail.size()));
    w.tail.insert(w.tail.end(), entries.begin(), entries.end());
  }
  put32(p + 148, r->exportid);
  memcpy(p + 152, r->tunables, KFS_TUNABLES_SIZE);
  rec.insert(rec.end(), w.tail.begin(), w.tail.end());
  return rec;
}

// A counted text of the byte form, checked against the buffer: its bytes
// lie inside and end with the NUL the third word promises.
bool read_text(const uint8_t* in, size_t size, size_t off, kfs_text_t* t) {
  uint32_t at = get32(in + off), len = get32(in + off + 4), room = get32(in + off + 8);
  if (at == 0) {
    *t = {nullptr, 0};
    return len == 0 && room == 0;
  }
  if (room != len + 1 || len == UINT32_MAX) return false;
  if (at < KFS_MOUNT_REC_SIZE || at > size || size - at < static_cast<size_t>(len) + 1)
    return false;
  if (in[at + len] != 0 || memchr(in + at, 0, len)) return false;
  *t = {reinterpret_cast<const char*>(in + at), len};
  return true;
}

}  // namespace

extern "C" {

kfs_text_t kfs_text(const char* text) {
  if (!text) return {nullptr, 0};
  return {text, static_cast<uint32_t>(strlen(text))};
}

size_t kfs_mount_rec_size(const kfs_mount_rec_t* rec) {
  return rec ? encode(rec).size() : 0;
}

int kfs_mount_rec_encode(const kfs_mount_rec_t* rec, uint8_t* out, size_t size, size_t* used) {
  if (!rec || !out) return KFS_ST_BAD;
  std::vector<uint8_t> bytes = encode(rec);
  if (used) *used = bytes.size();
  if (bytes.size() > size) return KFS_ST_BAD;
  memcpy(out, bytes.data(), bytes.size());
  return 0;
}

int kfs_mount_rec_decode(const uint8_t* in, size_t size, kfs_mount_rec_t* r,
                         kfs_pool_entry_t* pools, uint32_t max_pools) {
  if (!in || !r || size < KFS_MOUNT_REC_SIZE) return KFS_ST_BAD;
  if (get32(in) != KFS_MOUNT_REC_FORMAT) return KFS_ST_BAD;
  memset(r, 0, sizeof *r);
  r->flags = get32(in + 4);
  if (!read_text(in, size, 8, &r->mount_point) || !read_text(in, size, 20, &r->host) ||
      !read_text(in, size, 36, &r->stg_abs) || !read_text(in, size, 48, &r->stg_absobj) ||
      !read_text(in, size, 60, &r->replica_text) || !read_text(in, size, 112, &r->suffix))
    return KFS_ST_BAD;
  r->port = get32(in + 32);
  memcpy(r->vob_uuid, in + 72, 16);
  r->timeo = get32(in + 88);
  r->retrans = get32(in + 92);
  r->acregmax = get32(in + 96);
  r->acregmin = get32(in + 100);
  r->acdirmax = get32(in + 104);
  r->acdirmin = get32(in + 108);
  memcpy(r->replica_uuid, in + 124, 16);
  r->npools = get32(in + 140);
  uint32_t at = get32(in + 144);
  r->exportid = get32(in + 148);
  memcpy(r->tunables, in + 152, KFS_TUNABLES_SIZE);
  if (r->npools == 0) return at == 0 ? 0 : KFS_ST_BAD;
  if (!pools || r->npools > max_pools || at < KFS_MOUNT_REC_SIZE || at > size ||
      (size - at) / KFS_POOL_ENTRY_SIZE < r->npools)
    return KFS_ST_BAD;
  for (uint32_t i = 0; i < r->npools; ++i) {
    const uint8_t* e = in + at + static_cast<size_t>(i) * KFS_POOL_ENTRY_SIZE;
    size_t base = static_cast<size_t>(e - in);
    if (!read_text(in, size, base, &pools[i].name) ||
        !read_text(in, size, base + 12, &pools[i].path) ||
        !read_text(in, size, base + 24, &pools[i].objpath))
      return KFS_ST_BAD;
  }
  r->pools = pools;
  return 0;
}

int poolmap_crack_mapstring(const char* map, char* area, size_t size, kfs_poolmap_t* out, int max,
                            int* count) {
  if (!map || !area || !out || !count || max < 0) return KFS_ST_BAD;
  *count = 0;
  size_t used = 0;
  std::string text = map;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    size_t colon = item.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == item.size()) return KFS_ST_BAD;
    if (*count >= max) return KFS_ST_BAD;
    std::string name = item.substr(0, colon), path = item.substr(colon + 1);
    if (size - used < name.size() + path.size() + 2) return KFS_ST_BAD;
    char* n = area + used;
    memcpy(n, name.c_str(), name.size() + 1);
    used += name.size() + 1;
    char* p = area + used;
    memcpy(p, path.c_str(), path.size() + 1);
    used += path.size() + 1;
    out[(*count)++] = {n, p};
  }
  return 0;
}

int poolmap_crack_mntopts(const char* options, char* area, size_t size, kfs_poolmap_t* out, int max,
                          int* count) {
  if (!options || !count) return KFS_ST_BAD;
  *count = 0;
  std::string text = options;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(start, end - start);
    start = end + 1;
    if (token.compare(0, 8, "poolmap=") == 0)
      return poolmap_crack_mapstring(token.c_str() + 8, area, size, out, max, count);
  }
  return 0;
}

}  // extern "C"
