// bldr_utl_cwd.cpp - the working directory of a build and the view it runs
// in.  Audited builds run in snapshot views: a snapshot view whose copy
// area holds the working directory is the build view, once the view can
// start a build session.
//
// The working-directory cache keeps the working directory, the nearest
// loaded repository directory at or above it and the view-private path
// between the two, so that a target named by a bare leaf is split against
// its repository directory without asking the repository again.  Here a
// path "lies in a repository" when a snapshot view's copy area loads the
// directory (there is no file-system driver and no automatic view).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "bldr_int.h"
#include "cm/cr_deps.h"
#include "ks/stg.h"
#include "tbs/oid.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "vob/vob.h"

namespace {

const char kProg[] = "bld/bldr_utl";
constexpr size_t kPathMax = 1024;

struct cwd_cache {
  bool set = false;
  std::string pname;
  bool has_rpn = false;  // false: the working directory is itself the directory
  std::string nsdir_rpn;
  vob_vob_h_t_struct* vobh = nullptr;
  uint32_t elem_dbid = 0;
};
cwd_cache g_cache;

// The builder's own copies of the working-directory facts, which the
// exported bldr_* variables point into.
char g_cwd[kPathMax], g_where[kPathMax], g_viewrel[kPathMax], g_vob_rel[kPathMax];
tbs_uuid_t g_replica;

bool traced(int level) {
  return mf_trace_gate(kProg, level) != 0;
}

// A loaded repository directory of a copy area: its repository and its
// element, 0; else non-zero.
int resolve_dir(const std::string& p, vob_vob_h_t_struct** vobh, uint32_t* elem) {
  *vobh = nullptr;
  *elem = 0;
  int st = vob_resolve_nsdir(p.c_str(), 0, vobh, elem);
  if (st == 0 && !*vobh) st = MF_ST_NOT_FOUND;
  return st;
}

// The longest prefix of p (p itself first, then cut at each "/") that is a
// loaded repository directory; *rest is what follows it, without leading
// separators.  0 when one was found.
int resolve_nearest_dir(const std::string& p, vob_vob_h_t_struct** vobh, uint32_t* elem,
                        std::string* dir, std::string* rest) {
  // Only the directories of one copy area, never a repository's tag that
  // happens to prefix a path elsewhere.
  char root[4096];
  if (p.empty() || p[0] != '/' || ws_find_ws_root_external(p.c_str(), sizeof root, root) != 0)
    return MF_ST_NOT_FOUND;
  const size_t root_len = std::strlen(root);
  if (resolve_dir(p, vobh, elem) == 0) {
    *dir = p;
    rest->clear();
    return 0;
  }
  for (size_t cut = p.rfind('/'); cut != std::string::npos && cut > root_len;
       cut = p.rfind('/', cut - 1)) {
    std::string prefix = p.substr(0, cut);
    if (resolve_dir(prefix, vobh, elem) == 0) {
      size_t b = cut;
      while (b < p.size() && p[b] == '/') ++b;
      *dir = prefix;
      *rest = p.substr(b);
      return 0;
    }
  }
  return MF_ST_NOT_FOUND;
}

// A fresh buffer of kPathMax bytes from the area, or the message of the
// basic-services library and null.
char* area_buffer(stg_area_t area) {
  auto* b = static_cast<char*>(stg_alloc(area, kPathMax));
  if (!b) MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
  if (b) b[0] = '\0';
  return b;
}

bool copy_path(char* dst, const std::string& src) {
  if (src.size() >= kPathMax) {
    MF_MSG(IMSG_ERROR, kProg, _bldr_utl_mmake_msg_table_adr(), 29, src.c_str());
    return false;
  }
  std::memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

// Paths here are the system's own, so they join with "/" whatever
// separator the makefile chose for its scripts.
std::string join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return a + "/" + b;
}

char* area_string(stg_area_t area, const std::string& s) {
  char* p = stg_area_strdup(area, s.c_str());
  if (!p) MF_INT_ERROR(kProg, _bldr_utl_mmake_msg_table_adr(), 29, s.c_str());
  return p;
}

}  // namespace

extern "C" {

int bldr_utl_inval_cwd_cache(void) {
  g_cache = cwd_cache{};
  return 0;
}

int bldr_utl_get_cwd_cache(const char** pname, const char** nsdir_rpn,
                           struct vob_vob_h_t_struct** vobh, uint32_t* elem_dbid) {
  if (!g_cache.set) return MF_ST_NOT_FOUND;
  if (pname) *pname = g_cache.pname.c_str();
  if (nsdir_rpn) *nsdir_rpn = g_cache.has_rpn ? g_cache.nsdir_rpn.c_str() : nullptr;
  if (vobh) *vobh = g_cache.vobh;
  if (elem_dbid) *elem_dbid = g_cache.elem_dbid;
  return 0;
}

int bldr_utl_chdir(const char* pn) {
  if (!pn) return MF_ST_ERROR;
  int moved = chdir(pn);
  bldr_cm_cwd_moved();
  if (moved != 0) return MF_ST_ERROR;
  if (g_cache.set && pn != g_cache.pname.c_str() && g_cache.pname != pn) bldr_utl_inval_cwd_cache();
  return 0;
}

void bldr_utl_set_cwd_cache(const char* pn, struct vob_vob_h_t_struct* vobh) {
  std::string p = pn ? pn : "";
  cwd_cache c;
  c.set = true;
  c.pname = p;
  if (vobh) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t elem = 0;
    std::string dir, rest;
    if (resolve_nearest_dir(p, &h, &elem, &dir, &rest) != 0 || h != vobh) return;
    c.has_rpn = !rest.empty();
    c.nsdir_rpn = rest;
    c.vobh = h;
    c.elem_dbid = elem;
  }
  g_cache = c;
}

int bldr_utl_path_in_automatic_view(const char* path) {
  PFM_ASSERT(path != nullptr && "path != NULL");
  if (traced(4))
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                      "Entering bldr_utl_path_in_automatic_view for target : %s\n", path);
  return 0;  // no automatic views here
}

int bldr_utl_path_is_in_kfs(const char* path, struct vob_vob_h_t_struct** vobh, int* err,
                            int* status) {
  if (vobh) *vobh = nullptr;
  if (bldr_utl_path_in_automatic_view(path)) return 0;
  if (err) *err = 0;
  if (status) *status = 0;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t elem = 0;
  std::string dir, rest;
  if (resolve_nearest_dir(path, &h, &elem, &dir, &rest) != 0) return 0;
  if (vobh) *vobh = h;
  return 1;
}

int bldr_utl_load_cwd_cache(void) {
  char buf[kPathMax];
  if (!getcwd(buf, sizeof buf)) {
    MF_MSG(IMSG_ERROR, kProg, _bldr_utl_mmake_msg_table_adr(), 17, std::strerror(errno));
    return MF_ST_ERROR;
  }
  vob_vob_h_t_struct* h = nullptr;
  int err = 0, status = 0;
  int in = bldr_utl_path_is_in_kfs(buf, &h, &err, &status);
  if (!in && err) {
    MF_MSG(IMSG_ERROR, kProg, _bldr_utl_mmake_msg_table_adr(), 19, mf_strerror(status));
    return MF_ST_ERROR;
  }
  bldr_utl_set_cwd_cache(buf, in ? h : nullptr);
  return 0;
}

int bldr_utl_cwd_init(stg_area_t area, char** cwd, char** where_wd, char** viewrel_wd,
                      tbs_uuid_t** replica_p, char** vob_rel_pname) {
  int status = MF_ST_ERROR;
  auto done = [&](int st) {
    if (traced(4)) {
      imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "bldr_utl_cwd_init return:status:%d\n", st);
      auto say = [](const char* f, char** v) {
        if (v && *v) imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, f, *v);
      };
      say("bldr_utl_cwd_init cwd:%s\n", cwd);
      say("bldr_utl_cwd_init where_cwd:%s\n", where_wd);
      say("bldr_utl_cwd_init viewrel_cwd:%s\n", viewrel_wd);
      if (replica_p && *replica_p) say("bldr_utl_cwd_init vob_rel_pn:%s\n", vob_rel_pname);
    }
    return st;
  };
  if (bldr_utl_init_cached_ver_oid_to_elem_dbid(0) != 0) return done(MF_ST_ERROR);
  if (!g_cache.set && bldr_utl_load_cwd_cache() != 0) return done(MF_ST_ERROR);
  if (!g_cache.set || g_cache.pname.empty()) return done(MF_ST_ERROR);
  const std::string wd = g_cache.pname;
  vob_vob_h_t_struct* const vobh = g_cache.vobh;
  for (char** out : {cwd, where_wd, viewrel_wd})
    if (!*out && !(*out = area_buffer(area))) return done(MF_ST_ERROR);
  if (!copy_path(*cwd, wd)) return done(MF_ST_ERROR);
  if (traced(4))
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "bldr_utl_cwd_init: CWD:%s\n", *cwd);
  std::memcpy(*where_wd, *cwd, wd.size() + 1);
  if (!vobh) {
    *replica_p = nullptr;
    std::memcpy(*viewrel_wd, *cwd, wd.size() + 1);
    return done(0);
  }
  // The view-relative directory: a failure here would leave the executors
  // and the records another directory than the one the build runs in.
  status = cr_utl_abspname_to_viewrel(*cwd, kPathMax, *viewrel_wd);
  if (status != 0) {
    if (status == 1084)
      MF_MSG(IMSG_ERROR, kProg, _bldr_utl_mmake_msg_table_adr(), 29, *cwd);
    else
      MF_MSG(IMSG_ERROR, kProg, _bldr_utl_mmake_msg_table_adr(), 19, mf_strerror(status));
    return done(MF_ST_ERROR);
  }
  tbs_uuid_t replica{};
  char rel[kPathMax] = "";
  if (bldr_utl_wd_vob(wd.c_str(), &replica, sizeof rel, rel) != 0) return done(MF_ST_ERROR);
  if (!*replica_p && !(*replica_p = static_cast<tbs_uuid_t*>(stg_alloc(area, sizeof replica))))
    return done(MF_ST_ERROR);
  **replica_p = replica;
  if (!*vob_rel_pname && !(*vob_rel_pname = area_buffer(area))) return done(MF_ST_ERROR);
  if (!copy_path(*vob_rel_pname, rel)) return done(MF_ST_ERROR);
  bldr_utl_set_cwd_cache(wd.c_str(), vobh);
  return done(0);
}

int bldr_utl_cwd_init_builder(void) {
  bldr_utl_inval_cwd_cache();
  char *cwd = g_cwd, *where = g_where, *viewrel = g_viewrel, *vob_rel = g_vob_rel;
  tbs_uuid_t* replica = &g_replica;
  g_vob_rel[0] = '\0';
  int st = bldr_utl_cwd_init(nullptr, &cwd, &where, &viewrel, &replica, &vob_rel);
  bldr_curr_wd = st == 0 ? g_cwd : nullptr;
  bldr_where_wd = st == 0 ? g_where : nullptr;
  bldr_viewrel_wd = st == 0 ? g_viewrel : nullptr;
  bldr_wd_replica_uuid_p = st == 0 ? replica : nullptr;
  bldr_wd_vob_rel_pname = st == 0 && replica ? g_vob_rel : nullptr;
  return st;
}

int bldr_utl_do_tgt_name_is_cwd_relative(stg_area_t area, const char* do_tgt_name,
                                         mf_stat_cache_t* cache, uint32_t ftype,
                                         struct vob_vob_h_t_struct** do_nsdir_vobh_p,
                                         uint32_t* do_nsdir_elem_dbid_p, char** do_nsdir_rpn_p,
                                         char** do_abspn_p) {
  PFM_ASSERT(do_tgt_name != nullptr && "do_tgt_name != NULL");
  PFM_ASSERT(do_nsdir_vobh_p != nullptr && "do_nsdir_vobh_p != NULL");
  PFM_ASSERT(do_nsdir_elem_dbid_p != nullptr && "do_nsdir_elem_dbid_p != NULL");
  PFM_ASSERT(do_nsdir_rpn_p != nullptr && "do_nsdir_rpn_p != NULL");
  PFM_ASSERT(do_abspn_p != nullptr && "do_abspn_p != NULL");
  if (!g_cache.set) return 0;
  const std::string name = do_tgt_name;
  const std::string rpn = g_cache.has_rpn ? g_cache.nsdir_rpn : std::string();
  const bool link = ftype == 5;
  auto answer = [&](const std::string& rel, const std::string& abs) {
    char* r = area_string(area, rel);
    char* a = area_string(area, abs);
    if (!r || !a) return 0;
    *do_nsdir_vobh_p = g_cache.vobh;
    *do_nsdir_elem_dbid_p = g_cache.elem_dbid;
    *do_nsdir_rpn_p = r;
    *do_abspn_p = a;
    return 1;
  };
  if (!link && name.find('/') == std::string::npos && name.find('\\') == std::string::npos)
    return answer(join(rpn, name), join(g_cache.pname, name));
  std::string abs = name[0] == '/' ? name : g_cache.pname + "/" + name;
  if (abs.size() >= kPathMax) {
    MF_MSG(IMSG_ERROR, kProg, _bldr_utl_mmake_msg_table_adr(), 29, abs.c_str());
    return 0;
  }
  std::string resolved, leaf;
  if (link) {
    char buf[kPathMax];
    if (!realpath(abs.c_str(), buf)) return 0;
    resolved = buf;
    abs = resolved;
  } else {
    size_t slash = abs.rfind('/');
    std::string dir = abs.substr(0, slash);
    leaf = abs.substr(slash + 1);
    if (dir.empty()) dir = "/";
    if (leaf.size() > 256) return 0;
    char buf[kPathMax];
    if (mf_stat_cached_resolve_abspn(dir.c_str(), buf, sizeof buf, 0) != 0) return 0;
    resolved = buf;
    abs = join(resolved, leaf);
  }
  const std::string& base = g_cache.pname;
  if (resolved.compare(0, base.size(), base) != 0 ||
      (resolved.size() > base.size() && resolved[base.size()] != '/'))
    return 0;
  size_t b = base.size();
  while (b < resolved.size() && resolved[b] == '/') ++b;
  const std::string below = resolved.substr(b);
  if (below.empty()) {
    std::string given_leaf = name.substr(name.rfind('/') + 1);
    return answer(join(rpn, given_leaf), abs);
  }
  if (rpn.empty()) {
    // Below a repository directory the first component must be the view's
    // own directory, else the repository splits the path itself.
    std::string first = below.substr(0, below.find('/'));
    if (first.size() > 255) {
      MF_MSG(IMSG_ERROR, kProg, _bldr_utl_mmake_msg_table_adr(), 29, below.c_str());
      return 0;
    }
    // A directory of the copy area that no repository loads is the view's
    // own.
    (void)cache;
    struct stat sb;
    vob_vob_h_t_struct* h = nullptr;
    uint32_t elem = 0;
    const std::string first_pn = join(base, first);
    if (stat(first_pn.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) ||
        resolve_dir(first_pn, &h, &elem) == 0)
      return 0;
  }
  std::string rel = join(rpn, below);
  if (!link) rel = join(rel, leaf);
  return answer(rel, abs);
}
int bldr_utl_dir_vob(const char* dir, tbs_uuid_t* replica, size_t relsize, char* rel) {
  tbs_oid_t obj{}, elem{};
  uint32_t mt = 0, ft = 0, flags = 0, rule = 0;
  char buf[1024] = "";
  *replica = tbs_uuid_t{};
  if (relsize) rel[0] = 0;
  // The copy area names a loaded directory relative to its root: the
  // repository's own name first, then the path inside it.
  if (view_ws_lookup_pn(dir, 0, 0, 1, replica, &obj, &elem, &mt, &ft, &flags, nullptr, &rule,
                        nullptr, sizeof buf, buf) != 0 ||
      tbs_uuid_is_null(replica) || tbs_oid_is_null(&elem))
    return MF_ST_NOT_FOUND;
  const char* slash = std::strchr(buf, '/');
  const char* inside = slash && slash[1] ? slash + 1 : ".";
  if (std::strlen(inside) >= relsize) return MF_ST_NOT_FOUND;
  std::snprintf(rel, relsize, "%s", inside);
  return 0;
}

int bldr_utl_wd_vob(const char* dir, tbs_uuid_t* replica, size_t relsize, char* rel) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t elem = 0;
  std::string nsdir, rest;
  if (!dir || resolve_nearest_dir(dir, &h, &elem, &nsdir, &rest) != 0) return MF_ST_NOT_FOUND;
  while (nsdir.size() > 1 && nsdir.back() == '/') nsdir.pop_back();
  char inside[kPathMax] = "";
  if (bldr_utl_dir_vob(nsdir.c_str(), replica, sizeof inside, inside) != 0) return MF_ST_NOT_FOUND;
  std::string r = std::strcmp(inside, ".") == 0 ? std::string() : std::string(inside);
  if (!rest.empty()) r = join(r, rest);
  if (r.empty()) r = ".";
  if (r.size() >= relsize) return MF_ST_NOT_FOUND;
  std::memcpy(rel, r.c_str(), r.size() + 1);
  return 0;
}

int bldr_utl_view_init(char* tag, size_t tag_size, void** view_handle) {
  *view_handle = nullptr;
  char cd_tag[256] = "";
  int st =
      view_cdview_view_info(cd_tag, sizeof cd_tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  if (st != 0) return MF_ST_NOT_FOUND;  // not in a copy area: no view
  view_handle_t* h = nullptr;
  if (view_get_handle_by_tag(cd_tag, 0, &h) != 0 || !h) return MF_ST_NOT_FOUND;
  // Until the builder audits, it only asks whether the view could hold a
  // session: a run that rebuilds nothing writes nothing to the view.
  st = view_bld_session_check(h);
  view_free_handle(h);
  if (st != 0) {
    BLDR_TRACE(kProg, 2, "View \"%s\" has no build sessions; building as outside any view\n",
               cd_tag);
    return MF_ST_NOT_FOUND;
  }
  std::snprintf(tag, tag_size, "%s", cd_tag);
  return MF_ST_NOT_FOUND;
}

}  // extern "C"
