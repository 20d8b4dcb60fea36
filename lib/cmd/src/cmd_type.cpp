// cmd_type.cpp - the six type creators: mkeltype, mkbrtype, mklbtype,
// mkattype, mkhltype and mktrtype.  Each makes one type per operand, or
// with -replace redefines the existing one, and reports per operand; the
// next operand follows a failed one unless a check ends the command.
//
// Making a type fires the mktype triggers of every type of its kind: a
// refusing one makes nothing.
//
// A trigger type's operations are a 256-bit set (operation code c is bit
// c - 1); the repository keeps the codes there are (1 to 134).
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_meta_args.h"
#include "cmd_create_int.h"
#include "cmd_trig_int.h"
#include "cmd_type_int.h"
#include "ks/imsg.h"
#include "tbs/log.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = 1001;
constexpr vob_mtype_t kEltype = 13, kBrtype = 14, kAttype = 15, kHltype = 16, kTrtype = 17;
constexpr vob_mtype_t kDirElem = 2;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

// Prints the kind's created/replaced message or its failure; true on success.
bool report(int created_row, bool replace, int st, const char* name) {
  int row = created_row + (replace ? 2 : 0) + (st != 0 ? 1 : 0);
  imsg_print(st != 0 ? IMSG_ERROR : IMSG_OUTPUT, cmd__cat(), row, name);
  return st == 0;
}

// Scope -global / -ordinary: 3 leaves a redefined type's scope alone.
int apply_scope(vob_vob_h_t_struct* vob, uint32_t type, int scope, vob_event_info_t* ev) {
  if (scope != CMD_TYPE_GLOBAL && scope != CMD_TYPE_ORDINARY) return 0;
  int global = 0;
  if (vob_type_get_globalness(vob, type, &global) != 0) return 0;
  if ((global == 1) == (scope == CMD_TYPE_GLOBAL) || global == 2) return 0;
  return vob_type_set_global(vob, type, scope == CMD_TYPE_GLOBAL ? 1 : 0, ev);
}

// The mktype triggers of making a type; none for a redefinition, which
// makes nothing.
std::unique_ptr<cmd__op_triggers> mktype_triggers(const cmd__type_operand& op, vob_mtype_t mtype,
                                                  bool replace) {
  if (replace) return nullptr;
  return std::make_unique<cmd__op_triggers>(op.vob, mtype, op.name);
}

void made_type(cmd__op_triggers* trig, const cmd__type_operand& op, vob_mtype_t mtype) {
  uint32_t made = 0;
  if (trig && vob_type_lookup(op.vob, mtype, op.name, &made) == 0) trig->made(made);
}

// The common frame of the plain creators: per operand resolution, the
// comment and event, then make (create or redefine).
template <typename Make>
int each_operand(const cmd_str_vec_t& names, vob_objsel_kind_t selkind, vob_mtype_t mtype,
                 bool replace, cmd__comment* cmt, int created_row, Make make) {
  bool failed = false;
  for (int i = 0; i < names.count; i++) {
    cmd__type_operand op;
    if (cmd__resolve_type_operand(names.vec[i], selkind, mtype, &op) != 0) {
      failed = true;
      continue;
    }
    if (replace && !op.existing) {
      imsg_print(IMSG_ERROR, cmd__cat(), 234, names.vec[i]);
      report(created_row, true, kFailed, op.name);
      failed = true;
      continue;
    }
    int pre = 0;
    const char* comment = nullptr;
    if (cmd__type_comment_for(cmt, op.name, &comment) != 0) return kFailed;
    vob_event_info_t ev = cmd__type_event(op.vob, comment);
    std::unique_ptr<cmd__op_triggers> trig = mktype_triggers(op, mtype, replace);
    if (trig && !trig->allowed()) {
      report(created_row, false, kFailed, op.name);
      failed = true;
      continue;
    }
    int st = make(op, &ev, &pre);
    if (pre == kFailed && st == kFailed) return kFailed;  // a check that ends the command
    if (pre) {
      failed = true;
      continue;
    }
    if (!report(created_row, replace, st, op.name))
      failed = true;
    else
      made_type(trig.get(), op, mtype);
  }
  return failed ? kFailed : 0;
}

// ---- mkeltype ----

int merge_kind_of(int merge_type) {
  switch (merge_type) {
    case 1:
      return 3;  // only by the user
    case 2:
      return 2;  // never
    case 3:
      return 1;  // copy
    default:
      return 0;  // the manager decides
  }
}

int mkeltype(cmd_mkeltype_args_t* a) {
  cmd__comment cmt;
  if (cmd__type_comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkeltype),
                              a->replace != 0, &cmt) != 0)
    return kFailed;
  if (!a->supertype || !*a->supertype) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_NO_SUPERTYPE);
    return kFailed;
  }
  bool ended = false;
  int st = each_operand(
      a->names, VOB_OBJSEL_ELTYPE, kEltype, a->replace != 0, &cmt, CMD_TY_ELTYPE_CREATED,
      [&](cmd__type_operand& op, vob_event_info_t* ev, int* pre) {
        if (a->mergetype != 0) {
          int level = 0;
          if (vob_ob_get_feature_level(op.vob, &level) == 0 && level < 2) {
            imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_MERGE_FLEVEL);
            ended = true;
            return *pre = kFailed;
          }
        }
        uint32_t super = 0;
        int s = cmd__local_type(op.vob, kEltype, a->supertype, ev, &super);
        if (s != 0) return *pre = 1;
        if (a->mergetype == 3) {
          vob_mtype_t ek = 0;
          if (vob_eltype_get_elem_mtype(op.vob, super, &ek) == 0 && ek == kDirElem) {
            imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_COPY_DIR);
            ended = true;
            return *pre = kFailed;
          }
        }
        for (int j = 0; j < a->attypes.count; j++) {
          uint32_t at = 0;
          if (vob_type_lookup(op.vob, kAttype, a->attypes.vec[j], &at) != 0) {
            imsg_print(IMSG_ERROR, cmd__cat(), 234, a->attypes.vec[j]);
            ended = true;
            return *pre = kFailed;
          }
        }
        const char* mgr = a->manager && *a->manager ? a->manager : nullptr;
        uint32_t type = op.existing;
        if (a->replace)
          s = vob_eltype_redefine(op.vob, type, super, mgr, ev);
        else
          s = vob_eltype_create(op.vob, op.name, super, mgr, ev, &type);
        if (s == 0 && (a->mergetype != 0 || a->replace))
          s = vob_eltype_set_mergetype(op.vob, type, merge_kind_of(a->mergetype), ev);
        if (s == 0) s = apply_scope(op.vob, type, a->scope, ev);
        return s;
      });
  return ended ? kFailed : st;
}

// ---- mkbrtype, mklbtype ----

int mkbrtype(cmd_mkbrtype_args_t* a) {
  cmd__comment cmt;
  if (cmd__type_comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkbrtype),
                              a->replace != 0, &cmt) != 0)
    return kFailed;
  return each_operand(
      a->names, VOB_OBJSEL_BRTYPE, kBrtype, a->replace != 0, &cmt, CMD_TY_BRTYPE_CREATED,
      [&](cmd__type_operand& op, vob_event_info_t* ev, int*) {
        uint32_t type = op.existing;
        int s = 0;
        if (!a->replace)
          s = vob_brtype_create(op.vob, op.name, a->constraint == 2 ? 2 : 1, ev, &type);
        if (s == 0) s = apply_scope(op.vob, type, a->scope, ev);
        return s;
      });
}

int mklbtype(cmd_mklbtype_args_t* a) {
  cmd__comment cmt;
  if (cmd__type_comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mklbtype),
                              a->replace != 0, &cmt) != 0)
    return kFailed;
  return each_operand(a->names, VOB_OBJSEL_LBTYPE, 20, a->replace != 0, &cmt, CMD_TY_LBTYPE_CREATED,
                      [&](cmd__type_operand& op, vob_event_info_t* ev, int*) {
                        uint32_t type = op.existing;
                        int s = 0;
                        if (!a->replace)
                          s = vob_lbtype_create(op.vob, op.name, a->constraint == 2 ? 2 : 1, ev,
                                                &type);
                        if (s == 0) s = apply_scope(op.vob, type, a->scope, ev);
                        return s;
                      });
}

// ---- mkattype ----

int mkattype(cmd_mkattype_args_t* a) {
  if (a->enums.count > 0 && !a->enums.vec) return CMD_INT_ERROR("cmd_mkattype", "cmd_type");
  cmd__comment cmt;
  if (cmd__type_comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkattype),
                              a->replace != 0, &cmt) != 0)
    return kFailed;
  if ((a->low || a->high) && a->enums.count > 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CONFLICT,
                      a->low ? "-gt/-ge" : "-lt/-le", "-enum");
    return kFailed;
  }
  vob_attype_vinfo_t info{};
  if (vob_attype_strs_to_vinfo(a->vtype && *a->vtype ? a->vtype : "string", a->default_value,
                               a->low, a->low_exclusive, a->high, a->high_exclusive, a->enums.vec,
                               a->enums.count, nullptr, &info) != 0)
    return kFailed;
  int st = each_operand(
      a->names, VOB_OBJSEL_ATTYPE, kAttype, a->replace != 0, &cmt, CMD_TY_ATTYPE_CREATED,
      [&](cmd__type_operand& op, vob_event_info_t* ev, int*) {
        int master = a->shared ? 1 : 2;
        if (a->replace) {
          int s = vob_attype_redefine(op.vob, op.existing, a->value_scope, 0, 0, master, &info,
                                      nullptr, ev);
          return s ? s : apply_scope(op.vob, op.existing, a->scope, ev);
        }
        uint32_t type = 0;
        int s = vob_attype_create(op.vob, op.name, info.vtype, ev, &type);
        if (s != 0) return s;
        s = vob_attype_redefine(op.vob, type, a->value_scope, 0, 0, master, &info, nullptr, ev);
        if (s == 0) s = apply_scope(op.vob, type, a->scope, ev);
        // A type without its value rules would accept what they refuse.
        if (s != 0) vob_attype_delete(op.vob, type, ev);
        return s;
      });
  vob_attype_free_vinfo(&info);
  return st;
}

// ---- mkhltype ----

int mkhltype(cmd_mkhltype_args_t* a) {
  cmd__comment cmt;
  if (cmd__type_comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkhltype),
                              a->replace != 0, &cmt) != 0)
    return kFailed;
  bool ended = false;
  int st = each_operand(
      a->names, VOB_OBJSEL_HLTYPE, kHltype, a->replace != 0, &cmt, CMD_TY_HLTYPE_CREATED,
      [&](cmd__type_operand& op, vob_event_info_t* ev, int* pre) {
        for (int j = 0; j < a->attypes.count; j++) {
          uint32_t at = 0;
          if (vob_type_lookup(op.vob, kAttype, a->attypes.vec[j], &at) != 0) {
            imsg_print(IMSG_ERROR, cmd__cat(), 234, a->attypes.vec[j]);
            ended = true;
            return *pre = kFailed;
          }
        }
        uint32_t type = op.existing;
        int s = 0;
        if (!a->replace)
          s = vob_hltype_create(op.vob, op.name, a->from_scope, a->to_scope, a->shared ? 1 : 2, 0,
                                0, 0, 0, nullptr, ev, &type);
        if (s == 0) s = apply_scope(op.vob, type, a->scope, ev);
        return s;
      });
  return ended ? kFailed : st;
}

// ---- mktrtype ----

constexpr int kTypeTrigger = 1, kElementTrigger = 2, kWkfTrigger = 3;
constexpr int kLock = 8, kUnlock = 9, kReqmaster = 111;

bool in_list(int code, std::initializer_list<std::pair<int, int>> ranges) {
  for (const auto& r : ranges)
    if (code >= r.first && code <= r.second) return true;
  return false;
}

bool allowed_for_type(int c) {
  return in_list(c, {{1, 1},
                     {5, 9},
                     {20, 21},
                     {24, 25},
                     {30, 30},
                     {35, 35},
                     {44, 44},
                     {49, 49},
                     {111, 111},
                     {123, 127},
                     {130, 131}});
}
bool allowed_for_element(int c) {
  return in_list(c, {{2, 4},
                     {8, 27},
                     {30, 30},
                     {32, 33},
                     {37, 37},
                     {41, 41},
                     {44, 44},
                     {49, 49},
                     {111, 111},
                     {127, 127}});
}
bool wkf_operation(int c) {
  return in_list(c, {{58, 58}, {63, 63}, {75, 75}, {88, 110}, {112, 119}});
}

// The object kind names of the restriction options, for the warnings.
const char* mtype_word(vob_mtype_t k) {
  const char* w = vob_utl_mtype_to_str(k);
  return w ? w : "object";
}

// Per-kind code of a method-object restriction at feature level 7 and up.
int32_t wkf_def_kind(int32_t objsel) {
  switch (objsel) {
    case 18:
      return 38;  // activity
    case 34:
      return 36;  // folder
    case 35:
      return 37;  // project
    case 36:
      return 39;  // stream
    case 38:
      return 35;  // component
    case 39:
      return 41;  // baseline
    default:
      return 0;
  }
}
// The object a "-all" restriction of a method-object lock trigger names.
uint32_t wkf_lock_all(int32_t objsel) {
  switch (objsel) {
    case 18:
      return 34;
    case 34:
      return 55;
    case 35:
      return 56;
    case 36:
      return 57;
    case 38:
      return 61;
    default:
      return 0;
  }
}
// The selector kinds the restriction names resolve as.
vob_objsel_kind_t wkf_selkind(int32_t objsel) {
  switch (objsel) {
    case 18:
      return VOB_OBJSEL_ACTIVITY;
    case 34:
      return VOB_OBJSEL_FOLDER;
    case 35:
      return VOB_OBJSEL_PROJECT;
    case 36:
      return VOB_OBJSEL_STREAM;
    case 38:
      return VOB_OBJSEL_COMPONENT;
    default:
      return VOB_OBJSEL_BASELINE;
  }
}

struct trtype_def {
  int32_t all = 0, print = 0, firing = 0, kind = 0;
  uint32_t ops[8] = {0};  // operation code c is bit c - 1
  bool has_lock = false, has_wkf_op = false;
  std::vector<vob_trtype_restriction_t> restrictions;
};

// Validates the operation names once for the record; false after the
// message that ends the command.
bool build_ops(cmd_mktrtype_args_t* a, trtype_def* d) {
  for (int i = 0; i < a->opkinds.count; i++) {
    const char* word = a->opkinds.vec[i];
    int c = vob_trig_str_to_code(word);
    if (c == 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_UNKNOWN_OP, word);
      return false;
    }
    switch (a->trigger_kind) {
      case kTypeTrigger:
        if (!allowed_for_type(c)) {
          imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_OP_NOT_TYPE, word);
          return false;
        }
        break;
      case kElementTrigger:
        if (!allowed_for_element(c)) {
          imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_OP_NOT_ELEMENT, word);
          return false;
        }
        break;
      case kWkfTrigger:
        if (c != kLock && c != kUnlock && !wkf_operation(c)) {
          imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_OP_NOT_WKF, word);
          return false;
        }
        if (c == kLock || c == kUnlock)
          d->has_lock = true;
        else
          d->has_wkf_op = true;
        if (d->has_lock && d->has_wkf_op) {
          imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_WKF_MIXED);
          return false;
        }
        break;
      default:
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_OP_UNSUPPORTED, word);
        return false;
    }
    if (c == kReqmaster && (a->trigger_kind == kTypeTrigger || a->trigger_kind == kElementTrigger))
      for (int r = 0; r < a->restriction_count; r++) {
        int k = a->restrictions[r].kind;
        bool kept = k == 14 || (a->trigger_kind == kElementTrigger && k == 13);
        if (!kept) imsg_print(IMSG_WARNING, cmd__cat(), CMD_TY_REQMASTER_IGNORED, mtype_word(k));
      }
    if (c >= 1 && c <= 256) d->ops[(c - 1) / 32] |= 1u << ((c - 1) % 32);
  }
  return true;
}

// Resolves the restrictions of one operand into the definition.  0; 1 when
// the operand fails; kFailed when the command ends.
int resolve_restrictions(cmd_mktrtype_args_t* a, trtype_def* d, cmd__type_operand& op, int level,
                         vob_event_info_t* ev) {
  static const std::string all_word = cmd__msg_text(CMD_TY_ALL_WORD);
  d->restrictions.clear();
  for (int i = 0; i < a->restriction_count; i++) {
    const auto& r = a->restrictions[i];
    const char* name = r.selector ? r.selector : "";
    if (a->when == 1 && (r.kind == 43 || r.kind == 44) && level < 8) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_FLEVEL_LOW, level, mtype_word(r.kind));
      return 1;
    }
    int32_t kind = r.kind;
    if (level >= 7 && (r.kind == 28 || r.kind == 33)) kind = wkf_def_kind(r.objsel_kind);
    bool wkf = level >= 7 ? (kind >= 35 && kind <= 42) : (kind == 28 || kind == 33);
    vob_trtype_restriction_t out{kind, 0};
    if (all_word == name) {
      if (wkf && d->has_lock) {
        out.dbid = wkf_lock_all(r.objsel_kind);
      } else if (wkf && d->has_wkf_op) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_WKF_ALL);
        return kFailed;
      }
      d->restrictions.push_back(out);
      continue;
    }
    if (wkf) {
      if (d->has_wkf_op && r.objsel_kind != 35 && r.objsel_kind != 36 && r.objsel_kind != 38) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_WKF_RESTRICT,
                   vob_utl_objsel_kind_to_str(wkf_selkind(r.objsel_kind)));
        return kFailed;
      }
      vob_vob_h_t_struct* v = nullptr;
      if (vob_resolve_general(name, wkf_selkind(r.objsel_kind), op.vob, 0, &v, &out.dbid, 0, 0) !=
          0)
        return kFailed;
      d->restrictions.push_back(out);
      continue;
    }
    uint32_t t = 0;
    if (cmd__local_type(op.vob, r.kind, name, ev, &t) != 0) return kFailed;
    out.dbid = t;
    d->restrictions.push_back(out);
  }
  return 0;
}

int mktrtype(cmd_mktrtype_args_t* a) {
  cmd__comment cmt;
  if (cmd__type_comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mktrtype),
                              a->replace != 0, &cmt) != 0)
    return kFailed;
  trtype_def d;
  d.print = a->print;
  d.firing = a->when;
  d.kind = a->trigger_kind;
  if (!build_ops(a, &d)) return kFailed;
  d.all =
      (a->all || a->trigger_kind == kTypeTrigger || (a->trigger_kind == kWkfTrigger && d.has_lock))
          ? 1
          : 0;
  if (a->when == 1)
    for (int i = 0; i < a->action_count; i++) {
      const auto& act = a->actions[i];
      bool exec = act.kind == 1 || act.kind == 5 || act.kind == 6;
      if (!exec) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_PREOP_EXEC_ONLY,
                   act.argument ? act.argument : "");
        return kFailed;
      }
      if (!act.argument || !*act.argument) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_EMPTY_ACTION);
        return kFailed;
      }
    }
  std::vector<vob_trtype_action_t> actions;
  for (int i = 0; i < a->action_count; i++)
    actions.push_back({a->actions[i].kind,
                       a->actions[i].argument ? a->actions[i].argument : const_cast<char*>("")});
  bool failed = false;
  for (int i = 0; i < a->names.count; i++) {
    cmd__type_operand op;
    if (cmd__resolve_type_operand(a->names.vec[i], VOB_OBJSEL_TRTYPE, kTrtype, &op) != 0) {
      failed = true;
      continue;
    }
    if (a->trigger_kind == kWkfTrigger) {
      vob_vob_type_t vt = 0;
      if (vob_ob_get_vob_type(op.vob, &vt) != 0 || vt != VOB_TYPE_PROJECT) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_NOT_PVOB, a->names.vec[i]);
        failed = true;
        continue;
      }
    }
    int level = 0;
    vob_ob_get_feature_level(op.vob, &level);
    if (a->restriction_count == 0 && a->trigger_kind == kTypeTrigger) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_NEED_LIST_TYPE);
      failed = true;
      continue;
    }
    if (a->restriction_count == 0 && a->trigger_kind == kWkfTrigger && d.has_lock) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_NEED_LIST_WKF);
      failed = true;
      continue;
    }
    if (a->replace && !op.existing) {
      imsg_print(IMSG_ERROR, cmd__cat(), 234, a->names.vec[i]);
      report(CMD_TY_TRTYPE_CREATED, true, kFailed, op.name);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (cmd__type_comment_for(&cmt, op.name, &comment) != 0) return kFailed;
    vob_event_info_t ev = cmd__type_event(op.vob, comment);
    int r = resolve_restrictions(a, &d, op, level, &ev);
    if (r == kFailed) return kFailed;
    if (r != 0) {
      failed = true;
      continue;
    }
    vob_trtype_info_t info{};
    info.all = d.all;
    info.print = d.print;
    info.firing = d.firing;
    info.kind = d.kind;
    // The stored set holds the codes there are; the higher words are empty.
    memcpy(info.ops, d.ops, sizeof info.ops);
    info.action_count = static_cast<int32_t>(actions.size());
    info.actions = actions.empty() ? nullptr : actions.data();
    info.user_count = a->users.count;
    info.users = a->users.vec;
    info.restriction_count = static_cast<int32_t>(d.restrictions.size());
    info.restrictions = d.restrictions.empty() ? nullptr : d.restrictions.data();
    uint32_t type = op.existing;
    std::unique_ptr<cmd__op_triggers> trig = mktype_triggers(op, kTrtype, a->replace != 0);
    if (trig && !trig->allowed()) {
      report(CMD_TY_TRTYPE_CREATED, false, kFailed, op.name);
      failed = true;
      continue;
    }
    int st = a->replace ? vob_trtype_redefine(op.vob, type, &info, &ev)
                        : vob_trtype_create_def(op.vob, op.name, &info, &ev, &type);
    if (!report(CMD_TY_TRTYPE_CREATED, a->replace != 0, st, op.name))
      failed = true;
    else if (trig)
      trig->made(type);
  }
  return failed ? kFailed : 0;
}

}  // namespace

// ---- what the type commands share ----

int cmd__resolve_type_operand(const char* selector, vob_objsel_kind_t selkind, vob_mtype_t mtype,
                              cmd__type_operand* out) {
  vob_objsel_kind_t k = 0;
  char vobpart[1024] = "";
  if (!selector ||
      vob_utl_parse_objsel(selector, 0, &k, out->name, sizeof out->name, vobpart, sizeof vobpart) !=
          0 ||
      (k != 0 && k != selkind)) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_BAD_NAME, selector ? selector : "");
    return kFailed;
  }
  int st;
  if (vobpart[0]) {
    uint32_t vob_obj = 0;
    st = vob_resolve_general(vobpart, VOB_OBJSEL_VOB, nullptr, 1, &out->vob, &vob_obj, 0, 0);
    if (st != 0) {
      char root[1024];
      st = cmd_utl_get_vobroot_dir(vobpart, root, &out->vob);
    }
  } else {
    char root[1024];
    st = cmd_utl_get_vobroot_dir(".", root, &out->vob);
  }
  if (st != 0 || !out->vob) {
    imsg_print(IMSG_ERROR, cmd__cat(), 233, vobpart[0] ? vobpart : ".");
    return kFailed;
  }
  st = vob_type_lookup(out->vob, mtype, out->name, &out->existing);
  if (st == VOB_ST_NOT_FOUND) {
    out->existing = 0;
    return 0;
  }
  return st == 0 ? 0 : kFailed;
}

int cmd__resolve_existing(const char* selector, vob_objsel_kind_t want, vob_vob_h_t_struct** vob,
                          uint32_t* dbid, vob_mtype_t* kind) {
  vob_objsel_kind_t k = 0;
  char name[1024] = "", vobpart[1024] = "";
  bool parsed =
      vob_utl_parse_objsel(selector, 0, &k, name, sizeof name, vobpart, sizeof vobpart) == 0;
  if (!parsed || (k == 0 && want == 0))
    return cmd_resolve_general(selector, 0, 0, 0, vob, dbid, nullptr, kind, 0, nullptr, 0, nullptr);
  vob_vob_h_t_struct* here = nullptr;
  if (!vobpart[0]) {
    char root[1024];
    if (cmd_utl_get_vobroot_dir(".", root, &here) != 0 || !here) {
      imsg_print(IMSG_ERROR, cmd__cat(), 233, ".");
      return kFailed;
    }
  }
  int st = vob_resolve_general_parsed(k, name, vobpart, want, here, 0, vob, dbid);
  if (st != 0) return st;
  return vob_obj_get_mtype(*vob, *dbid, kind);
}

int cmd__local_type(vob_vob_h_t_struct* vob, vob_mtype_t mtype, const char* name,
                    vob_event_info_t* ev, uint32_t* type, bool say_missing) {
  int st = vob_type_lookup(vob, mtype, name, type);
  if (st != VOB_ST_NOT_FOUND) return st;
  int count = 0;
  vob_vob_h_t_struct** admins = nullptr;
  if (vob_ob_get_admin_vobs(vob, 1, 0, &count, &admins) == 0) {
    for (int i = 0; i < count; i++) {
      uint32_t g = 0;
      int global = 0;
      if (vob_type_lookup(admins[i], mtype, name, &g) != 0 ||
          vob_type_get_globalness(admins[i], g, &global) != 0 || global != 1)
        continue;
      if (mtype == 14 || mtype == 20) {
        st = vob_type_make_local_copy(vob, admins[i], g, ev, type);
      } else {
        // The copied definition is a type made here: its mktype triggers fire.
        cmd__op_triggers trig(vob, mtype, name);
        int made = 0;
        st = trig.allowed()
                 ? vob_dup_copy_type(vob, admins[i], g, name, 0, nullptr, ev, 0, &made, type)
                 : kFailed;
        if (st == 0 && made) trig.made(*type);
      }
      free(admins);
      return st;
    }
  }
  free(admins);
  if (say_missing) imsg_print(IMSG_ERROR, cmd__cat(), 234, name);
  return VOB_ST_NOT_FOUND;
}

int cmd__type_comment_begin(const cmd_comment_t* given, const void* entry, bool replace,
                            cmd__comment* out) {
  int st = cmd__comment_begin(given, entry, out);
  if (st == 0 && replace && (!given || given->mode == CMD_COMMENT_DEFAULT) &&
      out->mode == CMD_COMMENT_QEACH)
    out->mode = CMD_COMMENT_NONE;
  return st;
}

int cmd__type_comment_for(cmd__comment* c, const char* name, const char** comment) {
  char each[1024 + 128];
  if (imsg_sprintf(each, sizeof each, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, name) < 0)
    each[0] = '\0';
  vob_ob_end_reads();
  return cmd__comment_for(c, each, comment) == 0 ? 0 : kFailed;
}

vob_event_info_t cmd__type_event(vob_vob_h_t_struct* vob, const char* comment) {
  return cmd__ln_event(vob, comment);
}

extern "C" {

int cmd_mkeltype(cmd_mkeltype_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkeltype", "lib/cmd/cmd_type");
  return cmd__frame("cmd_mkeltype", cmd__frame_end::end_reads, [&] { return mkeltype(args); });
}
int cmd_mkbrtype(cmd_mkbrtype_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkbrtype", "lib/cmd/cmd_type");
  return cmd__frame("cmd_mkbrtype", cmd__frame_end::end_reads, [&] { return mkbrtype(args); });
}
int cmd_mklbtype(cmd_mklbtype_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mklbtype", "lib/cmd/cmd_type");
  return cmd__frame("cmd_mklbtype", cmd__frame_end::end_reads, [&] { return mklbtype(args); });
}
int cmd_mkattype(cmd_mkattype_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkattype", "lib/cmd/cmd_type");
  return cmd__frame("cmd_mkattype", cmd__frame_end::end_reads, [&] { return mkattype(args); });
}
int cmd_mkhltype(cmd_mkhltype_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkhltype", "lib/cmd/cmd_type");
  return cmd__frame("cmd_mkhltype", cmd__frame_end::end_reads, [&] { return mkhltype(args); });
}
int cmd_mktrtype(cmd_mktrtype_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mktrtype", "lib/cmd/cmd_type");
  return cmd__frame("cmd_mktrtype", cmd__frame_end::end_reads, [&] { return mktrtype(args); });
}

}  // extern "C"
