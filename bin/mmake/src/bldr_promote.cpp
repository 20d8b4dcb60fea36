// bldr_promote.cpp - promotion and winkin.  The derived objects' data is
// in the repository's pool from the time they were stored; promotion makes
// them shared (one more reference, this view's), and winkin copies the
// data into the view's copy area through view_wink_in, which writes beside
// the destination and renames, so a kill never leaves a torn file.

#include "bldr_promote.h"

#include <errno.h>
#include <sys/stat.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "bldr_int.h"
#include "mmake/bldr_utl.h"
#include "view/view_bld.h"
#include "cm/cr_deps.h"
#include "cm/do.h"
#include "mmake/bldr_javac.h"
#include "mmake/mf_stat.h"
#include "vob/vob_do.h"
#include "vob/vob_ver.h"

namespace {

const char kProg[] = "bldr_obj";
#define OBJ_CAT (_bldr_obj_mmake_msg_table_adr())

// Whether the repository is locked for this user now: a winkin changes
// its reference counts, which a lock forbids.
bool locked(vob_vob_h_t_struct* vob) {
  return vob && vob_utl_wait4_unlock_voblist(&vob, 1, 0) == VOB_ST_LOCK_TIMEOUT;
}

std::string rel_of(const std::string& pn, std::string_view dir) {
  if (pn.compare(0, dir.size(), dir) == 0 && pn.size() > dir.size() && pn[dir.size()] == '/')
    return pn.substr(dir.size() + 1);
  return pn;
}

// Whether pn names a place below root: no "." or ".." component, and its
// directory, links resolved, still below root's.  A record from another
// view must not make this build write or remove anything elsewhere.
bool below_root(const std::string& pn, const std::string& root) {
  if (root.empty() || pn.compare(0, root.size() + 1, root + "/") != 0) return false;
  const std::string rest = pn.substr(root.size() + 1);
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find('/', at);
    std::string part = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  char real_root[PATH_MAX], real_dir[PATH_MAX];
  if (!realpath(root.c_str(), real_root)) return false;
  // The directory may not exist yet: its nearest existing ancestor counts.
  std::string dir = pn.substr(0, pn.rfind('/'));
  while (!realpath(dir.c_str(), real_dir)) {
    if (errno != ENOENT || dir.size() <= root.size()) return false;
    dir = dir.substr(0, dir.rfind('/'));
  }
  std::string rr = real_root, rd = real_dir;
  return rd == rr || rd.compare(0, rr.size() + 1, rr + "/") == 0;
}

// Each directory a winkin makes: the make's caches learn that it exists
// (the view stand-in keeps no name cache to drop).
int junk_dir_made(void*, const char* dir) {
  if (mf_trace_gate(kProg, 3))
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                      "junkdir create hook invalidating tolvmake's stat cache for \"%s\"...\n",
                      dir);
  if (mf_stat_cache_t* sc = bldr_utl_javac_dep_stat_cache()) mf_stat_inval_obj(sc, dir);
  mf_dirent_update(MF_DIRENT_CLAIM_FILE_CREATE, dir);
  return 0;
}

// Makes the missing directories of dir, each through the hook.
int make_dirs(const std::string& dir) {
  return cm_do_create_junk_dirs_with_hook(dir.c_str(), junk_dir_made, nullptr);
}

// Whether the record's object pn lies in this view's build area; says
// why not.
bool in_build_area(const bldr_obj_match_args_t& a, const std::string& pn) {
  if (below_root(pn, std::string(a.root.empty() ? a.build_dir : a.root))) return true;
  imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                    "Derived object \"%s\" of the config record lies outside this view's "
                    "build area\n",
                    pn.c_str());
  return false;
}

// A directory the script made: made again when it is missing.
int require_dir(const bldr_obj_match_args_t& a, uint32_t j, int no_exec) {
  const std::string pn = bldr_obj_cr_pn(a, j), rel = rel_of(pn, a.build_dir);
  if (!in_build_area(a, pn)) {
    imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, 25, rel.c_str());
    return 1001;
  }
  struct stat sb;
  if (stat(pn.c_str(), &sb) == 0 || no_exec) return 0;
  if (make_dirs(pn) != 0 || stat(pn.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
    imsg_print_shared(IMSG_ERROR, kProg, OBJ_CAT, 44, pn.c_str(), std::strerror(errno));
    imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, 25, rel.c_str());
    return 1001;
  }
  return 0;
}

// A symbolic link the script made: one with the recorded text is kept, any
// other object in its place goes, and the link is made beside its place
// and renamed over it, so that no moment leaves the name missing.
int require_link(const bldr_obj_match_args_t& a, uint32_t j, int no_exec) {
  const std::string pn = bldr_obj_cr_pn(a, j), rel = rel_of(pn, a.build_dir);
  auto fail = [&] {
    imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, 25, rel.c_str());
    return 1001;
  };
  const char* text = tbs_cr_slink_text(a.cr, j);
  if (!text) {
    imsg_print_shared(IMSG_ERROR, kProg, OBJ_CAT, 53, rel.c_str());
    return fail();
  }
  if (!in_build_area(a, pn)) return fail();
  struct stat sb;
  if (lstat(pn.c_str(), &sb) == 0) {
    if (S_ISLNK(sb.st_mode)) {
      char now[1024];
      ssize_t n = readlink(pn.c_str(), now, sizeof now);
      if (n < 0 || static_cast<size_t>(n) >= sizeof now) {
        imsg_print_shared(IMSG_ERROR, kProg, OBJ_CAT, 49, rel.c_str(), std::strerror(errno));
        return fail();
      }
      if (std::string(now, static_cast<size_t>(n)) == text) return 0;
    } else if (S_ISDIR(sb.st_mode)) {
      imsg_print_shared(IMSG_ERROR, kProg, OBJ_CAT, 3, rel.c_str(), std::strerror(EISDIR));
      return fail();
    }
  }
  if (no_exec) {
    imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, 63, rel.c_str());
    return 0;
  }
  imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, 51, rel.c_str());
  const std::string dir = pn.substr(0, pn.rfind('/'));
  struct stat dsb;
  if (stat(dir.c_str(), &dsb) != 0 && make_dirs(dir) != 0) {
    imsg_print_shared(IMSG_ERROR, kProg, OBJ_CAT, 44, dir.c_str(), std::strerror(errno));
    return fail();
  }
  const std::string tmp =
      dir + "/.tvlink." + std::to_string(getpid()) + "." + pn.substr(dir.size() + 1);
  unlink(tmp.c_str());
  if (symlink(text, tmp.c_str()) != 0 || rename(tmp.c_str(), pn.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    imsg_print_shared(IMSG_ERROR, kProg, OBJ_CAT, 3, rel.c_str(), std::strerror(e));
    return fail();
  }
  return 0;
}

}  // namespace

int bldr_obj_winkin_dos(const bldr_obj_match_args_t& a, view_handle_t* vh, vob_vob_h_t_struct* vob,
                        int no_exec, int auto_checkout, list_handle_t cotargets) {
  bool checked_out = false;
  const tbs_cr_t* cr = a.cr;
  for (uint32_t j = 0; j < cr->n_mfs; ++j) {
    const tbs_cr_mfs_obj_t& o = cr->mfs_objs[j];
    const bool made = (o.flags & BLDR_CR_OBJ_SCRIPT_MADE) && !(o.flags & TBS_CR_OBJ_BUILT_DO) &&
                      bldr_mt_is_view_private(o.mtype);
    if (made && !a.prev_in_view &&
        ((o.ftype == TBS_CR_FTYPE_SLINK && cr->n_slinks) || o.ftype == TBS_CR_FTYPE_DIR)) {
      int st =
          o.ftype == TBS_CR_FTYPE_DIR ? require_dir(a, j, no_exec) : require_link(a, j, no_exec);
      if (st != 0) return st;
      continue;
    }
    if (!(o.flags & TBS_CR_OBJ_BUILT_DO) || o.ftype != TBS_CR_FTYPE_FILE) continue;
    if (a.prev_in_view && (!a.sibs_affect_reuse || tbs_oid_eq(&o.oid, &a.cand_oid))) continue;
    const std::string pn = bldr_obj_cr_pn(a, j);
    const std::string rel = rel_of(pn, a.build_dir);
    size_t slash = pn.rfind('/');
    const std::string dir = pn.substr(0, slash), leaf = pn.substr(slash + 1);
    auto fail = [&] {
      imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, 25, rel.c_str());
      return 1001;
    };
    if (!in_build_area(a, pn)) return fail();
    bldr_obj_status_t now;
    if (a.status(pn, &now) == 0 && now.st == 0 && tbs_oid_eq(&now.oid, &o.oid)) continue;
    if (no_exec) {
      imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, 61, rel.c_str());
      continue;
    }
    view_fhandle_t dh{};
    if (view_get_fhandle(dir.c_str(), 1, &dh) != 0) {
      if (mf_trace_gate(kProg, 3))
        imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1,
                          "DO's dir does not exist, will try to create...\n");
      if (make_dirs(dir) != 0 || view_get_fhandle(dir.c_str(), 1, &dh) != 0) {
        imsg_print_shared(IMSG_ERROR, kProg, OBJ_CAT, 44, dir.c_str(), std::strerror(errno));
        return fail();
      }
    }
    // A loaded version in the way is checked out before it is replaced
    // (once for the target and its cotargets); a failed checkout leaves the
    // version in place and the target to be built.
    if (now.st == 0 && auto_checkout && !checked_out) {
      checked_out = true;
      if (bldr_utl_require_auto_do_checkouts(mf_trace_gate("bld/bldr_tgt", 1), a.tgt_pn,
                                             cotargets) != 0)
        return fail();
    }
    // A stale object in the way goes first.
    if (now.st == 0 && unlink(pn.c_str()) != 0 && errno != ENOENT) return fail();
    imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, 24, rel.c_str());
    bool waited = false;
    for (int attempt = 0;; ++attempt) {
      bool is_locked = locked(vob);
      if (!is_locked && view_wink_in(vh, &dh, leaf.c_str(), &o.oid) == 0) break;
      imsg_print_shared(IMSG_ERROR, kProg, OBJ_CAT, 41,
                        is_locked ? "VOB is locked" : view_last_error());
      if (attempt >= 1 || !locked(vob)) return fail();
      if (!std::getenv("TVANE_BLD_NOWAIT")) {
        while (vob_utl_wait4_unlock_voblist(&vob, 1, 60000) == VOB_ST_LOCK_TIMEOUT) {
        }
        waited = true;
      }
    }
    if (waited) imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, 67);
    // This view holds the object from now on: it is shared once a second
    // view does.
    tbs_uuid_t me{};
    int32_t was_shared = 0, shared = 0;
    if (vob) vob_do_oid_get_shared(vob, &o.oid, &was_shared);
    if (vob && view_get_uuid(vh, &me) == 0 && vob_do_add_ref(vob, &o.oid, &me, 1) == 0 &&
        !was_shared && vob_do_oid_get_shared(vob, &o.oid, &shared) == 0 && shared &&
        mf_trace_gate(kProg, 2))
      imsg_print_shared(IMSG_OUTPUT, kProg, OBJ_CAT, 22, rel.c_str());
  }
  return 0;
}
