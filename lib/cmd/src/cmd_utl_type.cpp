// cmd_utl_type.cpp - named objects by name, the description of one type,
// its type section, and the ACLs of policies and role maps.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cmd_utl_int.h"
#include "tbs/acl_print.h"
#include "tbs/log.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

namespace {

const char* const kUnit = "lib/cmd/cmd_utl";
// The ACL kinds of a policy, in printing order.
const int32_t kAclKinds[4] = {CMD_MT_VOB, CMD_MT_FILE_ELEM, CMD_MT_POLICY, CMD_MT_ROLEMAP};

bool cmd__named_kind_ok(vob_mtype_t k) {
  return (k >= 12 && k <= 18) || k == 20 || k == 24 || (k >= 27 && k <= 44);
}

bool cmd__global_kind(vob_mtype_t k) {
  return k == CMD_MT_ELEM_TYPE || k == CMD_MT_BRANCH_TYPE || k == CMD_MT_ATTR_TYPE ||
         k == CMD_MT_HLINK_TYPE || k == CMD_MT_LABEL_TYPE;
}

template <typename T>
T* cmd__alloc(stg_area_t area, size_t n) {
  if (n == 0) return nullptr;
  return static_cast<T*>(stg_alloc(cmd__area(area), sizeof(T) * n));
}

char* cmd__dup(stg_area_t area, const char* s) {
  return stg_area_strdup(cmd__area(area), s ? s : "");
}

// A name that cannot be read prints as the given stand-in.
std::string cmd__name_or(vob_vob_h_t_struct* vob, uint32_t dbid, const char* dflt) {
  char buf[256];
  if (vob_obj_get_name(vob, dbid, sizeof buf, buf) != 0) return dflt;
  return buf;
}

void cmd__list_open() {
  imsg_print(2, _tbs_tbs_msg_table_adr(), TBS_MSG_LIST_OPEN);
}
void cmd__list_sep() {
  imsg_print(2, _tbs_tbs_msg_table_adr(), TBS_MSG_LIST_SEP);
}

void cmd__call_failed(const char* call, int st) {
  imsg_print_shared(6, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, call,
                    tbs_strerror(st));
}

// The attribute types of a type, read in batches of 8 into an area array.
int cmd__attr_types(vob_vob_h_t_struct* vob, uint32_t type, stg_area_t area, uint32_t** out,
                    int32_t* count) {
  std::vector<uint32_t> all;
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t batch[8];
  int n = 0;
  do {
    int st = vob_type_next_attr_types(vob, type, &cur, 8, batch, &n);
    if (st != 0) return st;
    all.insert(all.end(), batch, batch + n);
  } while (cur);
  *out = cmd__alloc<uint32_t>(area, all.size());
  if (!all.empty() && !*out) return CMD_ST_NO_MEMORY;
  if (!all.empty()) memcpy(*out, all.data(), all.size() * sizeof(uint32_t));
  *count = static_cast<int32_t>(all.size());
  return 0;
}

void cmd__print_attr_types(vob_vob_h_t_struct* vob, const uint32_t* types, int32_t n) {
  if (n <= 0) return;
  cmd__indent(1);
  cmd__msg(63);
  for (int32_t i = 0; i < n; i++) {
    if (i == 0)
      cmd__list_open();
    else
      cmd__list_sep();
    char name[256];
    if (vob_type_get_name(vob, types[i], sizeof name, name) != 0) strcpy(name, "?");
    cmd__text(name);
  }
  cmd__eol();
}

// Typed ACL printing; the status of the failing call, else 0.
int cmd__print_typed_acl(const vob_acl_entry_t* e, int heading, int width, int indent) {
  if (!e->acl) return 0;
  if (heading) {
    cmd__msgk(0, 1884, width, "");
    const char* word = vob_utl_policy_acl_type_to_str(e->kind);
    cmd__msg(1698, word ? word : "???");
  }
  int nperms = 0;
  const char* const* names = nullptr;
  uint32_t full = 0;
  int st = vob_policy_get_app_perms(e->kind, &nperms, &names, &full);
  if (st != 0) {
    cmd__call_failed("policy_get_app_perms", st);
    return st;
  }
  if (tbs_sid_acl_utl_print_indent(e->acl, names, nperms, &full, indent) != 0) {
    cmd__call_failed("tbs_sid_acl_utl_print", CMD_ST_FAIL);
    return CMD_ST_FAIL;
  }
  return 0;
}

void cmd__missing_acl_trace(int32_t kind) {
  if (imsg_get_desired_verbosity() >= 1 && imsg_should_trace("cmd", 1))
    cmd__msgk(4, 1697, vob_utl_mtype_to_str(kind));
}

// The policy ACL of one kind; a kind the policy lacks prints as empty.
int cmd__print_policy_acl(int32_t kind, const vob_policy_info_t* info) {
  vob_acl_entry_t e{};
  int st = vob_utl_get_obj_acl_from_policy_info(kind, info, &e);
  if (st == 0) return cmd__print_typed_acl(&e, 1, 4, 6);
  if (st != CMD_ST_NOT_FOUND) {
    cmd__call_failed("vob_utl_get_obj_acl_from_policy_info", st);
    return st;
  }
  tbs_sid_acl_t* empty = nullptr;
  if (tbs_sid_acl_create(&empty) != 0) return CMD_ST_NO_MEMORY;
  vob_acl_entry_t ee{kind, empty};
  cmd__print_typed_acl(&ee, 1, 4, 6);
  tbs_sid_acl_free(empty);
  cmd__missing_acl_trace(kind);
  return CMD_ST_NOT_FOUND;
}

void cmd__print_trtype(vob_vob_h_t_struct* vob, const cmd_trtype_info_t* t) {
  cmd__indent(1);
  switch (t->scope) {
    case 1:
      cmd__msg(74);
      break;
    case 2:
      if (t->all) cmd__msg(72);
      cmd__msg(73);
      break;
    case 3:
      if (t->all) cmd__msg(72);
      cmd__msg(1486);
      break;
    default:
      cmd__text("???");
      break;
  }
  cmd__list_open();
  if (t->print) cmd__msg(306);
  cmd__eol();
  cmd__indent(1);
  cmd__text(vob_utl_trkind_to_str(t->trkind));
  cmd__list_open();
  int printed = 0;
  for (int op = 1; op <= 134; op++) {
    if (!(t->ops[(op - 1) / 32] & (1u << ((op - 1) % 32)))) continue;
    if (printed++) cmd__list_sep();
    cmd__text(vob_utl_op_to_str(op));
  }
  if (printed) cmd__eol();
  static const int action_msgs[7] = {0, 75, 76, 77, 308, 981, 982};
  for (int32_t i = 0; i < t->action_count; i++) {
    cmd__indent(1);
    int k = t->action_kinds[i];
    const char* text = t->action_texts[i] ? t->action_texts[i] : "";
    if (k >= 1 && k <= 6) {
      cmd__msg(action_msgs[k], text);
    } else {
      cmd__text("??? ");
      cmd__text(text);
    }
  }
  if (t->user_count > 0) {
    cmd__indent(1);
    cmd__msg(78);
    for (int32_t i = 0; i < t->user_count; i++) {
      if (i) imsg_print(2, _tbs_tbs_msg_table_adr(), TBS_MSG_LIST_SEP2);
      cmd__text(t->users[i] ? t->users[i] : "");
    }
    cmd__eol();
  }
  static const int wk_nums[5] = {34, 55, 56, 57, 61};
  static const int wk_kinds[5] = {18, 34, 35, 36, 38};
  for (int32_t i = 0; i < t->restriction_count; i++) {
    cmd__indent(1);
    uint32_t obj = t->restriction_objs[i];
    vob_mtype_t k = t->restriction_kinds[i];
    if (obj == 0) {
      cmd__msg(80, vob_utl_mtype_to_str(k));
      continue;
    }
    vob_wkobj_t wk = 0;
    int idx = -1;
    if (vob_obj_find_wkobj(vob, obj, &wk) == 0)
      for (int j = 0; j < 5; j++)
        if (wk == wk_nums[j]) idx = j;
    if (idx >= 0) {
      cmd__msg(80, vob_utl_objsel_kind_to_str(wk_kinds[idx]));
      continue;
    }
    const char* word = nullptr;
    if (cmd_event_get_kind_str(vob, obj, k, &word) != 0 || !word || !*word) word = "???";
    // A restricting object whose name cannot be read prints "???".
    std::string name = cmd__name_or(vob, obj, "???");
    cmd__msg(79, word, name.c_str());
  }
}

int cmd__print_actype(const cmd_type_info_t* info, const cmd_actype_info_t* a) {
  char tag[256] = "";
  if (cmd_resolve_general(info->name, 17, 8, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                          sizeof tag, tag) != 0)
    return 0;
  cmd__indent(1);
  cmd__msg(710, vob_utl_namegen_rule_to_str(a->namegen_rule));
  cmd__indent(1);
  cmd__msg(711, a->namegen_format ? a->namegen_format : "");
  if (a->proc_elem) {
    char path[1024];
    if (vob_obj_to_pname(info->vob, a->proc_elem, tag, sizeof path, path) != 0) strcpy(path, "???");
    cmd__indent(1);
    cmd__msg(805);
    cmd__list_open();
    cmd__text_line(path);
  }
  if (a->proc_ver_sel && *a->proc_ver_sel) {
    cmd__indent(1);
    cmd__msg(806, a->proc_ver_sel);
  }
  return 0;
}

}  // namespace

extern "C" {

int cmd_utl_get_named_objs(stg_area_t area, const char* principal, vob_vob_h_t_struct* vob,
                           vob_mtype_t kind, int local_only, int pool_kind, uint32_t** dbids,
                           char*** names, int* count) {
  if (!cmd__area_ok(area) || !cmd__named_kind_ok(kind) || !vob || !dbids || !names || !count)
    return CMD_INT_ERROR("cmd_utl_get_named_objs", kUnit);
  *dbids = nullptr;
  *names = nullptr;
  *count = 0;
  if (!cmd__global_kind(kind)) local_only = 1;
  std::unordered_map<std::string, uint32_t> table;
  std::vector<std::string> order;
  auto enter = [&](const std::string& name, uint32_t dbid) {
    if (table.emplace(name, dbid).second) order.push_back(name);
  };
  // Local objects, a batch at a time; the first failing call's status.
  auto take = [&](const uint32_t* objs, int n) {
    for (int i = 0; i < n; i++) {
      char name[256];
      int st = vob_type_get_name(vob, objs[i], sizeof name, name);
      if (st != 0) return st;
      if (pool_kind && kind == CMD_MT_POOL) {
        int32_t pk = 0;
        if ((st = vob_pool_get_poolkind(vob, objs[i], &pk)) != 0) return st;
        if (pk != pool_kind) continue;
      }
      uint32_t dbid = objs[i];
      if (!local_only) {
        int g = 0;
        if ((st = vob_type_get_globalness(vob, objs[i], &g)) != 0) return st;
        vob_vob_h_t_struct* gv = nullptr;
        uint32_t gt = 0;
        if (g == 2) {
          st = vob_type_find_gtype(vob, objs[i], &gv, &gt);
          if (st == 0)
            dbid = 0;
          else if (st != CMD_ST_NOT_FOUND)
            return st;
        }
      }
      enter(name, dbid);
    }
    return 0;
  };
  int st = 0;
  if (principal && *principal) {
    // The objects whose ACLs name the principal, in one list.
    uint32_t* objs = nullptr;
    int n = 0;
    if ((st = vob_ob_next_acl_objs_prin(vob, kind, principal, area, &objs, &n)) != 0) return st;
    st = take(objs, n);
    free(objs);
    if (st != 0) return st;
  } else {
    vob_cursor_h_t_struct* cur = nullptr;
    uint32_t batch[32];
    int n = 0;
    do {
      if ((st = vob_ob_next_objs(vob, kind, &cur, 32, batch, &n)) != 0) return st;
      if ((st = take(batch, n)) != 0) {
        if (cur) vob_ob_cursor_close(vob, &cur);
        return st;
      }
    } while (cur);
  }
  if (!local_only) {
    int nadmin = 0;
    vob_vob_h_t_struct** admins = nullptr;
    if ((st = vob_ob_get_admin_vobs(vob, 1, 1, &nadmin, &admins)) != 0) return st;
    for (int a = 0; a < nadmin && st == 0; a++) {
      vob_cursor_h_t_struct* cur = nullptr;
      uint32_t one = 0;
      int n = 0;
      do {
        if ((st = vob_ob_next_objs(admins[a], kind, &cur, 1, &one, &n)) != 0) break;
        if (n == 0) continue;
        int g = 0;
        char name[256];
        if ((st = vob_type_get_globalness(admins[a], one, &g)) != 0) break;
        if (g != 1) continue;
        if ((st = vob_type_get_name(admins[a], one, sizeof name, name)) != 0) break;
        enter(name, 0);
      } while (cur);
      if (cur) vob_ob_cursor_close(admins[a], &cur);
    }
    stg_free(admins);
    if (st != 0) return st;
  }
  std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
    return strcoll(a.c_str(), b.c_str()) < 0;
  });
  int n = static_cast<int>(order.size());
  if (n == 0) return 0;
  auto* d = cmd__alloc<uint32_t>(area, n);
  auto* nm = cmd__alloc<char*>(area, n);
  if (!d || !nm) return CMD_ST_NO_MEMORY;
  for (int i = 0; i < n; i++) {
    d[i] = table[order[i]];
    if (!(nm[i] = cmd__dup(area, order[i].c_str()))) return CMD_ST_NO_MEMORY;
  }
  *dbids = d;
  *names = nm;
  *count = n;
  return 0;
}

int cmd_utl_get_types(stg_area_t area, vob_vob_h_t_struct* vob, vob_mtype_t kind, int local_only,
                      uint32_t** dbids, char*** names, int* count) {
  return cmd_utl_get_named_objs(area, nullptr, vob, kind, local_only, 0, dbids, names, count);
}

int cmd_utl_get_acl_types_prin(stg_area_t area, vob_vob_h_t_struct* vob, vob_mtype_t kind,
                               int local_only, const char* principal, uint32_t** dbids,
                               char*** names, int* count) {
  return cmd_utl_get_named_objs(area, principal, vob, kind, local_only, 0, dbids, names, count);
}

int cmd_utl_get_type_info(const char* name, vob_vob_h_t_struct* vob, uint32_t dbid,
                          vob_mtype_t kind, int, stg_area_t area, cmd_type_info_t* info) {
  if (!cmd__area_ok(area) || !info) return CMD_INT_ERROR("cmd_utl_get_type_info", kUnit);
  memset(info, 0, sizeof *info);
  snprintf(info->name, sizeof info->name, "%s", name ? name : "");
  info->vob = vob;
  info->kind = kind;
  if (dbid == 0) return CMD_INT_STATE(kUnit);
  info->dbid = dbid;
  int st = vob_type_get_occurs(vob, dbid, &info->occurs);
  if (st == 0 && cmd__global_kind(kind)) {
    int g = 0;
    st = vob_type_get_globalness(vob, dbid, &g);
    info->globalness = g;
  }
  if (st != 0) return st;
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t super = 0;
  int n = 0, seen = 0;
  do {
    if ((st = vob_type_next_supertypes(vob, dbid, &cur, 1, &super, &n)) != 0) return st;
    if (n > 0 && seen++ == 0) info->supertype = super;
    if (seen > 1) {
      if (cur) vob_ob_cursor_close(vob, &cur);
      return CMD_INT_STATE(kUnit);
    }
  } while (cur);
  if (kind == CMD_MT_ELEM_TYPE) {
    char mgr[256];
    st = vob_type_find_mgr_name(vob, dbid, sizeof mgr, mgr);
    if (st == 0)
      info->mgr = cmd__dup(area, mgr);
    else if (st != CMD_ST_NOT_FOUND)
      return st;
    // The manager's defining type is not recorded here: always its own.
  }
  switch (kind) {
    case CMD_MT_ELEM_TYPE: {
      auto* e = cmd__alloc<cmd_eltype_info_t>(area, 1);
      if (!e) return CMD_ST_NO_MEMORY;
      memset(e, 0, sizeof *e);
      int mt = 0;
      if ((st = vob_eltype_get_info(vob, dbid, &e->elem_kind, &e->preserve_time)) != 0) return st;
      if ((st = vob_eltype_get_mergetype(vob, dbid, &mt)) != 0) return st;
      e->mergetype = mt;
      if ((st = cmd__attr_types(vob, dbid, area, &e->attypes, &e->attype_count)) != 0) return st;
      info->kind_info = e;
      break;
    }
    case CMD_MT_ATTR_TYPE: {
      auto* a = cmd__alloc<cmd_attype_info_t>(area, 1);
      if (!a) return CMD_ST_NO_MEMORY;
      memset(a, 0, sizeof *a);
      if ((st = vob_attype_get_vtype(vob, dbid, &a->vtype)) != 0) return st;
      info->kind_info = a;
      break;
    }
    case CMD_MT_HLINK_TYPE: {
      auto* hl = cmd__alloc<cmd_hltype_info_t>(area, 1);
      if (!hl) return CMD_ST_NO_MEMORY;
      memset(hl, 0, sizeof *hl);
      if ((st = vob_hltype_get_occurs(vob, dbid, &hl->from_occurs, &hl->to_occurs)) != 0) return st;
      if ((st = cmd__attr_types(vob, dbid, area, &hl->attypes, &hl->attype_count)) != 0) return st;
      info->kind_info = hl;
      break;
    }
    case CMD_MT_TRIGGER_TYPE: {
      vob_trtype_info_t ti{};
      if ((st = vob_trtype_get_info(vob, dbid, 1, &ti)) != 0) return st;
      auto* t = cmd__alloc<cmd_trtype_info_t>(area, 1);
      bool ok = t != nullptr;
      if (ok) {
        memset(t, 0, sizeof *t);
        t->all = ti.all;
        t->print = ti.print;
        t->scope = ti.kind;
        memcpy(t->ops, ti.ops, sizeof t->ops);
        t->action_count = ti.action_count;
        t->action_kinds = cmd__alloc<int32_t>(area, ti.action_count);
        t->action_texts = cmd__alloc<char*>(area, ti.action_count);
        for (int32_t i = 0; ok && i < ti.action_count; i++) {
          t->action_kinds[i] = ti.actions[i].kind;
          ok = (t->action_texts[i] = cmd__dup(area, ti.actions[i].text)) != nullptr;
        }
        t->user_count = ti.user_count;
        t->users = cmd__alloc<char*>(area, ti.user_count);
        for (int32_t i = 0; ok && i < ti.user_count; i++)
          ok = (t->users[i] = cmd__dup(area, ti.users[i])) != nullptr;
        t->restriction_count = ti.restriction_count;
        t->restriction_kinds = cmd__alloc<vob_mtype_t>(area, ti.restriction_count);
        t->restriction_objs = cmd__alloc<uint32_t>(area, ti.restriction_count);
        for (int32_t i = 0; ok && i < ti.restriction_count; i++) {
          t->restriction_kinds[i] = ti.restrictions[i].mtype;
          t->restriction_objs[i] = ti.restrictions[i].dbid;
        }
      }
      vob_trtype_free_info(&ti);
      if (!ok) return CMD_ST_NO_MEMORY;
      info->kind_info = t;
      break;
    }
    case CMD_MT_ACTIVITY_TYPE: {
      vob_actype_info_t ai{};
      if ((st = vob_actype_get_info(vob, dbid, cmd__area(area), &ai)) != 0) return st;
      auto* a = cmd__alloc<cmd_actype_info_t>(area, 1);
      if (!a) return CMD_ST_NO_MEMORY;
      *a = {ai.namegen_rule, ai.namegen_format, ai.proc_elem, ai.proc_ver_sel};
      info->kind_info = a;
      break;
    }
    case CMD_MT_POLICY: {
      vob_policy_info_t* p = nullptr;
      if ((st = vob_policy_get_info(vob, dbid, &p)) != 0) return st;
      info->kind_info = p;
      break;
    }
    case CMD_MT_ROLEMAP: {
      vob_rolemap_info_t* r = nullptr;
      if ((st = vob_rolemap_get_info(vob, dbid, &r)) != 0) return st;
      info->kind_info = r;
      break;
    }
    default:
      break;
  }
  return 0;
}

int cmd_utl_print_type_info(stg_area_t, const cmd_type_info_t* info) {
  if (!info) return 0;
  vob_vob_h_t_struct* vob = info->vob;
  if (cmd__global_kind(info->kind)) {
    cmd__indent(1);
    cmd__msg(822, vob_utl_globalness_to_str(info->globalness));
    cmd__eol();
  }
  if (info->occurs) {
    cmd__indent(1);
    cmd__msg(395, vob_utl_occurs_to_str(info->occurs));
    cmd__eol();
  }
  if (info->mgr) {
    cmd__indent(1);
    cmd__msg(71, info->mgr);
    char def[256];
    if (info->mgr_def && vob_obj_get_name(vob, info->mgr_def, sizeof def, def) == 0) {
      cmd__list_open();
      cmd__msg(289, def);
    }
    cmd__eol();
  }
  if (info->supertype) {
    cmd__indent(1);
    cmd__msg(69);
    cmd__list_open();
    cmd__text_line(cmd__name_or(vob, info->supertype, "?").c_str());
  }
  if (!info->kind_info) return 0;
  switch (info->kind) {
    case CMD_MT_ELEM_TYPE: {
      auto* e = static_cast<const cmd_eltype_info_t*>(info->kind_info);
      if (e->elem_kind) {
        cmd__indent(1);
        cmd__msg(70, vob_utl_mtype_to_str(e->elem_kind));
      }
      if (e->preserve_time) {
        cmd__indent(1);
        cmd__msg(288);
      }
      if (e->mergetype) {
        cmd__indent(1);
        cmd__msg(1368, vob_utl_mergetype_to_str(e->mergetype));
      }
      cmd__print_attr_types(vob, e->attypes, e->attype_count);
      break;
    }
    case CMD_MT_ATTR_TYPE: {
      auto* a = static_cast<const cmd_attype_info_t*>(info->kind_info);
      char text[1024];
      if (vob_val_vtype_to_str(a->vtype, sizeof text, text) != 0) break;
      cmd__indent(1);
      cmd__msg(65, text);
      if (a->has_default && a->default_value) {
        cmd__list_sep();
        cmd__msg(66, a->default_value);
      }
      cmd__eol();
      if (a->low[0] || a->high[0]) {
        if (vob_val_range_to_str(a->low[1], a->high[1], sizeof text, text) != 0) break;
        cmd__indent(1);
        cmd__msg(67, text);
        cmd__eol();
      }
      if (a->enum_count > 0) {
        cmd__indent(1);
        cmd__msg(68);
        for (int32_t i = 0; i < a->enum_count; i++) {
          if (i) cmd__list_sep();
          cmd__text(a->enum_values[i] ? a->enum_values[i] : "");
        }
        cmd__eol();
      }
      break;
    }
    case CMD_MT_HLINK_TYPE: {
      auto* hl = static_cast<const cmd_hltype_info_t*>(info->kind_info);
      if (hl->from_occurs || hl->to_occurs) {
        cmd__indent(1);
        if (hl->from_occurs) cmd__msg(37, vob_utl_occurs_to_str(hl->from_occurs));
        if (hl->to_occurs) {
          if (hl->from_occurs) {
            cmd__list_open();
            cmd__list_open();
          }
          cmd__msg(38, vob_utl_occurs_to_str(hl->to_occurs));
        }
        cmd__eol();
      }
      cmd__print_attr_types(vob, hl->attypes, hl->attype_count);
      break;
    }
    case CMD_MT_TRIGGER_TYPE:
      cmd__print_trtype(vob, static_cast<const cmd_trtype_info_t*>(info->kind_info));
      break;
    case CMD_MT_ACTIVITY_TYPE:
      cmd__print_actype(info, static_cast<const cmd_actype_info_t*>(info->kind_info));
      break;
    case CMD_MT_POLICY: {
      // The section's 1002 for a missing ACL kind is not passed on.
      auto* p = static_cast<const vob_policy_info_t*>(info->kind_info);
      cmd__msgk(0, 1883);
      for (int32_t k : kAclKinds) cmd__print_policy_acl(k, p);
      break;
    }
    case CMD_MT_ROLEMAP: {
      auto* r = static_cast<const vob_rolemap_info_t*>(info->kind_info);
      char pname[256];
      if (vob_obj_get_name(vob, r->policy, sizeof pname, pname) == 0)
        cmd__msgk(0, 1771, pname);
      else
        cmd__msgk(0, 1744);
      cmd__msgk(0, 1885);
      tbs_rolemap_acl_utl_print(r->acl);
      break;
    }
    default:
      break;
  }
  return 0;
}

void cmd_utl_print_acl_list(const cmd_acl_list_t* list, int heading, int width, int indent) {
  if (!list || list->count <= 0) {
    cmd__msgk(0, 1884, indent, "");
    cmd__msgk(0, 1892);
    return;
  }
  for (int32_t i = 0; i < list->count; i++)
    if (list->entries[i].acl) cmd__print_typed_acl(&list->entries[i], heading, width, indent);
}

int cmd_utl_output_tv_acl(void* stream, vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t kind,
                          stg_area_t) {
  FILE* out = static_cast<FILE*>(stream);
  if (!out) return CMD_INT_ERROR("cmd_utl_output_tv_acl", kUnit);
  int st;
  if (kind == CMD_MT_POLICY) {
    vob_policy_info_t* p = nullptr;
    if ((st = vob_policy_get_info(vob, dbid, &p)) != 0) return st;
    int result = 0;
    for (int32_t k : kAclKinds) {
      vob_acl_entry_t e{};
      int r = vob_utl_get_obj_acl_from_policy_info(k, p, &e);
      if (r == 0) {
        const char* word = vob_utl_policy_acl_type_to_str(k);
        if (!word) {
          r = CMD_ST_FAIL;
        } else {
          fprintf(out, "[%s]\n", word);
          int nperms = 0;
          const char* const* names = nullptr;
          uint32_t full = 0;
          if ((r = vob_policy_get_app_perms(k, &nperms, &names, &full)) != 0) {
            cmd__call_failed("policy_get_app_perms", r);
          } else if (tbs_sid_acl_utl_output(out, e.acl, names, nperms, &full) != 0) {
            r = CMD_ST_FAIL;
            cmd__call_failed("tbs_sid_acl_utl_output", r);
          }
        }
      } else if (r == CMD_ST_NOT_FOUND) {
        // A policy need not hold a list of every kind: the file is still
        // whole, and the policy file reader takes it back.
        cmd__missing_acl_trace(k);
        r = 0;
      } else {
        cmd__call_failed("cmd_output_policy_mtye_acl", r);
      }
      if (r != 0 && result == 0) result = r;
    }
    vob_policy_free_info(p);
    return result;
  }
  vob_rolemap_info_t* r = nullptr;
  if ((st = vob_rolemap_get_info(vob, dbid, &r)) != 0) return st;
  st = tbs_rolemap_acl_utl_output(out, r->acl) == 0 ? 0 : CMD_ST_FAIL;
  vob_rolemap_free_info(r);
  return st;
}

}  // extern "C"

int cmd__print_type_section(const char* name, vob_vob_h_t_struct* vob, uint32_t dbid,
                            vob_mtype_t kind, stg_area_t area) {
  cmd_type_info_t info;
  int st = cmd_utl_get_type_info(name, vob, dbid, kind, 0, area, &info);
  if (st != 0) return st;
  st = cmd_utl_print_type_info(area, &info);
  if (kind == CMD_MT_POLICY) vob_policy_free_info(static_cast<vob_policy_info_t*>(info.kind_info));
  if (kind == CMD_MT_ROLEMAP)
    vob_rolemap_free_info(static_cast<vob_rolemap_info_t*>(info.kind_info));
  return st;
}
