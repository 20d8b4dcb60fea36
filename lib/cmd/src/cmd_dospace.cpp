// cmd_dospace.cpp - the dospace command: the space that derived objects in
// a repository's pools take, by age and by the views that reference them,
// from derived-object space data sets (written here too, by
// cmd_dospace_generation).
//
// The generator walks the repository's derived objects with their
// reference counts, measures each one's container (its age is that of the
// container's last change) and counts it, under its pool, in the class of
// the number of views that reference it: over all views and in each of
// those views' own tables.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "adm/adm.h"
#include "adm/adm_rinfo.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_rinfo.h"
#include "cmd_frame_int.h"
#include "cmd_space_int.h"
#include "cmd_utl_int.h"
#include "ks/date_fmt.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_do.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"
#include "xdr2/rgy.h"

namespace {

enum {
  MSG_USING_BEFORE = 1177,
  MSG_NEXT_BEFORE = 1178,
  MSG_USING_SINCE = 1179,
  MSG_NEXT_SINCE = 1180,
  MSG_NO_DOSPACE = 1210,
  MSG_NO_POOL = 1217,
  MSG_VOB_HEADING = 1218,
  MSG_VOB_LINE = 1220,
  MSG_VIEW_HEADING = 1221,
  MSG_VIEW_LINE = 1225,
  MSG_VIEW_REGION = 1226,
  MSG_VIEW_LOCATION = 1227,
  MSG_VIEW_UUID = 1228,
  MSG_DUMP_START = 1229,
  MSG_DUMP_RUN = 1230,
  MSG_DUMP_BUCKET = 1231,
  MSG_DUMP_POOL = 1232,
  MSG_DUMP_VIEW = 1233,
  MSG_DUMP_ALL = 1234,
  MSG_DUMP_VIEW_SIZES = 1239,
  MSG_DUMP_SIZE = 1240,
  MSG_DUMP_INCOMPATIBLE = 1241,
  MSG_NO_VOB_HANDLE = 1242,
  MSG_NO_DO_REFS = 1243,
  MSG_NO_DO_CONTAINERS = 1244,
  MSG_CANNOT_DECODE = 857,
};

constexpr int kFailed = 1001;
constexpr int kBuckets = CMD_RINFO_BUCKETS;
constexpr int kViewsPerCall = 10;
constexpr const char* kUnknown = "??Unknown??";

struct bucket {
  int64_t bound;
  const char* label;
};
constexpr bucket kBucketTable[kBuckets] = {
    {86400, "1 day"},        {259200, "3 days"},     {604800, "1 week"},
    {1209600, "2 weeks"},    {2592000, "1 month"},   {5270400, "2 months"},
    {7862400, "3 months"},   {10540800, "4 months"}, {13132800, "5 months"},
    {15811200, "6 months"},  {23673600, "9 months"}, {31536000, "1 year"},
    {47347200, "1.5 years"}, {63158400, "2 years"},  {94694400, "3 years"},
    {0, "more than 3 years"}};

// The first bucket whose bound is not below the age; the last has none.
int bucket_of(int64_t age) {
  for (int i = 0; i < kBuckets - 1; ++i)
    if (kBucketTable[i].bound >= age) return i;
  return kBuckets - 1;
}

int ref_class(size_t views) {
  return views == 0 ? 0 : views == 1 ? 1 : CMD_DOSPACE_REFERENCES_N;
}

// One container found in a pool.
struct container {
  int pool;
  double size;
  int64_t mtime;
  std::vector<tbs_uuid_t> views;  // the views referencing it
};

// The derived-object pools of the storage, by name: its pool folders.
std::vector<std::string> pool_names(const std::string& stg) {
  std::vector<std::string> pools;
  if (DIR* d = opendir((stg + "/d").c_str())) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.') pools.push_back(e->d_name);
    closedir(d);
  }
  std::sort(pools.begin(), pools.end());
  return pools;
}

// The index of the pool whose folder holds a container (storage-relative
// "d/<pool>/..."), the pool added when it is new.
int pool_of(const std::string& rel, std::vector<std::string>* pools) {
  std::string name = VOB_DO_POOL;
  if (rel.rfind("d/", 0) == 0) {
    size_t slash = rel.find('/', 2);
    if (slash != std::string::npos) name = rel.substr(2, slash - 2);
  }
  auto at = std::find(pools->begin(), pools->end(), name);
  if (at != pools->end()) return int(at - pools->begin());
  pools->push_back(name);
  return int(pools->size() - 1);
}

// Every derived object of the repository that has a container, with the
// views referencing it.  1001 after the message when the repository's
// counts or containers cannot be read.
int read_objects(vob_vob_h_t_struct* vob, const std::string& stg, std::vector<std::string>* pools,
                 std::vector<container>* out) {
  constexpr int kBatch = 100;
  vob_cursor_h_t_struct* cursor = nullptr;
  for (;;) {
    tbs_oid_t oids[kBatch];
    int32_t refs[kBatch];
    int n = 0;
    if (vob_ob_next_do_oid_refs(vob, &cursor, kBatch, oids, refs, &n) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_NO_DO_REFS);
      return kFailed;
    }
    if (n == 0) return 0;
    char names_buf[6400];
    const char* names[kBatch];
    for (int from = 0; from < n;) {
      int done = 0;
      if (vob_do_oids_get_containers(vob, oids + from, n - from, sizeof names_buf, names_buf,
                                     names + from, &done) != 0 ||
          done == 0) {
        cmd__msgk(IMSG_ERROR, MSG_NO_DO_CONTAINERS);
        vob_ob_cursor_close(vob, &cursor);
        return kFailed;
      }
      for (int i = from; i < from + done; ++i) {
        if (!names[i]) continue;
        std::string rel = names[i];
        if (!rel.empty() && rel[0] == '/' && rel.rfind(stg + "/", 0) == 0)
          rel = rel.substr(stg.size() + 1);
        std::string path = rel[0] == '/' ? rel : stg + "/" + rel;
        struct stat sb;
        if (stat(path.c_str(), &sb) != 0) continue;
        container c{pool_of(rel, pools), double(sb.st_size), int64_t(sb.st_mtime), {}};
        vob_cursor_h_t_struct* vc = nullptr;
        for (;;) {
          tbs_uuid_t views[16];
          int32_t counts[16];
          int k = 0;
          if (vob_do_oid_next_ref_views(vob, &oids[i], &vc, 16, views, counts, &k) != 0 || k == 0)
            break;
          for (int j = 0; j < k; ++j)
            if (counts[j] > 0) c.views.push_back(views[j]);
        }
        vob_ob_cursor_close(vob, &vc);
        out->push_back(std::move(c));
      }
      from += done;
    }
  }
}

// The pool's OID text: the repository's pool object, or the null OID for
// a default pool that is no object.
std::string pool_oid(vob_vob_h_t_struct* vob, const std::string& name) {
  tbs_oid_t oid{};
  uint32_t dbid = 0;
  if (vob && vob_resolve_type(vob, 12, name.c_str(), 0, 0, &dbid) == 0)
    vob_obj_get_oid(vob, dbid, &oid);
  char text[TBS_OID_STR_SIZE] = "";
  tbs_oid_to_str(&oid, text, sizeof text);
  return text;
}

std::string sizes_text(const double* s) {
  std::string out;
  char b[48];
  for (int i = 0; i < kBuckets; ++i) {
    std::snprintf(b, sizeof b, " %0.0f", s[i]);
    out += b;
  }
  return out;
}

struct sizes16 {
  double v[kBuckets] = {};
};

bool uuid_less(const tbs_uuid_t& a, const tbs_uuid_t& b) {
  return std::memcmp(a.bytes, b.bytes, 16) < 0;
}
struct uuid_cmp {
  bool operator()(const tbs_uuid_t& a, const tbs_uuid_t& b) const { return uuid_less(a, b); }
};

// The generation proper, once the containers are known.
int write_data_set(const std::string& stg, const tbs_uuid_t& replica, int64_t start,
                   vob_vob_h_t_struct* vob, const std::vector<std::string>& pools,
                   const std::vector<container>& objs) {
  // (pool, class) -> sizes, over all views and per view.
  std::map<std::pair<int, int>, sizes16> all;
  std::map<tbs_uuid_t, std::map<std::pair<int, int>, sizes16>, uuid_cmp> per_view;
  std::map<tbs_uuid_t, double, uuid_cmp> view_total;
  for (const container& c : objs) {
    int b = bucket_of(start - c.mtime);
    std::pair<int, int> key{c.pool, ref_class(c.views.size())};
    all[key].v[b] += c.size;
    for (const tbs_uuid_t& v : c.views) {
      per_view[v][key].v[b] += c.size;
      view_total[v] += c.size;
    }
  }
  std::vector<tbs_uuid_t> order;
  for (const auto& [u, t] : view_total) order.push_back(u);
  std::stable_sort(order.begin(), order.end(), [&](const tbs_uuid_t& a, const tbs_uuid_t& b) {
    return view_total[a] > view_total[b];
  });
  adm_handle_t adm = nullptr;
  adm_rinfo_enc_t enc = nullptr;
  if (adm_get_handle(nullptr, &adm) != 0) return kFailed;
  bool ok = adm_rinfo_encode_init(adm, stg.c_str(), &replica, ADM_RINFO_DO_SPACE, start, &enc) == 0;
  auto put = [&](const char* key, const std::string& v) {
    if (ok && adm_rinfo_encode_write_record(enc, key, v.c_str()) != 0) ok = false;
  };
  put("StrT", std::to_string(start));
  put("RunT", std::to_string(int64_t(std::time(nullptr)) - start));
  for (const bucket& b : kBucketTable) put("Bckt", std::to_string(b.bound) + " " + b.label);
  for (const std::string& p : pools) put("PlMp", pool_oid(vob, p) + " " + p);
  for (const auto& [key, s] : all)
    put("AlDO", std::to_string(key.first) + " " + std::to_string(key.second) + sizes_text(s.v));
  for (const tbs_uuid_t& u : order) {
    char text[TBS_UUID_STR_SIZE] = "";
    tbs_uuid_to_str(&u, text, sizeof text);
    // The view's host and storage as the repository knows them; each is
    // one word of the record, so a name with a blank is not written.
    std::string host = kUnknown, where = kUnknown;
    uint32_t view = 0;
    char hb[64] = "", pb[1024] = "";
    if (vob && vob_ob_view_uuid_to_view(vob, &u, &view) == 0 &&
        vob_ob_view_get_info(vob, view, sizeof hb, hb, sizeof pb, pb, nullptr) == 0) {
      auto word = [](const char* t) { return *t && !std::strpbrk(t, " \t\r\n"); };
      if (word(hb)) host = hb;
      if (word(pb)) where = pb;
    }
    put("VwMp", host + " " + where + " " + text);
  }
  for (size_t i = 0; i < order.size(); ++i)
    for (const auto& [key, s] : per_view[order[i]])
      put("VwDO", std::to_string(i) + " " + std::to_string(key.first) + " " +
                      std::to_string(key.second) + sizes_text(s.v));
  if (enc && adm_rinfo_encode_close(&enc, ok ? 1 : 0) != 0) ok = false;
  adm_free_handle(&adm);
  return ok ? 0 : kFailed;
}

// A view's accumulated size over the selected VOBs.
struct view_sum {
  tbs_uuid_t uuid;
  std::string tag, name2;
  double total = 0;
};

// The registry's view tags by UUID: tag and region.
std::map<tbs_uuid_t, std::pair<std::string, std::string>, uuid_cmp> view_tags() {
  std::map<tbs_uuid_t, std::pair<std::string, std::string>, uuid_cmp> out;
  rgy_cursor_t cursor = 0;
  for (;;) {
    rgy_entry_t batch[10];
    int32_t n = 0;
    if (rgy_get_entry(RGY_CLASS_VIEW_TAG, nullptr, nullptr, &cursor, 10, batch, &n) != 0) break;
    for (int32_t i = 0; i < n; ++i) {
      tbs_uuid_t u{};
      const char *tag = nullptr, *region = nullptr;
      rgy_getstring_from_entry_const(batch[i], RGY_F_NAME, &tag);
      rgy_getstring_from_entry_const(batch[i], RGY_F_REGION, &region);
      if (rgy_getuuid_from_entry(batch[i], RGY_F_VIEW_UUID, &u) == 0 && tag) {
        auto& slot = out[u];
        if (slot.first.empty()) slot = {tag, region ? region : ""};
      }
      rgy_delete_entry(&batch[i]);
    }
    if (n == 0 || cursor == 0) break;
  }
  rgy_close_cursor(&cursor);
  return out;
}

// The region a report's view lines are judged against.
std::string report_region(const char* region) {
  if (region && *region) return region;
  const char* d = nullptr;
  rgy_get_default_region(&d);
  return d ? d : "";
}

// -dump: one VOB's data set as it was read.
int dump(const cmd__space_obj& o, int32_t low, int32_t high) {
  cmd_rinfo_do_space_iter_t* it = nullptr;
  cmd_rinfo_do_space_t* h = nullptr;
  if (cmd_rinfo_do_space_init(o.host.c_str(), o.storage.c_str(), &o.uuid, low, high, &it, &h)) {
    cmd__msgk(IMSG_ERROR, MSG_NO_DOSPACE, o.tag.c_str());
    return kFailed;
  }
  int32_t unexpected = h->unexpected;
  cmd__msgk(IMSG_OUTPUT, MSG_DUMP_START, static_cast<long long>(h->start));
  cmd__msgk(IMSG_OUTPUT, MSG_DUMP_RUN, h->run);
  for (int32_t i = 0; i < h->bucket_count; ++i)
    cmd__msgk(IMSG_OUTPUT, MSG_DUMP_BUCKET, i, static_cast<long long>(h->bucket_ages[i]),
              h->bucket_labels[i]);
  for (int32_t i = 0; i < h->pool_count; ++i) {
    char text[TBS_OID_STR_SIZE] = "";
    tbs_oid_to_str(&h->pools[i].oid, text, sizeof text);
    cmd__msgk(IMSG_OUTPUT, MSG_DUMP_POOL, text, h->pools[i].name);
  }
  for (int32_t i = 0; i < h->all_count; ++i) {
    cmd__msgk(IMSG_OUTPUT, MSG_DUMP_ALL, h->all[i].pool, h->all[i].kind);
    for (int b = 0; b < kBuckets; ++b) cmd__msgk(IMSG_OUTPUT, MSG_DUMP_SIZE, h->all[i].sizes[b]);
    cmd__eol(IMSG_OUTPUT);
  }
  int rc = 0;
  while (it) {
    int32_t n = 0;
    cmd_rinfo_do_space_view_t* v = nullptr;
    if ((rc = cmd_rinfo_next_do_space(&it, kViewsPerCall, &unexpected, &n, &v)) != 0 || n == 0)
      break;
    for (int32_t i = 0; i < n; ++i) {
      char text[TBS_UUID_STR_SIZE] = "";
      tbs_uuid_to_str(&v[i].uuid, text, sizeof text);
      cmd__msgk(IMSG_OUTPUT, MSG_DUMP_VIEW, v[i].tag, v[i].name2, text);
      for (int32_t k = 0; k < v[i].count; ++k) {
        cmd__msgk(IMSG_OUTPUT, MSG_DUMP_VIEW_SIZES, v[i].entries[k].pool, v[i].entries[k].kind);
        for (int b = 0; b < kBuckets; ++b)
          cmd__msgk(IMSG_OUTPUT, MSG_DUMP_SIZE, v[i].entries[k].sizes[b]);
        cmd__eol(IMSG_OUTPUT);
      }
    }
    cmd_rinfo_free_do_space_views(n, &v);
  }
  cmd_rinfo_do_space_close(&it);
  if (unexpected) cmd__msgk(IMSG_OUTPUT, MSG_DUMP_INCOMPATIBLE);
  cmd_rinfo_free_do_space_data(&h);
  return rc ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_dospace_generation(stg_area_t area, const tbs_uuid_t* replica, const char* pname) {
  (void)area;
  return cmd__frame("dospace", cmd__frame_end::keep, [&]() -> int {
    int64_t start = int64_t(std::time(nullptr));
    std::string stg = pname ? pname : "";
    while (stg.size() > 1 && stg.back() == '/') stg.pop_back();
    tbs_uuid_t u{};
    if (replica && !tbs_uuid_is_null(replica)) {
      u = *replica;
    } else if (stg.empty() || vob_ob_stg_pname_to_replica_uuid(stg.c_str(), &u) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_NO_VOB_HANDLE, stg.c_str());
      return kFailed;
    }
    vob_vob_h_t_struct* vob = nullptr;
    if (vob_ob_stg_pname_to_vobh(stg.c_str(), &vob) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_NO_VOB_HANDLE, stg.c_str());
      return kFailed;
    }
    std::vector<std::string> pools = pool_names(stg);
    std::vector<container> objs;
    if (int st = read_objects(vob, stg, &pools, &objs)) return st;
    return write_data_set(stg, u, start, vob, pools, objs);
  });
}

int cmd_dospace(cmd_dospace_args_t* a) {
  return cmd__frame("dospace", cmd__frame_end::keep, [&]() -> int {
    const bool local_only = a->generate || a->scrub > 0;
    int64_t before = 0, since = 0;
    if (!local_only && !a->dump) {
      for (auto [text, slot] : {std::pair{a->before, &before}, std::pair{a->since, &since}}) {
        if (text && date_str_to_time(text, slot) != 0) {
          imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_DATE, text);
          return kFailed;
        }
      }
    }
    std::vector<cmd__space_obj> objs;
    bool failed = false;
    if (int st = cmd__space_select(RGY_CLASS_VOB_TAG, a->region, a->tags, false, nullptr,
                                   local_only, &objs, &failed))
      return st;
    if (local_only) {
      for (const cmd__space_obj& o : objs) {
        struct stat sb;
        if (a->generate && stat(o.storage.c_str(), &sb) == 0 &&
            cmd_dospace_generation(a->area, &o.uuid, o.storage.c_str()) != 0)
          failed = true;
        if (a->scrub > 0) {
          adm_handle_t adm = nullptr;
          int64_t cut = int64_t(std::time(nullptr)) - int64_t(a->scrub) * 86400;
          if (adm_get_handle(nullptr, &adm) != 0 ||
              adm_rinfo_scrub(adm, o.storage.c_str(), ADM_RINFO_DO_SPACE, cut, nullptr) != 0)
            failed = true;
          adm_free_handle(&adm);
        }
      }
      return failed ? kFailed : 0;
    }
    int32_t low = a->file == 0 ? -1 : int32_t(uint64_t(a->file) & 0xffffffffu);
    int32_t high = a->file == 0 ? 0 : int32_t(uint64_t(a->file) >> 32);
    if (a->data) {
      stg_area_t area = stg_create_area(0);
      for (const cmd__space_obj& o : objs) {
        int32_t n = 0;
        int64_t* times = nullptr;
        if (cmd_rinfo_list(o.host.c_str(), o.storage.c_str(), &o.uuid, CMD_RINFO_DO_SPACE, area, &n,
                           &times) != 0) {
          failed = true;
          continue;
        }
        for (int32_t i = 0; i < n; ++i)
          cmd__msgk(IMSG_OUTPUT, 1287, static_cast<long long>(times[i]));
        cmd_rinfo_free_list(n, &times);
      }
      stg_delete_area(&area);
      return failed ? kFailed : 0;
    }
    if (a->dump) {
      for (const cmd__space_obj& o : objs)
        if (dump(o, low, high) != 0) failed = true;
      return failed ? kFailed : 0;
    }
    struct vob_line {
      std::string tag, date;
      double total;
      std::string host;
      bool unexpected;
    };
    std::vector<vob_line> lines;
    std::vector<view_sum> views;
    std::map<tbs_uuid_t, size_t, uuid_cmp> view_at;
    for (const cmd__space_obj& o : objs) {
      if (a->update && cmd__space_update("VOB DO Space", "space -vob -update", o)) return kFailed;
      cmd_rinfo_do_space_iter_t* it = nullptr;
      cmd_rinfo_do_space_t* h = nullptr;
      if (cmd_rinfo_do_space_init(o.host.c_str(), o.storage.c_str(), &o.uuid, low, high, &it, &h) !=
          0) {
        cmd__msgk(IMSG_ERROR, MSG_NO_DOSPACE, o.tag.c_str());
        failed = true;
        continue;
      }
      // Bucket i holds ages up to its bound: on the calendar, from the
      // start minus that bound on (the last bucket reaches back forever).
      auto date_of = [&](int32_t i) {
        int64_t bound = h->bucket_ages[i] ? h->bucket_ages[i] : i > 0 ? h->bucket_ages[i - 1] : 0;
        return h->start - bound;
      };
      int32_t nb = h->bucket_count;
      int32_t first = 0, last = nb - 1;
      auto choose = [&](int64_t when, int32_t fallback) {
        for (int32_t i = 0; i < nb; ++i)
          if (date_of(i) <= when) return i;
        return fallback;
      };
      if (a->before && nb > 0) {
        first = choose(before, nb - 1);
        cmd__msgk(IMSG_OUTPUT, MSG_USING_BEFORE, cmd__space_date(date_of(first)).c_str(),
                  h->bucket_labels[first]);
        if (first + 1 < nb)
          cmd__msgk(IMSG_OUTPUT, MSG_NEXT_BEFORE, cmd__space_date(date_of(first + 1)).c_str(),
                    h->bucket_labels[first + 1]);
      }
      if (a->since && nb > 0) {
        last = choose(since, nb - 1);
        cmd__msgk(IMSG_OUTPUT, MSG_USING_SINCE, cmd__space_date(date_of(last)).c_str(),
                  h->bucket_labels[last]);
        if (last + 1 < nb)
          cmd__msgk(IMSG_OUTPUT, MSG_NEXT_SINCE, cmd__space_date(date_of(last + 1)).c_str(),
                    h->bucket_labels[last + 1]);
      }
      int32_t pool = -1;
      if (a->pool) {
        for (int32_t i = 0; i < h->pool_count && pool < 0; ++i)
          if (!std::strcmp(h->pools[i].name, a->pool)) pool = i;
        if (pool < 0) {
          cmd__msgk(IMSG_ERROR, MSG_NO_POOL, a->pool, o.tag.c_str());
          cmd_rinfo_do_space_close(&it);
          cmd_rinfo_free_do_space_data(&h);
          failed = true;
          continue;
        }
      }
      auto counts = [&](const cmd_rinfo_do_sizes_t& e) {
        if (pool >= 0 && e.pool != pool) return 0.0;
        if (a->references != CMD_DOSPACE_REFERENCES_ANY && e.kind != a->references) return 0.0;
        double s = 0;
        for (int32_t b = first; b <= last && b < kBuckets; ++b) s += e.sizes[b];
        return s;
      };
      double total = 0;
      for (int32_t i = 0; i < h->all_count; ++i) total += counts(h->all[i]);
      int32_t unexpected = h->unexpected;
      while (it) {
        int32_t n = 0;
        cmd_rinfo_do_space_view_t* v = nullptr;
        if (cmd_rinfo_next_do_space(&it, kViewsPerCall, &unexpected, &n, &v) != 0) {
          failed = true;
          break;
        }
        if (n == 0) break;
        for (int32_t i = 0; i < n; ++i) {
          double s = 0;
          for (int32_t k = 0; k < v[i].count; ++k) s += counts(v[i].entries[k]);
          auto [at, fresh] = view_at.emplace(v[i].uuid, views.size());
          if (fresh) views.push_back({v[i].uuid, v[i].tag, v[i].name2, 0});
          views[at->second].total += s;
        }
        cmd_rinfo_free_do_space_views(n, &v);
      }
      cmd_rinfo_do_space_close(&it);
      lines.push_back({o.tag, cmd__space_date(h->start), total, o.host, unexpected != 0});
      cmd_rinfo_free_do_space_data(&h);
    }
    if (!lines.empty()) cmd__msgk(IMSG_OUTPUT, MSG_VOB_HEADING);
    for (const vob_line& l : lines) {
      cmd__msgk(IMSG_OUTPUT, MSG_VOB_LINE, l.total / 1024.0, l.date.c_str(), l.tag.c_str());
      if (l.unexpected) cmd__msgk(IMSG_WARNING, MSG_CANNOT_DECODE, l.host.c_str());
    }
    std::stable_sort(views.begin(), views.end(),
                     [](const view_sum& x, const view_sum& y) { return x.total > y.total; });
    size_t top = a->top == CMD_DOSPACE_TOP_ALL ? views.size() : a->top <= 0 ? 10 : size_t(a->top);
    auto tags = views.empty() ? decltype(view_tags()){} : view_tags();
    const std::string region = report_region(a->region);
    for (size_t i = 0; i < views.size() && i < top; ++i) {
      const view_sum& v = views[i];
      double kb = v.total / 1024.0;
      // Views hold nothing of the selection below the first empty one.
      if (kb < double(a->size) || v.total <= 0) break;
      if (i == 0) cmd__msgk(IMSG_OUTPUT, MSG_VIEW_HEADING);
      char text[TBS_UUID_STR_SIZE] = "";
      tbs_uuid_to_str(&v.uuid, text, sizeof text);
      auto found = tags.find(v.uuid);
      if (found != tags.end() && found->second.second == region)
        cmd__msgk(IMSG_OUTPUT, MSG_VIEW_LINE, kb, found->second.first.c_str());
      else if (found != tags.end())
        cmd__msgk(IMSG_OUTPUT, MSG_VIEW_REGION, kb, found->second.first.c_str(),
                  found->second.second.c_str());
      else if (v.name2 != kUnknown)
        cmd__msgk(IMSG_OUTPUT, MSG_VIEW_LOCATION, kb, text, v.tag.c_str(), v.name2.c_str());
      else
        cmd__msgk(IMSG_OUTPUT, MSG_VIEW_UUID, kb, text);
    }
    return failed ? kFailed : 0;
  });
}

}  // extern "C"
