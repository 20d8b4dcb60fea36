// kfs_record.cpp - a recording versioning file-system driver for tests.
//
// A program built with this file (and exporting its symbols) takes these
// definitions in place of libkfs's.  The driver's state is the file named
// by TOLVANE_KFS_STATE: one entry per mounted tag, each a 32-bit
// little-endian length and the mount record's byte form (248 bytes and its
// trailing area).  The file is rewritten beside itself and renamed.
#include "kfs/kfs.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using record = std::vector<uint8_t>;

const char* state_path() {
  const char* p = getenv("TOLVANE_KFS_STATE");
  return p && *p ? p : nullptr;
}

bool load(std::vector<record>* out) {
  const char* path = state_path();
  if (!path) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;  // nothing mounted yet
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  while (all.size() - at >= 4) {
    uint32_t n =
        all[at] | all[at + 1] << 8 | all[at + 2] << 16 | static_cast<uint32_t>(all[at + 3]) << 24;
    at += 4;
    if (all.size() - at < n) return false;
    out->emplace_back(all.begin() + at, all.begin() + at + n);
    at += n;
  }
  return at == all.size();
}

bool save(const std::vector<record>& recs) {
  const char* path = state_path();
  if (!path) return false;
  std::string tmp = std::string(path) + ".tmp";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  for (const record& r : recs) {
    uint32_t n = static_cast<uint32_t>(r.size());
    const char len[4] = {static_cast<char>(n), static_cast<char>(n >> 8),
                         static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
    out.write(len, 4);
    out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
  }
  out.close();
  return out && rename(tmp.c_str(), path) == 0;
}

std::string tag_of(const record& r) {
  kfs_mount_rec_t rec;
  kfs_pool_entry_t pools[64];
  if (kfs_mount_rec_decode(r.data(), r.size(), &rec, pools, 64) != 0 || !rec.mount_point.text)
    return "";
  return rec.mount_point.text;
}

}  // namespace

extern "C" {

int kfs_ioctl(const kfs_request_t* req, int32_t* result) {
  if (!req || !result) return KFS_ST_BAD;
  std::vector<record> recs;
  if (!load(&recs)) return KFS_ST_NOT_AVAILABLE;
  *result = 0;
  if (req->op == KFS_OP_MOUNT) {
    if (!req->data || req->size < KFS_MOUNT_REC_SIZE) return KFS_ST_BAD;
    auto* p = static_cast<const uint8_t*>(req->data);
    recs.emplace_back(p, p + req->size);
    if (tag_of(recs.back()).empty()) return KFS_ST_BAD;
  } else if (req->op == KFS_OP_UNMOUNT) {
    if (!req->data || req->size < 29) return KFS_ST_BAD;
    auto* p = static_cast<const uint8_t*>(req->data);
    std::string tag(reinterpret_cast<const char*>(p + 28),
                    strnlen(reinterpret_cast<const char*>(p + 28), req->size - 28));
    size_t before = recs.size();
    for (size_t i = 0; i < recs.size(); ++i)
      if (tag_of(recs[i]) == tag) {
        recs.erase(recs.begin() + static_cast<long>(i));
        break;
      }
    if (recs.size() == before) *result = KFS_ST_NOT_MOUNTED;
  } else if (req->op == KFS_OP_UNMOUNT_ALL) {
    recs.clear();
  } else {
    return KFS_ST_BAD;
  }
  return save(recs) ? 0 : KFS_ST_NOT_AVAILABLE;
}

int kfs_mounted_tags(char*** tags, int* count) {
  if (!tags || !count) return KFS_ST_BAD;
  *tags = nullptr;
  *count = 0;
  std::vector<record> recs;
  if (!load(&recs)) return KFS_ST_NOT_AVAILABLE;
  if (recs.empty()) return 0;
  *tags = static_cast<char**>(calloc(recs.size(), sizeof(char*)));
  if (!*tags) return KFS_ST_BAD;
  for (const record& r : recs) (*tags)[(*count)++] = strdup(tag_of(r).c_str());
  return 0;
}

void kfs_free_tags(char** tags, int count) {
  if (!tags) return;
  for (int i = 0; i < count; ++i) free(tags[i]);
  free(tags);
}

int kfs_tag_is_mounted(const char* tag) {
  std::vector<record> recs;
  if (!tag || !load(&recs)) return 0;
  for (const record& r : recs)
    if (tag_of(r) == tag) return 1;
  return 0;
}

int kfs_view_root_open_sil(int, int* handle) {
  if (handle) *handle = state_path() ? 1 : -1;
  return state_path() ? 0 : KFS_ST_NOT_AVAILABLE;
}

void kfs_view_root_close(int) {}

}  // extern "C"
