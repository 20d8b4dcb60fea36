// cmd_utl_task.cpp - task queries through the integration layer and the
// activities a version belongs to.
#include <string>

#include "cmd_utl_int.h"
#include "cmi/cmi_query.h"
#include "cmi/cmi_status.h"
#include "tbs/log.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

extern "C" {

int cmd_utl_cmi_resolve(vob_vob_h_t_struct** vob, const char* ver_pname, const char* brtype_sel,
                        uint32_t* brtype) {
  if (!vob || !brtype) return CMD_INT_ERROR("cmd_utl_cmi_resolve", "lib/cmd/cmd_utl");
  *vob = nullptr;
  *brtype = 0;
  vob_vob_h_t_struct* v = nullptr;
  uint32_t type = 0;
  int st = 0;
  if (ver_pname && *ver_pname) {
    uint32_t ver = 0, branch = 0;
    if (vob_resolve_l_vob_obj(ver_pname, 1, &v, &ver) != 0) {
      cmd__msgk(6, 226, ver_pname);
      return CMD_ST_FAIL;
    }
    vob_mtype_t k = 0;
    if (vob_obj_get_mtype(v, ver, &k) != 0 || !cmd_mtype_is_version(k)) {
      cmd__msgk(6, 226, ver_pname);
      return CMD_ST_FAIL;
    }
    if (vob_ver_get_branch(v, ver, &branch) != 0) return CMD_ST_FAIL;
    st = vob_obj_get_type(v, branch, &type);
  } else if (brtype_sel && *brtype_sel) {
    st = vob_resolve_general(brtype_sel, VOB_OBJSEL_BRTYPE, nullptr, 0, &v, &type, 0, 0);
  }
  *vob = v;
  *brtype = type;
  return st;
}

int cmd_utl_cmi_query(vob_vob_h_t_struct* vob, const char* query, uint32_t brtype, int flags,
                      void** results, void** session, void** cursor, int* count) {
  if (!brtype) return CMD_ST_FAIL;
  int32_t n = 0;
  int st = cmi_query(vob, brtype, 8, query, reinterpret_cast<cmi_query_result_t**>(results),
                     session, cursor, &n, flags);
  if (count) *count = n;
  if (st == 0) return 0;
  return st == CMI_ST_NO_PROVIDER ? CMD_ST_NOT_FOUND : CMD_ST_FAIL;
}

int cmd_utl_print_activities_of_ver(vob_vob_h_t_struct* vob, uint32_t ver, int selector_form,
                                    const char* heading, int heading_indent, int line_indent) {
  vob_vob_h_t_struct** vobs = nullptr;
  uint32_t* acts = nullptr;
  int n = 0;
  int st = vob_utl_get_activities(vob, ver, 0, &vobs, &acts, &n);
  if (st != 0) return st;
  auto release = [&] {
    stg_free(vobs);
    stg_free(acts);
  };
  if (n == 0) {
    release();
    return 0;
  }
  vob_vob_type_t vt = 0;
  if (n > 1 && vob_ob_get_vob_type(vobs[0], &vt) == 0 && vt == VOB_TYPE_PROJECT) cmd__msgk(4, 1654);
  cmd__indent(heading_indent);
  cmd__text(heading ? heading : "", 0);
  for (int i = 0; i < n; i++) {
    char name[1024];
    int s = selector_form ? vob_obj_get_selector(vobs[i], acts[i], sizeof name, name)
                          : vob_obj_get_name(vobs[i], acts[i], sizeof name, name);
    if (s != 0) continue;
    int fl = 0;
    if ((st = vob_ob_get_feature_level(vobs[i], &fl)) != 0) {
      release();
      return st;
    }
    char* headline = nullptr;
    vob_act_info_t* info = nullptr;
    bool have;
    if (fl >= 7) {
      have = vob_wkf_activity_get_headline(vobs[i], acts[i], &headline) == 0;
    } else {
      have = vob_act_get_info(vobs[i], acts[i], 1, nullptr, &info, nullptr) == 0 && info;
      if (have) headline = info->title;
    }
    cmd__indent(line_indent);
    if (!have) {
      cmd__text_line(name, 0);
    } else {
      cmd__text(name, 0);
      if (headline && *headline) {
        imsg_print(0, _tbs_tbs_msg_table_adr(), TBS_MSG_LABEL_SEP);
        imsg_print(0, _tbs_tbs_msg_table_adr(), TBS_MSG_LIST_NAME, headline);
      }
      cmd__eol(0);
    }
    if (fl >= 7)
      stg_free(headline);
    else
      vob_act_free_info(info);
  }
  release();
  return 0;
}

int cmd_utl_print_act(vob_vob_h_t_struct* vob, uint32_t act, int indent) {
  char name[256];
  int st = vob_obj_get_name(vob, act, sizeof name, name);
  if (st != 0) return st;
  vob_act_info_t* info = nullptr;
  if ((st = vob_act_get_info(vob, act, 1, nullptr, &info, nullptr)) != 0) return st;
  cmd__indent(indent);
  if (info && info->title && *info->title)
    cmd__msgk(2, 825, name, info->title);
  else
    cmd__text_line(name, 0);
  vob_act_free_info(info);
  return 0;
}

}  // extern "C"
