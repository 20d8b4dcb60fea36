// cmd_protect.cpp - protect: the owner, group, mode bits, role map or
// mod-master property of elements (optionally a whole tree) and of named
// objects, one result line per changed object.
#include <string.h>

#include <string>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_protect.h"
#include "cmd/cmd_utl.h"
#include "cmd_access_int.h"
#include "cmd_comment_int.h"
#include "cmd_frame_int.h"
#include "cmd_trig_int.h"
#include "cmd_utl_int.h"
#include "ks/credutl.h"
#include "ks/sysutl_user.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

enum {
  MSG_BAD_RIGHTS = 138,
  MSG_CHANGED = 139,
  MSG_NOT_VOB_OBJECT = 234,
  MSG_CANNOT_PERFORM = 260,
  MSG_UNABLE = 452,
  MSG_NSH_DO = 1045,
  MSG_NO_MODMASTER = 1738,
  MSG_NO_ROLEMAP = 1792
};

constexpr int kFailed = 1001;
constexpr size_t kName = 1024, kTag = 256;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

bool is_fs_kind(vob_mtype_t k) {
  return k == 2 || k == 3 || k == 5 || k == 6 || k == 7 || k == 8 || k == 9 || k == 11 || k == 26;
}

bool is_named_kind(vob_mtype_t k) {
  return k == 10 || (k >= 12 && k <= 18) || k == 20 || (k >= 24 && k <= 44);
}

// Up to max letters of set from text at *pos; the count taken.
size_t take(const std::string& text, size_t* pos, const char* set, size_t max) {
  size_t n = 0;
  while (*pos < text.size() && n < max && strchr(set, text[*pos])) {
    ++*pos;
    ++n;
  }
  return n;
}

// One clause; false when it fits no form whole.
bool parse_clause(const std::string& c, uint32_t* mask, uint32_t* value) {
  if (c.empty()) return false;
  if (c.find_first_not_of("01234567") == std::string::npos) {
    // All 18 mode bits are given; a number beyond them names bits that do
    // not exist.
    if (c.size() > 6 && c.find_first_not_of('0') < c.size() - 6) return false;
    *mask = 0x3FFFF;
    *value = static_cast<uint32_t>(std::stoul(c, nullptr, 8));
    return *value <= 0x3FFFF;
  }
  size_t pos = 0;
  size_t who_n = take(c, &pos, "augo", 4);
  std::string who = c.substr(0, who_n);
  if (pos >= c.size() || !strchr("-+=", c[pos])) return false;
  char op = c[pos++];
  size_t perm_start = pos;
  size_t perm_n = take(c, &pos, "strwx", 4);
  if (pos != c.size()) return false;
  // Who "=" alone needs its letters; an operator with no letters on either
  // side fits no form.
  if (perm_n == 0 && !(who_n > 0 && op == '=')) return false;
  if (who_n == 0) who = "a";
  uint32_t w = 0;
  for (char l : who) w |= l == 'u' ? 0100 : l == 'g' ? 0010 : l == 'o' ? 0001 : 0111;
  uint32_t b = 0;
  for (size_t i = perm_start; i < perm_start + perm_n; i++) {
    switch (c[i]) {
      case 'r':
        b |= w * 4;
        break;
      case 'w':
        b |= w * 2;
        break;
      case 'x':
        b |= w;
        break;
      case 't':
        b |= w << 9;
        break;
      case 's':
        if (who.find('u') != std::string::npos) b |= 04000;
        if (who.find('g') != std::string::npos) b |= 02000;
        break;
    }
  }
  if (op == '+') {
    *mask |= b;
    *value |= b;
  } else if (op == '-') {
    *mask |= b;
    *value &= ~b;
  } else {
    uint32_t span = w * 0xE07;
    *mask |= span;
    *value = b | (*value & ~span);
  }
  return true;
}

// The comment of one operand; false when the prompt was aborted.
bool comment_of(cmd__comment* c, const char* name, const char** text) {
  char each[kName + 128];
  if (imsg_sprintf(each, sizeof each, tbs_cat(), TBS_MSG_COMMENT_EACH, name) < 0) each[0] = '\0';
  vob_ob_end_reads();
  return cmd__comment_for(c, each, text) == 0;
}

vob_event_info_t make_event(vob_vob_h_t_struct* vob, const char* comment) {
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  ev.comment = const_cast<char*>(comment);
  return ev;
}

// What one run changes.
struct change {
  const cmd_protect_args_t* a = nullptr;
  bool rolemap_mode = false;
  const uint8_t* owner = nullptr;  // null: kept
  const uint8_t* group = nullptr;
  credutl_sid_t owner_sid{}, group_sid{};
  uint32_t mask = 0xFFFFFFFFu, value = 0xFFFFFFFFu;
  int modmaster = 0;
};

int protect_apply_one(const change& ch, vob_vob_h_t_struct* vob, uint32_t obj, vob_mtype_t kind,
                      const char* name, const char* tag, vob_event_info_t* ev) {
  const char* word = vob_utl_mtype_to_str(kind);
  if (!word) word = "object";
  if (ch.modmaster && kind != 20) {
    cmd__msgk(IMSG_ERROR, MSG_NO_MODMASTER, name, word);
    return kFailed;
  }
  // The protect triggers of the element or type; a refusal changes nothing.
  cmd__op_triggers trig(vob, obj, VOB_TRIG_OP_PROTECT, name);
  int st = 0;
  if (!trig.allowed()) {
    st = kFailed;
  } else if (ch.rolemap_mode) {
    if (kind != 5 && kind != 2 && kind != 43 && kind != 44 && kind != 1) {
      cmd__msgk(IMSG_ERROR, MSG_NO_ROLEMAP, word);
      st = kFailed;
    } else {
      vob_vob_h_t_struct* rvob = nullptr;
      uint32_t rolemap = 0;
      st = vob_resolve_general(ch.a->chrolemap, VOB_OBJSEL_ROLEMAP, vob, 0, &rvob, &rolemap, 0, 0);
      if (st == 0 && rvob != vob) st = kFailed;
      if (st == 0) st = vob_rolemap_warn_if_protecting_vob_acl(vob, obj, rolemap);
      if (st == 0) st = vob_obj_set_rolemap(vob, obj, rolemap, tag, ev);
    }
  } else {
    st = vob_obj_protect_sid_flags(vob, obj, ch.owner, ch.group, ch.mask, ch.value, tag, ev,
                                   ch.modmaster);
  }
  if (st == 0) {
    cmd__msgk(IMSG_OUTPUT, MSG_CHANGED, name);
    trig.after();
    return 0;
  }
  cmd__msgk(IMSG_ERROR, MSG_UNABLE, name);
  return st;
}

// The elements below a directory pathname: its entries first, then each
// subdirectory in turn.
int protect_recurse_dir(const change& ch, const std::string& dir, const char* tag,
                        vob_event_info_t* ev) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dirver = 0;
  int st = vob_resolve_l_vob_obj(dir.c_str(), 0, &vob, &dirver);
  if (st != 0) return st;
  stg_area_t area = stg_create_area(0);
  cmd_nsdir_entry_t* entries = nullptr;
  vob_mtype_t* kinds = nullptr;
  int count = 0;
  st = cmd_utl_read_nsdir(vob, dirver, dir.c_str(), 1, area, &entries, &kinds, &count);
  if (st != 0) {
    stg_free_area(area);
    return st;
  }
  bool failed = false;
  std::vector<std::string> subdirs;
  for (int i = 0; i < count; i++) {
    std::string path = dir + "/" + entries[i].name;
    if (path.size() >= kName) {
      failed = true;
      continue;
    }
    vob_mtype_t k = kinds[i];
    if (k == 2) subdirs.push_back(path);
    if ((k == 2 && !ch.a->file) || (k == 5 && !ch.a->directory))
      if (protect_apply_one(ch, vob, entries[i].dbid, k, path.c_str(), tag, ev) != 0) failed = true;
  }
  stg_free_area(area);
  for (const auto& sub : subdirs)
    if (protect_recurse_dir(ch, sub, tag, ev) != 0) failed = true;
  return failed ? kFailed : 0;
}

int protect(cmd_protect_args_t* a) {
  change ch;
  ch.a = a;
  ch.rolemap_mode = a->chrolemap && *a->chrolemap;
  ch.modmaster = a->modmaster ? 1 : a->nmodmaster ? 2 : 0;
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_protect), &cmt) != 0)
    return kFailed;
  bool chmod = a->chmod && *a->chmod, chown = a->chown && *a->chown, chgrp = a->chgrp && *a->chgrp;
  if (a->operands.count < 1 ||
      (!ch.rolemap_mode && !chmod && !chown && !chgrp && !a->modmaster && !a->nmodmaster)) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kFailed;
  }
  if (chmod && protect_parse_mode(a->chmod, &ch.mask, &ch.value) != 0) return kFailed;
  if (chown) {
    if (sysutl_user_to_usid(a->chown, 0, &ch.owner_sid) != 0) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unknown user: \"%s\".\n", a->chown);
      return kFailed;
    }
    ch.owner = ch.owner_sid.bytes;
  }
  if (chgrp) {
    if (sysutl_group_to_gsid(a->chgrp, 0, &ch.group_sid) != 0) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unknown group: \"%s\".\n", a->chgrp);
      return kFailed;
    }
    ch.group = ch.group_sid.bytes;
  }
  bool failed = false;
  for (int i = 0; i < a->operands.count; i++) {
    std::string full = cmd__qualified_selector(a->operands.vec[i]);
    const char* op = full.c_str();
    char gname[kName] = "", repo[kName] = "";
    vob_mtype_t gkind = 0;
    vob_vob_h_t_struct* gvob = nullptr;
    uint32_t gtype = 0;
    int found = 0;
    if (cmd_utl_find_global_alternate(op, sizeof gname, gname, &gkind, sizeof repo, repo, &gvob,
                                      &gtype, &found) != 0) {
      failed = true;
      continue;
    }
    cmd_catobj_t rec;
    memset(&rec, 0, sizeof rec);
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    std::string name = op;
    char tag[kTag] = "";
    if (cmd_resolve_catobj(op, a->pname, a->force || found, 0, 0, &rec) == 0) {
      vob = rec.vob;
      kind = rec.kind;
      obj = rec.kind ? rec.identity.db.dbid : 0;
      elem = rec.kind ? rec.identity.db.elem : 0;
      snprintf(tag, sizeof tag, "%s", rec.view_tag);
    } else if (found) {
      vob = gvob;
      obj = gtype;
      kind = gkind;
    } else {
      failed = true;
      continue;
    }
    if (kind == 0) {
      cmd__msgk(IMSG_ERROR, MSG_NOT_VOB_OBJECT, op);
      failed = true;
      continue;
    }
    if (kind == 26) {
      cmd__msgk(IMSG_ERROR, MSG_NSH_DO);
      cmd__msgk(IMSG_ERROR, MSG_UNABLE, op);
      failed = true;
      continue;
    }
    const char* word = vob_utl_mtype_to_str(kind);
    if (!word) word = "object";
    bool tree_opts = a->recurse || a->file || a->directory;
    if ((tree_opts && !is_fs_kind(kind)) || (chmod && !elem && kind != 7 && kind != 9) ||
        ((chown || chgrp) && !elem && kind != 9 && kind != 7 && !is_named_kind(kind))) {
      cmd__msgk(IMSG_ERROR, MSG_CANNOT_PERFORM, word, op);
      failed = true;
      continue;
    }
    const char* text = nullptr;
    if (elem) {
      vob_mtype_t ekind = kind;
      if (kind != 2 && kind != 5 && vob_obj_get_mtype(vob, elem, &ekind) != 0) {
        failed = true;
        continue;
      }
      bool unchanged = (a->directory && ekind == 5) || (a->file && ekind != 5);
      if (unchanged && (!a->recurse || kind != 3)) continue;
      if (!comment_of(&cmt, name.c_str(), &text)) return kFailed;
      vob_event_info_t ev = make_event(vob, text);
      // A version's pathname stands for its element.
      std::string shown = name;
      size_t at = shown.find("@@");
      if (at != std::string::npos) shown.resize(at);
      if (!unchanged && protect_apply_one(ch, vob, elem, ekind, shown.c_str(), tag, &ev) != 0)
        failed = true;
      if (a->recurse && kind == 3 && protect_recurse_dir(ch, shown, tag, &ev) != 0) failed = true;
    } else if (kind == 9) {
      if (a->directory) continue;
      if (!comment_of(&cmt, name.c_str(), &text)) return kFailed;
      vob_event_info_t ev = make_event(vob, text);
      if (protect_apply_one(ch, vob, obj, kind, name.c_str(), tag, &ev) != 0) failed = true;
    } else {
      if (!comment_of(&cmt, name.c_str(), &text)) return kFailed;
      vob_event_info_t ev = make_event(vob, text);
      if (protect_apply_one(ch, vob, obj, kind, name.c_str(), tag, &ev) != 0) failed = true;
    }
  }
  return failed ? kFailed : 0;
}

}  // namespace

extern "C" {

int protect_parse_mode(const char* expr, uint32_t* mask, uint32_t* value) {
  if (!expr || !mask || !value) return kFailed;
  size_t len = strnlen(expr, CMD_PROTECT_EXPR_MAX + 1);
  if (len > CMD_PROTECT_EXPR_MAX) {
    // Refused whole: a cut expression would change other bits than asked.
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_BAD_RIGHTS, expr);
    return kFailed;
  }
  std::string text(expr, len);
  uint32_t m = 0, v = 0;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string clause = text.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!parse_clause(clause, &m, &v)) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_BAD_RIGHTS, clause.c_str());
      return kFailed;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  *mask = m;
  *value = v;
  return 0;
}

int cmd_protect(cmd_protect_args_t* a) {
  return cmd__frame("protect", cmd__frame_end::end_reads, [&] { return protect(a); });
}

}  // extern "C"
