// cmd_utl_list.cpp - metadata lists read through the repository library's
// cursors into one growable array of the caller's area: pools and replicas
// (sorted by name), labels, attributes, hyperlinks and triggers.
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cmd_utl_int.h"
#include "ks/strutl.h"

namespace {

constexpr int kBatch = 16;
constexpr int kNamedBatch = 32;

// Growable array in an area: the first block holds the first batch; a
// full block grows to the larger of twice its capacity and count + 1.
template <class T>
struct cmd__array {
  stg_area_t area;
  T* items = nullptr;
  int count = 0;
  int cap = 0;
  bool add(const T& v) {
    if (count == cap) {
      int ncap = std::max(cap * 2, count + 1);
      T* n = static_cast<T*>(stg_alloc(area, static_cast<size_t>(ncap) * sizeof(T)));
      if (!n) return false;
      if (items) memcpy(static_cast<void*>(n), items, static_cast<size_t>(count) * sizeof(T));
      items = n;
      cap = ncap;
    }
    items[count++] = v;
    return true;
  }
};

// Walks a cursor family until it ends or `max` items are kept; closes the
// cursor when it stops early.  step(cursor, batch, buffer, n) calls the
// repository; keep(buffer[i]) appends and says whether the item counted
// (1 or 0), or fails: -1 memory exhausted, -status a called library's status.
template <class T, class Step, class Keep>
int cmd__walk(vob_vob_h_t_struct* vob, int max, Step step, Keep keep, int* kept) {
  int batch = (max > 0 && max < kBatch) ? max : kBatch;
  std::vector<T> buf(static_cast<size_t>(batch));
  vob_cursor_h_t_struct* cursor = nullptr;
  *kept = 0;
  for (;;) {
    int n = 0;
    int st = step(&cursor, batch, buf.data(), &n);
    if (st != 0) {
      if (cursor) vob_ob_cursor_close(vob, &cursor);
      return st;
    }
    for (int i = 0; i < n; i++) {
      int k = keep(buf[static_cast<size_t>(i)]);
      if (k < 0) {
        if (cursor) vob_ob_cursor_close(vob, &cursor);
        return k == -1 ? CMD_ST_NO_MEMORY : -k;
      }
      *kept += k;
      if (max != -1 && *kept >= max) return cursor ? vob_ob_cursor_close(vob, &cursor) : 0;
    }
    if (n == 0 || !cursor) return 0;
  }
}

// The object kind a selector kind names (0: none or not a single kind).
vob_mtype_t cmd__objsel_kind_to_mtype(vob_objsel_kind_t k) {
  switch (k) {
    case VOB_OBJSEL_VOB:
      return CMD_MT_VOB;
    case VOB_OBJSEL_HLINK:
      return CMD_MT_HLINK;
    case VOB_OBJSEL_ATTYPE:
      return CMD_MT_ATTR_TYPE;
    case VOB_OBJSEL_BRTYPE:
      return CMD_MT_BRANCH_TYPE;
    case VOB_OBJSEL_ELTYPE:
      return CMD_MT_ELEM_TYPE;
    case VOB_OBJSEL_HLTYPE:
      return CMD_MT_HLINK_TYPE;
    case VOB_OBJSEL_LBTYPE:
      return CMD_MT_LABEL_TYPE;
    case VOB_OBJSEL_POOL:
      return CMD_MT_POOL;
    case VOB_OBJSEL_TRTYPE:
      return CMD_MT_TRIGGER_TYPE;
    case VOB_OBJSEL_REPLICA:
      return CMD_MT_REPLICA;
    case VOB_OBJSEL_ACTIVITY:
      return CMD_MT_ACTIVITY;
    case VOB_OBJSEL_FOLDER:
      return CMD_MT_FOLDER;
    case VOB_OBJSEL_PROJECT:
      return CMD_MT_PROJECT;
    case VOB_OBJSEL_STREAM:
      return CMD_MT_STREAM;
    case VOB_OBJSEL_COMPONENT:
      return CMD_MT_WKF_COMPONENT;
    case VOB_OBJSEL_BASELINE:
      return CMD_MT_BASELINE;
    case VOB_OBJSEL_POLICY:
      return CMD_MT_POLICY;
    case VOB_OBJSEL_ROLEMAP:
      return CMD_MT_ROLEMAP;
    default:
      return CMD_MT_NULL;
  }
}

int cmd__named_objs(stg_area_t area, vob_vob_h_t_struct* vob, vob_mtype_t mtype, int pool_kind,
                    uint32_t** objs, char*** names, int* count) {
  if (area == CMD_AREA_HEAP || !vob || !objs || !names || !count)
    return CMD_INT_ERROR("cmd_utl_get_named_objs", "lib/cmd/cmd_utl");
  std::map<std::string, uint32_t> first;  // a name keeps the first object met
  vob_cursor_h_t_struct* cursor = nullptr;
  uint32_t buf[kNamedBatch];
  for (;;) {
    int n = 0;
    int st = vob_ob_next_objs(vob, mtype, &cursor, kNamedBatch, buf, &n);
    for (int i = 0; st == 0 && i < n; i++) {
      if (pool_kind != 0) {
        int32_t k = 0;
        st = vob_pool_get_poolkind(vob, buf[i], &k);
        if (st == 0 && k != pool_kind) continue;
      }
      char name[256];
      if (st == 0) st = vob_type_get_name(vob, buf[i], sizeof name, name);
      if (st == 0) first.emplace(name, buf[i]);
    }
    if (st != 0) {
      if (cursor) vob_ob_cursor_close(vob, &cursor);
      return st;
    }
    if (n == 0 || !cursor) break;
  }
  std::vector<std::pair<std::string, uint32_t>> pairs(first.begin(), first.end());
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return strcoll(a.first.c_str(), b.first.c_str()) < 0;
  });
  size_t nn = pairs.empty() ? 1 : pairs.size();
  auto* o = static_cast<uint32_t*>(stg_alloc(area, nn * sizeof(uint32_t)));
  auto* s = static_cast<char**>(stg_alloc(area, nn * sizeof(char*)));
  if (!o || !s) return CMD_ST_NO_MEMORY;
  for (size_t i = 0; i < pairs.size(); i++) {
    o[i] = pairs[i].second;
    s[i] = stg_area_strdup(area, pairs[i].first.c_str());
    if (!s[i]) return CMD_ST_NO_MEMORY;
  }
  *objs = o;
  *names = s;
  *count = static_cast<int>(pairs.size());
  return 0;
}

}  // namespace

extern "C" {

int cmd_utl_get_pools(stg_area_t area, vob_vob_h_t_struct* vob, uint32_t** objs, char*** names,
                      int* count) {
  return cmd__named_objs(area, vob, CMD_MT_POOL, 0, objs, names, count);
}

int cmd_utl_get_specific_pools(stg_area_t area, vob_vob_h_t_struct* vob, int pool_kind,
                               uint32_t** objs, char*** names, int* count) {
  return cmd__named_objs(area, vob, CMD_MT_POOL, pool_kind, objs, names, count);
}

int cmd_utl_get_replicas(stg_area_t area, vob_vob_h_t_struct* vob, uint32_t** objs, char*** names,
                         int* count) {
  return cmd__named_objs(area, vob, CMD_MT_REPLICA, 0, objs, names, count);
}

int cmd_utl_get_labels(vob_vob_h_t_struct* vob, uint32_t ver, int max, stg_area_t area,
                       uint32_t** labels, int* count) {
  if (!vob || !ver || !cmd__area_ok(area) || !labels || !count)
    return CMD_INT_ERROR("cmd_utl_get_labels", "lib/cmd/cmd_utl");
  *labels = nullptr;
  *count = 0;
  if (max == 0) return 0;
  cmd__array<uint32_t> out{area};
  int kept = 0;
  int st = cmd__walk<uint32_t>(
      vob, max,
      [&](vob_cursor_h_t_struct** c, int b, uint32_t* buf, int* n) {
        return vob_ver_next_labels(vob, ver, c, b, buf, n);
      },
      [&](uint32_t l) { return out.add(l) ? 1 : -1; }, &kept);
  if (st != 0) return st;
  *labels = out.items;
  *count = out.count;
  return 0;
}

int cmd_utl_get_attrs(vob_vob_h_t_struct* vob, uint32_t obj, uint32_t attr_type, int max,
                      stg_area_t area, cmd_attr_entry_t** attrs, int* count) {
  if (!vob || !obj || !cmd__area_ok(area) || !attrs || !count)
    return CMD_INT_ERROR("cmd_utl_get_attrs", "lib/cmd/cmd_utl");
  *attrs = nullptr;
  *count = 0;
  if (max == 0) return 0;
  cmd__array<cmd_attr_entry_t> out{area};
  int kept = 0;
  int st = cmd__walk<uint32_t>(
      vob, max,
      [&](vob_cursor_h_t_struct** c, int b, uint32_t* buf, int* n) {
        return vob_obj_next_attrs(vob, obj, c, b, buf, n);
      },
      [&](uint32_t t) {
        if (attr_type && t != attr_type) return 0;
        cmd_attr_entry_t e{};
        e.attr_type = t;
        return out.add(e) ? 1 : -1;
      },
      &kept);
  if (st != 0) return st;
  *attrs = out.items;
  *count = out.count;
  return 0;
}

int cmd_utl_get_triggers(vob_vob_h_t_struct* vob, uint32_t obj, int own, stg_area_t area,
                         uint32_t** triggers, int* count) {
  if (!vob || !obj || !cmd__area_ok(area) || !triggers || !count)
    return CMD_INT_ERROR("cmd_utl_get_triggers", "lib/cmd/cmd_utl");
  (void)own;  // the repository library lists the object's own trigger types
  *triggers = nullptr;
  *count = 0;
  cmd__array<uint32_t> out{area};
  int kept = 0;
  int st = cmd__walk<uint32_t>(
      vob, -1,
      [&](vob_cursor_h_t_struct** c, int b, uint32_t* buf, int* n) {
        return vob_obj_next_triggers(vob, obj, c, b, buf, n);
      },
      [&](uint32_t t) { return out.add(t) ? 1 : -1; }, &kept);
  if (st != 0) return st;
  *triggers = out.items;
  *count = out.count;
  return 0;
}

int cmd_utl_get_inh_hlinks(vob_vob_h_t_struct* vob, uint32_t ver, uint32_t hltype, stg_area_t area,
                           vob_inh_hlink_t** hlinks, int* count) {
  if (!cmd__area_ok(area) || !vob || !ver || !hlinks || !count)
    return CMD_INT_ERROR("cmd_utl_get_inh_hlinks", "lib/cmd/cmd_utl");
  *hlinks = nullptr;
  *count = 0;
  cmd__array<vob_inh_hlink_t> out{area};
  int kept = 0;
  int st = cmd__walk<vob_inh_hlink_t>(
      vob, -1,
      [&](vob_cursor_h_t_struct** c, int b, vob_inh_hlink_t* buf, int* n) {
        return vob_ver_next_inh_hlinks(vob, ver, hltype, c, b, buf, n);
      },
      [&](const vob_inh_hlink_t& h) { return out.add(h) ? 1 : -1; }, &kept);
  if (st != 0) return st;
  *hlinks = out.items;
  *count = out.count;
  return 0;
}

int cmd_utl_get_batch_hlinks(vob_vob_h_t_struct* vob, uint32_t obj, uint32_t hltype, int kind,
                             stg_area_t area, int batch, vob_hlink_info_t** hlinks, int* count) {
  (void)batch;  // the repository library sizes its own batches
  if (!cmd__area_ok(area) || !vob || !obj || kind < 1 || kind > 3 || !hlinks || !count)
    return CMD_INT_ERROR("cmd_utl_get_hlinks", "lib/cmd/cmd_utl");
  *hlinks = nullptr;
  *count = 0;
  cmd__array<vob_hlink_info_t> out{area};
  // Kind 2: arriving at the object (direction 0); kind 1: leaving it
  // (direction 1); kind 3 both, a link from the object to itself listed
  // by the second pass only.
  for (int direction = 0; direction <= 1; direction++) {
    if ((kind == 2 && direction == 1) || (kind == 1 && direction == 0)) continue;
    int kept = 0;
    int st = cmd__walk<uint32_t>(
        vob, -1,
        [&](vob_cursor_h_t_struct** c, int b, uint32_t* buf, int* n) {
          return vob_obj_next_batch_hlinks(vob, obj, hltype, direction, c, b, buf, n);
        },
        [&](uint32_t h) {
          vob_hlink_info_t info;
          int gst = vob_hlink_hlinkh_get_info(vob, h, area, &info);
          if (gst != 0) return -gst;
          if (kind == 3 && direction == 0 && info.from_vob == info.to_vob &&
              info.from_dbid == info.to_dbid)
            return 0;
          return out.add(info) ? 1 : -1;
        },
        &kept);
    if (st != 0) return st;
  }
  *hlinks = out.items;
  *count = out.count;
  return 0;
}

int cmd_utl_get_hlinks(vob_vob_h_t_struct* vob, uint32_t obj, uint32_t hltype, int kind,
                       stg_area_t area, vob_hlink_info_t** hlinks, int* count) {
  return cmd_utl_get_batch_hlinks(vob, obj, hltype, kind, area, 0, hlinks, count);
}

int cmd_utl_find_global_alternate_type(const char* selector, vob_objsel_kind_t kind,
                                       size_t name_size, char* name, vob_mtype_t* obj_kind,
                                       size_t path_size, char* repo_pname,
                                       vob_vob_h_t_struct** global_vob, uint32_t* global_type,
                                       int* found) {
  if (!selector || !name || !name_size || !obj_kind || !global_vob || !global_type || !found)
    return CMD_INT_ERROR("cmd_utl_find_global_alternate_type", "lib/cmd/cmd_utl");
  *found = 0;
  vob_objsel_kind_t sk = kind;
  char repo[1024] = "";
  if (vob_utl_parse_objsel(selector, kind, &sk, name, name_size, repo, sizeof repo) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 1480, selector);
    return CMD_ST_FAIL;
  }
  *obj_kind = cmd__objsel_kind_to_mtype(sk);
  switch (*obj_kind) {
    case CMD_MT_ELEM_TYPE:
    case CMD_MT_BRANCH_TYPE:
    case CMD_MT_ATTR_TYPE:
    case CMD_MT_HLINK_TYPE:
    case CMD_MT_LABEL_TYPE: {
      std::string rp = repo[0] ? repo : ".";
      vob_vob_h_t_struct* v = nullptr;
      if (vob_resolve_vob(rp.c_str(), 1, &v) != 0) {
        // The repository part may itself be a repository selector.
        vob_objsel_kind_t vk = 0;
        char vname[1024], vrepo[1024];
        if (vob_utl_parse_objsel(rp.c_str(), VOB_OBJSEL_VOB, &vk, vname, sizeof vname, vrepo,
                                 sizeof vrepo) != 0 ||
            vob_resolve_vob(vname, 1, &v) != 0)
          return 0;
        rp = vname;
      }
      // Every repository holds the well-known global types itself.
      vob_wkobj_t number = 0;
      uint32_t type = 0;
      if (vob_utl_find_global_type(*obj_kind, name, &number) == 0 &&
          vob_ob_get_wk_obj(v, number, &type) == 0) {
        *global_vob = v;
        *global_type = type;
        *found = 1;
      }
      strutl_cpy_buf(repo, sizeof repo, rp.c_str());
      break;
    }
    default:
      break;
  }
  if (repo_pname && path_size) strutl_cpy_buf(repo_pname, path_size, repo);
  return 0;
}

int cmd_utl_find_global_alternate(const char* selector, size_t name_size, char* name,
                                  vob_mtype_t* obj_kind, size_t path_size, char* repo_pname,
                                  vob_vob_h_t_struct** global_vob, uint32_t* global_type,
                                  int* found) {
  return cmd_utl_find_global_alternate_type(selector, 0, name_size, name, obj_kind, path_size,
                                            repo_pname, global_vob, global_type, found);
}

}  // extern "C"
