// cmd_resolve.cpp - pathnames and object selectors given on command lines
// become repository objects: the order of attempts, names that are no
// repository objects (view-private files, derived objects that live only
// in a view, files outside every repository), the element's pathname in
// the view, and the messages.
//
// Module state: the file-system driver's case parameter, read once.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "cm/cr.h"
#include "cmd_utl_int.h"
#include "ks/strutl.h"
#include "nt/ntregy.h"
#include "tbs/log.h"
#include "tbs/vpath.h"

namespace {

bool g_kfs_read = false;
bool g_kfs_zero = false;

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

}  // namespace

extern "C" {

int cmd_resolve_general(const char* name, vob_objsel_kind_t def_kind, int flags, int hint,
                        vob_vob_h_t_struct** vob, uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind,
                        size_t pname_size, char* pname, size_t tag_size, char* tag) {
  (void)hint;  // passed to the repository library, which takes none here
  if (!name || !*name) return CMD_INT_ERROR("cmd_resolve_general", "lib/cmd/cmd_resolve");
  if (flags & (CMD_RESOLVE_PNAMES | CMD_RESOLVE_LIB_QUIET)) flags |= CMD_RESOLVE_QUIET;
  if (tag && tag_size) tag[0] = '\0';
  char sel_name[1024], sel_vob[1024];
  vob_objsel_kind_t sel_kind = 0;
  // A name that does not parse as a selector is a plain pathname.
  bool parsed = vob_utl_parse_objsel(name, 0, &sel_kind, sel_name, sizeof sel_name, sel_vob,
                                     sizeof sel_vob) == 0;
  if (!parsed) sel_kind = 0;
  // Default kinds 0 and 1 leave a name without a kind prefix a pathname.
  bool plain = sel_kind == 0 && (def_kind == 0 || def_kind == 1);
  vob_vob_h_t_struct* v = nullptr;
  uint32_t d = 0, e = 0;
  vob_mtype_t k = 0;
  int st;
  if (plain)
    st = vob_resolve_l_vob_obj(name, flags & CMD_RESOLVE_QUIET, &v, &d);
  else  // default kind 1 accepts any object; the library reads 1 as an OID selector
    st = vob_resolve_general_parsed(sel_kind, sel_name, sel_vob, def_kind == 1 ? 0 : def_kind,
                                    nullptr, flags & CMD_RESOLVE_QUIET, &v, &d);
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
    if (!(flags & CMD_RESOLVE_PNAMES)) return st;
    if (!plain) {
      imsg_print(IMSG_ERROR, cmd__cat(), 234, name);
      return st;
    }
    if (dbid) *dbid = 0;
    if (elem) *elem = 0;
    if (vob) *vob = nullptr;
    if (vob_ob_mount_pname_to_vobh(name, &v) == 0) {
      // Inside a repository's mount point but no object of it.
      k = CMD_MT_VIEW_PVT;
      d = e = 0;
    } else {
      if (access(name, F_OK) == 0) {
        if (kind) *kind = 0;
        return 0;
      }
      int err = errno;
      if (flags & CMD_RESOLVE_QUIET) return CMD_ST_NOT_FOUND;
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
      if (!g_kfs_read) {
        int32_t value = 0;
        if (ntregy_get_kfs_param(NTREGY_KFS_PARAM_CASE, &value, 4, 0) == 0) g_kfs_zero = value == 0;
        g_kfs_read = true;
      }
      // The view library resolves derived objects that live in a view;
      // outside every view it answers "not in a view".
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

}  // extern "C"
