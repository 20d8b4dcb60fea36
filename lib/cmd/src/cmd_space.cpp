// cmd_space.cpp - the space command: per file system, the space that the
// storage items of repositories and views take, from the space data sets
// their hosts generate (written here too, by cmd_space_gen_space_list),
// or measured directly for arbitrary directories.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "adm/adm.h"
#include "adm/adm_rinfo.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_rinfo.h"
#include "cmd/cmd_utl.h"
#include "cmd_frame_int.h"
#include "cmd_space_int.h"
#include "cmd_utl_int.h"
#include "ks/date_fmt.h"
#include "ks/fileutl_host.h"
#include "ks/hash.h"
#include "tbs/log.h"
#include "view/view_stg.h"
#include "view/view_stg_info.h"
#include "vob/vob_stg_info.h"
#include "vob/vob_ver.h"
#include "xdr2/rgy.h"
#include "xdr2/sched.h"

namespace {

enum {
  MSG_SKIPPING = 849,
  MSG_NO_VOB_TAG = 850,
  MSG_NO_VIEW_TAG = 851,
  MSG_NO_UUID = 852,
  MSG_UPDATING = 853,
  MSG_UPDATE_FAILED = 854,
  MSG_NO_VOB_INFO = 855,
  MSG_NO_VIEW_INFO = 856,
  MSG_CANNOT_DECODE = 857,
  MSG_HEADING = 858,
  MSG_ITEM = 859,
  MSG_RULE = 860,
  MSG_SUBTOTAL = 861,
  MSG_FILESYSTEM = 862,
  MSG_VOB_TOTAL = 863,
  MSG_VIEW_TOTAL = 864,
  MSG_DATA_SET = 865,
  MSG_TROUBLE = 866,
  MSG_NO_ABSOLUTE = 867,
  MSG_NO_STORAGE = 1174,
  MSG_NOT_VOB_STORAGE = 1175,
  MSG_NO_ITEMS = 1176,
};

constexpr int kFailed = 1001;
constexpr double kMb = 1.0 / (1024.0 * 1024.0);
constexpr size_t kHostMax = 64, kLocationMax = 1024;
constexpr size_t kMeasureThreads = 4;

std::string field(rgy_entry_t e, int32_t f) {
  const char* t = nullptr;
  if (rgy_getstring_from_entry_const(e, f, &t) != 0 || !t) return "";
  return t;
}

// The object entry's server host and storage pathname, where the tag
// entry does not carry them.
void object_location(int32_t tag_cls, int32_t uuid_field, cmd__space_obj* o) {
  if (!o->host.empty() && !o->storage.empty()) return;
  int32_t cls = tag_cls == RGY_CLASS_VIEW_TAG ? RGY_CLASS_VIEW_OBJECT : RGY_CLASS_VOB_OBJECT;
  rgy_cursor_t cursor = 0;
  rgy_entry_t e[1] = {};
  int32_t n = 0;
  if (rgy_findbyuuid_entry(cls, nullptr, nullptr, uuid_field, &o->uuid, &cursor, 1, e, &n) == 0 &&
      n == 1) {
    if (o->host.empty()) o->host = field(e[0], RGY_F_HOST);
    if (o->storage.empty()) o->storage = field(e[0], RGY_F_HPATH);
    rgy_delete_entry(&e[0]);
  }
  rgy_close_cursor(&cursor);
}

double percent(double part, double whole) {
  return whole > 0 ? part * 100.0 / whole : 0.0;
}

// One file system of a report: its key "host:location", total and
// available bytes, and the items on it in order.
struct report_fs {
  std::string key;
  double capacity = 0, available = 0;
  struct item {
    std::string kind, pname;
    double size;
  };
  std::vector<item> items;
};

struct report {
  std::vector<report_fs> fs;
  std::map<std::string, size_t> index;
  size_t at(const std::string& key, double capacity, double available) {
    auto [it, fresh] = index.emplace(key, fs.size());
    if (fresh) fs.push_back({key, capacity, available, {}});
    return it->second;
  }
  void print() const {
    for (const report_fs& f : fs) {
      cmd__msgk(IMSG_OUTPUT, MSG_HEADING);
      double sum = 0;
      for (const auto& i : f.items) {
        cmd__msgk(IMSG_OUTPUT, MSG_ITEM, i.size * kMb, percent(i.size, f.capacity), i.kind.c_str(),
                  i.pname.c_str());
        sum += i.size;
      }
      cmd__msgk(IMSG_OUTPUT, MSG_RULE);
      cmd__msgk(IMSG_OUTPUT, MSG_SUBTOTAL, sum * kMb, percent(sum, f.capacity));
      double used = f.capacity - f.available;
      cmd__msgk(IMSG_OUTPUT, MSG_FILESYSTEM, used * kMb, percent(used, f.capacity), f.key.c_str(),
                f.capacity * kMb);
      cmd__eol(IMSG_OUTPUT);
    }
  }
};

// Which items a report keeps (the others show only with -all).
bool keep_item(bool vob, int32_t kind, bool all) {
  if (vob) {
    if (kind == 14 || kind == 22 || kind == 23 || kind == 24 || kind == 26) return true;
    return kind < 12 || kind > 27 || all;
  }
  if (kind == 4 || kind == 12 || kind == 13 || kind == 16) return true;
  return kind < 3 || kind > 18 || all;
}

// The UUID a data set of the storage is filed under: the repository's
// replica or the view's own.
int storage_uuid(const std::string& stg, bool vob, tbs_uuid_t* u) {
  if (vob) return vob_ob_stg_pname_to_replica_uuid(stg.c_str(), u);
  view::ViewIdent id;
  std::string err;
  if (view::ident_read(stg, &id, &err) != 0) return kFailed;
  *u = id.uuid;
  return 0;
}

// A measured file system of a generation.
struct gen_fs {
  std::string host, location;
  double free = 0, available = 0, capacity = -1;
};

std::string fmt0(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%0.0f", v);
  return b;
}

// One storage directory's data set; false when it was abandoned.
bool generate_one(const char* pname, bool vob) {
  int64_t start = static_cast<int64_t>(std::time(nullptr));
  struct stat sb;
  if (!pname || stat(pname, &sb) != 0 || !S_ISDIR(sb.st_mode)) {
    cmd__msgk(IMSG_ERROR, MSG_NO_STORAGE, pname ? pname : "");
    return false;
  }
  std::string stg = pname;
  while (stg.size() > 1 && stg.back() == '/') stg.pop_back();
  tbs_uuid_t uuid{};
  if (storage_uuid(stg, vob, &uuid) != 0) {
    if (vob) {
      cmd__msgk(IMSG_ERROR, MSG_NOT_VOB_STORAGE, pname);
    } else {
      cmd__msgk(IMSG_ERROR, MSG_NO_ITEMS);
    }
    return false;
  }
  std::vector<std::pair<int32_t, std::string>> items;
  if (vob) {
    vob_stg_item_t* list = nullptr;
    int32_t n = 0;
    if (vob_ob_get_stg_info(stg.c_str(), &list, &n) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_NO_ITEMS);
      return false;
    }
    for (int32_t i = 0; i < n; ++i)
      if (list[i].kind < 3 || list[i].kind > 5) items.push_back({list[i].kind, list[i].name});
    vob_ob_free_stg_info(&list, n);
  } else {
    view_stg_item_t* list = nullptr;
    int32_t n = 0;
    if (view_get_stg_info(stg.c_str(), &list, &n) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_NO_ITEMS);
      return false;
    }
    for (int32_t i = 0; i < n; ++i) items.push_back({list[i].kind, list[i].name});
    view_free_stg_info(&list, n);
  }
  std::vector<std::string> item_records, warnings;
  std::vector<gen_fs> fss;
  std::map<std::string, int32_t> fs_index;
  // The trees are measured side by side: they are independent, and the
  // pools of a large repository dominate the generation.
  std::vector<double> sizes(items.size(), 0);
  std::vector<char> measured(items.size(), 0);
  {
    std::atomic<size_t> next{0};
    auto worker = [&] {
      for (size_t i; (i = next++) < items.size();) {
        const std::string& name = items[i].second;
        std::string path = name == "." ? stg : stg + "/" + name;
        measured[i] = fileutl_du(path.c_str(), &sizes[i]) == 0;
      }
    };
    std::vector<std::thread> pool;
    size_t n = std::min<size_t>(kMeasureThreads, items.size());
    try {
      for (size_t t = 1; t < n; ++t) pool.emplace_back(worker);
    } catch (const std::system_error&) {
      // Fewer helpers: this thread measures the rest.
    }
    worker();
    for (std::thread& t : pool) t.join();
  }
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& [kind, name] = items[i];
    std::string path = name == "." ? stg : stg + "/" + name;
    double bytes = sizes[i];
    char host[kHostMax] = "", location[kLocationMax] = "";
    if (!measured[i] ||
        fileutl_get_location(path.c_str(), host, sizeof host, location, sizeof location) != 0) {
      std::string text = cmd__msg_text(MSG_TROUBLE);
      size_t at = text.find("%s");
      if (at != std::string::npos) text.replace(at, 2, path);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      warnings.push_back(text);
      continue;
    }
    std::string key = std::string(host) + ":" + location;
    auto [it, fresh] = fs_index.emplace(key, static_cast<int32_t>(fss.size()));
    if (fresh) {
      gen_fs f{host, location};
      fileutl_statfs_rec_t r{};
      if (fileutl_statfs(path.c_str(), &r) == 0) {
        f.free = double(r.bfree) * r.bsize;
        f.available = double(r.bavail) * r.bsize;
        f.capacity = double(r.blocks) * r.bsize;
      }
      fss.push_back(f);
    }
    char head[64];
    std::snprintf(head, sizeof head, "%d %0.0f %d ", kind, bytes, it->second);
    item_records.push_back(head + path);
  }
  adm_handle_t adm = nullptr;
  adm_rinfo_enc_t enc = nullptr;
  int32_t kind = vob ? ADM_RINFO_VOB_SPACE : ADM_RINFO_VIEW_SPACE;
  if (adm_get_handle(nullptr, &adm) != 0) return false;
  bool ok = adm_rinfo_encode_init(adm, stg.c_str(), &uuid, kind, start, &enc) == 0;
  auto put = [&](const char* key, const std::string& v) {
    if (ok && adm_rinfo_encode_write_record(enc, key, v.c_str()) != 0) ok = false;
  };
  put("StrT", std::to_string(start));
  put("RunT", std::to_string(static_cast<int64_t>(std::time(nullptr)) - start));
  for (const std::string& r : item_records) put(vob ? "VbIt" : "VwIt", r);
  for (const gen_fs& f : fss)
    put("FSys", fmt0(f.free) + " " + fmt0(f.available) + " " + fmt0(f.capacity) + " " + f.host +
                    " " + f.location);
  for (const std::string& w : warnings) put("Warn", w);
  if (enc && adm_rinfo_encode_close(&enc, ok ? 1 : 0) != 0) ok = false;
  adm_free_handle(&adm);
  return ok;
}

// -directory: the trees measured now.
int space_directories(const cmd_space_args_t* a) {
  int rc = 0;
  report rep;
  for (int32_t i = 0; i < a->operands.count; ++i) {
    const char* p = a->operands.vec[i];
    double bytes = 0;
    char host[kHostMax] = "", location[kLocationMax] = "";
    if (fileutl_du(p, &bytes) != 0 ||
        fileutl_get_location(p, host, sizeof host, location, sizeof location) != 0) {
      cmd__msgk(IMSG_WARNING, MSG_TROUBLE, p);
      continue;
    }
    std::string h = *host ? host : cmd__space_local_host();
    std::string key = h + ":" + location;
    if (!rep.index.count(key)) {
      char abs[PATH_MAX];
      if (!realpath(p, abs)) {
        cmd__msgk(IMSG_ERROR, MSG_NO_ABSOLUTE, p);
        rc = kFailed;
        continue;
      }
      fileutl_statfs_rec_t r{};
      double capacity = -1, available = -1;
      if (fileutl_statfs(abs, &r) != 0) {
        imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED_ON,
                          "fileutl_statfs", abs, std::strerror(errno));
      } else {
        capacity = double(r.blocks) * r.bsize;
        available = double(r.bavail) * r.bsize;
      }
      rep.at(key, capacity, available);
    }
    rep.fs[rep.index[key]].items.push_back({"", p, bytes});
  }
  rep.print();
  return rc;
}

}  // namespace

// ---- shared with dospace --------------------------------------------------

std::string cmd__space_local_host() {
  char me[256] = "";
  if (adm_local_host_name(me, sizeof me) != 0) return "";
  return me;
}

std::string cmd__space_date(int64_t t) {
  char b[32] = "";
  if (date_fmt_token_date_time(t, sizeof b, b) != 0) std::snprintf(b, sizeof b, "%" PRId64, t);
  return b;
}

int cmd__space_select(int32_t cls, const char* region, const cmd_str_vec_t& ops, bool all_tags,
                      const char* host, bool local_only, std::vector<cmd__space_obj>* out,
                      bool* failed) {
  std::string reg;
  if (region && *region) {
    reg = region;
  } else {
    const char* d = nullptr;
    if (int32_t st = rgy_get_default_region(&d)) return st;
    reg = d ? d : "";
  }
  const std::string me = cmd__space_local_host();
  std::string other = local_only ? me : (host ? host : "");
  bool by_uuid = false;
  std::vector<tbs_uuid_t> uuids(size_t(ops.count));
  if (ops.count > 0 && std::strncmp(ops.vec[0], "uuid:", 5) == 0) {
    by_uuid = true;
    for (int32_t i = 0; i < ops.count && by_uuid; ++i) {
      const char* t = ops.vec[i];
      if (std::strlen(t) < 5 || tbs_str_to_uuid(t + 5, &uuids[size_t(i)]) != 0) by_uuid = false;
    }
  }
  std::vector<bool> matched(size_t(ops.count), false);
  hash_table_t* cache = cmd_utl_host_cache_create();
  auto is_host = [&](const std::string& h, const std::string& want) {
    return !want.empty() && cmd_utl_hosts_equal_cached(want.c_str(), h.c_str(), cache) != 0;
  };
  rgy_cursor_t cursor = 0;
  int32_t st = 0;
  const int32_t uuid_field = cls == RGY_CLASS_VIEW_TAG ? RGY_F_VIEW_UUID : RGY_F_REPLICA_UUID;
  // The tags of the region first; their object entries are looked up
  // once the scan is over.
  std::vector<cmd__space_obj> tags;
  for (;;) {
    rgy_entry_t batch[10];
    int32_t n = 0;
    st = rgy_get_entry(cls, nullptr, reg.c_str(), &cursor, 10, batch, &n);
    if (st == RGY_ST_NOT_FOUND) st = 0;
    if (st != 0) break;
    for (int32_t i = 0; i < n; ++i) {
      rgy_entry_t e = batch[i];
      cmd__space_obj o;
      o.tag = field(e, RGY_F_NAME);
      o.host = field(e, RGY_F_HOST);
      o.storage = field(e, RGY_F_HPATH);
      o.region = field(e, RGY_F_REGION);
      rgy_getuuid_from_entry(e, uuid_field, &o.uuid);
      rgy_delete_entry(&batch[i]);
      if (o.region.empty() || o.region == reg) tags.push_back(o);
    }
    if (n == 0 || cursor == 0) break;
  }
  rgy_close_cursor(&cursor);
  for (cmd__space_obj& o : tags) {
    if (st != 0) break;
    object_location(cls, uuid_field, &o);
    o.local = is_host(o.host, me);
    bool take = false;
    if (ops.count > 0) {
      for (int32_t k = 0; k < ops.count && !take; ++k) {
        if (matched[size_t(k)]) continue;
        bool eq = by_uuid ? std::memcmp(o.uuid.bytes, uuids[size_t(k)].bytes, 16) == 0
                          : o.tag == ops.vec[k];
        if (eq) take = matched[size_t(k)] = true;
      }
      if (take && local_only && !o.local) {
        cmd__msgk(IMSG_ERROR, MSG_SKIPPING, o.tag.c_str());
        *failed = true;
        take = false;
      }
    } else if (all_tags) {
      take = !local_only || o.local;
    } else {
      take = o.local || is_host(o.host, other);
    }
    if (take) out->push_back(o);
  }
  hash_delete_ht(cache);
  if (st != 0) return st;
  for (int32_t k = 0; k < ops.count; ++k) {
    if (matched[size_t(k)]) continue;
    if (by_uuid)
      cmd__msgk(IMSG_ERROR, MSG_NO_UUID, ops.vec[k] + 5);
    else
      cmd__msgk(IMSG_ERROR, cls == RGY_CLASS_VIEW_TAG ? MSG_NO_VIEW_TAG : MSG_NO_VOB_TAG,
                ops.vec[k]);
    *failed = true;
  }
  return 0;
}

int cmd__space_update(const char* job, const char* what, const cmd__space_obj& obj) {
  cmd__msgk(IMSG_OUTPUT, MSG_UPDATING, obj.tag.c_str(), obj.host.c_str());
  tbs_uuid_t inv{};
  char inv_text[TBS_UUID_STR_SIZE] = "", obj_text[TBS_UUID_STR_SIZE] = "";
  tbs_uuid_create(&inv);
  tbs_uuid_to_str(&inv, inv_text, sizeof inv_text);
  tbs_uuid_to_str(&obj.uuid, obj_text, sizeof obj_text);
  std::string description = std::string(what) + " (invocation uuid:" + inv_text + ")";
  std::string arg = std::string("uuid:") + obj_text;
  if (sched_utl_run_job_now(obj.host.c_str(), job, description.c_str(), arg.c_str()) != 0) {
    cmd__msgk(IMSG_ERROR, MSG_UPDATE_FAILED);
    return kFailed;
  }
  return 0;
}

extern "C" {

int cmd_space_gen_space_list(int32_t count, const char* const* pnames, int32_t is_vob) {
  return cmd__frame("space", cmd__frame_end::keep, [&] {
    int rc = 0;
    for (int32_t i = 0; i < count; ++i)
      if (!generate_one(pnames ? pnames[i] : nullptr, is_vob != 0)) rc = kFailed;
    return rc;
  });
}

int cmd_space(cmd_space_args_t* a) {
  return cmd__frame("space", cmd__frame_end::keep, [&]() -> int {
    if (a->kind == CMD_SPACE_DIRECTORY) return space_directories(a);
    const bool vob = a->kind == CMD_SPACE_VOB;
    const int32_t cls = vob ? RGY_CLASS_VOB_TAG : RGY_CLASS_VIEW_TAG;
    const bool local_only = a->generate || a->scrub > 0;
    std::vector<cmd__space_obj> objs;
    bool failed = false;
    if (int st = cmd__space_select(cls, a->region, a->operands, a->avobs != 0, a->host, local_only,
                                   &objs, &failed))
      return st;
    if (local_only) {
      for (const cmd__space_obj& o : objs) {
        if (a->generate) {
          const char* p = o.storage.c_str();
          if (cmd_space_gen_space_list(1, &p, vob) != 0) failed = true;
        }
        if (a->scrub > 0) {
          adm_handle_t adm = nullptr;
          int64_t before = int64_t(std::time(nullptr)) - int64_t(a->scrub) * 86400;
          if (adm_get_handle(nullptr, &adm) != 0 ||
              adm_rinfo_scrub(adm, o.storage.c_str(),
                              vob ? ADM_RINFO_VOB_SPACE : ADM_RINFO_VIEW_SPACE, before,
                              nullptr) != 0)
            failed = true;
          adm_free_handle(&adm);
        }
      }
      return failed ? kFailed : 0;
    }
    if (a->data) {
      stg_area_t area = stg_create_area(0);
      for (const cmd__space_obj& o : objs) {
        int32_t n = 0;
        int64_t* times = nullptr;
        if (cmd_rinfo_list(o.host.c_str(), o.storage.c_str(), &o.uuid,
                           vob ? CMD_RINFO_VOB_SPACE : CMD_RINFO_VIEW_SPACE, area, &n,
                           &times) != 0) {
          failed = true;
          continue;
        }
        for (int32_t i = 0; i < n; ++i)
          cmd__msgk(IMSG_OUTPUT, MSG_DATA_SET, static_cast<long long>(times[i]));
        cmd_rinfo_free_list(n, &times);
      }
      stg_delete_area(&area);
      return failed ? kFailed : 0;
    }
    report rep;
    struct total {
      std::string tag;
      int64_t start;
      double sum;
    };
    std::vector<total> totals;
    int32_t low = a->file == 0 ? -1 : int32_t(uint64_t(a->file) & 0xffffffffu);
    int32_t high = a->file == 0 ? 0 : int32_t(uint64_t(a->file) >> 32);
    for (const cmd__space_obj& o : objs) {
      if (a->update && cmd__space_update(vob ? "VOB Space" : "View Space",
                                         vob ? "space -vob -update" : "space -view -update", o))
        return kFailed;
      cmd_rinfo_space_t* s = nullptr;
      int st =
          vob ? cmd_rinfo_vob_space(o.host.c_str(), o.storage.c_str(), &o.uuid, low, high, &s)
              : cmd_rinfo_view_space(o.host.c_str(), o.storage.c_str(), &o.uuid, low, high, &s);
      if (st != 0) {
        cmd__msgk(IMSG_ERROR, vob ? MSG_NO_VOB_INFO : MSG_NO_VIEW_INFO, o.tag.c_str());
        failed = true;
        continue;
      }
      if (s->unexpected) cmd__msgk(IMSG_WARNING, MSG_CANNOT_DECODE, o.host.c_str());
      std::vector<size_t> where(size_t(s->fsys_count));
      for (int32_t f = 0; f < s->fsys_count; ++f) {
        const cmd_rinfo_fsys_t& fs = s->fsys[f];
        std::string h = *fs.host ? fs.host : o.host;
        where[size_t(f)] = rep.at(h + ":" + fs.location, fs.capacity, fs.available);
      }
      double sum = 0;
      for (int32_t i = 0; i < s->item_count; ++i) {
        const cmd_rinfo_space_item_t& it = s->items[i];
        if (!keep_item(vob, it.kind, a->all != 0)) continue;
        const char* text = vob ? vob_utl_stg_item_to_str(it.kind) : view_stg_item_to_str(it.kind);
        rep.fs[where[size_t(it.fsys)]].items.push_back({text, it.pname, it.size});
        sum += it.size;
      }
      totals.push_back({o.tag, s->start, sum});
      vob ? cmd_rinfo_free_vob_space_data(&s) : cmd_rinfo_free_view_space_data(&s);
    }
    rep.print();
    for (const total& t : totals)
      cmd__msgk(IMSG_OUTPUT, vob ? MSG_VOB_TOTAL : MSG_VIEW_TOTAL, cmd__space_date(t.start).c_str(),
                t.tag.c_str(), t.sum * kMb);
    return failed ? kFailed : 0;
  });
}

}  // extern "C"
