// cmd_hlink.cpp - mkhlink and rmhlink.
//
// An AdminVOB hyperlink names a repository's administration repository; from
// a replicated repository it is only made by the replica that masters the
// repository object, and only to a repository that is replicated as well.
#include <string.h>

#include <string>
#include <vector>

#include "cmd/cmd_meta_args.h"
#include "cmd_comment_int.h"
#include "cmd_create_int.h"
#include "cmd_meta_int.h"
#include "cmd_type_int.h"
#include "cmd_utl_int.h"
#include "ks/clp.h"
#include "ks/imsg.h"
#include "tbs/log.h"
#include "vob/vob_ver.h"

namespace {

constexpr size_t kPath = 1024, kTag = 256;
constexpr int kFailed = CMD_ST_FAIL;
constexpr const char* kAdminVob = "AdminVOB";

bool is_type_selector(vob_objsel_kind_t k) {
  return k == VOB_OBJSEL_ELTYPE || k == VOB_OBJSEL_BRTYPE || k == VOB_OBJSEL_ATTYPE ||
         k == VOB_OBJSEL_HLTYPE || k == VOB_OBJSEL_LBTYPE;
}

bool end_kind_ok(vob_mtype_t k) {
  return (k >= 1 && k <= 3) || (k >= 5 && k <= 9) || (k >= 11 && k <= 18) || k == 20 || k == 24 ||
         k == 25 || (k >= 27 && k <= 44);
}

// One end of the hyperlink: its repository, object and view context.
struct hl_end {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t obj = 0;
  vob_mtype_t kind = 0;
  char tag[kTag] = "";
  char pname[kPath] = "";  // as resolved, for the triggers
};

int resolve_end(const char* text, int pname_flag, hl_end* e) {
  char name[kPath], repo[kPath];
  vob_objsel_kind_t skind = 0;
  int flags = 0;
  bool type_sel = false;
  vob_vob_h_t_struct* tvob = nullptr;
  if (!pname_flag &&
      vob_utl_parse_objsel(text, 0, &skind, name, sizeof name, repo, sizeof repo) == 0 &&
      is_type_selector(skind)) {
    type_sel = true;
    if (vob_resolve_vob(repo[0] ? repo : ".", 0, &tvob) == 0) flags = 1;
  }
  uint32_t elem = 0;
  int st = cmd_resolve_general(text, pname_flag ? 1 : 0, flags, 0, &e->vob, &e->obj, &elem,
                               &e->kind, sizeof e->pname, e->pname, sizeof e->tag, e->tag);
  if (st != 0 && type_sel && tvob) {
    // A global type the repository lacks: its local copy is the end.
    char gname[kPath], grepo[kPath];
    vob_mtype_t okind = 0;
    vob_vob_h_t_struct* gvob = nullptr;
    uint32_t gtype = 0;
    int found = 0;
    if (cmd_utl_find_global_alternate_type(text, skind, sizeof gname, gname, &okind, sizeof grepo,
                                           grepo, &gvob, &gtype, &found) == 0 &&
        found) {
      if (cmd_utl_get_view_tag(".", 1, sizeof e->tag, e->tag) != 0) e->tag[0] = '\0';
      vob_event_info_t ev = cmd__ln_event(tvob, nullptr);
      int made = 0;
      st = vob_dup_copy_type(tvob, gvob, gtype, nullptr, 0, nullptr, &ev, 0, &made, &e->obj);
      if (st == 0) {
        e->vob = tvob;
        e->kind = okind;
      }
    }
  }
  if (st != 0) return st;
  if (!end_kind_ok(e->kind)) return cmd__meta_cant_operate(e->kind, text);
  return 0;
}

// The triggers of a hyperlink operation on each of its ends that an
// element or a type watches, the from end first; for the pre-operation
// ones, the first refusal.
struct hl_triggers {
  std::vector<vob_trig_prep_t*> ends;
  ~hl_triggers() {
    for (auto* p : ends) vob_trig_prep_free(p);
  }
  void add(vob_vob_h_t_struct* vob, uint32_t obj, int op, const char* pn,
           const vob_trig_args_t& args) {
    int watched = 0;
    if (!vob || !obj || vob_trig_watched(vob, op, &watched) != 0 || !watched) return;
    vob_trig_prep_t* p = nullptr;
    if (vob_trig_prepare(vob, obj, op, pn, &args, &p) == 0) ends.push_back(p);
  }
  int fire(int pre) {
    for (auto* p : ends)
      if (int st = vob_trig_fire_prepared(p, pre)) return st;
    return 0;
  }
};

std::string ext_name(vob_vob_h_t_struct* vob, uint32_t obj) {
  char buf[kPath] = "";
  return vob && obj && vob_obj_get_name_ext(vob, obj, sizeof buf, buf) == 0 ? buf : "";
}

// The AdminVOB rule between replicated repositories; 0 to go on.
int check_admin_vob(vob_vob_h_t_struct* from, vob_vob_h_t_struct* to) {
  int replicated = 0;
  int st = vob_ob_is_replicated(from, &replicated);
  if (st != 0 || !replicated) return st;
  uint32_t vobobj = 0, here = 0, master = 0;
  if ((st = vob_ob_get_wk_obj(from, VOB_WKOBJ_VOB, &vobobj)) != 0) return st;
  if ((st = vob_obj_get_master(from, vobobj, 0, &master)) != 0) return st;
  if ((st = vob_ob_get_wk_obj(from, VOB_WKOBJ_THIS_REPLICA, &here)) != 0) return st;
  if (master != here) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_HL_MSG_NOT_MASTER);
    return kFailed;
  }
  int to_replicated = 0;
  if (to && (st = vob_ob_is_replicated(to, &to_replicated)) != 0) return st;
  if (!to_replicated) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_HL_MSG_ADMIN_REPLICATED);
    return kFailed;
  }
  // Both replicated: whether the sites agree cannot be seen from here.
  imsg_print(IMSG_WARNING, cmd__cat(), CMD_HL_MSG_ADMIN_REPLICATED);
  return 0;
}

int mkhlink(cmd_mkhlink_args_t* a) {
  if (!a->hltype || !a->from) return CMD_INT_ERROR("cmd_mkhlink", "lib/cmd/cmd_hlink");
  if (!cmd__meta_name_ok("hyperlink type", a->hltype)) return kFailed;
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkhlink), &cmt) != 0)
    return kFailed;
  hl_end from, to;
  int st = resolve_end(a->from, a->fpname, &from);
  if (st != 0) return st;
  bool has_to = a->to && *a->to;
  if (has_to && (st = resolve_end(a->to, a->tpname, &to)) != 0) return st;
  uint32_t ftype = 0, ttype = 0;
  vob_vob_h_t_struct* tv = nullptr;
  char hlname[kPath];
  strncpy(hlname, a->hltype, sizeof hlname - 1);
  hlname[sizeof hlname - 1] = '\0';
  st = vob_resolve_general(a->hltype, VOB_OBJSEL_HLTYPE, from.vob, 5, &tv, &ftype, 0, 0);
  if (st != 0 && st != CMD_ST_NOT_FOUND) return st;
  if (st == 0) vob_obj_get_name(from.vob, ftype, sizeof hlname, hlname);
  if (has_to && !a->unidir) {
    st = vob_resolve_general(a->hltype, VOB_OBJSEL_HLTYPE, to.vob, 5, &tv, &ttype, 0, 0);
    if (st != 0 && st != CMD_ST_NOT_FOUND) return st;
  } else if (has_to) {
    ttype = to.vob == from.vob ? ftype : 0;
  }
  char each[kPath + 128];
  if (imsg_sprintf(each, sizeof each, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, hlname) < 0)
    each[0] = '\0';
  vob_ob_end_reads();
  const char* text = nullptr;
  if (cmd__comment_for(&cmt, each, &text) != 0) return kFailed;
  vob_event_info_t ev = cmd__ln_event(from.vob, text);
  if (strcmp(a->hltype, kAdminVob) == 0 &&
      (st = check_admin_vob(from.vob, has_to ? to.vob : nullptr)) != 0)
    return st;
  st = 0;
  // A global hyperlink type of an end's administrative hierarchy: its local
  // copy there is the type (made now, firing that repository's mktype
  // triggers).
  char bare[kPath], where[kPath];
  vob_objsel_kind_t sk = 0;
  if ((!ftype || (has_to && !a->unidir && !ttype && to.vob != from.vob)) &&
      vob_utl_parse_objsel(a->hltype, VOB_OBJSEL_HLTYPE, &sk, bare, sizeof bare, where,
                           sizeof where) == 0 &&
      !where[0]) {
    if (!ftype && cmd__local_type(from.vob, 16, bare, &ev, &ftype, false) != 0) ftype = 0;
    if (has_to && !a->unidir && !ttype && to.vob != from.vob) {
      vob_event_info_t tev = cmd__ln_event(to.vob, text);
      if (cmd__local_type(to.vob, 16, bare, &tev, &ttype, false) != 0) ttype = 0;
    }
  }
  if (has_to && !ttype && to.vob == from.vob) ttype = ftype;
  uint32_t hl = 0;
  if (st == 0 && !ftype) st = CMD_ST_NOT_FOUND;
  if (st == 0 && has_to && !ttype) st = CMD_ST_NOT_FOUND;
  // The ends' triggers are told both ends; a refusal makes nothing.
  hl_triggers trig;
  std::string fxpn = ext_name(from.vob, from.obj), txpn = has_to ? ext_name(to.vob, to.obj) : "";
  vob_trig_args_t targs{};
  targs.hltype = ftype;
  targs.fxpn = fxpn.c_str();
  targs.txpn = txpn.c_str();
  targs.ftext = a->from_text;
  targs.ttext = a->to_text;
  if (st == 0) {
    trig.add(from.vob, from.obj, VOB_TRIG_OP_MKHLINK, from.pname[0] ? from.pname : a->from, targs);
    if (has_to) {
      vob_trig_args_t to_args = targs;
      to_args.hltype = ttype;
      trig.add(to.vob, to.obj, VOB_TRIG_OP_MKHLINK, to.pname[0] ? to.pname : a->to, to_args);
    }
    st = trig.fire(1);
  }
  if (st == 0)
    st = vob_hlink_create(from.vob, from.obj, ftype, 0, 0, has_to ? to.vob : nullptr,
                          has_to ? to.obj : 0, ttype, 0, 0, a->unidir ? 1 : 0, a->acquire ? 1 : 0,
                          from.tag, has_to ? to.tag : "", &ev, &hl);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_HL_MSG_CANT_CREATE, hlname);
    return st;
  }
  trig.fire(0);
  char id[kPath] = "";
  vob_hlink_get_idstr(from.vob, hl, sizeof id, id);
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_HL_MSG_CREATED, id);
  return 0;
}

// A hyperlink by its selector: "hlink:<object identifier>@<repository>"
// names it by identifier; anything else resolves as a selector of kind 5.
int resolve_hlink(const char* sel, vob_hlink_ref_t* ref) {
  char name[kPath], repo[kPath];
  vob_objsel_kind_t k = 0;
  if (vob_utl_parse_objsel(sel, 0, &k, name, sizeof name, repo, sizeof repo) == 0 &&
      k == VOB_OBJSEL_HLINK) {
    std::string by_oid = std::string("oid:") + name + (repo[0] ? std::string("@") + repo : "");
    vob_mtype_t m = 0;
    int st = vob_resolve_general(by_oid.c_str(), 0, nullptr, 1, &ref->vob, &ref->hlink, 0, 0);
    if (st == 0 && (vob_obj_get_mtype(ref->vob, ref->hlink, &m) != 0 || m != CMD_MT_HLINK))
      st = CMD_ST_NOT_FOUND;
    if (st != 0) imsg_print(IMSG_ERROR, nullptr, -1, "Object not found: \"%s\".\n", sel);
    return st;
  }
  return vob_resolve_general(sel, VOB_OBJSEL_HLINK, nullptr, 0, &ref->vob, &ref->hlink, 0, 0);
}

int rmhlink(cmd_rmhlink_args_t* a) {
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_rmhlink), &cmt) != 0)
    return kFailed;
  bool failed = false;
  for (int i = 0; i < a->hlinks.count; i++) {
    const char* sel = a->hlinks.vec[i];
    vob_hlink_ref_t ref{};
    if (resolve_hlink(sel, &ref) != 0) {
      failed = true;
      continue;
    }
    char each[kPath + 128];
    if (imsg_sprintf(each, sizeof each, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, sel) < 0)
      each[0] = '\0';
    vob_ob_end_reads();
    const char* text = nullptr;
    if (cmd__comment_for(&cmt, each, &text) != 0) return kFailed;
    vob_event_info_t ev = cmd__ln_event(ref.vob, text);
    char tag[kTag] = "";
    int st = cmd_utl_get_view_tag(".", 1, sizeof tag, tag);
    if (st == CMD_ST_NOT_OBJECT)
      tag[0] = '\0';
    else if (st != 0)
      return st;
    // The ends are read before the hyperlink goes, for their triggers.
    hl_triggers trig;
    vob_hlink_info_t info{};
    if (vob_hlink_hlinkh_get_info(ref.vob, ref.hlink, nullptr, &info) == 0) {
      std::string fxpn = ext_name(info.from_vob, info.from_dbid);
      std::string txpn = ext_name(info.to_vob, info.to_dbid);
      vob_trig_args_t targs{};
      targs.hltype = info.hlink_type;
      targs.fxpn = fxpn.c_str();
      targs.txpn = txpn.c_str();
      // The type is the from end's repository's; the far end is told no type.
      if (info.from_vob == ref.vob)
        trig.add(info.from_vob, info.from_dbid, VOB_TRIG_OP_RMHLINK, fxpn.c_str(), targs);
      targs.hltype = info.to_vob == ref.vob ? info.hlink_type : 0;
      trig.add(info.to_vob, info.to_dbid, VOB_TRIG_OP_RMHLINK, txpn.c_str(), targs);
    }
    if (trig.fire(1) != 0 || vob_hlink_delete(&ref, nullptr, tag, &ev) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_HL_MSG_CANT_REMOVE, sel);
      failed = true;
      continue;
    }
    trig.fire(0);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_HL_MSG_REMOVED, sel);
  }
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

// Both run without a frame of their own: their failures come back as the
// repository library's statuses.
int cmd_mkhlink(cmd_mkhlink_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkhlink", "lib/cmd/cmd_hlink");
  clp_push_cmd("cmd_mkhlink");
  int rc = mkhlink(args);
  vob_ob_end_reads();
  clp_pop_cmd();
  return rc;
}

int cmd_rmhlink(cmd_rmhlink_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmhlink", "lib/cmd/cmd_hlink");
  clp_push_cmd("cmd_rmhlink");
  int rc = rmhlink(args);
  vob_ob_end_reads();
  clp_pop_cmd();
  return rc;
}

}  // extern "C"
