// cmd_utl_merge.cpp - the merge set-up: the target, the contributors and
// their versions, ranges to insert or delete, directory merges, existing
// merge arrows and the base contributor.
#include "cmd/cmd_utl_session.h"
#include "cmd_merge_int.h"
#include "cmd_utl_int.h"
#include "ks/strutl.h"
#include "os/watch.h"

#include "vob/vob_ver.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

constexpr int kFailed = 1001;
constexpr int kNone = 1002;
constexpr int kNoRoom = 1072;
constexpr size_t kPname = CMD_MERGE_PNAME_SIZE;

enum {
  MSG_NO_ARROW_FROM = 83,
  MSG_NO_ARROWS = 84,
  MSG_TARGET_NOT_VERSION = 85,
  MSG_TARGET_REQUIRED = 86,
  MSG_CONTRIBUTORS_REQUIRED = 87,
  MSG_ARROW_REMOVED = 161,
  MSG_ARROW_NOT_REMOVED = 162,
  MSG_NOT_NEEDED = 255,
  MSG_ARROW_EXISTS = 354,
  MSG_ARROW_INFLUENCES = 373,
  MSG_NOT_A_VERSION_RESULT = 431,
  MSG_DIR_BUT_NOT = 448,
  MSG_SAME_FILE_TYPE = 449,
  MSG_OUT_FOR_DIR = 450,
  MSG_DIR_ACROSS_VOBS = 451,
  MSG_NO_PRED = 457,
  MSG_ALL_SAME = 466,
  MSG_SAME_ELEMENT = 491,
  MSG_ANC_UNKNOWN = 493,
  MSG_MUST_NOT_BE_ANC = 494,
  MSG_MUST_BE_ANC = 495,
  MSG_TO_REQUIRED = 544,
  MSG_REDIRECTING = 640,
  MSG_CANNOT_MERGE_TO = 641,
  MSG_DIR_NOT_CHECKED_OUT = 642,
  MSG_ELEM_VERSION_NOT_FOUND = 227,
  MSG_NO_DO_MERGE = 991
};

int fail(int msg, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_ERROR, cmd__cat(), msg, a, b);
  return kFailed;
}

bool is_version_kind(vob_mtype_t k) {
  return k == CMD_MERGE_NSDIR_VERSION || k == CMD_MERGE_DO_VERSION || k == CMD_MERGE_VERSION;
}

void put(char* slot, const char* text) {
  size_t n = strnlen(text ? text : "", kPname - 1);
  memcpy(slot, text ? text : "", n);
  slot[n] = '\0';
}

struct resolved {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0;
  uint32_t elem = 0;
  vob_mtype_t kind = 0;
  char name[256] = {};
};

int resolve(const char* text, int quiet, resolved* r) {
  return cmd__merge_resolve(text, quiet, 1, &r->vob, &r->dbid, &r->elem, &r->kind, sizeof r->name,
                            r->name);
}

thread_local cmd__merge_names* t_merge_names = nullptr;

struct given_target {
  std::string name;
  cmd__merge_names::known k;
  uint32_t lca_from = 0, lca = 0;
  cmd__merge_given::more m;
};
thread_local given_target* t_given = nullptr;

}  // namespace

cmd__merge_names::cmd__merge_names() : outer(t_merge_names) {
  t_merge_names = this;
  os_watch_hold();
  // A given resolution serves one scope only.
  if (given_target* g = t_given) {
    t_given = nullptr;
    names[g->name] = g->k;
    given = true;
    if (g->lca_from && g->lca) {
      lca_from = g->lca_from;
      lca_to = g->k.dbid;
      lca = g->lca;
    }
    eltype = g->m.eltype;
    eltype_merge = g->m.eltype_merge;
    given_name = g->name;
    view_tag = std::move(g->m.view_tag);
    from_id = std::move(g->m.from_id);
    from_ver = g->m.from_ver;
    delete g;
  }
}

cmd__merge_given::cmd__merge_given(const char* name, const cmd__merge_names::known& k,
                                   uint32_t lca_from, uint32_t lca, more m) {
  delete t_given;
  t_given = name ? new given_target{name, k, lca_from, lca, std::move(m)} : nullptr;
}

cmd__merge_given::~cmd__merge_given() {
  delete t_given;
  t_given = nullptr;
}

void cmd__merge_learn_version(const char* name, const char* target, uint32_t ver) {
  cmd__merge_names* scope = t_merge_names;
  if (!scope || !scope->given || !name || !target) return;
  auto it = scope->names.find(target);
  if (it == scope->names.end()) return;
  cmd__merge_names::known k = it->second;
  if (vob_obj_get_mtype(k.vob, ver, &k.kind) != 0) return;
  k.dbid = ver;
  scope->names.emplace(name, std::move(k));
}

cmd__merge_names::~cmd__merge_names() {
  end();
}

void cmd__merge_names::end() {
  if (!open) return;
  open = false;
  if (t_merge_names == this) t_merge_names = outer;
  names.clear();
  os_watch_release();
}

int cmd__merge_resolve(const char* name, int quiet, int pnames_ok, vob_vob_h_t_struct** vob,
                       uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind, size_t pname_size,
                       char* pname) {
  cmd__merge_names* scope = t_merge_names;
  if (!scope || !name || !vob || !dbid || !elem || !kind || !pname || pname_size == 0)
    return cmd_resolve_obj_long(name, quiet, pnames_ok, vob, dbid, elem, kind, pname_size, pname);
  auto it = scope->names.find(name);
  if (it != scope->names.end()) {
    const cmd__merge_names::known& k = it->second;
    *vob = k.vob;
    *dbid = k.dbid;
    *elem = k.elem;
    *kind = k.kind;
    if (k.named) strutl_cpy_buf(pname, pname_size, k.pname.c_str());
    return 0;
  }
  // The resolution's pathname in a room of its own, as large as the one it
  // is copied from, so a later caller's room is filled as its own would be.
  // The first byte tells whether the resolution wrote it at all.
  char own[1024];
  own[0] = '\x01';
  int st = cmd_resolve_obj_long(name, quiet, pnames_ok, vob, dbid, elem, kind, sizeof own, own);
  if (st != 0) return st;
  const bool named = own[0] != '\x01';
  if (named) strutl_cpy_buf(pname, pname_size, own);
  // Only objects of a repository: what quiet and pnames_ok change is how a
  // name of none is answered.
  if (*vob && *dbid && *kind != CMD_MT_VIEW_PVT)
    scope->names[name] = {*vob,  *dbid, *elem,
                          *kind, named, named ? std::string(own) : std::string()};
  return 0;
}

extern "C" {

int cmd_utl_setup_merge(const cmd_merge_args_t* rec, const char* comment, int /*ignored*/,
                        vob_vob_h_t_struct** out_vob, uint32_t* out_elem, char* out_base_pname,
                        uint32_t* out_base_ver, int capacity, int* out_count, char* pnames,
                        int* out_ver_count, uint32_t* vers, int* out_dir, int* out_arrows,
                        int* out_target_co) {
  if (!rec || !out_vob || !out_elem || !out_base_pname || !out_base_ver || !out_count || !pnames ||
      !out_ver_count || !vers || !out_dir || !out_arrows || !out_target_co || capacity < 0)
    return CMD_INT_ERROR("cmd_utl_setup_merge", "lib/cmd/cmd_utl_merge");
  // 1. Clear every output.
  *out_vob = nullptr;
  *out_elem = 0;
  *out_base_ver = 0;
  out_base_pname[0] = '\0';
  *out_count = *out_ver_count = *out_dir = *out_arrows = *out_target_co = 0;
  for (int i = 0; i < capacity; ++i) {
    pnames[static_cast<size_t>(i) * kPname] = '\0';
    vers[i] = 0;
  }
  auto slot = [&](int i) { return pnames + static_cast<size_t>(i) * kPname; };
  const int nops = rec->contributors.count;
  char* const* ops = rec->contributors.vec;
  const char* to = rec->to;
  const bool arrows_requested =
      to && !rec->narrows && !rec->insert && !rec->delete_ && (!rec->base || rec->spare1);
  bool dir_merge = false;
  vob_vob_h_t_struct* dir_vob = nullptr;
  int count = nops;
  std::string label = nops > 0 && ops[0] ? ops[0] : "";
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0;
  uint32_t target = 0;
  int target_co = 0;
  char target_tag[256] = "";
  resolved tgt;

  // 2. The target.
  if (to) {
    if (int st = resolve(to, 0, &tgt)) return st;
    if (tgt.kind == CMD_MERGE_NSDIR_VERSION) {
      dir_merge = true;
      dir_vob = tgt.vob;
    } else if (tgt.kind != CMD_MERGE_DO_VERSION && tgt.kind != CMD_MERGE_VERSION) {
      return fail(MSG_TARGET_NOT_VERSION, to);
    }
    if (int st = vob_ver_is_checked_out(tgt.vob, tgt.dbid, &target_co)) return st;
    if (tgt.kind == CMD_MERGE_DO_VERSION && !target_co && !rec->ndata) return fail(MSG_NO_DO_MERGE);
    if (dir_merge && !target_co && !rec->ndata) return fail(MSG_DIR_NOT_CHECKED_OUT, to);
    if (!dir_merge && !target_co && !rec->ndata && arrows_requested) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_REDIRECTING, to);
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NOT_A_VERSION_RESULT);
      return fail(MSG_CANNOT_MERGE_TO, to);
    }
    vob = tgt.vob;
    elem = tgt.elem;
    target = tgt.dbid;
    label = tgt.name;
    const cmd__merge_names* scope = t_merge_names;
    if (scope && scope->open && scope->given && scope->given_name == to &&
        !scope->view_tag.empty() && scope->view_tag.size() < sizeof target_tag)
      memcpy(target_tag, scope->view_tag.c_str(), scope->view_tag.size() + 1);
    else if (cmd_utl_get_view_tag(to, 0, sizeof target_tag, target_tag) != 0)
      target_tag[0] = '\0';
  } else if (rec->version) {
    return fail(MSG_TARGET_REQUIRED, label.c_str());
  }

  // 3. The operands.
  int nvers = 0;
  int versions_for_all = 1;
  for (int j = 0; j < nops; ++j) {
    if (j >= capacity) return kNoRoom;
    const char* op = ops[j] ? ops[j] : "";
    uint32_t ver = 0;
    if (rec->version) {
      const cmd__merge_names* scope = t_merge_names;
      const bool known = scope && scope->open && scope->given && scope->from_ver &&
                         scope->given_name == (to ? to : "") && scope->from_id == op &&
                         vob == tgt.vob && elem == tgt.elem;
      int st = known ? 0 : vob_elem_idstr_to_version(vob, elem, op, &ver);
      if (known) ver = scope->from_ver;
      if (st == kNone) return fail(MSG_ELEM_VERSION_NOT_FOUND, tgt.name, op);
      if (st) return st;
      if ((st = vob_obj_to_pname(vob, ver, target_tag, kPname, slot(j)))) return st;
      if (target_tag[0]) cmd__merge_learn_version(slot(j), to, ver);
      vers[nvers++] = ver;
      continue;
    }
    put(slot(j), op);
    resolved r;
    bool recorded = false;
    if (resolve(op, 1, &r) == 0 && is_version_kind(r.kind)) {
      uint32_t ver_elem = 0;
      if (int st = vob_ver_get_elem(r.vob, r.dbid, &ver_elem)) return st;
      if (to) {
        if (ver_elem != elem || r.vob != vob) return fail(MSG_SAME_ELEMENT, op);
        recorded = true;
      } else if (!vob) {
        vob = r.vob;
        elem = ver_elem;
        recorded = true;
      } else {
        recorded = ver_elem == elem && r.vob == vob;
      }
      if (recorded) vers[nvers++] = r.dbid;
    }
    if (!recorded) {
      versions_for_all = 0;
      if (arrows_requested) {
        if (rec->ndata) return fail(MSG_NO_ARROW_FROM, op);
        imsg_print(IMSG_WARNING, cmd__cat(), MSG_NO_ARROW_FROM, op);
      }
    }
  }

  // 4. Ranges.
  uint32_t base = 0;
  std::string base_pname;
  bool base_fixed = false;
  if (rec->insert || rec->delete_) {
    if (!to) return fail(MSG_TO_REQUIRED);
    if (nops < 1) return fail(MSG_CONTRIBUTORS_REQUIRED);
    // Selectors were resolved above; their pathnames need not resolve
    // again (a snapshot view has no version-extended names).
    auto range_end = [&](int i, resolved* r) {
      if (!rec->version) return resolve(slot(i), 0, r);
      r->vob = vob;
      r->dbid = vers[i];
      r->elem = elem;
      return 0;
    };
    resolved first, last;
    if (int st = range_end(0, &first)) return st;
    last = first;
    std::string last_text = slot(0);
    if (nops >= 2) {
      if (int st = range_end(1, &last)) return st;
      last_text = slot(1);
      int anc = 0;
      if (int st = vob_ver_is_anc_ver(vob, first.dbid, last.dbid, &anc)) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_ANC_UNKNOWN, slot(0), slot(1));
        return st;
      }
      if (!anc) return fail(MSG_MUST_BE_ANC, slot(0), slot(1));
    }
    int anc = 0;
    if (int st = vob_ver_is_anc_ver(vob, first.dbid, target, &anc)) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_ANC_UNKNOWN, slot(0), to);
      return st;
    }
    if (rec->insert && anc) return fail(MSG_MUST_NOT_BE_ANC, slot(0), to);
    if (rec->delete_ && !anc) return fail(MSG_MUST_BE_ANC, last_text.c_str(), to);
    uint32_t pred = 0;
    int st = vob_ver_get_pred_ver(vob, first.dbid, &pred);
    if (st && st != kNone) return st;
    if (!pred) return fail(MSG_NO_PRED, slot(0));
    char pred_pname[kPname];
    if ((st = cmd_utl_get_vob_ext_pname(slot(0), vob, pred, 0, 1, sizeof pred_pname, pred_pname)))
      return st;
    if (rec->insert) {
      base = pred;
      base_pname = pred_pname;
      put(slot(0), last_text.c_str());
      vers[0] = last.dbid;
    } else {
      base = last.dbid;
      base_pname = last_text;
      put(slot(0), pred_pname);
      vers[0] = pred;
    }
    for (int i = 1; i < capacity; ++i) {
      slot(i)[0] = '\0';
      vers[i] = 0;
    }
    count = 1;
    nvers = 1;
    base_fixed = true;
  }

  // 5. Kinds of the contributors.
  for (int i = 0; i < count; ++i) {
    resolved r;
    if (resolve(slot(i), 1, &r) != 0) continue;
    const bool is_dir = r.kind == CMD_MERGE_NSDIR_VERSION;
    if (!to && i == 0 && is_dir) {
      dir_merge = true;
      dir_vob = r.vob;
    }
    const char* first = to ? to : slot(0);
    if (dir_merge && !is_dir) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_SAME_FILE_TYPE);
      return fail(MSG_DIR_BUT_NOT, first, slot(i));
    }
    if (dir_merge && r.vob != dir_vob) return fail(MSG_DIR_ACROSS_VOBS);
    if (!dir_merge && is_dir) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_SAME_FILE_TYPE);
      return fail(MSG_DIR_BUT_NOT, slot(i), first);
    }
  }

  // 6, 7.
  if (rec->out && dir_merge) return fail(MSG_OUT_FOR_DIR);
  if (rec->ndata && (!to || nvers == 0)) return fail(MSG_NO_ARROWS, label.c_str());

  // 8. Existing merge arrows.
  if (to && nvers > 0) {
    for (int k = 0; k < nvers; ++k) {
      uint32_t hlink = 0;
      int st = vob_ver_find_merge(vob, vers[k], target, &hlink);
      if (st == kNone) continue;
      if (st) return st;
      char id[1024];
      if (vob_ver_get_idstr(vob, vers[k], sizeof id, id) != 0) strcpy(id, "?");
      if (!arrows_requested) {
        if (!rec->base) imsg_print(IMSG_WARNING, cmd__cat(), MSG_ARROW_INFLUENCES, id, to);
        continue;
      }
      if (!rec->replace) return fail(MSG_ARROW_EXISTS, id, to);
      vob_event_info_t event;
      if ((st = vob_event_info_get_curr(vob, cmd__area(rec->area), &event))) return st;
      event.comment = const_cast<char*>(comment);
      vob_hlink_ref_t ref{vob, hlink};
      if ((st = vob_hlink_delete(&ref, nullptr, target_tag, &event))) {
        imsg_print(IMSG_ERROR, cmd__cat(), MSG_ARROW_NOT_REMOVED, id, to);
        return st;
      }
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_ARROW_REMOVED, id, to);
    }
  }

  // 9. Base and counts.
  if (!rec->ndata) {
    if (!base_fixed) {
      if (rec->base) {
        base_pname = rec->base;
      } else if (versions_for_all && nvers > 0) {
        // The common ancestor of every version, the target's included; the
        // caller's when it searched for the same two.
        std::vector<uint32_t> all(vers, vers + nvers);
        if (target) all.push_back(target);
        uint32_t anc = all[0];
        const cmd__merge_names* scope = t_merge_names;
        const bool known_lca = scope && scope->open && scope->lca && nvers == 1 &&
                               all.size() == 2 && all[0] == scope->lca_from &&
                               all[1] == scope->lca_to;
        if (known_lca) anc = scope->lca;
        for (size_t i = 1; i < all.size() && anc && !known_lca; ++i) {
          uint32_t next = 0;
          int st = vob_ver_find_anc_ver(vob, anc, all[i], &next);
          if (st == kNone) {
            anc = 0;
            break;
          }
          if (st) return st;
          anc = next;
        }
        if (anc) {
          base = anc;
          char tag[256] = "";
          const char* view_of = to ? to : slot(0);
          // The target's view was found above, in the same hold.
          if (to && target_tag[0])
            memcpy(tag, target_tag, sizeof tag);
          else if (cmd_utl_get_view_tag(view_of, 1, sizeof tag, tag) != 0)
            tag[0] = '\0';
          char pn[kPname];
          if (int st = vob_obj_to_pname(vob, anc, tag, sizeof pn, pn)) return st;
          base_pname = pn;
          // The base is the target's element named in the target's view.
          if (to && target_tag[0] && t_merge_names && t_merge_names->open)
            t_merge_names->base_view = tag;
        }
      }
    }
    const int total = nops + (to ? 1 : 0);
    if (total + (base_pname.empty() ? 0 : 1) < 2) return fail(MSG_CONTRIBUTORS_REQUIRED);
    if (base) {
      int same = 0;
      for (int k = 0; k < nvers; ++k) same += vers[k] == base;
      if (same == nvers && (!target || target == base))
        return fail(MSG_ALL_SAME, base_pname.c_str());
      if (total - same <= 1 && !rec->insert && !rec->delete_)
        imsg_print(IMSG_WARNING, cmd__cat(), MSG_NOT_NEEDED, base_pname.c_str());
    }
    if (to) {
      if (count >= capacity) return kNoRoom;
      put(slot(count), to);
      vers[count] = target;
      ++count;
    }
  }

  // 10. The outputs.
  *out_vob = vob;
  *out_elem = elem;
  *out_base_ver = base;
  if (!base_pname.empty()) put(out_base_pname, base_pname.c_str());
  *out_count = count;
  *out_ver_count = nvers;
  *out_dir = dir_merge ? 1 : 0;
  *out_arrows = arrows_requested && nvers > 0 ? 1 : 0;
  *out_target_co = target_co;
  return 0;
}

}  // extern "C"
