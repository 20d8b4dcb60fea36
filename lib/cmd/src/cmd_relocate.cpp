// cmd_relocate.cpp - relocate: moves elements with their whole history out
// of their repositories into a directory of another one.  This is the front
// end: it checks both sides, has the engine (cmd_split.cpp) build the
// selection, reviews it with the user, keeps the relocation log and prints
// what the engine does through its callbacks.  While the command runs,
// every message it prints lands in the log too.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "cmd_split_int.h"
#include "ks/strutl.h"
#include "tbs/oid.h"
#include "vob/vob_info.h"

namespace {

constexpr int kFailed = 1001;
constexpr size_t kPath = 1024, kTag = 256;
constexpr vob_mtype_t kDirElem = 2, kFileElem = 5;

// The front end's texts, a catalog of their own beside the engine's.
enum {
  R_LOG_NAME,
  R_ACL_TO,
  R_FL_TO,
  R_ACL_FROM,
  R_FL_FROM,
  R_SAME_VOB_OF,
  R_SAME_VOB,
  R_Q_OUT_ONLY,
  R_Q_OUT_BOTH,
  R_ABORTED,
  R_LOGFILE,
  R_SELECTED,
  R_CHECKEDOUT,
  R_MASTERED,
  R_NO_CKOUTS,
  R_LOCAL_ONLY,
  R_CONFIRM,
  R_H_LOCK,
  R_LOCKED,
  R_REUSING,
  R_H_RECREATE,
  R_CREATED,
  R_UPDATED,
  R_BR_CREATED,
  R_BR_UPDATED,
  R_VER_CREATED,
  R_VER_UPDATED,
  R_RENAMED,
  R_TYPE_CREATED,
  R_TYPE_REUSED,
  R_H_HLINKS,
  R_HLINK,
  R_HLINK_FAILED,
  R_H_CATALOG,
  R_CAT_SLINK,
  R_CAT,
  R_H_REMOVE,
  R_WILL_REMOVE,
  R_REMOVE_FAILED,
  R_REMOVED,
  R_H_HSLINKS,
  R_HSLINK_REV,
  R_OPEN,
  R_NOT_DIR,
  R_COUNT
};
const char* const kTexts[R_COUNT] = {
    "Trouble creating log file name.\n",
    "Can not relocate object(s) to a VOB with ACLs enabled.\n",
    "Can not relocate object(s) to a VOB whose feature level is less than 2\n",
    "Can not relocate object(s) from a VOB with ACLs enabled.\n",
    "Can not relocate object(s) from a VOB whose feature level is less than 2\n",
    "\"%s\" is in the same VOB as \"%s\".\n",
    "Can't relocate elements that are in the same VOB, use the \"move\" command instead.\n",
    "Element \"%s\" is\nlocated outside the selection tree as \"%s\" in directory \"%s\".\nDo you "
    "want to relocate it? ",
    "Element \"%s\" is\nlocated outside the selection tree as \"%s\" in directory \"%s\",\nlocated "
    "inside the selection tree as \"%s\" in directory \"%s\".\nDo you want to relocate it? ",
    "Command aborted.\n",
    "Logfile is \"%s\".\n",
    "Selected \"%s\".\n",
    "\"%s\" is checkedout to view \"%s:%s\".\n",
    "\"%s\" is mastered by replica \"%s\".\n",
    "Selected elements must not have any checkouts.\n",
    "Selected elements must all be locally mastered.\n",
    "Do you want to relocate these objects? ",
    "Locking selected objects\n",
    "Locked \"%s\"\n",
    "Reusing lock on \"%s\"\n",
    "Recreating selected objects\n",
    "Created \"%s\"\n",
    "Updated \"%s\"\n",
    "    created branch \"%s\"\n",
    "    updated branch \"%s\"\n",
    "        created version \"%s\"\n",
    "        updated version \"%s\"\n",
    "%s \"%s\" was renamed to \"%s\" in destination vob\n",
    "      created %s \"%s\"\n",
    "      reused %s \"%s\"\n",
    "Creating hyperlinks\n",
    "        created hyperlink from \"%s\" to \"%s\"\n",
    "failed to create hyperlink from \"%s\" to \"%s\"\n",
    "Cataloging new objects\n",
    "    cataloged symbolic link \"%s\" -> \"%s\"\n",
    "    cataloged \"%s\"\n",
    "Removing original objects\n",
    "    will remove \"%s\"\n",
    "failed to remove \"%s\"\n",
    "    removed \"%s\"\n",
    "Creating HyperSlinks\n",
    "    \"%s\" -> \"%s\"\n",
    "Unable to open file \"%s\": %s\n",
    "Not a directory in a repository: \"%s\".\n",
};

const imsg_catalog_t* cat() {
  static const imsg_catalog_t c{"cmd", "cmd_relocate", CMD_FACILITY, R_COUNT, kTexts, nullptr};
  return &c;
}

void say(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, cat(), index, ap);
  va_end(ap);
}

// Phase headings, printed once per process.
struct headings {
  bool lock = true, recreate = true, catalog = true, hlinks = true, hslinks = true, remove = true;
} g_head;

struct log_ctx {
  FILE* file = nullptr;
  std::string name;
  char tag[kTag] = "";
};

// Every message of the command also goes to the relocation log once it is
// open; the log is closed with the tee, when the command ends.
struct tee_scope {
  log_ctx* ctx;
  cmd__log_tee tee;
  explicit tee_scope(log_ctx* c) : ctx(c), tee(&c->file) {}
  ~tee_scope() {
    if (ctx->file) fclose(ctx->file);
    ctx->file = nullptr;
  }
};

void to_log(log_ctx* c, int index, ...) {
  if (!c || !c->file) return;
  char buf[4096];
  va_list ap;
  va_start(ap, index);
  imsg_vsprintf(buf, sizeof buf, cat(), index, ap);
  va_end(ap);
  fputs(buf, c->file);
}

std::string name_of(vob_vob_h_t_struct* vob, uint32_t obj) {
  char b[kPath] = "";
  if (!vob || cmd_print_get_name(vob, obj, nullptr, sizeof b, b) != 0) return "<unknown>";
  return b;
}

std::string selector_of(vob_vob_h_t_struct* vob, uint32_t obj) {
  tbs_oid_t o;
  char oid[64] = "", mount[kPath] = "", sel[2 * kPath] = "";
  if (vob_obj_get_oid(vob, obj, &o) != 0) return "<unknown>";
  tbs_oid_to_str(&o, oid, sizeof oid);
  if (vob_ob_get_mount_dir_pname(vob, sizeof mount, mount) != 0) strcpy(mount, "<unknown>");
  if (vob_utl_create_objsel(VOB_OBJSEL_OID, oid, mount, sizeof sel, sel) != 0) return "<unknown>";
  return sel;
}

// ---- the engine's nine callbacks ----

void on_lock(void*, const split_selection_t* s, int is_new) {
  if (g_head.lock) say(IMSG_OUTPUT, R_H_LOCK), g_head.lock = false;
  say(IMSG_OUTPUT, is_new ? R_LOCKED : R_REUSING, s->name);
}
void on_object(void*, const split_selection_t* s, int created) {
  if (g_head.recreate) say(IMSG_OUTPUT, R_H_RECREATE), g_head.recreate = false;
  say(IMSG_OUTPUT, created ? R_CREATED : R_UPDATED, s->name);
}
void on_branch(void*, vob_vob_h_t_struct* vob, uint32_t b, int created) {
  char p[kPath] = "";
  if (vob_branch_get_pname(vob, b, sizeof p, p) == 0)
    say(IMSG_OUTPUT, created ? R_BR_CREATED : R_BR_UPDATED, p);
}
void on_version(void*, vob_vob_h_t_struct* vob, uint32_t v, int created) {
  char p[kPath] = "";
  if (vob_ver_get_idstr(vob, v, sizeof p, p) == 0)
    say(IMSG_OUTPUT, created ? R_VER_CREATED : R_VER_UPDATED, p);
}
void on_type(void* user, vob_mtype_t kind, const char* old_name, const char* new_name, int created,
             int renamed) {
  const char* k = vob_utl_mtype_to_str(kind);
  if (renamed) say(IMSG_WARNING, R_RENAMED, k, old_name, new_name);
  to_log(static_cast<log_ctx*>(user), created ? R_TYPE_CREATED : R_TYPE_REUSED, k, new_name);
}
void on_hlink(void*, const split_hlink_rec_t* h, int failed) {
  if (g_head.hlinks) say(IMSG_OUTPUT, R_H_HLINKS), g_head.hlinks = false;
  std::string a = name_of(h->from_vob, h->from), b = name_of(h->to_vob, h->to);
  if (h->reversed) std::swap(a, b);
  say(failed ? IMSG_WARNING : IMSG_OUTPUT, failed ? R_HLINK_FAILED : R_HLINK, a.c_str(), b.c_str());
}
void on_catalog(void* user, vob_vob_h_t_struct* vob, uint32_t dir, int is_link, const char* leaf,
                const char* text) {
  if (g_head.catalog) say(IMSG_OUTPUT, R_H_CATALOG), g_head.catalog = false;
  auto* c = static_cast<log_ctx*>(user);
  uint32_t elem = 0;
  char p[kPath] = "";
  std::string name;
  if (vob_ver_get_elem(vob, dir, &elem) == 0 &&
      vob_obj_to_pname(vob, elem, c->tag, sizeof p, p) == 0)
    name = std::string(p) + "/" + leaf;
  else  // a copy the view does not show yet: by its extended name
    name = (elem ? name_of(vob, elem) : std::string("<unknown>")) + "/" + leaf;
  if (is_link)
    say(IMSG_OUTPUT, R_CAT_SLINK, name.c_str(), text ? text : "");
  else
    say(IMSG_OUTPUT, R_CAT, name.c_str());
}
int on_removal(void* user, const split_selection_t* s, int intent, int failed) {
  auto* c = static_cast<log_ctx*>(user);
  if (intent && !s) {
    // The intents said are on disk before the first object goes.
    if (c->file) {
      fflush(c->file);
      fsync(fileno(c->file));
    }
    return 0;
  }
  if (g_head.remove) say(IMSG_OUTPUT, R_H_REMOVE), g_head.remove = false;
  if (intent) {
    std::string sel = selector_of(s->vob, s->dbid);
    if (sel == "<unknown>") return kFailed;
    to_log(c, R_WILL_REMOVE, sel.c_str());
    if (c->file) fflush(c->file);
    return 0;
  }
  say(IMSG_OUTPUT, failed ? R_REMOVE_FAILED : R_REMOVED, s->name);
  return 0;
}
void on_log(void* user, const split_hlink_rec_t* h) {
  auto* c = static_cast<log_ctx*>(user);
  if (g_head.hslinks) to_log(c, R_H_HSLINKS), g_head.hslinks = false;
  std::string a = name_of(h->from_vob, h->from), b = name_of(h->to_vob, h->to);
  std::string sa = a == "<unknown>" ? a : selector_of(h->from_vob, h->from);
  std::string sb = b == "<unknown>" ? b : selector_of(h->to_vob, h->to);
  if (h->reversed) {
    to_log(c, R_HSLINK_REV, b.c_str(), a.c_str());
    to_log(c, R_HSLINK_REV, sb.c_str(), sa.c_str());
  } else {
    to_log(c, R_HLINK, a.c_str(), b.c_str());
    to_log(c, R_HLINK, sa.c_str(), sb.c_str());
  }
}

const split_callbacks_t kCallbacks{on_lock,  on_object,  on_branch,  on_version, on_type,
                                   on_hlink, on_catalog, on_removal, on_log};

// A name "relocate.log" not taken yet in the current directory.
std::string unique_log_name() {
  std::string n = "relocate.log";
  for (int i = 1; access(n.c_str(), F_OK) == 0 && i < 10000; i++)
    n = "relocate.log." + std::to_string(i);
  return access(n.c_str(), F_OK) == 0 ? "" : n;
}

int ask(const char* question, unsigned long dflt) {
  vob_ob_end_reads();
  return imsg_prompt_yes_no(0, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO | IMSG_ANSWER_ABORT,
                            dflt);
}

int check_vob(vob_vob_h_t_struct* v, int acl_msg, int fl_msg) {
  int32_t acl = 0;
  int fl = 0;
  if (vob_ob_get_acl_enforcement(v, &acl) != 0 || vob_ob_get_feature_level(v, &fl) != 0)
    return kFailed;
  if (acl >= 2) {
    say(IMSG_ERROR, acl_msg);
    return kFailed;
  }
  if (fl < 2) {
    say(IMSG_ERROR, fl_msg);
    return kFailed;
  }
  return 0;
}

int relocate(cmd_relocate_args_t* a, log_ctx* lc, split_state** state) {
  if (!a->target || a->pnames.count < 1) return kFailed;
  lc->name = a->log && *a->log ? a->log : unique_log_name();
  if (lc->name.empty()) {
    say(IMSG_ERROR, R_LOG_NAME);
    return kFailed;
  }
  // The target's repository and view.
  vob_vob_h_t_struct* tv = nullptr;
  uint32_t tdir = 0;
  if (vob_resolve_nsdir(a->target, 0, &tv, &tdir) != 0) {
    say(IMSG_ERROR, R_NOT_DIR, a->target);
    return kFailed;
  }
  if (check_vob(tv, R_ACL_TO, R_FL_TO) != 0) return kFailed;
  tbs_oid_t toid{};
  if (vob_ob_get_vob_oid(tv, &toid) != 0) return kFailed;
  if (cmd_utl_get_view_info(a->target, 0, sizeof lc->tag, lc->tag, 0, nullptr, 0, nullptr, 0,
                            nullptr, nullptr) != 0)
    return kFailed;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* op = a->pnames.vec[i];
    vob_vob_h_t_struct* sv = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    char rp[kPath] = "";
    if (cmd_resolve_obj_long(op, 0, 0, &sv, &obj, &elem, &kind, sizeof rp, rp) != 0) return kFailed;
    if (check_vob(sv, R_ACL_FROM, R_FL_FROM) != 0) return kFailed;
    tbs_oid_t soid{};
    if (vob_ob_get_vob_oid(sv, &soid) != 0) return kFailed;
    if (memcmp(&soid, &toid, sizeof soid) == 0) {
      say(IMSG_ERROR, R_SAME_VOB_OF, op, a->target);
      say(IMSG_ERROR, R_SAME_VOB);
      return kFailed;
    }
  }
  if (split_create(a->pnames.vec, a->pnames.count, a->target, &kCallbacks, lc, a->update, state) !=
      0)
    return kFailed;
  if (split_select(*state) != 0) return kFailed;
  // Review the selection.
  bool ckouts = false, foreign = false;
  int idx = 0, pos = 0;
  for (;;) {
    split_selection_t s{};
    pos = idx;
    split_next_item(*state, &idx, &s);
    if (idx == 0) break;
    bool outside = s.border && !s.confirmed, outside_only = outside && !s.visible;
    if (outside) {
      if (!a->qall) {
        if (!outside_only) continue;
      } else {
        char q[4 * kPath];
        if (outside_only)
          imsg_sprintf(q, sizeof q, cat(), R_Q_OUT_ONLY, s.name, s.out_name, s.out_dir_pname);
        else
          imsg_sprintf(q, sizeof q, cat(), R_Q_OUT_BOTH, s.name, s.out_name, s.out_dir_pname,
                       s.in_name, s.in_dir_pname);
        int ans = ask(q, outside_only ? IMSG_ANSWER_YES : IMSG_ANSWER_NO);
        if (ans == IMSG_ANSWER_ABORT) {
          say(IMSG_ERROR, R_ABORTED);
          return kFailed;
        }
        if (ans != IMSG_ANSWER_YES) continue;
      }
      if (split_include_item(*state, pos) != 0) return kFailed;
    }
    if (!lc->file) {
      int fd = open(lc->name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
      lc->file = fd >= 0 ? fdopen(fd, "w") : nullptr;
      if (!lc->file) {
        if (fd >= 0) close(fd);
        say(IMSG_ERROR, R_OPEN, lc->name.c_str(), strerror(errno));
        return kFailed;
      }
      say(IMSG_OUTPUT, R_LOGFILE, lc->name.c_str());
    }
    say(IMSG_OUTPUT, R_SELECTED, s.name);
    if ((s.mtype == kDirElem || s.mtype == kFileElem) && !a->update) {
      vob_cursor_h_t_struct* c = nullptr;
      for (;;) {
        uint32_t vers[3];
        int n = 0;
        if (vob_elem_next_ckouts(s.vob, s.dbid, nullptr, &c, 3, vers, &n) != 0) return kFailed;
        for (int k = 0; k < n; k++) {
          vob_ckout_info_t ci{};
          if (vob_ver_get_ckout_info(s.vob, vers[k], &ci) != 0) continue;
          say(IMSG_ERROR, R_CHECKEDOUT, s.name, ci.view_host, ci.view_storage);
          ckouts = true;
        }
        if (n == 0 || !c) break;
      }
    }
    uint32_t master = 0, local = 0;
    if (vob_obj_get_master(s.vob, s.dbid, 0, &master) != 0 ||
        vob_ob_get_wk_obj(s.vob, VOB_WKOBJ_THIS_REPLICA, &local) != 0)
      return kFailed;
    if (master != local) {
      char rn[kPath] = "";
      vob_obj_get_any_name(s.vob, master, nullptr, 0, sizeof rn, rn);
      say(IMSG_ERROR, R_MASTERED, s.name, rn);
      foreign = true;
    }
  }
  if (ckouts) {
    say(IMSG_ERROR, R_NO_CKOUTS);
    return kFailed;
  }
  if (foreign) {
    say(IMSG_ERROR, R_LOCAL_ONLY);
    return kFailed;
  }
  if (lc->file) fflush(lc->file);
  if (!a->force) {
    int ans = ask(kTexts[R_CONFIRM], IMSG_ANSWER_NO);
    if (ans == IMSG_ANSWER_ABORT) {
      say(IMSG_ERROR, R_ABORTED);
      return kFailed;
    }
    if (ans != IMSG_ANSWER_YES) return 0;
  }
  if (split_relocate(*state) != 0) return kFailed;
  return 0;
}

}  // namespace

extern "C" int cmd_relocate(cmd_relocate_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_relocate", "lib/cmd/cmd_relocate");
  return cmd__frame("cmd_relocate", cmd__frame_end::end_reads, [&] {
    log_ctx lc;
    split_state* state = nullptr;
    int rc;
    {
      tee_scope tee(&lc);
      rc = relocate(args, &lc, &state);
      split_destroy(&state);
    }
    return rc;
  });
}
