// cmd_rolemap.cpp - mkrolemap and chrolemap: role maps made from a
// role-map file or redefined, and their role bindings changed one
// principal at a time.  Removal and copying are shared with the policies
// (cmd_policy.cpp).
#include <string.h>

#include <string>

#include "cmd/cmd_meta_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_frame_int.h"
#include "cmd_policy_int.h"
#include "cmd_type_int.h"
#include "cmd_utl_int.h"
#include "tbs/acl_parse.h"
#include "tbs/log.h"
#include "vob/vob_info.h"

namespace {

constexpr int kFailed = 1001;
constexpr int kNotAllApplied = 1050;
constexpr vob_mtype_t kRolemap = 44;
constexpr int32_t kAclKinds[4] = {1, 5, 43, 44};

// A role's identity: kind 7 and its name (the SID is never compared).
tbs_acl_principal_t role_id(const char* role) {
  tbs_acl_principal_t id{};
  id.kind = TBS_PRINCIPAL_ROLE;
  id.name = const_cast<char*>(role);
  memcpy(id.sid, CREDUTL_SID_NOBODY, sizeof id.sid);
  return id;
}

bool in_acl(const tbs_sid_acl_t* acl, const char* role) {
  tbs_acl_principal_t id = role_id(role);
  return acl && tbs_sid_acl_find_entry(acl, &id, nullptr) == 0;
}

// Warns about each bound role that no ACL of the policy names.
void check_roles(vob_vob_h_t_struct* vob, uint32_t policy, const tbs_rolemap_acl_t* bindings) {
  vob_policy_info_t* info = nullptr;
  if (!policy || vob_policy_get_info(vob, policy, &info) != 0) {
    cmd__policy_msg(IMSG_WARNING, 1897);
    return;
  }
  char pname[256] = "";
  bool named = vob_obj_get_name(vob, policy, sizeof pname, pname) == 0;
  tbs_rolemap_binding_t* b = nullptr;
  uint32_t n = 0;
  if (bindings && tbs_rolemap_acl_get_bindings(bindings, &b, &n) == 0) {
    for (uint32_t i = 0; i < n; i++) {
      bool known = false;
      for (auto* acl : info->acls) known = known || in_acl(acl, b[i].name);
      if (known) continue;
      if (named)
        cmd__policy_msg(IMSG_WARNING, 1898, b[i].name, pname);
      else
        cmd__policy_msg(IMSG_WARNING, 1899, b[i].name);
    }
    tbs_rolemap_acl_bindings_free(b, n);
  }
  vob_policy_free_info(info);
}

// A selector of the given kind in the role map's repository: 0 with the
// object, 1 when it does not resolve, 2 when it lies in another repository.
int same_vob_object(const char* sel, vob_objsel_kind_t kind, vob_vob_h_t_struct* vob,
                    uint32_t* obj) {
  vob_vob_h_t_struct* found = nullptr;
  if (vob_resolve_general(sel, kind, vob, 0, &found, obj, 0, 0) != 0) return 1;
  return found == vob ? 0 : 2;
}

// ---- mkrolemap ----

int mkrolemap(cmd_mkrolemap_args_t* a) {
  cmd__comment cmt;
  if (cmd__sec_comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkrolemap),
                             a->replace != 0, &cmt) != 0)
    return kFailed;
  if (a->rolemaps.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  bool has_set = a->file && *a->file, has_policy = a->policy && *a->policy;
  tbs_rolemap_acl_t* bindings = nullptr;
  if ((has_set ? tbs_rolemap_acl_utl_parse(a->file, &bindings)
               : tbs_rolemap_acl_create(&bindings)) != 0) {
    cmd__policy_msg(IMSG_ERROR, 1789);
    return kFailed;
  }
  std::string tag = cmd__policy_view_tag();
  bool failed = false;
  int result = 0;
  for (int i = 0; i < a->rolemaps.count && !result; i++) {
    cmd__type_operand to;
    if (cmd__resolve_type_operand(a->rolemaps.vec[i], VOB_OBJSEL_ROLEMAP, kRolemap, &to) != 0) {
      failed = true;
      continue;
    }
    if (a->replace && !to.existing) {
      cmd__policy_msg(IMSG_ERROR, 1687, to.name);
      failed = true;
      continue;
    }
    // Replacing keeps what is not given: the bindings, the policy.
    uint32_t policy = 0;
    tbs_rolemap_acl_t* own = nullptr;
    if (a->replace && !(has_set && has_policy)) {
      vob_rolemap_info_t* old = nullptr;
      if (vob_rolemap_get_info(to.vob, to.existing, &old) != 0) {
        failed = true;
        continue;
      }
      if (!has_set) {
        own = old->acl;
        old->acl = nullptr;
      }
      if (!has_policy) policy = old->policy;
      vob_rolemap_free_info(old);
    }
    const tbs_rolemap_acl_t* use = own ? own : bindings;
    auto next = [&](bool fail) {
      tbs_rolemap_acl_free(own);
      if (fail) failed = true;
    };
    if (has_policy) {
      int r = same_vob_object(a->policy, VOB_OBJSEL_POLICY, to.vob, &policy);
      if (r == 1) {
        cmd__policy_msg(IMSG_ERROR, a->replace ? 1702 : 1701, a->policy, to.name);
        next(true);
        result = kFailed;
        continue;
      }
      if (r == 2) {
        cmd__policy_msg(IMSG_ERROR, 1703, a->policy, to.name);
        next(true);
        continue;
      }
    }
    uint32_t controlling = 0;
    if (a->rolemap && *a->rolemap) {
      int r = same_vob_object(a->rolemap, VOB_OBJSEL_ROLEMAP, to.vob, &controlling);
      if (r == 1) {
        cmd__policy_msg(IMSG_ERROR, a->replace ? 1774 : 1773, a->rolemap, to.name);
        next(true);
        result = kFailed;
        continue;
      }
      if (r == 2) {
        cmd__policy_msg(IMSG_ERROR, 1775, a->rolemap, to.name);
        next(true);
        continue;
      }
    }
    vob_event_info_t ev{};
    if (!cmd__sec_event(&cmt, to.vob, to.name, &ev)) {
      next(true);
      result = kFailed;
      continue;
    }
    check_roles(to.vob, policy, use);
    vob_rolemap_info_t info{policy, const_cast<tbs_rolemap_acl_t*>(use)};
    if (!a->replace) {
      uint32_t made = 0;
      int st = vob_rolemap_create(to.vob, to.name, a->create_options[0], a->create_options[1],
                                  policy, controlling, &info, &ev, &made);
      cmd__policy_msg(st ? IMSG_ERROR : IMSG_OUTPUT, st ? 1685 : 1686, to.name);
      next(st != 0);
      continue;
    }
    if (vob_rolemap_warn_if_modifying_vob_acl(to.vob, to.existing, &info, policy) != 0) {
      next(true);
      continue;
    }
    int st = vob_rolemap_redefine(to.vob, to.existing, a->create_options[0], a->create_options[1],
                                  policy, controlling, &info, tag.c_str(), &ev);
    if (st != 0 && st != kNotAllApplied) {
      cmd__policy_msg(IMSG_ERROR, 1687, to.name);
      next(true);
      continue;
    }
    cmd__policy_msg(IMSG_OUTPUT, 1688, to.name);
    if (st == kNotAllApplied) cmd__policy_msg(IMSG_ERROR, 1906);
    next(st == kNotAllApplied);
  }
  tbs_rolemap_acl_free(bindings);
  return result ? result : failed ? kFailed : 0;
}

// ---- chrolemap ----

int chrolemap(cmd_chrolemap_args_t* a) {
  cmd__comment cmt;
  if (!a->validate_pools &&
      cmd__sec_comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_chrolemap), false,
                             &cmt) != 0)
    return kFailed;
  if (a->rolemaps.count < 1 || (!a->validate_pools && (!a->role || !*a->role))) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  std::string tag = cmd__policy_view_tag();
  bool failed = false;
  for (int i = 0; i < a->rolemaps.count; i++) {
    const char* op = a->rolemaps.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t rm = 0;
    vob_mtype_t kind = 0;
    char name[256] = "";
    vob_rolemap_info_t* info = nullptr;
    if (cmd__resolve_existing(op, VOB_OBJSEL_ROLEMAP, &vob, &rm, &kind) != 0 || kind != kRolemap ||
        vob_obj_get_name(vob, rm, sizeof name, name) != 0 ||
        vob_rolemap_get_info(vob, rm, &info) != 0) {
      if (kind && kind != kRolemap) cmd__policy_msg(IMSG_ERROR, 1690, op);
      failed = true;
      continue;
    }
    if (a->validate_pools) {
      if (vob_rolemap_reprotect_containers(vob, rm) != 0) {
        cmd__policy_msg(IMSG_ERROR, 1798, name);
        failed = true;
      }
      vob_rolemap_free_info(info);
      continue;
    }
    vob_event_info_t ev{};
    if (!cmd__sec_event(&cmt, vob, name, &ev)) {
      vob_rolemap_free_info(info);
      return kFailed;
    }
    // Which ACLs of the implemented policy name the role.
    vob_policy_info_t* pinfo = nullptr;
    bool readable = vob_policy_get_info(vob, info->policy, &pinfo) == 0;
    bool elements = !readable, known = false;
    if (readable) {
      vob_acl_entry_t e{};
      if (vob_utl_get_obj_acl_from_policy_info(5, pinfo, &e) == 0 && in_acl(e.acl, a->role))
        elements = known = true;
      for (int32_t k : kAclKinds)
        if (a->add && !known && vob_utl_get_obj_acl_from_policy_info(k, pinfo, &e) == 0 &&
            in_acl(e.acl, a->role))
          known = true;
    }
    vob_policy_free_info(pinfo);
    for (int p = 0; p < a->principals.count; p++) {
      const char* who = a->principals.vec[p];
      tbs_acl_principal_t id{};
      if (tbs_sid_acl_utl_id_from_str(who, &id) != 0) {
        cmd__policy_msg(IMSG_ERROR, 1716, who);
        vob_rolemap_free_info(info);
        return kFailed;
      }
      int st = 0;
      if (a->add) {
        if (tbs_acl_id_in_role(info->acl, a->role, &id))
          cmd__policy_msg(IMSG_WARNING, 1901, who, a->role);
        else
          st = tbs_rolemap_acl_add_role_binding(&info->acl, a->role, &id);
      } else if (a->remove) {
        st = tbs_rolemap_acl_remove_role_binding(&info->acl, a->role, &id);
      }
      tbs_sid_acl_free_id(&id);
      if (st != 0) {
        cmd__policy_msg(IMSG_ERROR, 1713, a->role, who);
        vob_rolemap_free_info(info);
        return kFailed;
      }
    }
    if (a->add && !readable) cmd__policy_msg(IMSG_WARNING, 1897);
    if (a->add && readable && !known) {
      char pname[256] = "";
      if (vob_obj_get_name(vob, info->policy, sizeof pname, pname) == 0)
        cmd__policy_msg(IMSG_WARNING, 1898, a->role, pname);
      else
        cmd__policy_msg(IMSG_WARNING, 1899, a->role);
    }
    if (elements) cmd__policy_msg(IMSG_OUTPUT, 1896, name);
    if (vob_rolemap_warn_if_modifying_vob_acl(vob, rm, info, info->policy) != 0) {
      vob_rolemap_free_info(info);
      failed = true;
      continue;
    }
    int st = vob_rolemap_redefine(vob, rm, 3, 0, info->policy, 0, info, tag.c_str(), &ev);
    vob_rolemap_free_info(info);
    if (st != 0 && st != kNotAllApplied) {
      cmd__policy_msg(IMSG_ERROR, 1715, name);
      failed = true;
      continue;
    }
    cmd__policy_msg(IMSG_OUTPUT, 1714, name);
    if (st == kNotAllApplied) {
      cmd__policy_msg(IMSG_ERROR, 1905);
      failed = true;
    } else if (elements) {
      cmd__policy_msg(IMSG_OUTPUT, 1797, name);
    }
  }
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_mkrolemap(cmd_mkrolemap_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkrolemap", "lib/cmd/cmd_rolemap");
  return cmd__frame("cmd_mkrolemap", cmd__frame_end::end_reads, [&] { return mkrolemap(args); });
}

int cmd_chrolemap(cmd_chrolemap_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_chrolemap", "lib/cmd/cmd_rolemap");
  return cmd__frame("cmd_chrolemap", cmd__frame_end::end_reads, [&] { return chrolemap(args); });
}

}  // extern "C"
