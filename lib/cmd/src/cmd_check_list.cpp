// cmd_check_list.cpp - reserve and unreserve of existing checkouts, the
// checkout listing with its list interface, and the iteration over the
// checkouts of an activity that checkin, uncheckout, reserve and unreserve
// share.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "cmd/cmd_check.h"
#include "cmd/cmd_utl.h"
#include "cmd_check_int.h"
#include "cmd_comment_int.h"
#include "ks/credutl.h"
#include "ks/imsg.h"
#include "ks/sysutl.h"
#include "ks/sysutl_user.h"
#include "tbs/log.h"
#include "tbs/product.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kElemBatch = 8;
constexpr int kVobBatch = 50;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

// ---- reserve and unreserve ----

struct change_args {
  stg_area_t area;
  cmd_str_vec_t* pnames;
  const char* view;  // unreserve -view
  cmd_comment_t* comment;
  bool reserve;
};

// Finds the one checkout of the element held by the view whose storage the
// text names ("host:storage" or the storage alone); its view's tag.
int find_view_ckout(vob_vob_h_t_struct* vob, uint32_t elem, const char* pname, const char* text,
                    uint32_t* branch, char tag[256]) {
  vob_cursor_h_t_struct* cursor = nullptr;
  int matches = 0;
  vob_ckout_info_t found{};
  for (;;) {
    uint32_t vers[kElemBatch];
    int count = 0;
    int st = vob_elem_next_ckouts(vob, elem, nullptr, &cursor, kElemBatch, vers, &count);
    if (st == kNotFound || (st == 0 && count == 0)) break;
    if (st != 0) {
      if (cursor) vob_ob_cursor_close(vob, &cursor);
      return st;
    }
    for (int i = 0; i < count; ++i) {
      vob_ckout_info_t info{};
      if (vob_ver_get_ckout_info(vob, vers[i], &info) != 0) continue;
      char both[1400];
      snprintf(both, sizeof both, "%s:%s", info.view_host, info.view_storage);
      if (strcmp(text, both) == 0 || strcmp(text, info.view_storage) == 0) {
        ++matches;
        found = info;
      }
    }
    if (!cursor) break;
  }
  if (cursor) vob_ob_cursor_close(vob, &cursor);
  if (matches == 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NO_VIEW_CKOUT, pname, text);
    return kFailed;
  }
  if (matches > 1) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_TWO_BRANCHES, pname, text);
    return kFailed;
  }
  *branch = found.branch;
  return cmd_utl_view_uuid_to_tag(&found.view_uuid, 256, tag);
}

int change_impl(change_args* c, int act_kind, bool cact, cmd__act_rec* act_rec) {
  cmd__comment comment;
  if (cmd__comment_begin(c->comment, nullptr, &comment) != 0) return kFailed;
  bool failed = false;
  if (cact) {
    if (comment.mode == CMD_COMMENT_QUERY) {
      act_rec->cq_asked = false;
    }
    act_rec->kind = act_kind;
    if (cmd__ck_current_activity(act_rec) != 0) failed = true;
  }
  for (int i = 0; i < c->pnames->count; ++i) {
    const char* name = c->pnames->vec[i];
    char abs[1024];
    if (!cmd__ck_abs_name(name, abs)) {
      failed = true;
      continue;
    }
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t elem = 0, ckout = 0, branch = 0;
    char pname[1024] = "", tag[256] = "";
    int st =
        cmd_resolve_checkout(abs, c->view ? 1 : 0, 0, &vob, &elem, nullptr, &ckout, 0, sizeof pname,
                             pname, sizeof tag, tag, 0, nullptr, 0, nullptr, nullptr);
    if (st == 0 && c->view)
      st = find_view_ckout(vob, elem, name, c->view, &branch, tag);
    else if (st == 0)
      st = vob_ver_get_branch(vob, ckout, &branch);
    if (st != 0) {
      failed = true;
      continue;
    }
    char each[1200];
    if (imsg_sprintf(each, sizeof each, tbs_cat(), 96, name) < 0) each[0] = '\0';
    const char* text = nullptr;
    cmd__ck_before_prompt();
    if (cmd__comment_for(&comment, each, &text) != 0) return kFailed;
    cmd__comment_remember(text);
    std::string ctext = text ? text : "";
    vob_event_info_t event;
    if (vob_event_info_get_curr(vob, nullptr, &event) != 0) {
      failed = true;
      continue;
    }
    event.comment = text ? ctext.data() : nullptr;
    char bpath[1024] = "";
    if (vob_branch_get_pname(vob, branch, sizeof bpath, bpath) != 0) strcpy(bpath, "?");
    st = c->reserve ? vob_branch_reserve(vob, branch, tag, &event)
                    : vob_branch_unreserve_int(vob, branch, tag, &event);
    if (st == 0) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), c->reserve ? CMD_CK_RESERVED : CMD_CK_UNRESERVED, name,
                 bpath);
    } else {
      imsg_print(IMSG_ERROR, cmd__cat(), c->reserve ? CMD_CK_CANT_RESERVE : CMD_CK_CANT_UNRESERVE,
                 name, bpath);
      failed = true;
    }
  }
  return failed ? kFailed : 0;
}

// ---- collecting checkouts ----

struct collect_state {
  cmd_lscheckout_args_t* args;
  stg_area_t area;
  std::vector<cmd_lsco_rec_t> recs;
  std::vector<std::string> subdirs;
  bool type_found = false;
  bool filter_view = false;
  tbs_uuid_t view_uuid{};
  char view_tag[256] = "";  // the pathname's view: names checkouts in it
  bool have_user = false;
  credutl_sid_t user_sid{};
};

bool uuid_eq(const tbs_uuid_t& a, const tbs_uuid_t& b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

// Whether the checkout passes the filters; its record when it does.
int consider(collect_state* s, vob_vob_h_t_struct* vob, uint32_t ver, uint32_t elem,
             uint32_t brtype, const char* name, bool* keep, cmd_lsco_rec_t* rec) {
  *keep = false;
  cmd_lscheckout_args_t* a = s->args;
  vob_ckout_info_t info{};
  int st = vob_ver_get_ckout_info(vob, ver, &info);
  if (st != 0) return st;
  if (s->filter_view && !uuid_eq(info.view_uuid, s->view_uuid)) return 0;
  if (!a->areplicas) {
    int replicated = 0;
    uint32_t mine = 0, master = 0;
    if (vob_ob_is_replicated(vob, &replicated) == 0 && replicated &&
        vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &mine) == 0 &&
        vob_ver_ckout_get_master(vob, ver, &master) == 0 && master != mine)
      return 0;
  }
  vob_event_t ev{};
  st = vob_obj_find_event(vob, ver, VOB_EVKIND_CHECKOUT, s->area, &ev);
  if (st == kNotFound) return 0;
  if (st != 0) return st;
  if (s->have_user) {
    vob_fstat_db_t fst{};
    bool mine = false;
    if (vob_obj_get_stored_fstat_db(vob, ver, &fst) == 0 && fst.owner[0])
      mine = credutl_sid_eq(fst.owner, s->user_sid.bytes) == 1;
    else
      mine = ev.login && strcmp(ev.login, a->user) == 0;
    if (!mine) return 0;
  }
  if (brtype) {
    uint32_t t = 0;
    if (vob_obj_get_type(vob, info.branch, &t) != 0 || t != brtype) return 0;
  }
  rec->pname = stg_area_strdup(s->area, name);
  rec->vob = vob;
  rec->elem = elem;
  rec->ckout = info;
  rec->event = ev;
  if (!rec->pname) return CMD_ST_NO_MEMORY;
  *keep = true;
  return 0;
}

int collect_elem(collect_state* s, vob_vob_h_t_struct* vob, uint32_t elem, uint32_t brtype,
                 const char* name) {
  vob_cursor_h_t_struct* cursor = nullptr;
  int st = 0;
  for (;;) {
    uint32_t vers[kElemBatch];
    int count = 0;
    st = vob_elem_next_ckouts(vob, elem, nullptr, &cursor, kElemBatch, vers, &count);
    if (st == kNotFound) st = 0;
    if (st != 0 || count == 0) break;
    for (int i = 0; i < count && st == 0; ++i) {
      cmd_lsco_rec_t rec{};
      bool keep = false;
      st = consider(s, vob, vers[i], elem, brtype, name, &keep, &rec);
      if (keep) s->recs.push_back(rec);
    }
    if (st != 0 || !cursor) break;
  }
  if (cursor) vob_ob_cursor_close(vob, &cursor);
  return st;
}

int collect_vob(collect_state* s, vob_vob_h_t_struct* vob, const char* root, uint32_t brtype) {
  vob_cursor_h_t_struct* cursor = nullptr;
  int st = 0;
  bool failed = false;
  for (;;) {
    uint32_t vers[kVobBatch];
    int count = 0;
    st = vob_ob_next_ckouts(vob, nullptr, &cursor, kVobBatch, vers, &count);
    if (st == kNotFound) st = 0;
    if (st != 0 || count == 0) break;
    for (int i = 0; i < count; ++i) {
      uint32_t elem = 0;
      if (vob_ver_get_elem(vob, vers[i], &elem) != 0) {
        if (s->args->user) failed = true;
        continue;
      }
      char name[1024];
      if (vob_obj_to_pname_flags(vob, elem, s->view_tag, 773, sizeof name, name) != 0) {
        char none[256];
        if (imsg_sprintf(none, sizeof none, cmd__cat(), CMD_CK_NO_NAME) < 0) none[0] = '\0';
        std::string n = std::string(root) + "/" + none;
        if (n.size() >= sizeof name) {
          failed = true;
          continue;
        }
        memcpy(name, n.c_str(), n.size() + 1);
      }
      tbs_strip_ver_ext_chars(name);
      cmd_lsco_rec_t rec{};
      bool keep = false;
      if (consider(s, vob, vers[i], elem, brtype, name, &keep, &rec) != 0) failed = true;
      if (keep) s->recs.push_back(rec);
    }
    if (!cursor) break;
  }
  if (cursor) vob_ob_cursor_close(vob, &cursor);
  if (st != 0) return st;
  return failed ? kFailed : 0;
}

// Whether a subdirectory found in the repository directory is there to walk
// into: a snapshot view that does not load the name (its load rules take
// other parts of the repository) has nothing under it to list.  A name in
// no copy area, or one the view cannot answer for, is walked, so that its
// own error shows.
bool view_has_subdir(const std::string& pname) {
  int st = view_ws_lookup_pn(pname.c_str(), 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  return st != VIEW_ST_NO_FILE;
}

int collect(collect_state* s, const char* pname, int quiet) {
  cmd_lscheckout_args_t* a = s->args;
  if (strlen(pname) >= kCkNameSlot) {
    cmd__ck_name_too_long(pname);
    return kFailed;
  }
  if (a->cview) {
    char host[256], stg[1024];
    if (cmd_utl_get_view_info(a->avobs ? nullptr : pname, 0, 0, nullptr, sizeof host, host,
                              sizeof stg, stg, 0, nullptr, &s->view_uuid) != 0) {
      if (a->avobs) imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_SET_VIEW, "no view");
      return kFailed;
    }
    s->filter_view = true;
  }
  if (cmd_utl_get_view_tag(pname, 1, sizeof s->view_tag, s->view_tag) != 0) s->view_tag[0] = '\0';
  if (a->user && !s->have_user) {
    if (sysutl_user_to_usid(a->user, 0, &s->user_sid) != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED, "sysutl_user_to_usid",
                        a->user);
      return kFailed;
    }
    s->have_user = true;
  }
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t obj = 0, elem = 0;
  vob_mtype_t kind = 0;
  char rpname[1024] = "";
  int st = cmd_resolve_obj_long(pname, 1, 1, &vob, &obj, &elem, &kind, sizeof rpname, rpname);
  if (st == kNotFound ||
      (st == 0 && (kind == CMD_MT_DO || kind == CMD_MT_VIEW_DO || kind == CMD_MT_NSHAREABLE_DO))) {
    if (vob_resolve_elem(pname, 0, &vob, &elem) == 0) {
      obj = elem;
      vob_obj_get_mtype(vob, elem, &kind);
      st = 0;
    }
  }
  if (st != 0 || !vob) {
    if (!quiet) imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NOT_ELEM, pname);
    return kFailed;
  }
  uint32_t brtype = 0;
  if (a->brtype) {
    // "name" or "brtype:name[@repository]"; only this repository's type
    // counts here.
    vob_objsel_kind_t k = 0;
    char tname[1024] = "", tvob[1024] = "";
    if (vob_utl_parse_objsel(a->brtype, 0, &k, tname, sizeof tname, tvob, sizeof tvob) != 0 ||
        !tname[0])
      snprintf(tname, sizeof tname, "%s", a->brtype);
    if (vob_resolve_type(vob, CMD_MT_BRANCH_TYPE, tname, 0, 0, &brtype) != 0)
      return 0;  // the type is not there: nothing to list here
    s->type_found = true;
  }
  if (a->all || a->avobs) {
    char root[1024] = "";
    vob_vob_h_t_struct* rv = vob;
    if (a->avobs) {
      snprintf(root, sizeof root, "%s", pname);
    } else if ((st = cmd_utl_get_vobroot_dir(pname, root, &rv)) != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_STAT, pname, tbs_strerror(st));
      return kFailed;
    }
    return collect_vob(s, rv ? rv : vob, root, brtype);
  }
  if (kind == CMD_MT_NSDIR_VERSION && !a->directory) {
    cmd_nsdir_entry_t* entries = nullptr;
    vob_mtype_t* kinds = nullptr;
    int count = 0;
    if ((st = cmd_utl_read_nsdir(vob, obj, pname, 1, s->area, &entries, &kinds, &count)) != 0)
      return st;
    std::string dir = pname;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    for (int i = 0; i < count; ++i) {
      if (kinds[i] != CMD_MT_NSDIR_ELEM && kinds[i] != CMD_MT_FILE_ELEM) continue;
      // Entries of the working directory go by their own names.
      std::string child = dir == "."   ? std::string(entries[i].name)
                          : dir == "/" ? "/" + std::string(entries[i].name)
                                       : dir + "/" + entries[i].name;
      if ((st = collect_elem(s, vob, entries[i].dbid, brtype, child.c_str())) != 0) return st;
      if (a->recurse && kinds[i] == CMD_MT_NSDIR_ELEM && view_has_subdir(child))
        s->subdirs.push_back(entries[i].name);
    }
    if (imsg_should_trace("cmd", 2))
      imsg_print(IMSG_TRACE, nullptr, -1,
                 "cmd_lsch_get_list(numckouts) %zu\ncmd_lsch_get_list(numsubdirs) %zu\n",
                 s->recs.size(), s->subdirs.size());
    return 0;
  }
  if (!elem) {
    if (!quiet) imsg_print(IMSG_ERROR, cmd__cat(), CMD_CK_NOT_ELEM, pname);
    return kFailed;
  }
  return collect_elem(s, vob, elem, brtype, pname);
}

int get_list(cmd_lscheckout_args_t* a, const char* pname, int quiet, stg_area_t area,
             cmd_lsco_rec_t** recs, int* count, char*** subdirs, int* nsubdirs, bool* type_found) {
  collect_state s;
  s.args = a;
  s.area = area;
  int st = collect(&s, pname, quiet);
  if (type_found) *type_found = s.type_found;
  *recs = nullptr;
  *count = 0;
  if (subdirs) *subdirs = nullptr;
  if (nsubdirs) *nsubdirs = 0;
  if (!s.recs.empty()) {
    auto* out =
        static_cast<cmd_lsco_rec_t*>(stg_alloc(area, sizeof(cmd_lsco_rec_t) * s.recs.size()));
    if (!out) return CMD_ST_NO_MEMORY;
    memcpy(out, s.recs.data(), sizeof(cmd_lsco_rec_t) * s.recs.size());
    *recs = out;
    *count = static_cast<int>(s.recs.size());
  }
  if (subdirs && !s.subdirs.empty()) {
    auto** names = static_cast<char**>(stg_alloc(area, sizeof(char*) * s.subdirs.size()));
    if (!names) return CMD_ST_NO_MEMORY;
    for (size_t i = 0; i < s.subdirs.size(); ++i)
      names[i] = stg_area_strdup(area, s.subdirs[i].c_str());
    *subdirs = names;
    *nsubdirs = static_cast<int>(s.subdirs.size());
  }
  return st;
}

// Lists one pathname (and, with -recurse, its subdirectories depth first).
int list_pname(cmd_lscheckout_args_t* a, const std::string& pname, bool* type_found) {
  stg_area_t area = stg_create_area(4000);
  if (!area) return CMD_ST_NO_MEMORY;
  cmd_lsco_rec_t* recs = nullptr;
  char** subdirs = nullptr;
  int count = 0, nsub = 0;
  bool found = false;
  int st = get_list(a, pname.c_str(), 0, area, &recs, &count, &subdirs, &nsub, &found);
  if (found) *type_found = true;
  char heading[64];
  if (imsg_sprintf(heading, sizeof heading, cmd__cat(), CMD_CK_ATTACHED) < 0) heading[0] = '\0';
  for (int i = 0; i < count; ++i) {
    cmd_event_rec_t ev;
    cmd_event_from_stored(&recs[i].event, area, &ev);
    cmd_utl_print_event(recs[i].vob, recs[i].ckout.ver, CMD_MT_VERSION, 0, recs[i].pname, 1,
                        recs[i].pname, 0, &ev, a->format.form, a->format.fmt, 0, nullptr);
    if (a->format.form == CMD_FORMAT_DEFAULT || a->format.form == CMD_FORMAT_LONG)
      cmd_utl_print_activities_of_ver(recs[i].vob, recs[i].ckout.ver, 0, heading, 2, 4);
  }
  std::vector<std::string> subs;
  for (int i = 0; i < nsub; ++i)
    subs.push_back(pname == "."   ? std::string(subdirs[i])
                   : pname == "/" ? "/" + std::string(subdirs[i])
                                  : pname + "/" + subdirs[i]);
  stg_free_area(area);
  bool failed = st != 0;
  for (const auto& sub : subs)
    if (list_pname(a, sub, type_found) != 0) failed = true;
  return failed ? kFailed : 0;
}

// The graphical listing: the find-checkouts tool of the product's tool
// directory, started with an argument vector (no shell sees the name).
int lsco_graphical(const cmd_lscheckout_args_t* a) {
  char prog[1024];
  if (tbs_product_tool_dir("tolvfindco", prog, sizeof prog) != 0) return kFailed;
  std::string operand = a->pnames.count > 0 ? a->pnames.vec[0] : ".";
  const char* argv[] = {prog, operand.c_str(), nullptr};
  int status = 0;
  if (sysutl_invokev_redirect(argv, &status) != 0 || status != 0) return kFailed;
  return 0;
}

int lscheckout_impl(cmd_lscheckout_args_t* a) {
  if (!a) return kFailed;
  if (a->graphical) return lsco_graphical(a);
  bool failed = false, type_found = false;
  std::vector<std::string> todo;
  if (a->avobs) {
    a->all = 1;
    stg_area_t area = stg_create_area(0);
    char** names = nullptr;
    int count = 0;
    if (cmd_utl_get_avobs(area, 1, &names, &count) == 0)
      for (int i = 0; i < count; ++i) todo.push_back(names[i]);
    else
      failed = true;
    stg_free_area(area);
  } else if (a->pnames.count == 0) {
    if (!a->directory && !a->all) {
      vob_vob_h_t_struct* vob = nullptr;
      uint32_t obj = 0, elem = 0;
      vob_mtype_t kind = 0;
      char rp[1024];
      if (cmd_resolve_obj_long(".", 1, 1, &vob, &obj, &elem, &kind, sizeof rp, rp) == 0 &&
          kind == CMD_MT_NSDIR_VERSION) {
        // The directory's own checkout comes first.
        cmd_lscheckout_args_t own = *a;
        own.directory = 1;
        own.recurse = 0;
        if (list_pname(&own, ".", &type_found) != 0) failed = true;
      }
    }
    todo.push_back(".");
  } else {
    for (int i = 0; i < a->pnames.count; ++i) todo.push_back(a->pnames.vec[i]);
  }
  for (const auto& p : todo)
    if (list_pname(a, p, &type_found) != 0) failed = true;
  if (a->brtype && !type_found) imsg_print(IMSG_WARNING, cmd__cat(), CMD_CK_NO_TYPE, a->brtype);
  return failed ? kFailed : 0;
}

// Calls the command of the record's kind for one pathname.
int run_for(cmd__act_rec* rec, char* pname) {
  char* vec[1] = {pname};
  cmd_str_vec_t one{vec, 1};
  switch (rec->kind) {
    case CMD_ACT_CHECKIN: {
      cmd_checkin_args_t a = rec->ci;
      a.pnames = one;
      a.cact = 0;
      a.from = nullptr;
      return cmd_checkin(&a);
    }
    case CMD_ACT_UNCHECKOUT: {
      cmd_uncheckout_args_t a = rec->unco;
      a.pnames = one;
      a.cact = 0;
      return cmd_uncheckout(&a);
    }
    case CMD_ACT_RESERVE: {
      cmd_reserve_args_t a = rec->res;
      a.pnames = one;
      a.cact = 0;
      return cmd_reserve(&a);
    }
    case CMD_ACT_UNRESERVE: {
      cmd_unreserve_args_t a = rec->unres;
      a.pnames = one;
      a.cact = 0;
      return cmd_unreserve(&a);
    }
    default:
      cmd__int_error("forall_act_checkouts", "lib/cmd/cmd_check", __LINE__);
      return kFailed;
  }
}

cmd_comment_t* record_comment(cmd__act_rec* rec) {
  switch (rec->kind) {
    case CMD_ACT_CHECKIN:
      return &rec->ci.comment;
    case CMD_ACT_RESERVE:
      return &rec->res.comment;
    case CMD_ACT_UNRESERVE:
      return &rec->unres.comment;
    default:
      return nullptr;
  }
}

}  // namespace

int forall_act_checkouts(cmd__act_rec* rec, const char* act_name, vob_vob_h_t_struct* vob,
                         uint32_t activity, const char* view_tag, const char*, const char*,
                         const tbs_uuid_t*) {
  vob_vob_h_t_struct** vobs = nullptr;
  uint32_t* vers = nullptr;
  int count = 0, spare = 0;
  if (vob_utl_get_change_set(vob, activity, view_tag, 0, 0, &vobs, &vers, &count, &spare) != 0)
    return kFailed;
  bool failed = false;
  std::string answer;
  if (count == 0) {
    imsg_print(IMSG_WARNING, cmd__cat(), CMD_CK_ACT_EMPTY, act_name, view_tag);
  } else if (cmd_comment_t* c = record_comment(rec);
             c && c->mode == CMD_COMMENT_QUERY && !rec->cq_asked) {
    // One question for the whole activity; the per-element calls take the
    // answer as their given comment.
    cmd__comment q;
    const char* text = nullptr;
    cmd__ck_before_prompt();
    if (cmd__comment_begin(c, nullptr, &q) != 0 || cmd__comment_for(&q, nullptr, &text) != 0) {
      free(vobs);
      free(vers);
      return kFailed;
    }
    rec->cq_asked = true;
    if (rec->kind == CMD_ACT_CHECKIN) cmd__ck_cq_keep(text);
    answer = text ? text : "";
    c->text = answer.data();
    c->mode = text ? CMD_COMMENT_TEXT : CMD_COMMENT_NONE;
  } else if (c && c->mode == CMD_COMMENT_QUERY && rec->kind == CMD_ACT_CHECKIN) {
    // Asked already in this process: the kept answer serves these too.
    const cmd__ck_cq_answer& kept = cmd__ck_cq();
    answer = kept.text;
    c->text = answer.data();
    c->mode = kept.has ? CMD_COMMENT_TEXT : CMD_COMMENT_NONE;
  }
  for (int i = 0; i < count; ++i) {
    char pname[1024];
    if (vob_obj_to_pname(vobs[i], vers[i], view_tag, sizeof pname, pname) != 0) {
      failed = true;
      continue;
    }
    tbs_strip_ver_ext_chars(pname);
    if (run_for(rec, pname) != 0) failed = true;
  }
  free(vobs);
  free(vers);
  return failed ? kFailed : 0;
}

int cmd__ck_current_activity(cmd__act_rec* rec) {
  char tag[256] = "", host[256] = "", stg[1024] = "";
  tbs_uuid_t uuid{};
  if (cmd_utl_get_view_info(nullptr, 0, sizeof tag, tag, sizeof host, host, sizeof stg, stg, 0,
                            nullptr, &uuid) != 0)
    return kFailed;
  view_handle_t* view = nullptr;
  if (view_get_handle_by_tag(tag, 0, &view) != 0) return kFailed;
  view_free_handle(view);
  // Activities belong to the repositories the view works in; the view's
  // current activity is asked of the repository of the working directory.
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dir = 0;
  if (vob_resolve_nsdir(".", 0, &vob, &dir) != 0) return kFailed;
  uint32_t act = 0;
  int st = vob_utl_view_get_activity(vob, tag, &act);
  if (st == kNotFound) {
    imsg_print(IMSG_WARNING, cmd__cat(), CMD_CK_NO_ACTIVITY, tag);
    return 0;
  }
  if (st != 0) return kFailed;
  char sel[1024];
  if (vob_obj_get_selector(vob, act, sizeof sel, sel) != 0) return kFailed;
  return forall_act_checkouts(rec, sel, vob, act, tag, host, stg, &uuid);
}

extern "C" {

int cmd_reserve(cmd_reserve_args_t* args) {
  cmd__ck_frame frame("cmd_reserve");
  if (!args) return kFailed;
  cmd__act_rec rec;
  rec.res = *args;
  change_args c{args->area, &args->pnames, nullptr, &args->comment, true};
  return change_impl(&c, CMD_ACT_RESERVE, args->cact != 0, &rec);
}

int cmd_unreserve(cmd_unreserve_args_t* args) {
  cmd__ck_frame frame("cmd_unreserve");
  if (!args) return kFailed;
  cmd__act_rec rec;
  rec.unres = *args;
  change_args c{args->area, &args->pnames, args->view, &args->comment, false};
  return change_impl(&c, CMD_ACT_UNRESERVE, args->cact != 0, &rec);
}

int cmd_lscheckout(cmd_lscheckout_args_t* args) {
  cmd__ck_frame frame("cmd_lscheckout");
  return lscheckout_impl(args);
}

int cmd_lscheckout_get_list(cmd_lscheckout_args_t* args, const char* pname, int quiet,
                            cmd_lsco_rec_t** recs, int* count, char*** subdirs, int* nsubdirs) {
  cmd__ck_frame frame("cmd_lscheckout_get_list");
  if (!args || !pname || !recs || !count || !args->area)
    return CMD_INT_ERROR("cmd_lscheckout_get_list", "lib/cmd/cmd_check");
  return get_list(args, pname, quiet, args->area, recs, count, subdirs, nsubdirs, nullptr);
}

}  // extern "C"
