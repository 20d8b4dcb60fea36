// cmd_type_admin.cpp - commands on existing types: chtype (a new type for
// elements or branches), cptype (a type copied into another repository or
// under another name), rmtype (types removed, with their instances only
// after -rmall and a question) and lstype (listings, shared with the policy
// and role-map listings).
//
// The triggers of chtype (the element's or branch's), of the type cptype
// makes and of the types rmtype removes fire around each change: a
// refusing pre-operation trigger changes nothing.
//
// A policy file that lstype -out writes is made beside its target and
// renamed over it, so a kill never leaves half a file; the graphical
// browser starts by argument vector, never through a shell.
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_meta_args.h"
#include "cmd_create_int.h"
#include "cmd_trig_int.h"
#include "cmd_type_int.h"
#include "cmi/cmi_session.h"
#include "cmi/cmi_status.h"
#include "ks/imsg.h"
#include "ks/sysutl.h"
#include "os/replace.h"
#include "tbs/log.h"
#include "vob/vob_ver.h"

extern char** environ;

namespace {

constexpr int kFailed = 1001;
constexpr vob_mtype_t kEltype = 13, kBrtype = 14, kAttype = 15, kHltype = 16, kTrtype = 17,
                      kRptype = 18, kLbtype = 20, kActype = 27, kState = 29, kPolicy = 43,
                      kRolemap = 44;
constexpr vob_mtype_t kBranch = 11;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

int ask(const std::string& question, bool with_abort) {
  unsigned long allowed = IMSG_ANSWER_YES | IMSG_ANSWER_NO | (with_abort ? IMSG_ANSWER_ABORT : 0);
  int ans = cmd__ln_ask(question.c_str(), allowed, IMSG_ANSWER_NO);
  if (ans == IMSG_ANSWER_ABORT) return -1;
  return ans == IMSG_ANSWER_YES ? 1 : 0;
}

std::string fmt(int index, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, index);
  std::string f = cmd__msg_text(index);
  vsnprintf(buf, sizeof buf, f.c_str(), ap);
  va_end(ap);
  return buf;
}

// ---- chtype ----

int chtype(cmd_chtype_args_t* a) {
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_chtype), &cmt) != 0)
    return kFailed;
  if (!a->type || !*a->type || a->objects.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  bool failed = false;
  for (int i = 0; i < a->objects.count; i++) {
    const char* operand = a->objects.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pname[1024] = "", tag[256] = "";
    if (cmd_resolve_general(operand, a->pname ? 1 : 0, 0, 0, &vob, &obj, &elem, &kind, sizeof pname,
                            pname, sizeof tag, tag) != 0) {
      failed = true;
      continue;
    }
    bool is_branch = kind == kBranch;
    if (!is_branch && !(kind == 2 || kind == 5 || kind == 3 || kind == 6 || kind == 8)) {
      const char* kn = vob_utl_mtype_to_str(kind);
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_MSG_CANT_OPERATE, kn ? kn : "object", operand);
      failed = true;
      continue;
    }
    uint32_t target = is_branch ? obj : elem;
    vob_mtype_t tkind = is_branch ? kBrtype : kEltype;
    char tname[256];
    vob_objsel_kind_t sk = 0;
    char vobpart[1024];
    uint32_t type = 0;
    if (vob_utl_parse_objsel(a->type, 0, &sk, tname, sizeof tname, vobpart, sizeof vobpart) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_BAD_NAME, a->type);
      failed = true;
      continue;
    }
    vob_event_info_t type_ev = cmd__type_event(vob, nullptr);
    if (cmd__local_type(vob, tkind, tname, &type_ev, &type) != 0) {
      failed = true;
      continue;
    }
    std::string shown = pname[0] ? pname : operand;
    size_t at = shown.find("@@");
    if (!is_branch && at != std::string::npos) shown.erase(at);
    bool reconstruct = a->force != 0;
    if (!is_branch && !a->force) {
      uint32_t old = 0;
      char m_old[256] = "", m_new[256] = "";
      if (vob_obj_get_type(vob, target, &old) == 0 &&
          vob_type_find_mgr_name(vob, old, sizeof m_old, m_old) != 0)
        m_old[0] = '\0';
      if (vob_type_find_mgr_name(vob, type, sizeof m_new, m_new) != 0) m_new[0] = '\0';
      if (strcmp(m_old, m_new) != 0) {
        int ans = ask(fmt(CMD_CHT_MGR_Q, shown.c_str()), true);
        if (ans < 0) {
          imsg_print(IMSG_ERROR, cmd__cat(), CMD_MSG_ABORTED);
          return kFailed;
        }
        if (ans == 0) continue;
        reconstruct = true;
      }
    }
    (void)reconstruct;  // this store keeps each version whole: nothing to rebuild
    const char* comment = nullptr;
    if (cmd__type_comment_for(&cmt, shown.c_str(), &comment) != 0) return kFailed;
    vob_event_info_t ev = cmd__type_event(vob, comment);
    cmd__op_triggers trig(vob, target, VOB_TRIG_OP_CHTYPE, shown.c_str());
    int st = !trig.allowed() ? kFailed
             : is_branch     ? vob_branch_change_type(vob, target, type, &ev)
                             : vob_elem_change_type(vob, target, type, &ev);
    if (st == 0) trig.after();
    const char* name = is_branch ? operand : shown.c_str();
    int row = is_branch ? (st ? CMD_CHT_BRANCH_CANT : CMD_CHT_BRANCH_DONE)
                        : (st ? CMD_CHT_ELEM_CANT : CMD_CHT_ELEM_DONE);
    imsg_print(st ? IMSG_ERROR : IMSG_OUTPUT, cmd__cat(), row, name, tname);
    if (st) failed = true;
  }
  return failed ? kFailed : 0;
}

// ---- cptype ----

int cptype(cmd_cptype_args_t* a) {
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_cptype), &cmt) != 0)
    return kFailed;
  if (!a->existing || !a->new_type) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  vob_vob_h_t_struct* from_vob = nullptr;
  uint32_t from = 0;
  vob_mtype_t kind = 0;
  if (cmd__resolve_existing(a->existing, 0, &from_vob, &from, &kind) != 0) return kFailed;
  if (kind == kPolicy || kind == kRolemap) {
    imsg_print(IMSG_ERROR, cmd__cat(), kind == kPolicy ? CMD_CPT_POLICY : CMD_CPT_ROLEMAP,
               a->existing);
    return kFailed;
  }
  vob_objsel_kind_t sk = vob_utl_mtype_to_objsel_kind(kind);
  cmd__type_operand to;
  if (cmd__resolve_type_operand(a->new_type, sk, kind, &to) != 0) return kFailed;
  int level = 0;
  if (vob_ob_get_feature_level(to.vob, &level) == 0 && level < 2) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CPT_FLEVEL);
    return kFailed;
  }
  const char* comment = nullptr;
  if (cmd__type_comment_for(&cmt, to.name, &comment) != 0) return kFailed;
  vob_event_info_t ev = cmd__type_event(to.vob, comment);
  int made = 0;
  uint32_t copy = 0;
  // The copy makes a type in the target: its mktype triggers (the trigger
  // tells a refusal).  A copy that only replaces a definition is no making.
  cmd__op_triggers trig(to.vob, kind, to.name);
  if (!trig.allowed()) return kFailed;
  int st = vob_dup_copy_type(to.vob, from_vob, from, to.name, a->replace ? 6 : 4, nullptr, &ev, 0,
                             &made, &copy);
  if (st == 0 && made) trig.made(copy);
  if (st == 1067) {
    imsg_print(IMSG_ERROR, cmd__cat(), a->replace ? CMD_CPT_EXISTS_SAME : CMD_CPT_EXISTS, to.name);
    return kFailed;
  }
  if (st != 0) return kFailed;
  imsg_print(IMSG_OUTPUT, cmd__cat(), made ? CMD_CPT_COPIED : CMD_CPT_REPLACED, to.name);
  return 0;
}

// ---- rmtype ----

// The row of a removable kind in the message tables, or -1.
int kind_row(vob_mtype_t k) {
  switch (k) {
    case kEltype:
      return 0;
    case kBrtype:
      return 1;
    case kAttype:
      return 2;
    case kHltype:
      return 3;
    case kTrtype:
      return 4;
    case kRptype:
      return 5;
    case kLbtype:
      return 6;
    case kActype:
      return 7;
    default:
      return -1;
  }
}

// The instances of a type in one repository, all or (first_only) at most
// one; for a trigger type, inherit asks for the inheritance lists that hold
// it instead of the attached ones.
int instances(vob_vob_h_t_struct* vob, uint32_t type, vob_mtype_t kind, bool first_only,
              std::vector<uint32_t>* out, bool inherit = false) {
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t batch[32];
  int n = 0;
  do {
    int st;
    if (kind == kHltype)
      st = vob_hltype_next_hlinks(vob, type, &cur, 32, batch, &n);
    else if (kind == kTrtype)
      st = vob_trtype_next_list_objs(vob, type, inherit ? 0 : 1, &cur, 32, batch, &n);
    else if (kind == kRptype || kind == kActype)
      st = (n = 0, 0);  // none here carry such types
    else
      st = vob_type_next_objs(vob, type, &cur, 32, batch, &n);
    if (st != 0) {
      if (cur) vob_ob_cursor_close(vob, &cur);
      return st;
    }
    out->insert(out->end(), batch, batch + n);
    if (first_only && !out->empty()) {
      if (cur) vob_ob_cursor_close(vob, &cur);
      break;
    }
  } while (n > 0);
  return 0;
}

// Removes the instances before the type: the type's deletion takes only a
// type that nothing uses.
int remove_instances(vob_vob_h_t_struct* vob, uint32_t type, vob_mtype_t kind,
                     const std::vector<uint32_t>& objs, const std::vector<uint32_t>& inherits,
                     vob_event_info_t* ev) {
  for (uint32_t o : objs) {
    int st = 0;
    switch (kind) {
      case kLbtype:
        st = vob_ver_drop_labels(vob, o, &type, 1, ev);
        break;
      case kAttype:
        st = vob_obj_drop_attr(vob, o, type, ev);
        break;
      case kTrtype:
        st = vob_obj_drop_trigger_list(vob, o, type, 1, "", ev);
        break;
      case kBrtype:
        st = vob_branch_delete(vob, o, ev);
        break;
      case kEltype:
        st = vob_elem_delete(vob, o, ev);
        break;
      case kHltype: {
        vob_hlink_ref_t ref{vob, o};
        st = vob_hlink_delete(&ref, nullptr, "", ev);
        break;
      }
      default:
        st = kFailed;
        break;
    }
    if (st != 0) return st;
  }
  for (uint32_t o : inherits)
    if (int st = vob_obj_drop_trigger_list(vob, o, type, 0, "", ev); st != 0) return st;
  return 0;
}

int delete_type(vob_vob_h_t_struct* vob, uint32_t type, vob_mtype_t kind, vob_event_info_t* ev) {
  switch (kind) {
    case kEltype:
      return vob_eltype_delete(vob, type, ev);
    case kBrtype:
      return vob_brtype_delete(vob, type, ev);
    case kAttype:
      return vob_attype_delete(vob, type, ev);
    case kHltype:
      return vob_hltype_delete(vob, type, ev);
    case kTrtype:
      return vob_trtype_delete(vob, type, ev);
    case kRptype:
      return vob_rptype_delete(vob, type, ev);
    case kLbtype:
      return vob_lbtype_delete(vob, type, ev);
    default:
      return vob_actype_delete(vob, type, ev);
  }
}

struct rm_place {
  vob_vob_h_t_struct* vob;
  uint32_t type;
  std::vector<uint32_t> objs;
  std::vector<uint32_t> inherits;  // directories whose inheritance list holds a trigger type
};

int rmtype(cmd_rmtype_args_t* a) {
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_rmtype), &cmt) != 0)
    return kFailed;
  if (a->names.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  cmi_session_t* session = nullptr;
  // An early end of the command drops what the session queued.
  auto end_early = [&](int status) {
    if (session) cmi_commit(session, 1);
    session = nullptr;
    return status;
  };
  bool failed = false;
  for (int i = 0; i < a->names.count; i++) {
    const char* operand = a->names.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t type = 0;
    vob_mtype_t kind = 0;
    char name[1024] = "", tag[256] = "";
    if (cmd__resolve_existing(operand, 0, &vob, &type, &kind) != 0) {
      failed = true;
      continue;
    }
    if (vob_type_get_name(vob, type, sizeof name, name) != 0)
      snprintf(name, sizeof name, "%s", operand);
    if (cmd_utl_get_view_tag(".", 1, sizeof tag, tag) != 0) tag[0] = '\0';
    int row = kind_row(kind);
    if (row < 0) {
      int msg = kind == kState     ? CMD_RMT_STATE
                : kind == kPolicy  ? CMD_RMT_POLICY
                : kind == kRolemap ? CMD_RMT_ROLEMAP
                                   : CMD_RMT_NOT_TYPE;
      imsg_print(IMSG_ERROR, cmd__cat(), msg, operand);
      failed = true;
      continue;
    }
    if (kind == kBrtype && a->rmall && !session) cmi_init(CMI_OP_RMTYPE_ALL, &session);
    // The places the type lives: the type itself, then each local copy of
    // a global type.
    std::vector<rm_place> places;
    int global = 0;
    if (vob_type_get_globalness(vob, type, &global) != 0) {
      failed = true;
      continue;
    }
    if (global != 0) {
      vob_vob_h_t_struct* gvob = nullptr;
      uint32_t gtype = 0;
      int count = 0;
      vob_vob_h_t_struct** vobs = nullptr;
      uint32_t* copies = nullptr;
      if (vob_ob_get_global_hierarchy(vob, type, &gvob, &gtype, &count, &vobs, &copies) != 0) {
        failed = true;
        continue;
      }
      places.push_back({gvob, gtype, {}, {}});
      for (int c = 0; c < count; c++) places.push_back({vobs[c], copies[c], {}, {}});
      free(vobs);
      free(copies);
    } else {
      places.push_back({vob, type, {}, {}});
    }
    bool any = false, broke = false;
    for (auto& p : places) {
      if (instances(p.vob, p.type, kind, !a->rmall, &p.objs) != 0) broke = true;
      if (kind == kTrtype && !broke && (a->rmall || p.objs.empty()) &&
          instances(p.vob, p.type, kind, !a->rmall, &p.inherits, true) != 0)
        broke = true;
      any = any || !p.objs.empty() || !p.inherits.empty();
      if (any && !a->rmall) break;
    }
    if (broke) {
      failed = true;
      continue;
    }
    if (any && !a->rmall) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RMT_INSTANCES + row, name);
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RMT_CANT + row, name);
      failed = true;
      continue;
    }
    if (any && global != 0) {
      const char* kn = vob_utl_mtype_to_str(kind);
      for (auto& p : places) {
        if (p.objs.empty() && p.inherits.empty()) continue;
        char vtag[1024] = "";
        vob_ob_get_tag(p.vob, 0, sizeof vtag, vtag);
        imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_RMT_GLOBAL_COUNT,
                   static_cast<int>(p.objs.size() + p.inherits.size()), kn ? kn : "type", name,
                   vtag);
      }
      if (!a->force && ask(fmt(CMD_RMT_GLOBAL_Q, kn ? kn : "type", name), false) != 1) continue;
    } else if (any && !a->force) {
      std::string q =
          kind == kTrtype
              ? fmt(CMD_RMT_Q_COUNT + row, static_cast<int>(places[0].objs.size()),
                    static_cast<int>(places[0].inherits.size()), name)
              : fmt(CMD_RMT_Q_COUNT + row, static_cast<int>(places[0].objs.size()), name);
      if (ask(q + fmt(CMD_RMT_Q + row), false) != 1) continue;
    }
    const char* comment = nullptr;
    if (cmd__type_comment_for(&cmt, name, &comment) != 0) return end_early(kFailed);
    // The rmtype triggers of the type in each place, read while it is
    // there; a refusing one removes nothing anywhere.
    std::vector<std::unique_ptr<cmd__op_triggers>> trig;
    bool refused = false;
    for (auto& p : places) {
      trig.push_back(std::make_unique<cmd__op_triggers>(p.vob, p.type, VOB_TRIG_OP_RMTYPE, name));
      refused = refused || !trig.back()->allowed();
    }
    if (refused) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RMT_CANT + row, name);
      failed = true;
      continue;
    }
    bool operand_failed = false;
    if (session && kind == kBrtype) {
      for (auto& p : places) {
        if (p.objs.empty()) continue;
        int ps = cmi_preop(session, tag, p.vob, p.type, 0, "");
        if (ps == CMI_ST_NO_PROVIDER) {
          imsg_print(IMSG_WARNING, cmd__cat(), CMD_RMT_CMI_WARN);
          imsg_print(IMSG_WARNING, cmd__cat(), CMD_RMT_CMI_LOG);
          operand_failed = true;
        } else if (ps != 0 && ps != CMI_ST_NOT_IN_FORCE) {
          operand_failed = true;
        }
      }
    }
    int st = 0;
    for (auto it = places.rbegin(); st == 0 && it != places.rend(); ++it) {
      vob_event_info_t ev = cmd__type_event(it->vob, comment);
      st = remove_instances(it->vob, it->type, kind, it->objs, it->inherits, &ev);
      if (st == 0) st = delete_type(it->vob, it->type, kind, &ev);
    }
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_RMT_CANT + row, name);
      operand_failed = true;
      if (session && kind == kBrtype)
        for (auto& p : places)
          if (!p.objs.empty() &&
              cmi_postop(session, tag, p.vob, p.type, nullptr, 0, nullptr) == CMI_ST_NO_PROVIDER) {
            imsg_print(IMSG_WARNING, cmd__cat(), CMD_RMT_CMI_WARN);
            imsg_print(IMSG_WARNING, cmd__cat(), CMD_RMT_CMI_LOG);
          }
    } else {
      cmd__comment_remember(comment);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_RMT_REMOVED + row, name);
      for (auto& t : trig) t->after();
    }
    if (operand_failed) failed = true;
  }
  if (session && cmi_commit(session, 0) != 0) failed = true;
  return failed ? kFailed : 0;
}

// ---- lstype ----

// The kinds a listing may name, by the words of the kind option.
vob_mtype_t kind_of_word(const char* word) {
  static const struct {
    const char* word;
    vob_mtype_t kind;
  } kWords[] = {{"eltype", kEltype}, {"brtype", kBrtype}, {"attype", kAttype},  {"hltype", kHltype},
                {"trtype", kTrtype}, {"rptype", kRptype}, {"lbtype", kLbtype},  {"actype", kActype},
                {"sttype", kState},  {"policy", kPolicy}, {"rolemap", kRolemap}};
  for (const auto& w : kWords)
    if (strcmp(w.word, word) == 0) return w.kind;
  const char* own = nullptr;
  for (vob_mtype_t k : {kPolicy, kRolemap})
    if ((own = vob_utl_mtype_to_str(k)) && strcmp(own, word) == 0) return k;
  return 0;
}

bool listable(vob_mtype_t k) {
  return (k >= kEltype && k <= kRptype) || k == kLbtype || k == kActype || k == kState ||
         k == kPolicy || k == kRolemap;
}

int print_type(cmd_lstype_args_t* a, vob_vob_h_t_struct* vob, uint32_t type, vob_mtype_t kind,
               const char* name, bool named) {
  if (!a->nostatus && !a->obsolete && !named) {
    int obsolete = 0;
    if (vob_obj_get_obsolete(vob, type, &obsolete) == 0 && obsolete) return 0;
  }
  bool shortform = a->format.form == CMD_FORMAT_SHORT || a->nostatus;
  if (shortform && a->format.form != CMD_FORMAT_FMT) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", name);
  } else {
    stg_area_t area = stg_create_area(4096);
    vob_event_t stored{};
    if (!area || vob_obj_find_event(vob, type, VOB_EVKIND_CREATE, area, &stored) != 0) {
      if (area) stg_free_area(area);
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_LST_NO_DETAILS, name);
      return kFailed;
    }
    cmd_event_rec_t ev{};
    cmd_event_from_stored(&stored, area, &ev);
    int form = a->format.form == CMD_FORMAT_LONG ? 3 : a->format.form;
    cmd_utl_print_event(vob, type, kind, 0, name, 1, nullptr, 0, &ev, form, a->format.fmt,
                        shortform ? CMD_EVPRINT_DETAILS : 1, nullptr);
    if (a->format.form == CMD_FORMAT_LONG) {
      int st = cmd_print_obj_info(name, nullptr, vob, type, 0, kind, 2, area);
      if (st != 0 && st != 1063) {
        stg_free_area(area);
        return kFailed;
      }
    }
    stg_free_area(area);
  }
  return 0;
}

// Writes a policy's or role map's access lists into the file out: made
// beside the target and renamed over it.
int write_acl_file(const char* out, vob_vob_h_t_struct* vob, uint32_t type, vob_mtype_t kind) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (!f) return kFailed;
  fputs("#\n", f);
  fputs(cmd__msg_text(CMD_LST_FILE_HEAD).c_str(), f);
  fputs("#\n", f);
  stg_area_t area = stg_create_area(4096);
  int st = area ? cmd_utl_output_tv_acl(f, vob, type, kind, area) : kFailed;
  if (area) stg_free_area(area);
  fclose(f);
  std::string path = out, dir = ".", leaf = path;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    leaf = path.substr(slash + 1);
  }
  if (st == 0 &&
      os_replace_file(dir.c_str(), leaf.c_str(), data, size, 0644, nullptr, nullptr) != 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_OPEN, out, imsg_strerror(errno));
    st = kFailed;
  }
  free(data);
  return st == 0 ? 0 : kFailed;
}

// The graphical browser, started by argument vector.
int graphical(cmd_lstype_args_t* a) {
  char dir[1024];
  if (ks_product_tool_dir("tolvlstype", dir, sizeof dir) != 0) return kFailed;
  std::vector<std::string> args{dir};
  if (a->kind) {
    args.push_back("-kind");
    args.push_back(a->kind);
  }
  args.push_back("-invob");
  args.push_back(a->invob ? a->invob : ".");
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(&s[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return kFailed;
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(ws) && WEXITSTATUS(ws) == 0 ? 0 : kFailed;
}

vob_vob_h_t_struct* repository_of(const char* invob) {
  vob_vob_h_t_struct* vob = nullptr;
  char root[1024];
  uint32_t d = 0;
  if (invob && vob_resolve_general(invob, VOB_OBJSEL_VOB, nullptr, 1, &vob, &d, 0, 0) == 0)
    return vob;
  if (cmd_utl_get_vobroot_dir(invob ? invob : ".", root, &vob) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 233, invob ? invob : ".");
    return nullptr;
  }
  return vob;
}

int lstype(cmd_lstype_args_t* a) {
  // The policy and role-map listings preset their kind and name objects of
  // it; for them the kind and operands go together.
  vob_mtype_t preset = a->kind ? kind_of_word(a->kind) : 0;
  if (preset != kPolicy && preset != kRolemap) preset = 0;
  if ((a->kind && a->selectors.count > 0 && !preset) ||
      (a->out && (a->format.form == CMD_FORMAT_SHORT || a->format.form == CMD_FORMAT_LONG))) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CONFLICT, a->kind ? "-kind" : "-out",
                      a->kind ? "operands" : "-short/-long");
    return kFailed;
  }
  if (a->graphical) return graphical(a);
  bool local = a->local != 0;
  if (a->unsorted) {
    if (!a->kind) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
      return kFailed;
    }
    vob_mtype_t k = kind_of_word(a->kind);
    if (!k) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_LST_UNKNOWN, a->kind);
      return kFailed;
    }
    vob_vob_h_t_struct* vob = repository_of(a->invob);
    if (!vob) return kFailed;
    auto list = [&](vob_vob_h_t_struct* v, bool globals_only) {
      vob_cursor_h_t_struct* cur = nullptr;
      uint32_t batch[128];
      int n = 0;
      do {
        if (vob_ob_next_objs(v, k, &cur, 128, batch, &n) != 0) return;
        for (int i = 0; i < n; i++) {
          int g = 0;
          if (globals_only && (vob_type_get_globalness(v, batch[i], &g) != 0 || g != 1)) continue;
          char name[256];
          if (vob_type_get_name(v, batch[i], sizeof name, name) == 0)
            imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", name);
        }
      } while (n > 0);
    };
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LST_LOCAL);
    list(vob, false);
    if (!local) {
      int count = 0;
      vob_vob_h_t_struct** admins = nullptr;
      if (vob_ob_get_admin_vobs(vob, 1, 0, &count, &admins) == 0 && count > 0) {
        imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
        imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LST_GLOBAL);
        for (int i = 0; i < count; i++) list(admins[i], true);
      }
      free(admins);
    }
    return 0;
  }
  bool failed = false;
  if (!a->kind || (preset && a->selectors.count > 0)) {
    if (a->invob || a->selectors.count == 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
      return kFailed;
    }
    for (int i = 0; i < a->selectors.count; i++) {
      const char* sel = a->selectors.vec[i];
      vob_vob_h_t_struct* vob = nullptr;
      uint32_t type = 0;
      vob_mtype_t kind = 0;
      vob_objsel_kind_t want = preset == kPolicy    ? VOB_OBJSEL_POLICY
                               : preset == kRolemap ? VOB_OBJSEL_ROLEMAP
                                                    : 0;
      if (cmd__resolve_existing(sel, want, &vob, &type, &kind) != 0) {
        failed = true;
        continue;
      }
      if (!listable(kind)) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_RMT_NOT_TYPE, sel);
        failed = true;
        continue;
      }
      char tname[256] = "";
      vob_type_get_name(vob, type, sizeof tname, tname);
      if (print_type(a, vob, type, kind, tname, true) != 0) failed = true;
      // One file names one object: with several operands none is written.
      if (a->out && (a->selectors.count != 1 || (kind != kPolicy && kind != kRolemap) ||
                     write_acl_file(a->out, vob, type, kind) != 0))
        failed = true;
    }
    return failed ? kFailed : 0;
  }
  vob_mtype_t k = kind_of_word(a->kind);
  if (!k) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_LST_UNKNOWN, a->kind);
    return kFailed;
  }
  if (k == kTrtype || k == kRptype || k == kActype || k == kState || k == kPolicy || k == kRolemap)
    local = true;
  if (a->principal && k != kPolicy && k != kRolemap) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_LST_PRINCIPAL, a->kind);
    return kFailed;
  }
  vob_vob_h_t_struct* vob = repository_of(a->invob);
  if (!vob) return kFailed;
  stg_area_t area = stg_create_area(16384);
  if (!area) return kFailed;
  uint32_t* ids = nullptr;
  char** names = nullptr;
  int count = 0;
  int st = a->principal
               ? cmd_utl_get_acl_types_prin(area, vob, k, local, a->principal, &ids, &names, &count)
               : cmd_utl_get_types(area, vob, k, local, &ids, &names, &count);
  if (st != 0 && !a->principal && k != kPolicy && k != kRolemap)
    st = cmd_utl_get_types(area, vob, k, 1, &ids, &names, &count);
  if (st != 0) {
    stg_free_area(area);
    return st;
  }
  for (int i = 0; i < count; i++) {
    uint32_t id = ids[i];
    vob_vob_h_t_struct* where = vob;
    if (!id && vob_type_lookup(vob, k, names[i], &id) != 0) continue;
    if (print_type(a, where, id, k, names[i], false) != 0) failed = true;
  }
  stg_free_area(area);
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_chtype(cmd_chtype_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_chtype", "lib/cmd/cmd_type");
  return cmd__frame("cmd_chtype", cmd__frame_end::end_reads, [&] { return chtype(args); });
}
int cmd_cptype(cmd_cptype_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_cptype", "lib/cmd/cmd_type");
  return cmd__frame("cmd_cptype", cmd__frame_end::end_reads, [&] { return cptype(args); });
}
int cmd_rmtype(cmd_rmtype_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmtype", "lib/cmd/cmd_type");
  return cmd__frame("cmd_rmtype", cmd__frame_end::end_reads, [&] { return rmtype(args); });
}
int cmd_lstype(cmd_lstype_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_lstype", "lib/cmd/cmd_type");
  return cmd__frame("cmd_lstype", cmd__frame_end::end_reads, [&] { return lstype(args); });
}

}  // extern "C"
