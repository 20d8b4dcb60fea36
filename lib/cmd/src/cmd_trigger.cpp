// cmd_trigger.cpp - mktrigger and rmtrigger: a trigger type onto, or off,
// the attached and inheritance lists of elements and method objects.
//
// Within one element both lists are always tried, so a failure on one does
// not leave the other unchanged by surprise; an element's status is that
// of the last list change that failed.
#include <string.h>

#include <string>

#include "cmd/cmd_meta_args.h"
#include "cmd_comment_int.h"
#include "cmd_create_int.h"
#include "cmd_frame_int.h"
#include "cmd_meta_int.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "tbs/log.h"
#include "vob/vob_ver.h"

namespace {

constexpr size_t kPath = 1024, kTag = 256;
constexpr int kFailed = CMD_ST_FAIL;
constexpr int kWkfTrigger = 3, kTypeTrigger = 1;

struct trigger_run {
  bool mk;
  const char* trsel;
  bool recurse, nattach, ninherit, force;
  cmd__comment cmt;

  trigger_run(bool m, const char* tr, bool rec, bool nat, bool nin, bool f)
      : mk(m), trsel(tr), recurse(rec), nattach(nat), ninherit(nin), force(f) {}

  vob_vob_h_t_struct* cvob = nullptr;
  uint32_t trtype = 0;
  std::string trname;
  bool wkf = false;

  bool options() const { return recurse || nattach || ninherit; }

  // The operand's checks; 0 to go on.
  int check(const char* operand) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pname[kPath] = "";
    int st = cmd_resolve_general(operand, 0, 0, 0, &vob, &obj, &elem, &kind, sizeof pname, pname, 0,
                                 nullptr);
    if (st != 0) return st;
    if (vob != cvob) {
      vob_vob_h_t_struct* tv = nullptr;
      cvob = nullptr;
      if ((st = vob_resolve_general(trsel, VOB_OBJSEL_TRTYPE, vob, 4, &tv, &trtype, 0, 0)) != 0)
        return st;
      char name[kPath];
      trname = vob_obj_get_name(vob, trtype, sizeof name, name) == 0 ? name : trsel;
      cvob = vob;
    }
    vob_trtype_info_t info{};
    if ((st = vob_trtype_get_info(vob, trtype, 0, &info)) != 0) return st;
    bool all = info.all || info.kind == kTypeTrigger;
    wkf = info.kind == kWkfTrigger;
    vob_trtype_free_info(&info);
    if (all) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_TR_MSG_ALL);
      return kFailed;
    }
    if (!wkf) return 0;
    if (options()) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_TR_MSG_WKF_OPTIONS);
      return kFailed;
    }
    int level = 0;
    if ((st = vob_ob_get_feature_level(vob, &level)) != 0) return st;
    bool ok = level >= 7 ? kind >= 35 && kind <= 42 : kind == 28 || kind == 33;
    if (!ok) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_TR_MSG_WKF_OBJECTS);
      return kFailed;
    }
    return 0;
  }

  // Changes the lists of one object; its status.
  int change(const std::string& pname, vob_vob_h_t_struct* vob, uint32_t obj) {
    vob_mtype_t kind = 0;
    int st = vob_obj_get_mtype(vob, obj, &kind);
    if (st != 0) return st;
    bool dir = kind == CMD_MT_NSDIR_ELEM;
    if (mk && (nattach || ninherit) && !dir) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_TR_MSG_DIR_ONLY);
      return kFailed;
    }
    const char* text = nullptr;
    char each[kPath + 128] = "";
    if (cmt.mode == CMD_COMMENT_QEACH || cmt.mode == CMD_COMMENT_QUERY) {
      if (imsg_sprintf(each, sizeof each, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH,
                       pname.c_str()) < 0)
        each[0] = '\0';
      vob_ob_end_reads();
    }
    // An aborted prompt fails this element only.
    if (cmd__comment_for(&cmt, each, &text) != 0) return kFailed;
    vob_event_info_t ev = cmd__ln_event(vob, text);
    char tag[kTag] = "";
    if (cmd_utl_get_view_tag(pname.c_str(), 1, sizeof tag, tag) != 0) tag[0] = '\0';
    const char* tr = trname.c_str();
    const char* pn = pname.c_str();
    int result = 0;
    auto one = [&](int attached, int done, int failed) {
      int s = mk ? vob_obj_add_trigger_list(vob, obj, trtype, attached, force ? 1 : 0, tag, &ev)
                 : vob_obj_drop_trigger_list(vob, obj, trtype, attached, tag, &ev);
      if (s == 0) {
        imsg_print(IMSG_OUTPUT, cmd__cat(), done, tr, pn);
      } else {
        imsg_print(IMSG_ERROR, cmd__cat(), failed, tr, pn);
        result = s;
      }
    };
    if (mk) {
      if (dir && !ninherit) one(0, CMD_TR_MSG_ADDED_INH, CMD_TR_MSG_CANT_ADD_INH);
      if (!nattach) one(1, CMD_TR_MSG_ADDED_ATT, CMD_TR_MSG_CANT_ADD_ATT);
    } else {
      if (!nattach) one(1, CMD_TR_MSG_REMOVED_ATT, CMD_TR_MSG_CANT_REMOVE_ATT);
      if (dir && !ninherit) one(0, CMD_TR_MSG_REMOVED_INH, CMD_TR_MSG_CANT_REMOVE_INH);
    }
    return result;
  }

  // Every file and directory element below a directory version.
  bool walk(vob_vob_h_t_struct* vob, uint32_t dirver, const std::string& pname, const char* tag) {
    auto visit = [&](const cmd__meta_entry& e) { return change(e.pname, e.vob, e.elem) == 0; };
    return cmd__meta_walk(vob, dirver, pname, tag, nullptr, visit);
  }

  int operand(const char* op) {
    int st = check(op);
    if (st != 0) return st;
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pname[kPath] = "";
    if (wkf)
      st = cmd_resolve_general(op, 0, 0, 0, &vob, &obj, &elem, &kind, sizeof pname, pname, 0,
                               nullptr);
    else
      st = cmd_resolve_vob_obj_idstr_long(op, nullptr, 1, 0, 0, &vob, &obj, &elem, &kind,
                                          sizeof pname, pname);
    if (st != 0) return st;
    std::string shown = pname[0] ? pname : op;
    int rc = change(shown, vob, wkf ? obj : elem);
    if (recurse && kind == CMD_MT_NSDIR_VERSION) {
      char tag[kTag] = "";
      if (cmd_utl_get_view_tag(shown.c_str(), 1, sizeof tag, tag) != 0) tag[0] = '\0';
      if (!walk(vob, obj, shown, tag)) rc = kFailed;
    }
    return rc;
  }
};

int run(bool mk, const char* trtype, const cmd_str_vec_t& objects, bool recurse, bool nattach,
        bool ninherit, bool force, const cmd_comment_t* comment, int32_t* asked,
        const void* entry) {
  if (!trtype || objects.count <= 0) return cmd__meta_missing();
  if (!cmd__meta_name_ok("trigger type", trtype)) return kFailed;
  trigger_run r(mk, trtype, recurse, nattach, ninherit, force);
  if (cmd__comment_begin(comment, entry, &r.cmt) != 0) return kFailed;
  bool failed = false;
  for (int i = 0; i < objects.count; i++)
    if (r.operand(objects.vec[i]) != 0) failed = true;
  if (asked && r.cmt.asked) *asked = 1;
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_mktrigger(cmd_mktrigger_args_t* a) {
  if (!a) return CMD_INT_ERROR("cmd_mktrigger", "lib/cmd/cmd_trigger");
  return cmd__frame("cmd_mktrigger", cmd__frame_end::end_reads, [&] {
    return run(true, a->trtype, a->objects, a->recurse, a->nattach, a->ninherit, a->force,
               &a->comment, &a->spare, reinterpret_cast<const void*>(&cmd_mktrigger));
  });
}

int cmd_rmtrigger(cmd_rmtrigger_args_t* a) {
  if (!a) return CMD_INT_ERROR("cmd_rmtrigger", "lib/cmd/cmd_trigger");
  return cmd__frame("cmd_rmtrigger", cmd__frame_end::end_reads, [&] {
    return run(false, a->trtype, a->objects, a->recurse, a->nattach, a->ninherit, false,
               &a->comment, &a->spare, reinterpret_cast<const void*>(&cmd_rmtrigger));
  });
}

}  // extern "C"
