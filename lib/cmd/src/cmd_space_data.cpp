// cmd_space_data.cpp - space data sets read back from their storage host
// (cmd/cmd_rinfo.h).  Records come from the administration library 20 at
// a time; each value is parsed against its key's fields with explicit
// bounds, so a damaged or foreign record only sets the unexpected-records
// flag.
#include "cmd/cmd_rinfo.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "adm/adm.h"
#include "adm/adm_rinfo.h"
#include "cmd_space_int.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "tbs/log.h"

namespace {

enum {
  MSG_NO_LIST = 841,
  MSG_NO_SOURCES = 842,
  MSG_OPEN = 843,
  MSG_UPGRADE = 844,
  MSG_OTHER_UUID = 845,
  MSG_GET = 846,
  MSG_CLOSE = 847,
  MSG_WARN = 848,
};

constexpr size_t kAreaSize = 4096;

// A growable array in an area: stg_array's header (capacity, element
// size, area) ahead of the elements.
template <typename T>
bool grow_for(T** arr, int32_t count) {
  size_t cap = stg_array_capacity(*arr);
  if (size_t(count) < cap) return true;
  size_t want = std::max(cap * 2, size_t(count) + 1);
  void* grown = stg_array_grow(*arr, want);
  if (!grown) return false;
  *arr = static_cast<T*>(grown);
  return true;
}

template <typename T>
T* new_array(stg_area_t area, size_t cap) {
  return static_cast<T*>(stg_array_create(area, cap, sizeof(T)));
}

int64_t join_time(int32_t low, int32_t high) {
  if (low == -1 && high == 0) return 0;
  return int64_t((uint64_t(uint32_t(high)) << 32) | uint32_t(low));
}

std::string time_text(int64_t t) {
  return t == 0 ? "LATEST" : std::to_string(t);
}

int32_t no_memory() {
  imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
  return 1062;
}

bool usable(const char* host, const char* storage, const tbs_uuid_t* uuid) {
  return host && *host && storage && *storage && uuid;
}

// Opens the data set, printing the message its failure calls for.
int32_t open_source(adm_handle_t adm, const char* host, const char* storage, const tbs_uuid_t* uuid,
                    int32_t kind, int64_t t, adm_rinfo_src_t* src) {
  int32_t st = adm_rinfo_open(adm, storage, uuid, kind, t, src);
  if (st == 0) return 0;
  std::string when = time_text(t);
  if (st == ADM_ST_NOT_FOUND && t == 0) {
    cmd__msgk(IMSG_ERROR, MSG_NO_SOURCES, storage, host);
  } else if (st == ADM_ST_OLD) {
    cmd__msgk(IMSG_ERROR, MSG_UPGRADE, host, storage);
  } else if (st == ADM_ST_OTHER_UUID || st == 1018) {
    char text[TBS_UUID_STR_SIZE] = "";
    tbs_uuid_to_str(uuid, text, sizeof text);
    cmd__msgk(IMSG_ERROR, MSG_OTHER_UUID, host, text, storage);
  } else {
    cmd__msgk(IMSG_ERROR, MSG_OPEN, when.c_str(), storage, host);
  }
  return st;
}

int32_t close_source(adm_rinfo_src_t* src, int64_t t, const char* storage, const char* host) {
  if (!*src) return 0;
  int32_t st = adm_rinfo_close(src);
  if (st != 0) cmd__msgk(IMSG_ERROR, MSG_CLOSE, time_text(t).c_str(), storage, host);
  *src = nullptr;
  return st;
}

// Fetches the next batch into recs (freed by the caller with
// adm_rinfo_get_free); prints the message of a failure.
int32_t next_batch(adm_rinfo_src_t src, int64_t t, const char* storage, const char* host,
                   adm_rinfo_record_t** recs, int32_t* n) {
  int32_t st = adm_rinfo_get(src, CMD_RINFO_BATCH, recs, n);
  if (st != 0) cmd__msgk(IMSG_ERROR, MSG_GET, time_text(t).c_str(), storage, host);
  return st;
}

void print_warning(const char* text) {
  cmd__msgk(IMSG_WARNING, MSG_WARN, text);
}

// The sizes of an "AlDO" or "VwDO" record after its leading integers.
bool parse_sizes(cmd__field_cursor& c, double* sizes) {
  for (int i = 0; i < CMD_RINFO_BUCKETS; ++i)
    if (!c.real(&sizes[i])) return false;
  return c.at_end();
}

// A record fetched from the source and not yet consumed.
struct pending_record {
  std::string key, value;
};

}  // namespace

// The reading state of one derived-object data set; owned by the caller
// between calls.
struct cmd_rinfo_do_space_iter {
  stg_area_t map_area = nullptr;  // the view map's texts
  adm_handle_t adm = nullptr;
  adm_rinfo_src_t src = nullptr;
  std::vector<pending_record> pending;  // fetched, not yet consumed
  size_t cursor = 0;
  struct view_ref {
    char* tag;
    char* name2;
    tbs_uuid_t uuid;
  };
  std::vector<view_ref> map;
  int32_t last_view = -1;  // the view number of the last output view
  int32_t pools = 0;       // the head's pool count, to check pool numbers
  std::string host, storage;
  int64_t time = 0;
};

// ---- field cursor --------------------------------------------------------

bool cmd__field_cursor::skip_blanks() {
  const char* start = p;
  while (*p == ' ' || *p == '\t') ++p;
  return p != start;
}

bool cmd__field_cursor::integer(int64_t* v, int64_t lo, int64_t hi) {
  skip_blanks();
  const char* s = p;
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p && *p != ' ' && *p != '\t') return false;
  std::string digits(s, p);
  errno = 0;
  char* end = nullptr;
  long long x = std::strtoll(digits.c_str(), &end, 10);
  if (errno || *end || x < lo || x > hi) return false;
  *v = x;
  return true;
}

bool cmd__field_cursor::i32(int32_t* v) {
  int64_t x = 0;
  if (!integer(&x, INT32_MIN, INT32_MAX)) return false;
  *v = int32_t(x);
  return true;
}

bool cmd__field_cursor::real(double* v) {
  skip_blanks();
  const char* s = p;
  while (*p && *p != ' ' && *p != '\t') ++p;
  if (p == s) return false;
  std::string word(s, p);
  errno = 0;
  char* end = nullptr;
  double x = std::strtod(word.c_str(), &end);
  if (errno == ERANGE || *end || !std::isfinite(x)) return false;
  *v = x;
  return true;
}

bool cmd__field_cursor::word(std::string* out, size_t max) {
  skip_blanks();
  const char* s = p;
  while (*p && *p != ' ' && *p != '\t') ++p;
  if (p == s || size_t(p - s) > max) return false;
  out->assign(s, p);
  return true;
}

bool cmd__field_cursor::rest(std::string* out, size_t max) {
  skip_blanks();
  size_t n = std::strlen(p);
  if (n == 0 || n > max) return false;
  out->assign(p, n);
  p += n;
  return true;
}

bool cmd__field_cursor::at_end() {
  skip_blanks();
  return *p == '\0';
}

// ---- one record each ----------------------------------------------------

bool cmd__parse_fsys(const char* value, cmd__fsys_fields* f) {
  cmd__field_cursor c{value};
  return c.real(&f->free) && c.real(&f->available) && c.real(&f->capacity) &&
         c.word(&f->host, CMD__HOST_MAX) && c.rest(&f->location, CMD__LOCATION_MAX);
}

bool cmd__parse_item(const char* value, cmd__item_fields* f) {
  cmd__field_cursor c{value};
  return c.i32(&f->kind) && c.real(&f->size) && c.i32(&f->fsys) && f->fsys >= 0 &&
         c.rest(&f->pname, CMD__LOCATION_MAX);
}

bool cmd__parse_bucket(const char* value, int64_t* age, std::string* label) {
  cmd__field_cursor c{value};
  return c.integer(age, INT64_MIN, INT64_MAX) && c.rest(label, CMD__LABEL_MAX);
}

bool cmd__parse_pool(const char* value, std::string* oid, std::string* name) {
  cmd__field_cursor c{value};
  return c.word(oid, TBS_OID_STR_SIZE - 1) && c.rest(name, CMD__LABEL_MAX);
}

bool cmd__parse_all_do(const char* value, int32_t* pool, int32_t* kind, double* sizes) {
  cmd__field_cursor c{value};
  return c.i32(pool) && c.i32(kind) && parse_sizes(c, sizes);
}

bool cmd__parse_view_map(const char* value, std::string* tag, std::string* name2,
                         std::string* uuid) {
  cmd__field_cursor c{value};
  return c.word(tag, CMD__LOCATION_MAX) && c.word(name2, CMD__LOCATION_MAX) &&
         c.word(uuid, TBS_UUID_STR_SIZE - 1) && c.at_end();
}

bool cmd__parse_view_do(const char* value, int32_t* view, int32_t* pool, int32_t* kind,
                        double* sizes) {
  cmd__field_cursor c{value};
  return c.i32(view) && c.i32(pool) && c.i32(kind) && parse_sizes(c, sizes);
}

namespace {

// ---- repository and view space -----------------------------------------

int32_t read_space(const char* host, const char* storage, const tbs_uuid_t* uuid, int32_t low,
                   int32_t high, int32_t kind, const char* item_key, cmd_rinfo_space_t** out) {
  if (!out) return 1001;
  *out = nullptr;
  adm_handle_t adm = nullptr;
  if (!usable(host, storage, uuid) || adm_get_handle(host, &adm) != 0) return 1001;
  stg_area_t area = stg_create_area(kAreaSize);
  auto* s =
      area ? static_cast<cmd_rinfo_space_t*>(stg_alloc(area, sizeof(cmd_rinfo_space_t))) : nullptr;
  if (s) {
    std::memset(s, 0, sizeof *s);
    s->area = area;
    s->items = new_array<cmd_rinfo_space_item_t>(area, 20);
    s->fsys = new_array<cmd_rinfo_fsys_t>(area, 3);
  }
  if (!s || !s->items || !s->fsys) {
    stg_delete_area(&area);
    adm_free_handle(&adm);
    return no_memory();
  }
  int64_t t = join_time(low, high);
  adm_rinfo_src_t src = nullptr;
  int32_t st = open_source(adm, host, storage, uuid, kind, t, &src);
  bool oom = false;
  while (st == 0) {
    adm_rinfo_record_t* recs = nullptr;
    int32_t n = 0;
    if ((st = next_batch(src, t, storage, host, &recs, &n)) != 0 || n == 0) break;
    for (int32_t i = 0; i < n && !oom; ++i) {
      const char* key = recs[i].key;
      const char* v = recs[i].value;
      if (!std::strcmp(key, "StrT")) {
        cmd__field_cursor c{v};
        int64_t x = 0;
        if (c.integer(&x, INT64_MIN, INT64_MAX) && c.at_end())
          s->start = x;
        else
          s->unexpected = 1;
      } else if (!std::strcmp(key, "RunT")) {
        cmd__field_cursor c{v};
        int64_t x = 0;
        if (c.integer(&x, INT64_MIN, INT64_MAX) && c.at_end())
          s->run = int32_t(x);
        else
          s->unexpected = 1;
      } else if (!std::strcmp(key, "Warn")) {
        print_warning(v);
      } else if (!std::strcmp(key, "FSys")) {
        cmd__fsys_fields f;
        if (!cmd__parse_fsys(v, &f)) {
          s->unexpected = 1;
        } else if (!grow_for(&s->fsys, s->fsys_count)) {
          oom = true;
        } else {
          cmd_rinfo_fsys_t& fs = s->fsys[s->fsys_count];
          fs.location = stg_area_strdup(area, f.location.c_str());
          fs.host = stg_area_strdup(area, f.host.c_str());
          fs.free = f.free;
          fs.available = f.available;
          fs.capacity = f.capacity;
          oom = !fs.location || !fs.host;
          s->fsys_count++;
        }
      } else if (!std::strcmp(key, item_key)) {
        cmd__item_fields f;
        if (!cmd__parse_item(v, &f)) {
          s->unexpected = 1;
        } else if (!grow_for(&s->items, s->item_count)) {
          oom = true;
        } else {
          cmd_rinfo_space_item_t& it = s->items[s->item_count++];
          it.pname = stg_area_strdup(area, f.pname.c_str());
          it.kind = f.kind;
          it.size = f.size;
          it.fsys = f.fsys;
          oom = !it.pname;
        }
      } else {
        s->unexpected = 1;
      }
    }
    adm_rinfo_get_free(&recs, n);
    if (oom) break;
  }
  int32_t cst = close_source(&src, t, storage, host);
  if (st == 0) st = cst;
  adm_free_handle(&adm);
  if (oom) st = no_memory();
  if (st != 0) {
    stg_delete_area(&area);
    return st;
  }
  // The file systems follow the items, so indexes are checked at the end.
  int32_t kept = 0;
  for (int32_t i = 0; i < s->item_count; ++i) {
    if (s->items[i].fsys >= s->fsys_count) {
      s->unexpected = 1;
      continue;
    }
    s->items[kept++] = s->items[i];
  }
  s->item_count = kept;
  *out = s;
  return 0;
}

void free_space(cmd_rinfo_space_t** data) {
  if (!data || !*data) return;
  stg_area_t area = (*data)->area;
  stg_delete_area(&area);
  *data = nullptr;
}

void free_iter(cmd_rinfo_do_space_iter_t** iter) {
  if (!iter || !*iter) return;
  cmd_rinfo_do_space_iter_t* it = *iter;
  if (it->src) adm_rinfo_close(&it->src);
  adm_free_handle(&it->adm);
  stg_delete_area(&it->map_area);
  delete it;
  *iter = nullptr;
}

}  // namespace

extern "C" {

int32_t cmd_rinfo_list(const char* host, const char* storage, const tbs_uuid_t* uuid, int32_t kind,
                       stg_area_t area, int32_t* count, int64_t** times) {
  if (count) *count = 0;
  if (times) *times = nullptr;
  if (!count || !times || !area || !usable(host, storage, uuid)) return 1001;
  int32_t akind = kind == CMD_RINFO_VOB_SPACE    ? ADM_RINFO_VOB_SPACE
                  : kind == CMD_RINFO_DO_SPACE   ? ADM_RINFO_DO_SPACE
                  : kind == CMD_RINFO_VIEW_SPACE ? ADM_RINFO_VIEW_SPACE
                                                 : -1;
  adm_handle_t adm = nullptr;
  if (akind < 0 || adm_get_handle(host, &adm) != 0) return 1001;
  int64_t* all = nullptr;
  int32_t n = 0;
  int32_t st = adm_rinfo_list(adm, storage, uuid, akind, &all, &n);
  adm_free_handle(&adm);
  if (st != 0) {
    cmd__msgk(IMSG_ERROR, MSG_NO_LIST, storage, host);
    return st;
  }
  auto* out = static_cast<int64_t*>(stg_alloc(area, sizeof(int64_t) * (n ? n : 1)));
  if (!out) {
    adm_rinfo_free_list(&all);
    return no_memory();
  }
  if (n) std::memcpy(out, all, sizeof(int64_t) * n);
  adm_rinfo_free_list(&all);
  *times = out;
  *count = n;
  return 0;
}

void cmd_rinfo_free_list(int32_t count, int64_t** times) {
  (void)count;  // the array lives in the caller's area
  if (times) *times = nullptr;
}

int32_t cmd_rinfo_vob_space(const char* host, const char* storage, const tbs_uuid_t* uuid,
                            int32_t time_low, int32_t time_high, cmd_rinfo_space_t** out) {
  return read_space(host, storage, uuid, time_low, time_high, ADM_RINFO_VOB_SPACE, "VbIt", out);
}

int32_t cmd_rinfo_view_space(const char* host, const char* storage, const tbs_uuid_t* uuid,
                             int32_t time_low, int32_t time_high, cmd_rinfo_space_t** out) {
  return read_space(host, storage, uuid, time_low, time_high, ADM_RINFO_VIEW_SPACE, "VwIt", out);
}

void cmd_rinfo_free_vob_space_data(cmd_rinfo_space_t** data) {
  free_space(data);
}

void cmd_rinfo_free_view_space_data(cmd_rinfo_space_t** data) {
  free_space(data);
}

int32_t cmd_rinfo_do_space_init(const char* host, const char* storage, const tbs_uuid_t* uuid,
                                int32_t time_low, int32_t time_high,
                                cmd_rinfo_do_space_iter_t** iter, cmd_rinfo_do_space_t** head) {
  if (iter) *iter = nullptr;
  if (head) *head = nullptr;
  if (!iter || !head) return 1001;
  adm_handle_t adm = nullptr;
  if (!usable(host, storage, uuid) || adm_get_handle(host, &adm) != 0) return 1001;
  auto* it = new (std::nothrow) cmd_rinfo_do_space_iter;
  stg_area_t area = stg_create_area(kAreaSize);
  cmd_rinfo_do_space_t* h =
      area ? static_cast<cmd_rinfo_do_space_t*>(stg_alloc(area, sizeof(cmd_rinfo_do_space_t)))
           : nullptr;
  if (h) {
    std::memset(h, 0, sizeof *h);
    h->area = area;
    h->bucket_ages = new_array<int64_t>(area, 16);
    h->bucket_labels = new_array<char*>(area, 16);
    h->all = new_array<cmd_rinfo_do_sizes_t>(area, 6);
    h->pools = new_array<cmd_rinfo_pool_t>(area, 2);
  }
  if (it) {
    it->adm = adm;
    it->map_area = stg_create_area(kAreaSize);
  }
  if (!it || !h || !h->bucket_ages || !h->bucket_labels || !h->all || !h->pools || !it->map_area) {
    if (it)
      free_iter(&it);
    else
      adm_free_handle(&adm);
    stg_delete_area(&area);
    return no_memory();
  }
  it->host = host;
  it->storage = storage;
  int64_t t = join_time(time_low, time_high);
  it->time = t;
  int32_t st = open_source(adm, host, storage, uuid, ADM_RINFO_DO_SPACE, t, &it->src);
  bool oom = false, views_start = false;
  while (st == 0 && !views_start && !oom) {
    adm_rinfo_record_t* recs = nullptr;
    int32_t n = 0;
    if ((st = next_batch(it->src, t, storage, host, &recs, &n)) != 0 || n == 0) break;
    for (int32_t i = 0; i < n && !oom; ++i) {
      const char* key = recs[i].key;
      const char* v = recs[i].value;
      if (views_start) {
        it->pending.push_back({key, v});
        continue;
      }
      cmd__field_cursor c{v};
      int64_t x = 0;
      if (!std::strcmp(key, "VwMp")) {
        views_start = true;
        it->pending.push_back({key, v});
      } else if (!std::strcmp(key, "StrT") || !std::strcmp(key, "RunT")) {
        if (!c.integer(&x, INT64_MIN, INT64_MAX) || !c.at_end())
          h->unexpected = 1;
        else if (key[0] == 'S')
          h->start = x;
        else
          h->run = int32_t(x);
      } else if (!std::strcmp(key, "Warn")) {
        print_warning(v);
      } else if (!std::strcmp(key, "Bckt")) {
        std::string label;
        if (!cmd__parse_bucket(v, &x, &label)) {
          h->unexpected = 1;
        } else if (!grow_for(&h->bucket_ages, h->bucket_count) ||
                   !grow_for(&h->bucket_labels, h->bucket_count)) {
          oom = true;
        } else {
          h->bucket_ages[h->bucket_count] = x;
          h->bucket_labels[h->bucket_count] = stg_area_strdup(area, label.c_str());
          oom = !h->bucket_labels[h->bucket_count++];
        }
      } else if (!std::strcmp(key, "PlMp")) {
        std::string oid, name;
        tbs_oid_t o{};
        if (!cmd__parse_pool(v, &oid, &name)) {
          h->unexpected = 1;
        } else if ((st = tbs_str_to_oid(oid.c_str(), &o)) != 0) {
          break;
        } else if (!grow_for(&h->pools, h->pool_count)) {
          oom = true;
        } else {
          h->pools[h->pool_count].oid = o;
          h->pools[h->pool_count].name = stg_area_strdup(area, name.c_str());
          oom = !h->pools[h->pool_count++].name;
        }
      } else if (!std::strcmp(key, "AlDO")) {
        cmd_rinfo_do_sizes_t e{};
        double sizes[CMD_RINFO_BUCKETS];
        if (!cmd__parse_all_do(v, &e.pool, &e.kind, sizes) || e.pool < 0 ||
            e.pool >= h->pool_count) {
          h->unexpected = 1;
        } else if (!grow_for(&h->all, h->all_count) ||
                   !(e.sizes = static_cast<double*>(stg_alloc(area, sizeof sizes)))) {
          oom = true;
        } else {
          std::memcpy(e.sizes, sizes, sizeof sizes);
          h->all[h->all_count++] = e;
        }
      } else {
        h->unexpected = 1;
      }
    }
    adm_rinfo_get_free(&recs, n);
  }
  if (oom) st = no_memory();
  if (st != 0 || !views_start) {
    int32_t cst = close_source(&it->src, t, storage, host);
    if (st == 0) st = cst;
    free_iter(&it);
    if (st != 0) {
      stg_delete_area(&area);
      return st;
    }
  }
  if (it) it->pools = h->pool_count;
  *iter = it;
  *head = h;
  return 0;
}

void cmd_rinfo_free_do_space_data(cmd_rinfo_do_space_t** head) {
  if (!head || !*head) return;
  stg_area_t area = (*head)->area;
  stg_delete_area(&area);
  *head = nullptr;
}

int32_t cmd_rinfo_next_do_space(cmd_rinfo_do_space_iter_t** iter, int32_t max, int32_t* unexpected,
                                int32_t* count, cmd_rinfo_do_space_view_t** views) {
  if (count) *count = 0;
  if (views) *views = nullptr;
  if (!count || !views) return 1001;
  if (!iter || !*iter) return 0;
  cmd_rinfo_do_space_iter_t* it = *iter;
  if (max <= 0) return 1001;
  stg_area_t area = stg_create_area(kAreaSize);
  auto* out = area ? new_array<cmd_rinfo_do_space_view_t>(area, size_t(max)) : nullptr;
  if (!out) {
    stg_delete_area(&area);
    return no_memory();
  }
  int32_t n = 0, st = 0;
  bool full = false, oom = false;
  // One record; false when it opens a view past the maximum.
  auto take = [&](const std::string& key, const std::string& value) -> bool {
    if (key == "VwMp") {
      std::string tag, name2, uuid;
      tbs_uuid_t u{};
      if (!cmd__parse_view_map(value.c_str(), &tag, &name2, &uuid) ||
          tbs_str_to_uuid(uuid.c_str(), &u) != 0) {
        if (unexpected) *unexpected = 1;
        return true;
      }
      cmd_rinfo_do_space_iter::view_ref r{stg_area_strdup(it->map_area, tag.c_str()),
                                          stg_area_strdup(it->map_area, name2.c_str()), u};
      if (!r.tag || !r.name2) return oom = true, true;
      it->map.push_back(r);
      return true;
    }
    if (key != "VwDO") {
      if (unexpected) *unexpected = 1;
      return true;
    }
    int32_t view = 0;
    cmd_rinfo_do_sizes_t e{};
    double sizes[CMD_RINFO_BUCKETS];
    if (!cmd__parse_view_do(value.c_str(), &view, &e.pool, &e.kind, sizes) || view < 0 ||
        size_t(view) >= it->map.size() || e.pool < 0 || e.pool >= it->pools) {
      if (unexpected) *unexpected = 1;
      return true;
    }
    if (n == 0 || view != it->last_view) {
      if (n == max) return false;
      cmd_rinfo_do_space_view_t& v = out[n];
      const auto& ref = it->map[size_t(view)];
      v.area = area;
      v.uuid = ref.uuid;
      v.tag = stg_area_strdup(area, ref.tag);
      v.name2 = stg_area_strdup(area, ref.name2);
      v.entries = new_array<cmd_rinfo_do_sizes_t>(area, 2);
      if (!v.tag || !v.name2 || !v.entries) return oom = true, true;
      n++;
      it->last_view = view;
    }
    cmd_rinfo_do_space_view_t& v = out[n - 1];
    if (!grow_for(&v.entries, v.count) ||
        !(e.sizes = static_cast<double*>(stg_alloc(area, sizeof sizes))))
      return oom = true, true;
    std::memcpy(e.sizes, sizes, sizeof sizes);
    v.entries[v.count++] = e;
    return true;
  };
  while (it->cursor < it->pending.size() && !oom) {
    if (!take(it->pending[it->cursor].key, it->pending[it->cursor].value)) {
      full = true;
      break;
    }
    it->cursor++;
  }
  if (!full) {
    it->pending.clear();
    it->cursor = 0;
  }
  while (!full && !oom && it->src) {
    adm_rinfo_record_t* recs = nullptr;
    int32_t got = 0;
    if ((st = next_batch(it->src, it->time, it->storage.c_str(), it->host.c_str(), &recs, &got)) !=
            0 ||
        got == 0)
      break;
    int32_t i = 0;
    for (; i < got && !oom; ++i)
      if (!take(recs[i].key, recs[i].value)) break;
    if (i < got && !oom) {
      // The rest of this batch waits for the next call.
      full = true;
      for (; i < got; ++i) it->pending.push_back({recs[i].key, recs[i].value});
    }
    adm_rinfo_get_free(&recs, got);
  }
  if (oom || st != 0) {
    stg_delete_area(&area);
    free_iter(iter);
    return oom ? no_memory() : st;
  }
  if (n == 0) {
    stg_delete_area(&area);
    st = close_source(&it->src, it->time, it->storage.c_str(), it->host.c_str());
    free_iter(iter);
    return st;
  }
  *views = out;
  *count = n;
  return 0;
}

void cmd_rinfo_free_do_space_views(int32_t count, cmd_rinfo_do_space_view_t** views) {
  (void)count;
  if (!views || !*views) return;
  stg_area_t area = (*views)[0].area;
  stg_delete_area(&area);
  *views = nullptr;
}

int32_t cmd_rinfo_do_space_close(cmd_rinfo_do_space_iter_t** iter) {
  if (!iter || !*iter) return 0;
  cmd_rinfo_do_space_iter_t* it = *iter;
  int32_t st = close_source(&it->src, it->time, it->storage.c_str(), it->host.c_str());
  free_iter(iter);
  return st;
}

}  // extern "C"
