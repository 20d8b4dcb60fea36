// sumui_import_dir.cpp - the import of a repository's top-level directory
// as a component: the registry's view and repository tags, the root's
// directories as the chosen view shows them, the checks of each choice and
// the component made at the end.
//
// Directory batches of the view library (view/view.h) are read here:
//   off  size
//    16    16  cataloged object OID (the element)
//    32     4  meta-type (2 directory element; 3 a directory version)
//    56     2  name length N
//    58   N+1  name and NUL; the record is (N + 62) rounded down to 4 long
#include "sum/sumui_import_dir.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/bytes.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_version.h"
#include "sum/sum_vob_object.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"
#include "xdr2/rgy.h"

namespace {

constexpr int32_t kViewBatch = 50;  // view tags read from the registry per call
constexpr int32_t kVobBatch = 20;   // repository tags per call
constexpr size_t kTagSize = 1024;
constexpr size_t kDirChunk = 8192;  // bytes of directory entries per call
constexpr size_t kOffOid = 16, kOffMtype = 32, kOffNameLen = 56, kOffName = VIEW_DIRENT_FIXED;

const imsg_catalog_t* cat() {
  return _sumui_foundation_sum_msg_table_adr();
}

// The names sorted ascending into out, which is emptied first.
void sort_into(std::vector<SUM_String>& names, SUM_StringList& out) {
  std::sort(names.begin(), names.end(),
            [](const SUM_String& a, const SUM_String& b) { return a < b; });
  out.clear();
  for (const SUM_String& n : names) out.append(n);
}

// Field `field` of every entry of the registry class, read `batch` at a
// time; 0, or the registry's failure.
int32_t registry_names(int32_t cls, int32_t batch, std::vector<SUM_String>& out) {
  const char* region = nullptr;
  rgy_get_default_region(&region);
  std::string reg = region ? region : "";
  rgy_cursor_t cursor = 0;
  std::vector<rgy_entry_t> entries(static_cast<size_t>(batch));
  for (;;) {
    int32_t n = 0;
    int32_t st = rgy_get_entry(cls, nullptr, reg.c_str(), &cursor, batch, entries.data(), &n);
    if (st == RGY_ST_NOT_FOUND) break;
    if (st != 0) {
      if (cursor) rgy_close_cursor(&cursor);
      return st;
    }
    for (int32_t i = 0; i < n; i++) {
      char name[kTagSize];
      if (rgy_getstring_from_entry(entries[static_cast<size_t>(i)], RGY_F_NAME, sizeof name,
                                   name) == 0)
        out.push_back(name);
      rgy_delete_entry(&entries[static_cast<size_t>(i)]);
    }
    if (n == 0 || cursor == 0) break;
  }
  return 0;
}

// Whether the repository is itself a component: its root directory is a
// component's root.
int is_componentized(const SUM_Vob& vob, int& answer) {
  answer = 0;
  unsigned type = 0, root = 0;
  // A repository that never held a component root lacks the link type.
  if (vob.wk_obj(VOB_WKOBJ_HLTYPE_COMP_ROOT, type) != 0) return 0;
  int st = vob.wk_obj(VOB_WKOBJ_ROOT_DIR, root);
  if (st == 0) st = SUM_VobObject(vob, root).has_hyperlink(VOB_WKOBJ_HLTYPE_COMP_ROOT, 0, answer);
  return st;
}

bool leading_slash(const SUM_String& s) {
  return s[0] == '/' || s[0] == '\\';
}

}  // namespace

sumui_import_dir::sumui_import_dir() : redirector(std::make_unique<SUM_ImsgRedirector>()) {}

sumui_import_dir::~sumui_import_dir() {
  if (view_handle) view_free_handle(view_handle);
}

void sumui_import_dir::set_view_tag(SUM_String tag) {
  view_tag = tag;
  view_ok = 0;
  dirs.clear();
  dirs_loaded = 0;
  dir_name.Empty();
}

void sumui_import_dir::set_vob_tag(SUM_String tag) {
  vob_tag = tag;
  vob_ok = 0;
  dirs.clear();
  dirs_loaded = 0;
  dir_name.Empty();
}

int sumui_import_dir::can_be_ok() const {
  return !view_tag.IsEmpty() && !vob_tag.IsEmpty() && !dir_name.IsEmpty() && !comp_name.IsEmpty()
             ? 1
             : 0;
}

void sumui_import_dir::say(int index, const SUM_String& argument) {
  error_message(cat(), index, redirector->messages(), argument);
}

void sumui_import_dir::error_message(const imsg_catalog_t* catalog, int index,
                                     const SUM_String& captured, const SUM_ActivityBase& object) {
  SUM_String name;
  if (!object.is_null() && object.name(name) != 0) name = object.any_name();
  error_message(catalog, index, captured, name);
}

void sumui_import_dir::error_message(const imsg_catalog_t* catalog, int index,
                                     const SUM_String& captured, const SUM_String& argument) {
  SUM_Imsg m;
  m.Format(catalog, index, static_cast<const char*>(argument));
  SUM_String text = m.string();
  text += captured;
  redirector->clear();
  show_message(text, 0, 0);
}

void sumui_import_dir::get_views() {
  SUM_Trace t("sumui_import_dir::get_views");
  std::vector<SUM_String> names;
  if (registry_names(RGY_CLASS_VIEW_TAG, kViewBatch, names) != 0) say(SUMUI_FDN_MSG_IMP_VIEW_TAGS);
  sort_into(names, views);
  views_loaded = 1;
}

void sumui_import_dir::get_vobs() {
  SUM_Trace t("sumui_import_dir::get_vobs");
  std::vector<SUM_String> names;
  if (registry_names(RGY_CLASS_VOB_TAG, kVobBatch, names) != 0) say(SUMUI_FDN_MSG_IMP_VOB_TAGS);
  sort_into(names, vobs);
  vobs_loaded = 1;
}

int sumui_import_dir::init_view_list() {
  if (views_loaded) return 0;
  get_views();
  return 1;
}

int sumui_import_dir::init_vob_list() {
  if (vobs_loaded) return 0;
  get_vobs();
  return 1;
}

int sumui_import_dir::init_dir_list() {
  if (dirs_loaded) return 0;
  if (verify_view() && verify_vob()) get_dirs();
  return 1;
}

int sumui_import_dir::verify_view() {
  SUM_Trace t("sumui_import_dir::verify_view");
  if (view_ok) return 1;
  if (view_tag.IsEmpty()) {
    say(SUMUI_FDN_MSG_IMP_NEED_VIEW);
    return 0;
  }
  if (view_handle) {
    view_free_handle(view_handle);
    view_handle = nullptr;
  }
  int already = 0;
  if (view_register_view_tag_ws(view_tag, 1, &already) != 0 ||
      view_get_handle_by_tag(view_tag, 1, &view_handle) != 0) {
    view_handle = nullptr;
    say(SUMUI_FDN_MSG_IMP_NO_VIEW, view_tag);
    return 0;
  }
  view_ok = 1;
  return 1;
}

int sumui_import_dir::verify_vob() {
  SUM_Trace t("sumui_import_dir::verify_vob");
  if (vob_ok) return 1;
  if (vob_tag.IsEmpty()) {
    say(SUMUI_FDN_MSG_IMP_NEED_VOB);
    return 0;
  }
  // Repository tags begin with "/"; a tag typed without it is taken as
  // meant with it.
  SUM_String working = vob_tag;
  if (!leading_slash(vob_tag)) {
    working = "/";
    working += vob_tag;
  }
  SUM_Vob vob;
  int st = SUM_Vob::construct_from_pname_or_tag(working, 1, vob);
  if (st && leading_slash(vob_tag)) {
    working = "/";
    working += vob_tag;
    st = SUM_Vob::construct_from_pname_or_tag(working, 1, vob);
  }
  if (st) {
    say(SUMUI_FDN_MSG_IMP_VOB_INFO, vob_tag);
    return 0;
  }
  vob_tag = working;
  int componentized = 0;
  if (is_componentized(vob, componentized) != 0) {
    say(SUMUI_FDN_MSG_IMP_VOB_INFO, vob_tag);
    return 0;
  }
  if (componentized) {
    say(SUMUI_FDN_MSG_IMP_VOB_LEVEL, vob_tag);
    return 0;
  }
  unsigned lost = 0;
  tbs_oid_s oid{};
  if (vob.wk_obj(VOB_WKOBJ_LOST_FOUND, lost) == 0 && SUM_VobObject(vob, lost).oid(oid) == 0)
    memcpy(excluded_oid.bytes, &oid, sizeof excluded_oid.bytes);
  vob_ok = 1;
  return 1;
}

int sumui_import_dir::verify_dir() {
  if (dir_name.IsEmpty()) {
    say(SUMUI_FDN_MSG_IMP_NEED_DIR);
    return 0;
  }
  return 1;
}

int sumui_import_dir::verify_comp_name() {
  if (comp_name.IsEmpty()) {
    say(SUMUI_FDN_MSG_IMP_NEED_NAME);
    return 0;
  }
  return 1;
}

int sumui_import_dir::get_vob_fhandle(view_fhandle_t& root) {
  SUM_Trace t("sumui_import_dir::get_vob_fhandle");
  auto refuse = [&]() {
    say(SUMUI_FDN_MSG_IMP_VOB_INFO, vob_tag);
    return 0;
  };
  const char* region = nullptr;
  rgy_get_default_region(&region);
  std::string reg = region ? region : "";
  // The tag's entry gives the storage and the replica; the replica's
  // entry its storage on this host.
  rgy_cursor_t cursor = 0;
  rgy_entry_t tag_entry = nullptr;
  int32_t n = 0;
  int32_t st = rgy_findbystring_entry(RGY_CLASS_VOB_TAG, nullptr, reg.c_str(), RGY_F_NAME, vob_tag,
                                      &cursor, 1, &tag_entry, &n);
  if (cursor) rgy_close_cursor(&cursor);
  if (st != 0 || n != 1) return refuse();
  char storage[kTagSize] = "", hpath[kTagSize] = "";
  tbs_uuid_t replica{};
  st = rgy_getstring_from_entry(tag_entry, RGY_F_GPATH, sizeof storage, storage);
  if (st == 0) st = rgy_getuuid_from_entry(tag_entry, RGY_F_REPLICA_UUID, &replica);
  rgy_delete_entry(&tag_entry);
  if (st != 0) return refuse();
  rgy_entry_t obj = nullptr;
  n = 0;
  cursor = 0;
  st = rgy_findbyuuid_entry(RGY_CLASS_VOB_OBJECT, nullptr, reg.c_str(), RGY_F_REPLICA_UUID,
                            &replica, &cursor, 1, &obj, &n);
  if (cursor) rgy_close_cursor(&cursor);
  if (st != 0 || n != 1) return refuse();
  st = rgy_getstring_from_entry(obj, RGY_F_HPATH, sizeof hpath, hpath);
  rgy_delete_entry(&obj);
  if (st != 0) return refuse();
  SUM_Vob vob;
  tbs_oid_t vob_oid{};
  if (SUM_Vob::construct_from_pname_or_tag(vob_tag, 1, vob) != 0 ||
      vob_ob_get_vob_oid(vob.handle(), &vob_oid) != 0)
    return refuse();
  if (view_replica_root(view_handle, &vob_oid, &replica, storage, hpath, "", &root) != 0)
    return refuse();
  return 1;
}

void sumui_import_dir::get_dirs() {
  SUM_Trace t("sumui_import_dir::get_dirs");
  view_fhandle_t root;
  if (!get_vob_fhandle(root)) return;
  std::vector<SUM_String> names;
  std::vector<uint8_t> buf(kDirChunk);
  uint64_t cookie = 0;
  int eof = 0;
  while (!eof) {
    uint64_t next = cookie;
    size_t used = 0;
    if (view_readdir_ext(view_handle, &root, cookie, nullptr, VIEW_READDIR_ALL, buf.size(), &next,
                         &used, &eof, buf.data()) != 0 ||
        (used == 0 && !eof)) {
      say(SUMUI_FDN_MSG_IMP_VOB_ROOT, vob_tag);
      return;
    }
    for (size_t at = 0; at + VIEW_DIRENT_FIXED <= used;) {
      const uint8_t* r = buf.data() + at;
      size_t len = os_le16(r + kOffNameLen);
      size_t rsize = (len + 62) & ~size_t(3);
      if (at + rsize > used) break;
      std::string name(reinterpret_cast<const char*>(r + kOffName), len);
      uint32_t mtype = os_le32(r + kOffMtype);
      at += rsize;
      if (mtype != 2 && mtype != 3) continue;
      if (name == "." || name == "..") continue;
      if (memcmp(r + kOffOid, excluded_oid.bytes, sizeof excluded_oid.bytes) == 0) continue;
      names.push_back(name.c_str());
    }
    cookie = next;
  }
  sort_into(names, dirs);
  if (dirs.length())
    dirs_loaded = 1;
  else
    say(SUMUI_FDN_MSG_IMP_NO_DIRS);
}

int sumui_import_dir::make_component() {
  SUM_Trace t("sumui_import_dir::make_component");
  if (!verify_view() || !verify_vob() || !verify_dir() || !verify_comp_name()) return 0;
  SUM_View view;
  if (SUM_View::construct_from_tag(view_tag, view) != 0) {
    say(SUMUI_FDN_MSG_IMP_NO_VIEW, view_tag);
    return 0;
  }
  SUM_Vob project_vob, vob;
  if (SUM_Vob::construct_from_pname_or_tag(pvob, 1, project_vob) != 0) {
    say(SUMUI_FDN_MSG_IMP_PVOB_INFO, pvob);
    return 0;
  }
  if (SUM_Vob::construct_from_pname_or_tag(vob_tag, 1, vob) != 0) {
    say(SUMUI_FDN_MSG_IMP_PVOB_INFO, vob_tag);
    return 0;
  }
  view_fhandle_t root, dir;
  if (!get_vob_fhandle(root)) return 0;
  if (view_lookup(view_handle, &root, dir_name, &dir) != 0) {
    say(SUMUI_FDN_MSG_IMP_DIR_LOOKUP, dir_name);
    return 0;
  }
  uint32_t dbid = 0;
  if (tbs_oid_is_null(&dir.elem) || vob_obj_oid_to_dbid(vob.handle(), &dir.elem, &dbid) != 0 ||
      dbid == 0) {
    say(SUMUI_FDN_MSG_IMP_DIR_INFO, dir_name);
    return 0;
  }
  SUM_Component made;
  if (SUM_Component::create(project_vob, comp_name, SUM_Element(vob, dbid), dir.pname, view_tag,
                            nullptr, made) != 0) {
    say(SUMUI_FDN_MSG_IMP_NO_COMPONENT);
    return 0;
  }
  return 1;
}
