// vob_wkf_tree.cpp - the tree of the change method's folders, projects and
// streams: making folders, moving folders and projects, removing them,
// their children; who may change a method object; a named variable set
// only while it still holds what the caller read.
//
// Both schemes keep the same records (a folder's parent, a project's
// folder, a stream's parent), so the older scheme's node calls answer from
// them too.  Every change is one transaction: a kill leaves the old or the
// new tree, never half of a move.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "db/db_api_proc.h"
#include "db/db_wkf_api.h"
#include "ks/credutl.h"
#include "ks/stg.h"
#include "tbs/product.h"
#include "vob/vob_info.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_ahead.h"
#include "vob_data.h"
#include "vob_int.h"

namespace {

constexpr int kNoPermission = 1063;
constexpr char kAdminGroupFile[] = "method_admin_group";
constexpr size_t kMaxGroupName = 255;
// A folder tree deeper than this is damaged (a cycle in stored data).
constexpr int kMaxDepth = 4096;

db_dbid_t wk(db_handle_t* d, int number) {
  db_dbid_t x = 0;
  return db_get_wk_obj(d, number, &x) == 0 ? x : 0;
}

// The stored kind of a method node: 36 folder, 37 project, 39 stream,
// whichever scheme shows it; 0 for anything else.
int node_kind(db_handle_t* d, uint32_t obj) {
  int32_t m = 0;
  if (db_obj_get_mtype(d, obj, &m) != 0) return 0;
  if (m == VOB_MTYPE_WKF_FOLDER || m == VOB_MTYPE_WKF_PROJECT || m == VOB_MTYPE_WKF_STREAM)
    return m;
  if (m != VOB_MTYPE_CG_ACTIVITY) return 0;
  db_dbid_t type = 0;
  if (db_obj_get_type(d, obj, &type) != 0 || !type) return 0;
  if (type == wk(d, VOB_WKOBJ_ACTYPE_FOLDER)) return VOB_MTYPE_WKF_FOLDER;
  if (type == wk(d, VOB_WKOBJ_ACTYPE_PROJECT)) return VOB_MTYPE_WKF_PROJECT;
  if (type == wk(d, VOB_WKOBJ_ACTYPE_STREAM)) return VOB_MTYPE_WKF_STREAM;
  return 0;
}

// 0 when the object is of the kind in the scheme the call is for.
int check_kind(vob_vob_h_t_struct* h, uint32_t obj, int kind, bool older) {
  if (!vob__valid(h) || !obj) return VOB_BAD_ARG();
  vob_mtype_t shown = 0;
  int st = vob_obj_get_mtype(h, obj, &shown);
  if (st) return st;
  if (shown != (older ? VOB_MTYPE_CG_ACTIVITY : kind)) return VOB_BAD_ARG();
  int stored = 0;
  st = vob__call(h, 1, [&](db_handle_t* d) {
    stored = node_kind(d, obj);
    return 0;
  });
  if (st) return st;
  return stored == kind ? 0 : VOB_BAD_ARG();
}

bool valid_name(const char* name) {
  if (!name || !*name || std::strlen(name) > 255) return false;
  for (const char* p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Config specs and selectors quote names: none may hold what ends them.
    if (c < 0x20 || c == 0x7f || std::strchr("@/:\" ", c)) return false;
  }
  return true;
}

// 0 when parent is a folder outside the subtree of obj (obj itself
// included); 1001 after a message otherwise.
int check_new_parent(db_handle_t* d, uint32_t obj, uint32_t parent) {
  if (node_kind(d, parent) != VOB_MTYPE_WKF_FOLDER) {
    vob__say("The new parent is not a folder.\n");
    return VOB_ST_FAIL;
  }
  const db_dbid_t root = wk(d, VOB_WKOBJ_ROOT_FOLDER);
  db_dbid_t at = parent;
  for (int depth = 0; at; depth++) {
    if (at == obj) {
      vob__say("A folder cannot move into itself or into a folder below it.\n");
      return VOB_ST_FAIL;
    }
    if (depth > kMaxDepth) {
      vob__say("The folder tree is damaged: a folder is its own ancestor.\n");
      return VOB_ST_FAIL;
    }
    if (at == root) break;
    db_dbid_t up = 0;
    int s = vob__st(db_wkf_folder_get_info(d, at, &up));
    if (s) return s;
    at = up;
  }
  return 0;
}

int folder_has_children(db_handle_t* d, uint32_t folder, int* has) {
  uint32_t f = 0;
  int s = vob__st(db_wkf_folder_has_child_objs(d, folder, &f));
  if (s == 0) *has = f ? 1 : 0;
  return s;
}

int project_has_streams(db_handle_t* d, uint32_t project, int* has) {
  int32_t cur = 0, n = 0;
  db_dbid_t one = 0;
  int s = vob__st(db_wkf_project_get_child_streams(d, project, &cur, 1, &one, &n));
  if (cur) db_cursor_close(d, &cur);
  if (s == 0) *has = n > 0 ? 1 : 0;
  return s;
}

int make_folder(vob_vob_h_t_struct* h, const char* name, uint32_t parent, vob_event_info_t* event,
                uint32_t* folder) {
  if (!vob__valid(h) || !parent || !folder) return VOB_BAD_ARG();
  if (!valid_name(name)) return VOB_ST_INVALID;
  return vob__call(h, 2, [&](db_handle_t* d) {
    if (node_kind(d, parent) != VOB_MTYPE_WKF_FOLDER) {
      vob__say("The parent is not a folder.\n");
      return static_cast<int>(VOB_ST_FAIL);
    }
    uint32_t f = 0;
    int s = vob__wkf_create_named(d, VOB_MTYPE_WKF_FOLDER, name, wk(d, VOB_WKOBJ_ACTYPE_FOLDER),
                                  event, &f);
    db_dbid_t p = parent;
    if (s == 0) s = vob__st(db_wkf_folder_set_info(d, f, &p));
    // A kill here ends the transaction unfinished: no folder is made.
    VOB_FAULT_POINT("vob.wkf.folder_create");
    if (s == 0) s = vob__write_event(d, parent, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    if (s == 0) *folder = f;
    return s;
  });
}

int move_folder(vob_vob_h_t_struct* h, uint32_t folder, uint32_t parent, vob_event_info_t* event) {
  if (!vob__valid(h) || !folder || !parent) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    if (folder == wk(d, VOB_WKOBJ_ROOT_FOLDER)) {
      vob__say("The root folder cannot move.\n");
      return static_cast<int>(VOB_ST_FAIL);
    }
    int s = check_new_parent(d, folder, parent);
    db_dbid_t p = parent;
    if (s == 0) s = vob__st(db_wkf_folder_set_info(d, folder, &p));
    // A kill here ends the transaction unfinished: the folder stays where it was.
    VOB_FAULT_POINT("vob.wkf.set_parent");
    if (s == 0) s = vob__write_event(d, folder, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    return s;
  });
}

int move_project(vob_vob_h_t_struct* h, uint32_t project, uint32_t folder,
                 vob_event_info_t* event) {
  if (!vob__valid(h) || !project || !folder) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = check_new_parent(d, project, folder);
    wkf_project_info_t pi;
    std::memset(&pi, 0, sizeof pi);
    if (s == 0) s = vob__st(db_wkf_project_get_info(d, project, &pi));
    pi.folder = folder;
    if (s == 0) s = vob__st(db_wkf_project_set_info(d, project, &pi));
    VOB_FAULT_POINT("vob.wkf.set_parent");
    if (s == 0) s = vob__write_event(d, project, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    return s;
  });
}

int scan(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max, uint32_t* out, int* count,
         uint32_t of,
         int32_t (*fn)(db_handle_t*, db_dbid_t, int32_t*, int32_t, db_dbid_t*, int32_t*)) {
  if (!vob__valid(h) || !of || !out || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return fn(d, of, id, max, out, n);
  });
}

bool in_group(const char* name) {
  if (!name || !*name) return false;
  struct group* g = getgrnam(name);
  if (!g) return false;
  if (getegid() == g->gr_gid) return true;
  int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = getgroups(n, groups.data());
  for (int i = 0; i < n; i++)
    if (groups[static_cast<size_t>(i)] == g->gr_gid) return true;
  return false;
}

// The group whose members administer the method's objects: the first line
// of the product home's "etc/method_admin_group".  A caller's environment
// or files never grant rights, so the file counts only when the superuser
// or the repository's owner owns it and nobody else may write it.
std::string admin_group(vob_vob_h_t_struct* h) {
  char path[4096];
  if (tbs_product_etc_dir(kAdminGroupFile, path, sizeof path) != 0) return "";
  // Never blocks on a FIFO put in its place; only a regular file counts.
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  struct stat st;
  bool trusted =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & (S_IWGRP | S_IWOTH));
  if (trusted && st.st_uid != 0) {
    uint8_t owner[CREDUTL_SID_MAX] = {};
    credutl_sid_t by;
    credutl_uid_to_sid(st.st_uid, &by);
    trusted = vob_ob_get_vob_owner_sid(h, owner) == 0 && credutl_sid_eq(owner, by.bytes);
  }
  char buf[kMaxGroupName + 2] = "";
  const ssize_t n = trusted ? ::read(fd, buf, sizeof buf - 1) : -1;
  ::close(fd);
  if (n <= 0) return "";
  char name[kMaxGroupName + 1];
  return vob_wkf_parse_admin_group(buf, static_cast<size_t>(n), name, sizeof name) == 0 ? name : "";
}

// The login the object's creation event names, empty when it has none.
std::string creator(vob_vob_h_t_struct* h, uint32_t obj) {
  stg_area_t area = stg_create_area(0);
  vob_event_t ev{};
  std::string who;
  if (vob_obj_find_event(h, obj, VOB_EVKIND_CREATE, area, &ev) == 0 && ev.login) who = ev.login;
  stg_free_area(area);
  return who;
}

int check_permission(vob_vob_h_t_struct* h, int count, const uint32_t* ids, bool older) {
  if (!vob__valid(h) || count < 0 || (count && !ids)) return VOB_BAD_ARG();
  int admin = 0;
  int st = vob_ob_is_method_admin(h, &admin);
  if (st) return st;
  if (admin) return 0;
  const struct passwd* me = getpwuid(geteuid());
  const std::string login = me && me->pw_name ? me->pw_name : "";
  for (int i = 0; i < count; i++) {
    vob_mtype_t m = 0;
    if ((st = vob_obj_get_mtype(h, ids[i], &m))) return st;
    if (older != (m == VOB_MTYPE_CG_ACTIVITY)) return VOB_BAD_ARG();
    if (login.empty() || creator(h, ids[i]) != login) {
      vob__say(
          "Only the object's creator, the repository's owner or a method administrator may change "
          "it.\n");
      return kNoPermission;
    }
  }
  return 0;
}

}  // namespace

int vob__tree_node_kind(vob_vob_h_t_struct* h, uint32_t obj) {
  vob_mtype_t m = 0;
  if (!vob__valid(h) || !obj || vob_obj_get_mtype(h, obj, &m) || m != VOB_MTYPE_CG_ACTIVITY)
    return 0;
  int kind = 0;
  vob__call(h, 1, [&](db_handle_t* d) {
    kind = node_kind(d, obj);
    return 0;
  });
  return kind;
}

bool vob__is_tree_node(vob_vob_h_t_struct* h, uint32_t obj) {
  return vob__tree_node_kind(h, obj) != 0;
}

extern "C" {

int vob_wkf_folder_create(vob_vob_h_t_struct* h, const char* name, uint32_t parent,
                          vob_event_info_t* event, uint32_t* folder) {
  int st = check_kind(h, parent, VOB_MTYPE_WKF_FOLDER, false);
  return st ? st : make_folder(h, name, parent, event, folder);
}

int vob_wkf_folder_set_parent(vob_vob_h_t_struct* h, uint32_t folder, uint32_t parent,
                              vob_event_info_t* event) {
  int st = check_kind(h, folder, VOB_MTYPE_WKF_FOLDER, false);
  return st ? st : move_folder(h, folder, parent, event);
}

int vob_wkf_folder_has_children(vob_vob_h_t_struct* h, uint32_t folder, int* has) {
  if (!vob__valid(h) || !folder || !has) return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) { return folder_has_children(d, folder, has); });
}

int vob_wkf_folder_delete(vob_vob_h_t_struct* h, uint32_t folder, vob_event_info_t* event) {
  if (!vob__valid(h) || !folder) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    if (node_kind(d, folder) != VOB_MTYPE_WKF_FOLDER) return static_cast<int>(VOB_ST_INVALID);
    if (folder == wk(d, VOB_WKOBJ_ROOT_FOLDER)) {
      vob__say("The root folder cannot be removed.\n");
      return static_cast<int>(VOB_ST_FAIL);
    }
    int has = 0;
    int s = folder_has_children(d, folder, &has);
    if (s) return s;
    if (has) {
      vob__say("The folder has projects or folders.\n");
      return static_cast<int>(VOB_ST_FAIL);
    }
    db_dbid_t parent = 0;
    db_wkf_folder_get_info(d, folder, &parent);
    s = vob__st(db_obj_delete(d, folder));
    VOB_FAULT_POINT("vob.wkf.object_delete");
    if (s == 0 && parent) s = vob__write_event(d, parent, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    return s;
  });
}

int vob_wkf_folder_get_project_templates(vob_vob_h_t_struct* h, uint32_t folder,
                                         vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                         int* count) {
  return scan(h, cursor, max, out, count, folder, db_wkf_folder_get_project_templates);
}

int vob_wkf_project_set_parent(vob_vob_h_t_struct* h, uint32_t project, uint32_t folder,
                               vob_event_info_t* event) {
  int st = check_kind(h, project, VOB_MTYPE_WKF_PROJECT, false);
  return st ? st : move_project(h, project, folder, event);
}

int vob_wkf_project_has_children(vob_vob_h_t_struct* h, uint32_t project, int* has) {
  if (!vob__valid(h) || !project || !has) return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) { return project_has_streams(d, project, has); });
}

int vob_wkf_project_delete(vob_vob_h_t_struct* h, uint32_t project, vob_event_info_t* event) {
  // Either scheme's project: the record is the same, its shown kind is not.
  int st = check_kind(h, project, VOB_MTYPE_WKF_PROJECT, false);
  if (st) st = check_kind(h, project, VOB_MTYPE_WKF_PROJECT, true);
  if (st) return st;
  return vob__call(h, 2, [&](db_handle_t* d) {
    int has = 0;
    int s = project_has_streams(d, project, &has);
    if (s) return s;
    if (has) {
      vob__say("The project has streams.\n");
      return static_cast<int>(VOB_ST_FAIL);
    }
    wkf_project_info_t pi;
    std::memset(&pi, 0, sizeof pi);
    db_wkf_project_get_info(d, project, &pi);
    s = vob__st(db_obj_delete(d, project));
    VOB_FAULT_POINT("vob.wkf.object_delete");
    if (s == 0 && pi.folder)
      s = vob__write_event(d, pi.folder, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    return s;
  });
}

int vob_wkf_project_next_child_stream_templates(vob_vob_h_t_struct* h, uint32_t project,
                                                vob_cursor_h_t_struct** cursor, int max,
                                                uint32_t* out, int* count) {
  return scan(h, cursor, max, out, count, project, db_wkf_project_get_stream_templates);
}

int vob_wkf_project_template_create(vob_vob_h_t_struct* h, const char* name, uint32_t folder,
                                    vob_event_info_t* event, uint32_t* project) {
  if (!vob__valid(h) || !name || !*name || !folder || !project) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    if (node_kind(d, folder) != VOB_MTYPE_WKF_FOLDER) return static_cast<int>(VOB_ST_INVALID);
    int32_t cur = 0, n = 0;
    db_dbid_t one = 0;
    int s = vob__st(db_wkf_folder_get_project_templates(d, folder, &cur, 1, &one, &n));
    if (cur) db_cursor_close(d, &cur);
    if (s) return s;
    if (n > 0) {
      vob__say("The folder already holds a project template.\n");
      return static_cast<int>(VOB_ST_FAIL);
    }
    uint32_t p = 0;
    s = vob__wkf_create_named(d, VOB_MTYPE_WKF_PROJECT, name, wk(d, VOB_WKOBJ_ACTYPE_PROJECT),
                              event, &p);
    wkf_project_info_t pi{folder, 0, 0};
    if (s == 0) s = vob__st(db_wkf_project_template_set_info(d, p, &pi));
    // A kill here ends the transaction unfinished: no template is made.
    VOB_FAULT_POINT("vob.wkf.project_template_create");
    if (s == 0) s = vob__write_event(d, folder, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    if (s == 0) *project = p;
    return s;
  });
}

int vob_wkf_project_get_info(vob_vob_h_t_struct* h, uint32_t project,
                             vob_wkf_project_info_t* info) {
  if (!vob__valid(h) || !project || !info) return VOB_BAD_ARG();
  vob_wkf_project_info_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    if (node_kind(d, project) != VOB_MTYPE_WKF_PROJECT) return static_cast<int>(VOB_ST_INVALID);
    wkf_project_info_t pi;
    std::memset(&pi, 0, sizeof pi);
    int s = vob__st(db_wkf_project_get_info(d, project, &pi));
    out.folder = pi.folder;
    out.is_template = pi.is_template;
    out.has_streams = pi.has_streams;
    return s;
  });
  if (st == 0) *info = out;
  return st;
}

int vob_wkf_stream_get_parent_stream(vob_vob_h_t_struct* h, uint32_t stream, uint32_t* parent) {
  if (!vob__valid(h) || !stream || !parent) return VOB_BAD_ARG();
  stg_area_t area = stg_create_area(0);
  vob_wkf_stream_info_t info{};
  int st = vob_wkf_stream_get_info(h, stream, area, &info);
  stg_free_area(area);
  if (st) return st;
  if (info.parent_kind != VOB_MTYPE_WKF_STREAM || !info.parent) return VOB_ST_NOT_FOUND;
  *parent = info.parent;
  return 0;
}

int vob_wkf_stream_has_child_streams(vob_vob_h_t_struct* h, uint32_t stream, int* has) {
  if (!vob__valid(h) || !stream || !has) return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) {
    uint32_t f = 0;
    int s = vob__st(db_wkf_stream_has_child_streams(d, stream, &f));
    if (s == 0) *has = f ? 1 : 0;
    return s;
  });
}

int vob_wkf_stream_next_child_streams(vob_vob_h_t_struct* h, uint32_t stream, int depth,
                                      vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                      int* count) {
  return scan(h, cursor, max, out, count, stream,
              depth ? db_wkf_stream_get_child_streams_rec : db_wkf_stream_get_child_streams);
}

int vob_act_create(vob_vob_h_t_struct* h, const char* name, const char*, uint32_t type,
                   uint32_t parent, vob_event_info_t* event, uint32_t* out) {
  int st = check_kind(h, parent, VOB_MTYPE_WKF_FOLDER, true);
  if (st) return st;
  uint32_t folder_type = 0;
  if ((st = vob_ob_get_wk_obj(h, VOB_WKOBJ_ACTYPE_FOLDER, &folder_type))) return st;
  if (type != folder_type) return VOB_BAD_ARG();
  return make_folder(h, name, parent, event, out);
}

int vob_act_move(vob_vob_h_t_struct* h, uint32_t act, uint32_t parent, vob_event_info_t* event) {
  if (check_kind(h, act, VOB_MTYPE_WKF_FOLDER, true) == 0)
    return move_folder(h, act, parent, event);
  int st = check_kind(h, act, VOB_MTYPE_WKF_PROJECT, true);
  return st ? st : move_project(h, act, parent, event);
}

int vob_act_auto_trans_active(vob_vob_h_t_struct* h, uint32_t act, const char*, vob_event_info_t*,
                              int* answer) {
  if (!vob__valid(h) || !act || !answer) return VOB_BAD_ARG();
  *answer = 0;
  if (!vob__tree_node_kind(h, act)) return VOB_ST_FAIL;
  *answer = 1;
  return 0;
}

int vob_ob_next_activities(vob_vob_h_t_struct* h, uint32_t type, uint32_t below,
                           vob_cursor_h_t_struct** cursor, int max, uint32_t* out, int* count) {
  if (!vob__valid(h) || !type || !below || !out || max <= 0) return VOB_BAD_ARG();
  uint32_t stream_type = 0;
  int st = vob_ob_get_wk_obj(h, VOB_WKOBJ_ACTYPE_STREAM, &stream_type);
  if (st) return st;
  // Only streams hang below projects in this library's tree.
  if (type != stream_type) {
    if (cursor && *cursor) vob_ob_cursor_close(h, cursor);
    *count = 0;
    return 0;
  }
  return scan(h, cursor, max, out, count, below, db_wkf_project_get_child_streams_rec);
}

int vob_wkf_parse_admin_group(const char* text, size_t size, char* name, size_t name_size) {
  if (!text || !name || !name_size) return VOB_BAD_ARG();
  name[0] = '\0';
  size_t len = 0;
  while (len < size && text[len] != '\n' && text[len] != '\r') {
    if (text[len] == '\0') return VOB_ST_FAIL;
    len++;
  }
  // Empty, or too long to be held whole: no name.
  if (len == 0 || len >= name_size) return VOB_ST_FAIL;
  std::memcpy(name, text, len);
  name[len] = '\0';
  return 0;
}

int vob_ob_is_method_admin(vob_vob_h_t_struct* h, int* admin) {
  if (!vob__valid(h) || !admin) return VOB_BAD_ARG();
  *admin = 0;
  int st = vob_ob_is_privileged(h, admin);
  if (st) return st;
  if (!*admin) *admin = in_group(admin_group(h).c_str()) ? 1 : 0;
  return 0;
}

int vob_obj_wkf_check_permission(vob_vob_h_t_struct* h, int count, const uint32_t* ids) {
  return check_permission(h, count, ids, false);
}

int vob_act_check_permission(vob_vob_h_t_struct* h, int count, const uint32_t* ids) {
  return check_permission(h, count, ids, true);
}

int vob_obj_has_local_mastership(vob_vob_h_t_struct* h, uint32_t obj, int* local, uint32_t* master,
                                 uint32_t* current) {
  if (!vob__valid(h) || !obj || !local) return VOB_BAD_ARG();
  uint32_t m = 0, here = 0;
  int st = vob_obj_get_master(h, obj, 0, &m);
  if (st == 0) st = vob_ob_get_wk_obj(h, VOB_WKOBJ_THIS_REPLICA, &here);
  if (st) return st;
  *local = m == here ? 1 : 0;
  if (master) *master = m;
  if (current) *current = here;
  return 0;
}

int vob_obj_test_and_set_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                                     const char* expected, const char* value,
                                     vob_event_info_t* event) {
  if (!vob__valid(h) || !obj || !name || !*name || !value) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    uint32_t kind = 0, code = 0;
    char* v = nullptr;
    int s = vob__st(db_process_get_var(d, obj, name, &kind, &code, &v));
    if (s && s != VOB_ST_NOT_FOUND) return s;
    const bool exists = s == 0;
    const bool same = expected ? exists && std::strcmp(v ? v : "", expected) == 0 : !exists;
    if (exists) db_process_free_var(d, v);
    if (!same) return static_cast<int>(VOB_ST_PVAR_CHANGED);
    s = vob__st(db_process_set_var(d, obj, name, 1, 0, value));
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

}  // extern "C"

namespace {

// The most childless streams a shared read keeps: a tree's batch, and a
// nested one's inside it.
constexpr size_t kKeptChildless = 256;

}  // namespace

extern "C" int vob_wkf_streams_read_children(vob_vob_h_t_struct* h, int n,
                                             const uint32_t* streams) {
  if (!h || n < 0 || (n > 0 && !streams)) return VOB_BAD_ARG();
  if (!vob__valid(h) || h->change_depth > 0) return 0;
  constexpr int kAsk = 64;
  for (int at = 0; at < n;) {
    uint32_t none[kAsk];
    int m = 0;
    // A read that fails ends the batch and the shared read: that stream and
    // the rest are left to their own listings, which report them as always.
    const int st = vob__call(h, 1, [&](db_handle_t* d) {
      for (int asked = 0; at < n && asked < kAsk; at++) {
        if (!streams[at]) continue;
        asked++;
        uint32_t acts = 1, children = 1;
        int32_t s = db_wkf_stream_has_child_activities(d, streams[at], &acts);
        if (s == 0 && !acts) s = db_wkf_stream_has_child_streams(d, streams[at], &children);
        if (s != 0) return vob__st(s);
        if (!acts && !children) none[m++] = streams[at];
      }
      return 0;
    });
    if (st != 0 || !vob__read_holds(h, h->read_since)) return 0;
    auto& kept = h->childless.room(h->read_since, static_cast<size_t>(m), kKeptChildless);
    kept.insert(kept.end(), none, none + m);
  }
  return 0;
}

extern "C" int vob_wkf_stream_kept_childless(vob_vob_h_t_struct* h, uint32_t stream) {
  if (!vob__valid(h) || !stream || h->change_depth > 0 || h->childless.kept.empty() ||
      !vob__read_holds(h, h->childless.since))
    return 0;
  // A tree asks them in the order they were read, once each.
  return h->childless.find(stream, [](uint32_t s) { return s; }) ? 1 : 0;
}
