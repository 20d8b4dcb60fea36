// bldr_cm_store.cpp - the derived objects of one rebuild and its
// configuration record go into the repository the build directory loads
// from, in one change: a kill leaves either all of them or none.  Their
// data is copied into the repository's pool (beside and renamed), so
// another view can wink them in; the file in this view stays its own.

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "bldr_audit.h"
#include "bldr_int.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "view/view_stg.h"
#include "vob/vob.h"
#include "vob/vob_do.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"

namespace {

const char kProg[] = "bld/bldr_cm";

std::string dir_of(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? "." : s == 0 ? "/" : p.substr(0, s);
}

// The record names one repository, vob, held by keep for the record's life.
void name_repository(vob_vob_h_t_struct* vob, tbs_cr_t* cr, bldr_store_keep_t* keep) {
  tbs_oid_t family{};
  char tag[1024] = "";
  vob_ob_get_vob_oid(vob, &family);
  vob_ob_get_tag(vob, 0, sizeof tag, tag);
  keep->vob_tag = tag;
  keep->vob = {family, keep->vob_tag.data()};
  cr->n_vobs = 1;
  cr->vobs = &keep->vob;
}

// A step whose objects no repository takes (made in a view-private
// directory) keeps its record in the view, naming the repository its
// versions came from, so that the view's own derived objects can be listed
// with how they were made.  A failure costs only that listing.
void keep_in_view(view_handle_t* vh, tbs_cr_t* cr, bldr_store_keep_t* keep) {
  vob_vob_h_t_struct* vob = nullptr;
  for (uint32_t i = 0; !vob && i < cr->n_mfs; i++) {
    uint32_t dbid = 0;
    if (!tbs_oid_is_null(&cr->mfs_objs[i].elem_oid))
      vob = bldr_cm_repository_of(vh, cr->mfs_objs[i].elem_oid, &dbid);
  }
  if (vob && cr->n_vobs == 0) {
    name_repository(vob, cr, keep);
    for (uint32_t i = 0; i < cr->n_mfs; i++) {
      tbs_cr_mfs_obj_t& o = cr->mfs_objs[i];
      uint32_t x = 0;
      if (!tbs_oid_is_null(&o.elem_oid) && vob_obj_oid_to_dbid(vob, &o.oid, &x) == 0)
        o.vob_index = 0;
    }
  }
  for (uint32_t i = 0; i < cr->n_mfs; i++) {
    const tbs_cr_mfs_obj_t& o = cr->mfs_objs[i];
    if ((o.flags & TBS_CR_OBJ_BUILT_DO) && o.ftype == TBS_CR_FTYPE_FILE)
      view_do_put_cr(vh, &o.oid, cr);
  }
}

}  // namespace

int bldr_cm_dir_element(const char* dir, tbs_oid_t* elem) {
  // The copy area's load names the element a directory was loaded from;
  // the object table knows only files.
  tbs_oid_t obj{};
  uint32_t mt = 0, ft = 0, flags = 0, rule = 0;
  char buf[1024];
  *elem = tbs_oid_null;
  int st = view_ws_lookup_pn(dir, 0, 1, 1, nullptr, &obj, elem, &mt, &ft, &flags, nullptr, &rule,
                             nullptr, sizeof buf, buf);
  return st == 0 && !tbs_oid_is_null(elem) ? 0 : 1002;
}

int bldr_cm_versioned_dir(const std::string& dir, tbs_oid_t* elem, std::string* below) {
  below->clear();
  std::string at = dir;
  while (at.size() > 1 && at.back() == '/') at.pop_back();
  for (;;) {
    // Climb only through view-private directories of the copy area, or
    // ones not made yet: an existing directory the view does not know
    // ends the walk.
    tbs_oid_t obj{};
    uint32_t mt = 0, ft = 0, flags = 0, rule = 0;
    char buf[1024];
    *elem = tbs_oid_null;
    const bool in_view = view_ws_lookup_pn(at.c_str(), 0, 1, 1, nullptr, &obj, elem, &mt, &ft,
                                           &flags, nullptr, &rule, nullptr, sizeof buf, buf) == 0;
    if (in_view && !tbs_oid_is_null(elem)) return 0;
    // Nothing above the copy area's root is the view's: the walk never
    // asks the view about a place outside it.
    struct stat sb;
    if (lstat(at.c_str(), &sb) == 0 &&
        (!in_view || lstat((at + "/" + view::kRootMarker).c_str(), &sb) == 0))
      return 1002;
    const size_t slash = at.rfind('/');
    if (slash == std::string::npos || slash == 0) return 1002;
    const std::string leaf = at.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return 1002;
    *below = below->empty() ? leaf : leaf + "/" + *below;
    at.resize(slash);
  }
}

vob_vob_h_t_struct* bldr_cm_repository_of(view_handle_t* vh, const tbs_oid_t& elem,
                                          uint32_t* dbid) {
  uint32_t cursor = 0;
  for (int done = 0; !done;) {
    view_vob_inv_t recs[10];
    int count = 0;
    if (view_inventory_vobs(vh, &cursor, 0, 10, recs, &count, &done) != 0 || count == 0) break;
    for (int i = 0; i < count; i++) {
      char host[64], path[1024];
      vob_vob_h_t_struct* h = nullptr;
      if (view_vob_get_path(vh, &recs[i].replica, sizeof host, host, sizeof path, path) == 0 &&
          vob_ob_stg_pname_to_vobh(path, &h) == 0 && h && vob_obj_oid_to_dbid(h, &elem, dbid) == 0)
        return h;
    }
  }
  return nullptr;
}

int bldr_cm_store_dos(tbs_cr_t* cr, const char* cwd, const char* root, bldr_store_keep_t* keep) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  vob_view_ident_t view{};
  if (!hooks || !hooks->path_to_view || hooks->path_to_view(hooks->ctx, cwd, &view) != 0) return 0;
  // The builder's view is named in the record, whatever happens below: the
  // allow and deny lists of winkin go by it.
  keep->view_tag = view.tag;
  keep->view_loc = std::string(view.host) + ":" + view.storage;
  cr->view_uuid = view.uuid;
  cr->view_tag = keep->view_tag.data();
  cr->view_loc = keep->view_loc.data();
  view_handle_t* vh = nullptr;
  if (view_get_handle_by_uuid(&view.uuid, nullptr, nullptr, 0, &vh) != 0 || !vh) return 0;
  // Each derived object is named in the directory element it was made in,
  // or made in a view-private directory, in the nearest one above by its
  // path from there; one outside every repository keeps the whole step in
  // the view.
  std::vector<vob_do_new_t> dos;
  std::vector<std::string> leaves, paths;
  vob_vob_h_t_struct* vob = nullptr;
  std::vector<uint32_t> dirs;
  for (uint32_t i = 0; i < cr->n_mfs; i++) {
    const tbs_cr_mfs_obj_t& o = cr->mfs_objs[i];
    if (!(o.flags & TBS_CR_OBJ_BUILT_DO) || o.ftype != TBS_CR_FTYPE_FILE) continue;
    std::string pn = o.name[0] == '/' ? o.name : std::string(root) + "/" + o.name;
    tbs_oid_t delem{};
    uint32_t dbid = 0;
    std::string below;
    if (bldr_cm_versioned_dir(dir_of(pn), &delem, &below) != 0) {
      keep_in_view(vh, cr, keep);
      view_free_handle(vh);
      return 0;
    }
    vob_vob_h_t_struct* h = bldr_cm_repository_of(vh, delem, &dbid);
    if (!h || (vob && h != vob)) {
      keep_in_view(vh, cr, keep);
      view_free_handle(vh);
      return 0;
    }
    vob = h;
    dirs.push_back(dbid);
    paths.push_back(pn);
    const std::string leaf = pn.substr(pn.rfind('/') + 1);
    leaves.push_back(below.empty() ? leaf : below + "/" + leaf);
  }
  view_free_handle(vh);
  if (!vob || paths.empty()) return 0;
  name_repository(vob, cr, keep);
  // Objects of this repository (loaded versions and the new objects) name
  // it; the rest stay outside every repository.
  size_t k = 0;
  for (uint32_t i = 0; i < cr->n_mfs; i++) {
    tbs_cr_mfs_obj_t& o = cr->mfs_objs[i];
    if (!tbs_oid_is_null(&o.elem_oid)) o.vob_index = 0;
    if (!(o.flags & TBS_CR_OBJ_BUILT_DO) || o.ftype != TBS_CR_FTYPE_FILE) continue;
    o.vob_index = 0;
    o.mtype = VOB_MT_DO;
    vob_do_new_t d{};
    d.oid = o.oid;
    d.dir = dirs[k];
    d.name = leaves[k].c_str();
    d.data_path = paths[k].c_str();
    dos.push_back(d);
    ++k;
  }
  if (mf_trace_gate(kProg, 2))
    imsg_print_shared(IMSG_OUTPUT, kProg, nullptr, -1, "Storing %u DO(s)\n",
                      static_cast<unsigned>(dos.size()));
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  std::vector<uint32_t> dbids(dos.size());
  uint32_t cr_dbid = 0;
  int st = vob_do_create_with_cr(vob, &view, static_cast<int>(dos.size()), dos.data(), cr, 0,
                                 nullptr, &ev, dbids.data(), &cr_dbid);
  if (st != 0) {
    imsg_print_shared(IMSG_WARNING, kProg, nullptr, -1,
                      "Unable to store derived objects of \"%s\" in the VOB - status %d\n",
                      cr->target, st);
    // The view keeps the record then: a winkin promotes the objects later.
    if (view_get_handle_by_uuid(&view.uuid, nullptr, nullptr, 0, &vh) == 0 && vh) {
      keep_in_view(vh, cr, keep);
      view_free_handle(vh);
    }
  }
  return st;
}
