// cmd_print.cpp - object names and description blocks: the lines every
// kind of object shares, the repository, file-system, hyperlink, pool and
// replica sections, and the sections of the older process schema.  Method
// objects are printed by the method commands (cmd_sumcmd.h).
#include <stdio.h>
#include <string.h>

#include <string>

#include "cmd/cmd_args.h"
#include "cmd_sumcmd.h"
#include "cmd_utl_int.h"
#include "ks/date_fmt.h"
#include "ks/sysutl_user.h"
#include "tbs/edition.h"
#include "tbs/log.h"
#include "view/view.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"
#include "xdr2/rgy.h"

namespace {

const char* const kUnit = "lib/cmd/cmd_print";

bool cmd__is_fs_kind(vob_mtype_t k) {
  return cmd_mtype_is_pathname_kind(k) != 0;
}

// The text of a "cmd" message without arguments, for %s arguments.
std::string cmd__word(int index) {
  return cmd__msg_text(index);
}

// ---- repository section ----

int cmd__print_vob_views(vob_vob_h_t_struct* vob);

int cmd__vob_section(vob_vob_h_t_struct* vob, int form) {
  int eltv = 0, st = tbs_product_is_eltv(&eltv);
  if (st != 0) return st;
  int replicated = 0;
  if ((st = vob_ob_is_replicated(vob, &replicated)) != 0) return st;
  if (replicated) {
    uint32_t replica = 0;
    char name[256];
    if ((st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &replica)) != 0) return st;
    if ((st = vob_obj_get_name(vob, replica, sizeof name, name)) != 0) return st;
    cmd__indent(1);
    cmd__msg(620, name);
  }
  vob_vob_type_t vtype = 0;
  if ((st = vob_ob_get_vob_type(vob, &vtype)) != 0) return st;
  if (vtype == VOB_TYPE_PROJECT) {
    cmd__indent(1);
    cmd__msg(1507);
  } else if (vtype == VOB_TYPE_ORDINARY) {
    cmd__indent(1);
    cmd__msg(929);
  }
  int fl = 0;
  if ((st = vob_ob_get_feature_level(vob, &fl)) != 0) return st;
  cmd__indent(1);
  cmd__msg(1223, fl);
  char host[256], path[1024];
  if (vob_ob_get_fsname(vob, sizeof host, host, sizeof path, path) == 0) {
    cmd__indent(1);
    cmd__msg(30, host, path);
  }
  if (!eltv && vob_ob_get_stg_pname(vob, sizeof path, path) == 0) {
    cmd__indent(1);
    cmd__msg(29, path);
  }
  int32_t schema = 0;
  if (vob_ob_get_schema_version(vob, &schema) == 0) {
    cmd__indent(1);
    cmd__msg(1371, schema);
  }
  int flag = 0;
  char text[256];
  vob_ob_remote_privileged_allowed(vob, &flag);
  imsg_snprintf(text, sizeof text, cmd__cat(), flag ? 1387 : 1388);
  cmd__indent(1);
  cmd__msg(1602, text);
  flag = 0;
  if ((st = vob_ob_is_mod_master_enabled(vob, &flag)) != 0) return st;
  if (flag) {
    cmd__indent(1);
    cmd__msg(1741);
  }
  flag = 0;
  vob_ob_atomic_checkin_enabled(vob, &flag);
  cmd__indent(1);
  cmd__msg(1767, cmd__word(flag ? 1322 : 1323).c_str());
  if (fl >= 6) {
    flag = 0;
    vob_ob_srfm_enabled(vob, &flag);
    cmd__indent(1);
    cmd__msg(1811, cmd__word(flag ? 1322 : 1323).c_str());
  }
  vob_evil_twin_t et{};
  if (fl >= 7 && vob_ob_evil_twin_get_info(vob, &et) == 0) {
    // A mode this build does not know prints "unknown", never an unset text.
    int mode_msg = et.mode == 1   ? 1322
                   : et.mode == 2 ? 1842
                   : et.mode == 3 ? 1323
                   : et.mode == 4 ? 1843
                                  : 893;
    std::string mode = cmd__word(mode_msg);
    std::string value =
        et.mode == 3 ? mode : mode + ", " + cmd__word(et.case_sensitive ? 1845 : 1846);
    cmd__indent(1);
    cmd__msg(1841, value.c_str());
  }
  cmd_utl_show_vob_ownership(vob, nullptr, 1);
  if (vtype == VOB_TYPE_PROJECT && (st = cmd__sumcmd_ls_print_vob_info(vob)) != 0) return st;
  int32_t level = 0;
  if (fl >= 7 && vob_ob_get_min_client_flevel(vob, &level) == 0) {
    cmd__indent(1);
    cmd__msg(1733, level);
  }
  if (vob_ob_get_acl_enforcement(vob, &level) == 0) {
    cmd__indent(1);
    if (level == 2)
      cmd__msg(1800, 8);
    else
      cmd__msg(1734, "No");
  }
  if (form == CMD_FORMAT_LONG && (st = cmd__print_vob_views(vob)) != 0) return st;
  return 0;
}

// The views that hold objects of the repository, with their non-mastered
// checkouts, then the views that reference its derived objects.
int cmd__print_vob_views(vob_vob_h_t_struct* vob) {
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t views[20];
  int n = 0;
  bool first = true;
  do {
    if (vob_ob_next_views(vob, &cur, 20, views, &n) != 0) return CMD_ST_FAIL;
    for (int i = 0; i < n; i++) {
      char host[1024], path[1024];
      tbs_uuid_t uuid{};
      if (vob_ob_view_get_info(vob, views[i], sizeof host, host, sizeof path, path, &uuid) != 0)
        continue;
      if (first) {
        cmd__indent(1);
        cmd__msgk(0, 31);
        first = false;
      }
      // Checkouts here are always mastered by the one replica: none to list.
      char ustr[64] = "";
      tbs_uuid_to_str(&uuid, ustr, sizeof ustr);
      cmd__indent(2);
      cmd__msgk(0, 32, host, path, ustr);
    }
  } while (cur);
  tbs_uuid_t uuids[20];
  first = true;
  do {
    if (vob_ob_next_do_views(vob, &cur, 20, uuids, &n) != 0) return CMD_ST_FAIL;
    for (int i = 0; i < n; i++) {
      char host[1024], path[1024];
      int st = rgy_getinfo_by_uuid(0, 0, 0, 14, &uuids[i], sizeof host, host, sizeof path, path, 0,
                                   0, 0, 0);
      if (st == CMD_ST_NOT_FOUND) {
        snprintf(host, sizeof host, "%s", cmd__word(893).c_str());
        snprintf(path, sizeof path, "%s", cmd__word(893).c_str());
      } else if (st != 0) {
        if (cur) vob_ob_cursor_close(vob, &cur);
        return st;
      }
      if (first) {
        cmd__indent(1);
        cmd__msgk(0, 1793);
        first = false;
      }
      char ustr[64] = "";
      tbs_uuid_to_str(&uuids[i], ustr, sizeof ustr);
      cmd__indent(2);
      cmd__msgk(0, 32, host, path, ustr);
    }
  } while (cur);
  return 0;
}

// ---- sections of the older process schema ----

int cmd__user_section(vob_vob_h_t_struct* vob, uint32_t dbid, int form, stg_area_t area) {
  vob_user_info_t info{};
  int st = vob_user_get_info(vob, dbid, area, &info);
  if (st != 0) return st;
  if (info.full_name && *info.full_name) {
    cmd__indent(1);
    cmd__msg(751, info.full_name);
  }
  if (info.email && *info.email) {
    cmd__indent(1);
    cmd__msg(752, info.email);
  }
  if (form != CMD_FORMAT_LONG) return 0;
  for (int i = 0; i < info.identity_count; i++) {
    char domain[256];
    if ((st = vob_obj_get_name(vob, info.identities[i].domain, sizeof domain, domain)) != 0)
      return st;
    cmd__indent(1);
    cmd__msg(753, domain);
    cmd__indent(2);
    cmd__msg(754, info.identities[i].login ? info.identities[i].login : "");
    cmd__indent(2);
    cmd__msg(755, info.identities[i].identity ? info.identities[i].identity : "");
  }
  return 0;
}

int cmd__domain_section(vob_vob_h_t_struct* vob, uint32_t dbid, stg_area_t area) {
  char* id = nullptr;
  int st = vob_domain_get_info(vob, dbid, area, &id);
  if (st != 0) return st;
  if (id && *id) {
    cmd__indent(1);
    cmd__msg(819, id);
  }
  return 0;
}

// A time of the legacy activity, printed with kind 0 or 2.
void cmd__act_time(int index, int64_t t, int kind) {
  char text[64] = "";
  date_fmt_token_date_time(t, sizeof text, text);
  cmd__indent(1);
  cmd__msgk(kind, index, text);
}

int cmd__act_section(const char* name, vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                     stg_area_t area) {
  vob_act_info_t* info = nullptr;
  int st = vob_act_get_info(vob, dbid, 0xFFF0FD, cmd__area(area), &info, nullptr);
  if (st != 0) return st;
  char tag[256] = "";
  st = cmd_resolve_general(name, 18, 8, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                           sizeof tag, tag);
  if (st != 0) {
    vob_act_free_info(info);
    return st;
  }
  if (!tag[0]) cmd__msgk(6, 902, name);
  char text[1024];
  if (info->title && *info->title) {
    cmd__indent(1);
    cmd__msg(799, info->title);
  }
  if (info->role && vob_obj_get_name(vob, info->role, 256, text) == 0) {
    cmd__indent(1);
    cmd__msg(774, text);
  }
  if (info->user_count > 0) {
    cmd__indent(1);
    cmd__msg(775);
    for (int i = 0; i < info->user_count; i++) {
      if (i) imsg_print(2, _tbs_tbs_msg_table_adr(), TBS_MSG_LIST_SEP);
      if (vob_obj_get_name(vob, info->users[i], 256, text) == 0)
        imsg_print(2, _tbs_tbs_msg_table_adr(), TBS_MSG_LIST_NAME, text);
    }
    cmd__eol();
  }
  tbs_uuid_t null_uuid{};
  uint32_t pver = 0;
  if (memcmp(&info->procdef, &null_uuid, sizeof null_uuid) != 0 && tag[0] &&
      vob_procdef_fetch_version(vob, &info->procdef, &pver) == 0) {
    if (pver == 0) {
      cmd__indent(1);
      cmd__msg(776, cmd__word(934).c_str());
    } else if (vob_obj_to_pname(vob, pver, tag, sizeof text, text) == 0) {
      cmd__indent(1);
      cmd__msg(776, text);
    }
  }
  if (info->state && vob_obj_get_name(vob, info->state, 256, text) == 0) {
    cmd__indent(1);
    cmd__msg(777, text);
  }
  if (info->planned_start) cmd__act_time(778, info->planned_start, 0);
  if (info->planned_end) cmd__act_time(779, info->planned_end, 0);
  if (info->planned_effort != -1) {
    cmd__indent(1);
    cmd__msgk(0, 780, vob_utl_duration_to_days(info->planned_effort));
  }
  if (info->actual_start) cmd__act_time(781, info->actual_start, 2);
  if (info->actual_end) cmd__act_time(782, info->actual_end, 2);
  if (info->actual_effort != -1) {
    cmd__indent(1);
    cmd__msgk(0, 868, vob_utl_duration_to_days(info->actual_effort));
  }
  if (info->priority) {
    cmd__indent(1);
    cmd__msgk(0, 887, vob_utl_sched_priority_to_str(info->priority));
  }
  if (info->config_spec && *info->config_spec) {
    cmd__indent(1);
    cmd__msgk(0, 836, info->config_spec);
  }
  if (info->view && *info->view) {
    cmd__indent(1);
    cmd__msgk(0, 891, info->view);
  }
  if (info->parent && vob_obj_get_name(vob, info->parent, 256, text) == 0) {
    cmd__indent(1);
    cmd__msg(783, text);
  }
  vob_act_free_info(info);
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t ids[32];
  int n = 0;
  bool first = true;
  do {
    if ((st = vob_act_next_child_activities(vob, dbid, &cur, 32, ids, &n)) != 0) {
      if (cur) vob_ob_cursor_close(vob, &cur);
      return st;
    }
    for (int i = 0; i < n; i++) {
      if (vob_obj_get_name(vob, ids[i], 256, text) != 0) break;
      if (first) {
        cmd__indent(1);
        cmd__msg(784);
        first = false;
      }
      cmd__indent(2);
      imsg_print(2, _tbs_tbs_msg_table_adr(), TBS_MSG_LIST_NAME, text);
      cmd__eol();
    }
  } while (cur);
  // Change-set versions: no activity here holds a change set.
  if (form == CMD_FORMAT_LONG) {
    first = true;
    do {
      if (vob_act_next_mapped_roles(vob, dbid, &cur, 32, ids, &n) != 0) break;
      for (int i = 0; i < n; i++) {
        if (vob_obj_get_name(vob, ids[i], 256, text) != 0) break;
        if (first) {
          cmd__indent(1);
          cmd__msg(820);
          first = false;
        }
        cmd__indent(2);
        cmd__msg(821, text);
        uint32_t* users = nullptr;
        int nu = 0;
        if (vob_act_get_role_map(vob, dbid, ids[i], area, &users, &nu) != 0) break;
        for (int u = 0; u < nu; u++)
          if (vob_obj_get_name(vob, users[u], 256, text) == 0) {
            cmd__indent(3);
            cmd__text_line(text);
          }
      }
    } while (cur);
    if (cur) vob_ob_cursor_close(vob, &cur);
  }
  return 0;
}

int cmd__chkpnt_section(stg_area_t area, uint32_t dbid, vob_vob_h_t_struct* vob, int form) {
  vob_chkpnt_info_t info{};
  int st = vob_chkpnt_get_info(vob, dbid, area, &info);
  if (st != 0) return st;
  if (form != CMD_FORMAT_SHORT && info.title && *info.title) {
    cmd__indent(1);
    cmd__msg(799, info.title);
  }
  char text[256];
  if (info.activity) {
    if ((st = vob_obj_get_name(vob, info.activity, sizeof text, text)) != 0) return st;
    cmd__indent(1);
    cmd__msg(773, text);
  }
  if (info.config_spec && *info.config_spec) {
    cmd__indent(1);
    cmd__msg(836, info.config_spec);
  }
  vob_cset_entry_t* e = nullptr;
  int n = 0;
  if ((st = vob_chkpnt_get_cset_list(vob, dbid, area, &e, &n)) != 0) return st;
  if (n > 0) {
    cmd__indent(1);
    cmd__msg(835);
  }
  for (int i = 0; i < n; i++) {
    int exists = 0;
    if (e[i].activity && (st = vob_obj_exists(vob, e[i].activity, &exists)) != 0) return st;
    if (!e[i].activity || !exists) {
      cmd__indent(2);
      cmd__msg(935);
      continue;
    }
    int32_t count = 0;
    if ((st = vob_act_get_info(vob, e[i].activity, 8388608, nullptr, nullptr, &count)) != 0)
      return st;
    if (count != e[i].count) cmd__text("* ");
    if ((st = cmd_utl_print_act(vob, e[i].activity, count != e[i].count ? 1 : 2)) != 0) return st;
  }
  return 0;
}

// ---- file-system, hyperlink, pool and replica sections ----

int cmd__triggers_section(vob_vob_h_t_struct* vob, stg_area_t area, uint32_t dbid) {
  for (int own = 1; own >= 0; own--) {
    uint32_t* types = nullptr;
    int n = 0;
    int st = cmd_utl_get_triggers(vob, dbid, own, area, &types, &n);
    if (st != 0) return st;
    for (int i = 0; i < n; i++) {
      char name[256] = "";
      if ((st = vob_type_get_name(vob, types[i], sizeof name, name)) != 0) return st;
      if (i == 0) {
        cmd__indent(1);
        cmd__msg(own ? 301 : 302);
      }
      cmd__indent(1);
      cmd__msg(303, name);
    }
  }
  return 0;
}

bool cmd__has_triggers_section(vob_mtype_t k) {
  switch (k) {
    case CMD_MT_NSDIR_ELEM:
    case CMD_MT_FILE_ELEM:
    case CMD_MT_CG_ACTIVITY:
    case CMD_MT_CHECKPOINT:
    case CMD_MT_WKF_COMPONENT:
    case CMD_MT_FOLDER:
    case CMD_MT_PROJECT:
    case CMD_MT_ACTIVITY:
    case CMD_MT_STREAM:
    case CMD_MT_BASELINE:
    case CMD_MT_WKF_LEGACY_OBJ:
      return true;
    default:
      return false;
  }
}

int cmd__do_section(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t kind,
                    const tbs_uuid_t* view_uuid) {
  int32_t shared = 0, has_data = 1, refs = 1;
  uint32_t pool = 0;
  int st;
  if (kind != CMD_MT_NSHAREABLE_DO) {
    if ((st = vob_do_get_info(vob, dbid, &shared, &has_data, &pool)) != 0) return st;
    if ((st = vob_do_get_ref(vob, dbid, &refs)) != 0) return st;
    if (shared && pool) {
      char name[256] = "";
      vob_type_get_name(vob, pool, sizeof name, name);
      cmd__indent(1);
      cmd__msg(375, name);
      cmd__eol();
    }
  }
  cmd__msg(34, "  ", refs);
  if (shared) cmd__msg(35);
  if (!has_data) cmd__msg(358);
  if (refs >= 1)
    cmd_utl_do_print_views(vob, dbid, view_uuid ? *view_uuid : tbs_uuid_t{}, 0);
  else
    cmd__eol();
  return 0;
}

int cmd__fs_section(vob_vob_h_t_struct* vob, uint32_t dbid, uint32_t elem, vob_mtype_t kind,
                    stg_area_t area, const tbs_uuid_t* view_uuid) {
  int st;
  if ((kind == CMD_MT_NSDIR_VERSION || kind == CMD_MT_DO_VERSION || kind == CMD_MT_VERSION ||
       kind == CMD_MT_BRANCH) &&
      elem) {
    uint32_t type = 0;
    vob_mtype_t tkind = 0;
    char tname[256];
    if ((st = vob_obj_get_type(vob, elem, &type)) != 0) return st;
    if (vob_type_get_name(vob, type, sizeof tname, tname) != 0) strcpy(tname, "?");
    if ((st = vob_obj_get_mtype(vob, type, &tkind)) != 0) return st;
    cmd__indent(1);
    cmd__msg(23, vob_utl_mtype_to_str(tkind), tname);
  }
  if (kind == CMD_MT_BRANCH) {
    uint32_t pred = 0;
    if (vob_branch_get_pred_ver(vob, dbid, &pred) == 0 && pred) {
      char id[1024];
      if ((st = vob_ver_get_idstr(vob, pred, sizeof id, id)) != 0) return st;
      cmd__indent(1);
      cmd__msg(420, id);
    }
  }
  if (kind == CMD_MT_FILE_ELEM || kind == CMD_MT_NSDIR_ELEM) {
    cmd__indent(1);
    static const int kinds[3] = {1, 3, 2};
    static const int msgs[3] = {378, 374, 375};
    for (int i = 0; i < 3; i++) {
      uint32_t pool = 0;
      if (vob_elem_get_pool(vob, dbid, kinds[i], &pool) != 0 || !pool) continue;
      char pname[256];
      if ((st = vob_type_get_name(vob, pool, sizeof pname, pname)) != 0) return st;
      cmd__msg(msgs[i], pname);
    }
    cmd__eol();
  }
  if (cmd__has_triggers_section(kind) && (st = cmd__triggers_section(vob, area, dbid)) != 0)
    return st;
  if ((kind == CMD_MT_DO || kind == CMD_MT_NSHAREABLE_DO) &&
      (st = cmd__do_section(vob, dbid, kind, view_uuid)) != 0)
    return st;
  if (kind == CMD_MT_VERSION || kind == CMD_MT_DO_VERSION) {
    int co = 0;
    char path[256];
    if (vob_ver_is_checked_out(vob, dbid, &co) == 0 && !co &&
        vob_ver_get_data_pname(vob, dbid, sizeof path, path) == CMD_ST_NOT_FOUND)
      cmd__msgk(0, 441);
  }
  return 0;
}

int cmd__hlink_section(vob_vob_h_t_struct* vob, uint32_t dbid, stg_area_t area, const char* name) {
  vob_hlink_info_t info{};
  int st = vob_hlink_get_info(vob, dbid, area, &info);
  char* text = nullptr;
  if (st == 0) st = cmd_print_fmt_hlink(&info, 0, name, 0, area, &text);
  if (st != 0) return st;
  cmd__indent(1);
  cmd__text_line(text);
  if (!area) stg_free(text);
  return 0;
}

int cmd__pool_section(vob_vob_h_t_struct* vob, uint32_t dbid) {
  int32_t kind = 0, max = 0, reclaim = 0, age = 0;
  char alert[1024], path[1024];
  int st = vob_pool_get_info(vob, dbid, &kind, &max, &reclaim, &age, sizeof alert, alert);
  if (st != 0) return st;
  cmd__indent(1);
  cmd__msg(58, vob_utl_poolkind_to_str(kind));
  if ((st = vob_pool_get_pname(vob, dbid, sizeof path, path)) != 0) return st;
  cmd__indent(1);
  cmd__msg(276, path);
  if (kind != 1) {
    cmd__indent(1);
    cmd__msg(59, max, reclaim, age);
  }
  if (alert[0]) {
    cmd__indent(1);
    cmd__msg(60, alert);
  }
  return 0;
}

int cmd__replica_section(vob_vob_h_t_struct* vob, uint32_t dbid, int form) {
  vob_replica_info_t ri{};
  int st = vob_replica_get_info(vob, dbid, &ri);
  if (st != 0) return st;
  cmd_replica_info_t d{};
  d.host = ri.host;
  // This library keeps identities and permissions with the replica.
  d.preserve = 1;
  int awaiting = 0;
  if ((st = vob_replica_is_awaiting_recovery(vob, &awaiting)) != 0) return st;
  if (awaiting) {
    uint32_t self = 0;
    if ((st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &self)) != 0) return st;
    (self == dbid ? d.recovering : d.expects_update) = 1;
  }
  int connected = 0;
  int32_t fl = -1;
  if ((st = vob_replica_is_connected(vob, dbid, &connected)) != 0) return st;
  if ((st = vob_replica_get_feature_level(vob, dbid, &fl)) != 0) return st;
  d.connected = connected;
  d.flevel = fl;
  cmd_print_replica_info(form, &d);
  return 0;
}

// ---- the lines every kind shares ----

bool cmd__has_master_line(vob_mtype_t k) {
  if (k < 1 || k > 44) return false;
  switch (k) {
    case CMD_MT_TREE_ELEM:
    case CMD_MT_DO:
    case CMD_MT_POOL:
    case CMD_MT_TRIGGER_TYPE:
    case CMD_MT_VIEW_PVT:
    case CMD_MT_VIEW_ABO:
    case CMD_MT_VIEW_DO:
    case CMD_MT_VIEW_ABO_NLC:
    case CMD_MT_VIEW_DB:
    case CMD_MT_NSHAREABLE_DO:
      return false;
    default:
      return true;
  }
}

bool cmd__is_view_kind(vob_mtype_t k) {
  return k == CMD_MT_TREE_ELEM || k == CMD_MT_VIEW_PVT || k == CMD_MT_VIEW_ABO ||
         k == CMD_MT_VIEW_DO || k == CMD_MT_VIEW_ABO_NLC || k == CMD_MT_VIEW_DB;
}

int cmd__refuse(vob_mtype_t kind, const char* name) {
  cmd__msgk(6, 260, vob_utl_mtype_to_str(kind), name ? name : "");
  return CMD_ST_FAIL;
}

}  // namespace

extern "C" {

int cmd_print_get_name(vob_vob_h_t_struct* vob, uint32_t dbid, const char* context, size_t size,
                       char* buf) {
  vob_mtype_t kind = 0;
  int st = vob_obj_get_mtype(vob, dbid, &kind);
  if (st != 0) return st;
  if (!cmd__is_fs_kind(kind)) return vob_obj_get_selector(vob, dbid, size, buf);
  char tag[1024] = "";
  if (context && *context) {
    st = cmd_resolve_general(context, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                             sizeof tag, tag);
    if (st != 0) return st;
    if (!tag[0]) {
      char n[1024], v[1024];
      vob_objsel_kind_t k = 0;
      bool parsed = vob_utl_parse_objsel(context, 0, &k, n, sizeof n, v, sizeof v) == 0;
      if (!parsed || k == 0) {
        cmd__msgk(6, 902, context);
        return CMD_ST_FAIL;
      }
      if (cmd_utl_get_view_info(nullptr, 1, sizeof tag, tag, 0, nullptr, 0, nullptr, 0, nullptr,
                                nullptr) != 0) {
        cmd__msgk(4, 902, context);
        return CMD_ST_FAIL;
      }
    }
  } else if ((st = cmd_utl_get_view_info(nullptr, 0, sizeof tag, tag, 0, nullptr, 0, nullptr, 0,
                                         nullptr, nullptr)) != 0) {
    return st;
  }
  return vob_obj_to_pname(vob, dbid, tag, size, buf);
}

int cmd_print_fmt_hlink(const vob_hlink_info_t* info, int end, const char* context,
                        int single_ended, stg_area_t area, char** text) {
  if (!info || !text) return CMD_INT_ERROR("cmd_print_fmt_hlink", kUnit);
  std::string from, to;
  bool has_from = false, has_to = false;
  {
    char buf[1024];
    if (info->from_vob && info->from_dbid &&
        cmd_print_get_name(info->from_vob, info->from_dbid, context, sizeof buf, buf) == 0) {
      from = buf;
      has_from = true;
    }
    if (info->to_vob && info->to_dbid &&
        cmd_print_get_name(info->to_vob, info->to_dbid, context, sizeof buf, buf) == 0) {
      to = buf;
      has_to = true;
    }
  }
  const char* f = has_from ? from.c_str() : nullptr;
  const char* t = has_to ? to.c_str() : nullptr;
  if (single_ended) return vob_hlink_fmt_single_ended_info(info, end, end != 0 ? f : t, area, text);
  return vob_hlink_fmt_info(info, f, t, area, text);
}

void cmd_print_protection_info(const vob_fstat_db_t* st, vob_mtype_t kind) {
  char user[1024], group[1024], u[4], g[4], o[4];
  cmd_utl_format_fstat(static_cast<uint32_t>(st->w[1]), st->owner, st->group, user, sizeof user,
                       group, sizeof group, u, g, o);
  cmd__indent(1);
  bool elem_prot = kind == CMD_MT_NSDIR_VERSION || kind == CMD_MT_DO_VERSION ||
                   kind == CMD_MT_VERSION || kind == CMD_MT_BRANCH;
  cmd__msg(elem_prot ? 928 : 653);
  cmd__indent(2);
  cmd__msg(285, user, u);
  cmd__indent(2);
  cmd__msg(286, group, g);
  cmd__indent(2);
  cmd__msg(287, " ", o);
}

void cmd_print_replica_info(int form, const cmd_replica_info_t* info) {
  if (!info) return;
  if (info->host && *info->host) {
    cmd__indent(1, 0);
    cmd__msgk(0, 609, info->host);
  }
  if (form != CMD_FORMAT_SHORT) {
    cmd__indent(1, 0);
    cmd__msgk(0, info->preserve == 1 ? 621 : 622);
    cmd__indent(1, 0);
    cmd__msgk(0, info->preserve == 1 || info->preserve == 3 ? 1569 : 1571);
    cmd__indent(1, 0);
    if (info->flevel == -1)
      cmd__msgk(0, 1222);
    else
      cmd__msgk(0, 1224, info->flevel);
  }
  cmd__indent(1, 0);
  cmd__msgk(0, info->connected ? 1503 : 1504);
  if (info->recovering) {
    cmd__indent(2, 0);
    cmd__msgk(0, 632);
  }
  if (info->expects_update) {
    cmd__indent(2, 0);
    cmd__msgk(0, 633);
  }
}

int cmd_print_obj_info(const char* name, const char* pname, vob_vob_h_t_struct* vob, uint32_t dbid,
                       uint32_t elem, vob_mtype_t kind, int form, stg_area_t area) {
  if (form != CMD_FORMAT_DEFAULT && form != CMD_FORMAT_SHORT && form != CMD_FORMAT_LONG)
    return CMD_INT_STATE(kUnit);
  int st;
  cmd_catobj_t cat;
  bool catobj = kind == CMD_MT_NSHAREABLE_DO;
  if (catobj && (st = cmd_resolve_catobj(pname, 1, 1, 1, 0, &cat)) != 0) return st;
  // Kinds that no repository section describes are refused before any line.
  if (kind < 1 || kind > CMD_MT_MAX || cmd__is_view_kind(kind)) return cmd__refuse(kind, name);
  vob_vob_type_t vtype = 0;
  int fl = 0;
  if ((st = vob_ob_get_vob_type(vob, &vtype)) != 0) return st;
  if ((st = vob_ob_get_feature_level(vob, &fl)) != 0) return st;
  bool pvob = vtype == VOB_TYPE_PROJECT;
  char text[1024];
  // 1. the type line
  bool type_line = kind == CMD_MT_NSDIR_ELEM || kind == CMD_MT_FILE_ELEM || kind == CMD_MT_BRANCH ||
                   kind == CMD_MT_REPLICA || kind == CMD_MT_CG_ACTIVITY || kind == CMD_MT_STATE;
  if (kind == CMD_MT_CG_ACTIVITY && pvob && fl < 7) type_line = false;
  if (type_line) {
    uint32_t type = 0;
    vob_mtype_t tkind = 0;
    if ((st = vob_obj_get_type(vob, dbid, &type)) != 0) return st;
    // An object created without a type (a replica here) has no type line.
    if (type) {
      if ((st = vob_type_get_name(vob, type, 256, text)) != 0) return st;
      if ((st = vob_obj_get_mtype(vob, type, &tkind)) != 0) return st;
      cmd__indent(1);
      cmd__msg(23, vob_utl_mtype_to_str(tkind), text);
    }
  }
  // 2. master replica
  int replicated = 0;
  if ((st = vob_ob_is_replicated(vob, &replicated)) != 0) return st;
  if (replicated && cmd__has_master_line(kind)) {
    uint32_t replica = 0, flag = 0;
    if ((st = vob_obj_get_master(vob, dbid, 0, &replica)) != 0) return st;
    if ((st = cmd_utl_get_selector_no_kind(vob, replica, 256, text)) != 0) return st;
    cmd__indent(1);
    if ((st = vob_obj_get_master(vob, dbid, 1, &flag)) != 0) return st;
    cmd__msg(flag ? 618 : 728, text);
  }
  // 3. instance mastership
  if (kind == CMD_MT_ATTR_TYPE || kind == CMD_MT_HLINK_TYPE || kind == CMD_MT_LABEL_TYPE ||
      kind == CMD_MT_ACTIVITY_TYPE || kind == CMD_MT_STATE_TYPE) {
    int32_t mk = 0;
    if ((st = vob_type_get_master_kind(vob, dbid, &mk)) != 0) return st;
    if (mk == 1 || mk == 2) {
      cmd__indent(1);
      cmd__msg(mk == 1 ? 619 : 543);
    }
  }
  if (kind == CMD_MT_LABEL_TYPE) {
    int mm = 0;
    if (vob_obj_get_mod_master(vob, dbid, &mm) == 0 && mm) {
      cmd__indent(1);
      cmd__msg(1737);
    }
  }
  // 4. requests for mastership and non-mastered checkouts
  if (replicated) {
    int a = 0;
    if (kind == CMD_MT_BRANCH_TYPE) {
      if ((st = vob_obj_reqmaster_is_denied_object(vob, dbid, &a)) != 0) return st;
      cmd__indent(1);
      cmd__msg(a ? 1511 : 1510);
      if ((st = vob_obj_reqmaster_is_denied_instances(vob, dbid, &a)) != 0) return st;
      cmd__indent(1);
      cmd__msg(a ? 1382 : 1381);
    } else if (kind == CMD_MT_BRANCH) {
      if ((st = vob_obj_reqmaster_is_denied_object(vob, dbid, &a)) != 0) return st;
      cmd__indent(1);
      cmd__msg(a ? 1384 : 1383);
    } else if (kind == CMD_MT_REPLICA) {
      if ((st = vob_obj_is_predefined(vob, dbid, &a)) != 0) return st;
      if (!a) {
        if ((st = vob_obj_reqmaster_is_enabled_replica(vob, dbid, &a)) != 0) return st;
        cmd__indent(1);
        cmd__msg(a ? 1386 : 1385);
      }
    } else if (cmd_mtype_is_version(kind) && fl >= 2) {
      vob_ckout_info_t ci{};
      st = vob_ver_get_ckout_info(vob, dbid, &ci);
      if (st != 0 && st != CMD_ST_NOT_FOUND) return st;
      if (st == 0) {
        uint32_t replica = 0;
        if (vob_ver_ckout_get_master(vob, dbid, &replica) == 0 && replica &&
            (st = vob_obj_get_name(vob, replica, 256, text)) == 0) {
          cmd__indent(1);
          cmd__msg(1297, text);
        }
      }
    }
  }
  // 5. status and protection
  if (kind >= 2 && !cmd__is_view_kind(kind)) {
    vob_fstat_db_t fst{};
    if (catobj) {
      fst = cat.do_fstat;
    } else if ((st = vob_obj_get_fstat_db(vob, dbid, 0, &fst)) != 0) {
      // Objects outside the file system that carry no stored status print
      // an unknown owner and group instead of ending the block.
      if (st != CMD_ST_NOT_FOUND || cmd__is_fs_kind(kind)) return st;
      fst = vob_fstat_db_t{};
    }
    if (cmd__is_fs_kind(kind)) {
      cmd_print_protection_info(&fst, kind);
    } else {
      static const uint8_t zero[CREDUTL_SID_MAX] = {};
      char who[1024];
      std::string unknown = cmd__word(893);
      if (memcmp(fst.owner, zero, sizeof zero) == 0 ||
          sysutl_usid_to_user(fst.owner, 3, 0, who, sizeof who) != 0)
        snprintf(who, sizeof who, "%s", unknown.c_str());
      cmd__indent(1, 0);
      cmd__msgk(0, 667, who);
      if (memcmp(fst.group, zero, sizeof zero) == 0 ||
          sysutl_gsid_to_group(fst.group, 3, 0, who, sizeof who) != 0)
        snprintf(who, sizeof who, "%s", unknown.c_str());
      cmd__indent(1, 0);
      cmd__msgk(0, 668, who);
    }
  }
  // 6. the kind's section
  switch (kind) {
    case CMD_MT_VOB:
      return cmd__vob_section(vob, form);
    case CMD_MT_NSDIR_ELEM:
    case CMD_MT_NSDIR_VERSION:
    case CMD_MT_FILE_ELEM:
    case CMD_MT_DO_VERSION:
    case CMD_MT_SLINK:
    case CMD_MT_VERSION:
    case CMD_MT_DO:
    case CMD_MT_BRANCH:
      return cmd__fs_section(vob, dbid, elem, kind, area, nullptr);
    case CMD_MT_NSHAREABLE_DO:
      return cmd__fs_section(vob, dbid, elem, kind, area, &cat.identity.view_uuid);
    case CMD_MT_HLINK:
      return cmd__hlink_section(vob, dbid, area, name);
    case CMD_MT_POOL:
      return cmd__pool_section(vob, dbid);
    case CMD_MT_ELEM_TYPE:
    case CMD_MT_BRANCH_TYPE:
    case CMD_MT_ATTR_TYPE:
    case CMD_MT_HLINK_TYPE:
    case CMD_MT_TRIGGER_TYPE:
    case CMD_MT_REPLICA_TYPE:
    case CMD_MT_LABEL_TYPE:
    case CMD_MT_ACTIVITY_TYPE:
    case CMD_MT_STATE_TYPE:
    case CMD_MT_POLICY:
    case CMD_MT_ROLEMAP:
      return cmd__print_type_section(name, vob, dbid, kind, area);
    case CMD_MT_REPLICA:
      return cmd__replica_section(vob, dbid, form);
    case CMD_MT_CG_ACTIVITY: {
      if (!pvob) return cmd__act_section(name, vob, dbid, form, area);
      if ((st = cmd__triggers_section(vob, area, dbid)) != 0) return st;
      vob_objsel_kind_t sk = 0;
      if ((st = vob_obj_get_selector_kind(vob, dbid, &sk)) != 0) return st;
      switch (sk) {
        case 18:
          return cmd__sumcmd_ls_print_activity_info(name, vob, dbid, form, area);
        case 34:
          return cmd__sumcmd_ls_print_folder_info(vob, dbid, form, area);
        case 35:
          return cmd__sumcmd_ls_print_project_info(vob, dbid, form, area);
        case 36:
          return cmd__sumcmd_ls_print_stream_info(vob, dbid, form, area);
        case 37:
        case 38:
          return 0;
        default:
          return cmd__refuse(kind, name);
      }
    }
    case CMD_MT_STATE:
    case CMD_MT_ROLE:
      return 0;
    case CMD_MT_USER:
      return cmd__user_section(vob, dbid, form, area);
    case CMD_MT_DOMAIN:
      return cmd__domain_section(vob, dbid, area);
    case CMD_MT_CHECKPOINT:
      if (!pvob) return cmd__chkpnt_section(area, dbid, vob, form);
      if ((st = cmd__triggers_section(vob, area, dbid)) != 0) return st;
      return cmd__sumcmd_bl_print_obj_info(vob, dbid, form, area);
    case CMD_MT_WKF_COMPONENT:
    case CMD_MT_FOLDER:
    case CMD_MT_PROJECT:
    case CMD_MT_ACTIVITY:
    case CMD_MT_STREAM:
    case CMD_MT_TIMELINE:
    case CMD_MT_BASELINE:
    case CMD_MT_WKF_LEGACY_OBJ:
      if ((st = cmd__triggers_section(vob, area, dbid)) != 0) return st;
      switch (kind) {
        case CMD_MT_FOLDER:
          return cmd__sumcmd_ls_print_folder_info(vob, dbid, form, area);
        case CMD_MT_PROJECT:
          return cmd__sumcmd_ls_print_project_info(vob, dbid, form, area);
        case CMD_MT_ACTIVITY:
          return cmd__sumcmd_ls_print_activity_info(name, vob, dbid, form, area);
        case CMD_MT_STREAM:
          return cmd__sumcmd_ls_print_stream_info(vob, dbid, form, area);
        case CMD_MT_BASELINE:
          return cmd__sumcmd_bl_print_obj_info(vob, dbid, form, area);
        default:
          return 0;
      }
    default:
      return cmd__refuse(kind, name);
  }
}

}  // extern "C"

// ---- shared pieces ----

void cmd__indent(int n, int kind) {
  for (int i = 0; i < n; i++) imsg_print(kind, _tbs_tbs_msg_table_adr(), TBS_MSG_TEXT, "  ");
}

void cmd__eol(int kind) {
  imsg_print(kind, _tbs_tbs_msg_table_adr(), TBS_MSG_NEWLINE);
}

void cmd__text(const char* text, int kind) {
  imsg_print(kind, _tbs_tbs_msg_table_adr(), TBS_MSG_TEXT, text);
}

void cmd__text_line(const char* text, int kind) {
  imsg_print(kind, _tbs_tbs_msg_table_adr(), TBS_MSG_TEXT_LINE, text);
}

std::string cmd__msg_text(int index) {
  const char* t = imsg_get_text(cmd__cat(), index);
  return t ? t : "";
}

int cmd__int_state(const char* unit, int line) {
  tbs_log_int_error("cmd", imsg_get_text(_tbs_tbs_msg_table_adr(), TBS_MSG_INT_ERROR), unit, line);
  return CMD_ST_FAIL;
}
