// cmd_mkview.cpp - view creation: argument checks, the storage directory
// (given, chosen in a server storage location, or colocated in the snapshot
// view's "view.stg"), the view, its tag and the snapshot view directory
// bound to it.  A late failure removes what was made.
//
// Order matters to a kill: the storage is made before the tag and the tag
// before the snapshot directory is bound, so a tag never names missing
// storage (storage left untagged can be tagged with mktag).
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "adm/adm.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_tag.h"
#include "cmd/cmd_view.h"
#include "cmd_create_int.h"
#include "cmd_viewcmd_int.h"
#include "ks/fileutl.h"
#include "os/mounts.h"
#include "tbs/edition.h"
#include "xdr2/brkd_knob.h"
#include "xdr2/rgy.h"

namespace {

// The location broker's site setting: whether derived objects of new views
// are shareable by default.
constexpr int32_t kKnobShareableDos = 2;
constexpr size_t kStgDirMax = 1004;
constexpr const char* kColocatedLeaf = "view.stg";
constexpr const char* kAuto = "-auto";

bool given(const char* s) {
  return s && *s;
}

std::string leaf_of(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string parent_of(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// The absolute form of a pathname whose last component need not exist: the
// parent resolved, the leaf kept.
std::string absolute_of(const std::string& p) {
  char real[PATH_MAX];
  std::string parent = parent_of(p);
  if (!realpath(parent.c_str(), real)) return p[0] == '/' ? p : std::string();
  std::string r = real;
  return (r == "/" ? "" : r) + "/" + leaf_of(p);
}

char* area_copy(cmd_mkview_args_t* a, const std::string& s) {
  return stg_area_strdup(cmd__area(a->area), s.c_str());
}

// Text modes by name: the numbers the view records.
int text_mode_of(const char* name, int* mode) {
  static const struct {
    const char* name;
    int mode;
  } modes[] = {{"transparent", 0}, {"unix", 0}, {"insert_cr", 1}, {"msdos", 1}, {"strip_cr", 2}};
  for (const auto& m : modes)
    if (strcasecmp(name, m.name) == 0) {
      *mode = m.mode;
      return 0;
    }
  return CMD_ST_BAD_ARG;
}

// Where the new view's storage goes.
struct placement {
  std::string storage;  // the pathname the storage is made at
  std::string host, hpath, gpath;
  std::string stgloc;       // the location's name, when one was used
  bool remote = false;      // the location's host is another
  std::string made_stgdir;  // the ".vws" directory made here, removed on failure
};

// "<base>/<user>" of a shared location: made when missing; what is there
// must be a real directory owned by the caller, or another user could steer
// the new storage through a link or own it.
int user_dir(const std::string& dir) {
  mode_t mask = umask(0);
  umask(mask);
  if (mkdir(dir.c_str(), (0777 & ~mask) & ~0002) != 0 && errno != EEXIST) {
    int err = errno;
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_MKDIR, dir.c_str(), imsg_strerror(err));
    return tbs_errno2status(err);
  }
  struct stat sb;
  if (lstat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || sb.st_uid != geteuid()) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_STG_OWNER, dir.c_str());
    return kVwFailed;
  }
  return 0;
}

// Takes "<dir>.vws", else "<dir>.N.vws" with the first N free, each by an
// atomic mkdir so that two creators never share a name.
int take_stg_name(const std::string& dir, std::string* name) {
  for (unsigned n = 0;; n++) {
    std::string cand = n == 0 ? dir + ".vws" : dir + "." + std::to_string(n) + ".vws";
    if (mkdir(cand.c_str(), 0755) == 0) {
      *name = cand;
      return 0;
    }
    if (errno != EEXIST) {
      int err = errno;
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_MKDIR, cand.c_str(), imsg_strerror(err));
      return tbs_errno2status(err);
    }
    if (n == UINT_MAX) {
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_MKDIR, cand.c_str(), imsg_strerror(EEXIST));
      return 1067;
    }
  }
}

// The storage in a server storage location.  *none set when "-auto" found none.
int from_stgloc(cmd_mkview_args_t* a, const std::string& region, const std::string& user,
                placement* pl, bool* none) {
  *none = false;
  stgloc_entry_t* entries = nullptr;
  int* status_words = nullptr;
  int count = 0, chosen = 0;
  stgloc_entry_t* entry = nullptr;
  bool from_list = false;
  if (strcmp(a->stgloc, kAuto) == 0) {
    int st = cmd_utl_get_view_stgloc_info(nullptr, region.c_str(), 0, &entries, &status_words,
                                          &count, &chosen);
    if (st == CMD_ST_NOT_FOUND) {
      *none = true;
      return 0;
    }
    if (st != 0) return st;
    from_list = true;
    entry = &entries[chosen];
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_VW_MSG_SELECTED_STGLOC, entry->name);
  } else {
    int32_t kind = 0;
    if (stgloc_rgy_kind_val(1, 0, &kind) != 0 ||
        stgloc_get_entry(nullptr, region.c_str(), a->stgloc, kind, &entry) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_NO_STGLOC, a->stgloc);
      return kVwFailed;
    }
  }
  auto release = [&]() {
    if (from_list)
      cmd_utl_free_view_stgloc_info(&entries, &status_words, count);
    else
      stgloc_free_entries(&entry, 1);
  };
  const bool snapshot = a->snapshot != 0;
  const std::string leaf = leaf_of(snapshot ? a->snapshot_pname : a->tag);
  const bool no_gpath = strcmp(entry->gpath, ADM_NO_GPATH) == 0;
  pl->stgloc = entry->name;
  pl->host = entry->host;
  std::string base;
  if (fileutl_is_localhost(entry->host)) {
    base = entry->hpath;
  } else if (no_gpath) {
    // The server makes the storage; nothing is made here.
    pl->remote = true;
    pl->hpath = std::string(entry->hpath) + "/" + a->tag + ".vws";
    pl->gpath = VIEW_NO_GPATH;
    pl->storage = pl->hpath;
    release();
    return 0;
  } else {
    int32_t hetero = 0;
    if (cmd_utl_is_hetero_server(entry->host, &hetero) != 0 || hetero) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_HETERO, entry->gpath, entry->host);
      release();
      return kVwFailed;
    }
    pl->remote = true;
    base = entry->gpath;
  }
  std::string dir = base + "/" + user + "/" + leaf;
  if (dir.size() >= kStgDirMax) {
    release();
    return CMD_ST_TOO_SMALL;
  }
  int st = user_dir(base + "/" + user);
  std::string name;
  if (st == 0) st = take_stg_name(dir, &name);
  if (st != 0) {
    release();
    return st;
  }
  pl->made_stgdir = name;
  std::string rel = name.substr(base.size() + 1);
  pl->hpath = std::string(entry->hpath) + "/" + rel;
  pl->gpath = no_gpath ? std::string(VIEW_NO_GPATH) : std::string(entry->gpath) + "/" + rel;
  pl->storage = pl->remote ? pl->gpath : pl->hpath;
  release();
  return 0;
}

// Removes a view made by this command, by its tag, whatever it holds.
void undo_view(cmd_mkview_args_t* a) {
  cmd_rmview_args_t rm{};
  rm.revision = CMD_RMVIEW_ARGS_REVISION;
  rm.area = a->area;
  rm.tag = a->tag;
  rm.force = 1;
  cmd_rmview(&rm);
}

int mkview(cmd_mkview_args_t* a) {
  int eltv = 0;
  if (tbs_product_is_eltv(&eltv) != 0) return kVwFailed;
  const char* def = nullptr;
  int32_t rs = rgy_get_default_region(&def);
  if (rs != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_REGION_FAILED, rgy_status_text(rs));
    return kVwFailed;
  }
  const std::string def_region = def ? def : "";
  if (!given(a->region)) {
    a->region = area_copy(a, def_region);
  } else if (!cmd_utl_validate_region(a->region, nullptr)) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_NO_REGION, a->region);
    return kVwFailed;
  }
  const bool snapshot = a->snapshot != 0;
  const bool has_stgloc = given(a->stgloc);
  const bool has_vws = given(a->vws);
  bool auto_is_default = false;
  std::string user = cmd__vw_user_name();
  if (!snapshot) {
    if (!given(a->tag) || (!has_vws && !has_stgloc)) {
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
      return kVwFailed;
    }
    if ((has_vws && has_stgloc) || (a->shareable_dos && a->nshareable_dos) || a->create_flag8 ||
        a->create_flags28) {
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_BAD_COMBINATION);
      return kVwFailed;
    }
  } else {
    if (!given(a->snapshot_pname)) {
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_MISSING_OPERAND);
      return kVwFailed;
    }
    if ((has_stgloc && a->colocated) || (has_vws && (has_stgloc || a->colocated))) {
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_BAD_COMBINATION);
      return kVwFailed;
    }
    if (a->shareable_dos || a->nshareable_dos) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_SNAP_DOS);
      return kVwFailed;
    }
    if (def_region != a->region) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_SNAP_REGION);
      return kVwFailed;
    }
    if (!given(a->tag)) a->tag = area_copy(a, user + "_" + leaf_of(a->snapshot_pname));
    if (!has_vws && !has_stgloc && !a->colocated) {
      const char* co = getenv("TOLVANE_MKVIEW_COLOCATED_VWS_DFLT");
      if (co && *co) {
        a->colocated = 1;
      } else {
        a->stgloc = area_copy(a, kAuto);
        auto_is_default = !eltv;
      }
    }
    if (a->create_flags28) a->create_flag8 = 1;
  }
  if (!cmd_utl_is_ok_view_tag(a->tag)) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_BAD_TAG, a->tag);
    return kVwFailed;
  }
  if (given(a->tcomment) && !cmd_utl_validate_rgy_string(a->tcomment)) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_BAD_TCOMMENT, a->tcomment);
    return kVwFailed;
  }
  {
    char path[kVwPath];
    if (view_tag_get_path(a->tag, sizeof path, path) == 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_TAG_EXISTS, a->tag);
      return kVwFailed;
    }
  }
  std::string ws_path;
  if (snapshot) {
    ws_path = absolute_of(a->snapshot_pname);
    if (ws_path.empty()) {
      int err = errno;
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_STAT, parent_of(a->snapshot_pname).c_str(),
                     imsg_strerror(err));
      return tbs_errno2status(err);
    }
  }

  // Refuses a place inside a snapshot view or a view storage directory.
  auto inside_view = [&](const std::string& p) -> int {
    char root[kVwPath];
    std::string dir = parent_of(p);
    int st = ws_find_ws_root_external(dir.c_str(), sizeof root, root);
    if (st == 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_UNDER_VIEW);
      return kVwFailed;
    }
    st = view_find_stg_dir_root(dir.c_str(), sizeof root, root);
    if (st == 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_UNDER_VIEW);
      return kVwFailed;
    }
    if (st == CMD_ST_NO_ACCESS)
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_LOCATE_FAILED, dir.c_str(), tbs_strerror(st));
    return 0;
  };
  // Checked before any directory is made, storage-location ones included.
  if (snapshot)
    if (int st = inside_view(ws_path)) return st;
  if (has_vws && !has_stgloc)
    if (int st = inside_view(absolute_of(a->vws))) return st;

  placement pl;
  auto drop_stgdir = [&]() {
    if (!pl.made_stgdir.empty()) rmdir(pl.made_stgdir.c_str());
  };
  if (given(a->stgloc)) {
    bool none = false;
    int st = from_stgloc(a, a->region, user, &pl, &none);
    if (st != 0) return st;
    if (none) {
      if (!auto_is_default) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_NO_AVAILABLE_STGLOC);
        return kVwFailed;
      }
      a->colocated = 1;
      a->stgloc = nullptr;
    } else {
      a->host = area_copy(a, pl.host);
      a->hpath = area_copy(a, pl.hpath);
      a->gpath = area_copy(a, pl.gpath);
      a->vws = area_copy(a, pl.storage);
    }
  }
  const bool from_loc = given(a->stgloc);
  std::string storage = given(a->vws) ? absolute_of(a->vws) : ws_path;
  if (given(a->vws) && pl.remote) storage = a->vws;

  // Host paths: derived from the storage unless a location or the caller
  // named them for another host.
  if (!from_loc) {
    if (given(a->host)) {
      bool here =
          fileutl_is_localhost(a->host) && (!given(a->hpath) || absolute_of(a->hpath) == storage);
      if (!here) {
        if (!cmd_utl_check_hostpaths(a->region, nullptr, a->host, a->hpath, a->gpath, nullptr))
          return kVwFailed;
        pl.host = a->host;
        pl.hpath = given(a->hpath) ? a->hpath : storage;
        pl.gpath = given(a->gpath) ? a->gpath : VIEW_NO_GPATH;
      }
    } else if (given(a->hpath) || given(a->gpath)) {
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_BAD_COMBINATION);
      return kVwFailed;
    }
    if (pl.hpath.empty()) {
      pl.host.clear();  // this host: the view library names it
      pl.hpath = storage;
      pl.gpath = VIEW_NO_GPATH;
    }
  }
  if (snapshot && (a->colocated || !given(a->vws))) {
    storage += std::string("/") + kColocatedLeaf;
    pl.hpath += std::string("/") + kColocatedLeaf;
    if (pl.gpath != VIEW_NO_GPATH) pl.gpath += std::string("/") + kColocatedLeaf;
    if (storage.size() >= kVwPath || pl.hpath.size() >= kVwPath || pl.gpath.size() >= kVwPath) {
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_PATH_LONG);
      drop_stgdir();
      return kVwFailed;
    }
  }
  if (!snapshot && pl.gpath == VIEW_NO_GPATH) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_DYN_GPATH);
    drop_stgdir();
    return kVwFailed;
  }
  // Storage on this host: a removable drive may be pulled out from under
  // it, and a soft mount may drop its writes.
  if (!pl.remote && (pl.host.empty() || fileutl_is_localhost(pl.host.c_str()))) {
    const char* allow = getenv("TOLVANE_ALLOW_REMOVABLE_VIEW_STORAGE");
    if (!(allow && (allow[0] == 'Y' || allow[0] == 'y')) &&
        os_path_is_removable(pl.hpath.c_str(), nullptr)) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_REMOVABLE);
      drop_stgdir();
      return kVwFailed;
    }
    if (os_path_is_softmnt(pl.hpath.c_str(), nullptr)) {
      cmd__vw_shared(IMSG_ERROR, TBS_MSG_SOFT_MOUNT, pl.hpath.c_str());
      drop_stgdir();
      return kVwFailed;
    }
  }
  int text_mode = 0;
  if (given(a->tmode)) {
    int st = text_mode_of(a->tmode, &text_mode);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_TMODE, a->tmode);
      drop_stgdir();
      return st;
    }
  }
  bool nshareable = snapshot;
  if (!snapshot) {
    if (a->nshareable_dos) {
      nshareable = true;
    } else if (a->shareable_dos) {
      nshareable = false;
    } else {
      int32_t on = 0;
      int st = brkd_knob_get_boolean(kKnobShareableDos, 0, &on);
      if (st != 0) {
        drop_stgdir();
        return st;
      }
      nshareable = on == 0;
    }
  }

  // Snapshot directory first, empty, so a failing creation can take it away.
  if (snapshot) {
    int st = ws_create(ws_path.c_str(), nullptr, pl.gpath == VIEW_NO_GPATH ? WS_CREATE_NO_GPATH : 0,
                       nullptr);
    if (st != 0) {
      cmd__vw_call_failed("ws_create", st);
      drop_stgdir();
      return st;
    }
    if (a->snapshot_link == 1) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_SYMLINKS);
      ws_destroy(ws_path.c_str(), 0);
      drop_stgdir();
      return kVwFailed;
    }
  }
  auto undo_ws = [&]() {
    if (snapshot) ws_destroy(ws_path.c_str(), 0);
  };
  int flags = 0;
  if (snapshot) flags |= VIEW_CREATE_SNAPSHOT;
  if (given(a->stream)) flags |= VIEW_CREATE_STREAM;
  if (nshareable) flags |= VIEW_CREATE_NSHAREABLE;
  if (a->create_flag8) flags |= VIEW_CREATE_OPT8;
  if (a->create_flags28) flags |= VIEW_CREATE_OPT8 | VIEW_CREATE_OPT40;
  int32_t hijack = 0;
  if (int st = cmd_to_ws_hijacked_mode(&hijack, a->cksum)) {
    undo_ws();
    drop_stgdir();
    return st;
  }

  cmd__vw_view vh;
  tbs_uuid_t uuid{};
  std::string uuid_text;
  if (snapshot && pl.remote && pl.gpath == VIEW_NO_GPATH) {
    char host[64] = "", hpath[kVwPath] = "", gpath[kVwPath] = "";
    int st = view_create_from_stgloc(pl.stgloc.c_str(), a->tag, text_mode, 0, a->cache_size, flags,
                                     hijack, host, hpath, gpath, &uuid);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_STGLOC_CREATE, pl.stgloc.c_str(),
                 ws_path.c_str());
      undo_ws();
      return st;
    }
    pl.host = host;
    pl.hpath = hpath;
    pl.gpath = gpath;
    storage = gpath;
    char text[64];
    tbs_uuid_to_str(&uuid, text, sizeof text);
    uuid_text = text;
  } else {
    if (!snapshot) {
      // Dynamic views need the file-system driver, which this system has not.
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_CREATE, storage.c_str());
      cmd__vw_call_failed("view_create_from_hostpaths", VIEW_ST_NOT_IN_VIEW);
      drop_stgdir();
      return VIEW_ST_NOT_IN_VIEW;
    }
    int st = view_create_from_hostpaths(
        storage.c_str(), pl.host.empty() ? nullptr : pl.host.c_str(), pl.hpath.c_str(), a->ln,
        text_mode, 0, a->cache_size, flags, hijack, &uuid, &vh.h);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_VW_MSG_CREATE, storage.c_str());
      cmd__vw_call_failed("view_create_from_hostpaths", st);
      undo_ws();
      drop_stgdir();
      return st;
    }
    if (pl.host.empty()) {
      char host[64] = "";
      view_get_host(vh.h, sizeof host, host);
      pl.host = host;
    }
  }
  cmd__vw_fault_point("cmd.mkview.stored");
  if (pl.gpath != VIEW_NO_GPATH)
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_VW_MSG_GLOBAL_PATH, pl.gpath.c_str());

  int st = cmd_mktag_register_viewtag(a->tag, storage.c_str(), a->tcomment, pl.host.c_str(),
                                      pl.gpath.c_str(), a->region, nullptr, a->tag_replace,
                                      snapshot ? 1 : 0, 1, a->ncaexported,
                                      uuid_text.empty() ? nullptr : uuid_text.c_str());
  if (st == VIEW_ST_NOT_IN_VIEW) {
    imsg_print(IMSG_WARNING, cmd__cat(), CMD_VW_MSG_NO_KFS);
    st = 0;
  }
  if (st != 0) {
    undo_ws();
    return st;
  }
  cmd__vw_fault_point("cmd.mkview.tagged");

  if (snapshot) {
    cmd__vw_view tagged;
    cmd__vw_ws ws;
    st = view_get_handle_by_tag(a->tag, 0, &tagged.h);
    if (st == 0) st = ws_create(ws_path.c_str(), tagged.h, 0, &ws.h);
    if (st == 0) {
      if (a->ptime && ws_set_ptime_prop(ws.h, 1) != 0)
        imsg_print(IMSG_WARNING, cmd__cat(), CMD_VW_MSG_PTIME);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_VW_MSG_CREATED_WS, ws_path.c_str());
    } else {
      cmd__vw_call_failed("ws_create", st);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_VW_MSG_REMOVING);
      tagged.reset();
      vh.reset();
      undo_view(a);
      undo_ws();
      return st;
    }
  }
  if (!pl.remote) {
    const char* stg = pl.hpath.c_str();
    cmd_space_gen_space_list(1, &stg, 0);
  }
  return 0;
}

}  // namespace

extern "C" {

int cmd_to_ws_hijacked_mode(int32_t* out_mode, int32_t cksum_mode) {
  if (!out_mode || cksum_mode < 0 || cksum_mode > 3) {
    cmd__vw_shared(IMSG_ERROR, TBS_MSG_CALL_FAILED, "cmd_to_ws_hijacked_mode",
                   tbs_strerror(kVwFailed));
    return kVwFailed;
  }
  *out_mode = cksum_mode;
  return 0;
}

int cmd_mkview(cmd_mkview_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkview", "lib/cmd/cmd_mkview");
  return cmd__vw_frame("cmd_mkview", [&] { return mkview(args); });
}

}  // extern "C"
