// cmd_utl_path.cpp - repository and file-system directories, whether a
// name acts as a directory, and the find checks on user, group and leaf
// pattern.
//
// Module state: the last user, group and leaf pattern asked for, with
// their identifiers and compiled form, kept for the life of the process.
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmd_utl_int.h"
#include "ks/fileutl.h"
#include "ks/strutl.h"
#include "ks/sysutl_user.h"
#include "ks/wild.h"
#include "tbs/log.h"

namespace {

constexpr int kDirBatch = 100;

std::string g_user, g_group, g_pattern;
credutl_sid_t g_user_sid{}, g_group_sid{};
char g_compiled[2050];

}  // namespace

extern "C" {

int cmd_utl_read_nsdir_ext(vob_vob_h_t_struct* vob, uint32_t dir, const char* dir_pname, int sort,
                           stg_area_t area, cmd_nsdir_entry_t** entries, vob_mtype_t** kinds,
                           int* count, vob_vob_h_t_struct** vob_out) {
  if (!cmd__area_ok(area) || ((!vob || !dir) && !dir_pname) || !entries || !count)
    return CMD_INT_ERROR("cmd_utl_read_nsdir", "lib/cmd/cmd_utl");
  *entries = nullptr;
  *count = 0;
  if (kinds) *kinds = nullptr;
  if (!vob || !dir) {
    int st = vob_resolve_nsdir(dir_pname, 0, &vob, &dir);
    if (st != 0) return st;
  }
  std::vector<cmd_nsdir_entry_t> got;
  vob_cursor_h_t_struct* cursor = nullptr;
  char* names[kDirBatch];
  uint32_t dbids[kDirBatch];
  for (;;) {
    int n = 0;
    int st = vob_nsdir_next_entries(vob, dir, &cursor, kDirBatch, area, names, dbids, &n);
    if (st != 0) {
      if (cursor) vob_ob_cursor_close(vob, &cursor);
      return st;
    }
    for (int i = 0; i < n; i++)
      got.push_back({static_cast<uint32_t>(got.size() + 1), dbids[i], names[i]});
    if (n == 0 || !cursor) break;
  }
  if (sort)
    std::sort(got.begin(), got.end(), [](const cmd_nsdir_entry_t& a, const cmd_nsdir_entry_t& b) {
      return strcoll(a.name, b.name) < 0;
    });
  size_t nn = got.empty() ? 1 : got.size();
  auto* out = static_cast<cmd_nsdir_entry_t*>(stg_alloc(area, nn * sizeof(cmd_nsdir_entry_t)));
  if (!out) return CMD_ST_NO_MEMORY;
  if (!got.empty()) memcpy(out, got.data(), got.size() * sizeof(cmd_nsdir_entry_t));
  if (kinds) {
    std::vector<uint32_t> objs;
    for (const auto& e : got) objs.push_back(e.dbid);
    auto* k = static_cast<vob_mtype_t*>(stg_alloc(area, nn * sizeof(vob_mtype_t)));
    if (!k) return CMD_ST_NO_MEMORY;
    if (!got.empty()) {
      int st = vob_obj_get_mtypes(vob, objs.data(), static_cast<int>(objs.size()), k);
      if (st != 0) return st;
      for (size_t i = 0; i < got.size(); i++)
        if (k[i] == 0) return CMD_ST_FAIL;
    }
    *kinds = k;
  }
  *entries = out;
  *count = static_cast<int>(got.size());
  if (vob_out) *vob_out = vob;
  return 0;
}

int cmd_utl_read_nsdir(vob_vob_h_t_struct* vob, uint32_t dir, const char* dir_pname, int sort,
                       stg_area_t area, cmd_nsdir_entry_t** entries, vob_mtype_t** kinds,
                       int* count) {
  return cmd_utl_read_nsdir_ext(vob, dir, dir_pname, sort, area, entries, kinds, count, nullptr);
}

int cmd_utl_get_subdir_names(const char* dir_pname, stg_area_t area, char*** names, int* count) {
  if (!dir_pname || !cmd__area_ok(area) || !names || !count)
    return CMD_INT_ERROR("cmd_utl_get_subdir_names", "lib/cmd/cmd_utl");
  *names = nullptr;
  *count = 0;
  DIR* d = opendir(dir_pname);
  if (!d) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_OPENDIR, dir_pname,
                      imsg_strerror(errno));
    return CMD_ST_FAIL;
  }
  cmd__strlist out(area, 32);
  while (struct dirent* e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    // An entry the directory says is a plain file (not a link) is no
    // directory: a large directory of files needs no look at each.
    if (e->d_type == DT_REG || e->d_type == DT_FIFO || e->d_type == DT_SOCK ||
        e->d_type == DT_CHR || e->d_type == DT_BLK)
      continue;
    std::string full = std::string(dir_pname) + "/" + e->d_name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_STAT, full.c_str(),
                        imsg_strerror(errno));
      closedir(d);
      return CMD_ST_FAIL;
    }
    if (S_ISDIR(st.st_mode) && !out.add(e->d_name)) {
      closedir(d);
      return CMD_ST_NO_MEMORY;
    }
  }
  closedir(d);
  *names = out.items;
  *count = out.count;
  return 0;
}

int cmd_utl_acts_like_a_dir(const char* pname, const char*, vob_mtype_t kind, void* ws, int* flag) {
  if (flag) *flag = 0;
  struct stat st;
  bool is_dir =
      pname && stat(pname, &st) == 0 && st.st_nlink != 0 && (st.st_mode & 0xF000) == 0x4000;
  switch (kind) {
    case CMD_MT_NSDIR_VERSION:
      return 1;
    case CMD_MT_NSDIR_ELEM:
    case CMD_MT_FILE_ELEM:
    case CMD_MT_BRANCH:
      // Copy areas (workspace handles) have not landed: ws is always null.
      if (ws) return 0;
      if (is_dir && flag) *flag = 1;
      return is_dir ? 1 : 0;
    case CMD_MT_VIEW_PVT:
      return is_dir ? 1 : 0;
    default:
      return 0;
  }
}

int cmd_utl_check_usid_gsid(const char* user, const char* group, const vob_fstat_db_t* st,
                            int* matches) {
  if (!st || !matches) return CMD_INT_ERROR("cmd_utl_check_usid_gsid", "lib/cmd/cmd_utl");
  if (user && *user) {
    if (g_user != user) {
      credutl_sid_t sid;
      if (sysutl_user_to_usid(user, 0, &sid) != 0) return CMD_ST_FAIL;
      g_user = user;
      g_user_sid = sid;
    }
    if (!credutl_sid_eq(g_user_sid.bytes, st->owner)) {
      *matches = 0;
      return 0;
    }
  }
  if (group && *group) {
    if (g_group != group) {
      credutl_sid_t sid;
      if (sysutl_group_to_gsid(group, 0, &sid) != 0) return CMD_ST_FAIL;
      g_group = group;
      g_group_sid = sid;
    }
    if (!credutl_sid_eq(g_group_sid.bytes, st->group)) {
      *matches = 0;
      return 0;
    }
  }
  *matches = 1;
  return 0;
}

int cmd_utl_check_leafname(const char* pname, const char* pattern) {
  if (!pattern) return 1;
  if (!pname) return 0;
  if (g_pattern != pattern) {
    g_pattern.clear();
    if (wild_compile_pattern(pattern, g_compiled, sizeof g_compiled) < 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_PATTERN, pattern);
      return 0;
    }
    g_pattern = pattern;
  }
  char dir[1024], leaf[256];
  if (fileutl_strip_leaf(pname, dir, sizeof dir, leaf, sizeof leaf) != 0) return 0;
  return wild_match(g_compiled, leaf, 1) ? 1 : 0;
}

int cmd_utl_get_vob_ext_pname(const char* view_pname, vob_vob_h_t_struct* vob, uint32_t dbid,
                              int quiet, int mode, size_t size, char* pname) {
  (void)mode;
  char tag[256] = "";
  int st = cmd_utl_get_view_tag(view_pname && *view_pname ? view_pname : nullptr, quiet, sizeof tag,
                                tag);
  if (st != 0) return st;
  return vob_obj_to_pname(vob, dbid, tag, size, pname);
}

int cmd_utl_get_vob_pname_flags(const char* view_pname, vob_vob_h_t_struct* vob, uint32_t dbid,
                                int quiet, int mode, size_t size, char* pname) {
  char tag[256] = "";
  int st = cmd_utl_get_view_tag(view_pname && *view_pname ? view_pname : nullptr, quiet, sizeof tag,
                                tag);
  if (st != 0) return st;
  int flags = 0x700 | (quiet == 1 ? 0x1 : 0) | (mode == 1 ? 0x2 : 0);
  return vob_obj_to_pname_flags(vob, dbid, tag, flags, size, pname);
}

int cmd_utl_get_visible_pnames(vob_vob_h_t_struct* vob, uint32_t dbid, const char* view_tag,
                               stg_area_t area, char*** pnames, int* count) {
  return vob_utl_get_visible_pnames(vob, dbid, view_tag, area, pnames, count);
}

int cmd_utl_get_significant_pnames(vob_vob_h_t_struct* vob, uint32_t dbid, const char* view_tag,
                                   stg_area_t area, char*** pnames, int* count) {
  return vob_utl_get_significant_pnames(vob, dbid, view_tag, area, pnames, count);
}

int cmd_utl_lookup_slink(const char* pname, vob_vob_h_t_struct** vob, uint32_t* dbid,
                         uint32_t* elem, vob_mtype_t* kind, size_t size, char* resolved) {
  if (vob) *vob = nullptr;
  if (dbid) *dbid = 0;
  if (elem) *elem = 0;
  if (kind) *kind = 0;
  if (resolved && size) resolved[0] = '\0';
  if (!pname) return CMD_INT_ERROR("cmd_utl_lookup_slink", "lib/cmd/cmd_utl");
  vob_vob_h_t_struct* v = nullptr;
  uint32_t d = 0, e = 0;
  int st = vob_resolve_l_vob_obj(pname, 0, &v, &d);
  if (st != 0) return st;
  char path[1024] = "";
  bool tracing = imsg_get_desired_verbosity() > 1 && imsg_should_trace("cmd", 2);
  if (resolved || tracing) {
    char tag[256] = "";
    st = cmd_utl_get_view_tag(pname, 0, sizeof tag, tag);
    if (st == 0) st = vob_obj_to_pname(v, d, tag, sizeof path, path);
    if (st != 0) return st;
    if (tracing) imsg_print(8, nullptr, -1, "Symlink resolved: %s -> %s\n", pname, path);
  }
  vob_mtype_t k = 0;
  st = vob_obj_get_mtype(v, d, &k);
  if (st != 0) return st;
  if (k == CMD_MT_NSDIR_ELEM || k == CMD_MT_FILE_ELEM)
    e = d;
  else if (cmd_mtype_is_version(k))
    st = vob_ver_get_elem(v, d, &e);
  else if (k == CMD_MT_BRANCH)
    st = vob_branch_get_elem(v, d, &e);
  else {
    imsg_print(IMSG_ERROR, cmd__cat(), 260, vob_utl_mtype_to_str(k), pname);
    return CMD_ST_FAIL;
  }
  if (st != 0) return st;
  if (resolved) strutl_cpy_buf(resolved, size, path);
  if (vob) {
    *vob = v;
    if (dbid) *dbid = d;
    if (elem) *elem = e;
    if (kind) *kind = k;
  }
  return 0;
}

int cmd_utl_check_dir_writable(vob_vob_h_t_struct* vob, uint32_t dir, const char* pname) {
  // The repository answers 1001 for a version that is not checked out.
  int st = vob_nsdir_check_writable(vob, dir);
  if (st == CMD_ST_FAIL) {
    imsg_print(IMSG_ERROR, cmd__cat(), 1766, pname ? pname : "");
    return CMD_ST_FAIL;
  }
  return st;
}

int cmd_utl_get_selector_no_kind(vob_vob_h_t_struct* vob, uint32_t dbid, size_t size,
                                 char* selector) {
  char name[256], tag[1024];
  int st = vob_obj_get_name(vob, dbid, sizeof name, name);
  if (st == 0) st = vob_ob_get_mount_dir_pname(vob, sizeof tag, tag);
  if (st != 0) return st;
  return vob_utl_create_objsel(0, name, tag, size, selector);
}

}  // extern "C"
