// cmd_lshistory.cpp - lshistory and its history scan: the events of
// elements, objects, directory entries and whole repositories, read in
// batches from each source and merged newest first.
//
// Sources (one event queue each):
//   kind 0  a whole repository (-all, -avobs): its event stream, names
//           from a table of objects filled as they are seen;
//   kind 1  an element: the events of the element, its branches and
//           versions, shown under the operand;
//   kind 2  one object (a type, a link, a repository object ...);
//   kind 3  a recursive directory listing: the repository's event stream
//           filtered through a table of the listed objects.  A listing of
//           fewer than 50 objects is dissolved into element and object
//           sources, since then per-element reads cost less than one walk
//           of the whole repository.
// Batches are 50 events for kinds 0 and 3, 10 for elements and 5 for
// objects; the first fetch of a source asks for a fifth of that (at least
// 2), so that -last and -since read little of a long history.
#include <string.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_lshistory.h"
#include "cmd/cmd_utl.h"
#include "cmd_event_int.h"
#include "cmd_utl_int.h"
#include "ks/date_fmt.h"
#include "ks/sysutl.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = CMD_ST_FAIL;
constexpr size_t kPname = 1024;
constexpr int kDissolveBelow = 50;
constexpr size_t kTableBuckets = 1023;

enum { MSG_NO_NAME = 57, MSG_CANNOT_PERFORM = 260, MSG_EVENT_ID = 532, MSG_BRANCH_FS_ONLY = 680 };

enum { SRC_VOB = 0, SRC_ELEM = 1, SRC_OBJ = 2, SRC_FILTERED = 3 };

// ---- tracing: category "cmd_lsh" above verbosity 2 ----

bool trace_at(int level) {
  return imsg_get_desired_verbosity() > 2 && imsg_should_trace("cmd_lsh", level);
}

// Entry and exit lines of a traced step (level 3).
struct Traced {
  const char* what;
  bool on;
  std::chrono::steady_clock::time_point start;
  explicit Traced(const char* w)
      : what(w), on(trace_at(3)), start(std::chrono::steady_clock::now()) {
    if (on) imsg_print(IMSG_TRACE, nullptr, -1, "===> %s\n", what);
  }
  ~Traced() {
    if (on) imsg_print(IMSG_TRACE, nullptr, -1, "<=== %s [%dms]\n", what, ms_since(start));
  }
  static int ms_since(std::chrono::steady_clock::time_point t) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
            .count());
  }
};

bool is_fs_kind(vob_mtype_t m) {
  return m == 2 || m == 3 || (m >= 5 && m <= 9) || m == 11 || m == 26;
}

struct Source {
  int kind = SRC_ELEM;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t obj = 0;
  vob_mtype_t mtype = 0;
  uint32_t prev_co = 0;  // the object of the last checkout event taken from here
  uint32_t brtype = 0;   // -branch in this repository, or 0
  std::string name;      // shown name (kinds 1, 2), or the repository's root (0, 3)
  std::string operand;   // as given
  vob_cursor_h_t_struct* cursor = nullptr;
  bool started = false;
  int fetched = 0, next = 0;
  bool done = false;
  std::unordered_map<uint32_t, std::string> table;  // kinds 0, 3: object to pathname
  int64_t created = 0;
  int batch = 10;
  std::vector<vob_event_rec_t> slots;
  std::vector<std::string> users;  // kind 2: each slot's user, read with the event

  Source(int k, vob_vob_h_t_struct* v, uint32_t o, vob_mtype_t m)
      : kind(k), vob(v), obj(o), mtype(m) {
    batch = (k == SRC_VOB || k == SRC_FILTERED) ? 50 : k == SRC_ELEM ? 10 : 5;
    if (k == SRC_VOB || k == SRC_FILTERED) table.reserve(kTableBuckets);
  }
  ~Source() {
    if (cursor) vob_ob_cursor_close(vob, &cursor);
  }
  bool has_event() const { return next < fetched; }
  const vob_event_rec_t& current() const { return slots[static_cast<size_t>(next)]; }
};

struct Scan {
  cmd_lshistory_args_t* args = nullptr;
  bool failed = false;
  int64_t since = 0, earliest = 0, latest = 0;
  std::vector<std::unique_ptr<Source>> sources;
  stg_area_t area = nullptr;       // the scan's texts (directory reads)
  stg_area_t info_area = nullptr;  // the last returned event's information
  cmd_lshistory_slot_t out{};
  std::string out_name;
  std::vector<int> counts;  // per source, with -last
};

// The handle callers hold: its end routine first, so that the generic
// cmd_utl_end_scan can end any scan, then the state.
struct Handle {
  cmd_scan_t base;
  Scan* scan;
};

Scan* state_of(const cmd_scan_t* h) {
  return h ? reinterpret_cast<const Handle*>(h)->scan : nullptr;
}

int scan_end(cmd_scan_t* h) {
  if (!h) return 0;
  Scan* scan = state_of(h);
  if (scan) {
    scan->sources.clear();
    if (scan->info_area) stg_free_area(scan->info_area);
    if (scan->area) stg_free_area(scan->area);
    delete scan;
  }
  delete reinterpret_cast<Handle*>(h);
  return 0;
}

// ---- starting the scan ----

std::string strip_selector(const char* sel) {
  std::string s = sel ? sel : "";
  if (s.compare(0, 7, "brtype:") == 0) s = s.substr(7);
  size_t at = s.find('@');
  if (at != std::string::npos) s.resize(at);
  return s;
}

struct Starter {
  Scan* scan;
  cmd_lshistory_args_t* a;
  // Recursive listings collected per repository.
  std::vector<Source*> filtered;

  Source* find(vob_vob_h_t_struct* v, uint32_t obj, int kind) {
    for (auto& s : scan->sources)
      if (s->vob == v && s->obj == obj && s->kind == kind) return s.get();
    return nullptr;
  }

  // Adds a source unless the same one is there; null when refused.
  Source* add(int kind, vob_vob_h_t_struct* v, uint32_t obj, vob_mtype_t m, const std::string& name,
              const std::string& operand) {
    if (Source* s = find(v, obj, kind)) return kind == SRC_FILTERED ? s : nullptr;
    auto src = std::make_unique<Source>(kind, v, obj, m);
    src->name = name;
    src->operand = operand;
    if (a->brtype) {
      for (auto& s : scan->sources)
        if (s->vob == v && s->brtype) src->brtype = s->brtype;
      if (!src->brtype && vob_resolve_type(v, CMD_MT_BRANCH_TYPE, strip_selector(a->brtype).c_str(),
                                           0, 0, &src->brtype) != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_CANNOT_PERFORM, "branch type", a->brtype);
        scan->failed = true;
        return nullptr;
      }
    }
    note_creation(src.get());
    scan->sources.push_back(std::move(src));
    return scan->sources.back().get();
  }

  // The earliest time moves back to the creation of the oldest source
  // object, never before the since time.
  void note_creation(Source* s) {
    if (scan->since && scan->earliest == scan->since) return;
    uint32_t obj = s->obj;
    if (s->kind == SRC_VOB || s->kind == SRC_FILTERED)
      if (vob_ob_get_wk_obj(s->vob, VOB_WKOBJ_VOB, &obj) != 0) return;
    stg_area_t area = stg_create_area(0);
    vob_event_t ev{};
    if (vob_obj_find_event(s->vob, obj, VOB_EVKIND_CREATE, area, &ev) == 0) {
      s->created = ev.time;
      if (!scan->earliest || ev.time < scan->earliest) {
        scan->earliest = ev.time < scan->since ? scan->since : ev.time;
        if (trace_at(4)) {
          char when[64];
          time_t t = static_cast<time_t>(scan->earliest);
          strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", localtime(&t));
          imsg_print(IMSG_TRACE, nullptr, -1, "Update earliest create date %s\n", when);
        }
      }
    }
    stg_free_area(area);
  }

  // An entry of a listed directory.
  void entry(vob_vob_h_t_struct* v, uint32_t obj, vob_mtype_t m, const std::string& pname) {
    if (m == CMD_MT_NSDIR_ELEM || m == CMD_MT_FILE_ELEM)
      add(SRC_ELEM, v, obj, m, pname, pname);
    else
      add(SRC_OBJ, v, obj, m, pname, pname);
  }

  // The entries of a directory version, each a source, or with -recurse
  // the whole tree into the repository's filtered source.
  void directory(vob_vob_h_t_struct* v, uint32_t dirver, const std::string& pname, Source* into) {
    cmd_nsdir_entry_t* entries = nullptr;
    vob_mtype_t* kinds = nullptr;
    int count = 0;
    if (cmd_utl_read_nsdir(v, dirver, pname.c_str(), 1, scan->area, &entries, &kinds, &count) !=
        0) {
      scan->failed = true;
      return;
    }
    for (int i = 0; i < count; ++i) {
      std::string child = pname == "." ? entries[i].name : pname + "/" + entries[i].name;
      if (!into) {
        entry(v, entries[i].dbid, kinds[i], child);
        continue;
      }
      into->table[entries[i].dbid] = child;
      if (kinds[i] != CMD_MT_NSDIR_ELEM) continue;
      vob_vob_h_t_struct* cv = nullptr;
      uint32_t cdir = 0, celem = 0;
      vob_mtype_t ck = 0;
      char cp[kPname];
      if (cmd_resolve_general(child.c_str(), 0, CMD_RESOLVE_QUIET, 0, &cv, &cdir, &celem, &ck,
                              sizeof cp, cp, 0, nullptr) == 0 &&
          ck == CMD_MT_NSDIR_VERSION)
        directory(cv, cdir, child, into);
    }
  }

  void operand(const char* op) {
    vob_vob_h_t_struct* v = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t m = 0;
    char pname[kPname];
    // Unless -local, a selector of a global type stands for that type.
    vob_objsel_kind_t sk = 0;
    char sname[kPname], srepo[kPname];
    int found = 0;
    if (!a->local && !a->pname &&
        vob_utl_parse_objsel(op, 0, &sk, sname, sizeof sname, srepo, sizeof srepo) == 0 && sk) {
      char name[kPname], repo[kPname];
      if (cmd_utl_find_global_alternate(op, sizeof name, name, &m, sizeof repo, repo, &v, &dbid,
                                        &found) != 0)
        found = 0;
    }
    if (!found && cmd_resolve_general(op, a->pname ? 0 : 1, CMD_RESOLVE_PNAMES, 0, &v, &dbid, &elem,
                                      &m, sizeof pname, pname, 0, nullptr) != 0) {
      scan->failed = true;
      return;
    }
    // A local copy of a global type stands for the global type.
    int global = 0;
    vob_vob_h_t_struct* gv = nullptr;
    uint32_t gt = 0;
    if (!a->local &&
        (m == CMD_MT_ELEM_TYPE || m == CMD_MT_BRANCH_TYPE || m == CMD_MT_ATTR_TYPE ||
         m == CMD_MT_HLINK_TYPE || m == CMD_MT_LABEL_TYPE) &&
        vob_type_get_globalness(v, dbid, &global) == 0 && global == 2 &&
        vob_type_find_gtype(v, dbid, &gv, &gt) == 0) {
      v = gv;
      dbid = gt;
    }
    if (cmd_mtype_is_named_kind(m) || m == 25) {
      if (a->recurse || a->directory || a->all) {
        imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CONFLICT,
                          a->recurse     ? "-recurse"
                          : a->directory ? "-directory"
                                         : "-all",
                          op);
        scan->failed = true;
        return;
      }
      if (a->brtype) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_BRANCH_FS_ONLY);
        scan->failed = true;
        return;
      }
      if (m == CMD_MT_REPLICA) a->minor = 1;
      add(SRC_OBJ, v, dbid, m, op, op);
      return;
    }
    if (!is_fs_kind(m)) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_CANNOT_PERFORM, vob_utl_mtype_to_str(m), op);
      scan->failed = true;
      return;
    }
    if (a->all) {
      char root[kPname] = "";
      vob_vob_h_t_struct* rv = nullptr;
      if (cmd_utl_get_vobroot_dir(op, root, &rv) != 0) root[0] = '\0';
      add(SRC_VOB, v, 0, CMD_MT_VOB, root[0] ? root : op, op);
      return;
    }
    if (m == CMD_MT_NSDIR_VERSION && !a->directory) {
      std::string dir = op;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      Source* into = nullptr;
      if (a->recurse) {
        char root[kPname] = "";
        vob_vob_h_t_struct* rv = nullptr;
        if (cmd_utl_get_vobroot_dir(op, root, &rv) != 0) root[0] = '\0';
        into = add(SRC_FILTERED, v, 0, CMD_MT_VOB, root[0] ? root : dir, op);
        if (!into) return;
      }
      directory(v, dbid, dir, into);
      return;
    }
    if (m == CMD_MT_DO && elem) m = CMD_MT_FILE_ELEM;
    if (m == CMD_MT_SLINK || m == CMD_MT_DO) {
      if (m == CMD_MT_SLINK && a->brtype) return;
      add(SRC_OBJ, v, dbid, m, op, op);
      return;
    }
    add(SRC_ELEM, v, elem ? elem : dbid, m, op, op);
  }

  int run() {
    Traced t("cmd_lshistory_start_scan");
    if (a->since) {
      if (date_str_to_time(a->since, &scan->since) != 0) {
        imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_BAD_DATE, a->since);
        date_usage_date_time(IMSG_OUTPUT);
        return kFailed;
      }
    }
    std::vector<std::string> ops;
    if (a->avobs) {
      a->all = 1;
      char** names = nullptr;
      int count = 0;
      if (cmd_utl_get_avobs(scan->area, 0, &names, &count) == 0)
        for (int i = 0; i < count; ++i) ops.emplace_back(names[i]);
    } else if (a->pnames.count == 0) {
      vob_vob_h_t_struct* v = nullptr;
      uint32_t d = 0, e = 0;
      vob_mtype_t m = 0;
      char p[kPname];
      if (cmd_resolve_general(".", 1, CMD_RESOLVE_QUIET, 0, &v, &d, &e, &m, sizeof p, p, 0,
                              nullptr) == 0 &&
          m != 0)
        ops.emplace_back(std::string(".") + TBS_VER_EXT_MARK);
      ops.emplace_back(".");
    } else {
      for (int i = 0; i < a->pnames.count; ++i) ops.emplace_back(a->pnames.vec[i]);
    }
    for (const auto& op : ops) operand(op.c_str());
    // A small recursive listing reads each element's own history.
    for (size_t i = 0; i < scan->sources.size(); ++i) {
      Source* s = scan->sources[i].get();
      if (s->kind != SRC_FILTERED || s->table.size() >= static_cast<size_t>(kDissolveBelow))
        continue;
      s->done = true;
      std::vector<std::pair<uint32_t, std::string>> objs(s->table.begin(), s->table.end());
      vob_vob_h_t_struct* v = s->vob;
      for (const auto& o : objs) {
        vob_mtype_t m = 0;
        if (vob_obj_get_mtype(v, o.first, &m) != 0) continue;
        entry(v, o.first, m, o.second);
      }
    }
    if (a->last > 0) scan->counts.assign(scan->sources.size(), 0);
    bool any = false;
    for (auto& s : scan->sources) any = any || !s->done;
    return !any && scan->failed ? kFailed : 0;
  }
};

// ---- fetching and screening ----

// Reads the source's next batch; false when it has nothing more.
bool fill(Scan* scan, Source* s) {
  auto t0 = std::chrono::steady_clock::now();
  int want = s->started ? s->batch : std::max(2, s->batch / 5);
  if (s->kind == SRC_OBJ) want = 1;
  s->slots.resize(static_cast<size_t>(want));
  int n = 0, st = 0;
  if (s->kind == SRC_ELEM)
    st = vob_elem_next_events(s->vob, s->obj, &s->cursor, want, s->slots.data(), &n);
  else if (s->kind == SRC_OBJ)
    st = vob_obj_next_events(s->vob, s->obj, &s->cursor, want, s->slots.data(), &n);
  else
    st = vob_ob_next_events(s->vob, &s->cursor, want, s->slots.data(), &n);
  s->started = true;
  if (trace_at(2))
    imsg_print(IMSG_TRACE, nullptr, -1, "Fill event queue \"%s\" [%dms]\n", s->name.c_str(),
               Traced::ms_since(t0));
  s->fetched = n;
  s->next = 0;
  if (st != 0) {
    scan->failed = true;
    s->done = true;
    return false;
  }
  if (n == 0) {
    s->done = true;
    return false;
  }
  if (s->kind == SRC_OBJ) {
    // One object's events come with their user at once.
    s->users.assign(static_cast<size_t>(n), "");
    stg_area_t area = stg_create_area(0);
    for (int i = 0; i < n; ++i) {
      vob_event_t ev{};
      if (vob_event_get_info(s->vob, s->slots[static_cast<size_t>(i)].event, area, &ev) == 0)
        s->users[static_cast<size_t>(i)] = ev.login ? ev.login : "";
    }
    stg_free_area(area);
  }
  return true;
}

bool on_branch_type(Source* s, const vob_event_rec_t& e) {
  uint32_t type = 0, branch = 0;
  switch (e.mtype) {
    case 3:
    case 6:
    case 8:
      return vob_ver_get_branch(s->vob, e.obj, &branch) == 0 &&
             vob_obj_get_type(s->vob, branch, &type) == 0 && type == s->brtype;
    case 11:
      return vob_obj_get_type(s->vob, e.obj, &type) == 0 && type == s->brtype;
    case 14:
      return e.obj == s->brtype;
    default:
      return false;
  }
}

// The name a repository-wide source shows a file-system object under.
std::string vob_wide_name(Source* s, const vob_event_rec_t& e) {
  uint32_t key = e.elem ? e.elem : e.obj;
  auto it = s->table.find(key);
  if (it != s->table.end()) return it->second;
  char pn[kPname];
  std::string name;
  if (cmd_utl_get_vob_ext_pname(s->operand.c_str(), s->vob, key, 1, 1, sizeof pn, pn) == 0) {
    name = pn;
    size_t mark = name.find(TBS_VER_EXT_MARK);
    if (mark != std::string::npos) name.resize(mark);
  } else {
    name = cmd__msg_text(MSG_NO_NAME);
    while (!name.empty() && name.back() == '\n') name.pop_back();
  }
  s->table[key] = name;
  return name;
}

enum Verdict { ACCEPT, REJECT, SCAN_OVER };

Verdict screen(Scan* scan, Source* s, const vob_event_rec_t& e, const std::string& user,
               std::string* name, bool* named) {
  Traced t("lsh_screen_event");
  cmd_lshistory_args_t* a = scan->args;
  Verdict v = ACCEPT;
  *named = true;
  if (a->last > 0) {
    bool all_done = true;
    for (auto& x : scan->sources) all_done = all_done && x->done;
    if (all_done) return SCAN_OVER;
  }
  if (scan->since && e.time < scan->since) return SCAN_OVER;
  if (!a->minor && (e.kind == 0 || e.kind == 7 || (e.kind == 6 && e.mtype != CMD_MT_VOB)))
    v = REJECT;
  if (v == ACCEPT && s->kind == SRC_FILTERED && is_fs_kind(e.mtype)) {
    auto it = s->table.find(e.elem ? e.elem : e.obj);
    if (it == s->table.end()) it = s->table.find(e.obj);
    if (it == s->table.end())
      v = REJECT;
    else
      *name = it->second;
  }
  if (v == ACCEPT && a->user && user != a->user) v = REJECT;
  if (v == ACCEPT && s->kind == SRC_OBJ) {
    if (s->brtype && !(e.mtype == CMD_MT_BRANCH_TYPE && e.obj == s->brtype)) v = REJECT;
    *name = s->name;
  } else if (v == ACCEPT) {
    if (e.kind == VOB_EVKIND_CREATE && s->prev_co && e.obj == s->prev_co) v = REJECT;
    if (v == ACCEPT && a->nco && e.kind == VOB_EVKIND_CHECKOUT) v = REJECT;
    if (v == ACCEPT && s->brtype && !on_branch_type(s, e)) v = REJECT;
    if (v == ACCEPT && s->kind == SRC_ELEM) {
      *name = s->name;
    } else if (v == ACCEPT && (s->kind == SRC_VOB || s->kind == SRC_FILTERED)) {
      if (!a->all && !is_fs_kind(e.mtype))
        v = REJECT;
      else if (a->all && e.mtype == CMD_MT_DO)
        v = REJECT;
      else if (is_fs_kind(e.mtype) && s->kind == SRC_VOB)
        *name = vob_wide_name(s, e);
      else if (s->kind == SRC_FILTERED && !is_fs_kind(e.mtype))
        v = REJECT;
      else if (!is_fs_kind(e.mtype))
        *named = false;
    }
  }
  s->prev_co = e.kind == VOB_EVKIND_CHECKOUT ? e.obj : 0;
  return v;
}

int next_event(cmd_lshistory_args_t* a, cmd_scan_t** handle, const char** name,
               vob_vob_h_t_struct** vob, const cmd_lshistory_slot_t** slot, cmd_event_rec_t* info) {
  Traced t("cmd_lshistory_next_event");
  if (name) *name = nullptr;
  if (vob) *vob = nullptr;
  if (slot) *slot = nullptr;
  Scan* scan = state_of(*handle);
  if (!scan) {
    scan = new Scan;
    scan->args = a;
    scan->area = stg_create_area(0);
    *handle = &(new Handle{{scan_end}, scan})->base;
    if (a->avobs || a->all) a->local = 1;
    if (Starter{scan, a, {}}.run() != 0) {
      cmd_lshistory_end_scan(handle);
      return kFailed;
    }
  }
  if (a->avobs || a->all) a->local = 1;
  if (scan->info_area) {
    stg_free_area(scan->info_area);
    scan->info_area = nullptr;
  }
  for (;;) {
    for (auto& s : scan->sources)
      if (!s->done && !s->has_event()) fill(scan, s.get());
    Source* best = nullptr;
    size_t best_i = 0;
    for (size_t i = 0; i < scan->sources.size(); ++i) {
      Source* s = scan->sources[i].get();
      if (s->done && !s->has_event()) continue;
      if (!s->has_event()) continue;
      const vob_event_rec_t& e = s->current();
      if (!best || e.time > best->current().time ||
          (e.time == best->current().time && e.event > best->current().event)) {
        best = s;
        best_i = i;
      }
    }
    if (!best) {
      int st = scan->failed ? kFailed : 0;
      cmd_lshistory_end_scan(handle);
      return st;
    }
    vob_event_rec_t e = best->current();
    std::string user;
    stg_area_t area = stg_create_area(0);
    vob_event_t stored{};
    bool have_info = false;
    if (a->user || info) {
      if (best->kind == SRC_OBJ) {
        user = best->users[static_cast<size_t>(best->next)];
      }
      have_info = vob_event_get_info(best->vob, e.event, area, &stored) == 0;
      if (have_info && best->kind != SRC_OBJ) user = stored.login ? stored.login : "";
    }
    best->next++;
    std::string shown;
    bool named = true;
    Verdict v = screen(scan, best, e, user, &shown, &named);
    if (v == SCAN_OVER) {
      stg_free_area(area);
      int st = scan->failed ? kFailed : 0;
      cmd_lshistory_end_scan(handle);
      return st;
    }
    scan->latest = e.time;
    if (v == REJECT) {
      stg_free_area(area);
      continue;
    }
    if (a->last > 0 && ++scan->counts[best_i] >= a->last) {
      // At its limit the source gives nothing more, buffered events included.
      best->done = true;
      best->fetched = best->next;
    }
    scan->out.event = e;
    scan->out_name = shown;
    if (name) *name = named ? scan->out_name.c_str() : nullptr;
    if (vob) *vob = best->vob;
    if (slot) *slot = &scan->out;
    scan->info_area = area;
    if (info) {
      if (have_info)
        cmd_event_from_stored(&stored, area, info);
      else
        memset(info, 0, sizeof *info);
    }
    return 0;
  }
}

// ---- the graphical form ----

int graphical(const cmd_lshistory_args_t* a) {
  char tool[kPname];
  if (ks_product_tool_dir("tolvhistory", tool, sizeof tool) != 0) return kFailed;
  std::vector<std::string> args;
  auto flag = [&](int on, const char* text) {
    if (on) args.emplace_back(text);
  };
  flag(a->nopreferences, "-nopreferences");
  flag(a->minor, "-minor");
  flag(a->nco, "-nco");
  if (a->since) args.insert(args.end(), {"-since", a->since});
  if (a->user) args.insert(args.end(), {"-user", a->user});
  if (a->brtype) args.insert(args.end(), {"-branch", a->brtype});
  flag(a->recurse, "-recurse");
  flag(a->directory, "-directory");
  flag(a->all, "-all");
  flag(a->avobs, "-avobs");
  flag(a->local, "-local");
  flag(a->pname, "-pname");
  for (int i = 0; i < a->pnames.count; ++i) args.emplace_back(a->pnames.vec[i]);
  std::vector<const char*> argv{tool};
  for (const auto& w : args) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  int status = 0;
  if (sysutl_invokev_redirect(argv.data(), &status) != 0 || status != 0) return kFailed;
  return 0;
}

// The name an event is printed under: a version or branch event shows
// the element's pathname extended with its version or branch; 1 when the
// name is final, 0 when the printer is to extend it (elements) or keeps it
// plain (checkouts).
int shown_name(vob_vob_h_t_struct* vob, const vob_event_rec_t& e, const char* name,
               std::string* out) {
  if (!name) return 0;
  std::string base = name;
  size_t mark = base.find(TBS_VER_EXT_MARK);
  if (mark != std::string::npos) base.resize(mark);
  *out = base;
  if (e.kind == VOB_EVKIND_CHECKOUT) return 0;
  char id[kPname];
  int st = 1;
  if (cmd_mtype_is_version(e.mtype))
    st = vob_ver_get_idstr(vob, e.obj, sizeof id, id);
  else if (e.mtype == CMD_MT_BRANCH)
    st = vob_branch_get_pname(vob, e.obj, sizeof id, id);
  if (st != 0) return 0;
  *out = base + TBS_VER_EXT_MARK + id;
  return 1;
}

int lshistory_run(cmd_lshistory_args_t* a) {
  if (a->graphical) return graphical(a);
  if (a->avobs && a->pnames.count > 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CONFLICT, "-avobs",
                      a->pnames.vec[0]);
    return kFailed;
  }
  if (a->all || a->avobs) a->local = 1;
  cmd_scan_t* scan = nullptr;
  int status = 0;
  for (;;) {
    const char* name = nullptr;
    vob_vob_h_t_struct* vob = nullptr;
    const cmd_lshistory_slot_t* slot = nullptr;
    cmd_event_rec_t info{};
    status = next_event(a, &scan, &name, &vob, &slot, &info);
    if (status != 0 || !scan) break;
    if (!slot) continue;
    if (a->eventid) {
      char id[32];
      snprintf(id, sizeof id, "%u", slot->event.event);
      imsg_print(2, cmd__cat(), MSG_EVENT_ID, id);
    }
    int form = a->format.form;
    std::string shown;
    int final = shown_name(vob, slot->event, name, &shown);
    cmd_utl_print_event(vob, slot->event.obj, slot->event.mtype, a->local,
                        name ? shown.c_str() : nullptr, final, nullptr, 0, &info, form,
                        a->format.fmt, form == CMD_FORMAT_LONG ? 8 : 0, nullptr);
  }
  cmd_lshistory_end_scan(&scan);
  return status;
}

}  // namespace

extern "C" {

int cmd_lshistory(cmd_lshistory_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_lshistory", "lib/cmd/cmd_lshistory");
  Traced t("cmd_lshistory");
  int st = lshistory_run(args);
  vob_ob_end_reads();
  return st;
}

int cmd_lshistory_next_event(cmd_lshistory_args_t* args, cmd_scan_t** scan, const char** name,
                             vob_vob_h_t_struct** vob, const cmd_lshistory_slot_t** slot,
                             cmd_event_rec_t* info) {
  if (!args || !scan) return CMD_INT_ERROR("cmd_lshistory_next_event", "lib/cmd/cmd_lshistory");
  return next_event(args, scan, name, vob, slot, info);
}

int cmd_lshistory_end_scan(cmd_scan_t** scan) {
  if (!scan || !*scan) return 0;
  scan_end(*scan);
  *scan = nullptr;
  return 0;
}

int64_t cmd_lshistory_earliest_time(const cmd_scan_t* scan) {
  const Scan* s = state_of(scan);
  return s ? s->earliest : 0;
}

int64_t cmd_lshistory_latest_time(const cmd_scan_t* scan) {
  const Scan* s = state_of(scan);
  return s ? s->latest : 0;
}

}  // extern "C"
