// kfs_record.cpp - a recording versioning file-system driver for tests.
//
// A program built with this file (and exporting its symbols) takes these
// definitions in place of libkfs's.  The driver's state is the file named
// by TOLVANE_KFS_STATE: one entry per mounted tag, each a 32-bit
// little-endian length and the mount record's byte form (248 bytes and its
// trailing area).  The file is rewritten beside itself and renamed.
//
// The driver's caches live in "<state>.cache", text a test writes:
// "size <n> <v>" (n in request order), "switch <n> <1|2>", "stat <name>
// <v>" (names as the KFS_STAT_ enum, lower case, without the prefix),
// "view <tag> <lookups> <misses>" and "busy" (setting sizes answers 1088).
// The driver keeps a freelist below half the mnode table and the cleartext
// freelist within the VOB freelist, and each low-water mark below its
// freelist, changing the values it is given as a real driver would.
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

struct cache_state {
  kfs_cache_sizes_t sizes{};
  kfs_cache_states_t states{};
  kfs_statistics_t stats{};
  std::vector<std::pair<std::string, kfs_view_statistics_t>> views;
  bool busy = false;
};

const char* const kStatNames[KFS_STAT_COUNT] = {"mnodes",
                                                "mnodes_max",
                                                "mnode_free",
                                                "mnode_free_max",
                                                "cltxt_free",
                                                "cltxt_free_max",
                                                "dnc_files",
                                                "dnc_files_max",
                                                "dnc_dirs",
                                                "dnc_dirs_max",
                                                "dnc_noent",
                                                "dnc_noent_max",
                                                "rpc_handles",
                                                "rpc_handles_max",
                                                "cltxt_lookups",
                                                "cltxt_hits",
                                                "mnode_lookups",
                                                "mnode_free_hits",
                                                "rpc_waits",
                                                "vob_events",
                                                "vob_events_unexpected",
                                                "view_lookups",
                                                "view_lookup_misses",
                                                "dnc_file_lookups",
                                                "dnc_file_hits",
                                                "dnc_dir_lookups",
                                                "dnc_dir_hits",
                                                "dnc_noent_lookups",
                                                "dnc_noent_hits",
                                                "attr_miss_cto",
                                                "attr_miss_gen",
                                                "attr_miss_timeout",
                                                "attr_miss_fill",
                                                "attr_miss_event"};

// The mask bit of each value, in request order.
const uint32_t kBits[KFS_CACHE_VALUES] = {0x1,   0x2,    0x4,    0x8,    0x10,   0x20,
                                          0x40,  0x80,   0x100,  0x200,  0x400,  0x80000,
                                          0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};

std::string cache_path() {
  const char* p = state_path();
  return p ? std::string(p) + ".cache" : std::string();
}

bool cache_load(cache_state* c) {
  std::string path = cache_path();
  if (path.empty()) return false;
  std::ifstream in(path);
  std::string word;
  while (in >> word) {
    if (word == "size") {
      int n = 0, v = 0;
      in >> n >> v;
      if (n >= 0 && n < KFS_CACHE_VALUES) c->sizes.values[n] = v;
    } else if (word == "switch") {
      int n = 0, v = 0;
      in >> n >> v;
      if (n >= 0 && n < KFS_CACHE_SWITCHES) c->states.states[n] = v;
    } else if (word == "stat") {
      std::string name;
      uint32_t v = 0;
      in >> name >> v;
      for (int i = 0; i < KFS_STAT_COUNT; ++i)
        if (name == kStatNames[i]) c->stats.counters[i] = v;
    } else if (word == "view") {
      std::pair<std::string, kfs_view_statistics_t> v{};
      in >> v.first >> v.second.lookups >> v.second.misses;
      c->views.push_back(v);
    } else if (word == "busy") {
      c->busy = true;
    }
  }
  return true;
}

bool cache_save(const cache_state& c) {
  std::string path = cache_path(), tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (int i = 0; i < KFS_CACHE_VALUES; ++i)
      out << "size " << i << ' ' << c.sizes.values[i] << '\n';
    for (int i = 0; i < KFS_CACHE_SWITCHES; ++i)
      out << "switch " << i << ' ' << c.states.states[i] << '\n';
    for (int i = 0; i < KFS_STAT_COUNT; ++i)
      out << "stat " << kStatNames[i] << ' ' << c.stats.counters[i] << '\n';
    for (const auto& v : c.views)
      out << "view " << v.first << ' ' << v.second.lookups << ' ' << v.second.misses << '\n';
    if (c.busy) out << "busy\n";
    if (!out) return false;
  }
  return rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

extern "C" {

int kfs_cache_get_sizes(kfs_cache_sizes_t* sizes) {
  cache_state c;
  if (!sizes) return KFS_ST_BAD;
  if (!cache_load(&c)) return KFS_ST_NOT_AVAILABLE;
  *sizes = c.sizes;
  sizes->version = KFS_CACHE_REQUEST_VERSION;
  sizes->mask = 0x1ffff;
  return 0;
}

int kfs_cache_set_sizes(const kfs_cache_sizes_t* req) {
  cache_state c;
  if (!req || req->version != KFS_CACHE_REQUEST_VERSION) return KFS_ST_BAD;
  if (!cache_load(&c)) return KFS_ST_NOT_AVAILABLE;
  if (c.busy) return 1088;
  int32_t* v = c.sizes.values;
  for (int i = 0; i < KFS_CACHE_VALUES; ++i) {
    if (!(req->mask & kBits[i])) continue;
    if (req->values[i] < v[i]) return KFS_ST_BAD;  // caches only grow while running
    v[i] = req->values[i];
  }
  if (v[0] > 0 && v[4] > v[0] / 2) v[4] = v[0] / 2;
  if (v[5] > v[4]) v[5] = v[4];
  if (v[8] >= v[4] && v[4] > 0) v[8] = v[4] - 1;
  if (v[9] >= v[5] && v[5] > 0) v[9] = v[5] - 1;
  return cache_save(c) ? 0 : KFS_ST_NOT_AVAILABLE;
}

int kfs_cache_get_states(kfs_cache_states_t* states) {
  cache_state c;
  if (!states) return KFS_ST_BAD;
  if (!cache_load(&c)) return KFS_ST_NOT_AVAILABLE;
  *states = c.states;
  return 0;
}

int kfs_cache_set_states(const kfs_cache_states_t* req) {
  cache_state c;
  if (!req) return KFS_ST_BAD;
  if (!cache_load(&c)) return KFS_ST_NOT_AVAILABLE;
  for (int i = 0; i < KFS_CACHE_SWITCHES; ++i)
    if (req->states[i] == 1 || req->states[i] == 2)
      c.states.states[i] = req->states[i];
    else if (req->states[i] == 0)
      c.states.states[i] = 1;  // the driver's default: on
  return cache_save(c) ? 0 : KFS_ST_NOT_AVAILABLE;
}

int kfs_get_statistics(kfs_statistics_t* stats) {
  cache_state c;
  if (!stats) return KFS_ST_BAD;
  if (!cache_load(&c)) return KFS_ST_NOT_AVAILABLE;
  const uint32_t reset = stats->reset;
  *stats = c.stats;
  stats->reset = reset;
  if (!reset) return 0;
  // The lookup counters start again; what is in use stays.
  for (int i = KFS_STAT_CLTXT_LOOKUPS; i < KFS_STAT_COUNT; ++i) c.stats.counters[i] = 0;
  return cache_save(c) ? 0 : KFS_ST_NOT_AVAILABLE;
}

int kfs_scan_registered_views(int* cursor, char* tag, size_t tag_size) {
  cache_state c;
  if (!cursor || !tag || !tag_size) return KFS_ST_BAD;
  tag[0] = '\0';
  if (!cache_load(&c)) return KFS_ST_NOT_AVAILABLE;
  if (*cursor < 0 || static_cast<size_t>(*cursor) >= c.views.size()) return KFS_ST_NOT_MOUNTED;
  snprintf(tag, tag_size, "%s", c.views[static_cast<size_t>(*cursor)].first.c_str());
  ++*cursor;
  return 0;
}

int kfs_get_view_statistics(const char* tag, kfs_view_statistics_t* stats) {
  cache_state c;
  if (!tag || !stats) return KFS_ST_BAD;
  if (!cache_load(&c)) return KFS_ST_NOT_AVAILABLE;
  for (const auto& v : c.views)
    if (v.first == tag) {
      *stats = v.second;
      return 0;
    }
  return KFS_ST_NOT_MOUNTED;
}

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
