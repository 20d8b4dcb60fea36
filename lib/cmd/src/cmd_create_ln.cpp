// cmd_create_ln.cpp - ln and mv: enter an element or a new symbolic link
// into a directory version, and move or rename names between directory
// versions of one repository.
//
// Each source is handled on its own: a failing one is reported and the next
// follows.  After the repository changed, the snapshot view's copy area and
// load state follow the name, so the next command finds the element there.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cmd/cmd_meta_args.h"
#include "cmd_comment_int.h"
#include "cmd_create_int.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/strutl.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "vob/vob_ver.h"

namespace {

constexpr size_t kPath = 1024, kLeaf = 256, kTag = 256;
// Object kinds: a directory element, a symbolic link.
constexpr vob_mtype_t kDirElem = 2, kSlink = 7;

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

using target_dir = cmd__ln_dir;

int find_dir_version(const char* dir, const char* tag, target_dir* t) {
  return cmd__ln_dir_version(dir, tag, t);
}

// The per-source comment: -cq asks once, -cqe names the object.  false
// when the prompt was aborted.
bool comment_of(cmd__comment* c, const char* name, const char** text) {
  char each[kPath + 128];
  if (imsg_sprintf(each, sizeof each, tbs_cat(), TBS_MSG_COMMENT_EACH, name) < 0) each[0] = '\0';
  vob_ob_end_reads();
  return cmd__comment_for(c, each, text) == 0;
}

int ln(cmd_ln_args_t* a) {
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_ln), &cmt) != 0)
    return kCmdCrFailed;
  if (!a->target || a->pnames.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kCmdCrFailed;
  }
  // Directory mode: several sources, or one and an existing directory.
  bool dir_mode = a->pnames.count > 1;
  if (!dir_mode && access(a->target, F_OK) == 0) {
    struct stat sb;
    if (stat(a->target, &sb) != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_STAT, a->target, strerror(errno));
      return kCmdCrFailed;
    }
    dir_mode = S_ISDIR(sb.st_mode);
  }
  char dir[kPath], leaf[kLeaf] = "";
  if (dir_mode) {
    if (!cmd__create_slot(a->target, sizeof dir, dir)) return kCmdCrFailed;
  } else if (!cmd__ln_split(a->target, dir, leaf)) {
    return kCmdCrFailed;
  }
  char tag[kTag] = "";
  cmd_utl_get_view_tag(dir, 1, sizeof tag, tag);
  target_dir t;
  int st = find_dir_version(dir, tag, &t);
  if (st != 0) return st;
  if (a->nco) {
    int privileged = 0;
    if (vob_ob_is_privileged(t.vob, &privileged) != 0 || !privileged) return 1051;
    if (!t.checked_out && !a->force) {
      char q[kPath + 128];
      imsg_sprintf(q, sizeof q, cmd__cat(), CMD_LN_MSG_MODIFY_NCO, dir);
      int ans =
          cmd__ln_ask(q, IMSG_ANSWER_YES | IMSG_ANSWER_NO | IMSG_ANSWER_ABORT, IMSG_ANSWER_NO);
      if (ans == IMSG_ANSWER_ABORT) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_MSG_ABORTED);
        return kCmdCrFailed;
      }
      if (ans != IMSG_ANSWER_YES) return 0;
    }
  } else if (!t.checked_out) {
    // Without -nco only a checked-out directory version changes.
    st = cmd_utl_check_dir_writable(t.vob, t.ver, dir);
    return st ? st : kCmdCrFailed;
  }
  bool failed = false;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* source = a->pnames.vec[i];
    char resolved[kPath] = "";
    uint32_t elem = 0;
    bool is_dir = false;
    // The directory version a source named through one comes from.
    target_dir xparent;
    char xleaf[kLeaf] = "";
    bool extended = false;
    if (!a->slink) {
      vob_vob_h_t_struct* svob = nullptr;
      uint32_t obj = 0;
      vob_mtype_t kind = 0;
      if (cmd_resolve_obj_long(source, 0, 0, &svob, &obj, &elem, &kind, sizeof resolved,
                               resolved) != 0) {
        failed = true;
        continue;
      }
      if (!elem) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_MSG_CANT_OPERATE, vob_utl_mtype_to_str(kind),
                   source);
        failed = true;
        continue;
      }
      if (svob != t.vob) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_LN_MSG_OTHER_VOB, resolved, a->target);
        failed = true;
        continue;
      }
      extended = cmd__ln_xpn_parent(source, svob, elem, &xparent, xleaf, nullptr);
      // Named as given: the element may have no name in this view.
      if (extended) strutl_cpy_buf(resolved, sizeof resolved, source);
    } else if (!cmd__create_slot(source, sizeof resolved, resolved)) {
      failed = true;
      continue;
    }
    char sdir[kPath], sleaf[kLeaf];
    if (extended) {
      strcpy(sdir, ".");
      strcpy(sleaf, xleaf);
    } else if (!cmd__ln_split(resolved, sdir, sleaf)) {
      failed = true;
      continue;
    }
    std::string new_leaf = dir_mode ? sleaf : leaf;
    std::string new_pname = dir_mode ? std::string(dir) + "/" + sleaf : std::string(a->target);
    if (new_pname.size() >= kPath) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATH_LONG);
      failed = true;
      continue;
    }
    if (!a->slink) {
      target_dir parent;
      uint32_t lost = 0;
      vob_mtype_t mtype = 0;
      // The source's directory is the version its own view selects (or the
      // one it is named through): a name seen in another view of the
      // repository, or in an earlier version, can be put back here.
      char stag[kTag] = "";
      if (cmd_utl_get_view_tag(sdir, 1, sizeof stag, stag) != 0 || !stag[0]) strcpy(stag, tag);
      bool have_parent = true;
      if (extended)
        parent = xparent;
      else
        have_parent = find_dir_version(sdir, stag, &parent) == 0;
      if (!have_parent || vob_ob_get_wk_obj(t.vob, VOB_WKOBJ_LOST_FOUND, &lost) != 0 ||
          vob_obj_get_mtype(t.vob, elem, &mtype) != 0) {
        failed = true;
        continue;
      }
      if (parent.elem == lost) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_LN_MSG_IN_LOST_FOUND, source);
        failed = true;
        continue;
      }
      // A directory gets a second name only in another version of the
      // directory that holds it (putting back a name an earlier version had).
      if (mtype == kDirElem && (parent.ver == t.ver || parent.elem != t.elem)) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_LN_MSG_DIR, resolved);
        failed = true;
        continue;
      }
      is_dir = mtype == kDirElem;
    } else {
      struct stat sb;
      if (lstat(new_pname.c_str(), &sb) == 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_LN_MSG_FILE_EXISTS, new_pname.c_str());
        failed = true;
        continue;
      }
    }
    const char* comment = nullptr;
    if (!comment_of(&cmt, new_pname.c_str(), &comment)) return kCmdCrFailed;
    vob_event_info_t ev = cmd__ln_event(t.vob, comment);
    int need_ckout = a->nco ? 0 : 1;
    if (a->slink) {
      uint32_t made = 0;
      st = vob_slink_create_cat_update_ext(t.vob, t.ver, new_leaf.c_str(), resolved, need_ckout,
                                           &ev, &made);
      // The copy area shows the link at once, loaded as an update would
      // load it; where it cannot be loaded (no loaded directory) it is only
      // made, and the next update loads it.
      tbs_oid_t oid;
      struct stat sb;
      if (st == 0 &&
          (vob_obj_get_oid(t.vob, made, &oid) != 0 ||
           ws_loaded_slink(new_pname.c_str(), resolved, &oid) != 0) &&
          lstat(new_pname.c_str(), &sb) != 0)
        (void)!symlink(resolved, new_pname.c_str());
    } else {
      st = vob_nsdir_catalog_obj_ext(t.vob, t.ver, new_leaf.c_str(), elem, need_ckout, &ev);
      // The new name is loaded where its directory is loaded (else only
      // catalogued, for the next update): a file copied from its loaded
      // first name, a directory or a name from another view loaded anew.
      if (st == 0 && (is_dir || ws_loaded_link(resolved, new_pname.c_str()) != 0) &&
          ws_loaded_name(new_pname.c_str()) != 0 && imsg_should_trace("cmd_create"))
        imsg_print(IMSG_TRACE, nullptr, -1, "copy area not updated: %s\n", view_last_error());
    }
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_LN_MSG_CANT_LINK, new_pname.c_str());
      failed = true;
      continue;
    }
    cmd__comment_remember(comment);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_LN_MSG_LINKED, new_pname.c_str());
  }
  return failed ? kCmdCrFailed : 0;
}

int mv(cmd_mv_args_t* a) {
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mv), &cmt) != 0)
    return kCmdCrFailed;
  if (!a->target || a->pnames.count < 1) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kCmdCrFailed;
  }
  bool dir_mode = a->pnames.count > 1;
  if (!dir_mode) {
    struct stat sb;
    if (stat(a->target, &sb) == 0) {
      dir_mode = S_ISDIR(sb.st_mode);
    } else if (errno != ENOENT) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_STAT, a->target, strerror(errno));
      return kCmdCrFailed;
    }
  }
  char dir[kPath], leaf[kLeaf] = "";
  if (dir_mode) {
    if (!cmd__create_slot(a->target, sizeof dir, dir)) return kCmdCrFailed;
    // Trailing separators go, never the first character.
    for (size_t n = strlen(dir); n > 1 && dir[n - 1] == '/'; n--) dir[n - 1] = '\0';
  } else if (!cmd__ln_split(a->target, dir, leaf)) {
    return kCmdCrFailed;
  }
  char tag[kTag] = "";
  cmd_utl_get_view_tag(dir, 1, sizeof tag, tag);
  target_dir t;
  int st = find_dir_version(dir, tag, &t);
  if (st != 0) return st;
  if ((st = cmd_utl_check_dir_writable(t.vob, t.ver, dir)) != 0) return st;
  bool failed = false;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* source = a->pnames.vec[i];
    char resolved[kPath] = "";
    vob_vob_h_t_struct* svob = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    if (cmd_resolve_obj_long(source, 0, 0, &svob, &obj, &elem, &kind, sizeof resolved, resolved) !=
        0) {
      failed = true;
      continue;
    }
    if (svob != t.vob) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_LN_MSG_OTHER_VOB, source, a->target);
      failed = true;
      continue;
    }
    if (kind != kSlink && !elem) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_MSG_CANT_OPERATE, vob_utl_mtype_to_str(kind), source);
      failed = true;
      continue;
    }
    // A name a checked-in directory version holds cannot move out of it.
    target_dir xfrom;
    std::string xdir;
    if (cmd__ln_xpn_parent(source, svob, kind == kSlink ? obj : elem, &xfrom, nullptr, &xdir)) {
      cmd_utl_check_dir_writable(xfrom.vob, xfrom.ver, xdir.c_str());
      failed = true;
      continue;
    }
    char named[kPath];
    cmd__ln_named(source, resolved, kind == kSlink ? obj : elem, sizeof named, named);
    memcpy(resolved, named, sizeof resolved);
    char sdir[kPath], sleaf[kLeaf];
    target_dir from;
    if (!cmd__ln_split(resolved, sdir, sleaf) || find_dir_version(sdir, tag, &from) != 0 ||
        cmd_utl_check_dir_writable(from.vob, from.ver, sdir) != 0) {
      failed = true;
      continue;
    }
    std::string new_leaf = dir_mode ? sleaf : leaf;
    std::string new_pname = dir_mode ? std::string(dir) + "/" + sleaf : std::string(a->target);
    if (new_pname.size() >= kPath) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATH_LONG);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (!comment_of(&cmt, resolved, &comment)) return kCmdCrFailed;
    vob_event_info_t ev = cmd__ln_event(t.vob, comment);
    st = vob_utl_move(t.vob, from.ver, sleaf, t.ver, new_leaf.c_str(), &ev);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_MV_MSG_CANT_MOVE, resolved, new_pname.c_str());
      failed = true;
      continue;
    }
    if (ws_loaded_rename(resolved, new_pname.c_str()) != 0 && imsg_should_trace("cmd_create"))
      imsg_print(IMSG_TRACE, nullptr, -1, "copy area not updated: %s\n", view_last_error());
    cmd__comment_remember(comment);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_MV_MSG_MOVED, resolved, new_pname.c_str());
  }
  return failed ? kCmdCrFailed : 0;
}

}  // namespace

int cmd__ln_dir_version(const char* dir, const char* tag, cmd__ln_dir* t) {
  int st = vob_resolve_nsdir(dir, 0, &t->vob, &t->elem);
  if (st != 0) return st;
  if (vob_elem_get_ckout(t->vob, t->elem, tag, &t->ver) == 0) {
    t->checked_out = true;
    return 0;
  }
  return vob_elem_get_view_version(t->vob, t->elem, tag, 0, &t->ver);
}

vob_event_info_t cmd__ln_event(vob_vob_h_t_struct* vob, const char* comment) {
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  ev.comment = const_cast<char*>(comment);
  return ev;
}

int cmd__ln_ask(const char* question, unsigned long allowed, unsigned long dflt) {
  vob_ob_end_reads();
  return imsg_prompt_yes_no(0, question, allowed, dflt);
}

bool cmd__ln_split(const char* pname, char* parent, char* leaf) {
  parent[0] = leaf[0] = '\0';
  if (fileutl_strip_leaf(pname, parent, kPath, leaf, kLeaf) != 0) {
    CMD_INT_ERROR("fileutl_strip_leaf", "lib/cmd/cmd_create_ln");
    if (!leaf[0]) return false;
  }
  if (!parent[0]) strcpy(parent, ".");
  return true;
}

bool cmd__ln_xpn_parent(const char* name, vob_vob_h_t_struct* vob, uint32_t obj, cmd__ln_dir* t,
                        char* leaf, std::string* dir_part) {
  if (!tbs_pname_contains_version_suffix(name)) return false;
  std::string s = name;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  size_t slash = s.rfind('/');
  if (slash == std::string::npos || s.find(TBS_VER_EXT_MARK) > slash) return false;
  std::string dir = s.substr(0, slash), last = s.substr(slash + 1);
  vob_vob_h_t_struct* v = nullptr;
  uint32_t ver = 0, found = 0, elem = 0;
  vob_mtype_t m = 0;
  if (last.empty() || last.size() >= kLeaf ||
      vob_resolve_l_vob_obj(dir.c_str(), 1, &v, &ver) != 0 || v != vob ||
      vob_obj_get_mtype(v, ver, &m) != 0 || m != 3 ||
      vob_nsdir_lookup_obj(v, ver, last.c_str(), &found) != 0 || found != obj ||
      vob_ver_get_elem(v, ver, &elem) != 0)
    return false;
  t->vob = v;
  t->elem = elem;
  t->ver = ver;
  t->checked_out = false;
  if (leaf) strcpy(leaf, last.c_str());
  if (dir_part) *dir_part = dir;
  return true;
}

void cmd__ln_named(const char* operand, const char* resolved, uint32_t obj, size_t size,
                   char* out) {
  snprintf(out, size, "%s", resolved);
  std::string name = operand ? operand : "";
  if (name.empty() || !obj || tbs_pname_contains_version_suffix(name.c_str())) return;
  if (name[0] != '/') {
    char cwd[kPath];
    if (!getcwd(cwd, sizeof cwd)) return;
    name = std::string(cwd) + "/" + name;
  }
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.size() >= size) return;
  // Only a name its directory holds: a path through a symbolic link keeps
  // the resolved name.
  char dir[kPath], leaf[kLeaf], tag[kTag] = "";
  if (fileutl_strip_leaf(name.c_str(), dir, sizeof dir, leaf, sizeof leaf) != 0 || !leaf[0]) return;
  if (!dir[0]) strcpy(dir, "/");
  cmd_utl_get_view_tag(dir, 1, sizeof tag, tag);
  cmd__ln_dir d;
  uint32_t found = 0;
  if (cmd__ln_dir_version(dir, tag, &d) != 0 ||
      vob_nsdir_lookup_obj(d.vob, d.ver, leaf, &found) != 0 || found != obj)
    return;
  memcpy(out, name.c_str(), name.size() + 1);
}

extern "C" {

int cmd_ln(cmd_ln_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_ln", "lib/cmd/cmd_create_ln");
  return cmd__create_frame("cmd_ln", [&] { return ln(args); });
}

int cmd_mv(cmd_mv_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mv", "lib/cmd/cmd_create_ln");
  return cmd__create_frame("cmd_mv", [&] { return mv(args); });
}

}  // extern "C"
