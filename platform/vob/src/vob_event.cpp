// vob_event.cpp - events read back by identifier, the process's default
// event identity, property names of the -fmt renderer and the event texts.
#include <grp.h>
#include <pwd.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/db_api_event.h"
#include "db/db_wkf_api.h"
#include "vob_int.h"

namespace {

struct default_event {
  bool set = false;
  bool has_uid = false, has_gid = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string host, name;
  bool has_host = false, has_name = false;
  int64_t time = 0;
};
default_event g_default;

// The largest batch a history walk hands over at once.
constexpr int kMaxEventBatch = 256;

void to_rec(const db_event_long_info_t& r, vob_event_rec_t* out) {
  out->event = r.event;
  out->kind = static_cast<vob_evkind_t>(r.kind);
  out->time =
      static_cast<int64_t>((static_cast<uint64_t>(r.extra) << 32) | static_cast<uint32_t>(r.time));
  out->obj = r.obj;
  out->mtype = r.obj_mtype;
  out->elem = r.elem;
  out->op = static_cast<vob_op_t>(r.op);
}

// One batch of a history walk through the engine's step.
int event_walk(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max, vob_event_rec_t* out,
               int* count,
               const std::function<int32_t(db_handle_t*, int32_t*, int32_t, db_event_long_info_t*,
                                           int32_t*)>& step) {
  if (!h || !cursor || !out || !count || max < 1 || max > kMaxEventBatch) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    db_event_long_info_t got[kMaxEventBatch];
    int32_t s = step(d, id, max, got, n);
    for (int32_t i = 0; s == 0 && i < *n; i++) to_rec(got[i], &out[i]);
    return s;
  });
}

struct prop_name {
  const char* name;
  int number;
};
// Numbers are those the renderer dispatches on; "initial_bl" and
// "root_dir" are a component's initial baseline and root directory.
const prop_name kProps[] = {
    {"view_pnames", 6},   {"checkout_master", 12}, {"contrib_acts", 17},
    {"contrib_bls", 18},  {"domain_name", 27},     {"shared", 28},
    {"refcount", 29},     {"email", 32},           {"feature_level", 33},
    {"full_name", 36},    {"group", 37},           {"hlinks", 39},
    {"rolemaps", 40},     {"login_name", 46},      {"locked", 45},
    {"master", 47},       {"msdos", 52},           {"name", 53},
    {"kind", 56},         {"protected_objs", 57},  {"owner", 58},
    {"parent", 59},       {"protection", 60},      {"policy", 67},
    {"pool", 68},         {"connectivity", 76},    {"admin_vob", 77},
    {"replica_host", 78}, {"reqmaster", 79},       {"rolemap", 81},
    {"slink_text", 82},   {"tasks", 85},           {"title", 86},
    {"triggers", 87},     {"trigger_kind", 88},    {"type", 89},
    {"occurs", 90},       {"master_kind", 91},     {"scope", 92},
    {"uselector", 93},    {"change_set", 95},      {"predecessor", 96},
    {"replicated", 99},   {"children", 10},        {"checkpoint_text", 11},
    {"initial_bl", 41},   {"root_dir", 75},
};

// Method objects: a stream's or baseline's activities, a stream's
// project; a baseline's stream, component, members, labeling, composites,
// promotion level, nearest predecessor and version map.
const prop_name kMethodProps[] = {
    {"activities", 1},    {"project", 72},        {"stream", 9},
    {"component", 13},    {"depends_on", 25},     {"depends_on_closure", 26},
    {"label_status", 43}, {"member_of", 48},      {"member_of_closure", 49},
    {"plevel", 64},       {"predecessor_bl", 69}, {"version_map", 94},
};

// Method objects, continued: a version's activity; a stream's components,
// deliver target, development streams, foundation, latest baselines,
// views, read-only mark; a folder's subfolders, projects and parent; a
// project's integration stream, model, rebase level; both kinds' policies
// and recommended baselines; an activity's headline, stream, views and
// tracking record; the repository's promotion levels.
const prop_name kMethodProps2[] = {
    {"activity", 2},        {"components", 14},     {"folders", 15},       {"projects", 16},
    {"ostrova_db", 19},     {"ostrova_record", 20}, {"ostrova_type", 21},  {"ostrova_state", 22},
    {"deliver_stream", 23}, {"rebase_plevel", 24},  {"dstreams", 30},      {"folder", 34},
    {"found_bls", 35},      {"headline", 38},       {"istream", 42},       {"latest_bls", 44},
    {"mod_comps", 50},      {"model", 51},          {"resolver_view", 54}, {"non_mod_comps", 55},
    {"plevels", 65},        {"policies", 66},       {"read_only", 73},     {"rec_bls", 74},
    {"act_stream", 84},     {"view", 97},           {"views", 98},
};

// The older process schema's activity fields.
const prop_name kActivityProps[] = {
    {"actual_effort", 3},  {"actual_end", 4},     {"actual_start", 5},     {"role", 7},
    {"users", 8},          {"last_modified", 31}, {"planned_effort", 61},  {"planned_end", 62},
    {"planned_start", 63}, {"priority", 70},      {"procdef_version", 71}, {"state", 83},
};

}  // namespace

extern "C" {

int vob_utl_str_to_property(const char* name) {
  if (!name) return 0;
  // Every line of a listing looks its properties up: the tables sorted
  // once, the first table naming a keyword keeping it.
  static const std::vector<prop_name> sorted = [] {
    std::vector<prop_name> all;
    auto add = [&all](const auto& table) {
      for (const auto& p : table) all.push_back(p);
    };
    add(kProps);
    add(kMethodProps);
    add(kMethodProps2);
    add(kActivityProps);
    std::stable_sort(all.begin(), all.end(), [](const prop_name& a, const prop_name& b) {
      return strcmp(a.name, b.name) < 0;
    });
    return all;
  }();
  // A listing asks for the same two or three keywords on every line.
  struct recent_name {
    char name[24];
    int number;
  };
  static thread_local recent_name recent[2] = {};
  static thread_local unsigned next = 0;
  for (const recent_name& r : recent)
    if (r.name[0] && !strcmp(r.name, name)) return r.number;
  auto it =
      std::lower_bound(sorted.begin(), sorted.end(), name,
                       [](const prop_name& p, const char* n) { return strcmp(p.name, n) < 0; });
  int number = it != sorted.end() && !strcmp(it->name, name) ? it->number : 0;
  size_t len = strlen(name);
  if (len > 0 && len < sizeof recent[0].name) {
    recent_name& r = recent[next];
    next ^= 1u;
    memcpy(r.name, name, len + 1);
    r.number = number;
  }
  return number;
}

const char* vob_utl_event_to_str(vob_vob_h_t_struct*, vob_evkind_t kind, vob_op_t op,
                                 vob_mtype_t mtype) {
  static thread_local std::string text;
  switch (op) {
    case VOB_OP_MKVOB:
      return "create VOB";
    case VOB_OP_RENAME:
      text = std::string("rename ") + vob_utl_mtype_to_str(mtype);
      return text.c_str();
    case VOB_OP_CHMASTER:
      text = std::string("change master of ") + vob_utl_mtype_to_str(mtype);
      return text.c_str();
    case VOB_OP_MKHLINK:
      return "make hyperlink";
    case VOB_OP_RMHLINK:
      return "destroy hyperlink";
    case VOB_OP_MKTYPE:
      text = std::string("make ") + vob_utl_mtype_to_str(mtype);
      return text.c_str();
    case VOB_OP_CHEVENT:
      return "change event";
    default:
      break;
  }
  text = std::string(vob_utl_evkind_to_str(kind)) + " " + vob_utl_mtype_to_str(mtype);
  return text.c_str();
}

int vob_utl_event_to_str_obj(vob_vob_h_t_struct* h, vob_evkind_t kind, vob_op_t op, uint32_t,
                             vob_mtype_t mtype, size_t size, char* buf) {
  return vob__copy(vob_utl_event_to_str(h, kind, op, mtype), size, buf);
}

const char* vob_utl_master_kind_to_str(int32_t kind) {
  switch (kind) {
    case 1:
      return "per-instance";
    case 2:
      return "per-type";
    case 3:
      return "per-branch";
    default:
      return "unknown";
  }
}

int vob_event_get_info(vob_vob_h_t_struct* h, uint32_t event, stg_area_t area, vob_event_t* out) {
  if (!h || !event || !area || !out) return VOB_BAD_ARG();
  vob_event_t ev{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_event_info_t ei;
    memset(&ei, 0, sizeof ei);
    int s = vob__st(db_event_get_info(d, event, &ei));
    if (s) return s;
    ev.event = event;
    ev.kind = static_cast<vob_evkind_t>(ei.ei_kind);
    ev.time = vob__event_time(ei);
    ev.op = static_cast<vob_op_t>(ei.ei_op);
    ev.ref_obj = ei.ei_ref_obj;
    ev.login = stg_area_strdup(area, ei.ei_login ? ei.ei_login : "");
    ev.group = stg_area_strdup(area, ei.ei_group ? ei.ei_group : "");
    ev.host = stg_area_strdup(area, ei.ei_host ? ei.ei_host : "");
    ev.comment = stg_area_strdup(area, ei.ei_comment ? ei.ei_comment : "");
    ev.fullname = stg_area_strdup(area, ei.ei_full_name ? ei.ei_full_name : "");
    db_event_free(d, &ei);
    return 0;
  });
  if (st == 0) *out = ev;
  return st;
}

int vob_resolve_event(vob_vob_h_t_struct* h, const char* text, uint32_t* event) {
  if (!h || !text || !event) return VOB_BAD_ARG();
  const char* p = text;
  if (!strncmp(p, "event:", 6)) p += 6;
  if (!*p || strlen(p) > 10 || strspn(p, "0123456789") != strlen(p)) return VOB_ST_NOT_FOUND;
  unsigned long long v = strtoull(p, nullptr, 10);
  if (v == 0 || v > 0xffffffffull) return VOB_ST_NOT_FOUND;
  uint32_t id = static_cast<uint32_t>(v);
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    db_event_info_t ei;
    memset(&ei, 0, sizeof ei);
    int s = vob__st(db_event_get_info(d, id, &ei));
    if (s == 0) db_event_free(d, &ei);
    return s;
  });
  if (st != 0) return VOB_ST_NOT_FOUND;
  *event = id;
  return 0;
}

int vob_event_info_set_default(const char* user, const char* group, const char* name,
                               const char* host, int32_t time_lo, int32_t time_hi) {
  default_event d;
  if (user && *user) {
    struct passwd* pw = getpwnam(user);
    if (!pw) return VOB_ST_FAIL;
    d.has_uid = true;
    d.uid = pw->pw_uid;
  }
  if (group && *group) {
    struct group* gr = getgrnam(group);
    if (!gr) return VOB_ST_FAIL;
    d.has_gid = true;
    d.gid = gr->gr_gid;
  }
  // Another identity stands only for a privileged process.
  if (geteuid() != 0 && ((d.has_uid && d.uid != geteuid()) || (d.has_gid && d.gid != getegid())))
    return VOB_ST_FAIL;
  if (name) {
    d.has_name = true;
    d.name = name;
  }
  if (host) {
    d.has_host = true;
    d.host = host;
  }
  d.time = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(time_hi)) << 32) |
                                static_cast<uint32_t>(time_lo));
  // The repository's event keys hold 31-bit times.
  if (d.time < 0 || d.time > INT32_MAX) return VOB_ST_FAIL;
  d.set = true;
  g_default = d;
  return 0;
}

int vob_event_info_clear_default(void) {
  g_default = default_event();
  return 0;
}

extern "C++" vob__event_default vob__get_event_default() {
  vob__event_default d;
  if (!g_default.set) return d;
  d.set = true;
  d.has_uid = g_default.has_uid;
  d.has_gid = g_default.has_gid;
  d.uid = g_default.uid;
  d.gid = g_default.gid;
  d.name = g_default.has_name ? g_default.name.c_str() : nullptr;
  d.host = g_default.has_host ? g_default.host.c_str() : nullptr;
  d.time = g_default.time;
  return d;
}

const char* vob_event_info_default_host(void) {
  return g_default.set && g_default.has_host ? g_default.host.c_str() : nullptr;
}

const char* vob_event_info_default_name(void) {
  return g_default.set && g_default.has_name ? g_default.name.c_str() : nullptr;
}

int vob_event_info_get_def_or_curr(vob_vob_h_t_struct* h, stg_area_t area,
                                   vob_event_info_t* event) {
  int st = vob_event_info_get_curr(h, area, event);
  if (st != 0 || !g_default.set) return st;
  if (g_default.has_uid) event->uid = static_cast<int32_t>(g_default.uid);
  if (g_default.has_gid) event->gid = static_cast<int32_t>(g_default.gid);
  if (g_default.time != 0) {
    event->time = static_cast<int32_t>(static_cast<uint64_t>(g_default.time) & 0xffffffffu);
    event->reserved[0] = static_cast<int32_t>(static_cast<uint64_t>(g_default.time) >> 32);
  }
  return 0;
}

int vob_ob_is_in_trans(vob_vob_h_t_struct* h, int* answer) {
  if (!h || !answer) return VOB_BAD_ARG();
  *answer = h->read_open ? 1 : 0;
  return 0;
}

int vob_ob_end_trans(vob_vob_h_t_struct* h) {
  if (!h) return VOB_BAD_ARG();
  vob__end_read(h);
  return 0;
}

int vob_obj_has_pending_res_ckout(vob_vob_h_t_struct* h, uint32_t ckout, int* pending, int* local) {
  if (!h || !ckout || !pending) return VOB_BAD_ARG();
  *pending = 0;
  if (local) *local = 1;
  return 0;
}

int vob_obj_get_msdos_flag(vob_vob_h_t_struct* h, uint32_t dbid, int* flag) {
  if (!h || !dbid || !flag) return VOB_BAD_ARG();
  *flag = 0;
  return 0;
}

int vob_domain_lookup_curr(vob_vob_h_t_struct* h, uint32_t* domain) {
  if (!h || !domain) return VOB_BAD_ARG();
  *domain = 0;
  return VOB_ST_NOT_FOUND;
}

int vob_elem_next_events(vob_vob_h_t_struct* h, uint32_t elem, vob_cursor_h_t_struct** cursor,
                         int max, vob_event_rec_t* out, int* count) {
  if (!elem) return VOB_BAD_ARG();
  return event_walk(h, cursor, max, out, count,
                    [&](db_handle_t* d, int32_t* id, int32_t m, db_event_long_info_t* got,
                        int32_t* n) { return db_elem_next_events(d, elem, id, m, got, n); });
}

int vob_obj_next_events(vob_vob_h_t_struct* h, uint32_t obj, vob_cursor_h_t_struct** cursor,
                        int max, vob_event_rec_t* out, int* count) {
  if (!obj) return VOB_BAD_ARG();
  return event_walk(h, cursor, max, out, count,
                    [&](db_handle_t* d, int32_t* id, int32_t m, db_event_long_info_t* got,
                        int32_t* n) -> int32_t {
                      int32_t mtype = 0;
                      if (int32_t s = db_obj_get_mtype(d, obj, &mtype)) return s;
                      // The engine walks an element by element; here it is
                      // the one object, so it is asked for as of no kind.
                      const bool elem = mtype == 2 || mtype == 4 || mtype == 5;
                      int32_t s =
                          db_obj_next_long_events(d, obj, elem ? 0 : mtype, id, 0, 0, m, 1, got, n);
                      for (int32_t i = 0; s == 0 && i < *n; i++) {
                        got[i].obj_mtype = mtype;
                        if (elem) got[i].elem = obj;
                      }
                      return s;
                    });
}

int vob_ob_next_events(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                       vob_event_rec_t* out, int* count) {
  return event_walk(h, cursor, max, out, count,
                    [&](db_handle_t* d, int32_t* id, int32_t m, db_event_long_info_t* got,
                        int32_t* n) { return db_next_lh_events(d, id, m, got, n); });
}

int vob_ver_get_tasks(vob_vob_h_t_struct* h, uint32_t ver, vob_cursor_h_t_struct** cursor, int max,
                      stg_area_t area, char** tasks, int* count) {
  if (!h || !ver || !cursor || !count || !tasks || max < 1 || max > 64) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    task_info_t out[64];
    memset(out, 0, sizeof out);
    int32_t s = db_obj_get_tasks(d, ver, 0, id, max, out, n);
    if (s != 0) return s;
    for (int32_t i = 0; i < *n; i++)
      tasks[i] = stg_area_strdup(area, out[i].name ? out[i].name : "");
    db_obj_free_tasks(d, *n, out);
    return s;
  });
}

}  // extern "C"
