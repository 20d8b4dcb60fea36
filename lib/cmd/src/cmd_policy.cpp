// cmd_policy.cpp - mkpolicy, rmpolicy, chpolicy and cppolicy: security
// policies of a repository made from a policy file, removed, changed one
// principal at a time and copied; and what the role-map commands share
// with them (comments, removal, copying: rmrolemap and cprolemap).
//
// A policy file is read whole before any operand is touched, each line
// bounded: an entry that does not parse names its line, and nothing is
// created.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "cmd/cmd_meta_args.h"
#include "cmd/cmd_policy.h"
#include "cmd/cmd_utl.h"
#include "cmd_frame_int.h"
#include "cmd_policy_int.h"
#include "cmd_type_int.h"
#include "cmd_utl_int.h"
#include "tbs/acl_parse.h"
#include "tbs/acl_print.h"
#include "tbs/log.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = 1001;
constexpr int kNotAllApplied = 1050;
constexpr int kExists = 1067;
constexpr vob_mtype_t kPolicy = 43, kRolemap = 44;
constexpr int32_t kAclKinds[4] = {1, 5, 43, 44};
constexpr int kMaxAcls = 4;
constexpr size_t kPermText = 256;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

int slot_of(int32_t kind) {
  for (int i = 0; i < kMaxAcls; i++)
    if (kAclKinds[i] == kind) return i;
  return -1;
}

void free_table(vob_policy_info_t* t) {
  for (auto*& acl : t->acls) {
    tbs_sid_acl_free(acl);
    acl = nullptr;
  }
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

// An existing object by selector, of the given selector kind unless the
// selector names its own.
int resolve_existing(const char* op, vob_objsel_kind_t want, vob_vob_h_t_struct** vob,
                     uint32_t* obj, vob_mtype_t* kind) {
  vob_objsel_kind_t k = 0;
  char name[1024] = "", vobpart[1024] = "";
  if (op && vob_utl_parse_objsel(op, 0, &k, name, sizeof name, vobpart, sizeof vobpart) == 0 && k)
    want = k;
  return cmd__resolve_existing(op, want, vob, obj, kind);
}

// ---- mkpolicy ----

int mkpolicy(cmd_mkpolicy_args_t* a) {
  cmd__comment cmt;
  if (cmd__sec_comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkpolicy),
                             a->replace != 0, &cmt) != 0)
    return kFailed;
  if (a->policies.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  vob_policy_info_t table{};
  if (a->file && *a->file) {
    struct stat sb;
    if (stat(a->file, &sb) != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_STAT, a->file, strerror(errno));
      return 1002;
    }
    FILE* in = fopen(a->file, "re");
    if (!in) {
      int e = errno;
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_OPEN, a->file, strerror(e));
      return tbs_errno2status(e);
    }
    int st = cmd_policy_read_stream(in, a->file, &table);
    fclose(in);
    if (st != 0) return st;
  }
  std::string tag = cmd__policy_view_tag();
  bool failed = false;
  for (int i = 0; i < a->policies.count; i++) {
    const char* op = a->policies.vec[i];
    cmd__type_operand to;
    if (cmd__resolve_type_operand(op, VOB_OBJSEL_POLICY, kPolicy, &to) != 0) {
      failed = true;
      continue;
    }
    if (a->replace && !to.existing) {
      cmd__policy_msg(IMSG_ERROR, 1665, to.name);
      failed = true;
      continue;
    }
    vob_event_info_t ev{};
    if (!cmd__sec_event(&cmt, to.vob, to.name, &ev)) {
      free_table(&table);
      return kFailed;
    }
    uint32_t rm = 0;
    if (a->rolemap && *a->rolemap) {
      vob_vob_h_t_struct* rvob = nullptr;
      int st = vob_resolve_general(a->rolemap, VOB_OBJSEL_ROLEMAP, to.vob, 0, &rvob, &rm, 0, 0);
      if (st != 0) {
        cmd__policy_msg(IMSG_ERROR, a->replace ? 1783 : 1782, a->rolemap, to.name);
        free_table(&table);
        return st;
      }
      if (rvob != to.vob) {
        cmd__policy_msg(IMSG_ERROR, 1784, a->rolemap, to.name);
        failed = true;
        continue;
      }
    }
    if (!a->replace) {
      uint32_t made = 0;
      int st = vob_policy_create(to.vob, to.name, a->create_options[0], a->create_options[1],
                                 &table, rm, &ev, &made);
      if (st != 0) {
        cmd__policy_msg(IMSG_ERROR, 1663, to.name);
        failed = true;
      } else {
        cmd__policy_msg(IMSG_OUTPUT, 1662, to.name);
      }
      continue;
    }
    // After one redefinition failed the rest are not attempted.
    if (failed) continue;
    if (vob_policy_warn_if_modifying_vob_acl(to.vob, to.existing, &table) != 0) {
      failed = true;
      continue;
    }
    int st = vob_policy_redefine(to.vob, to.existing, a->create_options[0], a->create_options[1],
                                 &table, rm, tag.c_str(), &ev);
    if (st != 0 && st != kNotAllApplied) {
      cmd__policy_msg(IMSG_ERROR, 1665, to.name);
      failed = true;
      continue;
    }
    cmd__policy_msg(IMSG_OUTPUT, 1664, to.name);
    if (st == kNotAllApplied) {
      cmd__policy_msg(IMSG_ERROR, 1903);
      failed = true;
    }
  }
  free_table(&table);
  return failed ? kFailed : 0;
}

// ---- chpolicy ----

// One principal's new entry in one ACL; false when the command ends.
bool change_entry(cmd_chpolicy_args_t* a, const char* principal, const char* word,
                  const char* const* names, int nnames, uint32_t full, tbs_sid_acl_t** acl) {
  tbs_acl_principal_t id{};
  if (tbs_sid_acl_utl_id_from_str(principal, &id) != 0) {
    cmd__policy_msg(IMSG_ERROR, 1716, principal);
    return false;
  }
  const char* perm = a->permission ? a->permission : "";
  char buf[kPermText] = "";
  uint32_t had = 0;
  bool exists = tbs_sid_acl_find_entry(*acl, &id, &had) == 0;
  if (exists && !a->modify) tbs_acl_utl_perm_set_to_str(had, names, nnames, full, buf, sizeof buf);
  uint32_t mask = 0;
  bool ok = true;
  if (a->modify) {
    if (tbs_acl_utl_perm_set_from_str(perm, names, nnames, full, &mask) != 0) {
      cmd__policy_msg(IMSG_ERROR, 1717, perm);
      ok = false;
    }
  } else if (a->add) {
    std::string text = exists ? std::string(buf) + "," + perm : perm;
    if (text.size() >= kPermText) {
      cmd__policy_msg(IMSG_ERROR, 1719, perm);
      ok = false;
    } else if (tbs_acl_utl_perm_set_from_str(text.c_str(), names, nnames, full, &mask) != 0) {
      cmd__policy_msg(IMSG_ERROR, 1717, text.c_str());
      ok = false;
    }
  } else if (a->remove) {
    if (*perm &&
        tbs_acl_utl_perm_set_from_combined_strings(buf, perm, names, nnames, full, &mask) != 0) {
      cmd__policy_msg(IMSG_ERROR, 1717, perm);
      ok = false;
    }
  } else {
    cmd__policy_msg(IMSG_ERROR, 1895);
    ok = false;
  }
  if (ok && mask == 0) {
    if (tbs_sid_acl_remove_entry(acl, &id) != 0) {
      cmd__policy_msg(IMSG_ERROR, 1728, principal, word);
      ok = false;
    }
  } else if (ok && tbs_sid_acl_set_entry(acl, &id, mask) != 0) {
    cmd__policy_msg(IMSG_ERROR, 1709);
    ok = false;
  }
  tbs_sid_acl_free_id(&id);
  return ok;
}

int chpolicy(cmd_chpolicy_args_t* a) {
  cmd__comment cmt;
  if (!a->validate_pools &&
      cmd__sec_comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_chpolicy), false,
                             &cmt) != 0)
    return kFailed;
  if (a->policies.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  std::string tag = cmd__policy_view_tag();
  bool failed = false;
  for (int i = 0; i < a->policies.count; i++) {
    const char* op = a->policies.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t policy = 0;
    vob_mtype_t kind = 0;
    char name[256] = "";
    if (resolve_existing(op, VOB_OBJSEL_POLICY, &vob, &policy, &kind) != 0 || kind != kPolicy ||
        vob_obj_get_name(vob, policy, sizeof name, name) != 0) {
      if (kind && kind != kPolicy) cmd__policy_msg(IMSG_ERROR, 1691, op);
      failed = true;
      continue;
    }
    if (a->validate_pools) {
      if (vob_policy_reprotect_containers(vob, policy) != 0) {
        cmd__policy_msg(IMSG_ERROR, 1804, name);
        failed = true;
      }
      continue;
    }
    vob_event_info_t ev{};
    if (!cmd__sec_event(&cmt, vob, name, &ev)) return kFailed;
    vob_policy_info_t* info = nullptr;
    if (vob_policy_get_info(vob, policy, &info) != 0) {
      failed = true;
      continue;
    }
    bool elements = false;
    for (int k = 0; k < a->kinds.count; k++) {
      const char* word = a->kinds.vec[k];
      int32_t pk = vob_utl_str_to_policy_acl_type(word);
      int slot = slot_of(pk);
      if (slot < 0) {
        if (vob_utl_str_to_mtype(word) != 0)
          cmd__policy_msg(IMSG_ERROR, 1880, word);
        else
          cmd__policy_msg(IMSG_ERROR, 1879, word);
        vob_policy_free_info(info);
        return kFailed;
      }
      if (pk == 5) elements = true;
      int nperms = 0;
      const char* const* names = nullptr;
      uint32_t full = 0;
      int st = vob_policy_get_app_perms(pk, &nperms, &names, &full);
      if (st != 0) {
        imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_CALL_FAILED,
                          "vob_policy_get_app_perms", tbs_strerror(st));
        vob_policy_free_info(info);
        return kFailed;
      }
      if (!info->acls[slot] && tbs_sid_acl_create(&info->acls[slot]) != 0) {
        cmd__policy_msg(IMSG_ERROR, 1718);
        vob_policy_free_info(info);
        return kFailed;
      }
      for (int p = 0; p < a->principals.count; p++)
        if (!change_entry(a, a->principals.vec[p], word, names, nperms, full, &info->acls[slot])) {
          vob_policy_free_info(info);
          return kFailed;
        }
    }
    if (elements) cmd__policy_msg(IMSG_OUTPUT, 1894, name);
    if (vob_policy_warn_if_modifying_vob_acl(vob, policy, info) != 0) {
      vob_policy_free_info(info);
      failed = true;
      continue;
    }
    int st = vob_policy_redefine(vob, policy, 3, 0, info, 0, tag.c_str(), &ev);
    vob_policy_free_info(info);
    if (st != 0 && st != kNotAllApplied) {
      cmd__policy_msg(IMSG_ERROR, 1711, name);
      failed = true;
      continue;
    }
    cmd__policy_msg(IMSG_OUTPUT, 1710, name);
    if (st == kNotAllApplied) {
      cmd__policy_msg(IMSG_ERROR, 1904);
      failed = true;
    } else if (elements) {
      cmd__policy_msg(IMSG_OUTPUT, 1805, name);
    }
  }
  return failed ? kFailed : 0;
}

}  // namespace

// ---- shared with the role-map commands ----

void cmd__policy_msg(int kind, int index, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, index);
  imsg_vsprintf(buf, sizeof buf, cmd__policy_cat(), index, ap);
  va_end(ap);
  imsg_print(kind, nullptr, -1, "%s", buf);
}

std::string cmd__policy_view_tag() {
  char tag[256] = "";
  if (cmd_utl_get_view_tag(".", 1, sizeof tag, tag) != 0) tag[0] = '\0';
  return tag;
}

int cmd__sec_comment_begin(const cmd_comment_t* given, const void* entry, bool replace,
                           cmd__comment* out) {
  if (cmd__comment_begin(given, entry, out) != 0) return kFailed;
  if (replace && given->mode == CMD_COMMENT_DEFAULT && out->mode == CMD_COMMENT_QEACH)
    out->mode = CMD_COMMENT_NONE;
  return 0;
}

bool cmd__sec_event(cmd__comment* c, vob_vob_h_t_struct* vob, const char* name,
                    vob_event_info_t* ev) {
  char each[1024 + 128];
  if (imsg_sprintf(each, sizeof each, tbs_cat(), TBS_MSG_COMMENT_EACH, name) < 0) each[0] = '\0';
  vob_ob_end_reads();
  const char* text = nullptr;
  if (cmd__comment_for(c, each, &text) != 0) return false;
  *ev = vob_event_info_t{};
  vob_event_info_get_curr(vob, nullptr, ev);
  ev->comment = const_cast<char*>(text);
  return true;
}

int cmd__sec_remove(const cmd_str_vec_t& operands, const cmd_comment_t& comment, bool rolemap) {
  cmd__comment cmt;
  const void* entry = rolemap ? reinterpret_cast<const void*>(&cmd_rmrolemap)
                              : reinterpret_cast<const void*>(&cmd_rmpolicy);
  if (cmd__sec_comment_begin(&comment, entry, false, &cmt) != 0) return kFailed;
  if (operands.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  vob_mtype_t want = rolemap ? kRolemap : kPolicy;
  bool failed = false;
  for (int i = 0; i < operands.count; i++) {
    const char* op = operands.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0;
    vob_mtype_t kind = 0;
    if (resolve_existing(op, rolemap ? VOB_OBJSEL_ROLEMAP : VOB_OBJSEL_POLICY, &vob, &obj, &kind) !=
        0) {
      failed = true;
      continue;
    }
    if (kind != want) {
      cmd__policy_msg(IMSG_ERROR, rolemap ? 1690 : 1691, op);
      failed = true;
      continue;
    }
    char name[1024] = "";
    if (vob_obj_get_name(vob, obj, sizeof name, name) != 0) snprintf(name, sizeof name, "%s", op);
    vob_event_info_t ev{};
    if (!cmd__sec_event(&cmt, vob, name, &ev)) return kFailed;
    int st = rolemap ? vob_rolemap_delete(vob, obj, &ev) : vob_policy_delete(vob, obj, &ev);
    if (st != 0) {
      cmd__policy_msg(IMSG_ERROR, rolemap ? 1695 : 1693, name);
      failed = true;
    } else {
      cmd__policy_msg(IMSG_OUTPUT, rolemap ? 1694 : 1692, name);
    }
  }
  return failed ? kFailed : 0;
}

int cmd__sec_copy(const char* from, const char* to_sel, bool replace, const char* rolemap,
                  const cmd_comment_t& comment, bool is_rolemap) {
  cmd__comment cmt;
  const void* entry = is_rolemap ? reinterpret_cast<const void*>(&cmd_cprolemap)
                                 : reinterpret_cast<const void*>(&cmd_cppolicy);
  if (cmd__sec_comment_begin(&comment, entry, false, &cmt) != 0) return kFailed;
  if (!from || !to_sel) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  vob_objsel_kind_t sk = is_rolemap ? VOB_OBJSEL_ROLEMAP : VOB_OBJSEL_POLICY;
  vob_mtype_t mt = is_rolemap ? kRolemap : kPolicy;
  vob_vob_h_t_struct* from_vob = nullptr;
  uint32_t src = 0;
  vob_mtype_t kind = 0;
  if (resolve_existing(from, sk, &from_vob, &src, &kind) != 0) return kFailed;
  char src_name[256] = "";
  if (kind != mt || vob_obj_get_name(from_vob, src, sizeof src_name, src_name) != 0) {
    cmd__policy_msg(IMSG_ERROR, is_rolemap ? 1690 : 1691, from);
    return kFailed;
  }
  cmd__type_operand to;
  if (cmd__resolve_type_operand(to_sel, sk, mt, &to) != 0) return kFailed;
  uint32_t rm = 0;
  if (rolemap && *rolemap) {
    vob_vob_h_t_struct* rvob = nullptr;
    if (vob_resolve_general(rolemap, VOB_OBJSEL_ROLEMAP, to.vob, 4, &rvob, &rm, 0, 0) != 0 ||
        rvob != to.vob) {
      cmd__policy_msg(IMSG_ERROR, is_rolemap ? 1758 : 1753, src_name, to.name,
                      tbs_strerror(kFailed));
      return kFailed;
    }
  }
  vob_event_info_t ev{};
  if (!cmd__sec_event(&cmt, to.vob, to.name, &ev)) return kFailed;
  std::string tag = cmd__policy_view_tag();
  int made = 0;
  uint32_t copy = 0;
  int st = vob_dup_copy_type(to.vob, from_vob, src, to.name, replace ? 6 : 4, tag.c_str(), &ev, rm,
                             &made, &copy);
  if (st == kExists) {
    int row = is_rolemap ? (replace ? 1755 : 1754) : (replace ? 1749 : 1748);
    cmd__policy_msg(IMSG_ERROR, row, to.name);
    return kFailed;
  }
  if (st != 0 && st != kNotAllApplied) {
    cmd__policy_msg(IMSG_ERROR, is_rolemap ? 1758 : 1753, src_name, to.name, tbs_strerror(st));
    return kFailed;
  }
  cmd__policy_msg(IMSG_OUTPUT, made ? (is_rolemap ? 1756 : 1750) : (is_rolemap ? 1757 : 1751),
                  to.name);
  return 0;
}

extern "C" {

int cmd_policy_read_stream(FILE* in, const char* file_name, vob_policy_info_t* table) {
  if (!in || !table) return kFailed;
  memset(table, 0, sizeof *table);
  const char* file = file_name ? file_name : "";
  int open_slot = -1;  // the section being read, -1 before the first
  bool open_filled = false;
  int sections = 0, lines = 0;
  const char* const* names = nullptr;
  int nperms = 0;
  uint32_t full = 0;
  auto fail = [&](int st) {
    free_table(table);
    return st;
  };
  std::string word;
  auto close_section = [&]() {
    if (open_slot >= 0 && !open_filled) {
      cmd__policy_msg(IMSG_ERROR, 1780, file);
      return false;
    }
    return true;
  };
  std::string raw;
  for (;;) {
    raw.clear();
    bool too_long = false, any = false;
    int c;
    while ((c = fgetc(in)) != EOF) {
      any = true;
      if (c == '\n') break;
      if (raw.size() < TBS_ACL_LINE_MAX)
        raw.push_back(static_cast<char>(c));
      else
        too_long = true;
    }
    if (!any) break;
    lines++;
    if (too_long || raw.find('\0') != std::string::npos) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Line %d: %s.\n", lines,
                 too_long ? "longer than 1024 bytes" : "holds a NUL byte");
      cmd__policy_msg(IMSG_ERROR, 1790);
      return fail(kFailed);
    }
    std::string line = trim(raw);
    if (!line.empty() && line[0] == '#') continue;
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string::npos) {
        cmd__policy_msg(IMSG_ERROR, 1776, line.c_str());
        return fail(kFailed);
      }
      word = line.substr(1, close - 1);
      int32_t kind = vob_utl_str_to_policy_acl_type(word.c_str());
      int slot = slot_of(kind);
      if (slot < 0) {
        cmd__policy_msg(IMSG_ERROR, 1776, word.c_str());
        return fail(kFailed);
      }
      int st = vob_policy_get_app_perms(kind, &nperms, &names, &full);
      if (st != 0) {
        cmd__policy_msg(IMSG_ERROR, 1777, word.c_str());
        return fail(st);
      }
      if (sections == kMaxAcls) {
        cmd__policy_msg(IMSG_ERROR, 1778, kMaxAcls);
        return fail(kFailed);
      }
      if (!close_section()) return fail(kFailed);
      if (table->acls[slot]) {
        cmd__policy_msg(IMSG_ERROR, 1779, word.c_str());
        return fail(kFailed);
      }
      if (tbs_sid_acl_create(&table->acls[slot]) != 0) {
        cmd__policy_msg(IMSG_ERROR, 1791);
        return fail(kFailed);
      }
      sections++;
      open_slot = slot;
      open_filled = false;
      continue;
    }
    if (open_slot < 0) continue;  // entries before the first section are skipped
    if (tbs_sid_acl_utl_parse_str(line.c_str(), lines, names, nperms, full,
                                  &table->acls[open_slot]) != 0) {
      cmd__policy_msg(IMSG_ERROR, 1790);
      return fail(kFailed);
    }
    open_filled = true;
  }
  if (ferror(in)) {
    int e = errno;
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_READ, file, strerror(e));
    return fail(tbs_errno2status(e ? e : EIO));
  }
  if (!close_section()) return fail(kFailed);
  if (sections == 0 && lines > 0) {
    cmd__policy_msg(IMSG_ERROR, 1781, file);
    return fail(kFailed);
  }
  return 0;
}

int cmd_mkpolicy(cmd_mkpolicy_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkpolicy", "lib/cmd/cmd_policy");
  return cmd__frame("cmd_mkpolicy", cmd__frame_end::end_reads, [&] { return mkpolicy(args); });
}

int cmd_rmpolicy(cmd_rmpolicy_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmpolicy", "lib/cmd/cmd_policy");
  int st = cmd__sec_remove(args->policies, args->comment, false);
  vob_ob_end_reads();
  return st;
}

int cmd_chpolicy(cmd_chpolicy_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_chpolicy", "lib/cmd/cmd_policy");
  return cmd__frame("cmd_chpolicy", cmd__frame_end::end_reads, [&] { return chpolicy(args); });
}

int cmd_cppolicy(cmd_cppolicy_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_cppolicy", "lib/cmd/cmd_policy");
  return cmd__frame("cmd_cppolicy", cmd__frame_end::end_reads, [&] {
    return cmd__sec_copy(args->existing, args->new_name, args->replace != 0, args->rolemap,
                         args->comment, false);
  });
}

int cmd_rmrolemap(cmd_rmrolemap_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmrolemap", "lib/cmd/cmd_policy");
  int st = cmd__sec_remove(args->rolemaps, args->comment, true);
  vob_ob_end_reads();
  return st;
}

int cmd_cprolemap(cmd_cprolemap_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_cprolemap", "lib/cmd/cmd_policy");
  return cmd__frame("cmd_cprolemap", cmd__frame_end::end_reads, [&] {
    return cmd__sec_copy(args->existing, args->new_name, args->replace != 0, args->rolemap,
                         args->comment, true);
  });
}

}  // extern "C"
