// cmd_split.cpp - the relocation engine: builds the selection (operands,
// the contents of every version of a selected directory, border objects
// still named from outside), then copies each object with its version tree
// into the destination repository under its own OIDs, catalogs the copies,
// leaves symbolic links where a name stays behind, and removes the
// originals.
//
// Nothing is undone on failure: locks, checkouts and copies stay, and a
// second run over the same operands by the same user reuses the locks (by
// their event's comment and user) and walks the copies already made.
#include "cmd_split_int.h"

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cmd/cmd_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_sumcmd.h"
#include "cmd_utl_int.h"
#include "ks/stg.h"
#include "sum/sum_components.h"
#include "tbs/oid.h"
#include "view/view.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

// Meta-types the engine tells apart.
constexpr vob_mtype_t kDirElem = 2, kDirVer = 3, kFileElem = 5, kSlink = 7;
constexpr int kFailed = 1001, kNotSelectable = 1003, kTwice = 1067;
constexpr size_t kPath = 1024, kTag = 256;
// Numbered names tried for a blocked name in the target directory and for
// a type whose name is taken.
constexpr int kMaxRenames = 37;

// ---- the "split" catalog ----
enum {
  M_ABS_PATH,
  M_TRUE_PATH,
  M_SAME_VIEW,
  M_LOST_FOUND,
  M_ROOT,
  M_CWD,
  M_EXISTS,
  M_REPLICA_OID,
  M_EVENT,
  M_NOT_SELECTABLE,
  M_ADD,
  M_SELECT,
  M_COMPLETE,
  M_MAIN_BRANCH,
  M_NEXT_VERS,
  M_NEXT_SUBS,
  M_NEXT_ENTRIES,
  M_SCAN_DIRS,
  M_PARENTS,
  M_SELECTABLE,
  M_SCAN_BORDER,
  M_PNAME,
  M_BORDER_INFO,
  M_NO_VOB_REC,
  M_WK_OBJ,
  M_CREATION_EVENT,
  M_OID,
  M_DBID,
  M_CREATE_SLINK,
  M_TYPE_OF,
  M_DUP_TYPE,
  M_CREATE_ELEM,
  M_ELTYPE_DIFFERS,
  M_CHANGE_ELTYPE,
  M_DUP_BRANCH,
  M_DUP_VERS,
  M_DUP_VER,
  M_NEXT_LABELS,
  M_ADD_LABEL,
  M_TYPE_NAME,
  M_UNIQUE_NAME,
  M_CONTAINERS,
  M_NOT_MASTERED,
  M_NOT_MASTERED_ALL,
  M_UPDATE_SKIP,
  M_GET_MASTER,
  M_WRITABLE,
  M_SAME_VOB,
  M_LOCK,
  M_GET_LOCK,
  M_LOCK_EVENT,
  M_LOCKED_OTHER,
  M_DUP_OBJECT,
  M_CATALOG_BLOCKED,
  M_NO_NAME,
  M_CATALOG,
  M_UNCATALOG,
  M_DUP_CATALOGS,
  M_SLINK_TEXT,
  M_REMOVE_KIND,
  M_REMOVE,
  M_CHECKINS,
  M_START_ELEM,
  M_NEXT_HLINKS,
  M_HLINK_HANDLE,
  M_HLINK_INFO,
  M_HLTYPE,
  M_RELOCATION_VOB,
  M_DUP_HLINKS,
  M_NEXT_ATTRS,
  M_ADD_ATTR,
  M_APPLY_ATTRS,
  M_NEXT_TRIGGERS,
  M_ADD_TRIGGER,
  M_APPLY_TRIGGERS,
  M_COMPONENT_ROOT,
  M_SUPERTYPES,
  M_PROTECT_TYPE,
  M_WKF_BRANCH,
  M_WKF_BRANCHES,
  M_UNCHECKOUT,
  M_COUNT
};
const char* const kTexts[M_COUNT] = {
    "Unable to get absolute path name for \"%s\".\n",
    "Unable to determine true path for \"%s\".\n",
    "Both source and destination pathnames must be in the same view.\n",
    "Unable to select lost+found directory \"%s\".\n",
    "Unable to select VOB root directory \"%s\".\n",
    "Unable to select current working directory \"%s\".\n",
    "\"%s\" already exists in the target-dir.\n",
    "Unable to get replica oid for vob \"%s\".\n",
    "Unable to create event.\n",
    "Unable to select \"%s\", not a selectable object \"%s\".\n",
    "Unable to add \"%s\" to selection list.\n",
    "Unable to select \"%s\".\n",
    "Unable to complete selection.\n",
    "Unable to get main branch for dbid:%d.\n",
    "Unable to get next set of versions for branch dbid:%d.\n",
    "Unable to get next set of sub branches for branch dbid:%d.\n",
    "Unable to get next set of entries for directory version dbid:%d.\n",
    "Unable to scan directories.\n",
    "Unable to get next set of parent name-space dirs for object dbid:%d.\n",
    "Unable to determine if dbid:%d is selectable.\n",
    "Unable to scan border objects.\n",
    "Unable to get pname for dbid:%d.\n",
    "Unable to set border information.\n",
    "Unexpected error, unable to find entry in vob hash table for \"%s\".\n",
    "Unable to get well-known vob object for VOB at \"%s\".\n",
    "Unable to find creation event for dbid:%d.\n",
    "Unable to get OID for dbid:%d.\n",
    "Unable to get dbid for oid:%s.\n",
    "Unable to create relocated slink for dbid:%d.\n",
    "Unable to get type for object dbid:%d.\n",
    "Unable to duplicate type dbid:%d.\n",
    "Unable to create relocated element for dbid:%d.\n",
    "Eltype of element in destination VOB (\"%s\") differs from eltype of element in source VOB "
    "(\"%s\").\n",
    "Please change the element type manually, for now relocate will skip this element.\n",
    "Unable to duplicate branch dbid:%d.\n",
    "Unable to duplicate versions for branch dbid:%d.\n",
    "Unable to duplicate version dbid:%d.\n",
    "Unable to get next set of labels for version dbid:%d.\n",
    "Unable to add label of type dbid:%d to version dbid:%d.\n",
    "Unable to get name of type dbid:%d.\n",
    "Unable to find unique name for %s \"%s\" in destination vob.\n",
    "Unable to update containers for element dbid:%d.\n",
    "Object \"%s\" is not mastered locally.\n",
    "Unable to relocate objects that are not mastered locally.\n",
    "Update mode will skip this element.\n",
    "Unable to get master for dbid:%d.\n",
    "Unable to determine if name-space dir dbid:%d is writable.\n",
    "Destination directory is in the source VOB.\n",
    "Unable to lock object dbid:%d.\n",
    "Unable to get lock for object dbid:%d.\n",
    "Unable to find lock event for dbid:%d.\n",
    "Unable to lock \"%s\" because it is locked for other reasons.\n",
    "Unable to duplicate object \"%s\".\n",
    "Existing catalog blocks creation of \"%s\", new name will be \"%s\".\n",
    "Internal error: Could not find a name for blocked catalog (last tried was \"%s\").\n",
    "Unable to catalog object dbid:%d in dir version dbid:%d.\n",
    "Unable to uncatalog object \"%s\" in dir version dbid:%d.\n",
    "Unable to duplicate catalogs.\n",
    "Unable to form functional symbolic link text for dbid:%d, using \"%s\"\n.",
    "Unexpected error, don't know how to remove a \"%s\", remove by hand.\n",
    "Unable to remove original objects.\n",
    "Unable to complete final checkins.\n",
    "Unable to start element dbid:%d.\n",
    "Unable to get next set of hyperlinks for object dbid:%d.\n",
    "Unable to get hyperlink from handle on object dbid:%d.\n",
    "Trouble getting hyperlink info for \"%s\".\n",
    "Could not copy/create hltype (%d).\n",
    "Cannot create RelocationVOB hyperlink from VOB at \"%s\" to VOB at \"%s\".\n",
    "Unable to duplicate hyperlinks.\n",
    "Unable to get next set of attributes for object dbid:%d.\n",
    "Unable to add attribute of type dbid:%d to version dbid:%d.\n",
    "Unable to apply attributes to dbid:%d.\n",
    "Unable to get next set of triggers for object dbid:%d.\n",
    "Unable to add trigger of type dbid:%d to object dbid:%d.\n",
    "Unable to apply triggers to dbid:%d.\n",
    "Relocation of WKF component root directories is not allowed.\n",
    "Unable to get next set of supertypes for type dbid:%d.\n",
    "Unable to protect type dbid:%d.\n",
    "Branch \"%s\" is under WKF control.\n",
    "Relocation of elements with WKF controlled branches is not allowed.\n",
    "Unable to uncheckout \"%s\".\n",
};

// The names a border object has outside the selection: kept apart, as
// most objects have none and a selection can hold many thousands.
struct OutNames {
  std::string out_pname, out_name, in_pname;
};

struct Item {
  std::string name, src;  // display name; true pathname in the view
  std::string dest_rel;   // pathname below the target directory
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0, dest = 0;
  vob_mtype_t mtype = 0;
  tbs_oid_t oid{};  // once copied, also its temporary name in the target
  bool copied = false, skip = false, operand = false, border = true, visible = false,
       confirmed = false, scanned = false;
  uint32_t out_dir = 0, in_dir = 0;
  std::string in_name;
  std::unique_ptr<OutNames> out;
  bool takes_part() const { return !skip && (confirmed || !border); }
};

struct VobRec {
  std::vector<std::string> checkins;  // directories to check in at the end
  uint32_t lost = 0, root = 0;
  int components = -1;  // whether it holds method components; -1 not yet asked
  std::string comment;
  vob_event_info_t ev{};
};

using DirKey = std::pair<vob_vob_h_t_struct*, uint32_t>;

// A hyperlink with an end on a moved object: its two ends and the name of
// its type, as read before anything moved.
struct Hlink {
  vob_vob_h_t_struct* from_vob;
  uint32_t from;
  vob_vob_h_t_struct* to_vob;
  uint32_t to;
  vob_vob_h_t_struct* type_vob;  // where the type and the handle below live
  uint32_t type;
  uint32_t handle;
  std::string type_name;
  bool moved = false;  // recreated on a copy
};

void say(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, split__cat(), index, ap);
  va_end(ap);
}
#define ERR(...) say(IMSG_ERROR, __VA_ARGS__)
#define WARN(...) say(IMSG_WARNING, __VA_ARGS__)

std::string oid_text(const tbs_oid_t& o) {
  char b[64] = "";
  tbs_oid_to_str(&o, b, sizeof b);
  return b;
}

std::string login() {
  struct passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

std::string leaf_of(const std::string& p) {
  size_t k = p.find_last_of('/');
  std::string l = k == std::string::npos ? p : p.substr(k + 1);
  return l.empty() ? "." : l;
}
std::string parent_of(const std::string& p) {
  size_t k = p.find_last_of('/');
  if (k == std::string::npos) return ".";
  return k == 0 ? "/" : p.substr(0, k);
}

}  // namespace

struct split_state {
  std::vector<std::string> operands;
  std::string target, target_true;
  split_callbacks_t cb{};
  void* user = nullptr;
  bool update = false;
  char tag[kTag] = "";
  vob_vob_h_t_struct* dvob = nullptr;
  uint32_t ddir = 0;  // the target directory element
  std::vector<std::unique_ptr<Item>> items;
  std::map<DirKey, size_t> index;  // item by (repository, dbid)
  std::set<DirKey> scanned;        // directory versions in the selection
  std::map<vob_vob_h_t_struct*, VobRec> vobs;
  std::vector<vob_vob_h_t_struct*> vob_order;
  std::map<DirKey, uint32_t> types;  // source type to its copy
  std::vector<split_hlink_rec_t> slinks;
  std::vector<Hlink> hlinks;         // collected from the moved objects
  std::set<std::string> hlink_seen;  // by the hyperlink's OID
  std::set<vob_vob_h_t_struct*> relocation_linked;
  std::vector<std::string> target_checkins;
  uint32_t cwd = 0;
  vob_vob_h_t_struct* cwd_vob = nullptr;
};

const imsg_catalog_t* split__cat() {
  static const imsg_catalog_t cat{"split_lib", "split", 79, M_COUNT, kTexts, nullptr};
  return &cat;
}

namespace {

// All entries of a directory version.
int entries_of(vob_vob_h_t_struct* vob, uint32_t dirver,
               std::vector<std::pair<std::string, uint32_t>>* out) {
  out->clear();
  stg_area_t area = stg_create_area(4096);
  vob_cursor_h_t_struct* c = nullptr;
  int st = 0;
  for (;;) {
    char* names[10];
    uint32_t ids[10];
    int n = 0;
    st = vob_nsdir_next_entries(vob, dirver, &c, 10, area, names, ids, &n);
    if (st != 0) break;
    for (int i = 0; i < n; i++) out->push_back({names[i], ids[i]});
    if (n == 0 || !c) break;
  }
  if (c) vob_ob_cursor_close(vob, &c);
  stg_delete_area(&area);
  if (st != 0) ERR(M_NEXT_ENTRIES, dirver);
  return st;
}

// The directory versions that name an object.
int parents_of(vob_vob_h_t_struct* vob, uint32_t obj, std::vector<uint32_t>* out) {
  out->clear();
  vob_cursor_h_t_struct* c = nullptr;
  for (;;) {
    uint32_t b[10];
    int n = 0;
    int st = vob_obj_next_parent_nsdirs(vob, obj, &c, 10, b, &n);
    if (st != 0) {
      if (c) vob_ob_cursor_close(vob, &c);
      ERR(M_PARENTS, obj);
      return st;
    }
    out->insert(out->end(), b, b + n);
    if (n == 0 || !c) break;
  }
  return 0;
}

// Every version of an element, branch by branch (a branch's versions, then
// the branches sprouted from each).
int versions_of(vob_vob_h_t_struct* vob, uint32_t elem, std::vector<uint32_t>* out) {
  out->clear();
  uint32_t main = 0;
  if (vob_elem_get_main_branch(vob, elem, &main) != 0) {
    ERR(M_MAIN_BRANCH, elem);
    return kFailed;
  }
  std::vector<uint32_t> branches{main};
  for (size_t i = 0; i < branches.size(); i++) {
    vob_cursor_h_t_struct* c = nullptr;
    for (;;) {
      uint32_t b[10];
      int n = 0;
      if (vob_branch_next_vers(vob, branches[i], &c, 10, b, &n) != 0) {
        ERR(M_NEXT_VERS, branches[i]);
        return kFailed;
      }
      out->insert(out->end(), b, b + n);
      if (n == 0 || !c) break;
    }
    for (;;) {
      uint32_t b[10];
      int n = 0;
      if (vob_branch_next_sub_branches(vob, branches[i], &c, 10, b, &n) != 0) {
        ERR(M_NEXT_SUBS, branches[i]);
        return kFailed;
      }
      branches.insert(branches.end(), b, b + n);
      if (n == 0 || !c) break;
    }
  }
  return 0;
}

VobRec* rec_of(split_state* s, const Item& it) {
  auto f = s->vobs.find(it.vob);
  if (f == s->vobs.end()) {
    ERR(M_NO_VOB_REC, it.name.c_str());
    return nullptr;
  }
  return &f->second;
}

// The type name of the first branch of an element's tree (depth first from
// the main branch) that the method controls; false when there is none or the
// object is not an element.
bool wkf_branch_type(vob_vob_h_t_struct* vob, uint32_t elem, std::string* name) {
  uint32_t main = 0;
  if (vob_elem_get_main_branch(vob, elem, &main) != 0 || !main) return false;
  std::vector<uint32_t> todo{main};
  while (!todo.empty()) {
    uint32_t b = todo.back();
    todo.pop_back();
    int32_t is_sum = 0;
    if (cmd__sumcmd_is_sum_branch(vob, b, &is_sum) == 0 && is_sum) {
      uint32_t type = 0;
      char tname[256] = "?";
      if (vob_obj_get_type(vob, b, &type) != 0 ||
          vob_type_get_name(vob, type, sizeof tname, tname) != 0)
        strcpy(tname, "?");
      *name = tname;
      return true;
    }
    std::vector<uint32_t> subs;
    vob_cursor_h_t_struct* c = nullptr;
    for (;;) {
      uint32_t got[10];
      int n = 0;
      if (vob_branch_next_sub_branches(vob, b, &c, 10, got, &n) != 0) break;
      subs.insert(subs.end(), got, got + n);
      if (n == 0 || !c) break;
    }
    // Pushed in reverse so the first sub-branch is looked at next.
    todo.insert(todo.end(), subs.rbegin(), subs.rend());
  }
  return false;
}

// Whether a source repository holds method components, asked once: the
// method's answer, or the component root hyperlink type, which a repository
// has from the time it is made ready for components.
bool holds_components(VobRec& r, vob_vob_h_t_struct* vob) {
  if (r.components < 0) {
    int has = 0;
    uint32_t type = 0;
    r.components = (sum_vob_has_components(vob, &has) == 0 && has) ||
                   (vob_ob_get_wk_obj(vob, VOB_WKOBJ_HLTYPE_COMP_ROOT, &type) == 0 && type);
  }
  return r.components != 0;
}

// Whether an object may be relocated; its reason printed when not.
bool selectable(split_state* s, vob_vob_h_t_struct* vob, uint32_t obj, const std::string& name) {
  VobRec& r = s->vobs[vob];
  if (!r.root) vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &r.root);
  if (!r.lost) vob_ob_get_wk_obj(vob, VOB_WKOBJ_LOST_FOUND, &r.lost);
  if (!s->update && obj == r.lost) {
    ERR(M_LOST_FOUND, name.c_str());
    return false;
  }
  if (!s->update && obj == r.root) {
    ERR(M_ROOT, name.c_str());
    return false;
  }
  if (vob == s->cwd_vob && obj == s->cwd) {
    ERR(M_CWD, name.c_str());
    return false;
  }
  // An element that is its own component root: asked of the element itself,
  // since the method's answer for the repository may not be had here.
  uint32_t crde = 0;
  if (vob_elem_get_crde(vob, obj, &crde) == 0 && crde == obj) {
    ERR(M_COMPONENT_ROOT);
    return false;
  }
  // An element with a branch that belongs to the method, in or outside a
  // component: the stream that owns the branch would lose it.
  std::string wkf_type;
  if (holds_components(r, vob) && wkf_branch_type(vob, obj, &wkf_type)) {
    ERR(M_WKF_BRANCH, wkf_type.c_str());
    ERR(M_WKF_BRANCHES);
    return false;
  }
  return true;
}

// Adds an item unless the object is in the selection already; its index.
size_t add_item(split_state* s, vob_vob_h_t_struct* vob, uint32_t obj, vob_mtype_t m,
                const std::string& name, const std::string& src, const std::string& dest_rel) {
  auto f = s->index.find({vob, obj});
  if (f != s->index.end()) return f->second;
  auto it = std::make_unique<Item>();
  it->name = name;
  it->src = src;
  it->dest_rel = dest_rel;
  it->vob = vob;
  it->dbid = obj;
  it->mtype = m;
  s->items.push_back(std::move(it));
  s->index[{vob, obj}] = s->items.size() - 1;
  return s->items.size() - 1;
}

int scan_dirs(split_state* s, bool* any) {
  *any = false;
  for (size_t i = 0; i < s->items.size(); i++) {
    Item& d = *s->items[i];
    if (d.mtype != kDirElem || d.scanned || !d.takes_part()) continue;
    *any = true;
    d.scanned = true;
    std::vector<uint32_t> vers;
    if (versions_of(d.vob, d.dbid, &vers) != 0) return kFailed;
    for (uint32_t v : vers) {
      if (!s->scanned.insert({d.vob, v}).second) continue;
      std::vector<std::pair<std::string, uint32_t>> ents;
      if (entries_of(d.vob, v, &ents) != 0) return kFailed;
      for (auto& [n, obj] : ents) {
        vob_mtype_t m = 0;
        if (vob_obj_get_mtype(d.vob, obj, &m) != 0) return kFailed;
        if (d.src.size() + n.size() + 1 >= kPath) return kFailed;
        Item& p = *s->items[i];  // add_item may move the vector
        std::string name = p.name + "/" + n, src = p.src + "/" + n, rel = p.dest_rel + "/" + n;
        size_t k = add_item(s, p.vob, obj, m, name, src, rel);
        Item& c = *s->items[k];
        if (!c.in_dir) {
          c.in_dir = v;
          c.in_name = n;
        }
      }
    }
  }
  return 0;
}

int scan_border(split_state* s) {
  for (size_t i = 0; i < s->items.size(); i++) {
    Item& it = *s->items[i];
    if (!it.border) continue;
    std::vector<uint32_t> ps;
    if (parents_of(it.vob, it.dbid, &ps) != 0) return kFailed;
    it.out_dir = 0;
    for (uint32_t p : ps)
      if (!s->scanned.count({it.vob, p})) {
        it.out_dir = p;
        break;
      }
    if (it.out_dir) continue;
    if (!selectable(s, it.vob, it.dbid, it.src)) {
      ERR(M_SELECTABLE, it.dbid);
      return kFailed;
    }
    it.border = false;
  }
  return 0;
}

// The objects named in the view: the operands, and below a visible
// directory what its version in the view names.  A walk of the repository's
// names, so a symbolic link is never followed.
void mark_visible(split_state* s) {
  for (auto& p : s->items) p->visible = p->operand;
  for (size_t i = 0; i < s->items.size(); i++) {
    Item& d = *s->items[i];
    if (!d.visible || d.mtype != kDirElem) continue;
    uint32_t v = 0;
    if (vob_elem_get_ckout(d.vob, d.dbid, s->tag, &v) != 0 &&
        vob_elem_get_view_version(d.vob, d.dbid, s->tag, 0, &v) != 0)
      continue;
    std::vector<std::pair<std::string, uint32_t>> ents;
    if (entries_of(d.vob, v, &ents) != 0) continue;
    for (auto& e : ents) {
      auto f = s->index.find({d.vob, e.second});
      if (f != s->index.end()) s->items[f->second]->visible = true;
    }
  }
}

std::string dir_pname(split_state* s, vob_vob_h_t_struct* vob, uint32_t dirver) {
  uint32_t elem = 0;
  char b[kPath] = "";
  if (vob_ver_get_elem(vob, dirver, &elem) != 0 ||
      vob_obj_to_pname(vob, elem, s->tag, sizeof b, b) != 0)
    return "unknown";
  return b;
}

std::string name_in(vob_vob_h_t_struct* vob, uint32_t dirver, uint32_t obj) {
  std::vector<std::pair<std::string, uint32_t>> ents;
  std::string found;
  int n = 0;
  if (entries_of(vob, dirver, &ents) == 0)
    for (auto& e : ents)
      if (e.second == obj) {
        found = e.first;
        n++;
      }
  return n == 1 ? found : "unknown";
}

int complete(split_state* s) {
  for (;;) {
    bool any = false;
    if (scan_dirs(s, &any) != 0) {
      ERR(M_SCAN_DIRS);
      return kFailed;
    }
    if (scan_border(s) != 0) {
      ERR(M_SCAN_BORDER);
      return kFailed;
    }
    if (!any) break;
  }
  mark_visible(s);
  for (auto& p : s->items) {
    if (!p->border || p->confirmed) continue;
    p->out = std::make_unique<OutNames>();
    p->out->in_pname = p->in_dir ? dir_pname(s, p->vob, p->in_dir) : "unknown";
    p->in_name = p->in_dir ? name_in(p->vob, p->in_dir, p->dbid) : "unknown";
    p->out->out_pname = dir_pname(s, p->vob, p->out_dir);
    p->out->out_name = name_in(p->vob, p->out_dir, p->dbid);
  }
  return 0;
}

// ---- duplication ----

// A batch walk of an object's attribute or trigger types.
template <typename Next>
int types_on(vob_vob_h_t_struct* vob, uint32_t obj, Next next, std::vector<uint32_t>* out) {
  out->clear();
  vob_cursor_h_t_struct* c = nullptr;
  for (;;) {
    uint32_t b[10];
    int n = 0;
    if (int st = next(vob, obj, &c, 10, b, &n)) return st;
    out->insert(out->end(), b, b + n);
    if (n == 0 || !c) break;
  }
  return 0;
}

int copy_type(split_state* s, vob_vob_h_t_struct* vob, uint32_t type, vob_mtype_t kind,
              uint32_t* out) {
  if (vob == s->dvob) {
    *out = type;
    return 0;
  }
  auto f = s->types.find({vob, type});
  if (f != s->types.end()) {
    *out = f->second;
    return 0;
  }
  VobRec& r = s->vobs[vob];
  // Supertypes first, so that the copy finds its supertype there.
  std::vector<uint32_t> supers;
  if (types_on(vob, type, vob_type_next_supertypes, &supers) != 0) {
    ERR(M_SUPERTYPES, type);
    return kFailed;
  }
  for (uint32_t sup : supers) {
    uint32_t copy = 0;
    if (int st = copy_type(s, vob, sup, kind, &copy)) return st;
  }
  char first[256] = "";
  if (vob_obj_get_name(vob, type, sizeof first, first) != 0) {
    ERR(M_TYPE_NAME, type);
    return kFailed;
  }
  // Branch and label types share one name space in the destination.
  vob_mtype_t other = kind == 14 ? 20 : kind == 20 ? 14 : 0;
  std::string name = first;
  int made = 0, st = 0;
  uint32_t copy = 0;
  for (int n = 0;; n++) {
    if (n > 0) name = std::string(first) + "." + std::to_string(n);
    if (n > kMaxRenames) {
      ERR(M_UNIQUE_NAME, vob_utl_mtype_to_str(kind), first);
      return kFailed;
    }
    uint32_t clash = 0;
    if (other && vob_type_lookup(s->dvob, other, name.c_str(), &clash) == 0 && clash) continue;
    st = vob_dup_copy_type(s->dvob, vob, type, name.c_str(), VOB_DUP_FIND_SAME | VOB_DUP_SAME_OID,
                           s->tag, &r.ev, 0, &made, &copy);
    if (st != kTwice) break;
  }
  if (st != 0) {
    ERR(M_DUP_TYPE, type);
    return st;
  }
  // A new copy has the owner and group of the source type.
  vob_fstat_db_t fs{};
  if (made && vob_obj_get_stored_fstat_db(vob, type, &fs) == 0 &&
      vob_obj_protect_sid_flags(s->dvob, copy, fs.owner, fs.group, 0, 0, s->tag, &r.ev, 0) != 0) {
    ERR(M_PROTECT_TYPE, copy);
    return kFailed;
  }
  // A copy made before under a numbered name is found by its OID.
  char final_name[256] = "";
  vob_obj_get_name(s->dvob, copy, sizeof final_name, final_name);
  if (s->cb.type)
    s->cb.type(s->user, kind, first, final_name, made, strcmp(first, final_name) != 0);
  s->types[{vob, type}] = copy;
  *out = copy;
  return 0;
}

int dest_of(split_state* s, vob_vob_h_t_struct* vob, uint32_t obj, uint32_t* dest, bool* exists) {
  tbs_oid_t o;
  *dest = 0;
  if (vob_obj_get_oid(vob, obj, &o) != 0) {
    ERR(M_OID, obj);
    return kFailed;
  }
  int st = vob_obj_oid_to_dbid(s->dvob, &o, dest);
  if (exists) *exists = st == 0 && *dest;
  if (st != 0 && st != 1002) {
    ERR(M_DBID, oid_text(o).c_str());
    return st;
  }
  return 0;
}

split_selection_t view_of(const Item& it) {
  split_selection_t v{};
  v.name = it.name.c_str();
  v.vob = it.vob;
  v.dbid = it.dbid;
  v.mtype = it.mtype;
  v.border = it.border;
  v.visible = it.visible;
  v.confirmed = it.confirmed;
  v.out_dir = it.out_dir;
  v.out_dir_pname = it.out ? it.out->out_pname.c_str() : "";
  v.out_name = it.out ? it.out->out_name.c_str() : "";
  v.in_dir = it.in_dir;
  v.in_dir_pname = it.out ? it.out->in_pname.c_str() : "";
  v.in_name = it.in_name.c_str();
  return v;
}

int dup_branch_versions(split_state* s, Item& it, VobRec& r, uint32_t sbranch, uint32_t dbranch,
                        int mode);

// The attributes and the attached triggers of a source object, on its copy.
int copy_attrs_triggers(split_state* s, VobRec& r, vob_vob_h_t_struct* vob, uint32_t obj,
                        uint32_t dest) {
  std::vector<uint32_t> types;
  if (types_on(vob, obj, vob_obj_next_attrs, &types) != 0) {
    ERR(M_NEXT_ATTRS, obj);
    return kFailed;
  }
  for (uint32_t t : types) {
    uint32_t dt = 0;
    vob_attr_value_t v{};
    if (copy_type(s, vob, t, 15, &dt) != 0 || vob_obj_get_attr(vob, obj, t, &v) != 0) {
      ERR(M_APPLY_ATTRS, obj);
      return kFailed;
    }
    int st = vob_obj_add_attr(s->dvob, dest, dt, &v, &r.ev);
    vob_attr_value_free(&v);
    if (st != 0) {
      ERR(M_ADD_ATTR, t, obj);
      return st;
    }
  }
  if (types_on(vob, obj, vob_obj_next_triggers, &types) != 0) {
    ERR(M_NEXT_TRIGGERS, obj);
    return kFailed;
  }
  std::vector<uint32_t> have;
  types_on(s->dvob, dest, vob_obj_next_triggers, &have);
  for (uint32_t t : types) {
    uint32_t dt = 0;
    if (copy_type(s, vob, t, 17, &dt) != 0) {
      ERR(M_APPLY_TRIGGERS, obj);
      return kFailed;
    }
    if (std::find(have.begin(), have.end(), dt) != have.end()) continue;
    if (int st = vob_obj_add_trigger(s->dvob, dest, dt, &r.ev)) {
      ERR(M_ADD_TRIGGER, t, obj);
      return st;
    }
  }
  return 0;
}

// A hyperlink type of that name in the repository, made when absent.
int hltype_in(split_state* s, vob_vob_h_t_struct* vob, const std::string& name, uint32_t* type) {
  if (vob_type_lookup(vob, 16, name.c_str(), type) == 0 && *type) return 0;
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  int st = vob_hltype_create(vob, name.c_str(), 0, 0, 0, 0, 0, 0, 0, s->tag, &ev, type);
  if (st == kTwice && vob_type_lookup(vob, 16, name.c_str(), type) == 0) st = 0;
  return st;
}

int collect_hlinks(split_state* s, vob_vob_h_t_struct* vob, uint32_t obj) {
  for (int dir : {1, 0}) {
    vob_cursor_h_t_struct* c = nullptr;
    for (;;) {
      uint32_t b[10];
      int n = 0;
      if (vob_obj_next_hlinks(vob, obj, 0, dir, &c, 10, b, &n) != 0) {
        ERR(M_NEXT_HLINKS, obj);
        return kFailed;
      }
      for (int i = 0; i < n; i++) {
        vob_arrow_info_t a{};
        if (vob_hlink_hlinkh_get_arrow(vob, b[i], &a) != 0) {
          ERR(M_HLINK_HANDLE, obj);
          return kFailed;
        }
        if (!s->hlink_seen.insert(oid_text(a.hlink_oid)).second) continue;
        vob_hlink_info_t info{};
        char tn[256] = "";
        if (vob_hlink_hlinkh_get_info(vob, b[i], nullptr, &info) != 0 || !info.from_vob ||
            !info.to_vob || vob_obj_get_name(vob, info.hlink_type, sizeof tn, tn) != 0) {
          ERR(M_HLINK_INFO, std::to_string(b[i]).c_str());
          return kFailed;
        }
        s->hlinks.push_back({info.from_vob, info.from_dbid, info.to_vob, info.to_dbid, vob,
                             info.hlink_type, b[i], tn});
      }
      if (n == 0 || !c) break;
    }
  }
  return 0;
}

// One end of a hyperlink after the move: the copy when its object moved.
void moved_end(split_state* s, vob_vob_h_t_struct** vob, uint32_t* obj) {
  auto f = s->index.find({*vob, *obj});
  if (f == s->index.end()) {
    // Branches and versions are not items: their copy is found by OID.
    if (!s->vobs.count(*vob)) return;
    uint32_t d = 0;
    bool exists = false;
    if (dest_of(s, *vob, *obj, &d, &exists) == 0 && exists) {
      *vob = s->dvob;
      *obj = d;
    }
    return;
  }
  Item& it = *s->items[f->second];
  if (!it.takes_part() || !it.dest) return;
  *vob = s->dvob;
  *obj = it.dest;
}

int dup_hlinks(split_state* s, bool check_existing) {
  for (auto& h : s->hlinks) {
    vob_vob_h_t_struct *fv = h.from_vob, *tv = h.to_vob;
    uint32_t f = h.from, t = h.to;
    moved_end(s, &fv, &f);
    moved_end(s, &tv, &t);
    if (fv == h.from_vob && f == h.from && tv == h.to_vob && t == h.to) continue;
    h.moved = true;
    uint32_t ft = 0, tt = 0;
    if (hltype_in(s, fv, h.type_name, &ft) != 0 || hltype_in(s, tv, h.type_name, &tt) != 0) {
      ERR(M_HLTYPE, h.type);
      return kFailed;
    }
    if (check_existing) {
      vob_hlink_ref_t r1{}, r2{};
      if (vob_obj_find_hlink(fv, f, tv, t, ft, &r1, &r2) == 0) continue;
    }
    VobRec& r = s->vobs.count(h.from_vob) ? s->vobs[h.from_vob] : s->vobs[h.to_vob];
    uint32_t made = 0;
    int st = vob_hlink_create(fv, f, ft, 0, 0, tv, t, tt, 0, 0, 0, 0, s->tag, s->tag, &r.ev, &made);
    split_hlink_rec_t rec{fv, f, tv, t, 0};
    if (s->cb.hlink) s->cb.hlink(s->user, &rec, st != 0);
  }
  return 0;
}

// The destination names each source repository once by a "RelocationVOB"
// hyperlink between the two repository objects.
int relocation_link(split_state* s, Item& it, VobRec& r) {
  if (!s->relocation_linked.insert(it.vob).second) return 0;
  uint32_t dobj = 0, sobj = 0, dt = 0, st_ = 0;
  if (vob_ob_get_wk_obj(s->dvob, VOB_WKOBJ_VOB, &dobj) != 0) {
    ERR(M_WK_OBJ, s->target.c_str());
    return kFailed;
  }
  if (vob_ob_get_wk_obj(it.vob, VOB_WKOBJ_VOB, &sobj) != 0) {
    ERR(M_WK_OBJ, it.name.c_str());
    return kFailed;
  }
  if (hltype_in(s, s->dvob, "RelocationVOB", &dt) != 0 ||
      hltype_in(s, it.vob, "RelocationVOB", &st_) != 0) {
    ERR(M_RELOCATION_VOB, it.name.c_str(), s->target.c_str());
    return kFailed;
  }
  vob_hlink_ref_t r1{}, r2{};
  if (vob_obj_find_hlink(s->dvob, dobj, it.vob, sobj, dt, &r1, &r2) == 0) return 0;
  uint32_t made = 0;
  if (vob_hlink_create(s->dvob, dobj, dt, 0, 0, it.vob, sobj, st_, 0, 0, 0, 0, s->tag, s->tag,
                       &r.ev, &made) != 0) {
    ERR(M_RELOCATION_VOB, it.name.c_str(), s->target.c_str());
    return kFailed;
  }
  return 0;
}

// A "HyperSlink" hyperlink from a link left behind to the object it names;
// any failure leaves it out silently.
void record_hyperslink(split_state* s, vob_vob_h_t_struct* lv, uint32_t link,
                       vob_vob_h_t_struct* tv, uint32_t target) {
  uint32_t ft = 0, tt = 0, made = 0;
  vob_event_info_t ev{};
  vob_event_info_get_curr(lv, nullptr, &ev);
  if (hltype_in(s, lv, "HyperSlink", &ft) != 0 || hltype_in(s, tv, "HyperSlink", &tt) != 0) return;
  if (vob_hlink_create(lv, link, ft, 0, 0, tv, target, tt, 0, 0, 0, 0, s->tag, s->tag, &ev,
                       &made) != 0)
    return;
  if (s->cb.log) s->slinks.push_back({tv, target, lv, link, 1});
}

int dup_version(split_state* s, Item& it, VobRec& r, uint32_t sver, uint32_t dbranch, int mode,
                uint32_t* dver) {
  tbs_oid_t o;
  if (vob_obj_get_oid(it.vob, sver, &o) != 0) {
    ERR(M_OID, sver);
    return kFailed;
  }
  if (collect_hlinks(s, it.vob, sver) != 0) return kFailed;
  int created = 0;
  int st = 0;
  if (mode == 0) {
    int32_t num = 0;
    vob_ver_get_ver_num(it.vob, sver, &num);
    st = vob_dup_create_version(s->dvob, &o, dbranch, num, &r.ev, &created, dver);
  } else if (vob_obj_oid_to_dbid(s->dvob, &o, dver) != 0) {
    st = kFailed;
  }
  if (st != 0) {
    ERR(M_DUP_VER, sver);
    return st;
  }
  if (s->cb.version) s->cb.version(s->user, it.vob, sver, created);
  if (mode == 1) return 0;
  if (int st2 = copy_attrs_triggers(s, r, it.vob, sver, *dver)) return st2;
  // Labels: each label type copied, then added unless the copy has it.
  std::vector<uint32_t> labels;
  vob_cursor_h_t_struct* c = nullptr;
  for (;;) {
    uint32_t b[10];
    int n = 0;
    if (vob_ver_next_labels(it.vob, sver, &c, 10, b, &n) != 0) {
      ERR(M_NEXT_LABELS, sver);
      return kFailed;
    }
    labels.insert(labels.end(), b, b + n);
    if (n == 0 || !c) break;
  }
  for (auto l = labels.rbegin(); l != labels.rend(); ++l) {
    uint32_t dl = 0;
    if ((st = copy_type(s, it.vob, *l, 20, &dl)) != 0) return st;
    std::vector<uint32_t> have;
    for (;;) {
      uint32_t b[10];
      int n = 0;
      if (vob_ver_next_labels(s->dvob, *dver, &c, 10, b, &n) != 0) break;
      have.insert(have.end(), b, b + n);
      if (n == 0 || !c) break;
    }
    if (std::find(have.begin(), have.end(), dl) != have.end()) continue;
    if ((st = vob_ver_add_labels(s->dvob, *dver, &dl, 1, 0, &r.ev)) != 0) {
      ERR(M_ADD_LABEL, *l, sver);
      return st;
    }
  }
  return 0;
}

int dup_branch(split_state* s, Item& it, VobRec& r, uint32_t sbranch, uint32_t from_dver, int mode,
               uint32_t* dbranch) {
  tbs_oid_t o, v0;
  uint32_t sv0 = 0, type = 0, dtype = 0;
  if (vob_obj_get_oid(it.vob, sbranch, &o) != 0 || vob_branch_get_ver(it.vob, sbranch, 0, &sv0) ||
      vob_obj_get_oid(it.vob, sv0, &v0) != 0) {
    ERR(M_OID, sbranch);
    return kFailed;
  }
  if (collect_hlinks(s, it.vob, sbranch) != 0) return kFailed;
  int created = 0, st = 0;
  if (mode == 1) {
    if (vob_obj_oid_to_dbid(s->dvob, &o, dbranch) != 0) st = kFailed;
  } else {
    if (vob_obj_get_type(it.vob, sbranch, &type) != 0) {
      ERR(M_TYPE_OF, sbranch);
      return kFailed;
    }
    if ((st = copy_type(s, it.vob, type, 14, &dtype)) != 0) return st;
    st = vob_dup_create_branch(s->dvob, &o, dtype, from_dver, &v0, &r.ev, &created, dbranch);
  }
  if (st != 0) {
    ERR(M_DUP_BRANCH, sbranch);
    return st;
  }
  if (s->cb.branch) s->cb.branch(s->user, it.vob, sbranch, created);
  if (mode == 0) return copy_attrs_triggers(s, r, it.vob, sbranch, *dbranch);
  return 0;
}

int dup_branch_versions(split_state* s, Item& it, VobRec& r, uint32_t sbranch, uint32_t dbranch,
                        int mode) {
  std::vector<uint32_t> vers;
  vob_cursor_h_t_struct* c = nullptr;
  for (;;) {
    uint32_t b[10];
    int n = 0;
    if (vob_branch_next_vers(it.vob, sbranch, &c, 10, b, &n) != 0) {
      ERR(M_NEXT_VERS, sbranch);
      return kFailed;
    }
    vers.insert(vers.end(), b, b + n);
    if (n == 0 || !c) break;
  }
  for (uint32_t v : vers) {
    uint32_t dv = 0;
    if (int st = dup_version(s, it, r, v, dbranch, mode, &dv)) return st;
    std::vector<uint32_t> subs;
    for (;;) {
      uint32_t b[10];
      int n = 0;
      if (vob_ver_next_sub_branches(it.vob, v, &c, 10, b, &n) != 0) {
        ERR(M_NEXT_SUBS, sbranch);
        return kFailed;
      }
      subs.insert(subs.end(), b, b + n);
      if (n == 0 || !c) break;
    }
    for (uint32_t sb : subs) {
      uint32_t db = 0;
      if (int st = dup_branch(s, it, r, sb, dv, mode, &db)) return st;
      if (int st = dup_branch_versions(s, it, r, sb, db, mode)) {
        ERR(M_DUP_VERS, sb);
        return st;
      }
    }
  }
  return 0;
}

// The checked-out version of the target directory in the view.
uint32_t target_ver(split_state* s) {
  uint32_t v = 0;
  if (vob_elem_get_ckout(s->dvob, s->ddir, s->tag, &v) != 0) v = 0;
  return v;
}

// An existing copy checked out in the view gets its checkouts undone
// before new versions go on its branches; the view's file is kept beside
// it as ".keep", so no work in it is lost.
int uncheckout_copy(split_state* s, Item& it, VobRec& r) {
  std::vector<uint32_t> cos;
  vob_cursor_h_t_struct* c = nullptr;
  uint32_t batch[16];
  int n = 0, st = 0;
  do {
    st = vob_elem_next_ckouts(s->dvob, it.dest, s->tag, &c, 16, batch, &n);
    if (st == 0) cos.insert(cos.end(), batch, batch + n);
  } while (st == 0 && c);
  if (c) vob_ob_cursor_close(s->dvob, &c);
  if (st != 0 || cos.empty()) return 0;
  char pname[kPath] = "";
  if (vob_obj_to_pname(s->dvob, it.dest, s->tag, sizeof pname, pname) != 0) {
    ERR(M_PNAME, it.dest);
    return kFailed;
  }
  for (uint32_t co : cos) {
    uint32_t branch = 0;
    vob_ob_end_reads();
    if (vob_ver_get_branch(s->dvob, co, &branch) != 0 ||
        vob_utl_uncheckout_srfm(s->dvob, pname, it.dest, branch, 0, 1, s->tag, &r.ev) != 0) {
      ERR(M_UNCHECKOUT, pname);
      return kFailed;
    }
  }
  return 0;
}

int dup_object(split_state* s, Item& it, int mode) {
  VobRec* r = rec_of(s, it);
  if (!r) return kFailed;
  tbs_oid_t o;
  if (vob_obj_get_oid(it.vob, it.dbid, &o) != 0) {
    ERR(M_OID, it.dbid);
    return kFailed;
  }
  it.oid = o;
  it.copied = true;
  const std::string oid = oid_text(o);
  if (relocation_link(s, it, *r) != 0) return kFailed;
  if (collect_hlinks(s, it.vob, it.dbid) != 0) return kFailed;
  uint32_t tdir = target_ver(s);
  int created = 0, st = 0;
  if (mode == 0) {
    if (it.mtype == kSlink) {
      char text[4096] = "";
      st = vob_slink_get_text(it.vob, it.dbid, sizeof text, text);
      if (st == 0)
        st = vob_dup_create_slink(s->dvob, &o, text, tdir, oid.c_str(), &r->ev, &created, &it.dest);
      if (st != 0) {
        ERR(M_CREATE_SLINK, it.dbid);
        return st;
      }
    } else {
      uint32_t type = 0, dtype = 0, main = 0, v0 = 0;
      tbs_oid_t mo, v0o;
      if (vob_obj_get_type(it.vob, it.dbid, &type) != 0) {
        ERR(M_TYPE_OF, it.dbid);
        return kFailed;
      }
      if ((st = copy_type(s, it.vob, type, 13, &dtype)) != 0) {
        ERR(M_DUP_TYPE, type);
        return st;
      }
      if (vob_elem_get_main_branch(it.vob, it.dbid, &main) != 0 ||
          vob_branch_get_ver(it.vob, main, 0, &v0) != 0 ||
          vob_obj_get_oid(it.vob, main, &mo) != 0 || vob_obj_get_oid(it.vob, v0, &v0o) != 0) {
        ERR(M_MAIN_BRANCH, it.dbid);
        return kFailed;
      }
      st = vob_dup_create_elem(s->dvob, &o, dtype, &mo, &v0o, tdir, oid.c_str(), &r->ev, &created,
                               &it.dest);
      if (st != 0) {
        ERR(M_CREATE_ELEM, it.dbid);
        return st;
      }
    }
  } else if (vob_obj_oid_to_dbid(s->dvob, &o, &it.dest) != 0) {
    ERR(M_DBID, oid.c_str());
    return kFailed;
  }
  split_selection_t v = view_of(it);
  if (s->cb.object) s->cb.object(s->user, &v, created);
  if (it.mtype == kSlink) return 0;
  if (!created && mode == 0) {
    uint32_t st1 = 0, dt = 0;
    char sn[256] = "", dn[256] = "";
    if (vob_obj_get_type(it.vob, it.dbid, &st1) != 0 || vob_obj_get_type(s->dvob, it.dest, &dt)) {
      ERR(M_TYPE_OF, it.dbid);
      return kFailed;
    }
    if (vob_obj_get_name(it.vob, st1, sizeof sn, sn) != 0 ||
        vob_obj_get_name(s->dvob, dt, sizeof dn, dn) != 0) {
      ERR(M_TYPE_NAME, st1);
      return kFailed;
    }
    auto f = s->types.find({it.vob, st1});
    if (f == s->types.end() || f->second != dt) {
      ERR(M_ELTYPE_DIFFERS, dn, sn);
      ERR(M_CHANGE_ELTYPE);
      it.skip = true;
      return 0;
    }
  }
  if (!created && mode == 0)
    if (int st2 = uncheckout_copy(s, it, *r)) return st2;
  if (mode == 0)
    if (int st2 = copy_attrs_triggers(s, *r, it.vob, it.dbid, it.dest)) return st2;
  uint32_t smain = 0, dmain = 0;
  if (vob_elem_get_main_branch(it.vob, it.dbid, &smain) != 0 ||
      vob_elem_get_main_branch(s->dvob, it.dest, &dmain) != 0) {
    ERR(M_MAIN_BRANCH, it.dbid);
    return kFailed;
  }
  if (collect_hlinks(s, it.vob, smain) != 0) return kFailed;
  if (s->cb.branch) s->cb.branch(s->user, it.vob, smain, created);
  if (mode == 0 && (st = copy_attrs_triggers(s, *r, it.vob, smain, dmain)) != 0) return st;
  // An element's branches and versions go in one change of the destination:
  // one commit for the element, not one a version.  A run stopped inside it
  // loses that element's versions only, which the next run copies again.
  // The walk of a copy made before (mode 1) only reads: no change for it.
  if (mode == 0 && vob_change_begin(s->dvob) != 0) {
    ERR(M_DUP_VERS, smain);
    return kFailed;
  }
  st = dup_branch_versions(s, it, *r, smain, dmain, mode);
  int ended = mode == 0 ? vob_change_end(s->dvob, st == 0) : 0;
  if (st == 0) st = ended;
  if (st != 0) {
    ERR(M_DUP_VERS, smain);
    return st;
  }
  if (mode == 0 && it.mtype == kFileElem &&
      (st = vob_dup_copy_ver_data(s->dvob, it.dest, it.vob, it.dbid)) != 0) {
    ERR(M_CONTAINERS, it.dbid);
    return st;
  }
  return 0;
}

// ---- the run's steps ----

std::string relocation_comment(split_state* s, vob_vob_h_t_struct* src) {
  char smount[kPath] = "", dmount[kPath] = "";
  tbs_oid_t sr{}, dr{};
  vob_ob_get_mount_dir_pname(src, sizeof smount, smount);
  vob_ob_get_mount_dir_pname(s->dvob, sizeof dmount, dmount);
  if (vob_ob_get_replica_oid(src, &sr) != 0) {
    ERR(M_REPLICA_OID, smount);
    return "";
  }
  if (vob_ob_get_replica_oid(s->dvob, &dr) != 0) {
    ERR(M_REPLICA_OID, dmount);
    return "";
  }
  return std::string("Relocation from ") + smount + " to " + dmount + ".\nVOB(" + oid_text(sr) +
         ") -> VOB(" + oid_text(dr) + ")";
}

int checkout_dir(const std::string& pname, const std::string& comment) {
  cmd_checkout_args_t a{};
  a.revision = CMD_CHECKOUT_ARGS_REVISION;
  a.area = stg_create_area(1024);
  std::string p = pname;
  char* vec[1] = {p.data()};
  a.pnames = {vec, 1};
  a.reserved = 1;
  a.nwarn = 1;
  std::string c = comment;
  a.comment.mode = CMD_COMMENT_TEXT;
  a.comment.text = c.data();
  int st = cmd_checkout(&a);
  stg_delete_area(&a.area);
  return st;
}

int checkin_dir(const std::string& pname) {
  cmd_checkin_args_t a{};
  a.revision = CMD_CHECKIN_ARGS_REVISION;
  a.area = stg_create_area(1024);
  std::string p = pname;
  char* vec[1] = {p.data()};
  a.pnames = {vec, 1};
  a.identical = 1;
  a.comment.mode = CMD_COMMENT_NONE;
  int st = cmd_checkin(&a);
  stg_delete_area(&a.area);
  return st;
}

// Whether the directory element holding pname is checked out in the view.
bool dir_checked_out(split_state* s, const std::string& pname, vob_vob_h_t_struct** vob,
                     uint32_t* elem, uint32_t* ver) {
  if (vob_resolve_nsdir(pname.c_str(), 0, vob, elem) != 0) return false;
  return vob_elem_get_ckout(*vob, *elem, s->tag, ver) == 0;
}

int prepare_dirs(split_state* s) {
  for (auto& p : s->items) {
    if (!p->operand || !p->takes_part()) continue;
    std::string dir = parent_of(p->src);
    vob_vob_h_t_struct* v = nullptr;
    uint32_t elem = 0, ver = 0;
    if (vob_resolve_nsdir(dir.c_str(), 0, &v, &elem) != 0) {
      ERR(M_WRITABLE, 0);
      return kFailed;
    }
    if (vob_elem_get_ckout(v, elem, s->tag, &ver) != 0) {
      if (vob_elem_get_view_version(v, elem, s->tag, 0, &ver) == 0 && s->scanned.count({v, ver}))
        continue;  // a directory that moves itself
      if (checkout_dir(dir, s->vobs[p->vob].comment) != 0) {
        ERR(M_WRITABLE, elem);
        return kFailed;
      }
    }
    auto& list = s->vobs[p->vob].checkins;
    if (std::find(list.begin(), list.end(), dir) == list.end()) list.push_back(dir);
  }
  return 0;
}

// The lock of an object is the relocation's own when its last lock event
// carries the relocation comment and this user.
int lock_is_ours(vob_vob_h_t_struct* vob, uint32_t obj, const std::string& comment, bool* ours) {
  *ours = false;
  vob_cursor_h_t_struct* c = nullptr;
  for (;;) {
    vob_event_rec_t e[10];
    int n = 0;
    if (vob_obj_next_events(vob, obj, &c, 10, e, &n) != 0) {
      ERR(M_LOCK_EVENT, obj);
      return kFailed;
    }
    for (int i = 0; i < n; i++) {
      if (e[i].kind != VOB_EVKIND_LOCK) continue;
      if (c) vob_ob_cursor_close(vob, &c);
      stg_area_t area = stg_create_area(1024);
      vob_event_t info{};
      int st = vob_event_get_info(vob, e[i].event, area, &info);
      if (st == 0)
        *ours = info.comment && strstr(info.comment, comment.c_str()) && info.login &&
                login() == info.login;
      stg_delete_area(&area);
      if (st != 0) ERR(M_LOCK_EVENT, obj);
      return st;
    }
    if (n == 0 || !c) break;
  }
  ERR(M_LOCK_EVENT, obj);
  return kFailed;
}

// A step of in_batches whose change call failed inside a batch: the
// batch's change is gone.
constexpr int kDropped = -1;
constexpr int kBatchObjects = 256;

// Runs step(i, batched) for i in [0, n): the steps of one repository go in
// changes of up to kBatchObjects, one write and sync for many, their
// messages held until the change is written (cmd__run_batches).  vob_of(i)
// names the repository step i changes.  A step answers 0, kDropped
// (batched only: a change call failed, so nothing of the batch stays) or a
// status that ends the run once its messages are said.  Every line and
// every change is as if each step had been its own change.
template <class VobOf, class Step>
int in_batches(size_t n, VobOf vob_of, Step step) {
  vob_vob_h_t_struct* open = nullptr;  // the batch's repository, its change begun
  int status = 0;                      // what ended the run
  cmd__batch_steps steps;
  steps.may_batch = [] { return true; };
  steps.begin = [&] { open = nullptr; };
  steps.one = [&](int k, bool in_batch) {
    if (in_batch) {
      vob_vob_h_t_struct* v = vob_of(size_t(k));
      if (!open) {
        if (vob_change_begin(v) != 0) return cmd__one_result::not_in_batch;
        open = v;
      } else if (v != open) {
        return cmd__one_result::not_in_batch;
      }
    }
    const int st = step(size_t(k), in_batch);
    if (st == kDropped) return cmd__one_result::change_failed;
    if (st != 0) {
      status = st;
      return cmd__one_result::aborted;
    }
    return cmd__one_result::ok;
  };
  steps.end = [&](bool keep) {
    if (!open) return true;
    const int st = vob_change_end(open, keep ? 1 : 0);
    open = nullptr;
    return st == 0;
  };
  bool failed = false;
  return cmd__run_batches(int(n), kBatchObjects, steps, &failed) ? 0 : status;
}

int lock_items(split_state* s) {
  std::vector<Item*> items;
  for (auto& p : s->items)
    if (p->takes_part() && p->mtype != kSlink) items.push_back(p.get());
  auto step = [&](size_t i, bool batched) -> int {
    Item* p = items[i];
    VobRec* r = rec_of(s, *p);
    if (!r) return kFailed;
    vob_lock_info_t li{};
    int ls = vob_obj_get_lock(p->vob, p->dbid, 0, 0, &li);
    if (ls != 0 && ls != 1002) {
      ERR(M_GET_LOCK, p->dbid);
      return kFailed;
    }
    bool locked = ls == 0 && li.locked;
    if (ls == 0) vob_ob_free_lock_info(p->vob, &li);
    split_selection_t v = view_of(*p);
    if (!locked) {
      if (vob_obj_lock(p->vob, p->dbid, 0, nullptr, 0, &r->ev) != 0) {
        if (batched) return kDropped;
        ERR(M_LOCK, p->dbid);
        return kFailed;
      }
      if (s->cb.lock) s->cb.lock(s->user, &v, 1);
      return 0;
    }
    bool ours = false;
    if (int st = lock_is_ours(p->vob, p->dbid, r->comment, &ours)) return st;
    if (!ours) {
      ERR(M_LOCKED_OTHER, p->name.c_str());
      return kFailed;
    }
    if (s->cb.lock) s->cb.lock(s->user, &v, 0);
    return 0;
  };
  return in_batches(
      items.size(), [&](size_t i) { return items[i]->vob; }, step);
}

// Copied files whose cached cleartexts are dropped together.
constexpr size_t kDropFiles = 64;

// While held, the storage files the source repositories drop go behind
// the caller; all are gone when it ends.
struct litter_hold {
  std::vector<vob_vob_h_t_struct*> vobs;
  explicit litter_hold(std::vector<vob_vob_h_t_struct*> v) : vobs(std::move(v)) {
    for (auto* h : vobs) vob_litter_hold(h, 1);
  }
  ~litter_hold() {
    for (auto* h : vobs) vob_litter_hold(h, 0);
  }
  litter_hold(const litter_hold&) = delete;
  litter_hold& operator=(const litter_hold&) = delete;
};

int duplicate(split_state* s, bool* all_existed) {
  *all_existed = true;
  // Moved files' cached cleartexts go once they are copied, a few dozen
  // files at a time, while the next ones are: their sources only wait for
  // removal, and a read would make them again.  So a stopped run has
  // dropped most of its part already.  An update leaves its sources in
  // place, with their cache.
  std::optional<litter_hold> hold;
  if (!s->update) hold.emplace(s->vob_order);
  std::map<vob_vob_h_t_struct*, std::vector<uint32_t>> copied;
  auto drop = [&](vob_vob_h_t_struct* v) {
    std::vector<uint32_t>& e = copied[v];
    if (!e.empty()) vob_dup_drop_cleartexts(v, e.data(), static_cast<int>(e.size()));
    e.clear();
  };
  auto dup = [&](Item& it, int mode) {
    int st = dup_object(s, it, mode);
    if (st != 0) ERR(M_DUP_OBJECT, it.name.c_str());
    if (st == 0 && mode == 0 && !s->update && it.mtype == kFileElem && !it.skip) {
      copied[it.vob].push_back(it.dbid);
      if (copied[it.vob].size() >= kDropFiles) drop(it.vob);
    }
    return st;
  };
  auto copy_all = [&]() -> int {
    if (s->update) {
      *all_existed = false;
      for (auto& p : s->items)
        if (p->takes_part())
          if (int st = dup(*p, 0)) return st;
      return 0;
    }
    // Items that exist were copied by a run that stopped: walk them, and
    // complete in full the last one it reached.
    Item* prev = nullptr;
    bool fresh = false;
    for (auto& p : s->items) {
      if (!p->takes_part()) continue;
      if (fresh) {
        if (int st = dup(*p, 0)) return st;
        continue;
      }
      uint32_t d = 0;
      bool exists = false;
      if (int st = dest_of(s, p->vob, p->dbid, &d, &exists)) return st;
      if (exists) {
        if (prev)
          if (int st = dup(*prev, 1)) return st;
        prev = p.get();
        continue;
      }
      *all_existed = false;
      fresh = true;
      if (prev)
        if (int st = dup(*prev, 0)) return st;
      if (int st = dup(*p, 0)) return st;
    }
    if (!fresh && prev)
      if (int st = dup(*prev, 0)) return st;
    return 0;
  };
  const int st = copy_all();
  for (auto& [v, e] : copied) drop(v);
  return st;
}

// Catalogs obj under name in the destination directory version, a numbered
// name when the name is another object's; the name used.
int catalog_as(split_state* s, uint32_t dirver, const std::string& name, uint32_t obj,
               int need_ckout, int max, std::string* used) {
  VobRec& r = s->vobs[s->vob_order.front()];
  std::string try_name = name;
  for (int n = 0;; n++) {
    if (n > 0) try_name = name + "." + std::to_string(n);
    uint32_t there = 0;
    int st = vob_nsdir_lookup_obj(s->dvob, dirver, try_name.c_str(), &there);
    if (st == 0 && there == obj) break;
    if (st == 0 && there) {
      if (max && n >= max) {
        ERR(M_NO_NAME, try_name.c_str());
        return kFailed;
      }
      continue;
    }
    if (n > 0) WARN(M_CATALOG_BLOCKED, name.c_str(), try_name.c_str());
    if (vob_nsdir_catalog_obj_ext(s->dvob, dirver, try_name.c_str(), obj, need_ckout, &r.ev)) {
      ERR(M_CATALOG, obj, dirver);
      return kFailed;
    }
    break;
  }
  *used = try_name;
  return 0;
}

// Steps of the destination in changes of up to kBatchSteps: one commit for
// many small steps.  Used only where a failure ends the run, so a dropped
// change is redone by the next run like any step not reached.
constexpr int kBatchSteps = 256;
struct dest_batch {
  vob_vob_h_t_struct* vob;
  bool open = false;
  int steps = 0;
  explicit dest_batch(vob_vob_h_t_struct* v) : vob(v) {}
  ~dest_batch() { close(0); }
  int next() {
    if (open && ++steps >= kBatchSteps)
      if (int st = close(1)) return st;
    if (!open) {
      if (vob_change_begin(vob) != 0) return kFailed;
      open = true;
      steps = 0;
    }
    return 0;
  }
  int close(int keep) {
    if (!open) return 0;
    open = false;
    return vob_change_end(vob, keep);
  }
};

int catalog_items(split_state* s) {
  uint32_t tdir = target_ver(s);
  dest_batch batch(s->dvob);
  // The names in each source directory version, by object, read once: this
  // step changes only the destination.
  std::map<DirKey, std::map<uint32_t, std::vector<std::string>>> listed;
  auto names_in = [&](vob_vob_h_t_struct* vob, uint32_t sdv,
                      const std::map<uint32_t, std::vector<std::string>>** out) {
    auto at = listed.find({vob, sdv});
    if (at == listed.end()) {
      std::vector<std::pair<std::string, uint32_t>> ents;
      if (entries_of(vob, sdv, &ents) != 0) return kFailed;
      at = listed.emplace(DirKey{vob, sdv}, std::map<uint32_t, std::vector<std::string>>{}).first;
      for (auto& e : ents) at->second[e.second].push_back(std::move(e.first));
    }
    *out = &at->second;
    return 0;
  };
  for (auto& p : s->items) {
    if (!p->takes_part() || !p->dest) continue;
    if (int st = batch.next()) return st;
    std::vector<uint32_t> ps;
    if (parents_of(p->vob, p->dbid, &ps) != 0) return kFailed;
    for (uint32_t sdv : ps) {
      if (!s->scanned.count({p->vob, sdv})) continue;
      uint32_t ddv = 0;
      if (int st = dest_of(s, p->vob, sdv, &ddv, nullptr)) return st;
      if (!ddv) continue;
      const std::map<uint32_t, std::vector<std::string>>* names = nullptr;
      if (names_in(p->vob, sdv, &names) != 0) return kFailed;
      auto mine = names->find(p->dbid);
      if (mine == names->end()) continue;
      for (const auto& name : mine->second) {
        std::string used;
        if (int st = catalog_as(s, ddv, name, p->dest, 0, 0, &used)) return st;
        if (s->cb.catalog) s->cb.catalog(s->user, s->dvob, ddv, 0, used.c_str(), nullptr);
      }
    }
    if (p->operand) {
      std::string used;
      if (int st = catalog_as(s, tdir, leaf_of(p->src), p->dest, 1, kMaxRenames, &used)) return st;
      p->dest_rel = used;
      if (s->cb.catalog) s->cb.catalog(s->user, s->dvob, tdir, 0, used.c_str(), nullptr);
    }
  }
  // The temporary names under the objects' OIDs go.
  for (auto& p : s->items) {
    if (!p->copied) continue;
    if (int st = batch.next()) return st;
    uint32_t there = 0;
    const std::string oid = oid_text(p->oid);
    if (vob_nsdir_lookup_obj(s->dvob, tdir, oid.c_str(), &there) == 0 && there &&
        vob_nsdir_uncatalog_obj_ext(s->dvob, tdir, oid.c_str(), 1, &s->vobs[p->vob].ev) != 0) {
      ERR(M_UNCATALOG, oid.c_str(), tdir);
      return kFailed;
    }
  }
  return batch.close(1);
}

// A link text from directory dir to target, both as the view names them.
std::string link_text(const std::string& dir, const std::string& target) {
  namespace fs = std::filesystem;
  std::string rel = fs::path(target)
                        .lexically_normal()
                        .lexically_relative(fs::path(dir).lexically_normal())
                        .string();
  return rel.empty() ? target : rel;
}

// The links that replace one object's names in a walk over the directory
// versions naming it.  A name whose text is the previous link's becomes a
// further name of that link, so the versions of one directory share one
// link; the caller hears of each name once per directory, not per version.
struct LinkWalk {
  split_state* s;
  vob_vob_h_t_struct* vob;  // where the names are
  VobRec& r;
  uint32_t link = 0;
  std::string text;
  std::set<std::pair<uint32_t, std::string>> told;  // (directory element, name)

  LinkWalk(split_state* st, vob_vob_h_t_struct* v, VobRec& rec) : s(st), vob(v), r(rec) {}

  // Names obj's entry name in dirver by a link with text; *made when the
  // link is a new one.
  int name(uint32_t dirver, const std::string& entry, uint32_t obj, const std::string& t,
           bool* made) {
    *made = !link || t != text;
    int st = *made ? vob_slink_create_cat_update_ext(vob, dirver, entry.c_str(), t.c_str(), 0,
                                                     &r.ev, &link)
                   : vob_nsdir_catalog_obj_ext(vob, dirver, entry.c_str(), link, 0, &r.ev);
    if (st != 0) {
      ERR(M_CATALOG, obj, dirver);
      return kFailed;
    }
    text = t;
    uint32_t elem = 0;
    if (vob_ver_get_elem(vob, dirver, &elem) != 0) elem = dirver;
    if (s->cb.catalog && told.insert({elem, entry}).second)
      s->cb.catalog(s->user, vob, dirver, 1, entry.c_str(), t.c_str());
    return 0;
  }
};

// The moved objects are still named by directory versions that stay (older
// versions of an operand's directory, other directories): those names
// become relative symbolic links to the new place.
int leave_links(split_state* s) {
  for (auto& p : s->items) {
    if (!p->takes_part() || !p->dest) continue;
    LinkWalk w(s, p->vob, s->vobs[p->vob]);
    std::vector<uint32_t> ps;
    if (parents_of(p->vob, p->dbid, &ps) != 0) return kFailed;
    std::string target = s->target_true + "/" + p->dest_rel;
    for (uint32_t sdv : ps) {
      if (s->scanned.count({p->vob, sdv})) continue;
      if (vob_nsdir_check_writable(p->vob, sdv) == 0) continue;  // loses the name at removal
      std::vector<std::pair<std::string, uint32_t>> ents;
      if (entries_of(p->vob, sdv, &ents) != 0) return kFailed;
      std::string dir = dir_pname(s, p->vob, sdv);
      std::string text = link_text(dir, target);
      if (text == target) WARN(M_SLINK_TEXT, p->dbid, text.c_str());
      for (auto& e : ents) {
        if (e.second != p->dbid) continue;
        if (vob_nsdir_uncatalog_obj_ext(p->vob, sdv, e.first.c_str(), 0, &w.r.ev) != 0) {
          ERR(M_UNCATALOG, e.first.c_str(), sdv);
          return kFailed;
        }
        bool made = false;
        if (int st = w.name(sdv, e.first, p->dbid, text, &made)) return st;
        if (made) record_hyperslink(s, p->vob, w.link, s->dvob, p->dest);
      }
    }
  }
  return 0;
}

// A border object that stays behind keeps its names in the moved
// directories' copies as relative links back to where it is.
int link_back(split_state* s) {
  for (auto& p : s->items) {
    if (p->skip || !p->border || p->confirmed) continue;
    LinkWalk w(s, s->dvob, s->vobs[p->vob]);
    char here[kPath] = "";
    if (vob_obj_to_pname(p->vob, p->dbid, s->tag, sizeof here, here) != 0) {
      ERR(M_PNAME, p->dbid);
      return kFailed;
    }
    std::vector<uint32_t> ps;
    if (parents_of(p->vob, p->dbid, &ps) != 0) return kFailed;
    for (uint32_t sdv : ps) {
      if (!s->scanned.count({p->vob, sdv})) continue;
      uint32_t ddv = 0, delem = 0;
      if (int st = dest_of(s, p->vob, sdv, &ddv, nullptr)) return st;
      if (!ddv || vob_ver_get_elem(p->vob, sdv, &delem) != 0) continue;
      auto f = s->index.find({p->vob, delem});
      if (f == s->index.end()) continue;
      std::string dir = s->target_true + "/" + s->items[f->second]->dest_rel;
      std::string text = link_text(dir, here);
      if (text == here) WARN(M_SLINK_TEXT, p->dbid, text.c_str());
      std::vector<std::pair<std::string, uint32_t>> ents;
      if (entries_of(p->vob, sdv, &ents) != 0) return kFailed;
      for (auto& e : ents) {
        if (e.second != p->dbid) continue;
        uint32_t there = 0;
        if (vob_nsdir_lookup_obj(s->dvob, ddv, e.first.c_str(), &there) == 0 && there) continue;
        bool made = false;
        if (int st = w.name(ddv, e.first, p->dbid, text, &made)) return st;
        if (made) record_hyperslink(s, s->dvob, w.link, p->vob, p->dbid);
      }
    }
  }
  return 0;
}

int remove_items(split_state* s) {
  // First pass: each object's intent, then its unlock.  The unlocks wait
  // for the intents of their batch; an unlock that fails is let be, as on
  // its own.
  std::vector<Item*> unlocks;
  auto unlock = [&]() {
    in_batches(
        unlocks.size(), [&](size_t i) { return unlocks[i]->vob; },
        [&](size_t i, bool batched) -> int {
          Item* p = unlocks[i];
          int st = vob_obj_unlock(p->vob, p->dbid, &s->vobs[p->vob].ev);
          return st != 0 && batched ? kDropped : 0;
        });
    unlocks.clear();
  };
  for (auto& p : s->items) {
    if (!p->takes_part()) continue;
    split_selection_t v = view_of(*p);
    if (s->cb.removal && s->cb.removal(s->user, &v, 1, 0) != 0) {
      unlock();
      return kFailed;
    }
    if (p->mtype != kSlink) unlocks.push_back(p.get());
    if (unlocks.size() >= static_cast<size_t>(kBatchObjects)) unlock();
  }
  unlock();
  // Every intent is said before the first object goes.
  if (s->cb.removal && s->cb.removal(s->user, nullptr, 1, 0) != 0) return kFailed;
  // The hyperlinks recreated on the copies go with the originals, so none
  // is left naming an object that is gone.
  for (auto& h : s->hlinks) {
    if (!h.moved) continue;
    VobRec& r = s->vobs.count(h.from_vob) ? s->vobs[h.from_vob] : s->vobs[h.to_vob];
    vob_hlink_hlinkh_delete(h.type_vob, h.handle, s->tag, &r.ev);
  }
  // Second pass, in reverse order, in batches: a failed removal drops its
  // batch, which is done again up to it; it then fails on its own and the
  // pass goes on.
  std::vector<Item*> gone;
  for (auto it = s->items.rbegin(); it != s->items.rend(); ++it)
    if ((*it)->takes_part()) gone.push_back(it->get());
  // A batch's storage files go while the next batch is removed; all are
  // gone before the pass ends.
  litter_hold hold(s->vob_order);
  // Each batch's change alters a few thousand pages, which the page cache
  // then holds.
  struct removal_pages {
    removal_pages() { vob_ob_removal_pages(1); }
    ~removal_pages() { vob_ob_removal_pages(0); }
    removal_pages(const removal_pages&) = delete;
    removal_pages& operator=(const removal_pages&) = delete;
  } pages;
  auto step = [&](size_t i, bool batched) -> int {
    Item& p = *gone[i];
    bool failed = false;
    if (p.mtype == kDirElem || p.mtype == kFileElem) {
      // The name the selection found it under spares a search of that
      // directory version's entries (checked by the repository first).
      failed = vob_elem_delete_at(p.vob, p.dbid, p.in_dir, p.in_dir ? p.in_name.c_str() : nullptr,
                                  &s->vobs[p.vob].ev) != 0;
      if (failed && batched) return kDropped;
    } else if (p.mtype == kSlink) {
      failed = vob_dup_remove_slink(p.vob, p.dbid, &s->vobs[p.vob].ev) != 0;
      if (failed && batched) return kDropped;
    } else {
      ERR(M_REMOVE_KIND, vob_utl_mtype_to_str(p.mtype));
      failed = true;
    }
    split_selection_t v = view_of(p);
    if (s->cb.removal && s->cb.removal(s->user, &v, 0, failed) != 0) return kFailed;
    return 0;
  };
  return in_batches(
      gone.size(), [&](size_t i) { return gone[i]->vob; }, step);
}

int run(split_state* s) {
  // 1. Mastership.
  bool refused = false;
  for (auto& p : s->items) {
    if (!p->takes_part()) continue;
    uint32_t master = 0, local = 0;
    if (vob_obj_get_master(p->vob, p->dbid, 0, &master) != 0) {
      ERR(M_GET_MASTER, p->dbid);
      return kFailed;
    }
    if (vob_ob_get_wk_obj(p->vob, VOB_WKOBJ_THIS_REPLICA, &local) != 0) {
      ERR(M_WK_OBJ, p->name.c_str());
      return kFailed;
    }
    if (master == local) continue;
    if (s->update) {
      WARN(M_NOT_MASTERED, p->name.c_str());
      WARN(M_NOT_MASTERED_ALL);
      WARN(M_UPDATE_SKIP);
      p->skip = true;
    } else {
      ERR(M_NOT_MASTERED, p->name.c_str());
      refused = true;
    }
  }
  if (refused) {
    ERR(M_NOT_MASTERED_ALL);
    return kFailed;
  }
  // 2. and 3. The directories that lose an operand; no source is the
  // destination.
  for (auto* v : s->vob_order)
    if (v == s->dvob) {
      ERR(M_SAME_VOB);
      return kFailed;
    }
  if (!s->update)
    if (int st = prepare_dirs(s)) return st;
  // 4. The target directory.
  vob_vob_h_t_struct* tv = nullptr;
  uint32_t te = 0, tver = 0;
  if (!dir_checked_out(s, s->target_true, &tv, &te, &tver)) {
    if (checkout_dir(s->target_true, s->vobs[s->vob_order.back()].comment) != 0) {
      ERR(M_WRITABLE, te);
      return kFailed;
    }
  }
  s->target_checkins.push_back(s->target_true);
  // 5. to 11.
  if (!s->update)
    if (int st = lock_items(s)) return st;
  bool all_existed = false;
  if (int st = duplicate(s, &all_existed)) return st;
  if (catalog_items(s) != 0) {
    ERR(M_DUP_CATALOGS);
    return kFailed;
  }
  if (!s->update) {
    if (leave_links(s) != 0 || link_back(s) != 0) {
      ERR(M_DUP_CATALOGS);
      return kFailed;
    }
    if (s->cb.log)
      for (auto& h : s->slinks) s->cb.log(s->user, &h);
  }
  if (dup_hlinks(s, s->update || all_existed) != 0) {
    ERR(M_DUP_HLINKS);
    return kFailed;
  }
  if (!s->update) {
    if (remove_items(s) != 0) {
      ERR(M_REMOVE);
      return kFailed;
    }
  }
  // 12. Check-ins, the target directory last.
  bool failed = false;
  for (auto* v : s->vob_order)
    for (auto& d : s->vobs[v].checkins)
      if (checkin_dir(d) != 0) failed = true;
  for (auto& d : s->target_checkins)
    if (checkin_dir(d) != 0) failed = true;
  if (failed) {
    ERR(M_CHECKINS);
    return kFailed;
  }
  return 0;
}

}  // namespace

int split_create(const char* const* operands, int count, const char* target,
                 const split_callbacks_t* callbacks, void* user, int update, split_state** out) {
  *out = nullptr;
  auto s = std::make_unique<split_state>();
  if (callbacks) s->cb = *callbacks;
  s->user = user;
  s->update = update != 0;
  char real[PATH_MAX];
  if (!realpath(target, real)) {
    ERR(M_TRUE_PATH, target);
    return kFailed;
  }
  s->target = target;
  s->target_true = real;
  if (cmd_utl_get_view_tag(target, 1, sizeof s->tag, s->tag) != 0) return kFailed;
  uint32_t cwd_elem = 0;
  if (vob_resolve_nsdir(".", 0, &s->cwd_vob, &cwd_elem) == 0) s->cwd = cwd_elem;
  bool failed = false;
  for (int i = 0; i < count; i++) {
    const char* op = operands[i];
    if (!realpath(op, real)) {
      ERR(M_TRUE_PATH, op);
      return kFailed;
    }
    s->operands.push_back(real);
    char tag[kTag] = "";
    cmd_utl_get_view_tag(op, 1, sizeof tag, tag);
    if (strcmp(tag, s->tag) != 0) {
      ERR(M_SAME_VIEW);
      failed = true;
      continue;
    }
    vob_vob_h_t_struct* v = nullptr;
    uint32_t obj = 0, elem = 0, lost = 0, root = 0;
    vob_mtype_t kind = 0;
    char rp[kPath] = "";
    if (cmd_resolve_obj_long(op, 0, 0, &v, &obj, &elem, &kind, sizeof rp, rp) != 0) {
      failed = true;
      continue;
    }
    uint32_t id = elem ? elem : obj;
    vob_ob_get_wk_obj(v, VOB_WKOBJ_LOST_FOUND, &lost);
    vob_ob_get_wk_obj(v, VOB_WKOBJ_ROOT_DIR, &root);
    if (id == lost) {
      ERR(M_LOST_FOUND, op);
      failed = true;
    } else if (!s->update && id == root) {
      ERR(M_ROOT, op);
      failed = true;
    } else if (v == s->cwd_vob && id == s->cwd) {
      ERR(M_CWD, op);
      failed = true;
    }
    // A name already taken in the target directory must be this object.
    std::string there = s->target_true + "/" + leaf_of(real);
    struct stat sb;
    if (lstat(there.c_str(), &sb) == 0) {
      vob_vob_h_t_struct* tv = nullptr;
      uint32_t tobj = 0, telem = 0;
      vob_mtype_t tk = 0;
      tbs_oid_t a{}, b{};
      bool same =
          cmd_resolve_obj_long(there.c_str(), 1, 0, &tv, &tobj, &telem, &tk, sizeof rp, rp) == 0 &&
          vob_obj_get_oid(v, id, &a) == 0 && vob_obj_get_oid(tv, telem ? telem : tobj, &b) == 0 &&
          oid_text(a) == oid_text(b);
      if (!same) {
        ERR(M_EXISTS, op);
        failed = true;
      }
    }
  }
  if (failed) return kFailed;
  if (int st = vob_resolve_nsdir(target, 0, &s->dvob, &s->ddir)) return st;
  *out = s.release();
  return 0;
}

int split_select(split_state* s) {
  for (const auto& op : s->operands) {
    vob_vob_h_t_struct* v = nullptr;
    uint32_t obj = 0, elem = 0;
    vob_mtype_t kind = 0;
    char rp[kPath] = "";
    if (cmd_resolve_obj_long(op.c_str(), 0, 0, &v, &obj, &elem, &kind, sizeof rp, rp) != 0) {
      ERR(M_SELECT, op.c_str());
      return kFailed;
    }
    if (!s->vobs.count(v)) {
      VobRec& r = s->vobs[v];
      s->vob_order.push_back(v);
      r.comment = relocation_comment(s, v);
      if (r.comment.empty()) return kFailed;
      if (vob_event_info_get_curr(v, nullptr, &r.ev) != 0) {
        ERR(M_EVENT);
        return kFailed;
      }
      r.ev.comment = r.comment.data();
    }
    uint32_t id = 0;
    vob_mtype_t m = 0;
    if (kind == kSlink) {
      id = obj;
      m = kSlink;
    } else if (elem) {
      id = elem;
      if (vob_obj_get_mtype(v, elem, &m) != 0) return kFailed;
    }
    if (m != kDirElem && m != kFileElem && m != kSlink) {
      ERR(M_NOT_SELECTABLE, vob_utl_mtype_to_str(kind), op.c_str());
      return kNotSelectable;
    }
    std::string leaf = leaf_of(op);
    size_t k = add_item(s, v, id, m, leaf, op, leaf);
    Item& it = *s->items[k];
    it.operand = true;
    if (!selectable(s, v, id, op)) {
      ERR(M_SELECT, op.c_str());
      return kFailed;
    }
    it.confirmed = true;
  }
  if (complete(s) != 0) {
    ERR(M_COMPLETE);
    return kFailed;
  }
  return 0;
}

int split_next_item(split_state* s, int* index, split_selection_t* sel) {
  if (*index < 0 || static_cast<size_t>(*index) >= s->items.size()) {
    *index = 0;
    return 0;
  }
  *sel = view_of(*s->items[static_cast<size_t>(*index)]);
  ++*index;
  return 0;
}

int split_include_item(split_state* s, int index) {
  if (index < 0 || static_cast<size_t>(index) >= s->items.size()) return kFailed;
  Item& it = *s->items[static_cast<size_t>(index)];
  if (!it.border) {
    ERR(M_SELECT, it.name.c_str());
    return 1002;
  }
  if (!selectable(s, it.vob, it.dbid, it.src)) {
    ERR(M_SELECT, it.name.c_str());
    return kFailed;
  }
  it.confirmed = true;
  if (int st = complete(s)) {
    ERR(M_COMPLETE);
    return st;
  }
  return 0;
}

int split_relocate(split_state* s) {
  int st = run(s);
  if (st != 0 || s->update) return st;
  // The copy area follows: each operand's loaded copy moves to its new
  // name, so the view shows it there before the next update.
  for (auto& p : s->items) {
    if (!p->operand || !p->takes_part()) continue;
    std::string to = s->target_true + "/" + p->dest_rel;
    if (ws_loaded_rename(p->src.c_str(), to.c_str()) != 0 && imsg_should_trace("cmd_relocate"))
      imsg_print(IMSG_TRACE, nullptr, -1, "copy area not updated: %s\n", view_last_error());
  }
  return 0;
}

void split_destroy(split_state** s) {
  if (!s) return;
  delete *s;
  *s = nullptr;
}
