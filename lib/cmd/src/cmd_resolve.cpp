// cmd_resolve.cpp - pathnames and object selectors given on command lines
// become repository objects: the order of attempts, names that are no
// repository objects (view-private files, derived objects that live only
// in a view, files outside every repository), the element's pathname in
// the view, and the messages.
//
// Module state: the file-system driver's case parameter, read once.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cm/cr.h"
#include "ks/fileutl.h"
#include "cmd_utl_int.h"
#include "ks/strutl.h"
#include "tbs/log.h"
#include "vob/vob_ver.h"
#include "tbs/vpath.h"
#include "view/view.h"

namespace {

thread_local const cmd__resolved_name* t_name_given = nullptr;

// Kinds whose element pathname the resolver recovers in the view.
bool cmd__wants_elem_pname(vob_mtype_t k) {
  switch (k) {
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 11:
    case 26:
      return true;
    default:
      return false;
  }
}

void cmd__catobj_start(const char* name, int pname_permitted, cmd_catobj_t* rec) {
  memset(rec, 0, sizeof *rec);
  strutl_cpy_buf(rec->name, sizeof rec->name, name ? name : "");
  rec->pname_permitted = pname_permitted;
}

// The repository a view-private name of a copy area lies in: the one the
// nearest loaded directory above it comes from.  1002 at the copy-area
// root (outside every repository); the view library's status when the
// name lies in no copy area or does not exist.
int cmd__copy_area_vob(const char* name, vob_vob_h_t_struct** vob) {
  std::string path = name;
  if (path[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return tbs_errno2status(errno);
    path = std::string(cwd) + "/" + path;
  }
  for (;;) {
    tbs_uuid_t replica{};
    char rel[1024] = "";
    int st = view_ws_lookup_pn(path.c_str(), 0, 1, 0, &replica, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, sizeof rel, rel);
    if (st != 0) return st;
    if (!tbs_uuid_is_null(&replica))
      return vob_ob_register_replica(&replica, tbs_oid_null, "", "", 0, vob);
    size_t slash = path.find_last_of('/');
    if (!rel[0] || slash == std::string::npos || slash == 0) return CMD_ST_NOT_FOUND;
    path.resize(slash);
  }
}

// Whether the view the copy area at path belongs to flags the name as
// hijacked (bit 18 of view_lookup_ext's attribute word).
bool cmd__view_says_hijacked(view_handle_t* view, const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  view_fhandle_t fh;
  uint32_t attrs = 0;
  if (leaf.empty() || view_get_fhandle(dir.c_str(), 1, &fh) != 0 ||
      view_lookup_ext(view, &fh, leaf.c_str(), nullptr, nullptr, &attrs, nullptr) != 0)
    return false;
  return (attrs >> 18) & 1;
}

}  // namespace

cmd__name_given::cmd__name_given(const cmd__resolved_name* r) {
  t_name_given = r && !r->name.empty() && r->name[0] == '/' ? r : nullptr;
}

cmd__name_given::~cmd__name_given() {
  t_name_given = nullptr;
}

bool cmd__through_dir_version(const char* name) {
  const char* mark = name ? strstr(name, TBS_VER_EXT_MARK) : nullptr;
  if (!mark) return false;
  vob_xpn_step_t steps[64];
  char rest[1024];
  int n = 0;
  int st = vob_resolve_xpn(name, sizeof rest, rest, 64, steps, &n, nullptr, nullptr);
  if (st == 1084) return true;  // more steps than versions alone can make
  if (st != 0) return false;
  for (int i = 0; i < n; i++)
    if (steps[i].kind == VOB_XPN_NAME) return true;
  return false;
}

int cmd__view_name_of_entry(const char* name, vob_vob_h_t_struct* vob, uint32_t elem, size_t size,
                            char* buf) {
  char vtag[256] = "", there[1024];
  const char* mark = strstr(name, TBS_VER_EXT_MARK);
  const std::string head = mark ? std::string(name, mark) : std::string(name);
  if (cmd_utl_get_view_tag(head.c_str(), 1, sizeof vtag, vtag) != 0) vtag[0] = '\0';
  if (!vtag[0] || vob_obj_to_pname(vob, elem, vtag, sizeof there, there) != 0 ||
      tbs_pname_contains_version_suffix(there)) {
    imsg_print(IMSG_ERROR, cmd__cat(), 1417, name, vtag);
    return CMD_ST_FAIL;
  }
  return cmd__put(there, size, buf);
}

std::string cmd__xpn_elem_part(const char* op, vob_vob_h_t_struct* vob, uint32_t obj,
                               vob_mtype_t kind) {
  std::string s = op ? op : "";
  const size_t mark = s.find(TBS_VER_EXT_MARK);
  if (mark == std::string::npos || !vob || !obj) return s;
  char id[1024];
  int st = CMD_ST_FAIL;
  if (cmd_mtype_is_version(kind))
    st = vob_ver_get_idstr(vob, obj, sizeof id, id);
  else if (kind == CMD_MT_BRANCH)
    st = vob_branch_get_pname(vob, obj, sizeof id, id);
  if (st != 0) return s;
  // The steps the repository took: the element's part ends where the last
  // version or branch step starts (a label or ".." stands for any number
  // of components).
  vob_xpn_step_t steps[64];
  char rest[1024];
  int n = 0;
  vob_vob_h_t_struct* rv = nullptr;
  uint32_t robj = 0;
  if (vob_resolve_xpn(s.c_str(), sizeof rest, rest, 64, steps, &n, &rv, &robj) == 0 && n > 0 &&
      steps[n - 1].kind != VOB_XPN_NAME && rv == vob && robj == obj)
    return s.substr(0, mark) +
           (steps[n - 1].off ? TBS_VER_EXT_MARK + std::string(rest, steps[n - 1].off) : "");
  // As many trailing components as the identifier has ("LATEST" stands
  // for a number); never into the part before the mark.
  std::string cut = s;
  while (cut.size() > mark + 2 && cut.back() == '/') cut.pop_back();
  for (const char* c = id; *c; c++) {
    if (*c != '/') continue;
    size_t slash = cut.rfind('/');
    if (slash == std::string::npos || slash < mark + 2) return s;
    cut.resize(slash);
  }
  if (cut.size() == mark + 2) cut.resize(mark);
  return cut;
}

namespace {

// A name parsed as a selector: its kind (0 for a plain pathname, which is
// left to the caller) and, for any other, its object.  Out of line, as is
// the tag's look-up below: their name buffers stay off the stack of a
// pathname's resolution through the view.
[[gnu::noinline]] int resolve_selector(const char* name, vob_objsel_kind_t def_kind, int quiet,
                                       vob_objsel_kind_t* sel_kind, vob_vob_h_t_struct** v,
                                       uint32_t* d) {
  char sel_name[1024], sel_vob[1024];
  // A name that does not parse as a selector is a plain pathname.
  if (vob_utl_parse_objsel(name, 0, sel_kind, sel_name, sizeof sel_name, sel_vob, sizeof sel_vob) !=
      0)
    *sel_kind = 0;
  if (*sel_kind == 0 && (def_kind == 0 || def_kind == 1)) return 0;
  // Default kind 1 accepts any object; the library reads 1 as an OID selector.
  return vob_resolve_general_parsed(*sel_kind, sel_name, sel_vob, def_kind == 1 ? 0 : def_kind,
                                    nullptr, quiet, v, d);
}

// The view tag of a resolved name (into tag when given) and its element's
// pathname in that view when wanted.
[[gnu::noinline]] void tag_and_pname(const char* name, bool plain, bool want_pname,
                                     vob_vob_h_t_struct* v, uint32_t e, size_t tag_size, char* tag,
                                     size_t pname_size, char* pname) {
  char own_tag[1024] = "";
  char* t = tag ? tag : own_tag;
  size_t tsize = tag ? tag_size : sizeof own_tag;
  // The view of the pathname part, else the current view; a view that
  // cannot be had leaves the tag empty and is not reported.
  if (plain && cmd_utl_get_view_tag(name, 1, tsize, t) != 0) t[0] = '\0';
  if (want_pname && !t[0] && cmd_utl_get_view_tag(nullptr, 1, tsize, t) != 0) t[0] = '\0';
  if (t[0] && want_pname) {
    char buf[1024];
    if (vob_obj_to_pname(v, e, t, sizeof buf, buf) == 0) {
      tbs_strip_ver_ext_chars(buf);
      strutl_cpy_buf(pname, pname_size, buf);
    }
  }
}

}  // namespace

extern "C" {

int cmd_resolve_general(const char* name, vob_objsel_kind_t def_kind, int flags, int hint,
                        vob_vob_h_t_struct** vob, uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind,
                        size_t pname_size, char* pname, size_t tag_size, char* tag) {
  (void)hint;  // passed to the repository library, which takes none here
  if (!name || !*name) return CMD_INT_ERROR("cmd_resolve_general", "lib/cmd/cmd_resolve");
  if (const cmd__resolved_name* g = t_name_given;
      g && (def_kind == 0 || def_kind == 1) && g->name == name) {
    t_name_given = nullptr;
    if (vob) *vob = g->vob;
    if (dbid) *dbid = g->dbid;
    if (elem) *elem = g->elem;
    if (kind) *kind = g->kind;
    if (tag && tag_size) strutl_cpy_buf(tag, tag_size, g->tag.c_str());
    if (g->named && cmd__wants_elem_pname(g->kind) && g->elem && vob && pname)
      strutl_cpy_buf(pname, pname_size, g->pname.c_str());
    return 0;
  }
  // The library is kept quiet when the caller takes names outside every
  // repository (or asks so); whether a name that is nothing at all is
  // reported stays the caller's own quiet flag.
  const bool caller_quiet = (flags & CMD_RESOLVE_QUIET) != 0;
  if (flags & (CMD_RESOLVE_PNAMES | CMD_RESOLVE_LIB_QUIET)) flags |= CMD_RESOLVE_QUIET;
  if (tag && tag_size) tag[0] = '\0';
  vob_objsel_kind_t sel_kind = 0;
  vob_vob_h_t_struct* v = nullptr;
  uint32_t d = 0, e = 0;
  vob_mtype_t k = 0;
  int st = resolve_selector(name, def_kind, flags & CMD_RESOLVE_QUIET, &sel_kind, &v, &d);
  // Default kinds 0 and 1 leave a name without a kind prefix a pathname.
  bool plain = sel_kind == 0 && (def_kind == 0 || def_kind == 1);
  if (plain) st = vob_resolve_l_vob_obj(name, flags & CMD_RESOLVE_QUIET, &v, &d);
  if (st == 0) st = vob_obj_get_mtype(v, d, &k);
  if (st == 0 && (vob_utl_mtype_is_version(k) || k == CMD_MT_BRANCH)) {
    if (vob_utl_mtype_is_version(k))
      st = vob_ver_get_elem(v, d, &e);
    else
      st = vob_branch_get_elem(v, d, &e);
  } else if (st == 0 && vob_utl_mtype_is_elem(k)) {
    e = d;
  }
  if (st == CMD_ST_NO_ACCESS) {
    if (flags & CMD_RESOLVE_QUIET) imsg_print(IMSG_ERROR, cmd__cat(), 1794, name);
    return st;
  }
  if (st != 0) {
    if (!(flags & CMD_RESOLVE_PNAMES)) {
      // The repository library says nothing of a pathname that names no
      // file at all; the caller counts on a message for every failure.
      if (plain && !(flags & CMD_RESOLVE_QUIET) && access(name, F_OK) != 0) {
        int err = errno;
        imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_STAT, name,
                          imsg_strerror(err));
      }
      return st;
    }
    if (!plain) {
      imsg_print(IMSG_ERROR, cmd__cat(), 234, name);
      return st;
    }
    if (dbid) *dbid = 0;
    if (elem) *elem = 0;
    if (vob) *vob = nullptr;
    if (tbs_pname_contains_version_suffix(name)) {
      // An extended name the repository does not resolve names nothing, not
      // a view-private file (the copy area's lookup would take ".." in it
      // as a directory step).
      if (!caller_quiet)
        imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_STAT, name,
                          imsg_strerror(ENOENT));
      return CMD_ST_NOT_FOUND;
    }
    if (vob_ob_mount_pname_to_vobh(name, &v) == 0 || cmd__copy_area_vob(name, &v) == 0) {
      // Inside a repository's mount point, or a directory a copy area
      // loads from one, but no object of it.
      k = CMD_MT_VIEW_PVT;
      d = e = 0;
    } else {
      if (access(name, F_OK) == 0) {
        if (kind) *kind = 0;
        return 0;
      }
      int err = errno;
      if (caller_quiet) return CMD_ST_NOT_FOUND;
      imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_STAT, name,
                        imsg_strerror(err));
      return tbs_errno2status(err);
    }
  }
  if (vob) *vob = v;
  if (dbid) *dbid = d;
  if (elem) *elem = e;
  if (kind) *kind = k;
  bool want_pname =
      (sel_kind == 2 || sel_kind == 3 || cmd__wants_elem_pname(k)) && e != 0 && vob && pname;
  if (!tag && !want_pname) return 0;
  tag_and_pname(name, plain, want_pname, v, e, tag_size, tag, pname_size, pname);
  return 0;
}

int cmd_resolve_obj_long(const char* name, int quiet, int pnames_ok, vob_vob_h_t_struct** vob,
                         uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind, size_t pname_size,
                         char* pname) {
  return cmd_resolve_general(name, 1, (quiet ? 1 : 0) | (pnames_ok ? 2 : 0), 0, vob, dbid, elem,
                             kind, pname_size, pname, 0, nullptr);
}

int cmd_resolve_catobj(const char* name, int pname_permitted, int quiet, int mode, int hint,
                       cmd_catobj_t* rec) {
  if (!rec || !name) return CMD_INT_ERROR("cmd_resolve_catobj", "lib/cmd/cmd_resolve");
  cmd__catobj_start(name, pname_permitted, rec);
  if (pname_permitted && mode >= 1 && mode <= 3) {
    int st = CMD_ST_NOT_FOUND;
    if (!tbs_pname_contains_version_suffix(name)) {
      // Snapshot views make no derived objects of their own: no name is
      // one (the view library answers 1002 for every name).
      st = CMD_ST_NOT_OBJECT;
    }
    if (st == CMD_ST_NO_ACCESS) {
      if (!quiet) imsg_print(IMSG_ERROR, cmd__cat(), 1860, name, tbs_strerror(st));
      return st;
    }
    if (mode == 1) {
      if (!quiet) imsg_print(IMSG_ERROR, cmd__cat(), 1219, name);
      return CMD_ST_NOT_FOUND;
    }
  }
  int flags = (quiet ? 1 : 0) | (mode == 3 ? 2 : 0);
  uint32_t dbid = 0, elem = 0;
  int st = cmd_resolve_general(name, pname_permitted ? 1 : 0, flags, hint, &rec->vob, &dbid, &elem,
                               &rec->kind, sizeof rec->pname, rec->pname, sizeof rec->view_tag,
                               rec->view_tag);
  if (st != 0) return st;
  rec->identity.db.dbid = dbid;
  rec->identity.db.elem = elem;
  rec->has_dbid = dbid != 0;
  if (rec->has_dbid) return vob_obj_get_oid(rec->vob, dbid, &rec->oid);
  return 0;
}

int cmd_resolve_new_catobj_for_vob_do(const char* name, int pname_permitted, const char* pname,
                                      vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t kind,
                                      const char* view_tag, cmd_catobj_t* rec) {
  // A null record is a caller's fault: logged, refused, never an abort.
  if (!rec) return CMD_INT_ERROR("cmd_resolve_new_catobj_for_vob_do", "lib/cmd/cmd_resolve");
  if (kind == CMD_MT_DO_VERSION || kind == CMD_MT_DO || kind == CMD_MT_VIEW_DO) {
    tbs_oid_t oid;
    int st = vob_obj_get_oid(vob, dbid, &oid);
    if (st != 0) return st;
    cmd__catobj_start(name, pname_permitted, rec);
    rec->oid = oid;
    rec->kind = kind;
    strutl_cpy_buf(rec->pname, sizeof rec->pname, pname ? pname : "");
    strutl_cpy_buf(rec->view_tag, sizeof rec->view_tag, view_tag ? view_tag : "");
    rec->vob = vob;
    rec->has_dbid = 1;
    rec->identity.db.dbid = dbid;
    rec->identity.db.elem = 0;
    return 0;
  }
  if (kind == CMD_MT_NSHAREABLE_DO)
    imsg_print(IMSG_ERROR, cmd__cat(), 260, name ? name : "", "expected VOB-based DO");
  else
    imsg_print(IMSG_ERROR, cmd__cat(), 321, name ? name : "");
  return CMD_ST_FAIL;
}

int cmd_resolve_new_catobj_for_view_do(const char* name, int pname_permitted, const char* pname,
                                       void* view, vob_vob_h_t_struct* handle, const tbs_oid_t* oid,
                                       cmd_catobj_t* rec) {
  if (!rec) return CMD_INT_ERROR("cmd_resolve_new_catobj_for_view_do", "lib/cmd/cmd_resolve");
  cmd__catobj_start(name, pname_permitted, rec);
  strutl_cpy_buf(rec->pname, sizeof rec->pname, pname ? pname : "");
  rec->kind = CMD_MT_NSHAREABLE_DO;
  rec->has_dbid = 0;
  rec->vob = handle;
  if (oid) rec->oid = *oid;
  int st = cr_utl_view_has_oid(view, oid, handle, name, &rec->do_fstat);
  if (st == 0)
    return cmd_utl_get_view_info(name, 1, sizeof rec->view_tag, rec->view_tag, 0, nullptr, 0,
                                 nullptr, 0, nullptr, &rec->identity.view_uuid);
  imsg_print(IMSG_ERROR, cmd__cat(), 1408, name ? name : "");
  return CMD_ST_FAIL;
}

int cmd_resolve_checkout(const char* name, int skip_view_check, int allow_activities,
                         vob_vob_h_t_struct** vob, uint32_t* elem, uint32_t* activity,
                         uint32_t* ckout_ver, int hint, size_t pname_size, char* pname,
                         size_t tag_size, char* tag, size_t host_size, char* host, size_t stg_size,
                         char* stg, tbs_uuid_t* view_uuid) {
  (void)hint;  // the repository library takes none here
  if (!name || !vob || !elem || !ckout_ver || !pname || !pname_size)
    return CMD_INT_ERROR("cmd_resolve_checkout", "lib/cmd/cmd_resolve");
  *vob = nullptr;
  *elem = 0;
  *ckout_ver = 0;
  if (activity) *activity = 0;
  pname[0] = '\0';
  vob_objsel_kind_t sel_kind = 0;
  char sel_name[1024], sel_vob[1024];
  if (vob_utl_parse_objsel(name, 0, &sel_kind, sel_name, sizeof sel_name, sel_vob,
                           sizeof sel_vob) != 0)
    sel_kind = 0;
  // A plain pathname names the view to look in; a selector names none.
  std::string plain = sel_kind == 0 ? name : "";
  vob_vob_h_t_struct* v = nullptr;
  uint32_t obj = 0, e = 0, act = 0;
  vob_mtype_t k = 0;
  int st = vob_resolve_general(name, sel_kind, nullptr, sel_kind != VOB_OBJSEL_ACTIVITY ? 1 : 0, &v,
                               &obj, 0, 0);
  if (st == 0) st = vob_obj_get_mtype(v, obj, &k);
  bool by_elem = st == CMD_ST_NOT_FOUND;
  if (st != 0 && !by_elem) {
    if (st == CMD_ST_FAIL && sel_kind == VOB_OBJSEL_ACTIVITY) return st;
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_STAT, name,
                      tbs_strerror(st));
    return st;
  }
  if (st == 0) {
    if (k == CMD_MT_CG_ACTIVITY || k == CMD_MT_ACTIVITY) {
      if (!allow_activities) {
        imsg_print(IMSG_ERROR, cmd__cat(), 232, name);
        return CMD_ST_FAIL;
      }
      act = obj;
    } else if (k == CMD_MT_DO || k == CMD_MT_VIEW_DO || k == CMD_MT_NSHAREABLE_DO) {
      by_elem = true;
    } else if (vob_utl_mtype_is_elem(k)) {
      e = obj;
    } else if (vob_utl_mtype_is_version(k)) {
      st = vob_ver_get_elem(v, obj, &e);
    } else if (k == CMD_MT_BRANCH) {
      st = vob_branch_get_elem(v, obj, &e);
    }
    if (st != 0) return st;
  }
  if (by_elem) {
    st = vob_resolve_elem(name, 0, &v, &e);
    if (st != 0) return st;
  }
  strutl_cpy_buf(pname, pname_size, name);
  if (!e && !act) {
    imsg_print(IMSG_ERROR, cmd__cat(), 232, name);
    return CMD_ST_FAIL;
  }
  if (e && cmd__through_dir_version(name)) {
    int vst = cmd__view_name_of_entry(name, v, e, pname_size, pname);
    if (vst != 0) return vst;
  }
  if (!skip_view_check) {
    char own_tag[256] = "";
    char* t = tag ? tag : own_tag;
    size_t tsize = tag ? tag_size : sizeof own_tag;
    // The storage path is the view's path on its host.
    st = cmd_utl_get_view_info(plain.empty() ? nullptr : plain.c_str(), 0, tsize, t, host_size,
                               host, stg_size, stg, 0, nullptr, view_uuid);
    if (st != 0) return st;
    if (e) {
      st = vob_elem_get_ckout(v, e, t, ckout_ver);
      if (st != 0) {
        imsg_print(IMSG_ERROR, cmd__cat(), 258, pname);
        return st;
      }
    }
  }
  *vob = v;
  *elem = e;
  if (activity) *activity = act;
  return 0;
}

int cmd_resolve_ckout_do_pred_ver(const char* pname, uint32_t* ver) {
  if (!pname || !ver) return CMD_ST_FAIL;
  *ver = 0;
  char tag[256] = "";
  if (cmd_utl_get_view_tag(pname, 1, sizeof tag, tag) != 0) return CMD_ST_FAIL;
  vob_vob_h_t_struct* v = nullptr;
  uint32_t e = 0, co = 0;
  if (vob_resolve_elem(pname, 1, &v, &e) != 0) return CMD_ST_FAIL;
  if (vob_elem_get_ckout(v, e, tag, &co) != 0) return CMD_ST_FAIL;
  vob_ckout_info_t info{};
  if (vob_ver_get_ckout_info(v, co, &info) != 0 || !info.pred) return CMD_ST_FAIL;
  *ver = info.pred;
  return 0;
}

int cmd_resolve_ws_obj(const char* name, int* hijacked, int* lookup, vob_vob_h_t_struct** vob,
                       uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind, size_t pname_size,
                       char* pname) {
  if (!name || !hijacked || !lookup || !vob || !dbid || !elem || !kind)
    return CMD_INT_ERROR("cmd_resolve_ws_obj", "lib/cmd/cmd_resolve");
  *hijacked = *lookup = 0;
  char own_pname[1024] = "", tag[1024] = "";
  // Quiet: the callers (ls, checkin, uncheckout) report a missing name
  // themselves, and the list interface answers it with 1002.
  int st = cmd_resolve_general(name, 1, CMD_RESOLVE_PNAMES | CMD_RESOLVE_QUIET, 0, vob, dbid, elem,
                               kind, sizeof own_pname, own_pname, sizeof tag, tag);
  if (st != 0) return st;
  if (*kind == CMD_MT_NULL) return CMD_ST_NOT_OBJECT;
  view_handle_t* view = nullptr;
  int is_ws = 0;
  if (tag[0] && view_get_handle_by_tag(tag, 1, &view) == 0 && view_ws_is_ws_view(view, &is_ws) != 0)
    is_ws = 0;
  std::string path = *kind == CMD_MT_VIEW_PVT || !own_pname[0] ? name : own_pname;
  if (!is_ws) {
    if (view) view_free_handle(view);
    switch (*kind) {
      case CMD_MT_TREE_ELEM:
      case CMD_MT_VIEW_PVT:
      case CMD_MT_VIEW_ABO:
      case CMD_MT_VIEW_DO:
      case CMD_MT_VIEW_ABO_NLC:
      case CMD_MT_NSHAREABLE_DO:
        return CMD_ST_NOT_OBJECT;
      default:
        break;
    }
    if (*kind < 1 || *kind > CMD_MT_MAX) return CMD_ST_NOT_OBJECT;
    return pname ? cmd__put(path, pname_size, pname) : 0;
  }
  // A copy area: the view library says what the name holds.
  tbs_uuid_t replica{};
  tbs_oid_t obj{}, elem_oid{};
  uint32_t mtype = 0;
  bool priv = *kind == CMD_MT_VIEW_PVT;
  // A name the look-up would find loaded answers its hijack test at once,
  // without the look-up's own index of the view's whole state; its copy
  // area is found once for that test and the one after the look-up.
  bool known = false, in_area = false;
  ws_handle_t* ws = nullptr;
  if (!priv) {
    struct stat sb;
    in_area = lstat(path.c_str(), &sb) == 0 && ws_get_view_ext(path.c_str(), 0, &ws, nullptr) == 0;
    known = in_area && ws_is_modified_loaded(ws, path.c_str(), hijacked) == 0;
    if (!known) *hijacked = 0;
  }
  if (!known)
    st = view_ws_lookup_pn(path.c_str(), 0, priv ? 1 : 0, 0, &replica, &obj, &elem_oid, &mtype,
                           nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 234, name);
    ws_free_handle(ws);
    view_free_handle(view);
    return st;
  }
  if (priv) {
    // A name the repository did not resolve: a loaded one is an object the
    // view holds but the copy differs from; a view-private one is no object.
    if (tbs_uuid_is_null(&replica) || tbs_oid_is_null(&obj)) {
      view_free_handle(view);
      return CMD_ST_NOT_OBJECT;
    }
    st = vob_ob_register_replica(&replica, tbs_oid_null, "", "", 0, vob);
    if (st == 0) st = vob_obj_oid_to_dbid(*vob, &obj, dbid);
    *elem = 0;
    if (st == 0 && !tbs_oid_is_null(&elem_oid)) st = vob_obj_oid_to_dbid(*vob, &elem_oid, elem);
    if (st != 0) {
      view_free_handle(view);
      return st;
    }
    *kind = static_cast<vob_mtype_t>(mtype);
    *hijacked = 1;
  } else {
    if (!known && in_area && ws_is_modified_wso(ws, path.c_str(), hijacked) != 0) *hijacked = 0;
    ws_free_handle(ws);
    // The view's own checkout is being edited, not hijacked.
    uint32_t co = 0;
    if (*hijacked && *elem && vob_elem_get_ckout(*vob, *elem, tag, &co) == 0) *hijacked = 0;
  }
  if (*hijacked) *lookup = cmd__view_says_hijacked(view, path) ? 1 : 0;
  view_free_handle(view);
  return pname ? cmd__put(path, pname_size, pname) : 0;
}

int cmd_resolve_vob_obj_idstr_long(const char* name, const char* idstr, int must_be_elem,
                                   int must_be_ver, int quiet, vob_vob_h_t_struct** vob,
                                   uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind,
                                   size_t pname_size, char* pname) {
  if (!name || !vob || !dbid || !elem || !kind)
    return CMD_INT_ERROR("cmd_resolve_vob_obj_idstr_long", "lib/cmd/cmd_resolve");
  vob_vob_h_t_struct* v = nullptr;
  uint32_t d = 0, e = 0;
  vob_mtype_t k = 0;
  int st =
      cmd_resolve_general(name, 1, quiet ? 1 : 0, 0, &v, &d, &e, &k, pname_size, pname, 0, nullptr);
  if (st != 0) return st;
  if (!e) {
    if (must_be_elem || idstr) {
      if (quiet) return CMD_ST_NOT_FOUND;
      imsg_print(IMSG_ERROR, cmd__cat(), 232, name);
      return CMD_ST_FAIL;
    }
  } else if (idstr) {
    st = vob_elem_idstr_to_version(v, e, idstr, &d);
    if (st == CMD_ST_NOT_FOUND && !quiet) {
      imsg_print(IMSG_ERROR, cmd__cat(), 227, pname && *pname ? pname : name, idstr);
      return CMD_ST_FAIL;
    }
    if (st != 0) return st;
    st = vob_obj_get_mtype(v, d, &k);
    if (st != 0) return st;
  }
  if (!idstr && must_be_ver && !cmd_mtype_is_version(k)) {
    if (quiet) return CMD_ST_NOT_FOUND;
    imsg_print(IMSG_ERROR, cmd__cat(), 231, name);
    return CMD_ST_FAIL;
  }
  *vob = v;
  *dbid = d;
  *elem = e;
  *kind = k;
  return 0;
}

int cmd_resolve_pname_for_ls(const char* name, void* ws, const char* ws_pname, int split,
                             const char* prev_dir, int hint, view_handle_t** view,
                             vob_vob_h_t_struct** vob, uint32_t* dbid, uint32_t* elem,
                             vob_mtype_t* kind, int* ext_flag, size_t dir_size, char* dir,
                             size_t leaf_size, char* leaf) {
  if (!name || !view || !vob || !dbid || !elem || !kind || !ext_flag || !dir || !leaf)
    return CMD_INT_ERROR("cmd_resolve_pname_for_ls", "lib/cmd/cmd_resolve");
  *ext_flag = 0;
  auto* rec = new cmd_catobj_t;
  // A name that is nothing at all is the listing's to report (1002).
  int rst = cmd_resolve_catobj(name, 1, access(name, F_OK) != 0 ? 1 : 0, 3, hint, rec);
  if (rst != 0 && rst != CMD_ST_NOT_FOUND) {
    delete rec;
    return rst;
  }
  if (rst == 0 && rec->kind == CMD_MT_NULL) {
    imsg_print(IMSG_ERROR, cmd__cat(), 233, name);
    delete rec;
    return CMD_ST_FAIL;
  }
  *vob = rec->vob;
  *dbid = rec->has_dbid ? rec->identity.db.dbid : 0;
  *elem = rec->has_dbid ? rec->identity.db.elem : 0;
  *kind = rec->kind;
  std::string resolved = rec->pname;
  delete rec;
  bool differs = !resolved.empty() && resolved != name;
  auto split_name = [](const char* n, std::string* d, std::string* l) {
    char db[1024], lb[256];
    if (fileutl_strip_leaf(n, db, sizeof db, lb, sizeof lb) != 0) {
      *d = ".";
      *l = n;
      return;
    }
    *d = db[0] ? db : ".";
    *l = lb;
  };
  std::string d, l;
  int flag = 0;
  bool is_dir = rst == 0 && cmd_utl_acts_like_a_dir(name, ws_pname, *kind, ws, &flag) == 1;
  if (!is_dir) {
    split_name(name, &d, &l);
    *ext_flag = differs;
  } else if (!split) {
    d = name;
  } else {
    split_name(name, &d, &l);
    uint32_t root = 0;
    if (*kind != CMD_MT_VIEW_PVT && l != "." && l != ".." && *vob &&
        vob_ob_get_root_nsdir_elem(*vob, &root) == 0 && root == *elem) {
      if (differs) {
        *ext_flag = 1;
      } else {
        d = name;
        l = ".";
      }
    } else if (*kind == CMD_MT_FILE_ELEM || *kind == CMD_MT_NSDIR_ELEM) {
      split_name(resolved.empty() ? name : resolved.c_str(), &d, &l);
      *ext_flag = 0;
    } else {
      *ext_flag = differs;
    }
  }
  if (!(*view && prev_dir && d == prev_dir)) {
    char tag[256] = "", host[256] = "", stg[1024] = "";
    tbs_uuid_t uuid{};
    // The storage path an open handle is compared with is its host path.
    if (cmd_utl_get_view_info(d.c_str(), 0, sizeof tag, tag, sizeof host, host, sizeof stg, stg, 0,
                              nullptr, &uuid) != 0)
      return CMD_ST_FAIL;
    char vhost[256] = "", vpath[1024] = "";
    bool keep = *view && view_get_host(*view, sizeof vhost, vhost) == 0 &&
                view_get_host_path(*view, sizeof vpath, vpath) == 0 && strcmp(vhost, host) == 0 &&
                strcmp(vpath, stg) == 0;
    if (!keep) {
      if (*view) view_free_handle(*view);
      *view = nullptr;
      if (view_get_handle_config("", host, stg, &uuid, 1, view) != 0) return CMD_ST_FAIL;
    }
  }
  if (cmd__put(d, dir_size, dir) != 0 || cmd__put(l, leaf_size, leaf) != 0) return CMD_ST_TOO_SMALL;
  return rst;
}

}  // extern "C"
