// cmd_protectstg.cpp - protectvob and protectview: the owner and group of a
// repository's storage, and the owner, group and mode bits of a view's
// storage directory, each with everything in it.
//
// Only the storage's owner or root changes it, whatever the options say,
// and the walk never follows a symbolic link: a link in the storage cannot
// turn the change onto a file outside it.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_protect.h"
#include "cmd/cmd_utl.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "ks/credutl.h"
#include "ks/sysutl_user.h"
#include "os/stgprot.h"
#include "tbs/log.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

namespace {

enum {
  MSG_ABORTED = 224,
  MSG_AFFECTS_VIEW = 1002,
  MSG_Q_PROTECT_VIEW = 1005,
  MSG_TROUBLE_VIEW = 1006,
  MSG_CHANGED_FOR = 1009,
  MSG_REMOTE = 1010,
  MSG_NOT_VIEW_STG = 1011,
  MSG_OWNER_ALREADY = 1012,
  MSG_GROUP_ALREADY = 1013,
  MSG_NO_ACL_INFO = 1016,
  MSG_CANT_SET = 1017,
  MSG_NO_IDS = 1018
};

constexpr int kFailed = 1001, kNotOwner = 1051;

// The identity a user or group name stands for; false when unknown.
bool user_id(const char* name, uid_t* uid) {
  credutl_sid_t sid;
  return sysutl_user_to_usid(name, 0, &sid) == 0 && credutl_sid_to_uid(sid.bytes, uid) == 0;
}

bool group_id(const char* name, gid_t* gid) {
  credutl_sid_t sid;
  return sysutl_group_to_gsid(name, 0, &sid) == 0 && credutl_sid_to_gid(sid.bytes, gid) == 0;
}

// The mode of directories: the execute bit of each class that is given any
// permission, so that what can be read can be entered.
uint32_t dir_value_of(uint32_t value) {
  uint32_t v = value;
  if (value & 0700) v |= 0100;
  if (value & 0070) v |= 0010;
  if (value & 0007) v |= 0001;
  return v;
}

struct view_closer {
  view_handle_t* h = nullptr;
  ~view_closer() {
    if (h) view_free_handle(h);
  }
};

int protectview(cmd_protectview_args_t* a) {
  if (a->add_groups.count > 0 || a->delete_groups.count > 0) {
    // The storage's identity record keeps no further groups.
    imsg_print(IMSG_ERROR, nullptr, -1, "View storage keeps no list of further groups.\n");
    return kFailed;
  }
  bool chmod = a->chmod && *a->chmod, chown = a->chown && *a->chown, chgrp = a->chgrp && *a->chgrp;
  if (a->operands.count < 1 || (!chmod && !chown && !chgrp)) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  server_protect_spec_t spec{-1, -1, 0, 0, 0};
  uint32_t mask = 0, value = 0xFFFFFFFFu;
  if (chmod && protect_parse_mode(a->chmod, &mask, &value) != 0) return kFailed;
  if (chmod) {
    spec.mask = mask & 07777;
    spec.value = value & 07777;
    spec.dir_value = dir_value_of(value) & 07777;
  }
  uid_t new_uid = 0;
  gid_t new_gid = 0;
  if (chown && !user_id(a->chown, &new_uid)) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unknown user: \"%s\".\n", a->chown);
    return kFailed;
  }
  if (chgrp && !group_id(a->chgrp, &new_gid)) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unknown group: \"%s\".\n", a->chgrp);
    return kFailed;
  }
  if (chown) spec.uid = new_uid;
  if (chgrp) spec.gid = new_gid;
  bool failed = false;
  for (int i = 0; i < a->operands.count; i++) {
    std::string stg = a->operands.vec[i];
    while (stg.size() > 1 && stg.back() == '/') stg.pop_back();
    struct stat sb;
    if (lstat((stg + "/.view").c_str(), &sb) != 0 || lstat(stg.c_str(), &sb) != 0 ||
        !S_ISDIR(sb.st_mode)) {
      cmd__msgk(IMSG_ERROR, MSG_NOT_VIEW_STG, stg.c_str());
      failed = true;
      continue;
    }
    // Only the storage's owner or root: the directory's own owner decides,
    // whatever its identity record claims.
    if (geteuid() != 0 && sb.st_uid != geteuid()) {
      imsg_print(IMSG_ERROR, nullptr, -1,
                 "Can't set protection on \"%s\": only its owner or root may change it (%d).\n",
                 stg.c_str(), kNotOwner);
      failed = true;
      continue;
    }
    cmd__msgk(IMSG_OUTPUT, MSG_AFFECTS_VIEW);
    view_closer view;
    credutl_whole_credentials_t* ids = nullptr;
    int st = view_get_handle(stg.c_str(), 0, &view.h);
    if (st == 0) st = server_get_ids(view.h, &ids);
    if (st != 0 && !(a->force && chown && chgrp)) {
      cmd__msgk(IMSG_ERROR, MSG_NO_IDS);
      return kFailed;
    }
    if (ids) {
      uid_t cur_uid = 0;
      gid_t cur_gid = 0;
      if (chown && credutl_sid_to_uid(ids->user.bytes, &cur_uid) == 0 && cur_uid == new_uid)
        cmd__msgk(IMSG_WARNING, MSG_OWNER_ALREADY, a->chown);
      if (chgrp && credutl_sid_to_gid(ids->group.bytes, &cur_gid) == 0 && cur_gid == new_gid)
        cmd__msgk(IMSG_WARNING, MSG_GROUP_ALREADY, a->chgrp);
    }
    int acl = 0;
    if (nt_fs_has_acl(stg.c_str(), &acl) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_NO_ACL_INFO, stg.c_str());
      credutl_free_whole_credentials(ids);
      failed = true;
      continue;
    }
    if (!a->force) {
      char q[2048];
      imsg_snprintf(q, sizeof q, cmd__cat(), MSG_Q_PROTECT_VIEW, stg.c_str());
      int ans = imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO | IMSG_ANSWER_ABORT,
                                   IMSG_ANSWER_NO);
      if (ans == IMSG_ANSWER_ABORT) {
        cmd__msgk(IMSG_ERROR, MSG_ABORTED);
        credutl_free_whole_credentials(ids);
        return kFailed;
      }
      if (ans != IMSG_ANSWER_YES) {
        credutl_free_whole_credentials(ids);
        continue;
      }
    }
    // The record first, rewritten beside itself: the walk then gives the
    // new file the new owner with the rest.  A kill between leaves a
    // record that a second run makes true.
    if (ids && (chown || chgrp)) {
      if (chown) credutl_uid_to_sid(new_uid, &ids->user);
      if (chgrp) credutl_gid_to_sid(new_gid, &ids->group);
      if (server_set_ids_flag(view.h, ids, 1) != 0) {
        cmd__msgk(IMSG_ERROR, MSG_CANT_SET, stg.c_str());
        cmd__msgk(IMSG_ERROR, MSG_TROUBLE_VIEW, stg.c_str());
        credutl_free_whole_credentials(ids);
        failed = true;
        continue;
      }
    }
    int failures = 0;
    if (server_protect_tree(stg.c_str(), &spec, &failures) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_TROUBLE_VIEW, stg.c_str());
      credutl_free_whole_credentials(ids);
      failed = true;
      continue;
    }
    credutl_free_whole_credentials(ids);
    cmd__msgk(IMSG_OUTPUT, MSG_CHANGED_FOR, stg.c_str());
    if (cmd_utl_show_view_ownership(view.h, 0) != 0) failed = true;
  }
  return failed ? kFailed : 0;
}

enum {
  MSG_AFFECTS_VOB = 432,
  MSG_LIMITED = 433,
  MSG_Q_PROTECT_VOB = 435,
  MSG_TROUBLE_VOB = 436,
  MSG_Q_ALL_POOLS = 462,
  MSG_POOL_OK = 463,
  MSG_POOL_NEEDS = 464,
  MSG_POOL_REMOTE = 465,
  MSG_MODMASTER_TROUBLE = 1739,
  MSG_MODMASTER_ON = 1740,
  MSG_ATOMIC_TROUBLE = 1761,
  MSG_ATOMIC_ON = 1762,
  MSG_ATOMIC_OFF = 1763,
  MSG_MODMASTER_ALREADY = 1772,
  MSG_SRFM_TROUBLE = 1808,
  MSG_SRFM_ON = 1809,
  MSG_SRFM_OFF = 1810,
  MSG_SRFM_FLEVEL = 1836,
  MSG_EVIL_TROUBLE = 1837,
  MSG_EVIL_ON = 1838,
  MSG_EVIL_OFF = 1839,
  MSG_EVIL_FLEVEL = 1840
};

// Outcome of one operand's property step.
enum class Prop { none, done, failed, end };

// Steps that change one property of the repository instead of its owner
// and group: none when no such option was given.  Only the repository's
// owner or the superuser changes any of them.
Prop repository_property(cmd_protectvob_args_t* a, vob_vob_h_t_struct* vob, const char* op,
                         const char* tag) {
  if (!a->enable_modmaster && !a->remote_admin && !a->min_flevel_given && !a->atomic_checkin &&
      !a->srfm && !a->evil_twin && !a->evil_twin_case)
    return Prop::none;
  int privileged = 0;
  if (vob_ob_is_privileged(vob, &privileged) != 0 || !privileged) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Only the owner of VOB \"%s\" or the superuser may change its properties.\n", op);
    return Prop::failed;
  }
  if (a->enable_modmaster) {
    int enabled = 0;
    if (vob_ob_is_mod_master_enabled(vob, &enabled) != 0) return Prop::failed;
    if (enabled) {
      cmd__msgk(IMSG_ERROR, MSG_MODMASTER_ALREADY, op);
      return Prop::failed;
    }
    if (vob_ob_set_mod_master(vob) != 0)
      cmd__msgk(IMSG_ERROR, MSG_MODMASTER_TROUBLE, op);
    else
      cmd__msgk(IMSG_OUTPUT, MSG_MODMASTER_ON, op);
    return Prop::done;
  }
  if (a->remote_admin) {
    if (vob_ob_set_remote_privileged(vob, a->remote_admin == 1) != 0) {
      imsg_print(IMSG_ERROR, nullptr, -1,
                 "Trouble setting remote privileged user protection for VOB \"%s\".\n", op);
      return Prop::failed;
    }
    imsg_print(IMSG_OUTPUT, nullptr, -1,
               a->remote_admin == 1 ? "VOB \"%s\" set to allow modify by remote privileged user.\n"
                                    : "VOB \"%s\" set to deny modify by remote privileged user.\n",
               op);
  }
  if (a->min_flevel_given) {
    if (vob_ob_set_min_client_flevel(vob, a->min_flevel) != 0) {
      imsg_print(IMSG_ERROR, nullptr, -1,
                 "Could not change minimum client feature level to %d for %s.\n",
                 static_cast<int>(a->min_flevel), op);
      return Prop::failed;
    }
    imsg_print(IMSG_OUTPUT, nullptr, -1, "Minimum client feature level for %s is now %d.\n", op,
               static_cast<int>(a->min_flevel));
    return Prop::done;
  }
  if (a->remote_admin) return Prop::done;
  if (a->atomic_checkin) {
    if (vob_ob_set_atomic_checkin(vob, a->atomic_checkin == 1) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_ATOMIC_TROUBLE, op);
      return Prop::end;
    }
    int enabled = 0;
    if (vob_ob_atomic_checkin_enabled(vob, &enabled) != 0) return Prop::failed;
    cmd__msgk(IMSG_OUTPUT, enabled ? MSG_ATOMIC_ON : MSG_ATOMIC_OFF, op);
    return Prop::done;
  }
  int level = 0;
  if (vob_ob_get_feature_level(vob, &level) != 0) return Prop::end;
  if (a->srfm) {
    if (level < 6) {
      cmd__msgk(IMSG_WARNING, MSG_SRFM_FLEVEL, 6);
      return Prop::done;
    }
    if (vob_ob_set_srfm(vob, a->srfm == 1) != 0)
      cmd__msgk(IMSG_ERROR, MSG_SRFM_TROUBLE, op);
    else
      cmd__msgk(IMSG_OUTPUT, a->srfm == 1 ? MSG_SRFM_ON : MSG_SRFM_OFF, op);
    return Prop::done;
  }
  // Evil-twin detection; its messages name the tag.
  if (level < 7) {
    cmd__msgk(IMSG_ERROR, MSG_EVIL_FLEVEL, 7);
    return Prop::done;
  }
  vob_evil_twin_t et{};
  if (vob_ob_evil_twin_get_info(vob, &et) != 0) {
    cmd__msgk(IMSG_ERROR, MSG_EVIL_TROUBLE, tag);
    return Prop::done;
  }
  if (a->evil_twin) et.mode = a->evil_twin;
  if (a->evil_twin_case) et.case_sensitive = a->evil_twin_case == 1;
  if (vob_ob_evil_twin_set_info(vob, &et) != 0) {
    cmd__msgk(IMSG_ERROR, MSG_EVIL_TROUBLE, tag);
    return Prop::done;
  }
  if (a->evil_twin == 1) cmd__msgk(IMSG_OUTPUT, MSG_EVIL_ON, tag);
  if (a->evil_twin == 2)
    imsg_print(IMSG_OUTPUT, nullptr, -1,
               "VOB \"%s\" set to enable evil twin detection with warning.\n", tag);
  if (a->evil_twin == 3) cmd__msgk(IMSG_OUTPUT, MSG_EVIL_OFF, tag);
  if (a->evil_twin_case)
    imsg_print(IMSG_OUTPUT, nullptr, -1,
               a->evil_twin_case == 1 ? "VOB \"%s\" set to case sensitive evil twin detection.\n"
                                      : "VOB \"%s\" set to case insensitive evil twin detection.\n",
               tag);
  return Prop::done;
}

int ask(int index, const char* arg) {
  char q[2048];
  imsg_snprintf(q, sizeof q, cmd__cat(), index, arg);
  vob_ob_end_reads();
  return imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO | IMSG_ANSWER_ABORT,
                            IMSG_ANSWER_NO);
}

int protectvob(cmd_protectvob_args_t* a) {
  if (a->enable_acls) {
    imsg_print(IMSG_ERROR, nullptr, -1, "ACL enforcement is not available in this build.\n");
    return kFailed;
  }
  if (a->add_groups.count > 0 || a->delete_groups.count > 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Repository storage keeps no list of further groups.\n");
    return kFailed;
  }
  if (a->operands.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  credutl_sid_t owner{}, group{};
  bool chown = a->chown && *a->chown, chgrp = a->chgrp && *a->chgrp;
  if (chown && sysutl_user_to_usid(a->chown, 0, &owner) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unknown user: \"%s\".\n", a->chown);
    return kFailed;
  }
  if (chgrp && sysutl_group_to_gsid(a->chgrp, 0, &group) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unknown group: \"%s\".\n", a->chgrp);
    return kFailed;
  }
  bool failed = false;
  for (int i = 0; i < a->operands.count; i++) {
    const char* op = a->operands.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    char tag[1024] = "";
    if ((vob_resolve_vob(op, 0, &vob) != 0 && vob_ob_stg_pname_to_vobh(op, &vob) != 0) ||
        vob_ob_get_tag(vob, 0, sizeof tag, tag) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), 716, op);
      failed = true;
      continue;
    }
    Prop prop = repository_property(a, vob, op, tag);
    if (prop == Prop::end) return kFailed;
    if (prop == Prop::failed) failed = true;
    if (prop != Prop::none) continue;
    cmd__msgk(IMSG_OUTPUT, MSG_AFFECTS_VOB);
    cmd__msgk(IMSG_OUTPUT, MSG_LIMITED);
    vob_protectvob_scan_t* scan = nullptr;
    int st = 0;
    for (;;) {
      char pool[1024];
      int local = 0, correct = 0;
      st = vob_ob_protectvob_scan(vob, chown ? owner.bytes : nullptr, chgrp ? group.bytes : nullptr,
                                  &scan, sizeof pool, pool, &local, &correct);
      if (st != 0) break;
      if (!local) cmd__msgk(IMSG_OUTPUT, MSG_POOL_REMOTE, pool);
      cmd__msgk(IMSG_OUTPUT, correct ? MSG_POOL_OK : MSG_POOL_NEEDS, pool);
    }
    if (st != VOB_ST_NOT_FOUND || !scan) {
      if (scan) vob_ob_protectvob(vob, scan, 1, 0);
      cmd__msgk(IMSG_ERROR, MSG_TROUBLE_VOB, op);
      failed = true;
      continue;
    }
    int all = 1;
    if (!a->force) {
      int ans = ask(MSG_Q_PROTECT_VOB, op);
      if (ans == IMSG_ANSWER_YES) {
        ans = ask(MSG_Q_ALL_POOLS, op);
        if (ans != IMSG_ANSWER_ABORT) {
          all = ans == IMSG_ANSWER_YES;
          ans = IMSG_ANSWER_YES;
        }
      }
      if (ans == IMSG_ANSWER_ABORT) {
        cmd__msgk(IMSG_ERROR, MSG_ABORTED);
        vob_ob_protectvob(vob, scan, 1, 0);
        return kFailed;
      }
      if (ans != IMSG_ANSWER_YES) {
        vob_ob_protectvob(vob, scan, 1, 0);
        continue;
      }
    }
    if (vob_ob_protectvob(vob, scan, 0, all) != 0) {
      cmd__msgk(IMSG_ERROR, MSG_TROUBLE_VOB, op);
      failed = true;
      continue;
    }
    if (cmd_utl_show_vob_ownership(vob, nullptr, 0) != 0) failed = true;
  }
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_protectvob(cmd_protectvob_args_t* a) {
  return cmd__frame("protectvob", cmd__frame_end::end_reads, [&] { return protectvob(a); });
}

int cmd_protectview(cmd_protectview_args_t* a) {
  return cmd__frame("protectview", cmd__frame_end::end_reads, [&] { return protectview(a); });
}

}  // extern "C"
